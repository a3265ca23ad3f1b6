#pragma once

namespace cli {

// For its lifetime, SIGINT, SIGTERM and SIGHUP ask the library to stop (see
// platform/Stop.h) instead of ending the process at once, so that a run can
// put its finished outputs in place and drop the one in progress; a second
// signal of the same kind ends the process as usual. SIGXFSZ is ignored, so
// that a write past the file size limit fails and is reported like any other
// failed write instead of killing the process with its output half written.
class StopOnSignals {
  public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// The exit status of a run stopped by a signal: 128 + its number, as shells
// report a process that a signal ended.
int StatusOfSignal(int signal);

// Ends the process the way the signal that stopped it would have, now that
// the run is cleaned up, so that a calling shell sees it (and a script loop
// stops on Ctrl-C). Returns only when no signal stopped the run.
void EndAsStoppedBySignal();

} // namespace cli
