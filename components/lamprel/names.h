#pragma once

// The names of the ways a VOX file is read (kind, nibble order, arithmetic)
// and of the output formats, both ways: text to value and value to text, as
// quendle-cli, the C interface and the Python package take and give them.
// Text is matched without regard to case. The value-to-text calls of the
// readings are KindName, OrderName and ArithmeticName (analyse.h), of the
// formats InfoOf(format).name (conversions.h); all come from the tables here and
// in OutputFormats().

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/lamprel/adpcmvariant.h"
#include "components/lamprel/analyse.h"
#include "components/lamprel/conversions.h"

namespace lamprel {

template <class T> struct TNamed {
    const char* name;
    T value;
};

// In the order the command line lists them; kinds without "unknown".
std::span<const TNamed<TVoxKind>> KindNames();
std::span<const TNamed<TNibbleOrder>> OrderNames();
std::span<const TNamed<TArithmetic>> ArithmeticNames();

// The value a name stands for; nullopt for any other text ("auto" too).
std::optional<TVoxKind> KindNamed(std::string_view name);
std::optional<TNibbleOrder> OrderNamed(std::string_view name);
std::optional<TArithmetic> ArithmeticNamed(std::string_view name);
std::optional<TOutputFormat> OutputFormatNamed(std::string_view name);

// "auto", which leaves a setting to the analysis, in any case.
bool IsAutoName(std::string_view name);
// Whether given is name, case aside.
bool SameName(std::string_view given, std::string_view name);

// The names of a table, for a command line's list of choices.
template <class T> std::vector<std::string> NamesOf(std::span<const TNamed<T>> table) {
    std::vector<std::string> names;
    for (const auto& entry : table)
        names.emplace_back(entry.name);
    return names;
}
std::vector<std::string> OutputFormatNames();

} // namespace lamprel
