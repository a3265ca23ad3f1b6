/*
 * Parses one line of JSON by recursive descent: ParseJsonLine makes a JsonReader over the caller's
 * text, and its Line() reads a value, which in turn reads the values nested in it. The reading
 * methods share one position, FAt, which moves forward past what each has taken. Failures found
 * here end in Fail, whose message carries that position and the text.
 */
#pragma once

// Reads one line of JSON as the command line writes it (an object of
// strings, numbers, null, and objects and arrays of those), so that a test checks what a
// script would read, not the text's spacing.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace testutil {

struct JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

// The order of the alternatives is a rule: IsNull() tests index 0 and JsonReader::Line() index 3.
// The accessors throw std::bad_variant_access when the value is of another kind.
struct JsonValue {
    // null, a string, a number, an object, an array
    std::variant<std::monostate, std::string, double, std::shared_ptr<JsonObject>,
                 std::shared_ptr<JsonArray>>
        value;

    bool IsNull() const { return value.index() == 0; }
    const std::string& Text() const { return std::get<std::string>(value); }
    double Number() const { return std::get<double>(value); }
    const JsonObject& Object() const { return *std::get<std::shared_ptr<JsonObject>>(value); }
    const JsonArray& Array() const { return *std::get<std::shared_ptr<JsonArray>>(value); }
    // at() throws std::out_of_range for a missing key, whereas a key holding null returns a value
    // whose IsNull() is true.
    const JsonValue& operator[](const std::string& key) const { return Object().at(key); }
};

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : FText(text) {}

    // The whole text as one object; throws std::runtime_error where it is not.
    JsonObject Line() {
        JsonValue v = Value();
        Space();
        // Anything but spaces after the value is refused, so two objects on a line fail.
        if (FAt != FText.size() || v.value.index() != 3) Fail("not one object");
        return v.Object();
    }

  private:
    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error(std::string(what) + " at " + std::to_string(FAt) + ": " + FText);
    }
    void Space() {
        while (FAt < FText.size() && FText[FAt] == ' ')
            ++FAt;
    }
    void Expect(char c) {
        Space();
        if (FAt >= FText.size() || FText[FAt] != c) Fail("unexpected character");
        ++FAt;
    }
    // The first character past the spaces picks the kind; what is neither quote, brace, bracket
    // nor null is read as a number.
    JsonValue Value() {
        Space();
        if (FAt >= FText.size()) Fail("no value");
        const char c = FText[FAt];
        if (c == '"') return {String()};
        if (c == '{') return {Object()};
        if (c == '[') return {Array()};
        if (FText.compare(FAt, 4, "null") == 0) {
            FAt += 4;
            return {};
        }
        std::size_t used = 0;
        const double number = std::stod(FText.substr(FAt), &used);
        // stod reports how many characters it took: for "12.5}" used is 4, leaving FAt on the
        // brace.
        FAt += used;
        return {number};
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (FAt < FText.size() && FText[FAt] != '"') {
            char c = FText[FAt++];
            if (c == '\\') {
                if (FAt >= FText.size()) Fail("cut escape");
                c = FText[FAt++];
                if (c == 'u') {
                    out += static_cast<char>(std::stoi(FText.substr(FAt, 4), nullptr, 16));
                    FAt += 4;
                    continue;
                }
            }
            out += c;
        }
        Expect('"');
        return out;
    }
    std::shared_ptr<JsonObject> Object() {
        Expect('{');
        auto object = std::make_shared<JsonObject>();
        Space();
        // Tested before the loop, because the loop expects a key at once. A repeated key keeps its
        // last value.
        if (FAt < FText.size() && FText[FAt] == '}') {
            ++FAt;
            return object;
        }
        for (;;) {
            std::string key = String();
            Expect(':');
            (*object)[key] = Value();
            Space();
            if (FAt < FText.size() && FText[FAt] == ',') {
                ++FAt;
                continue;
            }
            Expect('}');
            return object;
        }
    }

    std::shared_ptr<JsonArray> Array() {
        Expect('[');
        auto array = std::make_shared<JsonArray>();
        Space();
        if (FAt < FText.size() && FText[FAt] == ']') {
            ++FAt;
            return array;
        }
        for (;;) {
            array->push_back(Value());
            Space();
            if (FAt < FText.size() && FText[FAt] == ',') {
                ++FAt;
                continue;
            }
            Expect(']');
            return array;
        }
    }

    // A reference, so the text must outlive the reader.
    const std::string& FText;
    std::size_t FAt = 0;
};

inline JsonObject ParseJsonLine(const std::string& line) {
    return JsonReader(line).Line();
}

} // namespace testutil
