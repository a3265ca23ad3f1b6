/*
 * Lists folder trees in a stable order and makes folders together with their missing parents. The
 * walk is depth first: Folder opens a folder, checks its identity, has List read and close it,
 * sorts the entries, then reports files and calls itself for subfolders. FAncestors holds the
 * identities of the folders on the way down to the current one. MakeFolders works the other way,
 * trying the deepest folder first and climbing only when a parent is missing.
 */
#include "platform/core/Tree.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/core/Paths.h"

namespace platform {
namespace {

bool SameIdentity(const struct stat& a, const struct stat& b) {
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// For a subfolder only the name and the folder flag are filled in; Folder takes its identity once
// it is open.
struct Entry {
    std::string name;
    bool folder = false;
    struct stat identity {};
    bool found = false;
};

class Walker {
  public:
    explicit Walker(const TTreeWalk& walk) : FWalk(walk) {}

    void Folder(const std::string& path, const std::string& relative, bool top) {
        // Below the top a folder is entered only as it was listed: a link
        // put in its place meanwhile is not followed.
        const int handle =
            open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
        if (handle < 0) return Unreadable(path, errno);
        struct stat self {};
        // Asked of the open handle, not the path, so the identity belongs to the very folder that
        // will be listed.
        if (fstat(handle, &self) != 0) {
            const int err = errno;
            close(handle);
            return Unreadable(path, err);
        }
        // The top folder is exempt, so a walk started at the excluded folder itself still runs.
        const bool excluded = FWalk.excluded && !top && SameIdentity(self, *FWalk.excluded);
        const bool loop = std::any_of(FAncestors.begin(), FAncestors.end(),
                                      [&](const struct stat& a) { return SameIdentity(a, self); });
        if (excluded || loop) {
            close(handle);
            return;
        }
        std::vector<Entry> entries;
        // List closes the handle in every case, so no descriptor stays open during the descent,
        // however deep the tree. On an error the entries read so far are dropped and only the
        // folder is reported.
        if (const int err = List(handle, entries); err != 0) return Unreadable(path, err);
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });

        FAncestors.push_back(self);
        // "a" becomes "a/", while "/" stays as it is, which avoids a double slash.
        const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
        for (Entry& entry : entries) {
            const std::string below = relative.empty() ? entry.name : relative + "/" + entry.name;
            if (entry.folder)
                Folder(prefix + entry.name, below, false);
            else if (FWalk.file)
                FWalk.file({prefix + entry.name, below, entry.identity, entry.found});
        }
        // Removed again so that only true ancestors count as a loop, not folders already finished
        // beside this one.
        FAncestors.pop_back();
    }

  private:
    void Unreadable(const std::string& path, int err) {
        if (FWalk.unreadable) FWalk.unreadable(path, err);
    }

    // Reads the folder's entries and closes it; returns 0 or the error of the
    // reading.
    static int List(int handle, std::vector<Entry>& entries) {
        // On success the stream owns the handle and closedir closes it; on failure it is still
        // ours to close.
        DIR* folder = fdopendir(handle);
        if (!folder) {
            const int err = errno;
            close(handle);
            return err;
        }
        int err = 0;
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is reset each round because the fstatat calls below may set it.
            errno = 0;
            const dirent* d = readdir(folder);
            if (!d) {
                err = errno;
                break;
            }
            if (d->d_name[0] == '.') continue;
            Entry entry;
            entry.name = d->d_name;
            if (d->d_type == DT_DIR) {
                entry.folder = true;
                entries.push_back(std::move(entry));
                continue;
            }
            if (d->d_type != DT_REG && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN) continue;
            // A link is followed to learn what it leads to; the folder entry
            // of any other kind may not say (DT_UNKNOWN).
            struct stat own {};
            // An entry that cannot be examined, such as one deleted since it was listed, is
            // skipped without ending the listing.
            if (d->d_type != DT_LNK && fstatat(handle, d->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const bool link = d->d_type == DT_LNK || S_ISLNK(own.st_mode);
            if (!link && S_ISDIR(own.st_mode)) {
                entry.folder = true;
                entries.push_back(std::move(entry));
                continue;
            }
            if (link) {
                // A link that leads nowhere is kept with found false, so the callback hears of it;
                // one that leads to a folder or device is dropped on the next line.
                entry.found = fstatat(handle, d->d_name, &entry.identity, 0) == 0;
                if (entry.found && !S_ISREG(entry.identity.st_mode)) continue;
            } else {
                if (!S_ISREG(own.st_mode)) continue;
                entry.identity = own;
                entry.found = true;
            }
            entries.push_back(std::move(entry));
        }
        closedir(folder);
        return err;
    }

    const TTreeWalk& FWalk;
    std::vector<struct stat> FAncestors;
};

} // namespace

void WalkTree(const std::string& folder, const TTreeWalk& walk) {
    Walker(walk).Folder(folder, "", true);
}

int MakeFolders(const std::string& folder, const std::function<void(const std::string&)>& made) {
    if (mkdir(folder.c_str(), 0777) == 0) {
        if (made) made(folder);
        return 0;
    }
    if (errno == EEXIST) {
        struct stat st {};
        // stat follows links, so a link to a folder will do, while a file or a dangling link gives
        // ENOTDIR.
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) return errno;
    const std::string parent = FolderOf(folder);
    // Ends the climb where no further parent can be made. For "out/a/b" with nothing there, the
    // calls go to "out/a" and then "out", which is made first.
    if (parent == folder || parent == "." || parent == "/") return ENOENT;
    if (const int err = MakeFolders(parent, made); err != 0) return err;
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    if (made) made(folder);
    return 0;
}

} // namespace platform
