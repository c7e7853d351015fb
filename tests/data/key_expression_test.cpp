// Key expressions: the keys they form from record bytes, their kinds, and the errors of names
// that are no fields, values of the wrong kind and text that does not parse.
#include "data/key_expression.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using core::ErrorKind;
using core::Kind;

// NAME C 10 at 1, QTY N 5 at 11, PRICE N 8.2 at 16, SOLD D 8 at 24, PAID L 1 at 32, NOTE M 10 at 33.
std::vector<data::Field> fields() {
    // Offsets count from 1 because byte 0 of a record stands before the first field. Each offset
    // is the one before plus that field's width (1 + 10 = 11, 11 + 5 = 16), and NOTE ends at 33 +
    // 10 = 43, the record length. A changed width moves every later offset and the layout that
    // record() writes.
    return {{"NAME", 'C', 10, 0, 1},  {"QTY", 'N', 5, 0, 11}, {"PRICE", 'N', 8, 2, 16},
            {"SOLD", 'D', 8, 0, 24},  {"PAID", 'L', 1, 0, 32}, {"NOTE", 'M', 10, 0, 33}};
}

// A record written out field by field: each value exactly as it stands in the file.
std::vector<std::uint8_t> record(const std::string& name, const std::string& qty, const std::string& price,
                                 const std::string& sold) {
    // The leading blank is byte 0. PAID and NOTE are the same in each record built here: "F", and
    // nine blanks with a 1.
    std::string r = " " + name + qty + price + sold + "F" + "         1";
    // The four arguments must come padded to 10, 5, 8 and 8 bytes; a short one would shift every
    // field after it. The check is an EXPECT because ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_EQ(r.size(), 43u) << "fixture record of the wrong length";
    return {r.begin(), r.end()};
}

// The last day of 1999, so that adding one day has to carry through day, month and year.
const std::vector<std::uint8_t> apple = record("apple     ", "   12", " 1234.50", "19991231");
// Blank in every byte, PAID and NOTE too, which record() cannot give.
const std::vector<std::uint8_t> blank(43, ' ');

// Compiles text against fields() for tests that need a working key. After a failed check it
// throws, because taking the value out of an empty optional would be undefined; the exception ends
// the calling test.
data::KeyExpression compiled(const std::string& text) {
    data::KeyCompileResult r = data::compile_key_expression(text, fields());
    EXPECT_TRUE(r.expression.has_value()) << text << ": " << core::error_text(r.error);
    if (!r.expression) throw std::runtime_error("does not compile: " + text);
    return std::move(*r.expression);
}

// The record is held by pointer, so it must outlive the table: apple and blank are at namespace
// scope, others are locals declared before their table.
struct TextCase {
    const char* expression;
    const std::vector<std::uint8_t>* record;
    std::string value;
};

