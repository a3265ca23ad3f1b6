/*
 * Answers the page's questions about formats, output names, detection and batch plans by calling
 * lamprel and handing back C strings. Results built during a call are kept in thread-local
 * storage, and the caller gets pointers into it, so it frees nothing but must copy what it wants
 * to keep. The output name and the description share one string, so asking for either ends the
 * other's result; a batch plan has its own store.
 */
#include "quendle_web.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <strings.h>

#include "components/lamprel/buffers.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/outputpath.h"
#include "components/lamprel/runplan.h"
#include "components/lamprel/voxreading.h"
#include "libquendle/convertoptions.h"
#include "platform/core/Errors.h"
#include "platform/core/Source.h"

namespace {
thread_local std::string text;
thread_local lamprel::TRunPlan plan;
}

// The name is returned as the table holds it, not through the shared text, so later calls do not
// overwrite it.
extern "C" const char* quendle_web_format(size_t i) {
    const auto formats = lamprel::OutputFormats();
    return i < formats.size() ? formats[i].name : nullptr;
}

extern "C" const char* quendle_web_output_name(const char* input_name, const char* to) {
    if (input_name == nullptr || to == nullptr) return nullptr;
    for (const auto& info : lamprel::OutputFormats()) {
        // Case does not matter: "WAV" finds a format named "wav".
        if (strcasecmp(info.name, to) != 0) continue;
        try {
            text = lamprel::ChangeExtension(input_name, info.extension);
            return text.c_str();
        } catch (...) {
            // No C++ exception may leave through the C interface, so running out of memory also
            // ends as NULL.
            return nullptr;
        }
    }
    return nullptr;
}

extern "C" const char* quendle_web_describe(const uint8_t* bytes, size_t byte_count) {
    // NULL is accepted with a count of 0, so empty input goes on to ChooseReading, which decides
    // about it.
    if (bytes == nullptr && byte_count > 0) return nullptr;
    try {
        // As detect: every setting left to the analysis.
        platform::TMemorySource source(std::span<const std::uint8_t>(bytes, byte_count));
        auto buffers = std::make_unique<TConversionBuffers>();
        lamprel::TReadingChoice choice;
        if (!lamprel::ChooseReading(source, {}, *buffers, choice).Ok()) return nullptr;
        text = lamprel::DescribeAnalysis(choice.analysis);
        return text.c_str();
    } catch (...) {
        return nullptr;
    }
}

extern "C" int quendle_web_plan(const char* const* names, size_t count, const char* to,
                                const char** outputs, const char** refusals) {
    return Accounted(platform::Catching([&] {
        lamprel::TRunKind kind;
        // The order matters: to is tested for NULL before RunKindOf reads it. names may be NULL
        // for an empty batch, outputs and refusals may not.
        if ((names == nullptr && count > 0) || outputs == nullptr || refusals == nullptr ||
            to == nullptr || !lamprel::RunKindOf("convert", to, kind))
            return platform::TResult::Failure(platform::errInvalidArgument);
        std::vector<std::string> inputs;
        for (size_t i = 0; i < count; ++i) {
            // Names are checked before plan is assigned, so a NULL among them leaves the previous
            // plan and both output arrays as they were.
            if (names[i] == nullptr) return platform::TResult::Failure(platform::errInvalidArgument);
            inputs.emplace_back(names[i]);
        }
        // Replaces the previous plan, which ends the life of the texts handed out from it.
        plan = lamprel::PlanNames(inputs, kind.extension);
        for (size_t i = 0; i < count; ++i) {
            // A reference, not a copy: the pointers stored below must point into plan, which
            // outlives this call.
            const lamprel::TPlannedEntry& entry = plan.entries[i];
            outputs[i] = entry.output.c_str();
            refusals[i] = entry.refusal ? entry.refusal->c_str() : nullptr;
        }
        return platform::TResult::Success();
    }));
}
