// The error reporting: message lines of each class, the open error's retry question and the
// quiet pass-over of a table held elsewhere, the fatal line, the continue prompt of a full disk,
// and "multiple errors".
#include "console/error_system.h"

#include <gtest/gtest.h>

#include <string>

#include "support/console_pieces.h"
#include "support/headless.h"

namespace {

using core::ErrorKind;
using core::ErrorReport;
using core::Value;

// The model names the operation that failed, such as "USE", and decides whether a failed opening
// may be passed over; the first operand is the file name shown in the message.
ErrorReport open_error(const char* model, const char* name) {
    ErrorReport r;
    r.kind = ErrorKind::OpenError;
    r.model = model;
    r.operands = {Value::character(name)};
    return r;
}

ErrorReport error_of(ErrorKind kind) {
    ErrorReport r;
    r.kind = kind;
    return r;
}

// The call is built on the memory inside h, so h has to be declared first. Members are destroyed
// in reverse order, which also ends the procedure frame while its memory still exists.
struct ErrorSystemTest : ::testing::Test {
    testsupport::Headless h;
    core::ProcedureCall call{h.rt.memory, "DIVUVOD"};

    void SetUp() override { h.rt.memory.set_line(4); }
    std::string row_start(int r, int n) const { return h.row(r).substr(0, n); }
    // Row 0 as it stands the first time the program waits for a key with none scripted; then
    // the key given is typed.
    void capture_row0_then_type(std::string& captured, int key) {
        // The hook holds a reference to the caller's string, which must outlive the waits. A
        // non-empty string means the capture is done, so a later wait types nothing; to use the
        // string again, clear it first.
        h.terminal.on_idle = [this, &captured, key] {
            if (!captured.empty()) return;
            captured = h.row(0);
            h.terminal.type(key);
        };
    }
};

// The DOS code comes from the error flags and not from the report. The message takes 48 columns,
// so columns 48 to 64 must be blank before the question at 65. True tells the caller to try the
// opening again.
TEST_F(ErrorSystemTest, OpenErrorShowsNameAndDosCodeAndRetriesOnYes) {
    h.rt.error_flags.dos_error = 2;
    std::string seen;
    capture_row0_then_type(seen, 'Y');
    EXPECT_TRUE(h.rt.errors->report(open_error("RESTORE", "S-DEFINE.DAT")));
    const std::string message = "Proc DIVUVOD line 4, open error S-DEFINE.DAT (2)";
    EXPECT_EQ(seen.substr(0, message.size()), message);
    EXPECT_EQ(seen.substr(message.size(), 65 - message.size()), std::string(65 - message.size(), ' '));
    EXPECT_EQ(seen.substr(65, 12), "Retry? (Y/N)");
    // After the yes the row is blank again.
    EXPECT_EQ(h.row(0), std::string(80, ' '));
}

// Keys that are no answer are passed over and the question stays. T and t are among them here,
// although the continue prompt of a full disk takes them as yes. After a no the message line stays
// on the screen.
TEST_F(ErrorSystemTest, OpenErrorWaitsForOneOfYyNn) {
    struct Case {
        const char* keys;
        bool quits;
    } cases[] = {
        {"y", false}, {"Y", false}, {"n", true}, {"N", true}, {"xq y", false}, {"1tTn", true},
    };
    for (const Case& c : cases) {
        testsupport::Headless fresh;
        core::ProcedureCall in(fresh.rt.memory, "DIVUVOD");
        fresh.terminal.type_text(c.keys);
        if (c.quits) {
            EXPECT_THROW(fresh.rt.errors->report(open_error("RESTORE", "CP.DAT")), core::Quit) << c.keys;
            EXPECT_EQ(fresh.row(0).substr(0, 36), "Proc DIVUVOD line 0, open error CP.D") << c.keys;
        } else {
            EXPECT_TRUE(fresh.rt.errors->report(open_error("RESTORE", "CP.DAT"))) << c.keys;
        }
        EXPECT_FALSE(fresh.terminal.keys_left()) << c.keys;
    }
}

// No key is typed for the first report, since it must not ask. False tells the caller not to
// retry, and network_error stays set so that it can still see why the table did not open.
TEST_F(ErrorSystemTest, TableHeldElsewhereIsPassedOverSilently) {
    h.rt.error_flags.network_error = true;
    h.rt.error_flags.dos_error = 5;
    EXPECT_FALSE(h.rt.errors->report(open_error("USE", "SALES.DBF")));
    EXPECT_EQ(h.row(0), std::string(80, ' '));
    EXPECT_TRUE(h.rt.error_flags.network_error);

    // Only exactly "USE" is passed over; any other operation asks.
    h.terminal.type('n');
    EXPECT_THROW(h.rt.errors->report(open_error("SET INDEX", "SALES.NDX")), core::Quit);
    EXPECT_EQ(row_start(0, 44), "Proc DIVUVOD line 4, open error SALES.NDX (5");
}

// The same operation as the one passed over, but without network_error: a missing table is a
// matter for the user.
TEST_F(ErrorSystemTest, MissingTableAsksForRetry) {
    h.rt.error_flags.dos_error = 2;
    h.terminal.type('N');
    EXPECT_THROW(h.rt.errors->report(open_error("USE", "RECEIVE.DBF")), core::Quit);
    EXPECT_EQ(row_start(0, 46), "Proc DIVUVOD line 4, open error RECEIVE.DBF (2");
}

TEST_F(ErrorSystemTest, ClassesThatEndTheProgramAtOnce) {
    struct Case {
        ErrorReport report;
        std::string line;
    } cases[] = {
        {[] {
             ErrorReport r = error_of(ErrorKind::UndefinedIdentifier);
             r.operands = {Value::character("ZS_HEADING")};
             return r;
         }(),
         "Proc DIVUVOD line 4, undefined identifier ZS_HEADING"},
        {[] {
             ErrorReport r = error_of(ErrorKind::UndefinedIdentifier);
             r.operands = {Value::character("SOLD_TONO")};
             r.in_index_key = true;
             return r;
         }(),
         "Proc DIVUVOD line 4, undefined identifier (in index key) SOLD_TONO"},
        {error_of(ErrorKind::TypeMismatch), "Proc DIVUVOD line 4, type mismatch"},
        {error_of(ErrorKind::ExpressionError), "Proc DIVUVOD line 4, expression error"},
        {error_of(ErrorKind::ExclusiveRequired), "Proc DIVUVOD line 4, exclusive required"},
        {error_of(ErrorKind::IndexCorrupted), "Proc DIVUVOD line 4, index file corrupted"},
        {error_of(ErrorKind::ZeroLengthKey), "Proc DIVUVOD line 4, zero length index key"},
    };
    for (const Case& c : cases) {
        // Filling the row with # shows that the message also clears the rest of its line.
        h.console.screen.show_at(0, 0, Value::character(std::string(80, '#')));
        h.terminal.type('y');  // must stay unread: these classes ask nothing
        EXPECT_THROW(h.rt.errors->report(c.report), core::Quit) << c.line;
        EXPECT_EQ(h.row(0), c.line + std::string(80 - c.line.size(), ' '));
        EXPECT_TRUE(h.terminal.keys_left()) << c.line;
        // Takes the unread y out again, or it would still be waiting in the next case and make its
        // check pass by itself.
        h.terminal.wait_key(0);
    }
}

TEST_F(ErrorSystemTest, MessageLineInTheStandardColourRunsOnIntoRowOne) {
    h.console.screen.set_colour("W+/B");
    h.rt.memory.set_line(118);
    ErrorReport r = error_of(ErrorKind::UndefinedIdentifier);
    r.operands = {Value::character(std::string(60, 'X'))};
    EXPECT_THROW(h.rt.errors->report(r), core::Quit);
    // The text before the name has 44 characters, so with 60 X the line has 104: 80 in row 0 and
    // 24 in row 1. The last one stands in column 104 - 81 = 23, and both ends are checked for the
    // colour.
    const std::string line = "Proc DIVUVOD line 118, undefined identifier " + std::string(60, 'X');
    EXPECT_EQ(h.row(0), line.substr(0, 80));
    EXPECT_EQ(h.row(1).substr(0, line.size() - 80), line.substr(80));
    EXPECT_EQ(h.attr(0, 0), 0x1F);
    EXPECT_EQ(h.attr(1, line.size() - 81), 0x1F);
}

// Here the prompt offers no way on: even y ends the program, and row 0 is blanked first. The code
// 16 is set for both kinds but shown for the internal error alone. These prompts begin with a
// small "proc", the message lines of the other classes with "Proc".
TEST_F(ErrorSystemTest, FatalLineQuitsWhateverTheKey) {
    for (ErrorKind kind : {ErrorKind::OutOfMemory, ErrorKind::InternalError}) {
        std::string seen;
        capture_row0_then_type(seen, 'y');
        ErrorReport r = error_of(kind);
        r.internal_code = 16;
        EXPECT_THROW(h.rt.errors->report(r), core::Quit);
        const std::string text = kind == ErrorKind::OutOfMemory ? "proc DIVUVOD line 4, out of memory"
                                                                : "proc DIVUVOD line 4, internal error 16";
        EXPECT_EQ(seen.substr(0, text.size()), text);
        EXPECT_EQ(seen.substr(61, 12), "  Continue? ");
        EXPECT_EQ(h.row(0), std::string(80, ' '));
    }
}

// A yes returns false, unlike the open error: the program goes on, but the failed operation is not
// tried again.
TEST_F(ErrorSystemTest, DiskFullGoesOnAfterYesAndQuitsOtherwise) {
    std::string seen;
    for (char key : {'Y', 'y', 'T', 't'}) {
        // Without the clear the hook would take the capture as done and type nothing, leaving the
        // prompt without an answer.
        seen.clear();
        capture_row0_then_type(seen, key);  // typed while the prompt waits
        EXPECT_FALSE(h.rt.errors->report(error_of(ErrorKind::DiskFull))) << key;
    }
    seen.clear();
    capture_row0_then_type(seen, 'n');
    EXPECT_THROW(h.rt.errors->report(error_of(ErrorKind::DiskFull)), core::Quit);
    EXPECT_EQ(seen.substr(0, 31), "proc DIVUVOD line 4, disk full ");
    EXPECT_EQ(seen.substr(61, 12), "  Continue? ");
}

TEST_F(ErrorSystemTest, ErrorInsideAnErrorProcedureIsMultipleErrors) {
    // While the open error waits for its answer, a second error arises.
    int idle = 0;
    std::string seen;
    h.terminal.on_idle = [&] {
        ++idle;
        // This runs inside the wait of the open error, so the second report starts before the
        // first has returned. It must not show the disk full prompt, and its Quit passes through
        // the hook and the outer report.
        if (idle == 1) h.rt.errors->report(error_of(ErrorKind::DiskFull));
        if (idle == 2) {
            seen = h.row(0);
            h.terminal.type('y');  // even a yes ends the program here
        }
    };
    EXPECT_THROW(h.rt.errors->report(open_error("RESTORE", "CP.DAT")), core::Quit);
    EXPECT_EQ(seen.substr(0, 36), "proc DIVUVOD line 4, multiple errors");
    EXPECT_EQ(seen.substr(61, 12), "  Continue? ");

    // The error reporting is whole again afterwards.
    h.terminal.on_idle = nullptr;
    // The mark that a report is under way has to be undone even when Quit leaves it. If it stayed
    // set, this plain open error would also be taken for multiple errors.
    h.terminal.type('y');
    EXPECT_TRUE(h.rt.errors->report(open_error("RESTORE", "CP.DAT")));
}

// The error reporting needs only a screen, a keyboard, the procedure frames and the error flags
// of the failed opening: no runtime or work areas around it.
TEST(ErrorSystemAlone, AsksOnTheScreenAndKeyboardItIsGiven) {
    testsupport::ConsolePieces p;
    core::ErrorFlags flags;
    console::ErrorSystem errors{p.screen, p.keyboard, p.memory, flags};
    core::ProcedureCall call(p.memory, "STARTUP");
    p.memory.set_line(9);
    // Set after the error reporting was built and still shown as (5), so the flags are read at the
    // time of the report. Code 5 with "USE" does ask here: it is network_error, not the code, that
    // lets a table be passed over.
    flags.dos_error = 5;
    p.terminal.type('x');  // no answer: asked again
    p.terminal.type('N');
    EXPECT_THROW(errors.report(open_error("USE", "SALES.DBF")), core::Quit);
    const std::string message = "Proc STARTUP line 9, open error SALES.DBF (5)";
    EXPECT_EQ(p.row(0).substr(0, message.size()), message);
    EXPECT_EQ(p.row(0).substr(65, 12), "Retry? (Y/N)");
    EXPECT_EQ(p.keyboard.last_key(), 'N');
}

}  // namespace
