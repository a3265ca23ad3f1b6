#pragma once

// Names of files beside an output: its folder, and temporary names in it.

#include <string>

namespace platform {

// Only '/' separates: on Linux a backslash or colon is part of a name.
std::string FolderOf(const std::string& name);
std::string BaseOf(const std::string& name);

// A fresh hidden name beside finalName (".NAME.XXXXXXXX.part"), short enough
// for any name the file system takes.
std::string TemporaryNameBeside(const std::string& finalName);

} // namespace platform
