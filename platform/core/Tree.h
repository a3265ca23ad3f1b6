#pragma once

// Folder trees: the files under a folder, as a run over an archive takes
// them, and folders made with their parents.

#include <functional>
#include <string>

#include <sys/stat.h>

namespace platform {

// A file found under a folder.
struct TTreeFile {
    std::string path;     // the folder's name as given, joined with relative
    std::string relative; // below the folder
    // stat of the file, a symbolic link followed; found false for a link that
    // leads nowhere.
    struct stat identity {};
    bool found = false;
};

struct TTreeWalk {
    // Called for each file, folder by folder in the order of their names
    // (bytewise), each folder's files and subfolders in that order too.
    std::function<void(TTreeFile file)> file;
    // Called for a folder that cannot be read, with the Linux error; the
    // walk goes on beside it.
    std::function<void(const std::string& folder, int err)> unreadable;
    // A folder not entered (where outputs go, say), by its identity.
    const struct stat* excluded = nullptr;
};

// Walks the tree under folder. A name beginning with a dot (a hidden file or
// folder) is passed over, and so is anything but a regular file or a folder.
// A symbolic link to a file is taken as the file, wherever it leads; a link
// to a folder is not followed, so the walk never leaves the tree and never
// comes round to a folder again (a folder that is its own ancestor, as a
// bind mount can make, is not entered either). folder itself is entered
// whatever its name, also through a link.
void WalkTree(const std::string& folder, const TTreeWalk& walk);

// Makes folder and each parent that is missing; made is called for each one
// made, parents first. Returns 0, or the Linux error of the one that could
// not be made.
int MakeFolders(const std::string& folder, const std::function<void(const std::string&)>& made);

} // namespace platform
