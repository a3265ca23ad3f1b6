#include "cli/batch.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>

#include "components/lamprel/outputpath.h"
#include "platform/FileIO.h"
#include "platform/Message.h"

namespace cli {
namespace {

// Outputs are put in place in batches whose syncs run together (see
// DeferredCommits); a batch keeps one file open per output, well inside the
// usual limit of 1024.
constexpr std::size_t kCommitBatch = 256;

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

} // namespace

void ReportFailure(std::ostream& err, std::string_view file, std::string_view text) {
    err << "quendle-cli: " << file << ": " << text << '\n';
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

int RunBatch(const BatchOptions& options, std::string_view newExtension, const ConvertFn& convert,
             std::ostream& err, bool errIsTerminal) {
    int status = 0;
    std::optional<std::string> message;
    platform::ScopedMessageSink sink([&](std::string_view text) { message = std::string(text); });
    platform::DeferredCommits commits;
    Progress progress(err, errIsTerminal && !options.quiet, options.files.size());

    auto fail = [&](std::string_view file, std::string_view text) {
        progress.Clear();
        ReportFailure(err, file, text);
        status = 1;
    };
    // The inputs whose outputs wait in the commit batch, in commit order.
    std::vector<std::string> pendingInputs;
    auto flush = [&] {
        for (const auto& failure : commits.Flush())
            fail(pendingInputs.at(failure.index), failure.error.what());
        pendingInputs.clear();
    };

    for (const auto& input : options.files) {
        // An input that an earlier file of this run is still to replace is
        // read in its new form, as it would be one file at a time.
        if (commits.IsPending(input)) flush();
        message.reset();
        try {
            convert(input, OutputNameFor(options, input, newExtension));
        } catch (const platform::EInOutError& e) {
            message = e.what();
        } catch (const std::bad_alloc&) {
            message = "Out of memory";
        }
        if (message)
            fail(input, *message);
        else if (commits.PendingCount() > pendingInputs.size())
            pendingInputs.push_back(input);
        progress.Done(SizeOf(input));
        if (commits.PendingCount() >= kCommitBatch) flush();
    }
    flush();
    return status;
}

} // namespace cli
