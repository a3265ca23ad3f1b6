#pragma once

// The record of a run (the manifest): one line of JSON for each input as it
// finishes, saying what became of it, how it was read and what it warned of.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/lamprel/analyse.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/voxreading.h"

namespace lamprel {

enum class TFileStatus { Converted, Skipped, Failed };

// What became of one input.
struct TRunRecord {
    std::string input{};
    std::string output{}; // none where empty
    TFileStatus status = TFileStatus::Converted;
    std::string error{}; // the line printed about its failure (see ConsoleLine)
    // The warnings printed about it, each as its text alone.
    std::vector<std::string> warnings{};
    // What a conversion tells, where it has it: how VOX bytes were read,
    // what the analysis hinted of their rate, and what was written.
    std::optional<TVoxReading> reading{};
    TRateHint rateHint = TRateHint::None;
    std::optional<TWrittenAudio> written{};
};

// The line the command line prints about a file: "quendle-cli: FILE: TEXT",
// without a newline; a record's error is this line. program: of another
// program that runs the library's runs (quendle.dask).
std::string ConsoleLine(std::string_view file, std::string_view text,
                        std::string_view program = "quendle-cli");

// Marks record failed for failure (the text printed after "FILE: "), its
// error the line program prints.
void MarkFailed(TRunRecord& record, std::string_view failure,
                std::string_view program = "quendle-cli");

// {"input", "output", "status": "converted", "skipped" or "failed", "error",
// "warnings": [...], "reading": {"kind", "order", "arith"} named as detect
// --json names them, "rate_hint": "8000" or "6000-or-wideband", "rate",
// "samples", "seconds"} with null for what is not known; no newline.
// seconds: the samples' length at their rate.
std::string ManifestLine(const TRunRecord& record);

// The manifest file, opened for appending, so that a run started again adds
// its lines to those of the run before, and each line written with one
// write(2), so that a line is whole even when the process is killed. "-" is
// standard output.
class TManifestFile {
  public:
    TManifestFile() = default;
    ~TManifestFile();
    TManifestFile(const TManifestFile&) = delete;
    TManifestFile& operator=(const TManifestFile&) = delete;

    // Returns 0, or the Linux error of the open.
    int Open(const std::string& name);
    bool IsOpen() const { return FHandle >= 0; }
    // line: without its newline. Returns 0, or the Linux error of the write.
    int Write(std::string_view line);

  private:
    void TakeBack(std::size_t byteCount) const;

    std::mutex FLock; // a line into a pipe is not written whole by one call
    int FHandle = -1;
    bool FOwned = false;
};

} // namespace lamprel
