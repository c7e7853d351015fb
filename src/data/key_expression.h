// Key expressions of index files: compiled once against a table's fields, then evaluated straight
// from the bytes of a record, without allocating, to form index keys.
//
// The language:
//   expression := operand { ("+" | "-") operand }
//   operand    := field | "text" | 'text' | [text] | number | "(" expression ")" | name "(" args ")"
// Field names are matched without regard to case (10 significant characters). Character, numeric
// and date fields can be used; logical and memo fields cannot form keys. "+" joins texts, adds
// numbers, and adds a number of days to a date; "-" joins texts with the first one's trailing
// blanks moved to the end, subtracts numbers, days from a date, or one date from another.
// Built-in functions, each also known by any shortening of its name to four or more letters
// ("UPPE" for UPPER):
//   UPPER(c) LOWER(c)      ASCII letters only
//   STR(n [, w [, d]])     n rounded to d decimals (default 0) as the screen rounds it (half
//                          away from zero on the number as written, core/decimal_text.h),
//                          right-aligned in w characters (default 10); w asterisks when it
//                          does not fit
//   DTOS(d)                "YYYYMMDD"; DTOC(d) "MM/DD/YY"; blanks for the blank date
//   SUBSTR(c, start [, n]) LEFT(c, n) RIGHT(c, n) TRIM(c) RTRIM(c) LTRIM(c)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/value.h"
#include "data/work_areas.h"

namespace data {

struct KeyCompileResult;

class KeyExpression {
public:
    // The text exactly as it was given.
    const std::string& text() const { return text_; }
    // Character, Number or Date.
    core::Kind kind() const;

    // Each record given is a whole record of the table whose fields the expression was compiled on.

    // The character value on a record (valid until the next evaluation).
    std::string_view character_value(const std::uint8_t* record);
    // The numeric value on a record; for a date its Julian day number (0 for the blank date).
    double numeric_value(const std::uint8_t* record);
    // The key of a record: a character value cut or padded with blanks to key_length; a numeric
    // or date value as an 8-byte little-endian IEEE double.
    void form_key(const std::uint8_t* record, std::uint8_t* key, std::size_t key_length);
    // The keys of count records lying record_length bytes apart, into keys lying key_length apart.
    void form_keys(const std::uint8_t* records, std::size_t record_length, std::size_t count, std::uint8_t* keys,
                   std::size_t key_length);

private:
    friend class KeyCompiler;
    friend KeyCompileResult compile_key_expression(std::string text, const std::vector<Field>& fields);

    KeyExpression() = default;

    enum class Op : std::uint8_t {
        CharField, NumField, DateField, Text, Number,
        Join, JoinTrimmed, Add, Subtract, DateAdd, DaysAdd, DateSubtract, DateDifference,
        Upper, Lower, Str, Dtos, Dtoc, Substr, Left, Right, Trim, Ltrim,
    };
    struct Node {
        Op op = Op::Text;
        core::Kind kind = core::Kind::Character;
        std::size_t max_length = 0;  // character nodes: the longest value they can give
        int offset = 0;              // fields: position and length within the record
        int length = 0;
        std::string text;            // text constants
        double number = 0;           // number constants
        bool in_words = false;       // numeric fields: read 8 bytes at a time (1 to 16 bytes long, in a
                                     // record of at least 8)
        int width = 0;               // numbers: display width and decimals (for error operands)
        int decimals = 0;
        int args[3] = {-1, -1, -1};
        int arg_count = 0;
    };

    std::size_t text_at(int node, const std::uint8_t* record, std::uint8_t* out) const;
    double number_at(int node, const std::uint8_t* record) const;
    // The value of a numeric field on a record.
    static double field_number(const Node& field, const std::uint8_t* record);
    // The value of one node as a memory value (for the operands of error reports).
    core::Value value_of(int node, const std::uint8_t* record);

    std::string text_;
    std::vector<Node> nodes_;
    int root_ = -1;
    std::vector<std::uint8_t> work_;  // room for the longest character value
};

struct KeyCompileResult {
    std::optional<KeyExpression> expression;
    // When there is no expression: the error to hand to the error reporting, in the index key
    // context. An error of no operator or function has no model; the index operation gives it its
    // own name.
    core::ErrorReport error;
};

// Compiles the text against the fields of a table: a name that is no field is an undefined
// identifier (the name in capitals as _1), a value of the wrong kind a type mismatch, text that
// does not parse an expression error.
KeyCompileResult compile_key_expression(std::string text, const std::vector<Field>& fields);

// Whether two texts are one expression but for the letter case of its names (fields, functions),
// which the language matches without regard to case; a text constant keeps its bytes.
bool same_but_letter_case(std::string_view a, std::string_view b);

}  // namespace data
