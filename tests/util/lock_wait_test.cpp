// FILELOCK and RECLOCK against another station (a second process holding region locks): the box
// while the lock is refused, the screen back exactly afterwards, the passes of one second, the
// scoping of YN and S_SCN.
#include "util/lock_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "data/table_ops.h"
#include "support/dbf_builder.h"
#include "support/headless.h"
#include "support/lock_holder.h"
#include "support/variables.h"

namespace {

using core::Value;

constexpr std::uint64_t record_byte(std::uint32_t n) { return 1000000000ull + n; }
constexpr std::uint64_t whole_table = 1000000001ull;
constexpr std::uint64_t whole_table_length = 1000000000ull;

// The three box lines as they appear from column 23.
struct Box {
    std::string top, middle, bottom;
};
Box box(int inner, const std::string& text) {
    return {"\xC9" + std::string(inner, '\xCD') + "\xBB", "\xBA" + text + "\xBA",
            "\xC8" + std::string(inner, '\xCD') + "\xBC"};
}
const Box file_box = box(33, " File is Locked, Please Wait.... ");
const Box record_box = box(32, " Record Locked, Please Wait ... ");

class LockWait : public ::testing::Test {
protected:
    LockWait() {
        auto table = testsupport::DbfBuilder().field("CODE", 'C', 4);
        for (const char* code : {"R001", "R002", "R003", "R004", "R005", "R006"}) table.record({code});
        h.dir.write("STOCK.DBF", table.bytes());
        // Something on every row to restore, in more than one colour, and the cursor elsewhere.
        console::Screen& screen = h.console.screen;
        for (int r = 0; r < 25; ++r) {
            screen.set_colour(r % 2 ? "W+/B" : "GR+/N");
            screen.show_at(r, r, Value::character("row " + std::to_string(r) + " \xF1\xF2 text"));
        }
        screen.set_colour("W/R");
        screen.move_to(3, 10);
        before = screen.page();
    }

    data::Table& open(bool shared) {
        data::use_table(h.rt, "STOCK", shared);
        if (!h.areas.current()) throw std::runtime_error("the fixture table did not open");
        return *h.areas.current();
    }
    long now() { return h.clock.now().hundredths; }
    std::string box_row(int row, std::size_t width) const { return h.row(row).substr(23, width); }