TEST(KeyExpression, CharacterValues) {
    // 2.25 is exact in binary, so one decimal is a true half: it must give 2.3, and -2.3 when
    // negated. The blank date must come out of DTOS as eight blanks.
    const auto priced = record("b         ", "  -12", "    2.25", "        ");
    // Trailing blanks are part of each value. On the blank record STR(qty,5) gives four blanks and
    // a 0, hence 10 + 4 blanks before the 0 and 10 after it. A number too wide for its STR is all
    // asterisks: 12 in width 1 is "*". The minus operator moves the left side's trailing blanks to
    // the end, so name-'x' is "applex" and five blanks. A SUBSTR start of 0 counts as 1.
    const TextCase cases[] = {
        {"name", &apple, "apple     "},
        {"NaMe", &apple, "apple     "},
        {"UPPER(name)", &apple, "APPLE     "},
        {"uppe(name)", &apple, "APPLE     "},
        {"UPPE(name)+STR(qty,5)+UPPE(name)", &apple, "APPLE        12APPLE     "},
        {"UPPE(name)+STR(qty,5)+UPPE(name)", &blank, std::string(14, ' ') + "0" + std::string(10, ' ')},
        {"LOWER(UPPER(name))", &apple, "apple     "},
        {"STR(qty)", &apple, "        12"},
        {"STR(qty,4)", &priced, " -12"},
        {"STR(price,8,2)", &apple, " 1234.50"},
        {"STR(price,6,1)", &priced, "   2.3"},   // halves round away from zero
        {"STR(0-price,6,1)", &priced, "  -2.3"},
        // rounded on the number as written, as the screen shows it: 1.005 is held just below
        // 1.005 in binary yet rounds up
        {"STR(1.005,8,2)", &apple, "    1.01"},
        {"STR(0.125,6,2)", &apple, "  0.13"},
        {"STR(0-0.004,6,2)", &apple, "  0.00"},
        {"STR(qty,1)", &apple, "*"},
        {"STR(price,3,1)", &apple, "***"},
        {"STR(qty+price,8,2)", &apple, " 1246.50"},
        {"DTOS(sold)", &apple, "19991231"},
        {"DTOS(sold+1)", &apple, "20000101"},
        {"DTOS(sold)", &priced, "        "},
        {"DTOC(sold)", &apple, "12/31/99"},
        {"DTOC(sold)", &blank, "  /  /  "},
        {"SUBSTR(name,2,3)", &apple, "ppl"},
        {"SUBS(name,4)", &apple, "le     "},
        {"SUBSTR(name,0,2)", &apple, "ap"},
        {"SUBSTR(name,11)", &apple, ""},
        {"LEFT(name,3)", &apple, "app"},
        {"RIGHT(TRIM(name),3)", &apple, "ple"},
        {"RIGHT(name,20)", &apple, "apple     "},
        {"TRIM(name)+'!'", &apple, "apple!"},
        {"RTRI(name)+'!'", &apple, "apple!"},
        {"LTRIM(STR(qty,5))", &apple, "12"},
        {"name-'x'", &apple, "applex     "},
        {"'abc'+[def]+\"g\"", &apple, "abcdefg"},
        {" ( name + 'z' ) ", &apple, "apple     z"},
    };
    for (const TextCase& c : cases) {
        data::KeyExpression key = compiled(c.expression);
        EXPECT_EQ(key.kind(), Kind::Character) << c.expression;
        // The record is passed from byte 0, since field offsets count from there. Comparing as
        // strings makes the length count as well.
        EXPECT_EQ(std::string(key.character_value(c.record->data())), c.value) << c.expression;
    }
}

// The kind is checked beside the value because a date is also read through numeric_value, as a day
// number; the value alone would not tell 2451545 the date from 2451545 the number.
struct NumberCase {
    const char* expression;
    const std::vector<std::uint8_t>* record;
    Kind kind;
    double value;
};

TEST(KeyExpression, NumericAndDateValues) {
    const auto negative = record("x         ", "  -3 ", "   -0.5 ", "20000101");
    // Each field starts or ends badly in its own way: digits broken by a letter, no digits at all,
    // and a date whose last character is no digit, which must count as blank (0) and not as a
    // shortened date.
    const auto junk = record("x         ", "1x2  ", "abc     ", "2000130x");
    // Day 2451545 is 1 January 2000, so sold on apple is 2451544 and 31 days before the new year
    // is 2451514, 1 December 1999. A number may stand on either side of a date in a sum and the
    // result stays a date; a date less a date is a number.
    const NumberCase cases[] = {
        {"qty", &apple, Kind::Number, 12},
        {"qty", &negative, Kind::Number, -3},
        {"qty", &blank, Kind::Number, 0},
        {"qty", &junk, Kind::Number, 1},  // the number ends where the digits do
        {"price", &apple, Kind::Number, 1234.5},
        {"price", &negative, Kind::Number, -0.5},
        {"price", &junk, Kind::Number, 0},
        {"qty+price", &apple, Kind::Number, 1246.5},
        {"qty-1.5", &apple, Kind::Number, 10.5},
        {"sold", &negative, Kind::Date, 2451545},
        {"sold", &apple, Kind::Date, 2451544},
        {"sold", &blank, Kind::Date, 0},
        {"sold", &junk, Kind::Date, 0},
        {"sold+1", &apple, Kind::Date, 2451545},
        {"1+sold", &apple, Kind::Date, 2451545},
        {"sold-31", &negative, Kind::Date, 2451514},
        {"sold-sold", &apple, Kind::Number, 0},
    };
    for (const NumberCase& c : cases) {
        data::KeyExpression key = compiled(c.expression);
        EXPECT_EQ(key.kind(), c.kind) << c.expression;
        // Exact comparison is sound here because each expected value is a whole number or ends in
        // .5, which a double holds exactly.
        EXPECT_EQ(key.numeric_value(c.record->data()), c.value) << c.expression;
    }
}

