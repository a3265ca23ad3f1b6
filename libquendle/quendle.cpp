// The C interface over the codec and the analyser. Nothing thrown inside
// crosses it: every entry point turns an exception into an error code (or
// errno, for the ones that return a pointer or a count).

#include "quendle/quendle.h"

#include "libquendle/convertoptions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "components/lamprel/analyse.h"
#include "components/lamprel/buffers.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/names.h"
#include "components/lamprel/resample.h"
#include "components/lamprel/samplevalue.h"
#include "components/lamprel/stream.h"
#include "components/lamprel/voxreader.h"
#include "components/lamprel/voxreading.h"
#include "components/lamprel/waveformat.h"
#include "platform/core/Errors.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TOutputFormat;
using lamprel::TVoxKind;

// The interface's codes are the library's.
constexpr std::pair<int, int> kSameCodes[] = {
    {QUENDLE_ERROR_NOT_VOX, platform::errNotDialogicVox},
    {QUENDLE_ERROR_COULD_NOT_OPEN, platform::errCouldNotOpen},
    {QUENDLE_ERROR_NOT_WAVE, platform::errNotWave},
    {QUENDLE_ERROR_NO_FORMAT_CHUNK, platform::errNoFormatChunk},
    {QUENDLE_ERROR_FORMAT_CHUNK_UNREADABLE, platform::errFormatChunkUnreadable},
    {QUENDLE_ERROR_NO_DATA_CHUNK, platform::errNoDataChunk},
    {QUENDLE_ERROR_NO_DATA, platform::errNoData},
    {QUENDLE_ERROR_WAVE_FORMAT_UNSUPPORTED, platform::errWaveFormatUnsupported},
    {QUENDLE_ERROR_VOX_TOO_LARGE, platform::errVoxTooLarge},
    {QUENDLE_ERROR_CANNOT_RESAMPLE, platform::errCannotResample},
    {QUENDLE_ERROR_OUT_OF_MEMORY, platform::errOutOfMemory},
    {QUENDLE_ERROR_STOPPED, platform::errStopped},
    {QUENDLE_ERROR_INVALID_ARGUMENT, platform::errInvalidArgument},
    {QUENDLE_ERROR_INTERNAL, platform::errInternal},
    {QUENDLE_ERROR_AUDIO_UNREADABLE, platform::errAudioUnreadable},
    {QUENDLE_ERROR_AUDIO_CUT_SHORT, platform::errAudioCutShort},
    {QUENDLE_ERROR_WAVE_TOO_LARGE, platform::errWaveTooLarge},
    {QUENDLE_ERROR_SYSTEM_BASE, platform::ioSystemErrorBase},
};
// Run hands the library's codes to the caller without translating them, so the two sets of numbers
// have to be equal. A code that drifts apart from its pair stops the build here instead of
// reaching callers with another meaning.
static_assert(std::all_of(std::begin(kSameCodes), std::end(kSameCodes),
                          [](const auto& codes) { return codes.first == codes.second; }));
// The header publishes this limit as a number of its own, while the analyser's run and window
// sizes are defined elsewhere. Changing either side without the other fails to compile.
static_assert(QUENDLE_ANALYSIS_MAX_BYTES ==
              lamprel::kMaxLeadingRunBytes + 64 * 1024 + lamprel::kAnalysisWindowBytes);

namespace {

// A name given through the interface: NULL is no name.
template <class Named> auto NamedOrNone(Named named, const char* given) -> decltype(named("")) {
    // The return type is that of named itself, an optional, so nullopt here looks to the caller
    // the same as a name that was not recognised. quendle_decoder_new and quendle_encoder_new
    // therefore refuse NULL and a misspelt name with one test.
    if (given == nullptr) return std::nullopt;
    return named(given);
}

// Samples as encode reads them from a mono WAVE file of the same format.
lamprel::TWaveFormat MonoFormat(lamprel::TSampleEncoding encoding, std::uint16_t bits) {
    // Describes one bare channel, so a frame is a single sample and blockAlign equals sampleBytes:
    // 16 bits give 2 and 2, 32 bits give 4 and 4. FramesTo12Bit and TFilteredFrames take the
    // caller's arrays as raw bytes and depend on these sizes to step through them.
    lamprel::TWaveFormat format;
    // In a WAVE header, tag 3 is IEEE floating point and tag 1 is integer PCM.
    format.formatTag = encoding == lamprel::TSampleEncoding::Float ? 3 : 1;
    format.channels = 1;
    format.sampleBytes = static_cast<std::uint16_t>(bits / 8);
    format.blockAlign = format.sampleBytes;
    format.bitsPerSample = bits;
    format.encoding = encoding;
    return format;
}

// Samples of the encoder's other kinds, one byte each.
std::uint8_t PcmByte(std::int16_t sample) {
    // Keeps the high byte and moves it to unsigned with silence at 128: -32768 gives 0, 0 gives
    // 128 and 32767 gives 255. The shift rounds downwards, so -1 gives 127 and not 128.
    return static_cast<std::uint8_t>((sample >> 8) + 128);
}

// Turns the analyser's finding into the number shown in reports. 0 means that no rate is
// suggested, and the finding that may also be wideband is shown as 6000.
int RateHint(lamprel::TRateHint rate) {
    return rate == lamprel::TRateHint::Rate8000             ? 8000
           : rate == lamprel::TRateHint::Rate6000OrWideband ? 6000
                                                             : 0;
}

// Sets errno and returns the failed count in one expression, so that an entry point returning a
// size_t can refuse with a single return statement.
size_t Failed(int err) {
    errno = err;
    return QUENDLE_FAILED;
}

// Runs body, turning what it throws into a failed count.
template <class Body> size_t CountOf(Body body) noexcept {
    // Memory running out is told apart from the rest by errno: ENOMEM for bad_alloc, EINVAL for
    // whatever else is thrown. The account behind quendle_last_failure is not touched, since that
    // belongs to Run.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Failed(ENOMEM);
    } catch (...) {
        return Failed(EINVAL);
    }
}

// One string per thread, made on first use, so that a failure on one thread does not overwrite the
// account another thread is about to read. The two functions below keep the file name and the
// system error in the same way.
std::string& LastFailure() {
    thread_local std::string text;
    return text;
}

std::string& LastFailureFile() {
    thread_local std::string name;
    return name;
}

int& LastFailureErrno() {
    thread_local int err = 0;
    return err;
}

// Whether a failure is about a file (the input, where it names none): a
// file's error, or a refusal of what the input holds.
bool IsAboutFile(const platform::TResult& result) {
    return !result.FileName.empty() || platform::IsFileError(result.Code) ||
           platform::IsRefusal(result.Code);
}

