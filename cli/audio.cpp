/*
 * Turns the --device option into a device choice and wraps a command's work so that file errors
 * become a message and exit status 1. RunUntil keeps the calling thread handling messages while
 * the work goes on.
 */
#include "cli/audio.h"

#include <chrono>

#include "cli/commands.h"
#include "platform/core/FileIO.h"
#include "platform/wave/NotificationWindows.h"
#include "platform/wave/alsa/AlsaWave.h"
#include "platform/core/Stop.h"

namespace cli {
namespace {

// Short enough that a stop feels immediate.
constexpr std::chrono::milliseconds kInterruptCheck{20};

} // namespace

DeviceChoice ChooseDevice(const std::string& option) {
    if (option.empty() || option == "default") return {};
    // Only a single digit counts as a card number: "3" gives wvDevice0 + 3, while "12" falls
    // through and is taken as a name.
    if (option.size() == 1 && option[0] >= '0' && option[0] <= '9')
        return {static_cast<TEWDev>(wvDevice0 + (option[0] - '0')), {}};
    return {wvMapper, option};
}

std::string DeviceLabel(const DeviceChoice& choice) {
    return EnhWaveDeviceName(choice.device, choice.name);
}

std::string OpenFailure(const DeviceChoice& choice, platform::MMRESULT result) {
    return "cannot open audio device \"" + DeviceLabel(choice) +
           "\": " + std::string(platform::WaveErrorText(result));
}

void AddDeviceOption(CLI::App& command, std::string& device) {
    command.add_option("-d,--device", device,
                       "Sound device: default (the system's choice, the default), a card "
                       "number 0 to 9, or a device name ALSA knows, such as null");
}

// The action keeps references to command, file and streams, so these must outlive it. It gives -1
// when the command was not the one parsed, which sets that case apart from run's own status.
Action DeviceAction(const CLI::App& command, const std::string& file, std::function<int()> run,
                    const Streams& streams) {
    return [&command, &file, run = std::move(run), &streams]() -> int {
        if (!command.parsed()) return -1;
        // Devices are ALSA's unless a test has put a backend of its own.
        platform::UseAlsaByDefault();
        try {
            return run();
        } catch (const platform::EInOutError& e) {
            ReportFailure(streams.err, file, DescribeFailure(e));
            return 1;
        }
    };
}

// done() is asked before the stop signal, so work already finished counts as complete even if a
// stop has arrived too.
bool RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (platform::StopSignal() != 0) return false;
        platform::WaitMessage(kInterruptCheck);
        platform::ProcessMessages();
    }
    return true;
}

} // namespace cli
