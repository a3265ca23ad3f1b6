#pragma once

#include <csignal>
#include <thread>

namespace cli {

// For its lifetime, SIGINT, SIGTERM and SIGHUP ask the library to stop (see
// platform/Stop.h) instead of ending the process at once, so that a run can
// put its finished outputs in place and drop the one in progress; a second
// signal of the same kind ends the process as usual; one that was ignored
// when the program began (nohup) stays ignored. SIGXFSZ is ignored, so
// that a write past the file size limit fails and is reported like any other
// failed write instead of killing the process with its output half written.
class StopOnSignals {
  public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// For its lifetime, the calling thread does not take the stop signals, and
// the threads it starts do not either: they go to the thread that waits for
// those, which wakes them (see WakeForStop).
class StopSignalsElsewhere {
  public:
    StopSignalsElsewhere();
    ~StopSignalsElsewhere();
    StopSignalsElsewhere(const StopSignalsElsewhere&) = delete;
    StopSignalsElsewhere& operator=(const StopSignalsElsewhere&) = delete;

  private:
    sigset_t FPrevious;
};

// Interrupts the read or write that a thread waits in (on a pipe or a FIFO,
// say), so that it sees the stop that was asked; a thread that waits in none
// carries on. A thread may be about to wait when it comes: call it again
// until the thread has ended. Only while a StopOnSignals lives.
void WakeForStop(std::thread& thread);

// The exit status of a run stopped by a signal: 128 + its number, as shells
// report a process that a signal ended.
int StatusOfSignal(int signal);

// Ends the process the way the signal that stopped it would have, now that
// the run is cleaned up, so that a calling shell sees it (and a script loop
// stops on Ctrl-C). Returns only when no signal stopped the run.
void EndAsStoppedBySignal();

} // namespace cli
