#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/InputReader.h"

namespace platform {

// Codes of the input/output error. Failures of the operating system that have
// no code of their own are reported as ioSystemErrorBase + errno, so that no
// Linux error number can be read as one of the codes below (EIO is 5 on Linux,
// which would otherwise read "File access denied").
enum IoErrorCode : int {
    ioFileNotFound = 2,
    ioInvalidFilename = 3,
    ioTooManyOpenFiles = 4,
    ioAccessDenied = 5,
    ioSharingViolation = 32,
    ioReadBeyondEnd = 100,
    ioDiskFull = 101,
    ioFileNotOpen = 103,
    ioInvalidNumericInput = 106,
    ioSystemErrorBase = 1000,
};

std::string IoErrorText(int code);
int IoErrorFromErrno(int err);

// The input/output error: a failed file operation, carrying its code; the text
// is the one its code selects.
class EInOutError : public std::runtime_error {
  public:
    explicit EInOutError(int code);
    int ErrorCode;
};

[[noreturn]] void RaiseInOutError(int code);
[[noreturn]] void RaiseLastOsError(); // from errno

// Opens a file for reading only, refusing a folder. Returns the handle, or -1
// with the input/output error code in errorCode.
int OpenForReading(const std::string& name, struct stat& identity, int& errorCode);

// A file opened for reading only, read in order through a TInputReader; its
// failures raise the input/output error.
class TInputFile {
  public:
    explicit TInputFile(const std::string& name);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Reads up to byteCount bytes; fewer only at the end of the file, 0 at its end.
    std::size_t BlockRead(void* buffer, std::size_t byteCount);
    std::uint64_t Size() const;
    const struct stat& Identity() const { return FReader.Identity(); }
    void Close();

  private:
    TInputReader FReader;
};

// The output of a conversion. It is written into a temporary file in the
// folder of its final name and takes that name only at Commit(), so that a
// failed conversion leaves an existing file of that name as it was. Dropping
// an uncommitted output removes the temporary file.
class TOutputFile {
  public:
    explicit TOutputFile(const std::string& name);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void BlockWrite(const void* buffer, std::size_t byteCount);
    void Seek(std::uint64_t position);
    // Flushes, syncs and renames over the final name (or hands the file to an
    // open DeferredCommits batch).
    void Commit();

    const std::string& TempName() const { return FTempName; }

  private:
    void Flush();
    void Discard() noexcept;

    int FHandle = -1;
    std::string FFinalName;
    std::string FTempName;
    std::vector<unsigned char> FBuffer;
    std::size_t FBufferUsed = 0;
};

// Refuses, with I/O error 32, an output name that names the open input file,
// whatever the spelling of the names.
void RefuseSameFile(const TInputFile& input, const std::string& outName);
// The same for an input known by its identity (stat of the open file).
void RefuseSameFile(const struct stat& input, const std::string& outName);

// Syncing each small output as it is finished makes every conversion wait for
// the disk. While a DeferredCommits object lives, a committed output only has
// its write-back started; Flush() (and the destructor) then syncs each
// pending output, whose data is by then mostly on disk, and renames it over
// its final name, in the order they were committed.
class DeferredCommits {
  public:
    struct Failure {
        std::size_t index; // of the output in commit order since the last Flush()
        std::string finalName;
        EInOutError error;
    };

    DeferredCommits();
    ~DeferredCommits();
    DeferredCommits(const DeferredCommits&) = delete;
    DeferredCommits& operator=(const DeferredCommits&) = delete;

    std::size_t PendingCount() const;
    bool IsPending(const std::string& finalName) const;
    // Returns the outputs that could not be put in place.
    std::vector<Failure> Flush();
};

} // namespace platform
