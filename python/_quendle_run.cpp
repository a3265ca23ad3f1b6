// quendle.plan_run, quendle.run_planned and the manifest: the binding of
// libquendle's runs of many files, registered into quendle._quendle. The
// plan, the manifest and its lines are the library's; a run goes on outside
// the interpreter's lock.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quendle/quendle.h"

namespace py = pybind11;

namespace {

// Options the library refuses are a ValueError, as the package's other bad
// options are, with the library's account of them.
void Check(int code) {
    // Success returns before quendle_last_failure is read, so its text is used for failed calls
    // alone.
    if (code == QUENDLE_OK) return;
    // Running out of memory is kept apart from bad options: pybind11 turns std::bad_alloc into
    // MemoryError, where the line below gives ValueError.
    if (code == QUENDLE_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw py::value_error(quendle_last_failure());
}

// A failure of the system's is an OSError about file with its errno and
// the library's account ("cannot write the manifest: Disk full (file too
// large)"); any other, as Check.
void CheckSystem(int code, const std::string& file) {
    const int err = quendle_last_failure_errno();
    // The code is tested as well as the errno, so an errno beside a successful code raises
    // nothing. A failure with errno 0 goes on to Check and becomes a MemoryError or a ValueError.
    if (code == QUENDLE_OK || err == 0) return Check(code);
    // Python calls OSError with the three values as its arguments, which fills errno, strerror and
    // filename and picks the subclass by errno: ENOENT arrives as FileNotFoundError. This makes
    // Python objects, so the interpreter's lock must be held here.
    PyErr_SetObject(PyExc_OSError,
                    py::make_tuple(err, py::str(quendle_last_failure()), py::str(file)).ptr());
    // Carries the Python exception just set through the C++ frames; pybind11 hands it back to the
    // interpreter at the binding's edge.
    throw py::error_already_set();
}

// A null pointer is how the C structs say that a text is absent. Both branches are made py::object
// because str and none are different types and the conditional needs a common one.
py::object TextOrNone(const char* text) {
    return text ? py::object(py::str(text)) : py::object(py::none());
}

// A path as a str (os.fspath: str or os.PathLike).
std::string PathOf(const py::handle& path) {
    // A value that is neither str, bytes nor os.PathLike raises TypeError from os.fspath itself.
    // This runs Python code, so callers turn their paths into strings before they release the
    // interpreter's lock.
    return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// Copies its Python arguments into C++ strings, has the library plan over pointers to them with
// the lock released, then copies the plan into dicts. EntryOf reads the same keys back for
// RunPlanned, so a key renamed here must be renamed there.
py::list PlanRun(const py::iterable& paths, const std::string& command, const std::string& to,
                 const py::object& outDirPath, bool recursive, bool skipExisting,
                 const py::object& manifestPath) {
    // A str is itself iterable, so without this test "a.wav" would be planned as the five paths
    // "a", ".", "w", "a" and "v".
    if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths))
        throw py::type_error("files is a list of paths, not one path");
    std::vector<std::string> files;
    for (const py::handle path : paths)
        files.push_back(PathOf(path));
    // None stays distinct from an empty text: it becomes a null pointer in the options, while ""
    // is passed on for the library to judge. The optional is a named local because the options
    // point into it during the call.
    const std::optional<std::string> outDir =
        outDirPath.is_none() ? std::nullopt : std::optional(PathOf(outDirPath));
    const std::optional<std::string> manifest =
        manifestPath.is_none() ? std::nullopt : std::optional(PathOf(manifestPath));
    // The pointers are taken in a second pass, once files has stopped growing. A push_back that
    // reallocates moves the strings, and a short string keeps its characters inside itself, so
    // pointers taken earlier could dangle.
    std::vector<const char*> names;
    for (const std::string& file : files)
        names.push_back(file.c_str());
    // The struct borrows its pointers; command, to, outDir and manifest all outlive the call
    // below.
    const quendle_plan_options options{
        .command = command.c_str(),
        .to = to.c_str(),
        .out_dir = outDir ? outDir->c_str() : nullptr,
        .recursive = recursive ? 1 : 0,
        .skip_existing = skipExisting ? 1 : 0,
        .manifest = manifest ? manifest->c_str() : nullptr,
    };
    quendle_plan* plan = nullptr;
    int code;
    {
        // Other Python threads may run while the file system is looked at. Nothing inside this
        // block may touch a Python object; what the call needs is already in C++ storage.
        py::gil_scoped_release released;
        code = quendle_plan_run(names.data(), names.size(), &options, &plan);
    }
    // Comes after the block because the exceptions are built with the interpreter's lock held, and
    // before the plan is read, so the loop below sees the result of a successful call.
    Check(code);
    // From here the plan is freed on any way out, including an exception while the dicts are being
    // built.
    const std::unique_ptr<quendle_plan, void (*)(quendle_plan*)> owned(plan, quendle_plan_free);
    py::list entries;
    for (size_t i = 0; i < quendle_plan_size(plan); ++i) {
        const quendle_planned* e = quendle_plan_entry(plan, i);
        py::dict entry;
        // The texts are copied into Python strings, so the returned list does not depend on the
        // plan, which is freed on return.
        entry["input"] = e->input;
        entry["output"] = TextOrNone(e->output);
        entry["refusal"] = TextOrNone(e->refusal);
        entry["byte_count"] = e->byte_count;
        // The comparison turns the C int into a Python bool.
        entry["skip"] = e->skip != 0;
        entries.append(std::move(entry));
    }
    return entries;
}

// An entry as the C interface takes it, its texts kept here.
struct TEntry {
    std::string input;
    // An empty optional becomes a null pointer in quendle_planned, so an absent output or refusal
    // is not confused with an empty text.
    std::optional<std::string> output, refusal;
    std::uint64_t byteCount = 0;
    bool skip = false;
};

// A missing key and a None value both give nullopt, so {"input": "a.wav"} and {"input": "a.wav",
// "output": None} mean the same. A value that is no text makes the cast throw.
std::optional<std::string> OptionalText(const py::dict& entry, const char* key) {
    if (!entry.contains(key) || entry[key].is_none()) return std::nullopt;
    return entry[key].cast<std::string>();
}

// Checks and copies one dict while the interpreter's lock is held. Only "input" is required:
// {"input": "a.wav"} gives no output, no refusal, a byte count of 0 and no skip. Other keys are
// ignored.
TEntry EntryOf(const py::handle& item) {
    if (!py::isinstance<py::dict>(item))
        throw py::type_error("each entry is a dict, as plan_run gives them");
    // The type was tested just above, so the handle is taken as a dict without a conversion;
    // borrowing adds a reference and leaves the caller's alone.
    const py::dict entry = py::reinterpret_borrow<py::dict>(item);
    if (!entry.contains("input")) throw py::value_error("an entry has no \"input\"");
    TEntry e;
    e.input = entry["input"].cast<std::string>();
    e.output = OptionalText(entry, "output");
    e.refusal = OptionalText(entry, "refusal");
    if (entry.contains("byte_count")) e.byteCount = entry["byte_count"].cast<std::uint64_t>();
    if (entry.contains("skip")) e.skip = entry["skip"].cast<bool>();
    return e;
}

// convert's options as keywords: their texts, kept here, and the C struct
// viewing them.
struct TConvertOptions {
    // The options hold pointers into these two strings, so they must live as long as the options
    // are in use.
    std::string to, arith;
    quendle_convert_options options{};

