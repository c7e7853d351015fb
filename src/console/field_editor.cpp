// Editing an entry field's text.
#include "console/field_editor.h"

#include <algorithm>

#include "console/display_form.h"
#include "console/field_form.h"
#include "console/functions.h"
#include "console/keyboard.h"

namespace console {

FieldEditor::FieldEditor(const EntryField& field, std::string text) : field_(field), text_(std::move(text)) {
    for (int position = 0; position < static_cast<int>(text_.size()); ++position)
        if (!fixed_position(field_, position)) slots_.push_back(position);
}

int FieldEditor::position() const { return cursor_ < count() ? slots_[cursor_] : field_.width; }

void FieldEditor::back_to_last() { cursor_ = std::min(cursor_, count() - 1); }

// Home and Ctrl-A share the code 1, End and Ctrl-F the code 6, Ctrl-Right and Ctrl-B the code 2:
// the edit sees only the code, so the named key's action is the one taken.
bool FieldEditor::apply(int key, bool insert_mode) {
    const std::string before = text_;
    const int from = cursor_;
    bool left_field = false;
    if (const int c = accepted_character(field_, key)) {
        left_field = type(static_cast<char>(c), insert_mode);
    } else {
        switch (key) {
            case keys::left:  // also Ctrl-S
                if (cursor_ > 0) --cursor_;
                break;
            case keys::right:  // also Ctrl-D
                if (cursor_ < count() - 1) ++cursor_;
                break;
            case keys::home:  // also Ctrl-A
                cursor_ = previous_key_ == keys::home && at(cursor_) == ' ' ? next_word_start(cursor_) : 0;
                break;
            case keys::end:  // also Ctrl-F
                move_to_end();
                break;
            case keys::ctrl_left:  // also Ctrl-Z
                cursor_ = word_start_before(cursor_);
                break;
            case keys::ctrl_right:  // also Ctrl-B
                cursor_ = next_word_start(cursor_);
                break;
            case keys::backspace:
                if (cursor_ > 0) remove(--cursor_, 1);
                break;
            case keys::del:  // also Ctrl-G
                remove(cursor_, 1);
                break;
            case keys::ctrl('T'):
                remove(cursor_, after_word(cursor_) - cursor_);
                break;
            case keys::ctrl('Y'):
                for (int s = cursor_; s < count(); ++s) put(s, ' ');
                break;
            default:  // Tab, function keys, Alt with a letter, ...: ignored
                break;
        }
    }
    if (cursor_ != from || text_ != before) touched_ = true;
    previous_key_ = key;
    return left_field;
}

bool FieldEditor::type(char c, bool insert_mode) {
    const bool number = field_.kind == core::Kind::Number;
    if (number && !touched_) {  // the first character replaces the whole number
        for (int s = 0; s < count(); ++s) put(s, ' ');
        cursor_ = 0;
    }
    if (number && c == '.') return decimal_point();
    if (insert_mode)
        for (int s = count() - 1; s > cursor_; --s) put(s, at(s - 1));
    put(cursor_, c);
    return ++cursor_ == count();
}

// The number typed so far, shown right-aligned; the cursor goes past the whole-number positions.
bool FieldEditor::decimal_point() {
    text_ = number_form(number_of_text(text_).number, field_.width, field_.decimals);
    if (field_.decimals == 0) {
        cursor_ = count();
        return true;
    }
    cursor_ = std::max(0, count() - field_.decimals);
    return false;
}

void FieldEditor::remove(int slot, int how_many) {
    for (int s = slot; s < count(); ++s) put(s, s + how_many < count() ? at(s + how_many) : ' ');
}

// After the last non-blank character; the last position when the text is full, blank, or holds a
// character only in its first position, and when End is pressed again.
void FieldEditor::move_to_end() {
    const int last = last_non_blank();
    const bool to_last = previous_key_ == keys::end || last <= 0 || last == count() - 1;
    cursor_ = to_last ? count() - 1 : last + 1;
}

int FieldEditor::after_word(int slot) const {
    while (slot < count() && at(slot) != ' ') ++slot;
    while (slot < count() && at(slot) == ' ') ++slot;
    return slot;
}

int FieldEditor::next_word_start(int slot) const {
    const int next = after_word(slot);
    return next < count() ? next : slot;
}

int FieldEditor::word_start_before(int slot) const {
    while (slot > 0 && at(slot - 1) == ' ') --slot;
    while (slot > 0 && at(slot - 1) != ' ') --slot;
    return slot;
}

int FieldEditor::last_non_blank() const {
    for (int s = count() - 1; s >= 0; --s)
        if (at(s) != ' ') return s;
    return -1;
}

}  // namespace console
