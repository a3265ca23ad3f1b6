// The one table of codes and texts, and the results that failures become and
// come back from.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Errors.h"

namespace {

using platform::TFileRole;
using platform::TResult;

// The numbers are a contract with callers of the library (and the texts its
// messages): none may move.
TEST(Errors, EveryCodeHasItsNumberAndText) {
    // What one code must answer: its text, and whether IsRefusal and IsFileError hold for it. No
    // row sets both flags, and codes 210 to 213 set neither, so one predicate cannot be written as
    // the negation of the other.
    struct Row {
        int code;
        const char* text;
        bool refusal;
        bool fileError;
    };
    // Codes 200 to 216 stand as bare numbers, so that a renumbered constant cannot carry its row
    // along with it. 1005 has no text of its own and shows the fallback, "I/O error " and the
    // number; 32 reads the same way although it has a name.
    const Row rows[] = {
        {platform::ioFileNotFound, "File not found", false, true},
        {platform::ioSharingViolation, "I/O error 32", false, true},
        {platform::ioDiskFull, "Disk full", false, true},
        {200, "Input file is not a dialogic kind VOX", true, false},
        {201, "Could not open", true, false},
        {202, "This is not a WAVE file.", true, false},
        {203, "WAVE has not fmt chunk", true, false},
        {204, "Failed to read format chunk.", true, false},
        {205, "cant find data", true, false},
        {206, "no data", true, false},
        {207, "WAVE format not supported", true, false},
        {208, "VOX file too large for a WAVE file", true, false},
        {209, "Cannot resample", true, false},
        {210, "Out of memory", false, false},
        {211, "Stopped by a signal", false, false},
        {212, "Invalid argument", false, false},
        {213, "Internal error", false, false},
        {214, "Cannot read this audio file", true, false},
        {215, "The audio file ends before its header says", true, false},
        {216, "Too large for a WAVE file", true, false},
        {1005, "I/O error 1005", false, true},
    };
    // Ties each constant to its literal number, which the rows above leave out. A new code needs
    // an entry here as well as a row there: nothing counts the entries, so a forgotten one goes
    // unnoticed.
    const std::vector<std::pair<int, int>> names{{platform::errNotDialogicVox, 200},
                                                 {platform::errCouldNotOpen, 201},
                                                 {platform::errNotWave, 202},
                                                 {platform::errNoFormatChunk, 203},
                                                 {platform::errFormatChunkUnreadable, 204},
                                                 {platform::errNoDataChunk, 205},
                                                 {platform::errNoData, 206},
                                                 {platform::errWaveFormatUnsupported, 207},
                                                 {platform::errVoxTooLarge, 208},
                                                 {platform::errCannotResample, 209},
                                                 {platform::errOutOfMemory, 210},
                                                 {platform::errStopped, 211},
                                                 {platform::errInvalidArgument, 212},
                                                 {platform::errInternal, 213},
                                                 {platform::errAudioUnreadable, 214},
                                                 {platform::errAudioCutShort, 215},
                                                 {platform::errWaveTooLarge, 216}};
    for (const auto& [name, number] : names)
        EXPECT_EQ(name, number);
    for (const Row& row : rows) {
        // Given a code alone, Failure has to fill in the same text that ErrorText returns. Both
        // are compared with the literal in the row, not with each other, so a change that moved
        // both at once would still show.
        const TResult result = TResult::Failure(row.code);
        EXPECT_FALSE(result.Ok()) << row.code;
        EXPECT_EQ(result.Text, row.text) << row.code;
        EXPECT_EQ(platform::ErrorText(row.code), row.text) << row.code;
        EXPECT_EQ(platform::IsRefusal(row.code), row.refusal) << row.code;
        EXPECT_EQ(platform::IsFileError(row.code), row.fileError) << row.code;
    }
    EXPECT_TRUE(TResult::Success().Ok());
    // The success code must not count as a file error, or a caller that asks IsFileError first
    // would take a success for a failure.
    EXPECT_FALSE(platform::IsFileError(platform::errNone));
}

// What the library raises inside becomes the result its entry points return.
TEST(Errors, WhateverIsRaisedBecomesAResult) {
    struct Row {
        const char* name;
        std::function<TResult()> body;
        TResult expected;
    };
    // An expected result lists its fields in the order code, text, detail, file name, role. The
    // success row expects a default-made TResult, so an empty result has to carry the code of
    // success.
    const Row rows[] = {
        {"success", [] { return TResult::Success(); }, {}},
        {"file error",
         []() -> TResult {
             // EInOutError takes its arguments in another order than TResult: code, file name,
             // role, detail. No text is passed, so the expected "Disk full" has to come from the
             // code.
             throw platform::EInOutError(platform::ioDiskFull, "out.wav", TFileRole::Output,
                                         "file too large");
         },
         {platform::ioDiskFull, "Disk full", "file too large", "out.wav", TFileRole::Output}},
        {"stop", []() -> TResult { throw platform::EStopped(15); },
         TResult::Failure(platform::errStopped)},
        {"refusal found halfway",
         []() -> TResult {
             // EFailed carries a finished result whose own text must survive. Looking the code up
             // again would replace "WAVE format 2 is not supported" with the general text of 207.
             throw platform::EFailed(TResult::Failure(platform::errWaveFormatUnsupported,
                                                      "WAVE format 2 is not supported", {}));
         },
         {platform::errWaveFormatUnsupported, "WAVE format 2 is not supported", "", "",
          TFileRole::Unknown}},
        {"memory", []() -> TResult { throw std::bad_alloc(); },
         TResult::Failure(platform::errOutOfMemory)},
        {"anything else",
         []() -> TResult { throw std::logic_error("broken"); },
         {platform::errInternal, "broken", "", "", TFileRole::Unknown}},
    };
    for (const Row& row : rows) {
        // Catching runs the body and turns what it throws into a result. A bad_alloc ends up with
        // the fixed text of code 210, while a logic_error keeps its what() text, "broken", under
        // errInternal.
        const TResult got = platform::Catching(row.body);
        EXPECT_EQ(got.Code, row.expected.Code) << row.name;
        EXPECT_EQ(got.Text, row.expected.Text) << row.name;
        EXPECT_EQ(got.Detail, row.expected.Detail) << row.name;
        EXPECT_EQ(got.FileName, row.expected.FileName) << row.name;
        EXPECT_EQ(got.Role, row.expected.Role) << row.name;
        // A caller that goes by exceptions gets back what was raised.
        const TResult again = platform::Catching([&] {
            // Throws for a failed result, which the outer Catching converts a second time. For a
            // success it must do nothing, so that the lambda reaches its return.
            platform::RaiseIfFailed(got);
            return TResult::Success();
        });
        EXPECT_EQ(again.Code, got.Code) << row.name;
        EXPECT_EQ(again.Text, got.Text) << row.name;
        EXPECT_EQ(again.Detail, got.Detail) << row.name;
        EXPECT_EQ(again.FileName, got.FileName) << row.name;
    }
}

} // namespace