    // Refuses the numbers that would change meaning on their way into the C struct, then fills it.
    // Used by both CheckConvert and RunPlanned, so the two refuse the same numbers here with the
    // same words.
    TConvertOptions(std::string toName, std::optional<long long> rate, long long inRate,
                    std::optional<double> level, bool trim, long long pad, bool telephone,
                    std::string arithName, bool strict)
        : to(std::move(toName)), arith(std::move(arithName)) {
        // The numbers the C interface cannot carry, or reads as a default
        // (0) or as no pad (QUENDLE_PAD_NONE), which none given here stands
        // for; any other number is the library's to judge. A pad of 0 is
        // QUENDLE_PAD_NONE there.
        const auto carried = [](long long n) { return n >= INT32_MIN && n <= INT32_MAX; };
        // An absent rate passes and later becomes 0, the default, whereas a given rate of 0 is
        // refused rather than silently read as the default. An in_rate of 3000000000 is refused
        // because it exceeds INT32_MAX, 2147483647. A pad equal to QUENDLE_PAD_NONE is refused
        // because it would be read as no pad.
        const std::pair<const char*, bool> reserved[] = {
            {"rate", rate && (*rate == 0 || !carried(*rate))},
            {"in_rate", inRate == 0 || !carried(inRate)},
            {"pad", pad == QUENDLE_PAD_NONE || !carried(pad)}};
        // The first refused number in the table's order is the one named, so a bad rate hides a
        // bad pad.
        for (const auto& [name, given] : reserved)
            if (given) throw py::value_error(std::string(name) + " is none of convert's numbers");
        // The casts to 32 bits cannot alter a number now, the table having refused those out of
        // range. set_level tells a level of 0 dB from no level at all, since level_db is 0 in both
        // cases.
        options = {
            .to = to.c_str(),
            .rate = static_cast<std::int32_t>(rate.value_or(0)),
            .in_rate = static_cast<std::int32_t>(inRate),
            .set_level = level ? 1 : 0,
            .level_db = level.value_or(0),
            .trim = trim ? 1 : 0,
            .pad_ms = pad == 0 ? QUENDLE_PAD_NONE : static_cast<std::int32_t>(pad),
            .telephone = telephone ? 1 : 0,
            .arith = arith.c_str(),
            .strict = strict ? 1 : 0,
        };
    }
    // A copy would have strings of its own while its options still pointed into the original's, so
    // copying is ruled out.
    TConvertOptions(const TConvertOptions&) = delete;
    TConvertOptions& operator=(const TConvertOptions&) = delete;
};

// Builds the options just as RunPlanned does and asks the library about them without running
// anything.
void CheckConvert(const std::string& to, std::optional<long long> rate, long long inRate,
                  std::optional<double> level, bool trim, long long pad, bool telephone,
                  const std::string& arith, bool strict) {
    const TConvertOptions convert(to, rate, inRate, level, trim, pad, telephone, arith, strict);
    Check(quendle_convert_check(&convert.options));
}

py::tuple Formats() {
    py::list formats;
    // The library ends its list with a null pointer, which stops the loop; no count is needed.
    for (size_t i = 0; const char* name = quendle_output_format(i); ++i)
        formats.append(py::str(name));
    return py::tuple(formats);
}

// Copies the entries and options out of Python, runs them on a second thread, and polls for
// signals on this one until the run ends. The lines come back through the keep callback, one slot
// per entry, and are turned into Python strings after the lock is held again.
py::list RunPlanned(const py::iterable& items, const std::string& command, const std::string& to,
                    std::optional<long long> rate, long long inRate,
                    std::optional<double> level, bool trim, long long pad, bool telephone, const std::string& arith, bool strict,
                    std::optional<unsigned> jobs) {
    // Every dict is read before anything is run, so one malformed entry raises with no file
    // converted.
    std::vector<TEntry> kept;
    for (const py::handle item : items)
        kept.push_back(EntryOf(item));
    // Filled after kept is complete, as its pointers go into kept's strings, which a growing
    // vector would move.
    std::vector<quendle_planned> entries;
    for (const TEntry& e : kept)
        entries.push_back({
            .input = e.input.c_str(),
            .output = e.output ? e.output->c_str() : nullptr,
            .refusal = e.refusal ? e.refusal->c_str() : nullptr,
            .byte_count = e.byteCount,
            .skip = e.skip ? 1 : 0,
        });
    const TConvertOptions convert(to, rate, inRate, level, trim, pad, telephone, arith, strict);
    // The convert options are copied as a struct, but their pointers still lead into convert,
    // which must therefore outlive the run. A jobs of None becomes 0, so giving 0 is the same as
    // giving none.
    const quendle_run_options options{
        .command = command.c_str(),
        .convert = convert.options,
        .jobs = jobs.value_or(0),
    };
    // Shared by this thread, the runner and the callback. It lives on this function's stack, so
    // the function must not leave while the runner is alive; the join below ensures that on the
    // normal path.
    struct TRun {
        std::vector<std::string> lines;
        // Atomic because this thread sets it while keep may be reading it on another.
        std::atomic<bool> interrupted{false};
        // Guards done alone; lines and interrupted do without it.
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    } run;
    // Sized before the run starts, so a callback assigns to a slot that already exists and the
    // vector does not reallocate. Results may come in any order: one with index 2 lands in the
    // third slot.
    run.lines.resize(entries.size());
    // Captures nothing, so it can convert to a plain C function pointer; its state comes through
    // user. It runs without the interpreter's lock and so must use no Python object.
    auto keep = [](void* user, const quendle_run_result* result) -> int {
        auto& state = *static_cast<TRun*>(user);
        // The text is copied into a string here, so the slot does not rely on the result after the
        // callback returns.
        state.lines[result->index] = result->manifest_line;
        return state.interrupted ? 1 : 0;
    };
    // Written by the runner and read here after join, which orders the two without a lock.
    int code = 0;
    {
        py::gil_scoped_release released;
        // The run goes on a thread of its own, so that this one (the
        // interpreter's main thread, as a rule) sees Ctrl-C: it breaks the
        // run off, no entry beginning after it, and is raised once the
        // outputs in progress are in place.
        std::thread runner([&] {
            code = quendle_run_planned(entries.data(), entries.size(), &options, keep, &run);
            // done is set under the lock, so the change cannot slip in between the waiter's test
            // and its going to sleep and leave the wake-up unnoticed.
            const std::lock_guard held(run.lock);
            run.done = true;
            run.ended.notify_all();
        });
        // Wakes when the run ends or after 50 ms, whichever is first. A run of 120 ms times out at
        // about 50 and 100 ms, looking for signals both times, and leaves the loop at about 120
        // without waiting out the third period. If the run has ended before the first wait, the
        // loop's own test skips it.
        for (std::unique_lock held(run.lock); !run.done;) {
            if (run.ended.wait_for(held, std::chrono::milliseconds(50), [&] { return run.done; }))
                break;
            // Let go before waiting for the interpreter's lock, which another Python thread may
            // hold for a while; the runner can then still mark the run done.
            held.unlock();
            {
                const py::gil_scoped_acquire acquired;
                // The handlers of signals run inside this call, and a nonzero result means that
                // one raised, leaving its exception pending on this thread. Once that has happened
                // the call is not made again, so no further handler runs on top of the pending
                // exception. The loop goes on, since the run still has to wind down.
                if (!run.interrupted && PyErr_CheckSignals() != 0) run.interrupted = true;
            }
            // Both the wait and the loop's test of done need the lock held again.
            held.lock();
        }
        // The runner uses entries, options, run and code by reference, so it must be finished
        // before any of them goes out of scope.
        runner.join();
    }
    // Takes up the exception left pending by the signal's handler. It is tested before the code,
    // so the caller gets KeyboardInterrupt whatever code the broken-off run returned.
    if (run.interrupted) throw py::error_already_set();
    Check(code);
    std::vector<std::string>& lines = run.lines;
    py::list out;
    for (std::string& line : lines)
        out.append(py::str(line));
    return out;
}


void MakeFolder(const py::object& path) {
    const std::string folder = PathOf(path);
    int code;
    {
        // The name was copied into folder beforehand, so the call needs nothing from Python.
        py::gil_scoped_release released;
        code = quendle_make_folder(folder.c_str());
    }
    CheckSystem(code, folder);
}

// quendle.Manifest: the library's manifest handle.
class TManifest {
  public:
    // Opens the file in the constructor, so a failure raises from Manifest(path) and Python gets
    // no half-made object.
    explicit TManifest(const py::object& path) : FName(PathOf(path)) {
        int code;
        {
            py::gil_scoped_release released;
            code = quendle_manifest_open(FName.c_str(), &FHandle);
        }
        CheckSystem(code, FName);
    }
    // Covers a manifest dropped without close or a with block. After Close the handle is null, so
    // the same handle is not closed twice.
    ~TManifest() { quendle_manifest_close(FHandle); }
    TManifest(const TManifest&) = delete;
    TManifest& operator=(const TManifest&) = delete;

