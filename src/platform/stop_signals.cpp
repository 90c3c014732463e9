/*
 * The handler stores the signal's number in one flag, which ordinary code polls and can later
 * raise again.
 */
#include "platform/stop_signals.h"

#include <signal.h>

#include <initializer_list>

namespace morvik {
namespace {

volatile sig_atomic_t pending_signal = 0;

void NoteSignal(int signal_number) { pending_signal = signal_number; }

}  // namespace

void InstallStopSignals() {
  struct sigaction action{};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int PendingStopSignal() { return pending_signal; }

void EndByPendingSignal() {
  const int s = pending_signal;
  if (s == 0) return;
  // The default action must be back first: with NoteSignal installed, raise would only store the
  // number again.
  signal(s, SIG_DFL);
  raise(s);
}

}  // namespace morvik
