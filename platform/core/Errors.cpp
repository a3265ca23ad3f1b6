/*
 * Translates between the numbers by which failures travel: Linux errno values, the library's own
 * codes, their texts, and the exceptions and results that carry them. A failed system call enters
 * through FileError, which picks a code and a detail from the tables and keeps the errno beside
 * them. ResultOf flattens such an exception into a TResult, and RaiseIfFailed turns a result back
 * into an exception. The tables are constant, so the lookups share no mutable state.
 */
#include "platform/core/Errors.h"

#include <array>
#include <cerrno>

namespace platform {
namespace {

struct CodeText {
    int code;
    const char* text;
};

// Every code of the table. 32 and 103 have no words of their own: a
// program says what they mean where it meets them.
constexpr std::array<CodeText, 27> kCodeTexts{{
    {errNone, "No error"},
    {ioFileNotFound, "File not found"},
    {ioInvalidFilename, "Invalid filename"},
    {ioTooManyOpenFiles, "Too many open files"},
    {ioAccessDenied, "File access denied"},
    {ioSharingViolation, "I/O error 32"},
    {ioReadBeyondEnd, "Read beyond end of file"},
    {ioDiskFull, "Disk full"},
    {ioFileNotOpen, "I/O error 103"},
    {ioInvalidNumericInput, "Invalid numeric input"},
    {errNotDialogicVox, "Input file is not a dialogic kind VOX"},
    {errCouldNotOpen, "Could not open"},
    {errNotWave, "This is not a WAVE file."},
    {errNoFormatChunk, "WAVE has not fmt chunk"},
    {errFormatChunkUnreadable, "Failed to read format chunk."},
    {errNoDataChunk, "cant find data"},
    {errNoData, "no data"},
    {errWaveFormatUnsupported, "WAVE format not supported"},
    {errVoxTooLarge, "VOX file too large for a WAVE file"},
    {errCannotResample, "Cannot resample"},
    {errOutOfMemory, "Out of memory"},
    {errStopped, "Stopped by a signal"},
    {errInvalidArgument, "Invalid argument"},
    {errInternal, "Internal error"},
    {errAudioUnreadable, "Cannot read this audio file"},
    {errAudioCutShort, "The audio file ends before its header says"},
    {errWaveTooLarge, "Too large for a WAVE file"},
}};

struct ErrnoCode {
    int err;
    int code;
};

// Several errno values share one code, so the mapping cannot be reversed: ENOSPC, EDQUOT and EFBIG
// all give 101.
constexpr std::array<ErrnoCode, 12> kErrnoCodes{{
    {ENOENT, ioFileNotFound},
    {ENAMETOOLONG, ioInvalidFilename},
    {ENOTDIR, ioInvalidFilename},
    {EISDIR, ioInvalidFilename},
    {EMFILE, ioTooManyOpenFiles},
    {ENFILE, ioTooManyOpenFiles},
    {EACCES, ioAccessDenied},
    {EPERM, ioAccessDenied},
    {EROFS, ioAccessDenied},
    {ENOSPC, ioDiskFull},
    {EDQUOT, ioDiskFull},
    {EFBIG, ioDiskFull},
}};

// What a few Linux errors mean where the code's text says too little.
struct ErrnoDetail {
    int err;
    const char* detail;
};

// The array size must equal the number of rows: a spare row would be zero-filled, and DetailOf(0)
// would then build a string from a null pointer.
constexpr std::array<ErrnoDetail, 3> kErrnoDetails{{
    {EFBIG, "file too large"},
    {EISDIR, "a folder"},
    {ENOTDIR, "a file stands where a folder should"},
}};

std::string DetailOf(int err) {
    for (const auto& entry : kErrnoDetails)
        if (entry.err == err) return entry.detail;
    return {};
}

} // namespace

const char* TableText(int code) {
    for (const auto& entry : kCodeTexts)
        if (entry.code == code) return entry.text;
    return nullptr;
}

std::string ErrorText(int code) {
    if (const char* text = TableText(code)) return text;
    return "I/O error " + std::to_string(code);
}

// EACCES (13) is in the table and gives 5, while EIO (5) is not and gives 1005.
int IoErrorFromErrno(int err) {
    for (const auto& entry : kErrnoCodes)
        if (entry.err == err) return entry.code;
    return ioSystemErrorBase + err;
}

// 1005 gives 5; 101 gives 0, since the code alone cannot tell which errno led to it.
int ErrnoOfCode(int code) {
    return code > ioSystemErrorBase ? code - ioSystemErrorBase : 0;
}

EInOutError::EInOutError(int code)
    : std::runtime_error(ErrorText(code)), ErrorCode(code), SystemError(ErrnoOfCode(code)) {}

EInOutError::EInOutError(int code, std::string fileName, TFileRole role, std::string detail)
    : std::runtime_error(ErrorText(code)), ErrorCode(code), FileName(std::move(fileName)),
      Role(role), Detail(std::move(detail)), SystemError(ErrnoOfCode(code)) {}

void RaiseInOutError(int code) {
    throw EInOutError(code);
}

EInOutError FileError(int err, const std::string& fileName, TFileRole role) {
    EInOutError error(IoErrorFromErrno(err), fileName, role, DetailOf(err));
    // The constructor derives 0 for a code from the table, so the errno is set here: ENOSPC gives
    // code 101 with SystemError 28.
    error.SystemError = err;
    return error;
}

void RaiseFileError(int err, const std::string& fileName, TFileRole role) {
    throw FileError(err, fileName, role);
}

TResult ResultOf(const EInOutError& error) {
    return {error.ErrorCode, error.what(), error.Detail, error.FileName, error.Role,
            error.SystemError};
}

void RaiseIfFailed(const TResult& result) {
    // Code 0 is no file error and has no case below, so without this return success would be
    // thrown as EFailed.
    if (result.Ok()) return;
    if (IsFileError(result.Code)) {
        EInOutError error(result.Code, result.FileName, result.Role, result.Detail);
        // A result may hold 0 here although its code is 1005; the 5 that the constructor derived
        // then stays.
        if (result.SystemError != 0) error.SystemError = result.SystemError;
        throw error;
    }
    switch (result.Code) {
    case errStopped:
        // A TResult has no field for the signal, so it is asked for again here.
        throw EStopped(StopSignal());
    case errOutOfMemory:
        throw std::bad_alloc();
    default:
        // The whole result goes along, so a text that differs from the table's survives.
        throw EFailed(result);
    }
}

} // namespace platform
