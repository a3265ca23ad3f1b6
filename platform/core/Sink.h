#pragma once

// Where a conversion's output goes: one interface for a file put in place
// when it is finished (a regular file, a device, a FIFO, standard output: see
// TOutputFile) and a buffer in memory that grows as it is written. A sink is
// only a description until the conversion begins it, so that an input the
// conversion refuses leaves nothing behind; an output begun and not committed
// is dropped whole. The calls raise platform::EInOutError (or std::bad_alloc
// where memory runs out), which a conversion turns into its result.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <sys/stat.h>

#include "platform/core/FileRef.h"

namespace platform {

class TCommitPolicy;
class TOutputFile;

class TSink {
  public:
    virtual ~TSink() = default;

    // Refuses, with I/O error 32, an output that is the file input
    // identifies (see Source.h); called before Begin.
    virtual void RefuseSameFile(const struct stat& input) const = 0;
    // Creates the output, empty. Nothing of it exists before.
    virtual void Begin() = 0;
    virtual void BlockWrite(const void* buffer, std::size_t byteCount) = 0;
    // Whether Seek can go back: false for an output written straight into (a
    // pipe, a device), where whatever comes first (a header with sizes) must
    // be known before the first write. Known once begun.
    virtual bool IsSeekable() const = 0;
    virtual void Seek(std::uint64_t position) = 0;
    // Puts the finished output in place.
    virtual void Commit() = 0;
    // Drops an output begun and not committed, leaving nothing of it.
    virtual void Discard() noexcept = 0;
};

// A file by its name or standard output, written as TOutputFile writes it;
// commits: how it is put in place (none: synced and renamed before Commit
// returns).
class TFileSink : public TSink {
  public:
    explicit TFileSink(const TFileRef& file, TCommitPolicy* commits = nullptr);
    ~TFileSink() override;
    TFileSink(const TFileSink&) = delete;
    TFileSink& operator=(const TFileSink&) = delete;

    void RefuseSameFile(const struct stat& input) const override;
    void Begin() override;
    void BlockWrite(const void* buffer, std::size_t byteCount) override;
    bool IsSeekable() const override;
    void Seek(std::uint64_t position) override;
    void Commit() override;
    void Discard() noexcept override;

  private:
    TFileRef FFile;
    TCommitPolicy* FCommits;
    std::unique_ptr<TOutputFile> FOutput;
};

// A buffer in memory, which hands its bytes over only once committed: a
// conversion that failed hands over nothing, not even what it wrote. A write
// that would make it hold more than byteLimit bytes fails as running out of
// memory does.
class TMemorySink : public TSink {
  public:
    explicit TMemorySink(std::size_t byteLimit = std::numeric_limits<std::size_t>::max())
        : FByteLimit(byteLimit) {}

    void RefuseSameFile(const struct stat&) const override {}
    void Begin() override;
    void BlockWrite(const void* buffer, std::size_t byteCount) override;
    bool IsSeekable() const override { return true; }
    void Seek(std::uint64_t position) override;
    void Commit() override;
    void Discard() noexcept override;

    bool Committed() const { return FCommitted; }
    // The committed bytes; none before the commit.
    std::span<const std::uint8_t> Bytes() const;
    // The committed bytes, handed over; the sink is empty afterwards.
    std::vector<std::uint8_t> TakeBytes();

  private:
    std::size_t FByteLimit;
    std::vector<std::uint8_t> FBytes;
    std::size_t FPosition = 0;
    bool FCommitted = false;
};

// A sink begun for the length of a scope: dropped at its end unless
// committed.
class TBegunSink {
  public:
    explicit TBegunSink(TSink& sink) : FSink(sink) { FSink.Begin(); }
    ~TBegunSink() {
        if (!FCommitted) FSink.Discard();
    }
    TBegunSink(const TBegunSink&) = delete;
    TBegunSink& operator=(const TBegunSink&) = delete;

    TSink& operator*() const { return FSink; }
    TSink* operator->() const { return &FSink; }
    void Commit() {
        FSink.Commit();
        FCommitted = true;
    }

  private:
    TSink& FSink;
    bool FCommitted = false;
};

} // namespace platform
