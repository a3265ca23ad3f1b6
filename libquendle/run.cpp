// The C interface of runs of many files: the library's plan of a run and its
// batch runner, as quendle-cli plans and runs a batch. Nothing thrown inside
// crosses it.

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "components/lamprel/batchrun.h"
#include "components/lamprel/entryconverters.h"
#include "components/lamprel/runplan.h"
#include "libquendle/convertoptions.h"
#include "platform/core/Errors.h"
#include "quendle/quendle.h"

struct quendle_plan {
    lamprel::TRunPlan plan;
    std::vector<quendle_planned> entries; // viewing plan's texts
};

namespace {

constexpr const char* kStatusNames[] = {"converted", "skipped", "failed"};

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// Hands each outcome to the caller's callback.
class TCallbackListener : public lamprel::TRunListener {
  public:
    TCallbackListener(quendle_run_callback callback, void* user)
        : FCallback(callback), FUser(user) {}

    bool Ended(const lamprel::TEntryOutcome& outcome) override {
        if (!FCallback) return true;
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

} // namespace

extern "C" {

int quendle_plan_run(const char* const* files, size_t file_count,
                     const quendle_plan_options* options, quendle_plan** plan) {
    if (!plan || (!files && file_count > 0))
        return Accounted(platform::TResult::Failure(platform::errInvalidArgument, "no files"));
    *plan = nullptr;
    const quendle_plan_options none{};
    const quendle_plan_options& o = options ? *options : none;
    return Accounted(platform::Catching([&] {
        lamprel::TRunKind kind;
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
        request.outDir = OrEmpty(o.out_dir);
        request.recursive = o.recursive != 0;
        request.skipExisting = o.skip_existing != 0;
        request.manifest = OrEmpty(o.manifest);
        auto made = std::make_unique<quendle_plan>();
        made->plan = lamprel::PlanRun(request, kind.extension, kind.takes);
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

const quendle_planned* quendle_plan_entry(const quendle_plan* plan, size_t index) {
    if (!plan || index >= plan->entries.size()) {
        errno = EINVAL;
        return nullptr;
    }
    return &plan->entries[index];
}

void quendle_plan_free(quendle_plan* plan) {
    delete plan;
}

int quendle_run_planned(const quendle_planned* entries, size_t entry_count,
                        const quendle_run_options* options, quendle_run_callback callback,
                        void* user) {
    if (!entries && entry_count > 0)
        return Accounted(platform::TResult::Failure(platform::errInvalidArgument, "no entries"));
    const quendle_run_options none{};
    const quendle_run_options& o = options ? *options : none;
    return Accounted(platform::Catching([&] {
        if (o.command && std::string_view(o.command) != "convert")
            return platform::TResult::Failure(platform::errInvalidArgument,
                                              "the runner runs the command convert");
        lamprel::TConvertRequest convert;
        if (auto refused = ConvertRequestOf(&o.convert, convert); !refused.Ok()) return refused;

        std::vector<lamprel::TPlannedEntry> planned;
        planned.reserve(entry_count);
        for (size_t i = 0; i < entry_count; ++i) {
            const quendle_planned& e = entries[i];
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

} // extern "C"
