/*
 * Makes the benchmarks' input and runs the programs they time. Speech is the root of the voice
 * material: Speech8Bit and TelephoneSpeech both take its samples through FloatTo12Bit, and the
 * second then encodes them. The generators start from fixed seeds, so equal arguments give equal
 * data and runs can be compared. The scratch folders are created on first use and live until the
 * process exits.
 */
#include "bench_util.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/lamprel/codec.h"
#include "components/lamprel/waveformat.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

// A folder under base for this run's files, removed at exit.
struct Folder {
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    explicit Folder(const fs::path& base)
        : path(base / ("quendle-bench-" + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() {
        // Takes the error code instead of an exception, which would end the program if it left a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

bool IsInMemory(const char* folder) {
    struct statfs fs {};
    return statfs(folder, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

} // namespace

fs::path Scratch() {
    static const Folder folder(fs::temp_directory_path());
    return folder.path;
}

fs::path MemoryScratch() {
    static const char* const kShared = "/dev/shm";
    // Tested before the static below is reached, so no folder is made where /dev/shm is missing or
    // not a tmpfs.
    if (!IsInMemory(kShared)) return {};
    static const Folder folder(kShared);
    return folder.path;
}

std::vector<std::uint8_t> Noise(std::size_t byteCount, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(byteCount);
    std::uint32_t x = seed;
    // Takes the top byte because the low bits of such a generator repeat quickly; the lowest
    // merely alternates. Seed 3 gives 1018897798 first, whose top byte is 60.
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return bytes;
}

std::vector<double> Speech(std::size_t sampleCount, double rate) {
    // A few voices of three seconds each, laid end to end at random, each
    // at its own level: cheap to make, and never the same slice twice.
    const auto voiceSamples = static_cast<std::size_t>(3 * rate);
    constexpr std::array<double, 6> kPitches{95, 120, 150, 185, 210, 240};
    std::vector<std::vector<float>> voices;
    for (const double base : kPitches) {
        std::vector<float> x(voiceSamples);
        double phase = 0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double t = static_cast<double>(n) / rate;
            const double pitch = base * (1 + 0.15 * std::sin(2 * M_PI * 0.6 * t));
            // Summing the phase step by step keeps the wave continuous while the pitch glides;
            // pitch times t would not.
            phase += 2 * M_PI * pitch / rate;
            double v = 0;
            // The harmonics stop below 3400 Hz: at a pitch of 95 Hz the last is the 35th, at 3325
            // Hz.
            for (int h = 1; pitch * h < 3400; ++h)
                v += std::sin(h * phase + h) / std::sqrt(double(h));
            const double syllable = std::sin(2 * M_PI * (2.5 + base / 100) * t);
            // The negative half of the syllable wave becomes silence, which makes the pauses.
            x[n] = static_cast<float>(0.1 * v * (syllable > 0 ? syllable : 0));
        }
        voices.push_back(std::move(x));
    }
    std::vector<double> speech(sampleCount);
    std::uint32_t seed = 11;
    // The calls below share this one sequence, so adding or reordering one changes all the speech
    // after it.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (std::size_t at = 0; at < speech.size();) {
        const auto& voice = voices[next() % voices.size()];
        // 0 to 24 dB down in whole steps, a factor from 1 to about 0.063.
        const double gain = std::pow(10, -(static_cast<double>(next() % 25)) / 20);
        // Starts within the first second of a three-second voice, so each pass adds at least two
        // seconds unless the output is full.
        for (std::size_t n = next() % static_cast<std::size_t>(rate);
             n < voice.size() && at < speech.size(); ++n)
            speech[at++] = gain * voice[n];
    }
    return speech;
}

std::vector<std::uint8_t> Speech8Bit(std::size_t sampleCount) {
    const std::vector<double> speech = Speech(sampleCount);
    std::vector<std::uint8_t> pcm(sampleCount);
    // Dropping four bits turns 12-bit samples into 8-bit ones: the middle, 2048, becomes 128.
    for (std::size_t n = 0; n < sampleCount; ++n)
        pcm[n] = static_cast<std::uint8_t>(lamprel::FloatTo12Bit(speech[n]) >> 4);
    return pcm;
}

std::vector<std::uint8_t> TelephoneSpeech(std::size_t byteCount) {
    const std::vector<double> speech = Speech(2 * byteCount);
    std::vector<std::uint16_t> twelve(speech.size());
    for (std::size_t n = 0; n < speech.size(); ++n)
        twelve[n] = lamprel::FloatTo12Bit(speech[n]);
    std::vector<std::uint8_t> vox(byteCount);
    std::int32_t stepIndex = 0, predictor = 2048;
    // The count is in samples, two for each byte of vox.
    lamprel::EncodeBlock12(twelve.data(), vox.data(), stepIndex, predictor, twelve.size());
    return vox;
}

void CopyFile(const std::string& from, const std::string& to, bool synced) {
    const int in = open(from.c_str(), O_RDONLY);
    const std::string temp = to + ".tmp";
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 16);
    ssize_t n;
    while ((n = read(in, block.data(), block.size())) > 0)
        if (write(out, block.data(), static_cast<std::size_t>(n)) != n) std::abort();
    // Must come before the rename, so that the final name never stands for data not yet on disk.
    if (synced) fsync(out);
    close(out);
    close(in);
    rename(temp.c_str(), to.c_str());
}

bool RunProcess(const std::vector<std::string>& args, long* maxRssKiB) {
    // A child's own peak memory is not what wait4 reports: a spawned child
    // shares the spawner's memory until it execs, and the kernel counts that
    // memory's peak into the child's. So GNU time runs the program as its
    // own child and tells the peak on descriptor 3: the most counted in is
    // the little time itself holds.
    int report[2] = {-1, -1};
    std::vector<std::string> all;
    if (maxRssKiB) {
        if (pipe2(report, O_CLOEXEC) != 0) return false;
        all = {"/usr/bin/time", "-f", "%M", "-o", "/dev/fd/3"};
    }
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must not change until the spawn is done.
    for (const auto& a : all)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pipe's own descriptors close on exec; the duplicate on 3 stays open for time to write
    // to.
    if (maxRssKiB) posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    pid_t pid;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, the read below would wait forever if nothing had been
    // written.
    if (maxRssKiB) close(report[1]);
    int status = 0;
    if (started) waitpid(pid, &status, 0);
    if (maxRssKiB) {
        char text[32] = {};
        const ssize_t n = read(report[0], text, sizeof text - 1);
        close(report[0]);
        *maxRssKiB = n > 0 ? std::atol(text) : 0;
    }
    // A failed start leaves status at 0, which looks like success, so started has to be tested
    // too.
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace bench
