#include "platform/save_guard.h"

#include <signal.h>

namespace morvik {
namespace {

std::atomic<bool>* stop_flag = nullptr;
std::atomic<int> saves_under_way{0};
std::atomic<int> ending_signal{0};  // a second signal, held while saves are under way

void EndBy(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void OnStopSignal(int signal_number) {
  if (stop_flag && !stop_flag->exchange(true)) return;
  // The order matters: the signal is noted before the saves are counted, and a save's end
  // counts itself out before it looks for a noted signal, so one of the two ends the program.
  ending_signal.store(signal_number);
  if (saves_under_way.load() == 0) EndBy(signal_number);
}

}  // namespace

void CatchStopSignals(std::atomic<bool>& stop) {
  stop_flag = &stop;
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

SaveGuard::SaveGuard() { saves_under_way.fetch_add(1); }

SaveGuard::~SaveGuard() {
  if (saves_under_way.fetch_sub(1) == 1)
    if (const int s = ending_signal.load()) EndBy(s);
}

}  // namespace morvik
