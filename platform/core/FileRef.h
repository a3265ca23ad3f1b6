#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace platform {

// A file an operation opens: a file by its name, or the process's standard
// input or output, as the operation's direction says. The library gives no
// name a meaning of its own ("-" names a file called "-"); a program that
// takes "-" for a standard stream says so with Standard().
struct TFileRef {
    TFileRef(std::string path) : name(std::move(path)) {}
    TFileRef(const char* path) : name(path) {}
    TFileRef(const std::filesystem::path& path) : name(path.string()) {}
    // label: how messages name the stream.
    static TFileRef Standard(std::string label) {
        TFileRef ref(std::move(label));
        ref.standard = true;
        return ref;
    }

    std::string name; // the path, or the standard stream's label
    bool standard = false;
};

} // namespace platform
