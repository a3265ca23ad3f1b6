#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>

#include <sched.h>
#include <sys/stat.h>

#include "cli/signals.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/outputpath.h"
#include "platform/core/Commit.h"
#include "platform/core/FileIO.h"
#include "platform/core/Stop.h"

namespace cli {
namespace {

std::uintmax_t SizeOf(const std::string& name) {
    if (name == kStandardStream) return 0;
    std::error_code ec;
    auto size = std::filesystem::file_size(name, ec);
    return ec ? 0 : size;
}

// Where a name leads: its path with every symbolic link resolved as far as
// the file system has it, and for an existing file its identity, so that
// hard links and other spellings of one file compare equal.
struct FileKey {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FileKey KeyOf(const std::string& name) {
    FileKey key;
    std::error_code ec;
    key.path = std::filesystem::weakly_canonical(name, ec).string();
    if (ec) key.path = std::filesystem::absolute(name, ec).lexically_normal().string();
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) {
        key.exists = true;
        key.device = st.st_dev;
        key.inode = st.st_ino;
    }
    return key;
}

bool SameFile(const FileKey& a, const FileKey& b) {
    return a.path == b.path || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

} // namespace

void ReportFailure(std::ostream& err, std::string_view file, std::string_view text) {
    err << "quendle-cli: " << file << ": " << text << '\n';
}

class TBatchConsole::Progress {
  public:
    Progress(std::ostream& err, std::size_t total)
        : FErr(err), FTotal(total), FStart(Clock::now()) {}

    ~Progress() { Clear(); }

    // Takes the line away, so that a message can be printed in its place.
    void Clear() {
        if (FShown) FErr << "\r\033[K" << std::flush;
        FShown = false;
    }

    void Done(std::uintmax_t byteCount) {
        ++FDone;
        FBytes += byteCount;
        const auto now = Clock::now();
        if (now - FStart < std::chrono::seconds(1) || now - FLast < std::chrono::milliseconds(100))
            return;
        FLast = now;
        char line[96];
        std::snprintf(line, sizeof line, "\rquendle-cli: %zu of %zu files, %.1f MB", FDone, FTotal,
                      static_cast<double>(FBytes) / 1e6);
        FErr << line << std::flush;
        FShown = true;
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::ostream& FErr;
    std::size_t FTotal;
    std::size_t FDone = 0;
    std::uintmax_t FBytes = 0;
    Clock::time_point FStart;
    Clock::time_point FLast{};
    bool FShown = false;
};

TBatchConsole::TBatchConsole(std::ostream& err, bool errIsTerminal, bool showProgress,
                             std::size_t fileCount)
    : FErr(err),
      FProgress(errIsTerminal && showProgress ? std::make_unique<Progress>(err, fileCount)
                                              : nullptr) {}

TBatchConsole::~TBatchConsole() = default;

void TBatchConsole::Print(std::string_view file, std::string_view text, bool failed) {
    std::lock_guard held(FLock);
    if (FProgress) FProgress->Clear();
    ReportFailure(FErr, file, text);
    FFailed = FFailed || failed;
}

void TBatchConsole::Failure(std::string_view file, std::string_view text) {
    Print(file, text, true);
}

void TBatchConsole::Warning(std::string_view file, std::string_view text) {
    Print(file, "warning: " + std::string(text), false);
}

void TBatchConsole::Note(std::string_view file, std::string_view text) {
    Print(file, text, false);
}

void TBatchConsole::Done(std::uintmax_t byteCount) {
    std::lock_guard held(FLock);
    if (FProgress) FProgress->Done(byteCount);
}

bool TBatchConsole::AnyFailed() const {
    std::lock_guard held(FLock);
    return FFailed;
}

unsigned UsableCpuCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&cpus), 1));
}

platform::TFileRef InputRef(const std::string& file) {
    return file == kStandardStream ? platform::TFileRef::Standard("standard input")
                                   : platform::TFileRef(file);
}

platform::TFileRef OutputRef(const std::string& name) {
    return name == kStandardStream ? platform::TFileRef::Standard("standard output")
                                   : platform::TFileRef(name);
}

std::string OutputNameFor(const BatchOptions& options, const std::string& input,
                          std::string_view newExtension) {
    if (!options.output.empty()) return options.output;
    if (input == kStandardStream) return std::string(kStandardStream);
    std::string name = lamprel::ChangeExtension(input, newExtension);
    if (options.outDir.empty()) return name;
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return (std::filesystem::path(options.outDir) / name).string();
}

std::string DescribeFailure(const platform::TResult& result) {
    return lamprel::DescribeFailure(result);
}

std::string DescribeFailure(const platform::EInOutError& error) {
    return DescribeFailure(platform::ResultOf(error));
}

