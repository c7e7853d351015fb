// Memory variables: lookup through the call stack, assignment, creation, release, name rules.
#include "core/memory.h"

#include <gtest/gtest.h>

#include "support/variables.h"

using core::Memory;
using core::ProcedureCall;
using core::Value;

TEST(Memory, NamesAreCapitalsSignificantToTenCharacters) {
    Memory m;
    ProcedureCall call(m, "DIVUVOD");
    m.assign("zs_color1", Value::character("W/B"));
    ASSERT_NE(m.find("ZS_COLOR1"), nullptr);
    m.assign("ZS_HEADING_LONGER", Value::character("x"));
    EXPECT_NE(m.find("zs_heading"), nullptr);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"ZS_COLOR1", "ZS_HEADING"}));
}

TEST(Memory, AssignmentReachesTheCallersVariableElseCreatesAPrivateOne) {
    Memory m;
    ProcedureCall outer(m, "DIVUVOD");
    m.assign("CNT", Value::whole(5));
    {
        ProcedureCall inner(m, "DELAY");
        m.assign("CNT", Value::whole(7));     // the caller's variable
        m.assign("LASTSEC", Value::whole(3)); // private to DELAY
        EXPECT_EQ(m.procedure(), "DELAY");
    }
    EXPECT_EQ(testsupport::variable(m, "CNT").number, 7);
    EXPECT_EQ(m.find("LASTSEC"), nullptr);
    EXPECT_EQ(m.procedure(), "DIVUVOD");
}

TEST(Memory, PrivateDeclarationHidesAndReleaseAllEmptiesEveryScope) {
    Memory m;
    m.declare_public("YN", Value::character("N"));
    ProcedureCall call(m, "FILELOCK");
    m.declare_private("YN", Value::character("Y"));
    EXPECT_EQ(testsupport::variable(m, "YN").text, "Y");
    m.release_all();
    EXPECT_EQ(m.find("YN"), nullptr);
    EXPECT_TRUE(m.names().empty());
}

TEST(Memory, NamesAreOrderedByByteValue) {
    Memory m;
    for (const char* n : {"ZSLAST_X", "ZSLASTINV", "ZSLAST", "ZSLAST9", "ZSLASTALL"})
        m.assign(n, Value::whole(0));
    EXPECT_EQ(m.names(), (std::vector<std::string>{"ZSLAST", "ZSLAST9", "ZSLASTALL", "ZSLASTINV",
                                                   "ZSLAST_X"}));
}

TEST(Memory, StartupFrameHasNoLine) {
    Memory m;
    EXPECT_EQ(m.procedure(), "<startup>");
    EXPECT_EQ(m.line(), 0);
    ProcedureCall call(m, "divuvod");
    m.set_line(4);
    EXPECT_EQ(m.procedure(), "DIVUVOD");
    EXPECT_EQ(m.line(), 4);
}
