// The edit of one entry field's text: the cursor position, typing over or inserting, deleting,
// moving by words, the blanking of a number field by its first character and the decimal point.
// The edit works on the field's writable positions (every position but the "/" of a date).
#pragma once

#include <string>
#include <vector>

#include "console/entry_fields.h"

namespace console {

class FieldEditor {
public:
    FieldEditor(const EntryField& field, std::string text);

    // Applies an editing key (keys that end the edit and Ins are the read's). True when the key
    // carried the cursor past the last position: a character typed there, or the decimal point
    // of a number field without decimals. The edit then ends as with Enter.
    bool apply(int key, bool insert_mode);
    // Brings a cursor that went past the end back to the last position.
    void back_to_last();

    const std::string& text() const { return text_; }
    // The cursor's position in the field: 0 to width - 1, the width once past the end.
    int position() const;

private:
    int count() const { return static_cast<int>(slots_.size()); }
    char at(int slot) const { return text_[slots_[slot]]; }
    void put(int slot, char c) { text_[slots_[slot]] = c; }

    bool type(char c, bool insert_mode);
    bool decimal_point();
    void remove(int slot, int how_many);
    void move_to_end();
    int after_word(int slot) const;       // past the word at slot and the blanks after it
    int next_word_start(int slot) const;  // the next word's start, or slot when there is none
    int word_start_before(int slot) const;
    int last_non_blank() const;

    const EntryField& field_;
    std::string text_;
    std::vector<int> slots_;   // the writable positions, in order
    int cursor_ = 0;           // into slots_; count() once past the end
    bool touched_ = false;     // a key of this edit has moved the cursor or changed the text
    int previous_key_ = 0;
};

}  // namespace console
