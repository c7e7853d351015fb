// A whole headless run of the program on the fixture shop: the dialogue answered, the run, and
// the screen and files looked at afterwards (or while the completion pauses).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/keyboard.h"
#include "data/work_areas.h"
#include "run/program.h"
#include "support/fixture_shop.h"
#include "support/headless.h"

namespace testsupport {

inline constexpr long december_22_2026 = 2461397;  // the fake clock's day as a Julian day number

inline std::string screen_row(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string row(80, ' ');
    for (const auto& [col, text] : texts) row.replace(col, text.size(), text);
    return row;
}

inline const std::string blank_row(80, ' ');

struct WholeRun {
    explicit WholeRun(ShopOptions options = {}) : shop(h.dir, options) {}

    // "y" to confirm, Enter to begin, the starting invoice number and Enter.
    void answer_dialogue(const char* invoice = "1000") {
        h.terminal.type('y');
        h.terminal.type(console::keys::enter);
        h.terminal.type_text(invoice);
        h.terminal.type(console::keys::enter);
    }
    int run() { return run::run_program(h.rt); }
    // Row 0 as the pause of the completion finds it (empty when the run never reaches the pause).
    const std::string& row0_during_pause() {
        h.terminal.on_idle = [this] {
            if (row0_at_pause_.empty() && h.rt.memory.procedure() == "DELAY") row0_at_pause_ = h.row(0);
        };
        return row0_at_pause_;
    }

    bool prompt_on_row_0(const char* text, int col) const { return h.row(0).compare(col, strlen(text), text) == 0; }
    // Row 0 the first time the prompt stands at its column there, which is then answered with
    // the key (after `before_answer`); empty when the prompt never shows.
    const std::string& row0_at_prompt(const char* prompt, int col, int answer, std::function<void()> before_answer = {}) {
        h.terminal.on_idle = [this, prompt, col, answer, before_answer] {
            if (!row0_at_prompt_.empty() || !prompt_on_row_0(prompt, col)) return;
            row0_at_prompt_ = h.row(0);
            if (before_answer) before_answer();
            h.terminal.type(answer);
        };
        return row0_at_prompt_;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> all;
        for (int r = 0; r < 25; ++r) all.push_back(h.row(r));
        return all;
    }
    void expect_all_areas_empty() {
        for (int n = 1; n <= data::WorkAreas::count; ++n) EXPECT_EQ(h.areas.area(n), nullptr) << "work area " << n;
    }
    void expect_emptied(const std::string& table) const {
        expect_file_bytes(h.dir, table, FixtureShop::emptied_table(shop.table(table), 26, 12, 22));
    }
    void expect_untouched(const std::string& table) const {
        expect_file_bytes(h.dir, table, shop.table(table).dbf.bytes());
    }

    Headless h;
    FixtureShop shop;

private:
    std::string row0_at_pause_;
    std::string row0_at_prompt_;
};

}  // namespace testsupport