// Runs a conversion, keeping the account of its failure for
// quendle_last_failure; returns its code. input: the input's file name, where
// it has one.
template <class Body> int Run(const std::string& input, Body body) noexcept {
    // Each call replaces the whole account, so a success clears the texts of an earlier failure.
    // It also means that of two calls in a row, as in quendle_write_memory, the later one's
    // account is what remains.
    const platform::TResult result = platform::Catching(body);
    // Assigned outside the try because setting an int cannot throw. The texts below allocate and
    // can, and the system error is then kept although they are lost.
    LastFailureErrno() = result.SystemError;
    try {
        LastFailure() = result.Ok() ? std::string() : lamprel::DescribeFailure(result);
        // A file named by the result itself wins over the input's name, so a failure to write the
        // output is not blamed on the input. Where the input is memory or a stream, input is
        // usually empty and so is the name kept.
        LastFailureFile() = !IsAboutFile(result)         ? std::string()
                            : !result.FileName.empty() ? result.FileName
                                                       : input;
    } catch (...) {
        // If the texts cannot be built, both are emptied so that an older failure's words are not
        // read as this one's. The code returned below is still right.
        LastFailure().clear();
        LastFailureFile().clear();
    }
    return result.Code;
}

// An argument refused before anything is done, kept for quendle_last_failure
// as every other outcome is.
int Refused() noexcept {
    // Goes through Run although there is nothing to convert, so that quendle_last_failure
    // describes this refusal and not the outcome of an earlier call.
    return Run({}, [] { return platform::TResult::Failure(platform::errInvalidArgument); });
}

// What options ask of the reading: each name, or auto for NULL and "auto";
// nullopt for a name that is none of them.
std::optional<lamprel::TReadingRequest> ReadingRequestOf(const quendle_options* options) {
    lamprel::TReadingRequest request;
    // A reading given is taken as given: the analysis that would check it
    // only makes warnings, which go nowhere here.
    request.checkGiven = false;
    // Returns false only for a name that was given and not recognised. For NULL or "auto" it
    // leaves into as it was, which ChooseReading takes as a question still to be answered by the
    // analysis.
    const auto pick = [](const char* name, auto named, auto& into) {
        if (name == nullptr || lamprel::IsAutoName(name)) return true;
        into = named(name);
        return into.has_value();
    };
    // The tests stop at the first bad name. The half-filled request does no harm, since nullopt is
    // returned in its place. With options NULL nothing is picked and all three remain open.
    if (options != nullptr && !(pick(options->kind, lamprel::KindNamed, request.kind) &&
                                pick(options->order, lamprel::OrderNamed, request.order) &&
                                pick(options->arith, lamprel::ArithmeticNamed, request.arithmetic)))
        return std::nullopt;
    return request;
}

// What options ask of a decoding: the reading and the WAVE file to write;
// nullopt for options that quendle_decode_file refuses.
struct TDecodeAsk {
    // The two parts are used one after the other: reading goes to ChooseReading, and the answer is
    // then put into a copy of decode by DecodeSource.
    lamprel::TReadingRequest reading;
    lamprel::TDecodeRequest decode;
};

std::optional<TDecodeAsk> DecodeAskOf(const quendle_options* options) {
    const auto request = ReadingRequestOf(options);
    // 0 stands for a field left unset, so options cleared to zero behave like NULL: 8000 samples a
    // second and 8 bits. A rate of -1 or a width of 12 bits is neither unset nor accepted and
    // gives nullopt.
    const std::int32_t rate = options && options->rate != 0 ? options->rate : 8000;
    const int bits = options && options->bits != 0 ? options->bits : 8;
    if (!request || rate < 0 || (bits != 8 && bits != 16)) return std::nullopt;
    // The empty braces are the reading, which is not known until the source has been examined.
    // DecodeSource fills it in before it calls DecodeVox.
    return TDecodeAsk{*request, {{}, rate, bits}};
}

// Order and arithmetic apply to ADPCM alone, so for the other kinds they are NULL and a caller has
// to check before printing them. The names come from the library's own tables and are not the
// caller's to free. sampleCount is passed in because some callers report before anything is
// decoded and give 0.
quendle_report ReportOf(const lamprel::TReadingChoice& choice, std::uint64_t sampleCount) {
    const bool adpcm = choice.reading.kind == TVoxKind::Adpcm;
    quendle_report report{};
    report.kind = lamprel::KindName(choice.reading.kind);
    report.order = adpcm ? lamprel::OrderName(choice.reading.order) : nullptr;
    report.arith = adpcm ? lamprel::ArithmeticName(choice.reading.arithmetic) : nullptr;
    report.rate_hint = RateHint(choice.analysis.rate);
    report.sample_count = sampleCount;
    return report;
}

} // namespace

// Says where input comes from without opening it; Open does that anew for each conversion. kind
// decides which of the other fields counts. bytes is a view, so the caller's memory has to outlive
// the source. The order of the fields matters: quendle_decode_file, quendle_encode_file,
// quendle_analyse and the quendle_source_ functions fill them by position.
struct quendle_source {
    enum class TKind : std::uint8_t { Path, Memory, Io } kind;
    std::string path;
    std::span<const std::uint8_t> bytes;
    quendle_io io{};
};

// Either a file, written by a TFileSink made for the conversion, or memory that stays in the
// object until quendle_sink_take. filled is true only between a conversion into memory that
// succeeded and the taking of its bytes.
struct quendle_sink {
    explicit quendle_sink(std::string file = {}) : path(std::move(file)) {}
    std::string path; // empty: memory
    platform::TMemorySink memory;
    bool filled = false;
};

