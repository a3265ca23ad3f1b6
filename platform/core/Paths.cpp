/*
 * Splits a path as text at its last '/' and builds from the two parts a temporary name in the same
 * folder, without touching the file system.
 */
#include "platform/core/Paths.h"

#include <cstdio>
#include <random>

namespace platform {

std::string FolderOf(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string TemporaryNameBeside(const std::string& finalName) {
    thread_local std::mt19937 random{std::random_device{}()};
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    // At most 200 + 15 bytes, within Linux's 255 for one name.
    return FolderOf(finalName) + "/." + BaseOf(finalName).substr(0, 200) + "." + tag + ".part";
}

} // namespace platform
