#include "cli/signals.h"

#include <array>
#include <csignal>

#include "platform/Stop.h"

namespace cli {
namespace {

constexpr std::array<int, 3> kStopSignals{SIGINT, SIGTERM, SIGHUP};

struct Saved {
    std::array<struct sigaction, kStopSignals.size()> stop;
    struct sigaction fileSize;
};
Saved gSaved;

extern "C" void OnStopSignal(int signal) {
    platform::RequestStop(signal);
}

} // namespace

StopOnSignals::StopOnSignals() {
    platform::ClearStop();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read from a pipe or a write into one that waits is
    // interrupted, so that the stop is seen at once.
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &action, &gSaved.stop[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &gSaved.fileSize);
}

StopOnSignals::~StopOnSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &gSaved.stop[i], nullptr);
    sigaction(SIGXFSZ, &gSaved.fileSize, nullptr);
}

int StatusOfSignal(int signal) {
    return 128 + signal;
}

void EndAsStoppedBySignal() {
    const int signal = platform::StopSignal();
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
}

} // namespace cli