    const std::string& Name() const { return FName; }
    // A null handle is the closed state; there is no separate flag.
    bool Closed() const { return FHandle == nullptr; }

    void Write(const std::string& line) {
        int code;
        {
            // The interpreter's lock is released before FUse is taken, and FUse is let go before
            // the other is taken back. Keep this order: a thread waiting for FUse with the
            // interpreter's lock held would stall all Python threads during a slow write.
            py::gil_scoped_release released;
            const std::lock_guard held(FUse);
            // The handle is tested under FUse, as another thread may close the manifest at any
            // moment before that. The -1 is this method's own mark for a closed manifest, turned
            // into a ValueError below.
            code = FHandle ? quendle_manifest_write(FHandle, line.c_str()) : -1;
        }
        if (code < 0) throw py::value_error("the manifest is closed");
        CheckSystem(code, FName);
    }

    // Not while another thread writes a line.
    void Close() {
        py::gil_scoped_release released;
        const std::lock_guard held(FUse);
        quendle_manifest_close(FHandle);
        // Makes later writes raise and Closed answer true.
        FHandle = nullptr;
    }

  private:
    std::string FName;
    std::mutex FUse; // the handle, written with the interpreter's lock released
    quendle_manifest* FHandle = nullptr;
};

// Makes a line for an entry that was not run, for instance when a worker died with it. Refusal,
// byte count and skip are passed as blank values, whatever the dict says of them.
py::str FailedLine(const py::dict& entry, const std::string& failure,
                   const std::string& program) {
    // Its input and output alone make the line: the rest of a dict that
    // failed on a worker need not even be well formed.
    if (!entry.contains("input")) throw py::value_error("an entry has no \"input\"");
    const std::string input = entry["input"].cast<std::string>();
    const std::optional<std::string> output = OptionalText(entry, "output");
    const quendle_planned planned{.input = input.c_str(),
                                  .output = output ? output->c_str() : nullptr,
                                  .refusal = nullptr,
                                  .byte_count = 0,
                                  .skip = 0};
    char* line = nullptr;
    Check(quendle_failed_line(&planned, failure.c_str(), program.c_str(), &line));
    // The library allocated the text, so it goes back through quendle_free and not delete. The str
    // returned is a copy, made before the text is freed.
    const std::unique_ptr<char, void (*)(void*)> owned(line, quendle_free);
    return py::str(line);
}

// The signature on the first line of this text and of those below is written by hand; a default
// changed in RegisterRun must be changed here too.
constexpr const char* kPlanRunDoc =
    R"(plan_run(files, *, command="convert", to="wav", out_dir=None, recursive=True, skip_existing=False, manifest=None) -> list[dict]

The plan of a run, as quendle-cli plans one before it writes anything: one
dict per entry, in the order quendle-cli takes them, with "input", "output"
(None for a folder that could not be read), "refusal" (why it is not
converted, or None), "byte_count" and "skip" (skip_existing: its output
exists and is at least as new). files are files and, with recursive,
folders standing for every file under them (hidden ones and links to
folders left out); out_dir mirrors the tree under it. command is "convert"
(outputs named as `to` says), "decode" or "encode". Two inputs with one
output, an output that is another input, and a folder that cannot be read
are refused entries. manifest: the run's manifest, left out of the inputs
wherever it lies in the tree, as quendle-cli leaves out its --manifest.
The dicts are plain and picklable, so that the plan
can be cut into pieces and run elsewhere with run_planned. Only looks at the
file system.)";