// The value of a numeric field, from 1 to 20 bytes: blanks, an optional sign, digits and decimals;
// what follows is ignored, and a field holding none of it is 0. Each field is tried first in its
// record (the bytes after it digits), after a field of digits, and last in a record that ends
// with it, as the last record of a block read, whose keys are formed over a block of two records.
struct FieldNumberCase {
    // The size of the string is the declared width of the field, so rows with zero bytes give
    // their length explicitly; a plain literal would stop at the first zero.
    std::string field;
    double value;
};

TEST(KeyExpression, NumericFieldValues) {
    // Above 2^53 doubles lie 2 apart, so sixteen nines fall midway between two of them and go to
    // the even one, 1e16. A minus sign with zero or no digits after it gives -0.0. The characters
    // '/' and ':' are the neighbours of the digits in ASCII, and \xb9 is '9' with the high bit
    // set; none of them may be taken for a digit. A tab is not a blank, so what follows it is not
    // read.
    const FieldNumberCase cases[] = {
        {"1", 1},
        {"7", 7},
        {" ", 0},
        {"        ", 0},
        {std::string(20, ' '), 0},
        {"    12", 12},
        {"123456", 123456},
        {"000042", 42},
        {"00000000", 0},
        {"12345678", 12345678},
        {" 1234567", 1234567},
        {"       9", 9},
        {"123456789", 123456789},
        {"        1", 1},
        {"    98765432101", 98765432101},
        {"999999999999999", 999999999999999},           // 15 digits
        {" 123456789012345", 123456789012345},          // 15 digits in 16 bytes
        {"1234567890123456", 1234567890123456},         // 16 digits
        {"9999999999999999", 1e16},                     // the nearest double
        {"0000000000000000", 0},
        {"    1234567890123456", 1234567890123456},
        {"12345678901234567890", 12345678901234567168.0},  // the nearest double
        {"00000000000000000001", 1},
        {"-0", -0.0},
        {"    -0", -0.0},
        {"  -", -0.0},
        {"-12", -12},
        {"  +7", 7},
        {"-9999999", -9999999},
        {"-999999999999999", -999999999999999},
        {"  12.50", 12.5},
        {"-123.45", -123.45},
        {"   0.001", 0.001},
        {".5", 0.5},
        {"12.", 12},
        {"  .", 0},
        {"1.5.3", 1.5},
        {"   1234567.25", 1234567.25},
        {"12a", 12},
        {"1 2", 1},
        {"  12  ", 12},
        {"1e5", 1},
        {"  1:", 1},
        {"9:99", 9},
        {"1/2", 1},
        {"   /", 0},
        {"\t5", 0},
        {"x123", 0},
        {std::string("\0\0\0", 3), 0},
        {std::string("12\0\0", 4), 12},
        {"99\xff", 99},
        {"       \xb9", 0},
        {"12345678 ", 12345678},
        {"1234567 8", 1234567},
        {" 12345678 1", 12345678},
        {"       1 2345678", 1},
        {"  123456789012345 ", 123456789012345},
    };
    for (const FieldNumberCase& c : cases) {
        const int width = static_cast<int>(c.field.size());
        std::uint8_t expected[8];
        // Copied from the host's own double, so the comparison expects a little-endian host. The
        // bytes also tell -0.0 from 0.0, by 0x80 in the last one.
        std::memcpy(expected, &c.value, 8);  // the key is the double's bytes, little-endian
        // The field's offset, and the record around it: what stands before and after the field.
        const struct {
            // In "first", reading past the width would turn "12" into 129999999999; in "after
            // digits", reading ahead of the offset would pick up sevens. In "alone" nothing
            // follows the field, so the second record's field ends with the buffer.
            const char* where;
            std::string before, after;
        } places[] = {{"first", "", "9999999999"}, {"after digits", "77777777777", ""}, {"alone", "", ""}};
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(place.where) + " '" + c.field + "'");
            std::vector<data::Field> fields;
            // Byte 0 is the blank put in front of the text below. With the eleven sevens before
            // it, NUM moves to offset 12.
            int offset = 1;
            if (!place.before.empty()) {
                fields.push_back({"BEFORE", 'C', static_cast<int>(place.before.size()), 0, offset});
                offset += static_cast<int>(place.before.size());
            }
            fields.push_back({"NUM", 'N', width, 0, offset});
            if (!place.after.empty())
                fields.push_back({"AFTER", 'C', static_cast<int>(place.after.size()), 0, offset + width});
            // The pieces must stand in the same order as the fields declared above, or the offsets
            // would point at the wrong bytes.
            const std::string text = " " + place.before + c.field + place.after;
            const std::vector<std::uint8_t> one(text.begin(), text.end());
            std::vector<std::uint8_t> two(one);
            // The second copy is taken from one, not from two itself, because a vector may not
            // insert a range of its own elements.
            two.insert(two.end(), one.begin(), one.end());

            data::KeyCompileResult r = data::compile_key_expression("num", fields);
            ASSERT_TRUE(r.expression.has_value());
            const double value = r.expression->numeric_value(one.data());
            EXPECT_EQ(value, c.value);
            // -0.0 and 0.0 compare equal, so the sign needs its own check.
            EXPECT_EQ(std::signbit(value), std::signbit(c.value));
            std::uint8_t keys[16];
            // Two records, one.size() bytes apart, into keys of 8 bytes each. The second key must
            // match as well, which shows that both the record and the key position move on by the
            // right step.
            r.expression->form_keys(two.data(), one.size(), 2, keys, 8);
            EXPECT_EQ(std::memcmp(keys, expected, 8), 0);
            EXPECT_EQ(std::memcmp(keys + 8, expected, 8), 0);
        }
    }
}

