#pragma once

// What can go wrong, for the whole library: one table of codes and their
// texts, the result that a conversion returns, and the exceptions that the
// library raises inside itself and turns into results where it is called.
//
// The codes are a public contract: a number keeps its meaning and its text
// for good, and new ones are only added. Below 200 they are the codes of the
// input/output error of the file layer; a failure of the operating system
// that has none of its own is ioSystemErrorBase + errno ("I/O error 1005"
// for EIO), so that no Linux error number can be read as one of them. From
// 200 on they are what a conversion refuses, or how it otherwise ended.
//
// | Code | Text                                      |
// |------|-------------------------------------------|
// | 0    | No error                                  |
// | 2    | File not found                            |
// | 3    | Invalid filename                          |
// | 4    | Too many open files                       |
// | 5    | File access denied                        |
// | 32   | I/O error 32 (input and output the same file, or a file held elsewhere) |
// | 100  | Read beyond end of file                   |
// | 101  | Disk full                                 |
// | 103  | I/O error 103 (the file is not open)      |
// | 106  | Invalid numeric input                     |
// | 200  | Input file is not a dialogic kind VOX     |
// | 201  | Could not open                            |
// | 202  | This is not a WAVE file.                  |
// | 203  | WAVE has not fmt chunk                    |
// | 204  | Failed to read format chunk.              |
// | 205  | cant find data                            |
// | 206  | no data                                   |
// | 207  | WAVE format not supported (a result carries which: "WAVE format 2 is not supported", ...) |
// | 208  | VOX file too large for a WAVE file        |
// | 209  | Cannot resample (a result carries why)    |
// | 210  | Out of memory                             |
// | 211  | Stopped by a signal                       |
// | 212  | Invalid argument                          |
// | 213  | Internal error (a result carries what)    |
// | 214  | Cannot read this audio file (a result carries why) |
// | 215  | The audio file ends before its header says (a result carries where) |
// | 216  | Too large for a WAVE file                 |
// | 1000 + errno | I/O error N                       |

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/core/Stop.h"

namespace platform {

enum TErrorCode : int {
    errNone = 0,

    ioFileNotFound = 2,
    ioInvalidFilename = 3,
    ioTooManyOpenFiles = 4,
    ioAccessDenied = 5,
    ioSharingViolation = 32,
    ioReadBeyondEnd = 100,
    ioDiskFull = 101,
    ioFileNotOpen = 103,
    ioInvalidNumericInput = 106,

    errNotDialogicVox = 200,
    errCouldNotOpen = 201,
    errNotWave = 202,
    errNoFormatChunk = 203,
    errFormatChunkUnreadable = 204,
    errNoDataChunk = 205,
    errNoData = 206,
    errWaveFormatUnsupported = 207,
    errVoxTooLarge = 208,
    errCannotResample = 209,
    errOutOfMemory = 210,
    errStopped = 211,
    errInvalidArgument = 212,
    errInternal = 213,
    errAudioUnreadable = 214,
    errAudioCutShort = 215,
    errWaveTooLarge = 216,

    ioSystemErrorBase = 1000,
};

// The text of a code: the table's, or "I/O error N" for a code it lacks.
std::string ErrorText(int code);
// The table's text of a code (0 "No error" included), which lasts as long as
// the program; null for a code it lacks.
const char* TableText(int code);
// The code of a Linux error.
int IoErrorFromErrno(int err);
// The errno of a code where the code itself tells it (1000 + errno), else 0.
int ErrnoOfCode(int code);

// A file operation's failure, as opposed to a conversion's refusal of its
// input or its other ends (codes 200 to 999).
constexpr bool IsFileError(int code) {
    return code != errNone && (code < errNotDialogicVox || code >= ioSystemErrorBase);
}

// A conversion's refusal of its input (codes 200 to 209 and 214 to 216),
// which a program shows as a plain message rather than as an error.
constexpr bool IsRefusal(int code) {
    return (code >= errNotDialogicVox && code <= errCannotResample) ||
           (code >= errAudioUnreadable && code <= errWaveTooLarge);
}

// Which file of an operation a failure is about.
enum class TFileRole : std::uint8_t { Unknown, Input, Output };

// What an operation of the library did: success (Code 0), or a failure with
// its code, the text the system shows for it, and where known a few words
// the text cannot say (Detail: "file too large", or for "Could not open" why
// it could not), the file it is about, and the errno of the system call that
// failed (SystemError; 0 where no call of the system's failed, as for a
// refusal). Text is the table's, but for the codes whose text varies (207,
// 209, 213), where it is the one met.
struct TResult {
    int Code = errNone;
    std::string Text;
    std::string Detail;
    std::string FileName;
    TFileRole Role = TFileRole::Unknown;
    int SystemError = 0;

    bool Ok() const { return Code == errNone; }

    static TResult Success() { return {}; }
    static TResult Failure(int code, std::string detail = {}) {
        return {code, ErrorText(code), std::move(detail), {}, TFileRole::Unknown,
                ErrnoOfCode(code)};
    }
    // A failure whose text is the one met rather than its code's.
    static TResult Failure(int code, std::string text, std::string detail) {
        return {code, std::move(text), std::move(detail), {}, TFileRole::Unknown};
    }
};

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
    // The errno behind it, where a call of the system's failed; for a code
    // of 1000 + errno that errno, whoever raised it.
    int SystemError = 0;
};

[[noreturn]] void RaiseInOutError(int code);
// From a Linux error, about a file; it keeps err as its SystemError.
EInOutError FileError(int err, const std::string& fileName, TFileRole role);
[[noreturn]] void RaiseFileError(int err, const std::string& fileName, TFileRole role);

// Any other failure, raised deep inside a conversion (a refusal found halfway,
// a filter that failed) and turned back into its result at the entry point.
class EFailed : public std::exception {
  public:
    explicit EFailed(TResult result) : Result(std::move(result)) {}
    const char* what() const noexcept override { return Result.Text.c_str(); }
    TResult Result;
};

TResult ResultOf(const EInOutError& error);

// Runs body, which returns a TResult, and gives what it returns, or the
// result of what it raised: the input/output error, a stop, EFailed, running
// out of memory, and as an internal error any other exception. Nothing
// leaves it.
template <class Body> TResult Catching(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const EInOutError& e) {
        return ResultOf(e);
    } catch (const EStopped&) {
        return TResult::Failure(errStopped);
    } catch (const EFailed& e) {
        return e.Result;
    } catch (const std::bad_alloc&) {
        return TResult::Failure(errOutOfMemory);
    } catch (const std::exception& e) {
        return TResult::Failure(errInternal, e.what(), {});
    } catch (...) {
        return TResult::Failure(errInternal);
    }
}

// The other way, for callers that go by exceptions: raises what a failed
// result stands for (the input/output error as it was, EStopped,
// std::bad_alloc, EFailed for the rest); does nothing for success.
void RaiseIfFailed(const TResult& result);

} // namespace platform