constexpr const char* kRunPlannedDoc =
    R"(run_planned(entries, *, command="convert", to="wav", rate=None, in_rate=8000, level=None, trim=False, pad=200, telephone=False, arith="reference", strict=False, jobs=None) -> list[str]

Converts planned entries (dicts as plan_run gives them) exactly as
`quendle-cli convert -R --to TO ...` with the same options converts them, on
`jobs` threads (one per CPU unless told) outside the interpreter's lock,
making each output's folder where missing. Every output is whole and on disk
when it returns; a failed entry leaves none. Returns the manifest line of
each entry, in the order of entries: the JSON text, without its newline,
that `--manifest` writes, with "status", "error" (the line quendle-cli
prints), "warnings", "reading", "rate_hint", "rate", "samples" and
"seconds". A file that fails is a line, never an exception; options that
convert refuses raise ValueError, as check_convert says. Ctrl-C (a signal
whose handler raises, on the main thread) breaks the run off: no entry
begins after it, and KeyboardInterrupt is raised once the outputs in
progress are in place.)";

constexpr const char* kCheckConvertDoc =
    R"(check_convert(*, to="wav", rate=None, in_rate=8000, level=None, trim=False, pad=200, telephone=False, arith="reference", strict=False) -> None

Whether `quendle-cli convert` (and run_planned) takes these options, with
nothing read or written: raises ValueError naming the option refused as
quendle-cli names it, and why ("... --rate: 50 is not in 1000 to 384000"),
so that a run can be refused before it begins.)";


