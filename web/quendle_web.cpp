#include "quendle_web.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "components/lamprel/buffers.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/outputpath.h"
#include "components/lamprel/voxreading.h"
#include "platform/core/Source.h"

namespace {
thread_local std::string text;
}

extern "C" const char* quendle_web_format(size_t i) {
    const auto formats = lamprel::OutputFormats();
    return i < formats.size() ? formats[i].name : nullptr;
}

extern "C" const char* quendle_web_output_name(const char* input_name, const char* to) {
    if (input_name == nullptr || to == nullptr) return nullptr;
    for (const auto& info : lamprel::OutputFormats()) {
        if (strcasecmp(info.name, to) != 0) continue;
        try {
            text = lamprel::ChangeExtension(input_name, info.extension);
            return text.c_str();
        } catch (...) {
            return nullptr;
        }
    }
    return nullptr;
}

extern "C" const char* quendle_web_describe(const uint8_t* bytes, size_t byte_count) {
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