TEST(KeyExpression, KeysAreCutOrPaddedToTheKeyLengthAndNumbersStoredAsDoubles) {
    data::KeyExpression name = compiled("name");
    std::uint8_t key[12];
    name.form_key(apple.data(), key, 4);
    // The key has no zero byte at its end, so its length is given when it is turned into a string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 4), "appl");
    name.form_key(apple.data(), key, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 12), "apple       ");

    data::KeyExpression sold = compiled("sold");
    const auto first_of_2000 = record("x         ", "    1", "    1.00", "20000101");
    // The key buffer is used again: a numeric key takes its first 8 bytes, and only those are
    // compared.
    sold.form_key(first_of_2000.data(), key, 8);
    // 2451545.0 as a little-endian IEEE double.
    const std::uint8_t expected[8] = {0x00, 0x00, 0x00, 0x80, 0x2C, 0xB4, 0x42, 0x41};
    EXPECT_EQ(std::memcmp(key, expected, 8), 0);
}

TEST(KeyExpression, TextIsKeptExactlyAsGiven) {
    const std::string text = "  UPPE(name)+STR(qty,5) ";
    // The blanks at both ends and the short form UPPE must survive; text() gives back the source,
    // not a tidied form.
    EXPECT_EQ(compiled(text).text(), text);
}

// What the error must carry: the model is the function's full name or the operator's pattern, and
// the operands are the values it was refused for. Both are empty where the error has none.
struct ErrorCase {
    const char* expression;
    ErrorKind kind;
    const char* model;
    std::vector<core::Value> operands;
};

