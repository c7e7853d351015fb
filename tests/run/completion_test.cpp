// Counters and completion: the bytes of the counters file, the order and choice of its variables,
// the day read at the save, and the tone, completion line and pause that follow the save.
#include "run/completion.h"

#include <gtest/gtest.h>

#include <string>

#include "core/value.h"
#include "support/fixture_shop.h"
#include "support/headless.h"
#include "support/memfile_builder.h"
#include "support/variables.h"

namespace {

using core::Value;
using testsupport::MemFileBuilder;

constexpr long december_22_2026 = 2461397;  // Julian day numbers
constexpr long december_31_2026 = 2461406;
constexpr long january_1_2027 = 2461407;

struct Completion {
    testsupport::Headless h;
    core::ProcedureCall call{h.rt.memory, "DIVUVOD"};

    // ZSLASTINV as the dialogue leaves it: the number entered (width 10) less 1, width not fixed.
    void invoice_entered(double n) {
        h.rt.memory.assign("ZSLASTINV", core::subtract_numbers(Value::num(n, 10, 0), Value::whole(1)));
    }
};

TEST(Completion, WritesTheFourCountersAndCompletes) {
    Completion c;
    c.h.rt.memory.assign("MMDATE", Value::date(december_22_2026));
    c.h.rt.memory.assign("FILE1", Value::character("SALES"));
    c.h.rt.memory.assign("ZSLASTCUS", Value::num(77, 10, 0));
    c.h.rt.memory.assign("ZSLASTALL", Value::num(1234.56, 13, 2));
    c.invoice_entered(1000);

    // While the pause runs, the counters are written and the completion line is up.
    bool seen_in_pause = false;
    c.h.terminal.on_idle = [&] {
        if (seen_in_pause || c.h.rt.memory.procedure() != "DELAY") return;
        seen_in_pause = true;
        EXPECT_TRUE(c.h.dir.has("CP.DAT"));
        EXPECT_EQ(c.h.row(21).substr(26, 30), "*********  COMPLETE  *********");
    };
    run::save_counters_and_complete(c.h.rt);

    const std::vector<std::uint8_t> expected = MemFileBuilder()
                                                   .number("ZSLASTALL", 0, 13, 2)
                                                   .number("ZSLASTCUS", 0, 10, 0)
                                                   .date("ZSLASTDAY", december_22_2026)
                                                   .number("ZSLASTINV", 999, 10, 0)
                                                   .bytes();
    ASSERT_EQ(expected.size(), 161u);
    testsupport::expect_file_bytes(c.h.dir, "CP.DAT", expected);

    EXPECT_TRUE(seen_in_pause);
    EXPECT_EQ(c.h.row(21), std::string(26, ' ') + "*********  COMPLETE  *********" + std::string(24, ' '));
    ASSERT_EQ(c.h.speaker.tones.size(), 1u);
    EXPECT_EQ(c.h.speaker.tones[0], std::make_pair(1500, 3));
    // The pause lasts until the seconds have changed twice: from 10:30:15 to 10:30:17 at least.
    EXPECT_GE(c.h.clock.now().hundredths, (10 * 3600 + 30 * 60 + 17) * 100L);
    EXPECT_EQ(c.h.rt.memory.line(), 169);
}

TEST(Completion, KeepsEveryZslastVariableInNameOrderAndDropsTheRest) {
    Completion c;
    core::Memory& m = c.h.rt.memory;
    m.assign("ZSLAST_X", Value::character("abc"));
    m.assign("ZSLASTOK", Value::boolean(true));
    m.assign("ZSLAST9", Value::num(9.5, 6, 1));
    m.assign("ZSLAST", Value::date(0));
    m.assign("ZSLASTARR", Value::array());  // arrays are never written
    m.assign("ZSLAS", Value::whole(1));
    m.assign("CP_NOTE", Value::character("dropped"));
    m.declare_public("ZSLASTPUB", Value::whole(5));
    c.invoice_entered(0);

    run::save_counters_and_complete(c.h.rt);

    testsupport::expect_file_bytes(c.h.dir, "CP.DAT",
                                   MemFileBuilder()
                                       .date("ZSLAST", 0)
                                       .number("ZSLAST9", 9.5, 6, 1)
                                       .number("ZSLASTALL", 0, 13, 2)
                                       .number("ZSLASTCUS", 0, 10, 0)
                                       .date("ZSLASTDAY", december_22_2026)
                                       .number("ZSLASTINV", -1, 10, 0)
                                       .logical("ZSLASTOK", true)
                                       .number("ZSLASTPUB", 5, 10, 0)
                                       .character("ZSLAST_X", "abc")
                                       .bytes());
}

// A run that passes midnight: the heading's date stays, the counters file gets the new day.
TEST(Completion, TheDayWrittenIsReadFromTheClockAtTheSave) {
    Completion c;
    c.h.rt.memory.assign("MMDATE", Value::date(december_31_2026));
    c.h.clock.set(2027, 1, 1, 0, 0, 0, 5);
    c.invoice_entered(1);

    run::save_counters_and_complete(c.h.rt);

    EXPECT_EQ(testsupport::variable(c.h.rt.memory, "ZSLASTDAY").julian(), january_1_2027);
    EXPECT_EQ(testsupport::variable(c.h.rt.memory, "MMDATE").julian(), december_31_2026);
    testsupport::expect_file_bytes(c.h.dir, "CP.DAT",
                                   MemFileBuilder()
                                       .number("ZSLASTALL", 0, 13, 2)
                                       .number("ZSLASTCUS", 0, 10, 0)
                                       .date("ZSLASTDAY", january_1_2027)
                                       .number("ZSLASTINV", 0, 10, 0)
                                       .bytes());
}

}  // namespace
