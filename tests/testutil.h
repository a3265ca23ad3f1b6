#pragma once

// Small helpers shared by the suites: a scratch folder per test and whole-file
// reads and writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "components/lamprel/codec.h"

namespace testutil {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quendle-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(FPath, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
    const std::filesystem::path& path() const { return FPath; }

    // Names in the folder, so a test can see that nothing was left behind.
    std::vector<std::string> Names() const { return NamesIn(FPath); }
    // The same for any folder, sorted.
    static std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path FPath;
};

inline Bytes ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t U32At(const Bytes& b, std::size_t offset) {
    return std::uint32_t{b.at(offset)} | std::uint32_t{b.at(offset + 1)} << 8 |
           std::uint32_t{b.at(offset + 2)} << 16 | std::uint32_t{b.at(offset + 3)} << 24;
}

inline std::uint16_t U16At(const Bytes& b, std::size_t offset) {
    return static_cast<std::uint16_t>(b.at(offset) | b.at(offset + 1) << 8);
}

inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

// The samples of a whole VOX stream decoded in one call from the start state.
inline Bytes DecodeInOnePiece(const Bytes& vox) {
    Bytes pcm(2 * vox.size());
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::DecodeBlock(vox.data(), pcm.data(), stepIndex, predictor,
                         static_cast<std::int32_t>(vox.size()));
    return pcm;
}

// A Unix socket bound to a name in the file system for its lifetime.
class BoundSocket {
  public:
    explicit BoundSocket(const std::string& name) : FHandle(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
        if (bind(FHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + name);
    }
    ~BoundSocket() { close(FHandle); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

  private:
    int FHandle;
};

inline bool RunningAsRoot() {
    return geteuid() == 0;
}

} // namespace testutil
