/*
 * Decides, before anything is converted, which output each input of a run gets and which inputs
 * are refused or skipped. A Planner takes the names in order, expands folders where asked, has
 * Keys turn names into comparable FileKeys and checks each against the Claims of the entries
 * accepted before it, so the order of the inputs decides which of two wins. The remaining
 * functions supply what surrounds a plan: the extension and filter of a command, a plain walk over
 * inputs and the naming of outputs.
 */
#include "components/lamprel/runplan.h"

#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include "components/lamprel/conversions.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/firstblock.h"
#include "components/lamprel/names.h"
#include "components/lamprel/outputpath.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Tree.h"

namespace lamprel {
namespace {

std::string UnreadableFolder(int err) {
    return "cannot read the folder: " + DescribeFileError(err);
}

// Where a name leads: its path with every symbolic link resolved as far as
// the file system has it, and for an existing file what stat tells, so that
// hard links and other spellings of one file compare equal.
struct FileKey {
    std::string path;
    bool exists = false;
    // Holds meaningful values only while exists is true.
    struct stat identity {};
};

bool SameFile(const FileKey& a, const FileKey& b) {
    // Equal paths suffice even for files not yet made, which is how two future outputs are found
    // to collide. Device and inode are compared only when both files exist, and catch two hard
    // links to one file.
    return a.path == b.path || (a.exists && b.exists && a.identity.st_dev == b.identity.st_dev &&
                                a.identity.st_ino == b.identity.st_ino);
}

bool NotOlder(const struct timespec& a, const struct timespec& b) {
    // Equal times count as not older; nanoseconds matter only when the seconds agree.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// Keys of names, each folder's resolved path worked out once: a run over an
// archive has thousands of files in each of a few hundred folders. A folder
// that does not exist holds no file, so the outputs of a first run into a
// fresh --out-dir tree cost no look-up each (nothing is made before the
// plan is done).
class Keys {
  public:
    FileKey Of(const std::string& name) {
        const Folder& folder = FolderOf(name);
        struct stat own {};
        // lstat looks at the name itself, so that a link is noticed and resolved below. A missing
        // folder ends the test before any call is made for the file.
        if (!folder.exists || lstat(name.c_str(), &own) != 0)
            return {Join(folder, name), false, {}};
        FileKey key{S_ISLNK(own.st_mode) ? Resolved(name) : Join(folder, name), true, own};
        // For a link, own describes the link, so the identity is replaced by that of its target; a
        // dangling link ends up as not existing.
        if (S_ISLNK(own.st_mode)) key.exists = stat(name.c_str(), &key.identity) == 0;
        return key;
    }

    // A file found under a folder, its stat taken already.
    FileKey Of(const platform::TTreeFile& file) {
        return {Join(FolderOf(file.path), file.path), file.found, file.identity};
    }

  private:
    struct Folder {
        std::string resolved;
        bool exists = false;
    };

    const Folder& FolderOf(const std::string& name) {
        const std::string folder = platform::FolderOf(name);
        auto known = FFolders.find(folder);
        if (known == FFolders.end()) {
            std::error_code ec;
            Folder info;
            // weakly_canonical accepts a path whose last parts do not exist yet, as with a new
            // output folder. If it fails, a purely textual absolute path is used, so that names
            // still compare consistently.
            info.resolved = std::filesystem::weakly_canonical(folder, ec).string();
            if (ec)
                info.resolved = std::filesystem::absolute(folder, ec).lexically_normal().string();
            struct stat st {};
            info.exists = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            known = FFolders.emplace(folder, std::move(info)).first;
        }
        // The reference stays good while other folders are added, because an unordered_map does
        // not move its elements when it grows.
        return known->second;
    }

    static std::string Join(const Folder& folder, const std::string& name) {
        // Only the root folder ends in a slash; without the test "/" and "a.vox" would give
        // "//a.vox", which would not equal "/a.vox".
        return folder.resolved + (folder.resolved.ends_with('/') ? "" : "/") +
               platform::BaseOf(name);
    }

    // A link, by where it leads.
    std::string Resolved(const std::string& name) {
        std::error_code ec;
        std::string path = std::filesystem::weakly_canonical(name, ec).string();
        return ec ? Join(FolderOf(name), name) : path;
    }

    std::unordered_map<std::string, Folder> FFolders;
};

// The files of the run accepted so far, by path and by identity.
class Claims {
  public:
    void Add(const FileKey& key, std::size_t index) {
        // emplace keeps an existing entry, so a file claimed twice stays tied to the earlier
        // index, the one a refusal names.
        FByPath.emplace(key.path, index);
        if (key.exists) FById.emplace(std::pair(key.identity.st_dev, key.identity.st_ino), index);
    }
    std::optional<std::size_t> Find(const FileKey& key) const {
        if (auto at = FByPath.find(key.path); at != FByPath.end()) return at->second;
        if (!key.exists) return std::nullopt;
        if (auto at = FById.find(std::pair(key.identity.st_dev, key.identity.st_ino));
            at != FById.end())
            return at->second;
        return std::nullopt;
    }

  private:
    std::unordered_map<std::string, std::size_t> FByPath;
    std::map<std::pair<dev_t, ino_t>, std::size_t> FById;
};

// Holds references to the request and the filter and a view of the extension, so all three must
// outlive it. The indexes in its claims are positions in FPlan.entries, which may therefore only
// grow at the end.
class Planner {
  public:
    Planner(const TRunRequest& options, std::string_view newExtension, const TFoundFilter& takes)
        : FOptions(options), FExtension(newExtension), FTakes(takes) {}

    void Named(const std::string& file) {
        const bool standard = file == kStandardStream;
        struct stat st {};
        // A name that stat cannot find counts as a file and is planned with a size of 0, leaving
        // the failure to its conversion.
        const bool folder = !standard && stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (folder && FOptions.recursive) return Folder(file);
        TPlannedEntry planned{.input = file, .output = OutputNameFor(FOptions, file, FExtension)};
        if (folder) planned.refusal = FolderNamedRefusal("convert");
        // Both go straight into the plan, past the conflict checks and the claims.
        if (standard || folder) {
            FPlan.entries.push_back(std::move(planned));
            return;
        }
        Add(std::move(planned), FKeys.Of(file), false);
    }

    // An input by its name alone, which no file stands behind.
    void NameOnly(const std::string& name) {
        // Makes Add compare outputs by their text too, without touching the file system. With
        // ".wav", the names a.vox and a.wav have the second refused, as it is the output of the
        // first.
        FNamesOnly = true;
        Add({.input = name, .output = lamprel::ChangeExtension(name, FExtension)}, FileKey{name},
            false);
    }

    // Moves the plan out, so it is to be called once, after the last name.
    TRunPlan Take() { return std::move(FPlan); }

  private:
    const FileKey* Manifest() {
        // Looked up on first need and then kept, since this is asked for each file found in a
        // tree. The result is null when there is no manifest, when it goes to the standard stream
        // or when it does not exist yet.
        if (!FManifest) {
            FManifest = FOptions.manifest.empty() || FOptions.manifest == kStandardStream
                            ? FileKey{}
                            : FKeys.Of(FOptions.manifest);
        }
        return FManifest->exists ? &*FManifest : nullptr;
    }

    void Folder(const std::string& folder) {
        struct stat outDir {};
        const bool outDirKnown =
            !FOptions.outDir.empty() && stat(FOptions.outDir.c_str(), &outDir) == 0;
        platform::TTreeWalk walk;
        // An output folder inside the tree is left out of the walk, so that results of an earlier
        // run do not come back as inputs. outDir must live until WalkTree returns, as walk only
        // points to it.
        walk.excluded = outDirKnown ? &outDir : nullptr;
        walk.file = [&](platform::TTreeFile found) {
            if (FTakes && !FTakes(found.path)) return;
            // Under an output folder the path relative to the walked folder is kept: sub/a.vox
            // goes to out/sub/a.wav, so files of the same name in different subfolders do not
            // collide.
            std::string output = FOptions.outDir.empty()
                                     ? lamprel::ChangeExtension(found.path, FExtension)
                                     : (std::filesystem::path(FOptions.outDir) /
                                        lamprel::ChangeExtension(found.relative, FExtension))
                                           .string();
            // Taken before found.path is moved from below.
            const FileKey key = FKeys.Of(found);
            // The run's manifest, which may lie in the tree, is no input.
            if (Manifest() && SameFile(key, *Manifest())) return;
            found.relative.clear();
            Add({.input = std::move(found.path), .output = std::move(output)}, key, true);
        };
        walk.unreadable = [&](const std::string& path, int err) {
            // Becomes a refused entry instead of ending the run, so the rest of the tree is still
            // planned.
            FPlan.entries.push_back({.input = path, .refusal = UnreadableFolder(err)});
        };
        platform::WalkTree(folder, walk);
    }

    // Of two inputs in conflict the later one is refused; converting one
    // onto itself is the conversion's own refusal, except that a file found
    // under a folder that would be its own output is one of the run's
    // outputs, and no input.
    void Add(TPlannedEntry planned, const FileKey& input, bool found) {
        // The standard stream is no file: it gets an empty key, is not checked for conflicts and
        // is never claimed.
        const bool toStandard = planned.output == kStandardStream;
        const FileKey output = toStandard   ? FileKey{}
                               : FNamesOnly ? FileKey{planned.output}
                                            : FKeys.Of(planned.output);
        // When decoding a tree, an a.wav found in it would map to itself and is dropped without an
        // entry. A file named directly is kept, so that its conversion can refuse it.
        if (found && SameFile(input, output)) return;
        planned.byteCount = input.exists ? static_cast<std::uintmax_t>(input.identity.st_size) : 0;
        // Must run before the claims below are added, or the input would conflict with itself.
        if (!toStandard) planned.refusal = Conflict(planned, input, output);
        // A refused entry claims nothing, so its output name stays free for a later input.
        if (planned.refusal) {
            FPlan.entries.push_back(std::move(planned));
            return;
        }
        // Skips only when the output is a regular file at least as new as the input. A skipped
        // entry still claims its names below, so a later input cannot take over its output.
        planned.skip = FOptions.skipExisting && output.exists && input.exists &&
                       S_ISREG(output.identity.st_mode) &&
                       NotOlder(output.identity.st_mtim, input.identity.st_mtim);
        // The total covers only the work to be done; refused and skipped entries keep their own
        // size but add nothing.
        if (!planned.skip) FPlan.byteCount += planned.byteCount;
        // Read before the push_back, so it is the position the entry is about to get.
        const std::size_t index = FPlan.entries.size();
        FInputs.Add(input, index);
        FInputKeys.emplace(index, input);
        if (!toStandard) FOutputs.Add(output, index);
        FPlan.entries.push_back(std::move(planned));
    }

    std::optional<std::string> Conflict(const TPlannedEntry& planned, const FileKey& input,
                                        const FileKey& output) const {
        const auto& inputs = FPlan.entries;
        // The exception is for an earlier entry that converts this same file onto itself: calling
        // the file its own output would mislead, so the checks below find the reason.
        if (auto j = FOutputs.Find(input); j && !SameFile(FInputKeys.at(*j), input))
            return "not converted: it is the output of " + inputs[*j].input + " in this run";
        // With ".wav", msg.vox followed by msg.pcm is refused here, since both would write
        // msg.wav.
        if (auto j = FOutputs.Find(output))
            return "not converted: its output " + planned.output + " is also the output of " +
                   inputs[*j].input;
        // FInputs holds only earlier inputs at this point, so a file named directly that is its
        // own output passes.
        if (auto j = FInputs.Find(output))
            return "not converted: its output " + planned.output + " would replace the input " +
                   inputs[*j].input + " of this run";
        return std::nullopt;
    }

    const TRunRequest& FOptions;
    std::string_view FExtension;
    const TFoundFilter& FTakes;
    Keys FKeys;
    Claims FInputs, FOutputs;
    // Keys of the accepted inputs by entry index; refused entries have none, which is safe for
    // Conflict because claims hold accepted indexes only.
    std::unordered_map<std::size_t, FileKey> FInputKeys;
    TRunPlan FPlan;
    std::optional<FileKey> FManifest;
    bool FNamesOnly = false;
};

} // namespace

platform::TFileRef InputRef(const std::string& file) {
    return file == kStandardStream ? platform::TFileRef::Standard("standard input")
                                   : platform::TFileRef(file);
}

platform::TFileRef OutputRef(const std::string& name) {
    return name == kStandardStream ? platform::TFileRef::Standard("standard output")
                                   : platform::TFileRef(name);
}

std::string FolderNamedRefusal(std::string_view verb) {
    // The verb is the caller's, so "convert" gives "use -R to convert the files under it".
    return "is a folder (use -R to " + std::string(verb) + " the files under it)";
}

// Returns false, with kind untouched, for an unknown command or format; to matters only for
// "convert". An empty filter in kind takes every file found.
bool RunKindOf(std::string_view command, std::string_view to, TRunKind& kind) {
    if (command == "decode") {
        kind = {".wav", {}};
        return true;
    }
    if (command == "encode") {
        // Under a folder, only WAVE files are inputs; one that cannot be
        // read is taken, to fail with the reason.
        kind = {".vox", [](const std::string& file) {
                    bool wave = true;
                    // True when the check itself fails or when it finds a WAVE file; only a file
                    // that was read and is something else is passed over.
                    return !IsWaveFile(file, wave).Ok() || wave;
                }};
        return true;
    }
    const std::optional<TOutputFormat> format = OutputFormatNamed(to);
    if (command != "convert" || !format) return false;
    kind = {InfoOf(*format).extension, {}};
    return true;
}

void WalkInputs(const std::vector<std::string>& files, bool recursive, std::string_view verb,
                const TInputWalk& walk) {
    for (const std::string& file : files) {
        struct stat st {};
        const bool folder =
            file != kStandardStream && stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!folder) {
            // Names that do not exist come here too, so found must cope with a file that cannot be
            // opened.
            walk.found(file);
            continue;
        }
        if (!recursive) {
            walk.refused(file, FolderNamedRefusal(verb));
            continue;
        }
        platform::TTreeWalk tree;
        tree.file = [&](platform::TTreeFile found) { walk.found(found.path); };
        tree.unreadable = [&](const std::string& path, int err) {
            walk.refused(path, UnreadableFolder(err));
        };
        platform::WalkTree(file, tree);
    }
}

std::string OutputNameFor(const TRunRequest& options, const std::string& input,
                          std::string_view newExtension) {
    // A given output name wins over everything, even for standard input, which otherwise goes to
    // standard output.
    if (!options.output.empty()) return options.output;
    if (input == kStandardStream) return std::string(kStandardStream);
    std::string name = lamprel::ChangeExtension(input, newExtension);
    if (options.outDir.empty()) return name;
    const auto slash = name.rfind('/');
    // Only the last part of the name goes under the output folder: in/a/msg01.VOX with ".wav" and
    // out gives out/msg01.wav.
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return (std::filesystem::path(options.outDir) / name).string();
}

TRunPlan PlanNames(const std::vector<std::string>& names, std::string_view newExtension) {
    // Both locals are named, not temporaries, because the planner keeps references to them.
    const TRunRequest none;
    const TFoundFilter takesAll;
    Planner planner(none, newExtension, takesAll);
    for (const std::string& name : names)
        planner.NameOnly(name);
    return planner.Take();
}

TRunPlan PlanRun(const TRunRequest& options, std::string_view newExtension,
                 const TFoundFilter& takes) {
    // One planner serves all the names, so conflicts are also found between a file named directly
    // and one found under a folder.
    Planner planner(options, newExtension, takes);
    for (const std::string& file : options.files)
        planner.Named(file);
    return planner.Take();
}

} // namespace lamprel
