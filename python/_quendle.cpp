// quendle._quendle: the Python module's binding of libquendle. The package's
// __init__.py gives it its documented form; the codec work here runs with
// the interpreter's lock released, so that threads decode side by side.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "quendle/quendle.h"

namespace py = pybind11;

namespace {

// quendle.Error: data that the library refuses.
py::handle& ErrorTypeSlot() {
    static py::handle type;
    return type;
}

[[noreturn]] void RaiseError(int code) {
    PyErr_SetString(ErrorTypeSlot().ptr(), quendle_strerror(code));
    throw py::error_already_set();
}

// A failed count: errno says why.
[[noreturn]] void RaiseFailed(const char* what) {
    if (errno == ENOMEM) throw std::bad_alloc();
    throw py::value_error(what);
}

// The bytes of any object that offers them, C-contiguous.
struct TBytesView {
    explicit TBytesView(const py::buffer& data) : info(data.request()) {
        if (!PyBuffer_IsContiguous(view(), 'C'))
            throw py::value_error("the bytes must lie in one contiguous block");
    }
    const Py_buffer* view() const { return info.view(); }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(info.ptr); }
    std::size_t byteCount() const {
        return static_cast<std::size_t>(info.size) * static_cast<std::size_t>(info.itemsize);
    }
    py::buffer_info info;
};

class TDecoder {
  public:
    TDecoder(const std::string& kind, const std::string& order, const std::string& arith)
        : FDecoder(quendle_decoder_new(kind.c_str(), order.c_str(), arith.c_str())),
          FSamplesPerByte(LowerCase(kind) == "adpcm" ? 2 : 1) {
        if (!FDecoder) {
            if (errno == ENOMEM) throw std::bad_alloc();
            throw py::value_error("unknown reading: kind \"" + kind + "\", order \"" + order +
                                  "\", arith \"" + arith + "\"");
        }
    }

    std::size_t SamplesPerByte() const { return FSamplesPerByte; }

    py::array_t<std::int16_t> Decode(const py::buffer& data) {
        const TBytesView in(data);
        py::array_t<std::int16_t> samples(static_cast<py::ssize_t>(in.byteCount() * FSamplesPerByte));
        DecodeInto(in.bytes(), in.byteCount(), samples.mutable_data());
        return samples;
    }

