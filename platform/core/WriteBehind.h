#pragma once

// A large output written on a thread of its own: the caller fills one buffer
// while the thread writes the one before it and hands what it wrote to the
// disk as it goes, so that producing the data, copying it into the page cache
// and the disk's own writing all overlap. A third thread syncs the file every
// few MiB: a disk (or a virtual machine's host) may hold what it was handed in
// a cache of its own until a sync asks for it, and the sync at the commit then
// finds only the last piece left.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class TWriteBehind {
  public:
    // handle: a regular file open for writing, which outlives this.
    explicit TWriteBehind(int handle);
    // Waits for what was handed over.
    ~TWriteBehind();
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // Hands over the first byteCount bytes of buffer, to be written at
    // position, once the buffer handed over before is written; returns that
    // one to be filled next (empty the first time).
    std::vector<unsigned char> Write(std::vector<unsigned char> buffer, std::size_t byteCount,
                                     std::uint64_t position);
    // The Linux error of the first write or sync that failed (nothing is
    // written after it), or 0; Wait() waits for every write handed over first
    // and for a sync under way, and nothing may be handed over after it. A
    // sync's error is reported here because the kernel reports it once only:
    // the commit's own sync would not see it.
    int Error();
    int Wait();

  private:
    struct Job {
        std::vector<unsigned char> buffer;
        std::size_t byteCount;
        std::uint64_t position;
    };
    void Work();
    void Write(const Job& job);
    void Sync();

    const int FHandle;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::optional<Job> FJob; // handed over, not yet taken
    bool FBusy = false;      // a job is being written
    bool FStopping = false;
    int FError = 0;
    std::vector<unsigned char> FWritten;
    std::uint64_t FWriteBackFrom = 0; // the writer's own
    std::uint64_t FWrittenTo = 0;     // the end of the last write
    std::uint64_t FSyncedTo = 0;      // what the last sync covered
    bool FSyncing = false;
    std::thread FThread;
    std::thread FSyncThread;
};

} // namespace platform
