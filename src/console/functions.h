// The functions that procedures call for the time, the date, texts and numbers, and the
// file-existence test. Each takes its arguments by value, returns a new value, and changes no
// console state. Numbers that stand for counts, positions or codes are cut toward zero.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime.h"
#include "core/value.h"

namespace console {

// "hh:mm:ss" on the 24-hour clock.
std::string time_of_day(core::Runtime& rt);
// Today's date as a date value.
core::Value today(core::Runtime& rt);
// "Sunday" to "Saturday"; the empty text for the empty date.
std::string day_name(const core::Value& date);
// The one-character text whose code is the low 8 bits of the number.
std::string character_of_code(double code);
// The text repeated count times; empty for a count of 0 or less, or a result over 64999 bytes.
std::string repetition(std::string_view text, double count);
// count characters from position start (1 is the first). Start 0 counts as 1, a start past the
// end gives the empty text, a negative start counts from the end when it lies within the text
// and counts as 1 otherwise; a count of 0 or less gives the empty text.
std::string part_of_text(std::string_view text, double start, double count);
// Letters a to z turned into A to Z; every other code unchanged.
std::string capitals(std::string_view text);
// The number written at the start of the text after blanks, tabs, carriage returns and line
// feeds: sign, digits, a decimal point with digits. Its decimals are the digits after the point;
// its width is not fixed. 0 when the text starts with no number.
core::Value number_of_text(std::string_view text);
// The whole part, cut toward zero, as a whole number (width 10).
core::Value whole_part(double number);
// The number in its default display form.
std::string number_as_text(const core::Value& number);
// The text without its leading blanks.
std::string without_leading_blanks(std::string_view text);
// True when needle occurs in haystack; false for an empty needle.
bool occurs_in(std::string_view needle, std::string_view haystack);
// True when an ordinary file of that name exists in the current directory; the name is taken
// as the operating system takes it, up to a zero byte; no extension is added. Raises no error.
bool file_exists(core::Runtime& rt, std::string_view name);

}  // namespace console