std::vector<std::string> RefusedOutputs(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& outputs) {
    std::vector<FileKey> inputKeys, outputKeys;
    for (const auto& name : inputs)
        inputKeys.push_back(KeyOf(name));
    for (const auto& name : outputs)
        outputKeys.push_back(KeyOf(name));

    // Of two inputs in conflict the later one is refused; converting one onto
    // itself is the same-file refusal of the conversion itself.
    // The standard streams are not files of the run's own; a file that is
    // both input and output is the conversion's own refusal.
    auto named = [&](std::size_t k) {
        return inputs[k] != kStandardStream && outputs[k] != kStandardStream;
    };
    std::vector<std::string> refusals(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::size_t j = 0; j < i && refusals[i].empty() && named(i); ++j) {
            if (!refusals[j].empty() || !named(j)) continue;
            if (SameFile(inputKeys[i], outputKeys[j]) && !SameFile(inputKeys[j], inputKeys[i]))
                refusals[i] = "not converted: it is the output of " + inputs[j] + " in this run";
            else if (SameFile(outputKeys[i], outputKeys[j]))
                refusals[i] = "not converted: its output " + outputs[i] +
                              " is also the output of " + inputs[j];
            else if (SameFile(outputKeys[i], inputKeys[j]))
                refusals[i] = "not converted: its output " + outputs[i] +
                              " would replace the input " + inputs[j] + " of this run";
        }
    }
    return refusals;
}

namespace {

// Runs work(convert) on threadCount threads, each with a converter of its
// own, and returns when all have ended. The stop signals come to the calling
// thread alone, which then wakes every worker, again and again until all have
// ended, so that none sleeps on through the stop in a read or a write.
void RunWorkers(std::size_t threadCount, const MakeConverter& makeConverter, TBatchConsole& console,
                const std::function<void(const ConvertFn&)>& work) {
    std::vector<ConvertFn> converters;
    for (std::size_t i = 0; i < threadCount; ++i)
        converters.push_back(makeConverter(console));

    std::mutex lock;
    std::condition_variable ended;
    std::size_t running = threadCount;
    std::vector<std::thread> threads;
    {
        const StopSignalsElsewhere elsewhere;
        for (const auto& convert : converters)
            threads.emplace_back([&] {
                work(convert);
                std::lock_guard held(lock);
                --running;
                ended.notify_all();
            });
    }
    std::unique_lock held(lock);
    while (running > 0) {
        ended.wait_for(held, std::chrono::milliseconds(20));
        if (platform::StopSignal() != 0)
            for (auto& thread : threads)
                WakeForStop(thread);
    }
    held.unlock();
    for (auto& thread : threads)
        thread.join();
}

} // namespace

int RunBatch(const BatchOptions& options, std::string_view newExtension,
             const MakeConverter& makeConverter, std::ostream& err, bool errIsTerminal) {
    const std::vector<std::string>& inputs = options.files;
    std::vector<std::string> outputs;
    for (const auto& input : inputs)
        outputs.push_back(OutputNameFor(options, input, newExtension));
    const std::vector<std::string> refusals = RefusedOutputs(inputs, outputs);

    // Outputs of the inputs not refused are unique within a run, so a failure
    // to put one in place names its input through it.
    std::map<std::string, std::string> inputOf;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (refusals[i].empty()) inputOf[outputs[i]] = InputRef(inputs[i]).name;

    TBatchConsole console(err, errIsTerminal, !options.quiet, inputs.size());
    platform::TBackgroundCommits commits;
    auto reportCommitFailures = [&](std::vector<platform::TBackgroundCommits::Failure> failures) {
        for (const auto& failure : failures) {
            const auto input = inputOf.find(failure.outputName);
            console.Failure(input != inputOf.end() ? input->second : failure.outputName,
                            DescribeFailure(failure.error));
        }
    };

    // Each worker takes the next file not taken yet.
    std::atomic<std::size_t> next{0};
    auto work = [&](const ConvertFn& convert) {
        for (std::size_t i; platform::StopSignal() == 0 && (i = next++) < inputs.size();) {
            const platform::TFileRef inputRef = InputRef(inputs[i]);
            const std::string& input = inputRef.name;
            reportCommitFailures(commits.TakeFailures());
            if (!refusals[i].empty()) {
                console.Failure(input, refusals[i]);
                continue;
            }
            const platform::TResult result = platform::Catching(
                [&] { return convert(inputRef, OutputRef(outputs[i]), commits); });
            if (result.Code == platform::errStopped) break;
            if (!result.Ok()) console.Failure(input, DescribeFailure(result));
            console.Done(SizeOf(inputs[i]));
        }
    };
    const std::size_t jobs = options.jobs > 0 ? options.jobs : UsableCpuCount();
    RunWorkers(std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(inputs.size(), 1)),
               makeConverter, console, work);

    reportCommitFailures(commits.Finish());
    if (const int signal = platform::StopSignal(); signal != 0) return StatusOfSignal(signal);
    return console.AnyFailed() ? 1 : 0;
}

} // namespace cli
