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
#include <optional>
#include <vector>
#include <string>

#include "quendle/quendle.h"

namespace py = pybind11;

namespace {

// quendle.Error: data that the library refuses.
py::handle& ErrorTypeSlot() {
    // A handle owns no reference, so destroying this static at exit touches no Python object. The
    // module's initialisation fills it, before any function here can raise through it.
    static py::handle type;
    return type;
}

// A failed conversion as Python's exception, from this thread's account of
// it: OSError for a file's failure, with the errno the system gave and the
// file's name, quendle.Error for a refusal (its message naming the file
// where there is one, with strerror and filename as OSError's), ValueError
// for bad options.
[[noreturn]] void RaiseConversionFailure(int code) {
    if (code == QUENDLE_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    const std::string text = quendle_last_failure();
    const std::string file = quendle_last_failure_file();
    const py::object filename = file.empty() ? py::object(py::none()) : py::object(py::str(file));
    if (code < QUENDLE_ERROR_NOT_VOX || code >= QUENDLE_ERROR_SYSTEM_BASE) {
        const int err = quendle_last_failure_errno();
        const py::object number = err != 0 ? py::object(py::int_(err)) : py::object(py::none());
        PyErr_SetObject(PyExc_OSError, py::make_tuple(number, text, filename).ptr());
        throw py::error_already_set();
    }
    if (code == QUENDLE_ERROR_INVALID_ARGUMENT) throw py::value_error(text);
    const py::object error = ErrorTypeSlot()(file.empty() ? text : file + ": " + text);
    error.attr("strerror") = text;
    error.attr("filename") = filename;
    PyErr_SetObject(ErrorTypeSlot().ptr(), error.ptr());
    throw py::error_already_set();
}

// A failed count: errno says why.
[[noreturn]] void RaiseFailed(const char* what) {
    // Reads errno as the failed library call left it, so nothing that may change errno should come
    // between that call and this one.
    if (errno == ENOMEM) throw std::bad_alloc();
    throw py::value_error(what);
}

// The bytes of any object that offers them, C-contiguous.
struct TBytesView {
    // The buffer_info holds Python's view of the object until it is destroyed, which needs the
    // interpreter's lock. Callers therefore declare the TBytesView outside the scope that releases
    // the lock.
    explicit TBytesView(const py::buffer& data) : info(data.request()) {
        // A stepped slice such as data[::2] is refused here, because the library reads straight on
        // from the first byte.
        if (!PyBuffer_IsContiguous(view(), 'C'))
            throw py::value_error("the bytes must lie in one contiguous block");
    }
    const Py_buffer* view() const { return info.view(); }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(info.ptr); }
    // The size counts elements, not bytes: an array of 100 int16 values gives 100 * 2 = 200.
    std::size_t byteCount() const {
        return static_cast<std::size_t>(info.size) * static_cast<std::size_t>(info.itemsize);
    }
    py::buffer_info info;
};

class TDecoder {
  public:
    TDecoder(const std::string& kind, const std::string& order, const std::string& arith)
        : FDecoder(quendle_decoder_new(kind.c_str(), order.c_str(), arith.c_str())),
          FSamplesPerByte(0) {
        if (!FDecoder) {
            if (errno == ENOMEM) throw std::bad_alloc();
            throw py::value_error("unknown reading: kind \"" + kind + "\", order \"" + order +
                                  "\", arith \"" + arith + "\"");
        }
        FSamplesPerByte = quendle_decode_sample_count(FDecoder.get(), 1);
    }

    std::size_t SamplesPerByte() const { return FSamplesPerByte; }

    py::array_t<std::int16_t> Decode(const py::buffer& data) {
        const TBytesView in(data);
        // Sized before decoding: 100 bytes of ADPCM make room for 200 samples. No other thread can
        // see the array until it is returned, so it can be filled with the lock released.
        py::array_t<std::int16_t> samples(static_cast<py::ssize_t>(in.byteCount() * FSamplesPerByte));
        DecodeInto(in.bytes(), in.byteCount(), samples.mutable_data());
        return samples;
    }

