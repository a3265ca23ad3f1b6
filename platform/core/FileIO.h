#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/core/FileRef.h"
#include "platform/core/InputReader.h"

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
// Writes all of buffer, waiting as long as a pipe's reader makes it (a stop
// ends the wait); returns 0, or the Linux error of the write that failed
// (ENOSPC for one that wrote nothing).
int WriteAll(int handle, const void* buffer, std::size_t byteCount);

// Which file of an operation a failure is about.
enum class TFileRole : std::uint8_t { Unknown, Input, Output };

// The input/output error: a failed file operation, carrying its code; the text
// is the one its code selects. Where it is known, the error also names its
// file and role, and Detail says in a few words what the code cannot (such as
// "file too large" for a write past the file size limit): the desktop program
// shows the text alone, the command line all of it.
class EInOutError : public std::runtime_error {
  public:
    explicit EInOutError(int code);
    EInOutError(int code, std::string fileName, TFileRole role, std::string detail = {});
    int ErrorCode;
    std::string FileName;
    TFileRole Role = TFileRole::Unknown;
    std::string Detail;
};

[[noreturn]] void RaiseInOutError(int code);
// From a Linux error, about a file.
[[noreturn]] void RaiseFileError(int err, const std::string& fileName, TFileRole role);

// Opens a file for reading only, refusing a folder. Returns the handle, or -1
// with the input/output error code in errorCode. A stop request ends a wait
// for a FIFO's writer with platform::EStopped.
int OpenForReading(const std::string& name, struct stat& identity, int& errorCode);

// A file opened for reading only, read in order through a TInputReader; its
// failures raise the input/output error.
class TInputFile {
  public:
    // A file by its name, or standard input (see TInputReader::Open).
    explicit TInputFile(const TFileRef& file);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Reads up to byteCount bytes; fewer only at the end of the file, 0 at its end.
    std::size_t BlockRead(void* buffer, std::size_t byteCount);
    std::uint64_t Size() const;
    // Whether Size() tells how much there is to read: false for a pipe, a
    // FIFO or a device that was not read to its end.
    bool HasSize() const { return FReader.HasSize(); }
    // Up to byteCount bytes from where reading stands, left for the reads
    // that follow (see TInputReader::Peek).
    std::span<const std::uint8_t> Peek(std::size_t byteCount);
    // Reads a stream to its end so that it has a size, and goes on from
    // where it stood (see TInputReader::ReadToEnd).
    void ReadToEnd(std::size_t memoryBytes);
    // Whether any position can be read again (a file opened by its name), and
    // such a read, which leaves BlockRead to go on from where it stood.
    bool IsSeekable() const { return FReader.IsSeekable(); }
    std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount);
    const struct stat& Identity() const { return FReader.Identity(); }
    void Close();

  private:
    TInputReader FReader;
};

class TCommitPolicy;
class TWriteBehind;

// The output of a conversion. A regular file (or a name that does not exist
// yet) is written into a temporary file in the folder of its final name and
// takes that name only at Commit(), so that a failed conversion leaves an
// existing file of that name as it was; dropping an uncommitted output removes
// the temporary file. Where the file system allows, the temporary file has no
// name at all until Commit(), so that not even a killed process leaves one.
//
// A device, a FIFO or a terminal, also reached through a symbolic link such
// as /dev/stdout, and the process's standard output are written straight
// into: no temporary file, no sync, and no Seek. A folder or a socket is
// refused.
//
// A file that grows large is written on a thread of its own from then on
// (see TWriteBehind), each piece on its way to the disk soon after it is
// written; a write that failed there fails the next call here.
class TOutputFile {
  public:
    // A file by its name, or standard output. policy: how Commit() puts the
    // file in place; none syncs and renames before Commit() returns.
    explicit TOutputFile(const TFileRef& file, TCommitPolicy* policy = nullptr);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    void BlockWrite(const void* buffer, std::size_t byteCount);
    // Only where IsSeekable().
    void Seek(std::uint64_t position);
    // Writes what is buffered and puts the output in place (for a file
    // written straight into, only the former).
    void Commit();

    // False for an output written straight into: whatever must come first
    // (such as a header with sizes) must be known before the first write.
    bool IsSeekable() const { return !FDirect; }

  private:
    void OpenNamed(const std::string& name);
    void OpenDirect(int handle);
    void CreateTemporary(mode_t mode);
    void Flush();
    void Discard() noexcept;
    [[noreturn]] void Fail(int err) const;

    int FHandle = -1;
    bool FDirect = false;
    std::string FLabel;     // the name as given, for messages
    std::string FFinalName; // a symbolic link resolved
    std::string FTempName;  // empty while the temporary file has no name
    TCommitPolicy* FPolicy = nullptr;
    std::vector<unsigned char> FBuffer;
    std::size_t FBufferUsed = 0;
    std::uint64_t FPosition = 0; // where the buffer's bytes go
    // Writes a large output on a thread of its own, from where it grew large.
    std::unique_ptr<TWriteBehind> FWriter;
};

// Refuses, with I/O error 32, an output that is the open input file, whatever
// the spelling of the names (standard output included).
void RefuseSameFile(const TInputFile& input, const TFileRef& output);
// The same for an input known by its identity (stat of the open file).
void RefuseSameFile(const struct stat& input, const TFileRef& output);
// The same for an output known by its identity; only a regular file counts.
void RefuseSameFile(const struct stat& input, const struct stat& output);

} // namespace platform