TEST(KeyExpression, ErrorsInTheIndexKeyContext) {
    using core::Value;
    const ErrorCase cases[] = {
        {"nosuch", ErrorKind::UndefinedIdentifier, "", {Value::character("NOSUCH")}},
        {"UPPER(cu_name)", ErrorKind::UndefinedIdentifier, "", {Value::character("CU_NAME")}},
        {"UPPER(qty)", ErrorKind::TypeMismatch, "UPPER", {Value::num(0, 5, 0)}},
        {"UPPE(qty)", ErrorKind::TypeMismatch, "UPPER", {Value::num(0, 5, 0)}},
        {"STR(qty,'5')", ErrorKind::TypeMismatch, "STR", {Value::num(0, 5, 0), Value::character("5")}},
        {"name+qty", ErrorKind::TypeMismatch, "_1 + _2", {Value::character("          "), Value::num(0, 5, 0)}},
        {"sold+sold", ErrorKind::TypeMismatch, "_1 + _2", {Value::date(0), Value::date(0)}},
        {"qty-sold", ErrorKind::TypeMismatch, "_1 - _2", {Value::num(0, 5, 0), Value::date(0)}},
        {"paid", ErrorKind::TypeMismatch, "", {}},
        {"note", ErrorKind::TypeMismatch, "", {}},
        {"", ErrorKind::ExpressionError, "", {}},
        {"UPPER(name", ErrorKind::ExpressionError, "", {}},
        {"name +", ErrorKind::ExpressionError, "", {}},
        {"name name", ErrorKind::ExpressionError, "", {}},
        {"UPP(name)", ErrorKind::ExpressionError, "", {}},
        {"UPPERX(name)", ErrorKind::ExpressionError, "", {}},
        {"FOO(name)", ErrorKind::ExpressionError, "", {}},
        {"STR(qty,5,2,1)", ErrorKind::ExpressionError, "", {}},
        {"SUBSTR(name)", ErrorKind::ExpressionError, "", {}},
        {"'unterminated", ErrorKind::ExpressionError, "", {}},
        {"name*2", ErrorKind::ExpressionError, "", {}},
    };
    for (const ErrorCase& c : cases) {
        const data::KeyCompileResult r = data::compile_key_expression(c.expression, fields());
        ASSERT_FALSE(r.expression.has_value()) << c.expression;
        EXPECT_EQ(r.error.kind, c.kind) << c.expression;
        EXPECT_TRUE(r.error.in_index_key) << c.expression;
        EXPECT_EQ(r.error.model, c.model) << c.expression;
        // Stops the test on a different count, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(r.error.operands.size(), c.operands.size()) << c.expression;
        for (std::size_t i = 0; i < c.operands.size(); ++i) {
            // Kind, text and number are compared; the width in Value::num(0, 5, 0) is not.
            EXPECT_EQ(r.error.operands[i].kind, c.operands[i].kind) << c.expression;
            EXPECT_EQ(r.error.operands[i].text, c.operands[i].text) << c.expression;
            EXPECT_EQ(r.error.operands[i].number, c.operands[i].number) << c.expression;
        }
    }
}

// The nesting limit lies somewhere from 60 to 99 pairs of parentheses: 60 must still compile and
// 100 must not. The chain of 2000 additions has no parentheses, so it needs a bound of its own.
// Both refusals must come back as an ordinary error in the result.
TEST(KeyExpression, DeepNestingAndEndlessChainsAreRefusedNotCrashed) {
    const std::string nested = std::string(100, '(') + "name" + std::string(100, ')');
    EXPECT_EQ(data::compile_key_expression(nested, fields()).error.kind, ErrorKind::ExpressionError);
    std::string chain = "name";
    for (int i = 0; i < 2000; ++i) chain += "+name";
    EXPECT_EQ(data::compile_key_expression(chain, fields()).error.kind, ErrorKind::ExpressionError);
    EXPECT_TRUE(data::compile_key_expression(std::string(60, '(') + "name" + std::string(60, ')'), fields()).expression);
}

}  // namespace

// The checker takes a stored expression in other letter case for the run's: names match without
// regard to case, a text constant does not.
TEST(KeyExpression, TextsThatDifferOnlyInTheLetterCaseOfNames) {
    // The two texts are compared as they stand, without fields, so names need not exist and a
    // trailing blank or UPPE for UPPER makes them differ. In [a"b] the quote is part of the
    // constant and opens no other, so the x after the bracket is a name again and its case is
    // ignored.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"note_invo", "NOTE_INVO", true},
        {"UPPER(cu_cpu)", "upper(CU_CPU)", true},
        {"UPPE(sold_to)+STR(sold_tono,5)", "uppe(SOLD_TO)+str(SOLD_TONO,5)", true},
        {"cu_name+\"ab\"", "CU_NAME+\"ab\"", true},
        {"cu_name+\"ab\"", "cu_name+\"AB\"", false},
        {"cu_name+'ab'", "cu_name+'aB'", false},
        {"cu_name+[ab]", "CU_NAME+[Ab]", false},
        {"cu_name+[a\"b]+x", "CU_NAME+[a\"b]+X", true},
        {"note_invo", "note_cuno", false},
        {"note_invo", "note_invo ", false},
        {"UPPER(cu_cpu)", "UPPE(cu_cpu)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(data::same_but_letter_case(c.a, c.b), c.same) << c.a << " / " << c.b;
}
