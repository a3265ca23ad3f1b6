#include "platform/core/Source.h"

#include <algorithm>
#include <cstring>

namespace platform {

TFileSource::TFileSource(const TFileRef& file) : FOpenError(FReader.Open(file)), FName(file.name) {}

TResult TFileSource::OpenResult(TOpenFailure as) const {
    if (FOpenError == 0) return TResult::Success();
    TResult result = as == TOpenFailure::Refusal
                         ? TResult::Failure(errCouldNotOpen, ErrorText(FOpenError))
                         : TResult::Failure(FOpenError);
    result.FileName = FName;
    result.Role = TFileRole::Input;
    return result;
}

TFileSource::~TFileSource() = default;

// A file that could not be opened answers every read with the reason.
TReadResult TFileSource::Read(void* buffer, std::size_t byteCount) {
    if (FOpenError != 0) return {0, FOpenError};
    return FReader.Read(buffer, byteCount);
}

TReadResult TFileSource::Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) {
    bytes = {};
    if (FOpenError != 0) return {0, FOpenError};
    return FReader.Peek(byteCount, bytes);
}

TReadResult TFileSource::ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) {
    if (FOpenError != 0) return {0, FOpenError};
    return FReader.ReadAtAside(position, buffer, byteCount);
}

int TFileSource::Size(std::uint64_t& byteCount) const {
    return FOpenError != 0 ? FOpenError : FReader.Size(byteCount);
}

int TFileSource::ReadToEnd(std::size_t memoryBytes) {
    return FOpenError != 0 ? FOpenError : FReader.ReadToEnd(memoryBytes);
}

const struct stat* TFileSource::Identity() const {
    return FReader.IsOpen() ? &FReader.Identity() : nullptr;
}

// ---------------------------------------------------------------------------

TReadResult TMemorySource::ReadAt(std::uint64_t position, void* buffer, std::size_t byteCount) {
    if (byteCount == 0 || position >= FBytes.size()) return {};
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(byteCount, FBytes.size() - position));
    std::memcpy(buffer, FBytes.data() + position, take);
    return {take, 0};
}

TReadResult TMemorySource::Read(void* buffer, std::size_t byteCount) {
    const TReadResult got = ReadAt(FPosition, buffer, byteCount);
    FPosition += got.byteCount;
    return got;
}

TReadResult TMemorySource::Peek(std::size_t byteCount, std::span<const std::uint8_t>& bytes) {
    bytes = FBytes.subspan(FPosition, std::min(byteCount, FBytes.size() - FPosition));
    return {bytes.size(), 0};
}

int TMemorySource::Size(std::uint64_t& byteCount) const {
    byteCount = FBytes.size();
    return 0;
}

// ---------------------------------------------------------------------------

std::size_t ReadOrRaise(TSource& source, void* buffer, std::size_t byteCount) {
    const TReadResult got = source.Read(buffer, byteCount);
    if (got.error != 0) RaiseInOutError(got.error);
    return got.byteCount;
}

std::span<const std::uint8_t> PeekOrRaise(TSource& source, std::size_t byteCount) {
    std::span<const std::uint8_t> bytes;
    if (const TReadResult got = source.Peek(byteCount, bytes); got.error != 0)
        RaiseInOutError(got.error);
    return bytes;
}

std::size_t ReadAtOrRaise(TSource& source, std::uint64_t position, void* buffer,
                          std::size_t byteCount) {
    const TReadResult got = source.ReadAt(position, buffer, byteCount);
    if (got.error != 0) RaiseInOutError(got.error);
    return got.byteCount;
}

std::uint64_t SizeOrRaise(const TSource& source) {
    std::uint64_t byteCount = 0;
    if (const int code = source.Size(byteCount)) RaiseInOutError(code);
    return byteCount;
}

void ReadToEndOrRaise(TSource& source, std::size_t memoryBytes) {
    if (const int code = source.ReadToEnd(memoryBytes)) RaiseInOutError(code);
}

void CloseOrRaise(TSource& source) {
    if (const int code = source.Close()) RaiseInOutError(code);
}

} // namespace platform