    testsupport::Headless h;
    std::string path = h.dir.file("STOCK.DBF");
    platform::ScreenBytes before;
};

TEST_F(LockWait, RecordHeldElsewhereShowsTheBoxUntilItIsReleased) {
    data::Table& t = open(/*shared=*/true);
    t.go_to(5);
    testsupport::LockHolder other(path, record_byte(5), 1);
    const long start = now();
    Box seen;
    std::uint8_t box_attribute = 0, beside_box = 0;
    h.terminal.on_idle = [&] {
        if (other.holding() && now() >= start + 250) {
            seen = {box_row(7, 34), box_row(8, 34), box_row(9, 34)};
            box_attribute = h.attr(8, 40);
            beside_box = h.console.screen.char_at(8, 57);
            other.release();
        }
    };
    util::reclock(h.rt, {Value::character("N")});

    EXPECT_EQ(seen.top, record_box.top);
    EXPECT_EQ(seen.middle, record_box.middle);
    EXPECT_EQ(seen.bottom, record_box.bottom);
    EXPECT_EQ(box_attribute, 0x47) << "drawn in the current colour";
    EXPECT_EQ(beside_box, before[8 * 160 + 57 * 2]);
    EXPECT_EQ(h.console.screen.page(), before) << "the screen comes back exactly";
    EXPECT_EQ(h.terminal.page(), before);
    EXPECT_EQ(h.console.screen.row(), 9);
    EXPECT_EQ(h.console.screen.col(), 57) << "the cursor stays after the box";
    EXPECT_GE(now(), start + 300) << "granted at the test after the pass in which it was released";
    EXPECT_LT(now(), start + 310);
    EXPECT_EQ(t.locked_record, 5u);
    EXPECT_TRUE(testsupport::region_locked(path, record_byte(5), 1));
}

TEST_F(LockWait, AnotherRecordReturnsAtOnce) {
    data::Table& t = open(/*shared=*/true);
    testsupport::LockHolder other(path, record_byte(5), 1);
    t.go_to(6);
    const long start = now();
    util::reclock(h.rt, {});
    EXPECT_LT(now(), start + 10);
    EXPECT_EQ(h.console.screen.page(), before);
    EXPECT_EQ(h.console.screen.row(), 3);
    EXPECT_EQ(h.console.screen.col(), 10);
    EXPECT_EQ(t.locked_record, 6u);
}

TEST_F(LockWait, AnExclusiveTableReturnsAtOnceWithNothingShown) {
    open(/*shared=*/false);  // held alone: no other station can even open it to lock it
    int presents_with_box = 0;
    h.terminal.on_idle = [&] { presents_with_box += h.terminal.page() != before; };
    const long start = now();
    util::filelock(h.rt, {});
    util::reclock(h.rt, {});
    EXPECT_LT(now(), start + 10);
    EXPECT_EQ(presents_with_box, 0);
    EXPECT_EQ(h.console.screen.page(), before);
    EXPECT_EQ(h.console.screen.row(), 3);
    EXPECT_EQ(h.console.screen.col(), 10);
}

TEST_F(LockWait, FilelockWaitsForAnyRecordLockHeldElsewhere) {
    data::Table& t = open(/*shared=*/true);
    testsupport::LockHolder other(path, record_byte(3), 1);
    Box seen;
    h.terminal.on_idle = [&] {
        if (other.holding() && h.console.screen.char_at(7, 23) == 0xC9) {
            seen = {box_row(7, 35), box_row(8, 35), box_row(9, 35)};
            other.release();
        }
    };
    util::filelock(h.rt, {});
    EXPECT_EQ(seen.top, file_box.top);
    EXPECT_EQ(seen.middle, file_box.middle);
    EXPECT_EQ(seen.bottom, file_box.bottom);
    EXPECT_EQ(h.console.screen.page(), before);
    EXPECT_EQ(h.console.screen.col(), 58);
    EXPECT_TRUE(t.table_locked);
}

TEST_F(LockWait, ReclockWaitsWhileTheTableIsHeldElsewhere) {
    data::Table& t = open(/*shared=*/true);
    t.go_to(2);
    testsupport::LockHolder other(path, whole_table, whole_table_length);
    const long start = now();
    h.terminal.on_idle = [&] {
        if (now() >= start + 150) other.release();
    };
    util::reclock(h.rt, {});
    EXPECT_GE(now(), start + 200);
    EXPECT_EQ(t.locked_record, 2u);
}

TEST_F(LockWait, AKeyShortensOnePassOnly) {
    // Released 2.2 s in: without a key the passes end at 1, 2 and 3 s; a key at 0.5 s moves them
    // to 0.5, 1.5 and 2.5 s, and is taken.
    for (bool key : {false, true}) {
        data::Table& t = open(/*shared=*/true);
        t.go_to(5);
        testsupport::LockHolder other(path, record_byte(5), 1);
        const long start = now();
        bool typed = false;
        h.terminal.on_idle = [&] {
            if (key && !typed && now() >= start + 50) {
                h.terminal.type('x');
                typed = true;
            }
            if (other.holding() && now() >= start + 220) other.release();
        };
        util::reclock(h.rt, {});
        const long expected_end = start + (key ? 250 : 300);
        EXPECT_GE(now(), expected_end) << key;
        EXPECT_LT(now(), expected_end + 10) << key;
        h.terminal.on_idle = nullptr;
        EXPECT_EQ(h.console.keyboard.key_wait(0.05), 0) << "the key was taken";
        data::close_table(h.rt);
    }
}

TEST_F(LockWait, ACallersScreenImageIsAssignedAndNothingOfTheCallIsLeft) {
    open(/*shared=*/false);
    h.console.clear_screen();
    std::string expected_image = "20 F2 47";  // the blank screen in W/R, written out
    for (int i = 0; i < 8; ++i) expected_image += " F1 F0 20";
    expected_image += " F1 4F 20";
    h.in_procedure("CALLER", [&] {
        h.rt.memory.declare_private("S_SCN", Value::character("old"));
        util::filelock(h.rt, {Value::character("N")});
        const std::vector<std::uint8_t> image(testsupport::variable(h.rt.memory, "S_SCN").text.begin(),
                                              testsupport::variable(h.rt.memory, "S_SCN").text.end());
        EXPECT_EQ(image, testsupport::hex(expected_image));
        EXPECT_EQ(h.rt.memory.find("YN"), nullptr);
    });
    h.in_procedure("OTHER", [&] {
        util::reclock(h.rt, {Value::character("N")});
        EXPECT_EQ(h.rt.memory.find("S_SCN"), nullptr);
        EXPECT_EQ(h.rt.memory.find("YN"), nullptr);
    });
}

// The caller's ANSWER ("N") passed by reference or by value, the call ending normally (record 5
// released by the other station during the wait) or by "n" at the interrupt prompt (no table, so
// the wait has no end). The caller's own private YN is hidden by the parameter and comes back.
TEST_F(LockWait, AVariablePassedByReferenceIsTheCallersOwnForTheWholeCall) {
    struct Case {
        const char* what;
        bool by_reference;
        bool quit;
        const char* answer_during_wait;  // the caller's ANSWER as the first pass of the wait finds it
        const char* answer_after;
    } cases[] = {
        {"by reference, normal return", true, false, "Y", "Y"},
        {"by reference, quit at the prompt", true, true, "Y", "Y"},
        {"by value, normal return", false, false, "N", "N"},
        {"by value, quit at the prompt", false, true, "N", "N"},
    };
    for (const Case& c : cases) {
        testsupport::Headless run;
        run.dir.write("STOCK.DBF", h.dir.read("STOCK.DBF"));
        std::unique_ptr<testsupport::LockHolder> other;
        if (!c.quit) {
            data::use_table(run.rt, "STOCK", /*shared=*/true);
            run.areas.current()->go_to(5);
            other = std::make_unique<testsupport::LockHolder>(run.dir.file("STOCK.DBF"), record_byte(5), 1);
        }
        std::string during_wait, yn_during_wait;
        bool prompt_answered = false;
        run.terminal.on_idle = [&] {
            if (during_wait.empty()) {
                during_wait = testsupport::variable(run.rt.memory, "ANSWER").text;
                yn_during_wait = testsupport::variable(run.rt.memory, "YN").text;
                if (other) other->release();
                else run.terminal.type(console::keys::alt_c);
            } else if (c.quit && !prompt_answered && run.row(0).rfind("proc RECLOCK line 239", 0) == 0) {
                prompt_answered = true;
                run.terminal.type('n');
            }
        };
        run.in_procedure("CALLER", [&] {
            run.rt.memory.declare_private("ANSWER", Value::character("N"));
            run.rt.memory.declare_private("YN", Value::character("mine"));
            const core::Argument passed = c.by_reference ? core::Argument::by_reference("answer")
                                                         : core::Argument(*run.rt.memory.find("ANSWER"));
            if (c.quit) EXPECT_THROW(util::reclock(run.rt, {passed}), core::Quit) << c.what;
            else util::reclock(run.rt, {passed});
            EXPECT_EQ(during_wait, c.answer_during_wait) << c.what;
            EXPECT_EQ(yn_during_wait, "Y") << c.what << ": the parameter hides the caller's YN";
            EXPECT_EQ(testsupport::variable(run.rt.memory, "ANSWER").text, c.answer_after) << c.what;
            EXPECT_EQ(testsupport::variable(run.rt.memory, "YN").text, "mine") << c.what;
            EXPECT_EQ(run.rt.memory.procedure(), "CALLER") << c.what;
        });
        EXPECT_EQ(prompt_answered, c.quit) << c.what;
    }
}

// S_SCN itself passed by reference: YN is the caller's S_SCN, so the "Y" of line 220 overwrites
// the image just taken; the screen is then written back from "Y", which restores nothing, and the
// box stays. A public variable passed by reference is reached the same way.
TEST_F(LockWait, PassingTheScreenImageItselfByReferenceOverwritesIt) {
    data::Table& t = open(/*shared=*/true);
    t.go_to(5);
    testsupport::LockHolder other(path, record_byte(5), 1);
    std::string image_during_wait;
    h.terminal.on_idle = [&] {
        if (!other.holding()) return;
        image_during_wait = testsupport::variable(h.rt.memory, "S_SCN").text;
        other.release();
    };
    h.rt.memory.declare_public("S_SCN", Value::character("old"));
    h.in_procedure("CALLER", [&] { util::reclock(h.rt, {core::Argument::by_reference("S_SCN")}); });
    EXPECT_EQ(image_during_wait, "Y");
    EXPECT_EQ(testsupport::variable(h.rt.memory, "S_SCN").text, "Y");
    platform::ScreenBytes with_box = before;
    const std::string lines[] = {record_box.top, record_box.middle, record_box.bottom};
    for (int i = 0; i < 3; ++i)
        for (std::size_t c = 0; c < lines[i].size(); ++c) {
            with_box[(7 + i) * 160 + (23 + c) * 2] = static_cast<std::uint8_t>(lines[i][c]);
            with_box[(7 + i) * 160 + (23 + c) * 2 + 1] = 0x47;  // W/R, the colour of the moment
        }
    EXPECT_EQ(h.console.screen.page(), with_box);
}

TEST_F(LockWait, WithoutATableOnlyTheInterruptKeysEndTheWait) {
    // Three passes of the box, then Alt-C during the key wait and "n" at the prompt.
    int polls_in_key_wait = 0;
    std::string prompt;
    h.terminal.on_idle = [&] {
        if (h.rt.memory.line() == 239 && ++polls_in_key_wait == 300) h.terminal.type(console::keys::alt_c);
        if (prompt.empty() && h.row(0).rfind("proc ", 0) == 0) {
            prompt = h.row(0);
            h.terminal.type('n');
        }
    };
    EXPECT_THROW(util::reclock(h.rt, {}), core::Quit);
    EXPECT_EQ(prompt.substr(0, 32), "proc RECLOCK line 239, paused...");
}

}  // namespace
