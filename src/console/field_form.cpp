// Field forms: widths per kind, the text shown for a value, the characters taken, and the value
// read back from the text.
#include "console/field_form.h"

#include <algorithm>

#include "console/display_form.h"
#include "console/functions.h"
#include "core/date.h"
#include "platform/ascii.h"

namespace console {

namespace {

constexpr int date_width = 8;
// The same limit that number_form applies, so a field made without a picture records the decimal
// places its text really shows.
constexpr int most_decimals = 15;

// Only a picture made up entirely of "!" counts; an empty or mixed one leaves the case of letters
// alone.
bool capitals_picture(std::string_view picture) {
    return !picture.empty() && picture.find_first_not_of('!') == std::string_view::npos;
}


// A right-aligned text fitted into the field: blanks before it, or "*" in every position when
// its digits do not all fit, so that a number is never shown cut.
std::string fit_right(const std::string& text, int width) {
    // The text arrives padded to the value's own width, which may exceed the field's, so only what
    // follows the blanks is measured.
    const std::size_t start = text.find_first_not_of(' ');
    const std::string digits = start == std::string::npos ? std::string() : text.substr(start);
    if (static_cast<int>(digits.size()) > width) return std::string(width, '*');
    return std::string(width - digits.size(), ' ') + digits;
}

std::string fit_left(std::string text, int width) {
    text.resize(width, ' ');
    return text;
}

// A pair of digits of a date, blanks before them allowed; -1 when it holds anything else.
int date_part(std::string_view two) {
    // " 5" gives 5, while "5 " and two blanks give -1.
    const std::size_t start = two.find_first_not_of(' ');
    if (start == std::string_view::npos) return -1;
    int value = 0;
    for (char c : two.substr(start)) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<core::Value> date_value(std::string_view text, int this_year) {
    // Tested first because date_part refuses blanks: a cleared field is the empty date, a real
    // value, and not an unreadable text.
    if (text.find_first_not_of(" /") == std::string_view::npos) return core::Value::date(0);
    const int month = date_part(text.substr(0, 2));
    const int day = date_part(text.substr(3, 2));
    const int yy = date_part(text.substr(6, 2));
    if (month < 0 || day < 0 || yy < 0) return std::nullopt;
    const int first_year = this_year - 50;
    // Picks the one year ending in yy within the hundred years from first_year. With this_year
    // 2024 the span starts at 1974: 30 gives -1944 % 100 = -44, then 56, so 2030; 80 gives 1980.
    // Adding 100 is needed because the remainder of a negative number is negative in C++.
    const int year = first_year + ((yy - first_year) % 100 + 100) % 100;
    const std::optional<long> julian = core::julian_day_of_real_date({year, month, day});
    if (!julian) return std::nullopt;
    return core::Value::date(*julian);
}

}  // namespace

bool editable_kind(core::Kind kind) {
    return kind == core::Kind::Character || kind == core::Kind::Number || kind == core::Kind::Date ||
           kind == core::Kind::Logical;
}

// The width is settled here from the value of the moment; field_form later fits whatever the
// variable then holds into it.
EntryField make_field(int row, int col, std::string variable, std::string picture, const core::Value& value) {
    EntryField field;
    field.row = row;
    field.col = col;
    field.variable = std::move(variable);
    field.kind = value.kind;
    switch (value.kind) {
        // An empty text makes a field of width 0, which the read passes as if Enter had been
        // pressed.
        case core::Kind::Character: field.width = static_cast<int>(value.text.size()); break;
        case core::Kind::Number:
            if (picture.empty()) {
                field.decimals = std::clamp(value.decimals, 0, most_decimals);
                // Measured from the form itself, since a value's width may be 0: with 2 decimals
                // that comes to 10 + 3 = 13 positions.
                field.width = static_cast<int>(number_form(value.number, value.width, field.decimals).size());
            } else {
                const std::size_t point = picture.find('.');
                // "999.99" has its point at 3 and size 6, giving 2 decimals and width 6.
                field.decimals = point == std::string::npos ? 0 : static_cast<int>(picture.size() - point - 1);
                field.width = static_cast<int>(picture.size());
            }
            break;
        case core::Kind::Date: field.width = date_width; break;
        default: field.width = 1; break;
    }
    // Moved last, as the number case above still reads the picture.
    field.picture = std::move(picture);
    return field;
}

// EntryFields::edit compares the edited text with this form to tell whether anything changed, so
// the same field and value must give the same text.
std::string field_form(const EntryField& field, const core::Value& value) {
    switch (field.kind) {
        case core::Kind::Character: {
            const std::string text = fit_left(value.text, field.width);
            return capitals_picture(field.picture) ? capitals(text) : text;
        }
        case core::Kind::Number:
            return fit_right(number_form(value.number, value.width, field.decimals), field.width);
        default: return fit_left(display_form(value), field.width);
    }
}

// FieldEditor leaves these positions out of its slots, so the slashes stay where date_value
// expects them.
bool fixed_position(const EntryField& field, int position) {
    return field.kind == core::Kind::Date && (position == 2 || position == 5);
}

// 0 means the key is no character for this field, and FieldEditor::apply then treats it as an
// editing key.
int accepted_character(const EntryField& field, int key) {
    if (key < 0x20 || key > 0xFF) return 0;
    const char c = static_cast<char>(key);
    const bool digit = c >= '0' && c <= '9';
    switch (field.kind) {
        case core::Kind::Character:
            return capitals_picture(field.picture) ? static_cast<unsigned char>(platform::ascii_upper(c)) : key;
        case core::Kind::Number: return (digit || c == '+' || c == '-' || c == '.') ? key : 0;
        case core::Kind::Date: return digit ? key : 0;
        case core::Kind::Logical: {
            const char upper = platform::ascii_upper(c);
            return (upper == 'T' || upper == 'F' || upper == 'Y' || upper == 'N') ? upper : 0;
        }
        default: return 0;
    }
}

std::optional<core::Value> field_value(const EntryField& field, std::string_view text,
                                       const core::Value& former, int this_year) {
    switch (field.kind) {
        case core::Kind::Character: return core::Value::character(std::string(text));
        case core::Kind::Number:
            // A narrow picture does not shrink the variable's display width: former 10 and field 6
            // keep 10, while a former width of 0 becomes 6.
            return core::Value::num(number_of_text(text).number, std::max(former.width, field.width),
                                    field.decimals);
        case core::Kind::Date: return date_value(text, this_year);
        case core::Kind::Logical:
            if (text == "T" || text == "Y") return core::Value::boolean(true);
            if (text == "F" || text == "N") return core::Value::boolean(false);
            // A blank logical field has no value, so the edit goes on unless Esc, Ctrl-U or Alt-C
            // ended it.
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace console
