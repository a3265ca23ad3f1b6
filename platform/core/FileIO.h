#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/core/Errors.h"
#include "platform/core/FileRef.h"

namespace platform {

// Writes all of buffer, waiting as long as a pipe's reader makes it (a stop
// ends the wait); returns 0, or the Linux error of the write that failed
// (ENOSPC for one that wrote nothing).
int WriteAll(int handle, const void* buffer, std::size_t byteCount);

// Opens a file for reading only, refusing a folder. Returns the handle, or -1
// with the input/output error code in errorCode. A stop request ends a wait
// for a FIFO's writer with platform::EStopped.
int OpenForReading(const std::string& name, struct stat& identity, int& errorCode);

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

// Refuses, with I/O error 32, an output that is the file of an open input,
// known by its identity (stat of the open file), whatever the spelling of the
// names (standard output included).
void RefuseSameFile(const struct stat& input, const TFileRef& output);
// The same for an output known by its identity; only a regular file counts.
void RefuseSameFile(const struct stat& input, const struct stat& output);

} // namespace platform