    // Decodes data into out (int16, or float32 as the library scales them)
    // from sample offset on; returns the count of samples written.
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
        py::gil_scoped_release unlocked;
        if (floats)
            DecodeLocked(in.bytes(), in.byteCount(), static_cast<float*>(out.mutable_data()) + offset,
                         quendle_decode_float);
        else
            DecodeLocked(in.bytes(), in.byteCount(),
                         static_cast<std::int16_t*>(out.mutable_data()) + offset, quendle_decode);
        return count;
    }

    // Into samples, which has room for them; the lock released.
    void DecodeInto(const std::uint8_t* bytes, std::size_t byteCount, std::int16_t* samples) {
        py::gil_scoped_release unlocked;
        DecodeLocked(bytes, byteCount, samples, quendle_decode);
    }

  private:
    // Without the interpreter's lock: a failure is thrown as a C++ exception,
    // which pybind11 turns into Python's once the lock is back.
    template <class Sample, class Decode>
    std::size_t DecodeLocked(const std::uint8_t* bytes, std::size_t byteCount, Sample* samples,
                             Decode decode) {
        const std::lock_guard<std::mutex> lock(FMutex);
        const std::size_t n = decode(FDecoder.get(), bytes, byteCount, samples);
        if (n == QUENDLE_FAILED) {
            if (errno == ENOMEM) throw std::bad_alloc();
            throw std::invalid_argument("the decoder refused its input");
        }
        return n;
    }

    struct TFree {
        void operator()(quendle_decoder* d) const { quendle_decoder_free(d); }
    };
    // Null only until the constructor's check throws, so the methods use it without testing.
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
        // Any float width is accepted: float64 or a stepped array is converted to a contiguous
        // float32 copy, which lives until Run returns.
        if (type.kind() == 'f') {
            const auto floats = py::array_t<float, py::array::c_style | py::array::forcecast>(samples);
            return Run(floats.data(), static_cast<std::size_t>(floats.size()), quendle_encode_float);
        }
        // Other integer types are refused, not scaled. A stepped int16 array is copied into a
        // contiguous one, since Run passes on only a pointer and a count.
        if (type.is(py::dtype::of<std::int16_t>())) {
            const auto ints = py::array_t<std::int16_t, py::array::c_style>::ensure(samples);
            return Run(ints.data(), static_cast<std::size_t>(ints.size()), quendle_encode);
        }
        throw py::type_error("samples must be int16 or float, not " +
                             py::str(static_cast<const py::handle&>(type)).cast<std::string>());
    }

    // Gives the library no output buffer, so the result is an empty bytes object and n serves only
    // to show a failure.
    py::bytes Flush() {
        std::size_t n;
        {
            // Waits with the interpreter's lock held. This cannot deadlock as long as the holder
            // of the mutex gives it up without needing that lock, as Run does.
            const std::lock_guard<std::mutex> lock(FMutex);
            n = quendle_encode_flush(FEncoder.get(), nullptr);
        }
        if (n == QUENDLE_FAILED) RaiseFailed("the encoder refused to flush");
        return py::bytes();
    }

  private:
    // Shared by both sample types: fn is the library's encoder for Sample, and the two differ only
    // in the type of their input.
    template <class Sample, class Fn> py::bytes Run(const Sample* samples, std::size_t count, Fn fn) {
        // Room for the most any kind writes: a byte a sample.
        std::string out(count + 1, '\0');
        std::size_t n;
        {
            py::gil_scoped_release unlocked;
            // Declared after the release, so it is destroyed first: the mutex is free before this
            // thread waits for the interpreter's lock. In the other order, a Flush waiting for the
            // mutex would deadlock with it.
            const std::lock_guard<std::mutex> lock(FMutex);
            n = fn(FEncoder.get(), samples, count, reinterpret_cast<std::uint8_t*>(out.data()));
        }
        if (n == QUENDLE_FAILED) RaiseFailed("the encoder refused its input");
        // Cuts the buffer to what was written; ADPCM packs two samples into a byte, so it needs
        // about half.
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
    // NaN stands for a margin that does not exist.
    if (std::isnan(value)) return py::none();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    // Goes through text so that the float is the one nearest to the printed decimals: 0.12345
    // becomes 0.123.
    return py::float_(std::strtod(text, nullptr));
}

