// libquendle's runs of many files: the plan of a run and the batch runner
// through the C interface give quendle-cli's inputs, outputs, refusals,
// manifest lines and output bytes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "quendle/quendle.h"
#include "testutil.h"
#include "voice.h"
#include "wave_fixtures.h"

// The interface's structs are given as C callers give them: the fields that
// matter, the rest zero.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using testutil::Bytes;
using testutil::Pattern;
using testutil::ScratchDir;
namespace fs = std::filesystem;

// Makes the missing parent folders first, so a test can put files in any order and at any depth.
void Put(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    testutil::WriteAll(file, bytes);
}

// A tree of what archives hold: recordings, junk, a WAVE file, hidden files
// and a hidden folder, links to a file inside and outside, a link to a
// folder, a loop of folders, a link to itself, and two inputs that share an
// output (a.VOX is taken first, bytewise, and a.vox is refused).
class RunTree : public testing::Test {
  protected:
    void SetUp() override {
        const Bytes speech = voice::Adpcm(voice::Voice(1.0), lamprel::TArithmetic::Reference,
                                          lamprel::TNibbleOrder::HighFirst);
        // This and the next name differ only in case and would both become a.wav, so the tree
        // needs a file system that tells case apart. Their sounds differ too, so output bytes show
        // which of the two was taken.
        Put(tree / "a.vox", speech);
        Put(tree / "a.VOX", voice::MuLaw(voice::Voice(0.5)));
        Put(tree / "sub/b.vox", speech);
        Put(tree / "sub/deeper/c", Pattern(4000, 3));
        Put(tree / "README.txt", Pattern(700, 4));
        Put(tree / "prompt.wav", fixtures::Wave8Mono(Pattern(3000, 5)));
        Put(tree / ".hidden.vox", speech);
        Put(tree / ".cache/d.vox", speech);
        Put(elsewhere.path() / "far.vox", speech);
        // A relative link target is resolved from the folder that holds the link, so this one
        // leads to the file in the tree's own sub folder.
        fs::create_symlink("sub/b.vox", tree / "link.vox");
        fs::create_symlink(elsewhere.path() / "far.vox", tree / "outside.vox");
        fs::create_symlink("sub", tree / "link-to-folder");
        // From sub, the parent is the tree itself, so a walk that followed this link would come
        // round to where it began.
        fs::create_symlink("..", tree / "sub/loop");
        // Resolving this link never arrives at a file, so it stands for an input that the system
        // itself refuses.
        fs::create_symlink("self.vox", tree / "self.vox");
    }

    // quendle-cli's manifest lines of the run, by input.
    std::map<std::string, std::string> CliLines(std::vector<std::string> args) {
        // The manifest lies beside the tree and not in it, so it cannot turn up among the run's
        // inputs.
        const std::string manifest = dir / "run.jsonl";
        args.insert(args.end(), {"-q", "--manifest", manifest, "--out-dir", out, tree});
        const testutil::CliResult r = testutil::RunCli(args);
        // An expectation and not an assertion, since gtest's ASSERT macros return without a value
        // and this helper returns one.
        EXPECT_EQ(r.status, 1) << r.err; // the collision and the link to itself
        std::map<std::string, std::string> lines;
        std::ifstream in(manifest);
        // The opening {"input": " is 11 characters long, so the path starts at 11 and runs to the
        // next quote. For {"input": "/t/a.vox" that quote is at 19, which gives 8 characters. This
        // holds as long as the scratch paths have no quote in them.
        for (std::string line; std::getline(in, line);)
            lines[line.substr(11, line.find('"', 11) - 11)] = line; // {"input": "...
        return lines;
    }

    // Declared before tree and out, which are built from it: members are initialized in the order
    // of their declaration.
    ScratchDir dir, elsewhere;
    const fs::path tree = dir.path() / "tree";
    // quendle-cli and the library are given this same folder, because the manifest lines hold
    // output paths and are compared whole.
    const std::string out = dir / "out";
};

// Lets unique_ptr give the plan back through the C interface; unique_ptr does not call its deleter
// for a null pointer.
struct PlanFree {
    void operator()(quendle_plan* plan) const { quendle_plan_free(plan); }
};
using Plan = std::unique_ptr<quendle_plan, PlanFree>;