constexpr const char* kMakeFolderDoc =
    R"(make_folder(path) -> None

Makes the folder and its missing parents, each one's entry synced, as
quendle-cli makes its --out-dir before a run (so that the manifest may go
inside it; run_planned makes the folders of the outputs itself). Raises
OSError with the system's errno and the library's account ("cannot make the
folder: ..."), naming the folder, when it cannot.)";

constexpr const char* kManifestDoc =
    R"(Manifest(path)

A run's manifest as quendle-cli's --manifest writes it: opened for
appending, so that a run started again adds its lines to the run before,
each line written with one write, whole even when the process is killed, and
a line the file took only in part (a full disk) taken back. "-" is standard
output. Raises OSError with the system's errno and the library's account
("cannot write the manifest: File not found"), naming the file, when it
cannot be opened. A context manager: closed on leaving.)";

constexpr const char* kManifestWriteDoc =
    R"(write(line) -> None

Appends line (JSON without its newline, as run_planned gives) and its
newline, outside the interpreter's lock. Raises OSError with the system's
errno, naming the manifest, when it cannot: nothing of the line is left.)";

constexpr const char* kFailedLineDoc =
    R"(failed_line(entry, failure, *, program="quendle-cli") -> str

The manifest line of a planned entry (a dict as plan_run gives) that failed
without being run, failure being the text printed after "FILE: ": the line
run_planned gives for an entry that failed so, its "error" the line program
prints, "PROGRAM: INPUT: FAILURE".)";

} // namespace