namespace {

// The name a failure about a source names.
std::string NameOf(const quendle_source& source) {
    return source.kind == quendle_source::TKind::Path ? source.path : std::string();
}

// Opens a source for one conversion: a path's file, the memory viewed, the
// caller's stream where it stands.
platform::TResult Open(const quendle_source& in, std::unique_ptr<platform::TSource>& source) {
    switch (in.kind) {
    case quendle_source::TKind::Path: {
        // The file is opened into a local first and moved to source only when it is open, so on
        // failure source stays empty and the result carries the reason for the failed opening.
        auto file = std::make_unique<platform::TFileSource>(platform::TFileRef(in.path));
        if (!file->IsOpen()) return file->OpenResult();
        source = std::move(file);
        break;
    }
    case quendle_source::TKind::Memory:
        source = std::make_unique<platform::TMemorySource>(in.bytes);
        break;
    case quendle_source::TKind::Io: {
        // The callbacks capture this copy by value, so the opened source does not depend on the
        // quendle_source still being there. What io.user points to is the caller's and has to last
        // as long as the opened source.
        const quendle_io io = in.io;
        platform::TStreamCalls calls;
        calls.read = [io](void* buffer, std::size_t byteCount) {
            return io.read(io.user, buffer, byteCount);
        };
        // calls.seek is left empty for a stream without seek, which is how TStreamSource can tell
        // that it may only read forwards.
        if (io.seek != nullptr)
            calls.seek = [io](std::int64_t offset, int whence) {
                return io.seek(io.user, offset, whence);
            };
        source = std::make_unique<platform::TStreamSource>(std::move(calls));
        break;
    }
    }
    return platform::TResult::Success();
}

// Runs convert over the sink's own: a file by its path, or the memory kept.
template <class Convert> platform::TResult IntoSink(quendle_sink& out, Convert convert) {
    if (out.path.empty()) {
        // Cleared before convert runs, so that a conversion that fails or throws leaves nothing to
        // take, even where an earlier one into the same sink had succeeded.
        out.filled = false;
        platform::TResult result = convert(static_cast<platform::TSink&>(out.memory));
        out.filled = result.Ok();
        return result;
    }
    platform::TFileSink file{platform::TFileRef(out.path)};
    return convert(static_cast<platform::TSink&>(file));
}

// Opens the source, settles the reading, then decodes from the same open source with the same
// buffers. A failure at one step returns at once, so the output is not begun until the reading is
// known, and report is written only when all of it succeeded.
platform::TResult DecodeSource(quendle_source& in, quendle_sink& out, const TDecodeAsk& ask,
                               quendle_report* report) {
    std::unique_ptr<platform::TSource> source;
    if (auto result = Open(in, source); !result.Ok()) return result;
    auto buffers = std::make_unique<TConversionBuffers>();
    lamprel::TReadingChoice choice;
    if (auto result = lamprel::ChooseReading(*source, ask.reading, *buffers, choice); !result.Ok())
        return result;
    lamprel::TDecodeRequest decode = ask.decode;
    decode.reading = choice.reading;
    lamprel::TWrittenAudio written;
    if (auto result = IntoSink(out, [&](platform::TSink& sink) {
            return lamprel::DecodeVox(*source, sink, decode, *buffers, &written);
        });
        !result.Ok())
        return result;
    if (report != nullptr) *report = ReportOf(choice, written.sampleCount);
    return platform::TResult::Success();
}

// Encodes as quendle_encode_wave: written and warnings filled as encode
// fills an entry's report.
platform::TResult EncodeSource(quendle_source& in, quendle_sink& out,
                               const quendle_encode_options* options,
                               lamprel::TWrittenAudio& written, std::vector<std::string>& warnings) {
    // A NULL name means the reference arithmetic, while a name that is not known leaves the
    // optional empty. Both this and the rate are checked before Open, so bad options are refused
    // without touching the input or the output.
    const auto arithmetic = options && options->arith ? lamprel::ArithmeticNamed(options->arith)
                                                      : TArithmetic::Reference;
    const std::int32_t rate = options ? options->rate : 0;
    const bool strict = options && options->strict != 0;
    if (!arithmetic || rate < 0) return platform::TResult::Failure(platform::errInvalidArgument);
    std::unique_ptr<platform::TSource> source;
    if (auto result = Open(in, source); !result.Ok()) return result;
    // Without a rate the file keeps its own, with a warning where it is one
    // that VOX equipment does not play.
    lamprel::TRateFilter filter(static_cast<std::uint32_t>(rate),
                                [&](std::string_view text) { warnings.emplace_back(text); });
    auto buffers = std::make_unique<TConversionBuffers>();
    platform::TResult result = IntoSink(out, [&](platform::TSink& sink) {
        return lamprel::EncodeWave(*source, sink, {*arithmetic, &filter, strict, strict}, *buffers,
                                   &written);
    });
    // Input that ends early can still be encoded, and the shortfall is then told as a warning,
    // last in the list. A failed conversion gets no such line, as its result already says what
    // went wrong.
    if (result.Ok() && written.missingBytes > 0)
        warnings.push_back(lamprel::CutShortWarning(written.missingBytes));
    return result;
}

quendle_analysis AnalysisOf(const lamprel::TVoxAnalysis& a) {
    const bool adpcm = a.kind == TVoxKind::Adpcm;
    const bool known = a.kind != TVoxKind::Unknown;
    // NaN marks a margin that does not apply, since 0 could be a real margin. It compares unequal
    // to everything, itself included, so callers have to test for it with isnan.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    quendle_analysis result{};
    result.kind = lamprel::KindName(a.kind);
    result.order = adpcm ? lamprel::OrderName(a.order) : nullptr;
    result.arith = adpcm ? lamprel::ArithmeticFindingName(a.arithmetic) : nullptr;
    result.rate = RateHint(a.rate);
    result.kind_margin = a.kindMargin;
    // The order and arithmetic margins have a meaning for ADPCM alone. The band margin further
    // down needs no more than that the kind is known, so mu-law, for example, has a band margin
    // but no order margin.
    result.order_margin = adpcm ? a.orderMargin : none;
    result.arith_margin = adpcm ? a.arithmeticLean : none;
    result.band_margin = known ? a.bandToFloor : none;
    result.skipped_bytes = a.skippedBytes;
    return result;
}

// Everything left to the analysis, as detect leaves it: a RIFF file is
// refused as detect refuses it.
platform::TResult AnalyseInto(const quendle_source& in, quendle_analysis& out) {
    std::unique_ptr<platform::TSource> source;
    if (auto result = Open(in, source); !result.Ok()) return result;
    auto buffers = std::make_unique<TConversionBuffers>();
    lamprel::TReadingChoice choice;
    // The empty request names no kind, order or arithmetic, so all of them are found by analysis.
    // The choice itself is dropped and just the analysis behind it is reported.
    if (auto result = lamprel::ChooseReading(*source, {}, *buffers, choice); !result.Ok())
        return result;
    out = AnalysisOf(choice.analysis);
    // Close returns a code, 0 for success. A source that fails on closing makes the whole call
    // fail, although out has been filled by then.
    if (const int code = source->Close()) return platform::TResult::Failure(code);
    return platform::TResult::Success();
}

} // namespace

// Puts a result that was produced outside Run through it, so that it leaves the same account for
// quendle_last_failure and comes back as a plain code.
int Accounted(const platform::TResult& result) noexcept {
    return Run({}, [&] { return result; });
}