// Plans a run over one folder. The string passed for it is often a temporary that is gone after
// the call, so the tests count on a plan that does not point into it. If planning fails, the
// expectation is recorded and the test goes on with what was returned.
Plan PlanOf(const std::string& folder, const quendle_plan_options& options) {
    const char* files[] = {folder.c_str()};
    quendle_plan* plan = nullptr;
    EXPECT_EQ(quendle_plan_run(files, 1, &options, &plan), QUENDLE_OK);
    return Plan(plan);
}

// Making a std::string from a null pointer is undefined, so null becomes a text that fails a
// comparison readably.
std::string Text(const char* text) {
    return text ? text : "(null)";
}

TEST_F(RunTree, PlannedAndRunAsQuendleCliPlansAndRunsIt) {
    const auto expected = CliLines({"convert", "-R", "--to", "wav", "--rate", "16000"});
    // Moves quendle-cli's outputs aside, so that the library writes to the same paths afresh and
    // both sets can be compared at the end.
    fs::rename(out, dir / "cli");
    const quendle_plan_options planning{.to = "wav", .out_dir = out.c_str(), .recursive = 1};
    const Plan plan = PlanOf(tree, planning);
    // An assertion, because a plan of another size would make the checks by entry below
    // meaningless.
    ASSERT_EQ(quendle_plan_size(plan.get()), expected.size());
    EXPECT_EQ(quendle_plan_entry(plan.get(), expected.size()), nullptr);

    // The copies are of the structs alone, whose text fields are pointers, so the plan stays in
    // scope until the run is over.
    std::vector<quendle_planned> entries;
    int refused = 0;
    for (std::size_t i = 0; i < quendle_plan_size(plan.get()); ++i) {
        const quendle_planned& e = *quendle_plan_entry(plan.get(), i);
        SCOPED_TRACE(e.input);
        ASSERT_TRUE(expected.contains(e.input));
        const std::string& line = expected.at(e.input);
        EXPECT_THAT(line, testing::HasSubstr("\"output\": \"" + Text(e.output) + "\""));
        // Refusal is null for an entry that is to be run. For a refused one, its words end the
        // error text of quendle-cli's line.
        if (e.refusal) {
            ++refused;
            EXPECT_THAT(line, testing::HasSubstr(": " + std::string(e.refusal) + "\""));
        }
        EXPECT_EQ(e.skip, 0);
        entries.push_back(e);
    }
    // Only a.vox, whose output a.VOX has taken. The link to itself is planned like other inputs
    // and fails when it is run.
    EXPECT_EQ(refused, 1);

    // The map would hide an entry reported twice, since the second line replaces the first; the
    // list of indexes keeps both. Neither is locked, so the calls to hear must not overlap,
    // although three jobs run.
    struct Heard {
        std::map<std::string, std::string> lines;
        std::vector<std::size_t> indexes;
    } heard;
    // The rate belongs to the conversion and not to the plan, so it is given here and must be the
    // 16000 that quendle-cli was given.
    const quendle_run_options running{.convert = {.to = "wav", .rate = 16000}, .jobs = 3};
    // Without captures the lambda converts to a plain C function pointer, so its state comes in
    // through user. Returning 0 lets the run go on.
    auto hear = [](void* user, const quendle_run_result* result) -> int {
        auto& h = *static_cast<Heard*>(user);
        const std::string line = result->manifest_line;
        h.lines[line.substr(11, line.find('"', 11) - 11)] = line;
        h.indexes.push_back(result->index);
        return 0;
    };
    ASSERT_EQ(quendle_run_planned(entries.data(), entries.size(), &running, hear, &heard),
              QUENDLE_OK);
    // Compared whole, failures included, but by input and not by order, as three jobs may finish
    // in any order.
    EXPECT_EQ(heard.lines, expected);
    // Sorting puts equal indexes side by side for adjacent_find: 2, 0, 2 becomes 0, 2, 2, and the
    // pair is found. With the count also right, no entry was reported twice or left out.
    std::sort(heard.indexes.begin(), heard.indexes.end());
    EXPECT_EQ(heard.indexes.size(), entries.size());
    EXPECT_EQ(std::adjacent_find(heard.indexes.begin(), heard.indexes.end()), heard.indexes.end());
    for (const auto& entry : fs::recursive_directory_iterator(dir / "cli")) {
        if (entry.is_directory()) continue;
        // The path below the cli folder, such as sub/b.wav, is the same below out.
        const fs::path below = entry.path().lexically_relative(dir / "cli");
        EXPECT_EQ(testutil::ReadAll(out / below), testutil::ReadAll(entry.path())) << below;
    }
}