// Called by the module's own registration.
void RegisterRun(py::module_& m) {
    // pybind11 pairs these names with the C++ parameters by position, so their order must follow
    // the function's. After kw_only the arguments are taken by keyword alone.
    m.def("plan_run", &PlanRun, py::arg("files"), py::kw_only(), py::arg("command") = "convert",
          py::arg("to") = "wav", py::arg("out_dir") = py::none(), py::arg("recursive") = true,
          py::arg("skip_existing") = false, py::arg("manifest") = py::none(), kPlanRunDoc);
    m.def("run_planned", &RunPlanned, py::arg("entries"), py::kw_only(),
          py::arg("command") = "convert", py::arg("to") = "wav", py::arg("rate") = py::none(),
          py::arg("in_rate") = 8000, py::arg("level") = py::none(), py::arg("trim") = false,
          py::arg("pad") = 200, py::arg("telephone") = false, py::arg("arith") = "reference",
          py::arg("strict") = false, py::arg("jobs") = py::none(), kRunPlannedDoc);
    // The defaults repeat those of run_planned and must stay equal to them, or a check made with
    // some options left out would judge a different run.
    m.def("check_convert", &CheckConvert, py::kw_only(), py::arg("to") = "wav",
          py::arg("rate") = py::none(), py::arg("in_rate") = 8000, py::arg("level") = py::none(),
          py::arg("trim") = false, py::arg("pad") = 200, py::arg("telephone") = false,
          py::arg("arith") = "reference", py::arg("strict") = false, kCheckConvertDoc);
    m.def("make_folder", &MakeFolder, py::arg("path"), kMakeFolderDoc);
    // Entering a with block gives back the same object, and leaving it closes the manifest on
    // success and on an exception alike. __exit__ returns None, so an exception from the block is
    // passed on.
    py::class_<TManifest>(m, "Manifest", kManifestDoc)
        .def(py::init<const py::object&>(), py::arg("path"))
        .def_property_readonly("name", &TManifest::Name, "The manifest's name, as given.")
        .def_property_readonly("closed", &TManifest::Closed)
        .def("write", &TManifest::Write, py::arg("line"), kManifestWriteDoc)
        .def("close", &TManifest::Close, "Closes the manifest; closing it again does nothing.")
        .def("__enter__", [](TManifest& self) -> TManifest& { return self; },
             py::return_value_policy::reference_internal)
        .def("__exit__", [](TManifest& self, const py::args&) { self.Close(); });
    m.def("failed_line", &FailedLine, py::arg("entry"), py::arg("failure"), py::kw_only(),
          py::arg("program") = "quendle-cli", kFailedLineDoc);
    // convert's output formats, in the order quendle-cli lists them.
    m.attr("FORMATS") = Formats();
}
