// The C interface of runs of many files: the library's plan of a run and its
// batch runner, its out_dir and manifest, as quendle-cli plans and runs a
// batch. Nothing thrown inside crosses it.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "components/lamprel/batchrun.h"
#include "components/lamprel/entryconverters.h"
#include "components/lamprel/runplan.h"
#include "components/lamprel/runrecord.h"
#include "libquendle/convertoptions.h"
#include "platform/core/Errors.h"
#include "quendle/quendle.h"

// Turns plain C arguments into lamprel requests and lamprel's answers back into C structs, strings
// and an int. Each function that returns an int passes its result through Accounted, and work that
// may throw runs inside platform::Catching. A plan's entries can be handed to quendle_run_planned,
// which copies their texts before it starts the runner. Plans and manifests are handles the caller
// owns: they are built under a unique_ptr and released to the caller only once complete, then
// given back through their free or close function.
struct quendle_plan {
    lamprel::TRunPlan plan;
    // These hold pointers into plan's strings, so plan must not change once they are filled, and
    // both end together in quendle_plan_free.
    std::vector<quendle_planned> entries; // viewing plan's texts
};

struct quendle_manifest {
    lamprel::TManifestFile file;
    // Kept so that a failed write can still name its file in the error.
    std::string name;
};

namespace {

// Indexed by the number of the record's status, so the order must match that enum: 0 reads
// "converted", 2 reads "failed". A status added there needs its name here, or the lookup runs past
// the end.
constexpr const char* kStatusNames[] = {"converted", "skipped", "failed"};

// A std::string cannot be built from NULL, so an absent text becomes the empty one.
const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// Hands each outcome to the caller's callback.
class TCallbackListener : public lamprel::TRunListener {
  public:
    TCallbackListener(quendle_run_callback callback, void* user)
        : FCallback(callback), FUser(user) {}

    // A callback that returns 0 gives true, the same answer as having no callback; any other value
    // gives false.
    bool Ended(const lamprel::TEntryOutcome& outcome) override {
        if (!FCallback) return true;
        // These arrays and the result below are locals: the callback must copy whatever it wants
        // to keep after it returns.
        const std::vector<const char*> warnings = TextPointers(outcome.record.warnings);
        const std::vector<const char*> notes = TextPointers(outcome.notes);
        const quendle_run_result result{
            .index = outcome.index,
            .status = kStatusNames[static_cast<int>(outcome.record.status)],
            .failure = outcome.failure ? outcome.failure->c_str() : nullptr,
            .manifest_line = outcome.manifestLine.c_str(),
            .warnings = warnings.data(),
            .warning_count = warnings.size(),
            .notes = notes.data(),
            .note_count = notes.size(),
        };
        return FCallback(FUser, &result) == 0;
    }

  private:
    quendle_run_callback FCallback;
    void* FUser;
};

// The system's failure err of doing what about file, as quendle-cli reports
// it: "cannot write the manifest: Disk full (file too large)".
platform::TResult SystemFailure(int err, const std::string& file, const char* what) {
    platform::TResult result =
        platform::ResultOf(platform::FileError(err, file, platform::TFileRole::Unknown));
    // Only the text gains the prefix; the rest of the result stays as ResultOf made it.
    result.Text = std::string(what) + ": " + result.Text;
    return result;
}

platform::TResult NoName(const char* name) {
    return platform::TResult::Failure(platform::errInvalidArgument,
                                      name ? "an empty name names no file" : "no name");
}

} // namespace

