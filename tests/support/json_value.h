// A small JSON reader for tests: parses a whole document strictly (one value, nothing after it but
// white space) into a tree a test can walk, and refuses anything else with the offset where it
// failed. Written here, apart from the system's JSON writer, so that a fault there cannot hide.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct JsonMember;

struct JsonValue {
    enum class Type { Null, Boolean, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;  // \uXXXX below 0x100 as that byte
    std::vector<JsonValue> array;
    std::vector<JsonMember> object;  // in document order

    bool is(Type t) const { return type == t; }
    bool has(const std::string& key) const;
    // The member of that name; throws when there is none.
    const JsonValue& operator[](const std::string& key) const;
    // The member names, in document order.
    std::vector<std::string> keys() const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

JsonValue parse_json(const std::string& text);

}  // namespace testsupport
