// The test JSON reader (see json_value.h).
#include "support/json_value.h"

#include <cctype>
#include <cstdlib>

namespace testsupport {

namespace {

// Reads JSON text by recursive descent into a JsonValue tree, and looks members up in that tree
// afterwards. One offset, at_, is shared by the parsing steps: what a step accepts it moves past,
// so the next one starts where it ended. A whole document is one value and then the end of the
// text; arrays and objects read their contents by calling value() again. The first error throws
// JsonError through all levels, so no partial tree comes back. The parser only refers to the text,
// which must outlive the parse.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    JsonValue document() {
        JsonValue v = value();
        blanks();
        if (at_ != s_.size()) fail("text after the value");
        return v;
    }

private:
    // The offset reported is where at_ stands at the throw, so callers move at_ only past what
    // they have accepted. Being noreturn, it may also end value() and the escape switch without a
    // return or break.
    [[noreturn]] void fail(const std::string& what) const {
        throw JsonError(what + " at offset " + std::to_string(at_));
    }
    void blanks() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    bool take(const std::string& word) {
        // compare() clips at the end of the text, so "nul" simply differs from "null". On a
        // mismatch at_ stays put and the next word can be tried.
        if (s_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }
    void expect(char c) {
        blanks();
        if (at_ >= s_.size() || s_[at_] != c) fail(std::string("expected '") + c + "'");
        ++at_;
    }

    JsonValue value() {
        blanks();
        if (at_ >= s_.size()) fail("no value");
        JsonValue v;
        const char c = s_[at_];
        if (take("null")) return v;
        if (take("true") || take("false")) {
            v.type = JsonValue::Type::Boolean;
            // Both words end in 'e', so the letter before it decides: "true" has 'u' there,
            // "false" has 's'.
            v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
            return v;
        }
        if (c == '"') {
            v.type = JsonValue::Type::String;
            v.string = string();
            return v;
        }
        if (c == '[') {
            ++at_;
            v.type = JsonValue::Type::Array;
            blanks();
            // The empty array is settled before the loop, because the loop demands a value first.
            // That is also why "[1,]" is refused: after the comma value() meets ']' and fails.
            if (at_ < s_.size() && s_[at_] == ']') return ++at_, v;
            for (;;) {
                v.array.push_back(value());
                blanks();
                if (at_ < s_.size() && s_[at_] == ',') { ++at_; continue; }
                expect(']');
                return v;
            }
        }
        if (c == '{') {
            ++at_;
            v.type = JsonValue::Type::Object;
            blanks();
            if (at_ < s_.size() && s_[at_] == '}') return ++at_, v;
            for (;;) {
                blanks();
                if (at_ >= s_.size() || s_[at_] != '"') fail("expected a member name");
                std::string key = string();
                // Names are compared after their escapes are decoded, so the same name spelled two
                // ways still counts as a duplicate.
                for (const auto& [k, _] : v.object)
                    if (k == key) fail("member " + key + " twice");
                expect(':');
                JsonValue member = value();
                v.object.push_back(JsonMember{std::move(key), std::move(member)});
                blanks();
                if (at_ < s_.size() && s_[at_] == ',') { ++at_; continue; }
                expect('}');
                return v;
            }
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at_;
            if (s_[at_] == '-') ++at_;
            if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) fail("a number without digits");
            // "0" and "0.5" pass, while "01" and "-01" are refused.
            if (s_[at_] == '0' && at_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_ + 1])))
                fail("a number with a leading zero");
            while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' ||
                                       s_[at_] == 'e' || s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            v.type = JsonValue::Type::Number;
            v.number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
            return v;
        }
        fail("no value");
    }

    // Expects at_ on the opening quote and leaves it just past the closing one. Member names and
    // string values both come through here.
    std::string string() {
        ++at_;  // the opening quote
        std::string out;
        while (at_ < s_.size() && s_[at_] != '"') {
            // Unsigned, so that bytes from 0x80 up, such as those of UTF-8 text, are not negative
            // and taken for control characters; they are copied unchanged.
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (c < 0x20) fail("a control character in a string");
            if (c != '\\') {
                out += s_[at_++];
                continue;
            }
            ++at_;
            if (at_ >= s_.size()) fail("an escape cut short");
            const char e = s_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (at_ + 4 > s_.size()) fail("a \\u escape cut short");
                    const unsigned long code = std::strtoul(s_.substr(at_, 4).c_str(), nullptr, 16);
                    at_ += 4;
                    if (code > 0xFF) fail("a \\u escape beyond one byte");
                    out += static_cast<char>(code);
                    break;
                }
                default: fail("an unknown escape");
            }
        }
        if (at_ >= s_.size()) fail("a string without its end");
        ++at_;
        return out;
    }

    const std::string& s_;
    std::size_t at_ = 0;
};

}  // namespace

bool JsonValue::has(const std::string& key) const {
    for (const auto& [k, _] : object)
        if (k == key) return true;
    return false;
}

// Scans in document order, which suffices because the parser refuses duplicate names. The
// reference points into this value's own tree and lasts only as long as that is alive and
// unchanged. A value that is no object has an empty member list, so it throws here and has()
// answers false.
const JsonValue& JsonValue::operator[](const std::string& key) const {
    for (const auto& [k, v] : object)
        if (k == key) return v;
    throw JsonError("no member " + key);
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> out;
    for (const auto& [k, _] : object) out.push_back(k);
    return out;
}

JsonValue parse_json(const std::string& text) { return Parser(text).document(); }

}  // namespace testsupport
