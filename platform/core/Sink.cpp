/*
 * Implements the two outputs a conversion can write to. The file sink passes its calls to a
 * TOutputFile that exists only between Begin and a successful Commit or a Discard, and the memory
 * sink writes into a vector it shows only after Commit.
 */
#include "platform/core/Sink.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/core/FileIO.h"

namespace platform {

TFileSink::TFileSink(const TFileRef& file, TCommitPolicy* commits)
    : FFile(file), FCommits(commits) {}

TFileSink::~TFileSink() = default;

void TFileSink::RefuseSameFile(const struct stat& input) const {
    platform::RefuseSameFile(input, FFile);
}

void TFileSink::Begin() {
    // The earlier output is dropped before the new one is constructed; the assignment alone would
    // do it afterwards.
    FOutput.reset();
    FOutput = std::make_unique<TOutputFile>(FFile, FCommits);
}

void TFileSink::BlockWrite(const void* buffer, std::size_t byteCount) {
    if (!FOutput) RaiseInOutError(ioFileNotOpen);
    FOutput->BlockWrite(buffer, byteCount);
}

bool TFileSink::IsSeekable() const {
    return FOutput && FOutput->IsSeekable();
}

void TFileSink::Seek(std::uint64_t position) {
    if (!FOutput) RaiseInOutError(ioFileNotOpen);
    FOutput->Seek(position);
}

void TFileSink::Commit() {
    if (!FOutput) RaiseInOutError(ioFileNotOpen);
    FOutput->Commit();
    // Reached only if the commit did not raise; otherwise the output stays held until Discard,
    // Begin or the destructor drops it.
    FOutput.reset();
}

void TFileSink::Discard() noexcept {
    FOutput.reset();
}

// ---------------------------------------------------------------------------

void TMemorySink::Begin() {
    Discard();
}

void TMemorySink::BlockWrite(const void* buffer, std::size_t byteCount) {
    // Compared by subtraction so that the sum cannot overflow: with a limit of 10 and a position
    // of 8, 3 bytes fail because 8 > 7.
    if (byteCount > FByteLimit || FPosition > FByteLimit - byteCount) throw std::bad_alloc();
    const std::size_t end = FPosition + byteCount;
    // Grows only, so going back to rewrite a header keeps what follows it.
    if (end > FBytes.size()) FBytes.resize(end);
    if (byteCount > 0) std::memcpy(FBytes.data() + FPosition, buffer, byteCount);
    FPosition = end;
}

void TMemorySink::Seek(std::uint64_t position) {
    if (position > FBytes.size()) RaiseInOutError(ioReadBeyondEnd);
    FPosition = static_cast<std::size_t>(position);
}

void TMemorySink::Commit() {
    FCommitted = true;
}

void TMemorySink::Discard() noexcept {
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<std::uint8_t>().swap(FBytes);
    FPosition = 0;
    FCommitted = false;
}

std::span<const std::uint8_t> TMemorySink::Bytes() const {
    if (!FCommitted) return {};
    return FBytes;
}

std::vector<std::uint8_t> TMemorySink::TakeBytes() {
    std::vector<std::uint8_t> bytes = FCommitted ? std::move(FBytes) : std::vector<std::uint8_t>{};
    Discard();
    return bytes;
}

} // namespace platform
