// Entry fields and the read: making and drawing fields, the status indicator, and the keys that
// end the edit of a field and move the read on.
#include "console/entry_fields.h"

#include "console/field_editor.h"
#include "console/field_form.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/errors.h"
#include "platform/clock.h"

namespace console {

namespace {

constexpr int status_row = 0, status_col = 60;
constexpr int row_after_read = 23;

bool ends_edit(int key) {
    switch (key) {
        case keys::enter:       // also Ctrl-M
        case keys::down:        // also Ctrl-X
        case keys::ctrl('J'):
        case keys::up:          // also Ctrl-E
        case keys::ctrl_home:
        case keys::ctrl_end:    // also Ctrl-W, the same code: both go to the last field
        case keys::pgup:        // also Ctrl-R
        case keys::pgdn:        // also Ctrl-C
        case keys::ctrl('U'):
        case keys::esc:
        case keys::alt_c: return true;
        default: return false;
    }
}

}  // namespace

const core::Value* EntryFields::field_variable(std::string_view name, std::optional<core::Kind> kind) {
    for (;;) {
        const core::Value* value = memory_.find(name);
        core::ErrorReport report;
        if (!value) {
            report.kind = core::ErrorKind::UndefinedIdentifier;
            report.operands = {core::Value::character(core::variable_name(name))};
        } else if (!editable_kind(value->kind) || (kind && value->kind != *kind)) {
            report.kind = core::ErrorKind::TypeMismatch;
            report.by_command = true;
        } else {
            return value;
        }
        if (!errors_.report(report)) return nullptr;
    }
}

void EntryFields::add(int row, int col, std::string_view variable, std::string_view picture) {
    const core::Value* value = field_variable(variable, std::nullopt);
    if (!value) return;
    screen_.move_to(row, col);
    fields_.push_back(make_field(screen_.row(), screen_.col(), core::variable_name(variable),
                                 std::string(picture), *value));
    draw(fields_.back(), field_form(fields_.back(), *value), screen_.colours().unselected);
}

void EntryFields::read() {
    std::size_t i = 0;
    while (i < fields_.size()) {
        const EntryField& field = fields_[i];
        const core::Value* current = field_variable(field.variable, field.kind);
        if (!current) {  // given up: the read passes over the field
            ++i;
            continue;
        }
        const core::Value on_entry = *current;
        draw(field, field_form(field, on_entry), screen_.colours().enhanced);
        show_status();
        const Edit result = edit(field, on_entry);
        if (result.changed) memory_.assign(field.variable, *result.changed);
        // Drawn from the value assigned; a text that stands for no value (left by Esc) as typed.
        draw(field, result.changed ? field_form(field, *result.changed) : result.text,
             screen_.colours().unselected);

        bool read_ends = false;
        switch (result.ending_key) {
            case keys::enter: ++i; break;  // after the last field the read ends
            case keys::down:
            case keys::ctrl('J'):
                if (i + 1 < fields_.size()) ++i;
                break;
            case keys::up:
                if (i > 0) --i;
                break;
            case keys::ctrl_home: i = 0; break;
            case keys::ctrl_end: i = fields_.size() - 1; break;
            case keys::pgup:
            case keys::pgdn: read_ends = true; break;
            case keys::ctrl('U'):  // the same field again, without the changes of this edit
                if (result.changed) memory_.assign(field.variable, on_entry);
                break;
            case keys::esc:  // the variable as on entry; the screen keeps what was typed
                if (result.changed) memory_.assign(field.variable, on_entry);
                read_ends = true;
                break;
            case keys::alt_c: keyboard_.interrupt_prompt(); break;
        }
        if (read_ends) break;
    }
    screen_.move_to(row_after_read, 0);
}

EntryFields::Edit EntryFields::edit(const EntryField& field, const core::Value& on_entry) {
    const std::string form = field_form(field, on_entry);
    if (field.width == 0) return {keys::enter, std::nullopt, form};  // no position to edit
    const std::uint8_t enhanced = screen_.colours().enhanced;
    FieldEditor editor(field, form);
    for (;;) {
        place_cursor(field, editor.position());
        int key = keyboard_.next_key();
        if (key == keys::ins) {  // also Ctrl-V
            insert_mode_ = !insert_mode_;
            show_status();
            continue;
        }
        if (!ends_edit(key)) {
            const bool filled = editor.apply(key, insert_mode_);
            draw(field, editor.text(), enhanced);
            if (!filled) continue;
            key = keys::enter;  // confirm is off: filling the field leaves it
        }
        if (editor.text() == form) return {key, std::nullopt, form};
        const std::optional<core::Value> value =
            field_value(field, editor.text(), on_entry, clock_.now().year);
        // A text that is no date (or no logical value) does not leave the field, except by the
        // keys that drop the changes or interrupt.
        if (!value && key != keys::esc && key != keys::ctrl('U') && key != keys::alt_c) {
            editor.back_to_last();
            continue;
        }
        return {key, value, editor.text()};
    }
}

void EntryFields::draw(const EntryField& field, const std::string& text, std::uint8_t attribute) {
    screen_.move_to(field.row, field.col);
    screen_.set_output_attribute(attribute);
    screen_.write_text(text);
    screen_.set_output_attribute(screen_.colours().standard);
}

// The cell of a position: a field runs on from row to row as written text does.
void EntryFields::place_cursor(const EntryField& field, int position) {
    const int cell = (field.row * Screen::cols + field.col + position) % (Screen::rows * Screen::cols);
    screen_.move_to(cell / Screen::cols, cell % Screen::cols);
}

void EntryFields::show_status() {
    screen_.show_at(status_row, status_col, core::Value::character(insert_mode_ ? "Ins" : "   "));
}

}  // namespace console
