#pragma once

// The record of a run (--manifest): one line of JSON for each input as it
// finishes, saying what became of it and how it was read.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "components/lamprel/analyse.h"
#include "components/lamprel/convert.h"
#include "components/lamprel/voxreading.h"

namespace cli {

enum class FileStatus { Converted, Skipped, Failed };

// What became of one input.
struct FileRecord {
    std::string input{};
    std::string output{}; // none where empty
    FileStatus status = FileStatus::Converted;
    std::string error{}; // the line printed about its failure
    // What a conversion tells, where it has it: how VOX bytes were read,
    // what the analysis hinted of their rate, and what was written.
    std::optional<lamprel::TVoxReading> reading{};
    lamprel::TRateHint rateHint = lamprel::TRateHint::None;
    std::optional<lamprel::TWrittenAudio> written{};
};

// {"input", "output", "status": "converted", "skipped" or "failed", "error",
// "reading": {"kind", "order", "arith"} named as detect --json names them,
// "rate_hint" as detect --json's "rate", "rate", "samples", "seconds"} with
// null for what is not known; no newline. seconds: the samples' length at
// their rate.
std::string ManifestLine(const FileRecord& record);

// The manifest file, opened for appending, so that a run started again adds
// its lines to those of the run before, and each line written with one
// write(2), so that a line is whole even when the process is killed. "-" is
// standard output.
class Manifest {
  public:
    Manifest() = default;
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Returns 0, or the Linux error of the open.
    int Open(const std::string& name);
    bool IsOpen() const { return FHandle >= 0; }
    // Returns 0, or the Linux error of the write.
    int Write(const FileRecord& record);

  private:
    std::mutex FLock; // a line into a pipe is not written whole by one call
    int FHandle = -1;
    bool FOwned = false;
};

} // namespace cli