    // Decodes data into out (int16, or float32 scaled by 1/32768) from
    // sample offset on; returns the count of samples written.
    std::size_t DecodeIntoArray(const py::buffer& data, py::array& out, std::size_t offset) {
        const TBytesView in(data);
        const bool floats = out.dtype().is(py::dtype::of<float>());
        if (!floats && !out.dtype().is(py::dtype::of<std::int16_t>()))
            throw py::type_error("the array must be of int16 or float32");
        if (out.ndim() != 1 || !(out.flags() & py::array::c_style) || !out.writeable())
            throw py::value_error("the array must be one-dimensional, contiguous and writable");
        const std::size_t count = in.byteCount() * FSamplesPerByte;
        if (offset > static_cast<std::size_t>(out.size()) ||
            count > static_cast<std::size_t>(out.size()) - offset)
            throw py::value_error("the array has no room for the samples");
        if (floats) {
            float* to = static_cast<float*>(out.mutable_data()) + offset;
            py::gil_scoped_release unlocked;
            // Through a block of 16-bit samples at a time, so that no copy of
            // the whole is ever held.
            std::array<std::int16_t, 1 << 15> block;
            const std::size_t bytesPerBlock = block.size() / FSamplesPerByte;
            for (std::size_t done = 0; done < in.byteCount(); done += bytesPerBlock) {
                const std::size_t take = std::min(bytesPerBlock, in.byteCount() - done);
                const std::size_t n = DecodeLocked(in.bytes() + done, take, block.data());
                std::transform(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), to,
                               [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
                to += n;
            }
        } else {
            std::int16_t* to = static_cast<std::int16_t*>(out.mutable_data()) + offset;
            py::gil_scoped_release unlocked;
            DecodeLocked(in.bytes(), in.byteCount(), to);
        }
        return count;
    }

    // Into samples, which has room for them; the lock released.
    void DecodeInto(const std::uint8_t* bytes, std::size_t byteCount, std::int16_t* samples) {
        py::gil_scoped_release unlocked;
        DecodeLocked(bytes, byteCount, samples);
    }

  private:
    // Without the interpreter's lock: a failure is thrown as a C++ exception,
    // which pybind11 turns into Python's once the lock is back.
    std::size_t DecodeLocked(const std::uint8_t* bytes, std::size_t byteCount,
                             std::int16_t* samples) {
        const std::lock_guard<std::mutex> lock(FMutex);
        const std::size_t n = quendle_decode(FDecoder.get(), bytes, byteCount, samples);
        if (n == QUENDLE_FAILED) {
            if (errno == ENOMEM) throw std::bad_alloc();
            throw std::invalid_argument("the decoder refused its input");
        }
        return n;
    }

    static std::string LowerCase(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    struct TFree {
        void operator()(quendle_decoder* d) const { quendle_decoder_free(d); }
    };
    std::unique_ptr<quendle_decoder, TFree> FDecoder;
    std::size_t FSamplesPerByte;
    // One stream: two threads must not feed it at once.
    std::mutex FMutex;
};

class TEncoder {
  public:
    TEncoder(const std::string& kind, const std::string& arith)
        : FEncoder(quendle_encoder_new(kind.c_str(), arith.c_str())) {
        if (!FEncoder) {
            if (errno == ENOMEM) throw std::bad_alloc();
            throw py::value_error("unknown encoding: kind \"" + kind + "\", arith \"" + arith +
                                  "\"");
        }
    }

    // Samples: a one-dimensional array of int16 or of floats (-1 to 1).
    py::bytes Encode(const py::array& samples) {
        if (samples.ndim() != 1)
            throw py::value_error("samples must be one-dimensional (one channel)");
        const py::dtype type = samples.dtype();
        if (type.kind() == 'f') {
            const auto floats = py::array_t<float, py::array::c_style | py::array::forcecast>(samples);
            return Run(floats.data(), static_cast<std::size_t>(floats.size()), quendle_encode_float);
        }
        if (type.is(py::dtype::of<std::int16_t>())) {
            const auto ints = py::array_t<std::int16_t, py::array::c_style>::ensure(samples);
            return Run(ints.data(), static_cast<std::size_t>(ints.size()), quendle_encode);
        }
        throw py::type_error("samples must be int16 or float, not " +
                             py::str(static_cast<const py::handle&>(type)).cast<std::string>());
    }

    py::bytes Flush() {
        std::size_t n;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            n = quendle_encode_flush(FEncoder.get(), nullptr);
        }
        if (n == QUENDLE_FAILED) RaiseFailed("the encoder refused to flush");
        return py::bytes();
    }

  private:
    template <class Sample, class Fn> py::bytes Run(const Sample* samples, std::size_t count, Fn fn) {
        // Room for the most any kind writes: a byte a sample.
        std::string out(count + 1, '\0');
        std::size_t n;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(FMutex);
            n = fn(FEncoder.get(), samples, count, reinterpret_cast<std::uint8_t*>(out.data()));
        }
        if (n == QUENDLE_FAILED) RaiseFailed("the encoder refused its input");
        out.resize(n);
        return py::bytes(out);
    }

    struct TFree {
        void operator()(quendle_encoder* e) const { quendle_encoder_free(e); }
    };
    std::unique_ptr<quendle_encoder, TFree> FEncoder;
    std::mutex FMutex;
};


// A margin as detect --json prints it: three decimals, or None.
py::object Margin(double value) {
    if (std::isnan(value)) return py::none();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return py::float_(std::strtod(text, nullptr));
}

py::object NameOrNone(const char* name) {
    return name ? py::object(py::str(name)) : py::object(py::none());
}

py::object RateHintOf(int rate) {
    return rate == 8000   ? py::object(py::int_(8000))
           : rate == 6000 ? py::object(py::str("6000-or-wideband"))
                          : py::object(py::none());
}