TEST_F(RunTree, APlanKeepsSkipExistingAndEncodesOnlyWaveFiles) {
    // The output that prompt.wav would get is already there, which is what skip_existing looks
    // for.
    Put(dir.path() / "vox/prompt.vox", Bytes{1});
    const std::string vox = dir / "vox";
    const quendle_plan_options encoding{
        .command = "encode", .out_dir = vox.c_str(), .recursive = 1, .skip_existing = 1};
    const Plan plan = PlanOf(tree, encoding);
    // The WAVE file, and the link to itself, which cannot be told and is
    // taken to fail with its reason.
    ASSERT_EQ(quendle_plan_size(plan.get()), 2u);
    const quendle_planned& e = *quendle_plan_entry(plan.get(), 0);
    EXPECT_EQ(Text(e.input), (tree / "prompt.wav").string());
    EXPECT_EQ(Text(quendle_plan_entry(plan.get(), 1)->input), (tree / "self.vox").string());
    EXPECT_EQ(Text(e.output), dir / "vox/prompt.vox");
    // An input to be skipped stays in the plan and is marked, so a caller can still account for
    // it.
    EXPECT_EQ(e.skip, 1);
    // The size of the input, not that of the one-byte output already there.
    EXPECT_EQ(e.byte_count, fs::file_size(tree / "prompt.wav"));
}

TEST(Run, ACallbackThatAnswersNonZeroBreaksTheRunOff) {
    ScratchDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 20; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i) + ".vox"));
        testutil::WriteAll(inputs.back(), Pattern(2000, i));
    }
    // Pointers are taken only once inputs is full: a push_back that grows the vector moves the
    // strings, and a short string's characters move with it.
    std::vector<const char*> files;
    for (const auto& input : inputs)
        files.push_back(input.c_str());
    // Without an out_dir the outputs go beside the inputs, which is where the last loop looks for
    // them.
    const quendle_plan_options toWave{.to = "wav"};
    quendle_plan* made = nullptr;
    ASSERT_EQ(quendle_plan_run(files.data(), files.size(), &toWave, &made), QUENDLE_OK);
    const Plan plan(made);
    // First an entry refused in the plan, which ends on the worker's thread
    // before it takes the next.
    std::vector<quendle_planned> entries{{.input = "refused", .refusal = "not converted: a test"}};
    for (std::size_t i = 0; i < quendle_plan_size(plan.get()); ++i)
        entries.push_back(*quendle_plan_entry(plan.get(), i));
    int heard = 0;
    // With a single worker the order is certain: the refused entry is reported first, and the
    // answer to it comes before another entry is begun.
    const quendle_run_options oneAtATime{.convert = {.to = "wav"}, .jobs = 1};
    auto stop = [](void* user, const quendle_run_result*) -> int {
        ++*static_cast<int*>(user);
        return 1;
    };
    // Breaking off is the caller's choice and not a failure, so the run still returns QUENDLE_OK.
    ASSERT_EQ(quendle_run_planned(entries.data(), entries.size(), &oneAtATime, stop, &heard),
              QUENDLE_OK);
    EXPECT_EQ(heard, 1);
    // A missing .wav for each of the 20 inputs shows that none was converted after the callback's
    // answer.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(fs::exists(dir / ("in" + std::to_string(i) + ".wav"))) << i;
}