// Both branches are wrapped in py::object because the conditional operator needs one common type.
py::object NameOrNone(const char* name) {
    return name ? py::object(py::str(name)) : py::object(py::none());
}

// The type varies with the value: an integer for 8000, a string for 6000, and None for any other
// rate, so Python callers must not assume a number.
py::object RateHintOf(int rate) {
    return rate == 8000   ? py::object(py::int_(8000))
           : rate == 6000 ? py::object(py::str("6000-or-wideband"))
                          : py::object(py::none());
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
    // The result points into this object's strings, so the object must outlive every use of the
    // options. Calling this on a temporary would leave the pointers dangling.
    quendle_options Options(std::int32_t rate, int bits) const {
        return {kind.c_str(), order.c_str(), arith.c_str(), rate, bits};
    }
    std::string kind, order, arith;
};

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
    if (code != QUENDLE_OK) RaiseConversionFailure(code);
    py::dict done;
    done["reading"] = ReadingOf(report);
    done["rate_hint"] = RateHintOf(report.rate_hint);
    done["samples"] = report.sample_count;
    return done;
}

// Samples as the C interface takes them: an int16 or float32 array, one
// channel, contiguous (the caller has made it so).
quendle_samples SamplesOf(const py::array& samples, std::int32_t rate) {
    // Starts all zero, and just one of the two pointers is then set, which tells the library the
    // sample type. The samples are borrowed, not copied, so the array must stay alive and
    // unchanged until the library call returns.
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
    if (code != QUENDLE_OK) RaiseConversionFailure(code);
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
    if (code != QUENDLE_OK) RaiseConversionFailure(code);
    const std::unique_ptr<std::uint8_t, void (*)(void*)> owned(bytes, quendle_free);
    return py::bytes(reinterpret_cast<const char*>(bytes), byteCount);
}

// The C interface's source of a Python object: a path (str or os.PathLike),
// a bytes-like object (viewed, kept alive while read), or a binary file
// object, read through its readinto (or read) and, where it can seek, its
// seek, from where it stands. Made with the interpreter's lock held; the
// stream's calls take the lock while the library reads with it released. A
// Python exception raised inside them fails the read, and is raised again
// once the call returns (RaisePending).
class TSource {
  public:
    explicit TSource(const py::object& src) {
        const py::module_ os = py::module_::import("os");
        if (py::isinstance<py::str>(src) || py::isinstance(src, os.attr("PathLike"))) {
            const py::object path = os.attr("fspath")(src);
            if (!py::isinstance<py::str>(path))
                throw py::type_error("a path must be text, not bytes");
            FName = path.cast<std::string>();
            FSource.reset(quendle_source_path(FName.c_str()));
        } else if (PyObject_CheckBuffer(src.ptr())) {
            py::object bytes = src;
            // Bytes that lie apart (a slice with a step) are gathered first.
            if (!PyBuffer_IsContiguous(py::buffer(src).request().view(), 'C'))
                bytes = py::bytes(py::memoryview(src).attr("tobytes")());
            FBytes.emplace(py::reinterpret_borrow<py::buffer>(bytes));
            FSource.reset(quendle_source_memory(FBytes->bytes(), FBytes->byteCount()));
        } else if (py::hasattr(src, "read")) {
            if (py::isinstance(src, py::module_::import("io").attr("TextIOBase")))
                throw py::type_error("src must be opened in binary mode");
            FFile = src;
            if (py::hasattr(src, "readinto")) FReadInto = src.attr("readinto");
            else FRead = src.attr("read");
            quendle_io io{ReadCall, nullptr, this};
            if (Seekable(src)) {
                FSeek = src.attr("seek");
                io.seek = SeekCall;
            }
            FSource.reset(quendle_source_io(&io));
        } else {
            throw py::type_error(
                "src must be a path, a bytes-like object or a binary file object, not " +
                py::str(py::type::of(src).attr("__name__")).cast<std::string>());
        }
        if (!FSource) throw std::bad_alloc();
    }