py::dict Analyse(const py::buffer& data) {
    const TBytesView in(data);
    quendle_analysis a{};
    int code;
    {
        py::gil_scoped_release unlocked;
        code = quendle_analyse(in.bytes(), in.byteCount(), &a);
    }
    if (code == QUENDLE_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (code != QUENDLE_OK) RaiseError(code);
    py::dict margins;
    margins["kind"] = Margin(a.kind_margin);
    margins["order"] = Margin(a.order_margin);
    margins["arith"] = Margin(a.arith_margin);
    margins["band"] = Margin(a.band_margin);
    py::dict result;
    result["kind"] = a.kind;
    result["order"] = NameOrNone(a.order);
    result["arith"] = NameOrNone(a.arith);
    result["rate"] = RateHintOf(a.rate);
    result["margins"] = margins;
    result["skipped_bytes"] = a.skipped_bytes;
    return result;
}

// The errno of a file error's code: the file layer keeps a few Linux errors
// as codes of their own, and the rest as 1000 + errno.
int ErrnoOf(int code) {
    struct TCodeErrno {
        int code;
        int err;
    };
    static constexpr TCodeErrno kErrnos[] = {
        {2, ENOENT}, {3, ENAMETOOLONG}, {4, EMFILE}, {5, EACCES},
        {32, EBUSY}, {100, EIO},        {101, ENOSPC}, {103, EBADF},
    };
    for (const auto& entry : kErrnos)
        if (entry.code == code) return entry.err;
    return code > QUENDLE_ERROR_SYSTEM_BASE ? code - QUENDLE_ERROR_SYSTEM_BASE : EIO;
}

// A failed conversion as Python's exception: OSError for a file's failure,
// with errno and the file's name, quendle.Error for a refusal.
[[noreturn]] void RaiseConversionFailure(int code, const std::string& fallbackFile) {
    if (code == QUENDLE_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    const std::string text = quendle_last_failure();
    if (code < QUENDLE_ERROR_NOT_VOX || code >= QUENDLE_ERROR_SYSTEM_BASE) {
        const std::string file = *quendle_last_failure_file() ? quendle_last_failure_file()
                                                               : fallbackFile;
        PyErr_SetObject(PyExc_OSError,
                        py::make_tuple(ErrnoOf(code), text, file).ptr());
        throw py::error_already_set();
    }
    if (code == QUENDLE_ERROR_INVALID_ARGUMENT) throw py::value_error(text);
    PyErr_SetString(ErrorTypeSlot().ptr(), text.c_str());
    throw py::error_already_set();
}

py::dict ReadingOf(const quendle_report& report) {
    py::dict reading;
    reading["kind"] = report.kind;
    reading["order"] = NameOrNone(report.order);
    reading["arith"] = NameOrNone(report.arith);
    return reading;
}

// The names of options as the C interface takes them: "auto" as NULL.
struct TOptionNames {
    TOptionNames(std::string k, std::string o, std::string a)
        : kind(std::move(k)), order(std::move(o)), arith(std::move(a)) {}
    quendle_options Options(std::int32_t rate, int bits) const {
        return {kind.c_str(), order.c_str(), arith.c_str(), rate, bits};
    }
    std::string kind, order, arith;
};

py::dict ChooseReading(const py::buffer& head, const std::string& kind, const std::string& order,
                       const std::string& arith) {
    const TBytesView in(head);
    const TOptionNames names(kind, order, arith);
    const quendle_options options = names.Options(0, 0);
    quendle_report report{};
    int code;
    {
        py::gil_scoped_release unlocked;
        code = quendle_choose_reading(in.bytes(), in.byteCount(), &options, &report);
    }
    if (code == QUENDLE_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (code == QUENDLE_ERROR_INVALID_ARGUMENT)
        throw py::value_error("unknown reading: kind \"" + kind + "\", order \"" + order +
                              "\", arith \"" + arith + "\"");
    if (code != QUENDLE_OK) RaiseError(code);
    return ReadingOf(report);
}

py::dict DecodeFile(const std::string& source, const std::string& output,
                    const std::string& kind, const std::string& order, const std::string& arith,
                    std::int32_t rate, int bits) {
    const TOptionNames names(kind, order, arith);
    const quendle_options options = names.Options(rate, bits);
    quendle_report report{};
    int code;
    {
        py::gil_scoped_release unlocked;
        code = quendle_decode_file(source.c_str(), output.c_str(), &options, &report);
    }
    if (code != QUENDLE_OK) RaiseConversionFailure(code, source);
    py::dict done;
    done["reading"] = ReadingOf(report);
    done["rate_hint"] = RateHintOf(report.rate_hint);
    done["samples"] = report.sample_count;
    return done;
}

// Samples as the C interface takes them: an int16 or float32 array, one
// channel, contiguous (the caller has made it so).
quendle_samples SamplesOf(const py::array& samples, std::int32_t rate) {
    quendle_samples in{};
    if (samples.ndim() != 1 || !(samples.flags() & py::array::c_style))
        throw py::value_error("samples must be one-dimensional and contiguous");
    if (samples.dtype().is(py::dtype::of<std::int16_t>()))
        in.int16 = static_cast<const std::int16_t*>(samples.data());
    else if (samples.dtype().is(py::dtype::of<float>()))
        in.float32 = static_cast<const float*>(samples.data());
    else
        throw py::type_error("samples must be int16 or float32");
    in.count = static_cast<std::size_t>(samples.size());
    in.rate = rate;
    return in;
}

void WriteFile(const std::string& path, const py::array& samples, std::int32_t rate,
               const std::string& kind, const std::string& arith, std::int32_t resampleTo) {
    const quendle_samples in = SamplesOf(samples, rate);
    const quendle_options options{kind.c_str(), nullptr, arith.c_str(), resampleTo, 0};
    int code;
    {
        py::gil_scoped_release unlocked;
        code = quendle_write_file(path.c_str(), &in, &options);
    }
    if (code != QUENDLE_OK) RaiseConversionFailure(code, path);
}

py::bytes WriteMemory(const py::array& samples, std::int32_t rate, const std::string& kind,
                      const std::string& arith, std::int32_t resampleTo) {
    const quendle_samples in = SamplesOf(samples, rate);
    const quendle_options options{kind.c_str(), nullptr, arith.c_str(), resampleTo, 0};
    std::uint8_t* bytes = nullptr;
    std::size_t byteCount = 0;
    int code;
    {
        py::gil_scoped_release unlocked;
        code = quendle_write_memory(&in, &options, &bytes, &byteCount);
    }
    if (code != QUENDLE_OK) RaiseConversionFailure(code, {});
    const std::unique_ptr<std::uint8_t, void (*)(void*)> owned(bytes, quendle_free);
    return py::bytes(reinterpret_cast<const char*>(bytes), byteCount);
}

} // namespace

// quendle.plan_run and quendle.run_planned (_quendle_run.cpp).
void RegisterRun(py::module_& m);

PYBIND11_MODULE(_quendle, m) {
    m.doc() = "The binding of libquendle that the quendle package is built on.";
    static py::exception<std::runtime_error> error(m, "Error", PyExc_ValueError);
    ErrorTypeSlot() = error;
    m.attr("__version__") = quendle_version();
    // What detect needs of a file at most.
    m.attr("ANALYSIS_BYTES") = QUENDLE_ANALYSIS_MAX_BYTES;

    py::class_<TDecoder>(m, "Decoder")
        .def(py::init<const std::string&, const std::string&, const std::string&>(),
             py::arg("kind") = "adpcm", py::arg("order") = "high", py::arg("arith") = "reference")
        .def("decode", &TDecoder::Decode, py::arg("data"))
        .def("decode_into", &TDecoder::DecodeIntoArray, py::arg("data"), py::arg("out"),
             py::arg("offset"))
        .def_property_readonly("samples_per_byte", &TDecoder::SamplesPerByte);
    py::class_<TEncoder>(m, "Encoder")
        .def(py::init<const std::string&, const std::string&>(), py::arg("kind") = "adpcm",
             py::arg("arith") = "reference")
        .def("encode", &TEncoder::Encode, py::arg("samples"))
        .def("flush", &TEncoder::Flush);
    m.def("analyse", &Analyse, py::arg("data"));
    m.def("choose_reading", &ChooseReading, py::arg("head"), py::arg("kind"), py::arg("order"),
          py::arg("arith"));
    m.def("decode_file", &DecodeFile, py::arg("source"), py::arg("output"),
          py::arg("kind") = "auto", py::arg("order") = "auto", py::arg("arith") = "auto",
          py::arg("rate") = 8000, py::arg("bits") = 8);
    m.def("write_file", &WriteFile, py::arg("path"), py::arg("samples"), py::arg("rate"),
          py::arg("kind"), py::arg("arith"), py::arg("resample_to"));
    m.def("write_memory", &WriteMemory, py::arg("samples"), py::arg("rate"), py::arg("kind"),
          py::arg("arith"), py::arg("resample_to"));
    RegisterRun(m);
}
