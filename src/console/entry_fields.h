// Entry fields and the read: pending input fields for memory variables, edited in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/value.h"

namespace platform {
class Clock;
}

namespace console {

class Keyboard;
class Screen;

struct EntryField {
    int row = 0;
    int col = 0;
    std::string variable;  // name in capitals
    std::string picture;
    core::Kind kind = core::Kind::Character;
    int width = 0;
    int decimals = 0;  // number fields: the picture's decimal places, or the value's without one
};

class EntryFields {
public:
    // The fields stand for memory variables (a missing one goes to the error reporting), are
    // drawn on the screen and edited with the keyboard's keys; a two-digit year is taken around
    // the clock's.
    EntryFields(Screen& screen, Keyboard& keyboard, core::ErrorHandler& errors, core::Memory& memory,
                platform::Clock& clock)
        : screen_(screen), keyboard_(keyboard), errors_(errors), memory_(memory), clock_(clock) {}

    // Makes a field at row, col for the named variable and draws it in the unselected colour.
    // A missing variable is an undefined-identifier error.
    void add(int row, int col, std::string_view variable, std::string_view picture);
    // Edits the pending fields in order; afterwards the cursor is at row 23, column 0.
    void read();
    void discard() { fields_.clear(); }
    const std::vector<EntryField>& pending() const { return fields_; }
    bool insert_mode() const { return insert_mode_; }

private:
    struct Edit {
        int ending_key = 0;                  // Enter also for a field filled to its end
        std::optional<core::Value> changed;  // what the changed text stands for
        std::string text;                    // the field's text as the edit left it
    };

    // The variable's value, or nullptr once the error reporting has given the operation up: a
    // missing variable is an undefined identifier, a value of another kind a type mismatch.
    const core::Value* field_variable(std::string_view name, std::optional<core::Kind> kind);
    Edit edit(const EntryField& field, const core::Value& on_entry);
    void draw(const EntryField& field, const std::string& text, std::uint8_t attribute);
    void place_cursor(const EntryField& field, int position);
    void show_status();

    Screen& screen_;
    Keyboard& keyboard_;
    core::ErrorHandler& errors_;
    core::Memory& memory_;
    platform::Clock& clock_;
    std::vector<EntryField> fields_;
    bool insert_mode_ = false;  // lasts from one read to the next
};

}  // namespace console
