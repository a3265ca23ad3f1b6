#include "cli/batch.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>

#include <sys/stat.h>

#include "components/lamprel/outputpath.h"
#include "platform/Commit.h"
#include "platform/FileIO.h"
#include "platform/Message.h"
#include "platform/Stop.h"

namespace cli {
namespace {

class Progress {
  public:
    Progress(std::ostream& err, bool enabled, std::size_t total)
        : FErr(err), FEnabled(enabled), FTotal(total), FStart(Clock::now()) {}

    ~Progress() { Clear(); }

    // Takes the line away, so that a message can be printed in its place.
    void Clear() {
        if (FShown) FErr << "\r\033[K" << std::flush;
        FShown = false;
    }

    void Done(std::uintmax_t byteCount) {
        ++FDone;
        FBytes += byteCount;
        if (!FEnabled) return;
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
    bool FEnabled;
    std::size_t FTotal;
    std::size_t FDone = 0;
    std::uintmax_t FBytes = 0;
    Clock::time_point FStart;
    Clock::time_point FLast{};
    bool FShown = false;
};

std::uintmax_t SizeOf(const std::string& name) {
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

void ReportWarning(std::ostream& err, bool errIsTerminal, std::string_view file,
                   std::string_view text) {
    if (errIsTerminal) err << "\r\033[K";
    err << "quendle-cli: " << file << ": warning: " << text << '\n';
}

std::string OutputNameFor(const BatchOptions& options, const std::string& input,
                          std::string_view newExtension) {
    if (!options.output.empty()) return options.output;
    std::string name = lamprel::ChangeExtension(input, newExtension);
    if (options.outDir.empty()) return name;
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return (std::filesystem::path(options.outDir) / name).string();
}

std::string DescribeFailure(const platform::EInOutError& error) {
    std::string text = error.what();
    if (!error.Detail.empty()) text += " (" + error.Detail + ")";
    if (error.Role == platform::TFileRole::Output)
        text = "cannot write " + error.FileName + ": " + text;
    return text;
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
    std::vector<std::string> refusals(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        for (std::size_t j = 0; j < i && refusals[i].empty(); ++j) {
            if (!refusals[j].empty()) continue;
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

int RunBatch(const BatchOptions& options, std::string_view newExtension, const ConvertFn& convert,
             std::ostream& err, bool errIsTerminal) {
    int status = 0;
    std::optional<std::string> message;
    platform::ScopedMessageSink sink([&](std::string_view text, std::string_view detail) {
        message = std::string(text);
        if (!detail.empty()) *message += ": " + std::string(detail);
    });
    Progress progress(err, errIsTerminal && !options.quiet, options.files.size());

    auto fail = [&](std::string_view file, std::string_view text) {
        progress.Clear();
        ReportFailure(err, file, text);
        status = 1;
    };

    std::vector<std::string> outputs;
    for (const auto& input : options.files)
        outputs.push_back(OutputNameFor(options, input, newExtension));
    const std::vector<std::string> refusals = RefusedOutputs(options.files, outputs);

    // Outputs are unique within a run, so a failure to put one in place
    // names its input through it.
    std::map<std::string, std::string> inputOf;
    platform::TBackgroundCommits commits;
    auto reportCommitFailures = [&](std::vector<platform::TBackgroundCommits::Failure> failures) {
        for (const auto& failure : failures)
            fail(inputOf[failure.outputName], DescribeFailure(failure.error));
    };

    for (std::size_t i = 0; i < options.files.size() && platform::StopSignal() == 0; ++i) {
        const std::string& input = options.files[i];
        reportCommitFailures(commits.TakeFailures());
        if (!refusals[i].empty()) {
            fail(input, refusals[i]);
            continue;
        }
        message.reset();
        inputOf[outputs[i]] = input;
        try {
            convert(input, outputs[i], commits);
        } catch (const platform::EStopped&) {
            break;
        } catch (const platform::EInOutError& e) {
            message = DescribeFailure(e);
        } catch (const std::bad_alloc&) {
            message = "Out of memory";
        }
        if (message) fail(input, *message);
        progress.Done(SizeOf(input));
    }
    reportCommitFailures(commits.Finish());
    if (const int signal = platform::StopSignal(); signal != 0) return 128 + signal;
    return status;
}

} // namespace cli
