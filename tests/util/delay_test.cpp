// DELAY on the fake clock: it counts changes of the seconds of the time of day, keeps typed keys,
// scopes CNT, SECS and LASTSEC, and gives the expression error for a non-number.
#include "util/delay.h"

#include <gtest/gtest.h>

#include <string>

#include "support/headless.h"
#include "support/variables.h"

namespace {

using core::Value;

// Runs util::delay on a fake clock inside a headless runtime, so pauses of seconds need no real
// waiting. A test usually sets the clock, calls pause(), and compares now() with a time built by
// at(), both in hundredths since midnight. What has to happen in the middle of a pause, such as a
// typed key or a clock jump, is done from the terminal's on_idle callback, which must be set
// before pause() is called.
class Delay : public ::testing::Test {
protected:
    // The time of day on the fake clock, in hundredths since midnight.
    long now() { return h.clock.now().hundredths; }
    // 10:30:17 gives ((10 * 60 + 30) * 60 + 17) * 100 = 3781700. The day is not part of it, so
    // values start again from 0 at midnight.
    static long at(int hour, int minute, int second, int hundredth = 0) {
        return ((hour * 60L + minute) * 60L + second) * 100L + hundredth;
    }
    Value pause(const std::vector<Value>& args) { return util::delay(h.rt, args); }

    testsupport::Headless h;
};

TEST_F(Delay, WaitsForTheGivenNumberOfChangesOfTheSeconds) {
    struct Case {
        double seconds;
        int start_second, start_hundredth;
        int ends_in_second;  // the pause ends early in this second
    };
    // From 15.50 two changes (to 16, then to 17) take 1.5 s, and from 15.00 they take 2 s. Both
    // end as second 17 begins, because changes are counted and not elapsed time.
    const Case cases[] = {
        {2, 15, 50, 17},
        {2, 15, 0, 17},
        {1, 15, 99, 16},  // the next change may come almost at once
        {1.5, 15, 50, 17},  // the smallest whole number of changes not below it
        {3, 15, 10, 18},
    };
    for (const Case& c : cases) {
        h.clock.set(2026, 12, 22, 10, 30, c.start_second, c.start_hundredth);
        EXPECT_EQ(pause({Value::num(c.seconds, 10, 1)}).number, 0);
        const long end = at(10, 30, c.ends_in_second);
        EXPECT_GE(now(), end) << c.seconds;
        // The pause may overshoot the change by less than a tenth of a second.
        EXPECT_LT(now(), end + 10) << c.seconds << ": ends soon after the change";
    }
}

TEST_F(Delay, ZeroAndNegativeReturnAtOnce) {
    for (double seconds : {0.0, -1.0, -2.5}) {
        h.clock.set(2026, 12, 22, 10, 30, 15, 50);
        const Value result = pause({Value::num(seconds, 10, 1)});
        EXPECT_TRUE(result.is(core::Kind::Number));
        EXPECT_EQ(result.number, 0);
        // The start is 15.50, so less than a tenth of a second may pass.
        EXPECT_LT(now(), at(10, 30, 15, 60)) << seconds;
    }
}

TEST_F(Delay, APauseOverMidnightLastsAsLongAsAnyOther) {
    h.clock.set(2026, 12, 22, 23, 59, 58, 50);
    pause({Value::whole(2)});
    // The two changes are to 23:59:59 and to 00:00:00. The day has to be checked as well, since
    // the time of day alone starts again at midnight.
    EXPECT_EQ(h.clock.now().day, 23);
    EXPECT_LT(now(), at(0, 0, 0, 10));
}

TEST_F(Delay, AJumpOfTheClockCountsAsOneChange) {
    h.clock.set(2026, 12, 22, 10, 30, 15, 50);
    bool jumped = false;
    h.terminal.on_idle = [&] {
        // Done once only, as the callback runs again and again during the pause.
        if (!jumped) h.clock.advance(500);  // 10:30:20.50
        jumped = true;
    };
    pause({Value::whole(2)});
    // The jump from 15 to 20 is the first change and 20 to 21 the second. Counting elapsed seconds
    // would have ended the pause at 20.50.
    EXPECT_GE(now(), at(10, 30, 21));
    EXPECT_LT(now(), at(10, 30, 21, 10));
}

TEST_F(Delay, ACallersVariablesKeepTheLastValues) {
    h.clock.set(2026, 12, 22, 10, 30, 15, 50);
    h.in_procedure("CALLER", [&] {
        h.rt.memory.declare_private("CNT", Value::character("old"));
        h.rt.memory.declare_private("SECS", Value::whole(99));
        h.rt.memory.declare_private("LASTSEC", Value::whole(99));
        pause({Value::whole(2)});
        // CNT ends as the number of changes although it began as text, and the other two hold the
        // second in which the pause ended. T_DELAY, which the caller did not declare, is gone.
        EXPECT_EQ(testsupport::variable(h.rt.memory, "CNT").number, 2);
        EXPECT_EQ(testsupport::variable(h.rt.memory, "SECS").number, 17);
        EXPECT_EQ(testsupport::variable(h.rt.memory, "LASTSEC").number, 17);
        EXPECT_EQ(h.rt.memory.find("T_DELAY"), nullptr);
    });
}

TEST_F(Delay, WithoutACallersVariablesNothingIsLeft) {
    h.in_procedure("CALLER", [&] { pause({Value::whole(1)}); });
    for (const char* name : {"CNT", "SECS", "LASTSEC", "T_DELAY"}) EXPECT_EQ(h.rt.memory.find(name), nullptr) << name;
}

TEST_F(Delay, KeysTypedDuringThePauseStayForTheNextReader) {
    h.clock.set(2026, 12, 22, 10, 30, 15, 50);
    int idle = 0;
    h.terminal.on_idle = [&] {
        // The twentieth idle call falls inside the pause. Both keys must then come out afterwards
        // in the order typed.
        if (++idle == 20) h.terminal.type_text("ab");
    };
    pause({Value::whole(2)});
    EXPECT_GE(now(), at(10, 30, 17)) << "keys do not shorten the pause";
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 'a');
    EXPECT_EQ(h.console.keyboard.key_wait(0.1), 'b');
}

TEST_F(Delay, TheInterruptKeysAreLookedForOnEveryPass) {
    int idle = 0;
    std::string prompt;
    h.terminal.on_idle = [&] {
        if (++idle == 50) h.terminal.type(console::keys::alt_c);
        // The first text on row 0 that starts with "proc " is saved and answered with "n". That
        // answer is what ends the pause with core::Quit, and the saved copy is checked after the
        // throw.
        if (prompt.empty() && h.row(0).rfind("proc ", 0) == 0) {  // the prompt waits for its answer
            prompt = h.row(0);
            h.terminal.type('n');
        }
    };
    EXPECT_THROW(pause({Value::whole(5)}), core::Quit);
    EXPECT_EQ(prompt.substr(0, 30), "proc DELAY line 187, paused...");
}

TEST_F(Delay, ANonNumberIsTheExpressionError) {
    // The cases are no argument at all, a character value that looks like a number, a logical
    // value and a date.
    for (const std::vector<Value>& args :
         {std::vector<Value>{}, {Value::character("2")}, {Value::boolean(true)}, {Value::date(2451545)}}) {
        // Taken afresh for each case, because this test does not set the clock.
        const long start = now();
        EXPECT_THROW(pause(args), core::Quit);
        EXPECT_EQ(h.row(0).substr(0, 37), "Proc DELAY line 187, expression error");
        EXPECT_LT(now(), start + 10) << "no pause takes place";
    }
}

}  // namespace
