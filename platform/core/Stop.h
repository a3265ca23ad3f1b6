#pragma once

// A request to stop, made by a signal: the process finishes what must be
// finished and stops at the next block. Conversions ask between blocks and
// wherever a read or write was interrupted; what asked the stop (the command
// line's signal handlers) decides what happens next.

#include <exception>

namespace platform {

// Safe to call from a signal handler.
void RequestStop(int signal) noexcept;
// The signal that asked for a stop, or 0.
int StopSignal() noexcept;
void ClearStop() noexcept;

// Raised where a conversion stops; the output it was writing is dropped.
class EStopped : public std::exception {
  public:
    explicit EStopped(int signal) : Signal(signal) {}
    const char* what() const noexcept override { return "stopped by a signal"; }
    int Signal;
};

inline void ThrowIfStopped() {
    if (const int signal = StopSignal(); signal != 0) throw EStopped(signal);
}

} // namespace platform
