#include "cli/signals.h"

#include <array>
#include <csignal>

#include "platform/core/Stop.h"

namespace cli {
namespace {

constexpr std::array<int, 3> kStopSignals{SIGINT, SIGTERM, SIGHUP};
// Never sent to this program otherwise (it owns no socket that could), and
// ignored where no handler is installed.
constexpr int kWakeSignal = SIGURG;

struct Saved {
    std::array<struct sigaction, kStopSignals.size()> stop;
    struct sigaction fileSize;
    struct sigaction wake;
};
Saved gSaved;

extern "C" void OnStopSignal(int signal) {
    platform::RequestStop(signal);
}

extern "C" void OnWakeSignal(int) {}

} // namespace

StopOnSignals::StopOnSignals() {
    platform::ClearStop();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read from a pipe or a write into one that waits is
    // interrupted, so that the stop is seen at once.
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], nullptr, &gSaved.stop[i]);
        // One ignored when the program began (nohup, a shell's background
        // job) stays ignored, as whoever started it asked.
        if (gSaved.stop[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &gSaved.fileSize);
    // Without SA_RESTART, as the stop signals: its whole work is to
    // interrupt.
    struct sigaction wake {};
    wake.sa_handler = OnWakeSignal;
    sigemptyset(&wake.sa_mask);
    sigaction(kWakeSignal, &wake, &gSaved.wake);
}

StopOnSignals::~StopOnSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        sigaction(kStopSignals[i], &gSaved.stop[i], nullptr);
    sigaction(SIGXFSZ, &gSaved.fileSize, nullptr);
    sigaction(kWakeSignal, &gSaved.wake, nullptr);
}

StopSignalsElsewhere::StopSignalsElsewhere() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : kStopSignals)
        sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, &FPrevious);
}

StopSignalsElsewhere::~StopSignalsElsewhere() {
    pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
}

void WakeForStop(std::thread& thread) {
    pthread_kill(thread.native_handle(), kWakeSignal);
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
