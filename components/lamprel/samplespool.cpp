/*
 * Holds appended samples in order, the first FMemorySamples of them in a vector and the rest in a
 * temporary file created on the first overflow. Read joins both parts again from any position,
 * relying on the file starting at the sample after the vector's last.
 */
#include "components/lamprel/samplespool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/core/FileIO.h"
#include "platform/core/InputReader.h"

namespace lamprel {

TSampleSpool::TSampleSpool(std::size_t memorySamples) : FMemorySamples(memorySamples) {}

TSampleSpool::~TSampleSpool() {
    if (FFile >= 0) close(FFile);
}

void TSampleSpool::Append(std::span<const float> samples) {
    // The inner min keeps the subtraction from wrapping once FCount exceeds the bound. With a
    // bound of 10 and 8 held, 5 more samples split into 2 for memory and 3 for the file.
    const std::size_t inMemory = static_cast<std::size_t>(std::min<std::uint64_t>(
        samples.size(), FMemorySamples - std::min<std::uint64_t>(FCount, FMemorySamples)));
    FMemory.insert(FMemory.end(), samples.begin(), samples.begin() + inMemory);
    FCount += inMemory;
    const std::span<const float> rest = samples.subspan(inMemory);
    if (rest.empty()) return;
    if (FFile < 0) {
        FFile = platform::CreateUnnamedTemporary();
        if (FFile < 0) platform::RaiseTemporaryFileError(errno);
    }
    // Writes at the file's own offset, which the pread in Read leaves where it is.
    if (const int err = platform::WriteAll(FFile, rest.data(), rest.size_bytes()))
        platform::RaiseTemporaryFileError(err);
    FCount += rest.size();
}

std::size_t TSampleSpool::Read(std::uint64_t position, float* samples, std::size_t count) {
    if (position >= FCount) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, FCount - position));
    std::size_t done = 0;
    if (position < FMemory.size()) {
        done = std::min(count, FMemory.size() - static_cast<std::size_t>(position));
        std::memcpy(samples, FMemory.data() + position, done * sizeof(float));
    }
    while (done < count) {
        // With 10 samples in memory, position 12 is the file's sample 2, at byte 8.
        const std::uint64_t fileSample = position + done - FMemory.size();
        const ssize_t got =
            pread(FFile, reinterpret_cast<char*>(samples + done), (count - done) * sizeof(float),
                  static_cast<off_t>(fileSample * sizeof(float)));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the file ends before FCount says it does, hence EIO.
        if (got <= 0) platform::RaiseInOutError(platform::IoErrorFromErrno(got < 0 ? errno : EIO));
        // Whole samples: a read that ends inside one is taken up again there.
        const std::size_t whole = static_cast<std::size_t>(got) / sizeof(float);
        if (whole == 0) platform::RaiseInOutError(platform::IoErrorFromErrno(EIO));
        done += whole;
    }
    return count;
}

} // namespace lamprel