// The pointers lead into the strings of texts and last only while that vector is left alone. A
// short string may keep its characters inside the string object itself, so even moving a string
// can leave its pointer dangling. Callers therefore store the texts in their final place first and
// take the pointers afterwards.
std::vector<const char*> TextPointers(const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    return pointers;
}

namespace {

// The texts of this thread's last convert report.
struct TReportTexts {
    // The strings own the characters, and the vectors below hold the arrays of char pointers that
    // a C report needs. Each pointer vector has to be rebuilt whenever its strings change.
    std::vector<std::string> notes, warnings;
    std::vector<const char*> notePointers, warningPointers;
};

TReportTexts& ReportTexts() {
    // Being per thread, the texts stay valid until the same thread makes its next convert report;
    // a report kept for longer needs copies of its texts.
    thread_local TReportTexts texts;
    return texts;
}

// Of this thread's last encode report, apart from convert's.
TReportTexts& EncodeReportTexts() {
    thread_local TReportTexts texts;
    return texts;
}

// Indexed by the value of TInputKind, so the order has to be that of the enumeration, and a new
// kind there needs its name added here.
constexpr const char* kInputKindNames[] = {"vox", "wave", "audio"};

quendle_convert_report ConvertReportOf(const lamprel::TConvertReport& report) {
    TReportTexts& texts = ReportTexts();
    // Assigning here invalidates the pointers of this thread's previous convert report. The order
    // of the steps matters: all texts are put in place, the reading's warnings before the
    // conversion's, and the pointers are taken last, because the insert may move the strings.
    texts.notes = report.reading.notes;
    texts.warnings = report.reading.warnings;
    texts.warnings.insert(texts.warnings.end(), report.warnings.begin(), report.warnings.end());
    texts.notePointers = TextPointers(texts.notes);
    texts.warningPointers = TextPointers(texts.warnings);
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    quendle_convert_report out{};
    out.input = kInputKindNames[static_cast<std::size_t>(report.inputKind)];
    // For WAVE and other audio the reading stays zeroed, with NULL names, as there was no VOX
    // reading to choose. The sample count is set below for every kind, which is why 0 is good
    // enough here.
    if (report.inputKind == lamprel::TInputKind::Vox) out.reading = ReportOf(report.reading, 0);
    out.reading.sample_count = report.written.sampleCount;
    out.rate = static_cast<std::int32_t>(report.written.rate);
    out.sample_count = report.written.sampleCount;
    out.level_before = report.levelBefore.value_or(none);
    out.level_after = report.levelAfter.value_or(none);
    // With no notes the vector is empty and its pointer may be NULL, so callers go by note_count.
    // The same holds for the warnings.
    out.notes = texts.notePointers.data();
    out.note_count = texts.notePointers.size();
    out.warnings = texts.warningPointers.data();
    out.warning_count = texts.warningPointers.size();
    return out;
}

quendle_encode_report EncodeReportOf(const lamprel::TWrittenAudio& written,
                                     std::vector<std::string> warnings) {
    TReportTexts& texts = EncodeReportTexts();
    // The strings are moved into this thread's store before their pointers are taken, so the
    // pointers refer to the place where the texts will stay after this function returns.
    texts.warnings = std::move(warnings);
    texts.warningPointers = TextPointers(texts.warnings);
    quendle_encode_report out{};
    out.rate = static_cast<std::int32_t>(written.rate);
    out.sample_count = written.sampleCount;
    out.missing_bytes = written.missingBytes;
    out.warnings = texts.warningPointers.data();
    out.warning_count = texts.warningPointers.size();
    return out;
}

// A memory sink's committed bytes into memory of the caller's (quendle_free),
// the sink then empty.
int HandOver(platform::TMemorySink& sink, uint8_t** bytes, size_t* byte_count) noexcept {
    return Run({}, [&] {
        // A view into the sink's own memory, so the copy has to be complete before TakeBytes
        // empties the sink.
        const std::span<const std::uint8_t> held = sink.Bytes();
        // One byte at least, so that an empty result is no null pointer.
        auto* copy = static_cast<uint8_t*>(std::malloc(std::max<std::size_t>(held.size(), 1)));
        // Returns before the caller's variables or the sink are changed, so after running out of
        // memory the bytes are still in the sink and can be asked for again.
        if (copy == nullptr) return platform::TResult::Failure(platform::errOutOfMemory);
        std::copy(held.begin(), held.end(), copy);
        *bytes = copy;
        *byte_count = held.size();
        sink.TakeBytes();
        return platform::TResult::Success();
    });
}

// A new object for the interface: NULL with errno ENOMEM where memory ran out.
template <class T, class... Args> T* Made(Args&&... args) noexcept {
    try {
        // The braces serve both types made here: quendle_source is an aggregate filled field by
        // field, and quendle_sink goes through its constructor. Copying a path into its string can
        // throw as well as new itself, and both end in the same ENOMEM.
        return new T{std::forward<Args>(args)...};
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

} // namespace

// Keeps one reader across calls, so that input can be decoded in pieces: ADPCM codes are
// differences, and each piece has to go on from the state the previous one left. It should
// therefore serve one stream from beginning to end and not be shared between two.
struct quendle_decoder {
    lamprel::TVoxReader reader;
};

// The ADPCM stream is built whatever the kind, but is used for ADPCM alone; the other kinds keep
// nothing from one sample to the next. arithmetic is kept beside it because quendle_encode_flush
// builds the stream again.
struct quendle_encoder {
    TVoxKind kind;
    TArithmetic arithmetic;
    lamprel::TEncodeStream adpcm;
};

// Owns the opened source and the decoder that follows it, so their positions advance together with
// each piece read. bytes is kept between calls to reuse its memory.
struct quendle_reader {
    std::string name;
    std::unique_ptr<platform::TSource> source;
    // The deleter is a function pointer, so it has to be given here even while there is no
    // decoder; quendle_reader_open later sets the pointer alone with reset.
    std::unique_ptr<quendle_decoder, void (*)(quendle_decoder*)> decoder{nullptr,
                                                                          quendle_decoder_free};
    std::size_t samplesPerByte = 2;
    std::vector<std::uint8_t> bytes;
};

namespace {

// Samples of either type: ADPCM as encode reads a WAVE file in format, the
// other kinds through to16Bits.
template <class Sample, class To16Bits>
size_t Encode(quendle_encoder* encoder, const Sample* samples, size_t sample_count, uint8_t* bytes,
              const lamprel::TWaveFormat& format, To16Bits to16Bits) {
    // NULL arrays are accepted as long as there are no samples, so an empty piece is no error and
    // yields 0.
    if (encoder == nullptr || (sample_count > 0 && (samples == nullptr || bytes == nullptr)))
        return Failed(EINVAL);
    // No array holds more samples than bytes fit in the address space, and
    // every kind's output room is counted in a size_t: beyond that, (n + 1) / 2
    // would wrap.
    if (sample_count > SIZE_MAX / sizeof(Sample)) return Failed(EINVAL);
    return CountOf([&]() -> size_t {
        if (encoder->kind == TVoxKind::Adpcm) {
            // The samples pass through a fixed block, so a long input needs no extra memory: 5000
            // samples go as 2048, 2048 and 904. The block size is even, so within one call only
            // the last block can hold an odd number of samples. The stream's state carries over
            // from block to block.
            std::array<std::uint16_t, 2048> values;
            size_t byteCount = 0;
            for (size_t done = 0; done < sample_count;) {
                const size_t take = std::min(values.size(), sample_count - done);
                lamprel::FramesTo12Bit(format, reinterpret_cast<const std::uint8_t*>(samples + done),
                                       take, values.data());
                // Encode12 returns how many bytes it wrote, and the next block is placed straight
                // after them.
                byteCount += encoder->adpcm.Encode12({values.data(), take}, bytes + byteCount);
                done += take;
            }
            return byteCount;
        }
        // Whatever is neither ADPCM, mu-law nor A-law is written as 8-bit linear. All three
        // functions give one byte for a sample, which is why the count returned below is
        // sample_count itself.
        const auto byteOf = encoder->kind == TVoxKind::MuLaw  ? lamprel::LinearToMuLaw
                            : encoder->kind == TVoxKind::ALaw ? lamprel::LinearToALaw
                                                              : PcmByte;
        std::transform(samples, samples + sample_count, bytes,
                       [&](Sample s) { return byteOf(to16Bits(s)); });
        return sample_count;
    });
}

} // namespace

namespace {

// Samples to VOX bytes in a sink: through the resampler where a rate is
// asked that they are not at, as encode puts a WAVE file's samples through
// it (as floats, in blocks of the size encode reads), then the encoder.
int WriteSamples(const quendle_samples* samples, const quendle_options* options,
                 platform::TSink& sink) {
    // The two comparisons are equal when both arrays are given or neither is, so exactly one must
    // be present. The samples' own rate has to be positive, whereas 0 for the rate in options
    // means that none is asked for.
    if (samples == nullptr || (samples->int16 == nullptr) == (samples->float32 == nullptr) ||
        samples->rate <= 0)
        return Refused();
    return Run({}, [&]() -> platform::TResult {
        const char* kind = options && options->kind ? options->kind : "adpcm";
        const char* arith = options && options->arith ? options->arith : "reference";
        const std::int32_t rate = options ? options->rate : 0;
        // Made before the sink is begun, so an unknown kind or arithmetic is refused without any
        // output having been started. quendle_encoder_new returns NULL for such a name.
        std::unique_ptr<quendle_encoder, void (*)(quendle_encoder*)> encoder(
            quendle_encoder_new(kind, arith), quendle_encoder_free);
        if (!encoder || rate < 0) return platform::TResult::Failure(platform::errInvalidArgument);
        const bool floats = samples->float32 != nullptr;
        const lamprel::TWaveFormat format = floats
                                                ? MonoFormat(lamprel::TSampleEncoding::Float, 32)
                                                : MonoFormat(lamprel::TSampleEncoding::Signed, 16);
        const auto* frames = floats ? reinterpret_cast<const std::uint8_t*>(samples->float32)
                                    : reinterpret_cast<const std::uint8_t*>(samples->int16);
        // Warnings about the rate are swallowed by the empty callback, since this call has no
        // report to put them in.
        lamprel::TRateFilter filter(static_cast<std::uint32_t>(rate), [](std::string_view) {});
        TFilterUse use = TFilterUse::Bypass;
        // Start compares the samples' rate with the one asked and sets use to say whether
        // resampling is needed. A pair of rates it refuses ends the call before the sink is begun.
        if (auto refused = filter.Start(static_cast<std::uint32_t>(samples->rate), use);
            !refused.Ok())
            return refused;
        const bool resample = use == TFilterUse::Filter;

        // The output counts only once Commit is reached at the end. An exception or an early
        // return before that leaves it begun but not committed.
        platform::TBegunSink out(sink);
        std::vector<std::uint8_t> codes;
        const auto encode = [&](auto fn, const auto* from, std::size_t count) {
            // Enough room for any kind: one byte a sample for the one-byte kinds and at most (n +
            // 1) / 2 for ADPCM. The extra byte also keeps the vector from being empty, so that
            // data() is a real pointer.
            codes.resize(count + 1);
            const std::size_t n = fn(encoder.get(), from, count, codes.data());
            // The arguments have been checked by now, so a failed count is raised as memory
            // running out, and Run turns the exception into a code.
            if (n == QUENDLE_FAILED) throw std::bad_alloc();
            out->BlockWrite(codes.data(), n);
        };
        if (resample) {
            // As encode puts a WAVE file of these samples through it.
            lamprel::TFilteredFrames filtered(format, filter, [&](std::span<const float> ready) {
                encode(quendle_encode_float, ready.data(), ready.size());
            });
            filtered.Add(frames, samples->count);
            // Passes on the samples that the filter still holds at the end. It has to come before
            // Commit, or the end of the sound would be missing from the output.
            filtered.Finish();
        } else {
            constexpr std::size_t kBlockSampleCount = 2048;
            // Without resampling, 16-bit samples go to the encoder as they are, with no detour
            // through floats. One encoder serves all the blocks, so the cuts between them do not
            // show in the ADPCM output.
            for (std::size_t done = 0; done < samples->count; done += kBlockSampleCount) {
                const std::size_t take = std::min(kBlockSampleCount, samples->count - done);
                if (floats)
                    encode(quendle_encode_float, samples->float32 + done, take);
                else
                    encode(quendle_encode, samples->int16 + done, take);
            }
        }
        out.Commit();
        return platform::TResult::Success();
    });
}

} // namespace

namespace {

// The next piece of a reader's source, decoded by decode into samples.
template <class Sample, class Decode>
int ReadPiece(quendle_reader* reader, Sample* samples, size_t room, size_t* sample_count,
              Decode decode) {
    // One ADPCM byte decodes to two samples, so a room of 1 could take no byte at all, and the
    // empty piece would look like the end of the input.
    if (reader == nullptr || samples == nullptr || sample_count == nullptr || room < 2)
        return Refused();
    *sample_count = 0;
    return Run(reader->name, [&]() -> platform::TResult {
        constexpr std::size_t kBlockBytes = 64 * 1024;
        // Dividing rounds down, so the samples always fit: with ADPCM a room of 5 reads 2 bytes
        // and fills 4 samples. A single call reads at most 65536 bytes, which is 131072 ADPCM
        // samples, however large the room.
        const std::size_t byteCount = std::min(kBlockBytes, room / reader->samplesPerByte);
        reader->bytes.resize(byteCount);
        // May return fewer bytes than asked for. At the end of the source it returns 0, the
        // decoder then gives no samples, and the caller sees success with a count of 0. A failed
        // read raises an exception instead, so it cannot be taken for the end.
        const std::size_t got = platform::ReadOrRaise(*reader->source, reader->bytes.data(), byteCount);
        const std::size_t n = decode(reader->decoder.get(), reader->bytes.data(), got, samples);
        if (n == QUENDLE_FAILED) return platform::TResult::Failure(platform::errInternal);
        *sample_count = n;
        return platform::TResult::Success();
    });
}

} // namespace

extern "C" {

const char* quendle_version(void) {
    return QUENDLE_VERSION;
}

const char* quendle_strerror(int code) {
    // Codes with a fixed text return it directly, and that pointer stays good. Other codes share
    // one string per thread, so the text lasts until that thread asks for another code of this
    // sort.
    if (const char* text = platform::TableText(code)) return text;
    try {
        // "I/O error N", made for this thread.
        thread_local std::string text;
        text = platform::ErrorText(code);
        return text.c_str();
    } catch (...) {
        // Building the string ran out of memory or failed in some other way, so a text from the
        // table is returned and the caller still gets a string.
        return platform::TableText(platform::errOutOfMemory);
    }
}

const char* quendle_last_failure(void) {
    // The pointer leads into this thread's string and stops being valid once a later call on the
    // same thread replaces the account. After a success the text is empty, not NULL.
    return LastFailure().c_str();
}

const char* quendle_last_failure_file(void) {
    return LastFailureFile().c_str();
}

int quendle_last_failure_errno(void) {
    return LastFailureErrno();
}

int quendle_choose_reading(const uint8_t* bytes, size_t byte_count, const quendle_options* options,
                           quendle_report* reading) {
    if (reading == nullptr || (byte_count > 0 && bytes == nullptr))
        return Refused();
    return Run({}, [&]() -> platform::TResult {
        // The options quendle_decode_file refuses, refused here too.
        const auto ask = DecodeAskOf(options);
        // Rate and bits play no part in choosing a reading, but they are checked all the same, so
        // that options accepted here will also be accepted by the decoding that follows.
        if (!ask) return platform::TResult::Failure(platform::errInvalidArgument);
        platform::TMemorySource source({bytes, byte_count});
        auto buffers = std::make_unique<TConversionBuffers>();
        lamprel::TReadingChoice choice;
        if (auto result = lamprel::ChooseReading(source, ask->reading, *buffers, choice);
            !result.Ok())
            return result;
        *reading = ReportOf(choice, 0);
        return platform::TResult::Success();
    });
}

int quendle_decode_source(quendle_source* in, quendle_sink* out, const quendle_options* options,
                          quendle_report* report) {
    if (in == nullptr || out == nullptr) return Refused();
    // The input's name is given to Run so that a failure which names no file can still be put down
    // to the path read. For memory and streams it is empty.
    return Run(NameOf(*in), [&]() -> platform::TResult {
        const auto ask = DecodeAskOf(options);
        if (!ask) return platform::TResult::Failure(platform::errInvalidArgument);
        return DecodeSource(*in, *out, *ask, report);
    });
}

int quendle_decode_file(const char* vox_path, const char* wave_path, const quendle_options* options,
                        quendle_report* report) {
    if (vox_path == nullptr || wave_path == nullptr) return Refused();
    // The source and sink live on the stack for the length of the call, which is enough because
    // nothing opened from them outlasts quendle_decode_source.
    quendle_source in{quendle_source::TKind::Path, vox_path, {}, {}};
    quendle_sink out(wave_path);
    return quendle_decode_source(&in, &out, options, report);
}

int quendle_encode_wave(quendle_source* in, quendle_sink* out,
                        const quendle_encode_options* options, quendle_encode_report* report) {
    if (in == nullptr || out == nullptr) return Refused();
    return Run(NameOf(*in), [&]() -> platform::TResult {
        lamprel::TWrittenAudio written;
        std::vector<std::string> warnings;
        platform::TResult result = EncodeSource(*in, *out, options, written, warnings);
        // The report is made after success alone, so a failed encoding leaves the caller's report,
        // and the texts of the previous one, as they were.
        if (result.Ok() && report != nullptr) *report = EncodeReportOf(written, std::move(warnings));
        return result;
    });
}

int quendle_encode_source(quendle_source* in, quendle_sink* out, const quendle_options* options) {
    // Carries over arith and rate and nothing else from options, with strict off. The NULL report
    // below means that warnings are dropped.
    const quendle_encode_options encode{options ? options->arith : nullptr,
                                        options ? options->rate : 0, 0};
    return quendle_encode_wave(in, out, &encode, nullptr);
}

int quendle_encode_file(const char* wave_path, const char* vox_path, const quendle_options* options) {
    if (wave_path == nullptr || vox_path == nullptr) return Refused();
    quendle_source in{quendle_source::TKind::Path, wave_path, {}, {}};
    quendle_sink out(vox_path);
    return quendle_encode_source(&in, &out, options);
}

int quendle_analyse_source(quendle_source* in, quendle_analysis* out) {
    if (in == nullptr || out == nullptr) return Refused();
    return Run(NameOf(*in), [&] { return AnalyseInto(*in, *out); });
}

int quendle_reader_open(quendle_source* in, const quendle_options* options,
                        quendle_report* reading, uint64_t* sample_count, quendle_reader** reader) {
    if (in == nullptr || reader == nullptr) return Refused();
    *reader = nullptr;
    return Run(NameOf(*in), [&]() -> platform::TResult {
        const auto ask = DecodeAskOf(options);
        if (!ask) return platform::TResult::Failure(platform::errInvalidArgument);
        auto made = std::make_unique<quendle_reader>();
        // The name is copied and the source opened into the reader, which keeps no pointer to in.
        // Memory is viewed and not copied, so the bytes behind a memory source have to last as
        // long as the reader.
        made->name = NameOf(*in);
        if (auto result = Open(*in, made->source); !result.Ok()) return result;
        auto buffers = std::make_unique<TConversionBuffers>();
        lamprel::TReadingChoice choice;
        if (auto result = lamprel::ChooseReading(*made->source, ask->reading, *buffers, choice);
            !result.Ok())
            return result;
        // The reading travels as names because quendle_decoder_new takes them. It refuses NULL for
        // any of the three, so order and arithmetic are passed even for kinds that do not use
        // them. The names come from the library itself, which is why a NULL decoder is taken to
        // mean that memory ran out.
        made->decoder.reset(quendle_decoder_new(lamprel::KindName(choice.reading.kind),
                                                lamprel::OrderName(choice.reading.order),
                                                lamprel::ArithmeticName(choice.reading.arithmetic)));
        if (!made->decoder) throw std::bad_alloc();
        made->samplesPerByte = choice.reading.kind == TVoxKind::Adpcm ? 2 : 1;
        if (reading != nullptr) *reading = ReportOf(choice, 0);
        // The size in bytes times the samples in a byte: 1000 bytes of ADPCM give 2000. A source
        // whose size is not known, such as some streams, gives UINT64_MAX, and callers then have
        // to read until a piece comes back empty.
        if (sample_count != nullptr)
            *sample_count = made->source->HasSize()
                                ? platform::SizeOrRaise(*made->source) * made->samplesPerByte
                                : UINT64_MAX;
        *reader = made.release();
        return platform::TResult::Success();
    });
}

int quendle_reader_read(quendle_reader* reader, int16_t* samples, size_t room,
                        size_t* sample_count) {
    // The public decode function is passed in as the decoder, so both reading calls share the
    // checks and the loop-free reading in ReadPiece and differ in the sample type alone. Calls of
    // the two may be mixed on one reader, since the state is in its decoder.
    return ReadPiece(reader, samples, room, sample_count, quendle_decode);
}

int quendle_reader_read_float(quendle_reader* reader, float* samples, size_t room,
                              size_t* sample_count) {
    return ReadPiece(reader, samples, room, sample_count, quendle_decode_float);
}

void quendle_reader_free(quendle_reader* reader) {
    delete reader;
}

int quendle_convert(quendle_source* in, const char* name, quendle_sink* out,
                    const quendle_convert_options* options, quendle_convert_report* report) {
    if (in == nullptr || out == nullptr) return Refused();
    // A name from the caller takes the place of the path, in the account of a failure and in what
    // ConvertAudio is told. It gives memory and streams a name they would not have otherwise.
    const std::string input = name != nullptr ? std::string(name) : NameOf(*in);
    return Run(input, [&]() -> platform::TResult {
        lamprel::TConvertRequest request;
        if (auto refused = ConvertRequestOf(options, request); !refused.Ok()) return refused;
        std::unique_ptr<platform::TSource> source;
        if (auto result = Open(*in, source); !result.Ok()) return result;
        auto buffers = std::make_unique<TConversionBuffers>();
        lamprel::TConvertReport done;
        platform::TResult result = IntoSink(*out, [&](platform::TSink& sink) {
            return lamprel::ConvertAudio(*source, input, sink, request, *buffers, done);
        });
        // Filled whether or not the conversion succeeded, so the notes and warnings gathered
        // before a failure still reach the caller. Refused options or a source that does not open
        // return earlier and leave report untouched.
        if (report != nullptr) *report = ConvertReportOf(done);
        return result;
    });
}

quendle_source* quendle_source_path(const char* path) {
    // Functions that return an object tell of a failure through errno and do not change the
    // account read by quendle_last_failure.
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return Made<quendle_source>(quendle_source::TKind::Path, path, std::span<const std::uint8_t>(),
                                quendle_io{});
}

quendle_source* quendle_source_memory(const uint8_t* bytes, size_t byte_count) {
    if (bytes == nullptr && byte_count > 0) {
        errno = EINVAL;
        return nullptr;
    }
    return Made<quendle_source>(quendle_source::TKind::Memory, std::string(),
                                std::span<const std::uint8_t>(bytes, byte_count), quendle_io{});
}

quendle_source* quendle_source_io(const quendle_io* io) {
    // read is required, while seek may be NULL. The structure is copied into the source, so the
    // caller need not keep it, but the stream behind its user pointer has to stay usable.
    if (io == nullptr || io->read == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return Made<quendle_source>(quendle_source::TKind::Io, std::string(),
                                std::span<const std::uint8_t>(), *io);
}

void quendle_source_free(quendle_source* source) {
    delete source;
}

quendle_sink* quendle_sink_path(const char* path) {
    // An empty path is refused because quendle_sink uses one to mean memory.
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    return Made<quendle_sink>(std::string(path));
}

quendle_sink* quendle_sink_memory(void) {
    return Made<quendle_sink>();
}

int quendle_sink_take(quendle_sink* sink, uint8_t** bytes, size_t* byte_count) {
    // Refused for a sink that writes a file, and for one whose last conversion did not succeed or
    // whose bytes have already been taken.
    if (sink == nullptr || bytes == nullptr || byte_count == nullptr || !sink->path.empty() ||
        !sink->filled)
        return Refused();
    if (const int code = HandOver(sink->memory, bytes, byte_count)) return code;
    // Cleared only after the bytes were handed over, so a take that ran out of memory can be
    // repeated, while a second take after a good one is refused.
    sink->filled = false;
    return QUENDLE_OK;
}

void quendle_sink_free(quendle_sink* sink) {
    delete sink;
}

quendle_decoder* quendle_decoder_new(const char* kind, const char* order, const char* arith) {
    const auto k = NamedOrNone(lamprel::KindNamed, kind);
    const auto o = NamedOrNone(lamprel::OrderNamed, order);
    const auto a = NamedOrNone(lamprel::ArithmeticNamed, arith);
    if (!k || !o || !a) {
        errno = EINVAL;
        return nullptr;
    }
    auto* decoder = new (std::nothrow) quendle_decoder{lamprel::TVoxReader({*k, *o, *a})};
    if (decoder == nullptr) errno = ENOMEM;
    return decoder;
}

size_t quendle_decode(quendle_decoder* decoder, const uint8_t* bytes, size_t byte_count,
                      int16_t* samples) {
    if (decoder == nullptr || (byte_count > 0 && (bytes == nullptr || samples == nullptr)))
        return Failed(EINVAL);
    // Called for its check, as the count itself is not used: it refuses sizes whose samples could
    // not fit in memory and has set errno by the time this returns. samples needs room for as many
    // values as that function reports.
    if (quendle_decode_sample_count(decoder, byte_count) == QUENDLE_FAILED) return QUENDLE_FAILED;
    return CountOf([&]() -> size_t { return decoder->reader.Read({bytes, byte_count}, samples); });
}

size_t quendle_decode_float(quendle_decoder* decoder, const uint8_t* bytes, size_t byte_count,
                            float* samples) {
    if (decoder == nullptr || (byte_count > 0 && (bytes == nullptr || samples == nullptr)))
        return Failed(EINVAL);
    // Divides instead of multiplying, since the product could wrap round and pass the test. The
    // limit is tighter than for 16-bit output because a float takes twice the room.
    if (byte_count > SIZE_MAX / decoder->reader.SampleCountOf(1) / sizeof(float))
        return Failed(EINVAL);
    return CountOf([&]() -> size_t {
        // Through a block of 16-bit samples at a time, so that no copy of the
        // whole is held.
        std::array<std::int16_t, 4096> block;
        // How many bytes fill the block exactly: 2048 for ADPCM at two samples a byte, 4096 for
        // the other kinds. The reader goes on from where the last block ended, so the result is
        // the same as decoding in one go.
        const std::size_t bytesPerBlock = block.size() / decoder->reader.SampleCountOf(1);
        std::size_t sampleCount = 0;
        for (std::size_t done = 0; done < byte_count; done += bytesPerBlock) {
            const std::size_t take = std::min(bytesPerBlock, byte_count - done);
            const std::size_t n = decoder->reader.Read({bytes + done, take}, block.data());
            std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n),
                           samples + sampleCount, lamprel::SampleToFloat);
            sampleCount += n;
        }
        return sampleCount;
    });
}

size_t quendle_decode_sample_count(const quendle_decoder* decoder, size_t byte_count) {
    if (decoder == nullptr) return Failed(EINVAL);
    // Asking for the samples of one byte gives the factor for the kind, 2 for ADPCM and 1 for the
    // others, so 1000 bytes of ADPCM come to 2000 samples.
    const std::size_t samplesPerByte = decoder->reader.SampleCountOf(1);
    // No buffer holds the samples of more bytes than the address space has
    // room for, whatever the kind.
    if (byte_count > SIZE_MAX / samplesPerByte / sizeof(int16_t)) return Failed(EINVAL);
    return byte_count * samplesPerByte;
}

void quendle_decoder_free(quendle_decoder* decoder) {
    delete decoder;
}

quendle_encoder* quendle_encoder_new(const char* kind, const char* arith) {
    const auto k = NamedOrNone(lamprel::KindNamed, kind);
    const auto a = NamedOrNone(lamprel::ArithmeticNamed, arith);
    if (!k || !a) {
        errno = EINVAL;
        return nullptr;
    }
    // The nothrow form returns NULL when memory runs out, which becomes ENOMEM below, apart from
    // the EINVAL of a bad name. The nibble order is fixed with the high half first, as this
    // interface offers no choice of order for encoding.
    auto* encoder = new (std::nothrow)
        quendle_encoder{*k, *a, lamprel::TEncodeStream(*a, TNibbleOrder::HighFirst)};
    if (encoder == nullptr) errno = ENOMEM;
    return encoder;
}

size_t quendle_encode(quendle_encoder* encoder, const int16_t* samples, size_t sample_count,
                      uint8_t* bytes) {
    // Made once, on the first call, and shared from then on; it is never changed afterwards, so
    // threads with encoders of their own can use it together.
    static const lamprel::TWaveFormat format = MonoFormat(lamprel::TSampleEncoding::Signed, 16);
    return Encode(encoder, samples, sample_count, bytes, format,
                  [](std::int16_t sample) { return sample; });
}

size_t quendle_encode_float(quendle_encoder* encoder, const float* samples, size_t sample_count,
                            uint8_t* bytes) {
    static const lamprel::TWaveFormat format = MonoFormat(lamprel::TSampleEncoding::Float, 32);
    // FloatToSample serves the one-byte kinds alone. For ADPCM the floats go to 12 bits directly,
    // by the format given here, without being rounded to 16 bits on the way.
    return Encode(encoder, samples, sample_count, bytes, format, lamprel::FloatToSample);
}

size_t quendle_encode_flush(quendle_encoder* encoder, uint8_t* /*bytes*/) {
    if (encoder == nullptr) return Failed(EINVAL);
    // Starts the ADPCM stream afresh with the same arithmetic, so what is encoded next begins as
    // from a new encoder. Nothing is written, hence the 0.
    encoder->adpcm = lamprel::TEncodeStream(encoder->arithmetic, TNibbleOrder::HighFirst);
    return 0;
}

void quendle_encoder_free(quendle_encoder* encoder) {
    delete encoder;
}

int quendle_analyse(const uint8_t* bytes, size_t byte_count, quendle_analysis* out) {
    if (out == nullptr || (byte_count > 0 && bytes == nullptr))
        return Refused();
    // Wraps the caller's bytes without copying them, so this gives what quendle_analyse_source
    // gives for the same bytes in a memory source.
    const quendle_source in{quendle_source::TKind::Memory, {}, {bytes, byte_count}, {}};
    return Run({}, [&] { return AnalyseInto(in, *out); });
}

int quendle_write_file(const char* vox_path, const quendle_samples* samples,
                       const quendle_options* options) {
    if (vox_path == nullptr) return Refused();
    platform::TFileSink sink{platform::TFileRef(vox_path)};
    // WriteSamples checks the samples and keeps the account of failures itself, so no Run is
    // needed around it.
    return WriteSamples(samples, options, sink);
}

int quendle_write_memory(const quendle_samples* samples, const quendle_options* options,
                         uint8_t** bytes, size_t* byte_count) {
    if (bytes == nullptr || byte_count == nullptr) return Refused();
    platform::TMemorySink sink;
    const int code = WriteSamples(samples, options, sink);
    // HandOver runs only after a success, so when writing fails the caller's pointer and count are
    // not set and there is nothing to free.
    return code != QUENDLE_OK ? code : HandOver(sink, bytes, byte_count);
}

int quendle_is_telephone_rate(int32_t rate) {
    // The sign is tested before the cast, because a negative rate would turn into a large positive
    // one: -8000 would become 4294959296.
    return rate > 0 && lamprel::IsTelephoneRate(static_cast<std::uint32_t>(rate));
}

void quendle_free(void* bytes) {
    // Matches the malloc in HandOver. Memory handed out by this library has to come back here, as
    // the caller's own free may belong to another C runtime. NULL is allowed.
    std::free(bytes);
}

} // extern "C"
