#pragma once

// Memory the analyser takes again on each call from the same thread, so that
// a batch of small files neither asks the allocator for its buffers nor
// faults their pages in anew for each file: a buffer of up to
// kKeptScratchBytes stays with its thread once made; a larger one, which only
// a large window needs, is given back when the call ends.

#include <cassert>
#include <cstddef>
#include <memory>

namespace lamprel::analysis {

inline constexpr std::size_t kKeptScratchBytes = 256 * 1024;

// One kind of buffer, named by Use; never two of the same Use at once on a
// thread.
template <class T, class Use> class TScratch {
  public:
    explicit TScratch(std::size_t count) {
        Kept& kept = KeptBuffer();
        if (count * sizeof(T) > kKeptScratchBytes) {
            FOwn = std::make_unique_for_overwrite<T[]>(count);
            FData = FOwn.get();
            return;
        }
        assert(!kept.inUse);
        if (kept.count < count) {
            kept.data = std::make_unique_for_overwrite<T[]>(count);
            kept.count = count;
        }
        kept.inUse = true;
        FData = kept.data.get();
    }
    ~TScratch() {
        if (!FOwn) KeptBuffer().inUse = false;
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    T* data() const { return FData; }

  private:
    struct Kept {
        std::unique_ptr<T[]> data;
        std::size_t count = 0;
        bool inUse = false;
    };
    static Kept& KeptBuffer() {
        thread_local Kept kept;
        return kept;
    }
    std::unique_ptr<T[]> FOwn;
    T* FData = nullptr;
};

} // namespace lamprel::analysis
