/*
 * Translates between option names and enum values through constant tables, one for each part of a
 * reading. Named searches a table by text and NameOf by value, and the public functions apply them
 * to the right table; output formats are looked up in OutputFormats() instead.
 */
#include "components/lamprel/names.h"

#include <algorithm>
#include <array>

namespace lamprel {
namespace {

// TVoxKind::Unknown has no entry, so no text can select it and KindName must handle it itself.
constexpr std::array<TNamed<TVoxKind>, 4> kKinds{{{"adpcm", TVoxKind::Adpcm},
                                                  {"pcm", TVoxKind::Pcm},
                                                  {"mulaw", TVoxKind::MuLaw},
                                                  {"alaw", TVoxKind::ALaw}}};
constexpr std::array<TNamed<TNibbleOrder>, 2> kOrders{
    {{"high", TNibbleOrder::HighFirst}, {"low", TNibbleOrder::LowFirst}}};
constexpr std::array<TNamed<TArithmetic>, 2> kArithmetics{
    {{"reference", TArithmetic::Reference}, {"product", TArithmetic::Product}}};

// Folds only ASCII letters, whatever the locale; other bytes compare as they are.
constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Callers pass the span from KindNames() and its like, not the array, because T cannot be deduced
// through the conversion from array to span.
template <class T> std::optional<T> Named(std::span<const TNamed<T>> table, std::string_view name) {
    for (const auto& entry : table)
        if (SameName(name, entry.name)) return entry.value;
    return std::nullopt;
}

// The value must have an entry, since the search result is dereferenced directly; a new enum value
// needs its table row first.
template <class T> const char* NameOf(std::span<const TNamed<T>> table, T value) {
    return std::find_if(table.begin(), table.end(),
                        [value](const TNamed<T>& entry) { return entry.value == value; })
        ->name;
}

} // namespace

bool SameName(std::string_view given, std::string_view name) {
    // Giving both ends of both ranges makes names of different length unequal, so "pc" does not
    // match "pcm".
    return std::equal(given.begin(), given.end(), name.begin(), name.end(),
                      [](char a, char b) { return Lower(a) == Lower(b); });
}

bool IsAutoName(std::string_view name) {
    return SameName(name, "auto");
}

std::span<const TNamed<TVoxKind>> KindNames() {
    // The span views a static array and stays valid for the whole run.
    return kKinds;
}
std::span<const TNamed<TNibbleOrder>> OrderNames() {
    return kOrders;
}
std::span<const TNamed<TArithmetic>> ArithmeticNames() {
    return kArithmetics;
}

std::optional<TVoxKind> KindNamed(std::string_view name) {
    return Named(KindNames(), name);
}
std::optional<TNibbleOrder> OrderNamed(std::string_view name) {
    return Named(OrderNames(), name);
}
std::optional<TArithmetic> ArithmeticNamed(std::string_view name) {
    return Named(ArithmeticNames(), name);
}

std::optional<TOutputFormat> OutputFormatNamed(std::string_view name) {
    for (const auto& f : OutputFormats())
        if (SameName(name, f.name)) return f.format;
    return std::nullopt;
}

std::vector<std::string> OutputFormatNames() {
    std::vector<std::string> names;
    for (const auto& f : OutputFormats())
        names.emplace_back(f.name);
    return names;
}

const char* KindName(TVoxKind kind) {
    return kind == TVoxKind::Unknown ? "unknown" : NameOf(KindNames(), kind);
}

const char* OrderName(TNibbleOrder order) {
    return NameOf(OrderNames(), order);
}

const char* ArithmeticName(TArithmetic arithmetic) {
    return NameOf(ArithmeticNames(), arithmetic);
}

// Gives nullptr for a hint other than these two, so callers must test before using it as text.
const char* RateHintName(TRateHint hint) {
    return hint == TRateHint::Rate8000             ? "8000"
           : hint == TRateHint::Rate6000OrWideband ? "6000-or-wideband"
                                                   : nullptr;
}

} // namespace lamprel