extern "C" {

int quendle_plan_run(const char* const* files, size_t file_count,
                     const quendle_plan_options* options, quendle_plan** plan) {
    // files may be NULL when file_count is 0, since the loop then never reads it.
    if (!plan || (!files && file_count > 0))
        return Accounted(platform::TResult::Failure(platform::errInvalidArgument, "no files"));
    *plan = nullptr;
    // NULL options act as all zeros: convert to vox, no out_dir, no manifest, not recursive,
    // nothing skipped for existing.
    const quendle_plan_options none{};
    const quendle_plan_options& o = options ? *options : none;
    return Accounted(platform::Catching([&] {
        lamprel::TRunKind kind;
        // Besides checking the pair, this fills kind, whose extension and takes steer PlanRun
        // below.
        if (!lamprel::RunKindOf(o.command ? o.command : "convert", o.to ? o.to : "vox", kind))
            return platform::TResult::Failure(
                platform::errInvalidArgument,
                "the command is convert, decode or encode, and to one of convert's formats");
        // Empty names none (a variable left unset): taken as NULL, the
        // outputs would go beside their inputs.
        if ((o.out_dir && !*o.out_dir) || (o.manifest && !*o.manifest))
            return platform::TResult::Failure(platform::errInvalidArgument,
                                              "an empty out_dir or manifest names no file");
        lamprel::TRunRequest request;
        for (size_t i = 0; i < file_count; ++i) {
            if (!files[i])
                return platform::TResult::Failure(platform::errInvalidArgument, "a file is NULL");
            request.files.emplace_back(files[i]);
        }
        // From here on NULL and "" look alike, which is why an empty out_dir had to be refused
        // earlier.
        request.outDir = OrEmpty(o.out_dir);
        request.recursive = o.recursive != 0;
        request.skipExisting = o.skip_existing != 0;
        request.manifest = OrEmpty(o.manifest);
        auto made = std::make_unique<quendle_plan>();
        made->plan = lamprel::PlanRun(request, kind.extension, kind.takes);
        // The reference matters: c_str() must point into the strings stored in made->plan, as
        // those of a loop copy would dangle after each turn. An empty output is shown to the
        // caller as NULL.
        for (const lamprel::TPlannedEntry& entry : made->plan.entries)
            made->entries.push_back({
                .input = entry.input.c_str(),
                .output = entry.output.empty() ? nullptr : entry.output.c_str(),
                .refusal = entry.refusal ? entry.refusal->c_str() : nullptr,
                .byte_count = entry.byteCount,
                .skip = entry.skip ? 1 : 0,
            });
        *plan = made.release();
        return platform::TResult::Success();
    }));
}

size_t quendle_plan_size(const quendle_plan* plan) {
    return plan ? plan->entries.size() : 0;
}

// The index counts from 0, so with 3 entries index 3 already gives NULL and EINVAL. The returned
// pointer lasts until the plan is freed.
const quendle_planned* quendle_plan_entry(const quendle_plan* plan, size_t index) {
    if (!plan || index >= plan->entries.size()) {
        errno = EINVAL;
        return nullptr;
    }
    return &plan->entries[index];
}

// Ends every entry pointer taken from the plan, and the texts they point to; NULL is allowed.
void quendle_plan_free(quendle_plan* plan) {
    delete plan;
}

// Success means that the run returned, not that each file converted: an entry's own failure is
// told to the callback in its status and failure.
int quendle_run_planned(const quendle_planned* entries, size_t entry_count,
                        const quendle_run_options* options, quendle_run_callback callback,
                        void* user) {
    if (!entries && entry_count > 0)
        return Accounted(platform::TResult::Failure(platform::errInvalidArgument, "no entries"));
    const quendle_run_options none{};
    const quendle_run_options& o = options ? *options : none;
    return Accounted(platform::Catching([&] {
        // Decode and encode can be planned by quendle_plan_run but are refused here; a NULL
        // command counts as convert.
        if (o.command && std::string_view(o.command) != "convert")
            return platform::TResult::Failure(platform::errInvalidArgument,
                                              "the runner runs the command convert");
        lamprel::TConvertRequest convert;
        if (auto refused = ConvertRequestOf(&o.convert, convert); !refused.Ok()) return refused;

        std::vector<lamprel::TPlannedEntry> planned;
        planned.reserve(entry_count);
        for (size_t i = 0; i < entry_count; ++i) {
            const quendle_planned& e = entries[i];
            // All entries are checked and copied before the runner exists, so a NULL input in the
            // last one means that no file is converted.
            if (!e.input)
                return platform::TResult::Failure(platform::errInvalidArgument,
                                                  "an entry's input is NULL");
            planned.push_back({
                .input = e.input,
                .output = OrEmpty(e.output),
                .refusal = e.refusal ? std::optional<std::string>(e.refusal) : std::nullopt,
                .byteCount = e.byte_count,
                .skip = e.skip != 0,
            });
        }
        lamprel::TBatchRunner runner({.jobs = o.jobs, .makeFolders = true});
        TCallbackListener listener(callback, user);
        runner.Run(planned, lamprel::ConvertEntries({convert}), listener);
        return platform::TResult::Success();
    }));
}

int quendle_make_folder(const char* folder) {
    if (!folder || !*folder) return Accounted(NoName(folder));
    return Accounted(platform::Catching([&] {
        // The runner's, gone when it is: its folders are synced by then.
        lamprel::TBatchRunner runner({});
        if (const int err = runner.MakeFolder(folder); err != 0)
            return SystemFailure(err, folder, "cannot make the folder");
        return platform::TResult::Success();
    }));
}

int quendle_manifest_open(const char* name, quendle_manifest** manifest) {
    if (!manifest) return Accounted(platform::TResult::Failure(platform::errInvalidArgument));
    *manifest = nullptr;
    if (!name || !*name) return Accounted(NoName(name));
    return Accounted(platform::Catching([&] {
        auto made = std::make_unique<quendle_manifest>();
        made->name = name;
        // On failure the unique_ptr frees the half-made handle and *manifest stays NULL.
        if (const int err = made->file.Open(made->name); err != 0)
            return SystemFailure(err, made->name, "cannot write the manifest");
        *manifest = made.release();
        return platform::TResult::Success();
    }));
}

int quendle_manifest_write(quendle_manifest* manifest, const char* line) {
    if (!manifest || !line)
        return Accounted(platform::TResult::Failure(platform::errInvalidArgument));
    return Accounted(platform::Catching([&] {
        if (const int err = manifest->file.Write(line); err != 0)
            return SystemFailure(err, manifest->name, "cannot write the manifest");
        return platform::TResult::Success();
    }));
}

// Returns nothing, so a caller learns of failures from quendle_manifest_write alone; NULL is
// allowed.
void quendle_manifest_close(quendle_manifest* manifest) {
    delete manifest;
}

// Builds the line from the entry's input, output and byte count and the given failure; its refusal
// and skip are not read. The caller owns the line and releases it with free().
int quendle_failed_line(const quendle_planned* entry, const char* failure, const char* program,
                        char** line) {
    if (!line) return Accounted(platform::TResult::Failure(platform::errInvalidArgument));
    *line = nullptr;
    if (!entry || !entry->input || !failure)
        return Accounted(platform::TResult::Failure(platform::errInvalidArgument,
                                                    "no entry, input or failure"));
    return Accounted(platform::Catching([&] {
        lamprel::TRunRecord record = lamprel::RecordOf({
            .input = entry->input,
            .output = OrEmpty(entry->output),
            .byteCount = entry->byte_count,
        });
        lamprel::MarkFailed(record, failure, program ? program : "quendle-cli");
        const std::string text = lamprel::ManifestLine(record);
        // Taken from malloc, not new, so that C code can free it. The extra byte is for the
        // closing zero: a text of 12 characters takes 13 bytes.
        auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
        if (!copy) return platform::TResult::Failure(platform::errOutOfMemory);
        std::memcpy(copy, text.c_str(), text.size() + 1);
        *line = copy;
        return platform::TResult::Success();
    }));
}

} // extern "C"