TEST(Run, WhatQuendleCliRefusesIsAnInvalidArgument) {
    // No file of this name is made, as the options alone must decide the result.
    const char* files[] = {"x"};
    quendle_plan* plan = nullptr;
    // An empty out_dir or manifest names none, as quendle-cli refuses it;
    // taken as NULL, the outputs would go beside their inputs.
    const quendle_plan_options refusedPlans[] = {
        {.command = "play"}, {.to = "mp3"}, {.out_dir = ""}, {.manifest = ""}};
    for (const quendle_plan_options& options : refusedPlans) {
        EXPECT_EQ(quendle_plan_run(files, 1, &options, &plan), QUENDLE_ERROR_INVALID_ARGUMENT);
        EXPECT_THAT(quendle_last_failure(), testing::StartsWith("Invalid argument: "));
    }
    // A refused call leaves the caller's pointer as it was, so there is nothing to free.
    EXPECT_EQ(plan, nullptr);
    // One bad value in each: a command, a format, a rate below 1000, a level above 0 and a pad
    // over 10000.
    const quendle_run_options refused[] = {
        {.command = "decode"},          {.convert = {.to = "flac"}},
        {.convert = {.rate = 50}},      {.convert = {.set_level = 1, .level_db = 3}},
        {.convert = {.pad_ms = 20000}},
    };
    for (const quendle_run_options& options : refused) {
        // With no entries to run, only the options can be the reason for the refusal.
        EXPECT_EQ(quendle_run_planned(nullptr, 0, &options, nullptr, nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
        EXPECT_THAT(quendle_last_failure(), testing::StartsWith("Invalid argument: "));
    }
    // Null entries are accepted with a count of 0, but not with a count of 1.
    EXPECT_EQ(quendle_run_planned(nullptr, 1, nullptr, nullptr, nullptr),
              QUENDLE_ERROR_INVALID_ARGUMENT);
}

TEST_F(RunTree, AManifestInsideTheTreeIsNoInputOfThePlan) {
    const std::string manifest = tree / "sub/run.jsonl";
    // The file has to exist already, or the walk would not meet it whether or not it is named as
    // the manifest.
    Put(manifest, Pattern(100, 6));
    // The same file by another path, through the link to sub, so comparing the spelling of paths
    // would not be enough to leave it out.
    const std::string linked = tree / "link-to-folder/run.jsonl";
    auto inputs = [&](const char* given) {
        std::vector<std::string> found;
        const Plan plan =
            PlanOf(tree, {.to = "wav", .out_dir = out.c_str(), .recursive = 1, .manifest = given});
        // The strings are copied because the plan is freed when the lambda returns.
        for (size_t i = 0; i < quendle_plan_size(plan.get()); ++i)
            found.emplace_back(quendle_plan_entry(plan.get(), i)->input);
        return found;
    };
    const std::vector<std::string> with = inputs(nullptr);
    // Shows that the file is an input when no manifest is named; without this the comparisons
    // below could pass for nothing.
    EXPECT_THAT(with, testing::Contains(manifest));
    for (const std::string& given : {manifest, linked}) {
        std::vector<std::string> expected = with;
        std::erase(expected, manifest);
        EXPECT_EQ(inputs(given.c_str()), expected) << given;
    }
}

// Each refusal names the option as quendle-cli convert does; the same words
// from quendle_convert_check, quendle_run_planned and quendle_convert.
TEST(Run, OptionsConvertRefusesAreCheckedBeforeAnythingIsRead) {
    struct Case {
        quendle_convert_options options;
        // Empty where quendle-cli is not asked about the case; the loop then checks the library
        // alone.
        std::vector<std::string> cli;
        const char* words;
    };
    const Case cases[] = {
        {{.rate = 999}, {"--rate", "999"}, "--rate: 999 is not in 1000 to 384000"},
        {{.in_rate = 384001},
         {"--in-rate", "384001"},
         "--in-rate: 384001 is not in 1000 to 384000"},
        {{.set_level = 1, .level_db = 0.5}, {"--level", "0.5"}, "--level: 0.5 is not in -60 to 0"},
        {{.pad_ms = 10001}, {"--pad", "10001"}, "--pad: 10001 is not in 0 to 10000"},
        {{.rate = -1}, {}, "--rate: -1 is not in 1000 to 384000"},
        {{.pad_ms = -2}, {}, "--pad: -2 is not in 0 to 10000"},
        {{.to = "flac"},
         {},
         "--to: flac is none of vox, vox-pcm, vox-mulaw, vox-alaw, wav, wav8, "
         "wav-mulaw, wav-alaw"},
        {{.arith = "exact"}, {}, "--arith: exact is none of reference, product"},
    };
    const std::string expectedStart = "Invalid argument: convert's options: ";
    // An empty source is enough, since the options must be refused before anything is read from
    // it.
    quendle_source* in = quendle_source_memory(nullptr, 0);
    quendle_sink* out = quendle_sink_memory();
    for (const Case& c : cases) {
        EXPECT_EQ(quendle_convert_check(&c.options), QUENDLE_ERROR_INVALID_ARGUMENT) << c.words;
        EXPECT_EQ(quendle_last_failure(), expectedStart + c.words);
        const quendle_run_options run{.convert = c.options};
        EXPECT_EQ(quendle_run_planned(nullptr, 0, &run, nullptr, nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(quendle_last_failure(), expectedStart + c.words);
        EXPECT_EQ(quendle_convert(in, nullptr, out, &c.options, nullptr),
                  QUENDLE_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(quendle_last_failure(), expectedStart + c.words);
        if (c.cli.empty()) continue;
        std::vector<std::string> args = {"convert", "--to", "wav"};
        args.insert(args.end(), c.cli.begin(), c.cli.end());
        // This file does not exist either. Status 2 with the option's words first shows that the
        // option is refused before the input is looked for; a run whose inputs fail ends with 1.
        args.push_back("none.vox");
        const testutil::CliResult r = testutil::RunCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, testing::StartsWith(std::string(c.words) + "\n")) << r.err;
    }
    quendle_sink_free(out);
    quendle_source_free(in);
    // Values at the ends of the ranges are taken, and format names in either case. A rate of 0
    // counts as not given, although it lies outside 1000 to 384000. A level of 0 is a real level,
    // which is why set_level has to say whether one is given.
    const quendle_convert_options taken[] = {
        {},
        {.to = "WAV-MULAW", .rate = 384000, .in_rate = 1000},
        {.pad_ms = QUENDLE_PAD_NONE},
        {.set_level = 1, .level_db = -60, .trim = 1, .pad_ms = 10000},
    };
    for (const quendle_convert_options& options : taken)
        EXPECT_EQ(quendle_convert_check(&options), QUENDLE_OK);
    // Null options stand for the defaults.
    EXPECT_EQ(quendle_convert_check(nullptr), QUENDLE_OK);
}

TEST(Run, TheOutputFormatsAreConvertsInItsOrder) {
    std::vector<std::string> formats;
    // The list has no count: the first index past its end gives null, which ends the loop.
    for (size_t i = 0; const char* name = quendle_output_format(i); ++i)
        formats.emplace_back(name);
    EXPECT_THAT(formats, testing::ElementsAre("vox", "vox-pcm", "vox-mulaw", "vox-alaw", "wav",
                                              "wav8", "wav-mulaw", "wav-alaw"));
    for (const std::string& name : formats) {
        const quendle_convert_options options{.to = name.c_str()};
        EXPECT_EQ(quendle_convert_check(&options), QUENDLE_OK) << name;
    }
}

} // namespace

// An entry refused by the plan fails unrun: the line quendle_failed_line
// gives for it with its refusal is the line quendle-cli writes for it.
TEST_F(RunTree, AFailedLineIsTheLineQuendleCliWritesForTheSameFailure) {
    // The plan is made after this run, with its outputs still in place. That changes nothing here,
    // as skip_existing is not set and the library converts nothing in this test.
    const auto expected = CliLines({"convert", "-R", "--to", "wav"});
    const quendle_plan_options planning{.to = "wav", .out_dir = out.c_str(), .recursive = 1};
    const Plan plan = PlanOf(tree, planning);
    int refused = 0;
    for (std::size_t i = 0; i < quendle_plan_size(plan.get()); ++i) {
        const quendle_planned& e = *quendle_plan_entry(plan.get(), i);
        if (!e.refusal) continue;
        ++refused;
        char* line = nullptr;
        // With no name given, the error text is worded as quendle-cli words it, so the whole line
        // can be compared.
        ASSERT_EQ(quendle_failed_line(&e, e.refusal, nullptr, &line), QUENDLE_OK);
        EXPECT_EQ(line, expected.at(e.input));
        // The line belongs to the caller and must go back through quendle_free before the pointer
        // is used for the next one.
        quendle_free(line);
        // A given name goes before the input and the reason, as in "quendle.dask: /t/a.vox: lost".
        ASSERT_EQ(quendle_failed_line(&e, "lost", "quendle.dask", &line), QUENDLE_OK);
        EXPECT_THAT(line, testing::HasSubstr("\"error\": \"quendle.dask: " + std::string(e.input) +
                                             ": lost\""));
        quendle_free(line);
    }
    EXPECT_EQ(refused, 1);
}

struct ManifestClose {
    void operator()(quendle_manifest* manifest) const { quendle_manifest_close(manifest); }
};
using Manifest = std::unique_ptr<quendle_manifest, ManifestClose>;

Manifest OpenManifest(const std::string& name) {
    quendle_manifest* manifest = nullptr;
    EXPECT_EQ(quendle_manifest_open(name.c_str(), &manifest), QUENDLE_OK) << name;
    return Manifest(manifest);
}

// Opened again, a manifest gets the new run's lines after the old run's,
// each with its newline.
TEST(ManifestHandle, AppendsEachLineWhole) {
    ScratchDir dir;
    const std::string name = dir / "run.jsonl";
    testutil::WriteAll(name, Bytes{'o', 'l', 'd', '\n'});
    // The temporary handle is closed at the end of each write, so the second line comes from a
    // manifest opened anew and shows that opening does not empty the file.
    for (const char* line : {"{\"a\": 1}", "{\"b\": 2}"})
        ASSERT_EQ(quendle_manifest_write(OpenManifest(name).get(), line), QUENDLE_OK);
    const Bytes text = testutil::ReadAll(name);
    EXPECT_EQ(std::string(text.begin(), text.end()), "old\n{\"a\": 1}\n{\"b\": 2}\n");
}

// Opened or written, a manifest the system refuses is the system's failure,
// its errno and the file kept, in quendle-cli's words.
TEST(ManifestHandle, AFailureOfTheSystemsIsAccountedForWithItsErrno) {
    ScratchDir dir;
    quendle_manifest* manifest = nullptr;
    const std::string missing = dir / "missing/m.jsonl";
    // Opening does not make the missing folder. A failure of the system's is a code of 1 or more,
    // unlike QUENDLE_ERROR_INVALID_ARGUMENT for bad options.
    EXPECT_GE(quendle_manifest_open(missing.c_str(), &manifest), 1);
    EXPECT_EQ(manifest, nullptr);
    EXPECT_EQ(quendle_last_failure_errno(), ENOENT);
    EXPECT_EQ(Text(quendle_last_failure_file()), missing);
    EXPECT_THAT(quendle_last_failure(), testing::StartsWith("cannot write the manifest: "));

    // On Linux this device opens normally and fails each write with ENOSPC, so the failure comes
    // from the write and not from the opening.
    const Manifest full = OpenManifest("/dev/full");
    // The failure must show in this very call, so the line cannot be left in a buffer until the
    // manifest is closed.
    EXPECT_GE(quendle_manifest_write(full.get(), "{}"), 1);
    EXPECT_EQ(quendle_last_failure_errno(), ENOSPC);
    EXPECT_EQ(Text(quendle_last_failure()), "cannot write the manifest: Disk full");
    EXPECT_EQ(Text(quendle_last_failure_file()), "/dev/full");
}

TEST(MakeFolder, MakesTheMissingParentsOrSaysWhyNot) {
    ScratchDir dir;
    EXPECT_EQ(quendle_make_folder((dir / "a/b/c").c_str()), QUENDLE_OK);
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
    // A folder that is already there counts as made.
    EXPECT_EQ(quendle_make_folder((dir / "a/b").c_str()), QUENDLE_OK);
    testutil::WriteAll(dir / "file", Bytes{1});
    // A regular file stands where a parent folder is needed, so the system answers ENOTDIR.
    EXPECT_GE(quendle_make_folder((dir / "file/below").c_str()), 1);
    EXPECT_EQ(quendle_last_failure_errno(), ENOTDIR);
    EXPECT_THAT(quendle_last_failure(), testing::StartsWith("cannot make the folder: "));
}
