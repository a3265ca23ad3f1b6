// convert's options as the C interface takes them: the request they make,
// the formats they name, and why convert refuses them, in quendle-cli's
// words.

#include "libquendle/convertoptions.h"

#include <string>

#include "components/lamprel/names.h"

namespace {

std::string Listed(const std::vector<std::string>& names) {
    std::string listed;
    for (const std::string& name : names)
        listed += (listed.empty() ? "" : ", ") + name;
    return listed;
}

platform::TResult Refused(const std::string& refusal) {
    return platform::TResult::Failure(platform::errInvalidArgument, "convert's options: " + refusal);
}

} // namespace

// Resets the request first, so null options succeed with the defaults. Names and negative numbers
// are refused before any field is filled; RequestRefusal judges the filled request last, so after
// its refusal the request holds the caller's values.
platform::TResult ConvertRequestOf(const quendle_convert_options* options,
                                   lamprel::TConvertRequest& request) {
    request = {};
    if (options == nullptr) return platform::TResult::Success();
    const auto format =
        options->to ? lamprel::OutputFormatNamed(options->to) : lamprel::TOutputFormat::Vox;
    // Empty only when a name was given and not found, since a null name picks Vox; options->to is
    // therefore not null in the message.
    if (!format)
        return Refused(std::string("--to: ") + options->to + " is none of " +
                       Listed(lamprel::OutputFormatNames()));
    const auto arithmetic = options->arith ? lamprel::ArithmeticNamed(options->arith)
                                           : lamprel::TArithmetic::Reference;
    if (!arithmetic)
        return Refused(std::string("--arith: ") + options->arith + " is none of " +
                       Listed(lamprel::NamesOf(lamprel::ArithmeticNames())));
    // The numbers below what the request's fields hold (0 and
    // QUENDLE_PAD_NONE being convert's defaults), said as the request's own.
    const std::pair<const char*, double> signedNumbers[] = {
        {"--rate", options->rate},
        {"--in-rate", options->in_rate},
        {"--pad", options->pad_ms == QUENDLE_PAD_NONE ? 0 : options->pad_ms},
    };
    // Must come before the casts to unsigned below, which lose the sign: a refusal made after them
    // could not quote the number the caller gave.
    for (const auto& [option, value] : signedNumbers)
        if (value < 0)
            if (auto refusal = lamprel::OutOfBounds(option, value))
                return Refused(std::string(option) + ": " + *refusal);
    request.format = *format;
    request.arithmetic = *arithmetic;
    request.rate = static_cast<std::uint32_t>(options->rate);
    // Zero leaves voxRate as the reset request has it, while rate above is copied even when 0.
    if (options->in_rate != 0) request.voxRate = static_cast<std::uint32_t>(options->in_rate);
    // A flag of its own decides, so that a level of 0 dB can be asked for.
    if (options->set_level != 0) request.levelDb = options->level_db;
    request.trim = options->trim != 0;
    // Zero keeps the request's own padMs, QUENDLE_PAD_NONE sets it to 0, and any other value is
    // taken as given.
    if (options->pad_ms != 0)
        request.padMs =
            options->pad_ms == QUENDLE_PAD_NONE ? 0 : static_cast<std::uint32_t>(options->pad_ms);
    request.telephone = options->telephone != 0;
    request.strict = options->strict != 0;
    if (auto refusal = lamprel::RequestRefusal(request)) return Refused(*refusal);
    return platform::TResult::Success();
}

extern "C" {

// Builds a request only to learn whether it would be refused, then drops it; nothing is converted.
int quendle_convert_check(const quendle_convert_options* options) {
    return Accounted(platform::Catching([&] {
        lamprel::TConvertRequest request;
        return ConvertRequestOf(options, request);
    }));
}

// Null past the last format lets a caller count up from 0 until it meets null.
const char* quendle_output_format(size_t index) {
    const auto formats = lamprel::OutputFormats();
    return index < formats.size() ? formats[index].name : nullptr;
}

} // extern "C"
