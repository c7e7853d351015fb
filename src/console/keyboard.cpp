// The keyboard: type-ahead list, key wait with its time limit, and the interrupt keys.
#include "console/keyboard.h"

#include <string>

#include "console/screen.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace console {

namespace {

constexpr long hundredths_per_day = 8640000;
// The longest a wait blocks on the terminal between two readings of the clock.
constexpr int pass_ms = 10;

bool is_interrupt_key(int key) { return key == keys::alt_c || key == keys::ctrl_s || key == keys::alt_d; }

bool is_yes(int key) { return key == 'Y' || key == 'y' || key == 'T' || key == 't'; }

}  // namespace

void Keyboard::wait_for_input(int max_ms) {
    if (terminal_.end_requested()) throw core::quit_at(memory_, core::Ending::EndSignal);
    if (const auto key = terminal_.wait_key(max_ms)) type_ahead(*key);
}

void Keyboard::type_ahead(int key) {
    if (is_interrupt_key(key)) typeahead_.clear();
    else if (typeahead_.size() >= typeahead_size) return;
    typeahead_.push_back(key);
}

bool Keyboard::wait_for_key(double hundredths) {
    screen_.refresh();
    const long start = clock_.now().hundredths;
    for (;;) {
        if (!typeahead_.empty()) return true;
        long passed = clock_.now().hundredths - start;
        if (passed < 0) passed += hundredths_per_day;  // the wait ran past midnight
        if (hundredths > 0 && passed >= hundredths) return false;
        wait_for_input(pass_ms);
    }
}

int Keyboard::take() {
    last_key_ = typeahead_.front();
    typeahead_.pop_front();
    return last_key_;
}

void Keyboard::drop_typeahead() {
    typeahead_.clear();
    while (terminal_.wait_key(0)) {
    }
}

void Keyboard::check_interrupt() {
    wait_for_input(0);
    if (!typeahead_.empty() && is_interrupt_key(typeahead_.front())) act_on(take());
}

int Keyboard::key_wait(double seconds) {
    if (!wait_for_key(seconds * 100)) return 0;
    const int key = take();
    if (!is_interrupt_key(key)) return key;
    act_on(key);
    return 0;
}

int Keyboard::next_key() {
    wait_for_key(0);
    return take();
}

void Keyboard::act_on(int interrupt_key) {
    if (interrupt_key == keys::alt_c) interrupt_prompt();
    else if (interrupt_key == keys::ctrl_s) pause();
    // Alt-D has no effect in this program.
}

void Keyboard::pause() {
    drop_typeahead();
    wait_for_key(0);
    if (take() == keys::alt_c) interrupt_prompt();
}

int Keyboard::continue_prompt(std::string_view text) {
    // What was typed ahead is dropped before the prompt shows, so that a key sent once the
    // prompt is seen always answers it.
    drop_typeahead();
    const int row = screen_.row(), col = screen_.col();
    const std::uint8_t attribute = screen_.output_attribute();
    screen_.set_output_attribute(screen_.colours().standard);

    screen_.clear_row_rest(0, 0);
    screen_.show_at(0, 0, core::Value::character(fatal_line(text)));
    screen_.show_at(0, 61, core::Value::character("  Continue? "));
    wait_for_key(0);
    const int key = take();

    screen_.clear_row_rest(0, 0);
    screen_.move_to(row, col);
    screen_.set_output_attribute(attribute);
    return key;
}

std::string fatal_line_text(const std::string& procedure, int line, std::string_view text) {
    std::string shown = "proc " + procedure;
    if (line != 0) shown += " line " + std::to_string(line);
    shown += ", ";
    shown += text;
    return shown;
}

std::string Keyboard::fatal_line(std::string_view text) const {
    return fatal_line_text(memory_.procedure(), memory_.line(), text);
}

void Keyboard::interrupt_prompt() {
    if (!is_yes(continue_prompt("paused...")))
        throw core::quit_at(memory_, core::Ending::InterruptPrompt, fatal_line("paused..."));
}

}  // namespace console