    quendle_source* get() const { return FSource.get(); }

    // The exception a call of the file object raised, if one did.
    void RaisePending() {
        if (FPending) {
            py::error_already_set pending = std::move(*FPending);
            FPending.reset();
            throw pending;
        }
    }

  private:
    static bool Seekable(const py::object& file) {
        try {
            return py::hasattr(file, "seek") && py::hasattr(file, "seekable") &&
                   file.attr("seekable")().cast<bool>();
        } catch (const py::error_already_set&) {
            return false;
        }
    }

    static int64_t ReadCall(void* user, void* buffer, size_t byteCount) {
        auto& self = *static_cast<TSource*>(user);
        const py::gil_scoped_acquire locked;
        if (self.FPending) return Fail(EIO);
        try {
            if (self.FReadInto) {
                const py::object got = self.FReadInto(
                    py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(byteCount)));
                // None: a file that would block has nothing yet.
                if (got.is_none()) return Fail(EAGAIN);
                return got.cast<int64_t>();
            }
            const py::object data = self.FRead(byteCount);
            if (!py::isinstance<py::bytes>(data) && !py::isinstance<py::bytearray>(data))
                throw py::type_error("src must be opened in binary mode");
            const std::string bytes = data.cast<std::string>();
            if (bytes.size() > byteCount) return Fail(EIO);
            std::memcpy(buffer, bytes.data(), bytes.size());
            return static_cast<int64_t>(bytes.size());
        } catch (py::error_already_set& e) {
            self.FPending.emplace(std::move(e));
        } catch (const py::builtin_exception& e) {
            e.set_error();
            self.FPending.emplace();
        }
        return Fail(EIO);
    }

    static int64_t SeekCall(void* user, int64_t offset, int whence) {
        auto& self = *static_cast<TSource*>(user);
        const py::gil_scoped_acquire locked;
        if (self.FPending) return Fail(EIO);
        try {
            return self.FSeek(offset, whence).cast<int64_t>();
        } catch (py::error_already_set& e) {
            self.FPending.emplace(std::move(e));
        }
        return Fail(EIO);
    }

    static int64_t Fail(int err) {
        errno = err;
        return -1;
    }

    struct TFree {
        void operator()(quendle_source* s) const { quendle_source_free(s); }
    };
    std::string FName;
    std::optional<TBytesView> FBytes;
    py::object FFile, FReadInto, FRead, FSeek;
    std::optional<py::error_already_set> FPending;
    std::unique_ptr<quendle_source, TFree> FSource;
};

// A call of the C interface on a source, the lock released; what it failed
// with raised, a Python exception of the source's first.
template <class Call> void RunOn(TSource& source, Call call) {
    int code;
    {
        py::gil_scoped_release unlocked;
        code = call(source.get());
    }
    source.RaisePending();
    if (code != QUENDLE_OK) RaiseConversionFailure(code);
}

