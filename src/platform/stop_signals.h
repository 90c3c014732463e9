#pragma once
// SIGINT, SIGTERM and SIGHUP end a run in order: the handler only notes the signal, and the
// session turns it into a program exit at the next clock hook or idle key wait, so the output
// WAV is finished and the program's own temporary files are removed on the way out. SIGPIPE is
// ignored: a closed stderr pipe must not end the run before a save.
namespace morvik {

void InstallStopSignals();
// The signal that asked the run to stop, 0 while none has.
int PendingStopSignal();
// After the run's files are finished: ends the process by the pending signal's default
// action, so the parent sees how it ended. Returns when no signal is pending.
void EndByPendingSignal();

}  // namespace morvik
