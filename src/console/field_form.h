// What an entry field shows and takes, by the kind of its variable and its picture:
//   character  the value itself, as many positions as it is long; the picture "!" (or "!!...")
//              turns the letters a to z into capitals
//   number     with a digit picture ("999999", decimals after a "."), as many positions as the
//              picture has; without one, its display width. Shown right-aligned with the field's
//              decimals; takes digits, "+", "-" and the decimal point
//   date       8 positions mm/dd/yy, the "/" fixed; takes digits
//   logical    1 position, "T" or "F"; takes T, F, Y and N
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/entry_fields.h"
#include "core/value.h"

namespace console {

// Character, number, date and logical values can be edited in a field; arrays and "no value" not.
bool editable_kind(core::Kind kind);

// The field for the variable's value: its kind, width and decimals. The value must be editable.
EntryField make_field(int row, int col, std::string variable, std::string picture, const core::Value& value);

// The text the field shows for the value, exactly the field's width.
std::string field_form(const EntryField& field, const core::Value& value);

// True for a position that holds a fixed character the edit passes over (the "/" of a date).
bool fixed_position(const EntryField& field, int position);

// The character a typed key puts into the field (a capital for "!"), or 0 when the field refuses
// the key. Keys without a character are always refused.
int accepted_character(const EntryField& field, int key);

// The value the field's text stands for, given the variable's former value (a number keeps the
// larger of its former width and the field width) and the current year (a two-digit year is taken
// within the 100 years around it). Nothing when the text is no date, or no logical value.
std::optional<core::Value> field_value(const EntryField& field, std::string_view text,
                                       const core::Value& former, int this_year);

}  // namespace console