py::dict AnalyseSource(const py::object& src) {
    TSource source(src);
    quendle_analysis a{};
    RunOn(source, [&](quendle_source* in) { return quendle_analyse_source(in, &a); });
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

// The samples of an open reader, read by read (quendle_reader_read or its
// float variant) straight into an array: one of the size the source tells
// (known), grown only for a source that tells none.
template <class Sample, class ReadPiece>
py::array ReadAll(TSource& source, quendle_reader* reader, std::uint64_t known, ReadPiece read) {
    constexpr std::size_t kReadPieceSamples = 1 << 16;
    std::size_t size = known != UINT64_MAX ? static_cast<std::size_t>(known) : kReadPieceSamples;
    py::array_t<Sample> out(static_cast<py::ssize_t>(size));
    std::vector<Sample> block(kReadPieceSamples);
    std::size_t written = 0;
    for (;;) {
        // Straight into the array where it has room, else through the block.
        const bool direct = size - written >= 2;
        Sample* into = direct ? out.mutable_data() + written : block.data();
        const std::size_t room = direct ? size - written : block.size();
        std::size_t got = 0;
        RunOn(source, [&](quendle_source*) { return read(reader, into, room, &got); });
        if (got == 0) break;
        if (written + got > size) {
            // The source grew, or told no size.
            py::array_t<Sample> grown(static_cast<py::ssize_t>(std::max(2 * size, written + got)));
            std::copy_n(out.data(), written, grown.mutable_data());
            out = std::move(grown);
            size = static_cast<std::size_t>(out.size());
        }
        if (!direct) std::copy_n(block.begin(), got, out.mutable_data() + written);
        written += got;
    }
    if (written < size) out.attr("resize")(written, py::arg("refcheck") = false);
    return out;
}

// The samples of a VOX source, read as decode_file reads it: int16, or
// float32 as the library scales them.
py::array Read(const py::object& src, const std::string& kind, const std::string& order,
               const std::string& arith, bool floats) {
    TSource source(src);
    const TOptionNames names(kind, order, arith);
    const quendle_options options = names.Options(0, 16);
    quendle_reader* opened = nullptr;
    std::uint64_t known = 0;
    RunOn(source, [&](quendle_source* in) {
        return quendle_reader_open(in, &options, nullptr, &known, &opened);
    });
    const std::unique_ptr<quendle_reader, void (*)(quendle_reader*)> reader(opened,
                                                                             quendle_reader_free);
    if (floats) return ReadAll<float>(source, reader.get(), known, quendle_reader_read_float);
    return ReadAll<std::int16_t>(source, reader.get(), known, quendle_reader_read);
}

} // namespace

// quendle.plan_run and quendle.run_planned (_quendle_run.cpp).
void RegisterRun(py::module_& m);

PYBIND11_MODULE(_quendle, m) {
    m.doc() = "The binding of libquendle that the quendle package is built on.";
    static py::exception<std::runtime_error> error(m, "Error", PyExc_ValueError);
    ErrorTypeSlot() = error;
    // As OSError has them: the text without the file, and the file whose
    // content was refused, where there is one.
    error.attr("strerror") = py::none();
    error.attr("filename") = py::none();
    m.attr("__version__") = quendle_version();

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
    m.def("analyse", &AnalyseSource, py::arg("src"));
    m.def("read", &Read, py::arg("src"), py::arg("kind"), py::arg("order"), py::arg("arith"),
          py::arg("floats"));
    m.def("decode_file", &DecodeFile, py::arg("source"), py::arg("output"),
          py::arg("kind") = "auto", py::arg("order") = "auto", py::arg("arith") = "auto",
          py::arg("rate") = 8000, py::arg("bits") = 8);
    // Any whole number: one beyond 32 bits is no rate that VOX equipment plays.
    m.def("is_telephone_rate", [](long long rate) {
        return rate == static_cast<std::int32_t>(rate) &&
               quendle_is_telephone_rate(static_cast<std::int32_t>(rate)) != 0;
    }, py::arg("rate"));
    m.def("write_file", &WriteFile, py::arg("path"), py::arg("samples"), py::arg("rate"),
          py::arg("kind"), py::arg("arith"), py::arg("resample_to"));
    m.def("write_memory", &WriteMemory, py::arg("samples"), py::arg("rate"), py::arg("kind"),
          py::arg("arith"), py::arg("resample_to"));
    RegisterRun(m);
}
