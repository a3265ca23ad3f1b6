// record: 8-bit mono from the wave input component, encoded to Dialogic
// ADPCM block by block as it arrives.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "cli/audio.h"
#include "cli/commands.h"
#include "cli/signals.h"
#include "components/lamprel/stream.h"
#include "platform/core/FileIO.h"
#include "platform/core/Stop.h"
#include "platform/wave/NotificationWindows.h"

namespace cli {
namespace {

constexpr int kRecordBuffers = 4;

struct RecordOptions {
    std::int32_t rate = 8000;
    double seconds = 0; // 0: until Ctrl-C
    std::string device = "default";
    std::string file;
};

int Record(const RecordOptions& options, const Streams& streams) {
    // Counted in samples, not by the clock: a device that delivers faster or
    // slower than real time still gives exactly rate x seconds.
    const std::int64_t wantedCount =
        options.seconds > 0
            ? std::max<std::int64_t>(1, std::llround(options.seconds * options.rate))
            : std::numeric_limits<std::int64_t>::max();
    std::int64_t capturedCount = 0;

    platform::TOutputFile out(options.file);
    // Pieces of any length with one codec state; the file is written as encode
    // writes it, an odd last sample left out.
    lamprel::TEncodeStream encoder;
    // Declared after the file, so that it is closed before an unfinished file
    // is thrown away.
    TEnhWaveIn input(nullptr);
    input.SetSamples(options.rate);
    input.SetMaxBuffers(kRecordBuffers);
    input.SetBufferSize(std::max(16, options.rate / 10)); // a tenth of a second
    const DeviceChoice choice = ChooseDevice(options.device);
    ApplyDevice(input, choice);
    // The end of a write that ended the recording: its failure, or a stop
    // that came while it waited (errStopped).
    platform::TResult written;
    input.OnData = [&](platform::TComponent*, void* data, std::int32_t size) {
        const std::int64_t takeCount = std::min<std::int64_t>(size, wantedCount - capturedCount);
        if (takeCount <= 0 || !written.Ok()) return;
        // It must not unwind through the device's notification.
        written = platform::Catching([&] {
            const std::span<const std::uint8_t> codes = encoder.Encode(
                {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(takeCount)});
            out.BlockWrite(codes.data(), codes.size());
            return platform::TResult::Success();
        });
        capturedCount += takeCount;
    };

    platform::MMRESULT result = input.Open();
    if (result == platform::MMSYSERR_NOERROR) result = input.Start();
    if (result != platform::MMSYSERR_NOERROR) {
        ReportFailure(streams.err, options.file, OpenFailure(choice, result));
        return 1;
    }
    RunUntil([&] { return capturedCount >= wantedCount || !written.Ok(); });
    // However recording ended, what the device captured is kept: stopped, it
    // hands back the buffer it was filling, part-filled, before it closes.
    input.Stop();
    platform::ProcessMessages();
    input.Close();
    platform::ProcessMessages();
    // A stop ends the recording as it ends any: what was written is kept.
    if (written.Code != platform::errStopped) platform::RaiseIfFailed(written);
    out.Commit();
    const int signal = platform::StopSignal();
    return signal != 0 ? StatusOfSignal(signal) : 0;
}

} // namespace

Action AddRecordCommand(CLI::App& app, const Streams& streams) {
    auto options = std::make_shared<RecordOptions>();

    CLI::App* command =
        app.add_subcommand("record", "Record from a sound device into a Dialogic ADPCM VOX file");
    command->footer(
        "Record 8-bit mono sound and encode it into Dialogic ADPCM as it arrives, until "
        "--seconds of sound have been captured (counted in samples) or Ctrl-C, SIGTERM or "
        "SIGHUP ends it. What was recorded is kept either way, to the last sample the device "
        "captured; FILE appears whole once recording ends, replacing an existing file of that "
        "name, and nothing is left behind when the device cannot be opened. Ended by a signal, "
        "the exit status is 128 + the signal's number.");
    command->add_option("-r,--rate", options->rate, "Sample rate in Hz (default 8000)")
        ->check(CLI::Range(1000, 384000));
    command
        ->add_option("-s,--seconds", options->seconds,
                     "How long to record; without it, until Ctrl-C")
        ->check(CLI::Range(0.001, 1e7));
    AddDeviceOption(*command, options->device);
    command->add_option("FILE", options->file, "The VOX file to write")->required();

    return DeviceAction(
        *command, options->file, [options, &streams] { return Record(*options, streams); },
        streams);
}

} // namespace cli
