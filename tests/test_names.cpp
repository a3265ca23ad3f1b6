// The library's one table of names: every kind, order, arithmetic and
// output format goes to its name and back, in any case; nothing else is
// taken for one of them.

#include <gtest/gtest.h>

#include <string>

#include "components/lamprel/names.h"

namespace {

// Folds only ASCII a to z, so digits and hyphens in a name stay as they are; the copy taken by
// value leaves the table's own text alone.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Works for each enum through two callables: name turns a value into its text, named turns text
// into a value. Going both ways over every entry also shows that no two entries share a name or a
// value.
template <class T, class Name, class Named>
void EveryNameGoesBothWays(std::span<const lamprel::TNamed<T>> table, std::size_t expected,
                           Name name, Named named) {
    // The count is fixed by the caller, so a table that gains or loses an entry fails here until
    // the number is changed too. A failed ASSERT leaves this helper only; the calling test goes on
    // to its next table.
    ASSERT_EQ(table.size(), expected);
    for (const auto& entry : table) {
        EXPECT_STREQ(name(entry.value), entry.name);
        EXPECT_EQ(named(entry.name), entry.value) << entry.name;
        EXPECT_EQ(named(Upper(entry.name)), entry.value) << entry.name;
    }
}

TEST(Names, EveryReadingGoesToItsNameAndBackInAnyCase) {
    EveryNameGoesBothWays(lamprel::KindNames(), 4, lamprel::KindName, lamprel::KindNamed);
    EveryNameGoesBothWays(lamprel::OrderNames(), 2, lamprel::OrderName, lamprel::OrderNamed);
    EveryNameGoesBothWays(lamprel::ArithmeticNames(), 2, lamprel::ArithmeticName,
                          lamprel::ArithmeticNamed);
    // Unknown can be printed but not asked for: KindNamed refuses "unknown" in the last test, so
    // it is not among the four entries above.
    EXPECT_STREQ(lamprel::KindName(lamprel::TVoxKind::Unknown), "unknown");
}

TEST(Names, EveryOutputFormatGoesToItsNameAndBackInAnyCase) {
    const auto formats = lamprel::OutputFormats();
    ASSERT_EQ(formats.size(), 8u);
    EXPECT_EQ(lamprel::OutputFormatNames().size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // Both lists must keep the same order, since they are compared index by index.
        EXPECT_EQ(lamprel::OutputFormatNames()[i], formats[i].name);
        EXPECT_STREQ(lamprel::InfoOf(formats[i].format).name, formats[i].name);
        EXPECT_EQ(lamprel::OutputFormatNamed(formats[i].name), formats[i].format);
        EXPECT_EQ(lamprel::OutputFormatNamed(Upper(formats[i].name)), formats[i].format);
    }
}

TEST(Names, NothingElseIsTakenForAName) {
    // A name has to match whole: a shorter "adp", a longer "adpcmx" and a leading space are all
    // refused. "auto" is no entry in these tables either; IsAutoName recognises it separately.
    for (const char* text : {"", "auto", "AUTO", "adp", "adpcmx", " adpcm", "unknown", "gsm"})
        EXPECT_FALSE(lamprel::KindNamed(text)) << text;
    for (const char* text : {"", "auto", "hi", "middle"})
        EXPECT_FALSE(lamprel::OrderNamed(text)) << text;
    for (const char* text : {"", "auto", "unsure", "ima", "ref"})
        EXPECT_FALSE(lamprel::ArithmeticNamed(text)) << text;
    for (const char* text : {"", "wav16", "vox-", "wav-ulaw", "flac"})
        EXPECT_FALSE(lamprel::OutputFormatNamed(text)) << text;
    EXPECT_TRUE(lamprel::IsAutoName("Auto"));
    EXPECT_FALSE(lamprel::IsAutoName("automatic"));
}

} // namespace
