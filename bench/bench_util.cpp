#include "bench_util.h"

#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace bench {

namespace fs = std::filesystem;

namespace {

// A folder under base for this run's files, removed at exit.
struct Folder {
    explicit Folder(const fs::path& base)
        : path(base / ("quendle-bench-" + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

bool IsInMemory(const char* folder) {
    struct statfs fs {};
    return statfs(folder, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

} // namespace

fs::path Scratch() {
    static const Folder folder(fs::temp_directory_path());
    return folder.path;
}

fs::path MemoryScratch() {
    static const char* const kShared = "/dev/shm";
    if (!IsInMemory(kShared)) return {};
    static const Folder folder(kShared);
    return folder.path;
}

std::vector<std::uint8_t> Noise(std::size_t byteCount, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(byteCount);
    std::uint32_t x = seed;
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    return bytes;
}

void CopyFile(const std::string& from, const std::string& to, bool synced) {
    const int in = open(from.c_str(), O_RDONLY);
    const std::string temp = to + ".tmp";
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 16);
    ssize_t n;
    while ((n = read(in, block.data(), block.size())) > 0)
        if (write(out, block.data(), static_cast<std::size_t>(n)) != n) std::abort();
    if (synced) fsync(out);
    close(out);
    close(in);
    rename(temp.c_str(), to.c_str());
}

} // namespace bench
