// Memory variables: lookup through the call stack, assignment, creation, release, name rules.
#include "core/memory.h"

#include <gtest/gtest.h>

#include "support/variables.h"

using core::Memory;
using core::ProcedureCall;
using core::Value;

// Drives the variable store through nested calls and checks which variable a name reaches. A
// ProcedureCall opens a scope on the Memory for as long as the object lives, so the inner braces
// in these tests are the return from a procedure, and what is checked after them is what the
// caller sees. Lookup goes from the innermost call outward. Parameters either stand for a variable
// of the caller or hold a value of their own.
TEST(Memory, NamesAreCapitalsSignificantToTenCharacters) {
    Memory m;
    ProcedureCall call(m, "DIVUVOD");
    m.assign("zs_color1", Value::character("W/B"));
    ASSERT_NE(m.find("ZS_COLOR1"), nullptr);
    // Seventeen characters are cut to the first ten, ZS_HEADING, so the shorter name below finds
    // the same variable.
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
        // No CNT exists in DELAY, so the search goes on to DIVUVOD's and changes it from 5 to 7,
        // making no second one.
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
    // Declared before any call is open, so the variable lies outside FILELOCK's scope and the
    // private one below has something to hide.
    m.declare_public("YN", Value::character("N"));
    ProcedureCall call(m, "FILELOCK");
    m.declare_private("YN", Value::character("Y"));
    EXPECT_EQ(testsupport::variable(m, "YN").text, "Y");
    // Both variables named YN must go: if just the private one were released, the lookup would
    // fall through to the public "N".
    m.release_all();
    EXPECT_EQ(m.find("YN"), nullptr);
    EXPECT_TRUE(m.names().empty());
}

TEST(Memory, NamesAreOrderedByByteValue) {
    Memory m;
    // Created out of order on purpose. By byte value '9' (0x39) comes before the letters and '_'
    // (0x5F) after the capitals, so ZSLAST_X is last; a shorter name comes before those it begins.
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

// A parameter passed by reference is the caller's variable: what is assigned through it is there
// at once; the caller's own variable of the parameter's name is hidden and comes back unchanged.
TEST(Memory, AParameterPassedByReferenceIsTheCallersVariable) {
    Memory m;
    ProcedureCall caller(m, "CALLER");
    m.declare_private("ANSWER", Value::character("N"));
    m.declare_private("YN", Value::character("mine"));
    {
        ProcedureCall call(m, "FILELOCK");
        // The name is looked up among the caller's variables, in any case of letters, and no value
        // is copied.
        m.declare_parameter("YN", core::Argument::by_reference("answer"));
        EXPECT_EQ(testsupport::variable(m, "YN").text, "N");
        m.assign("YN", Value::character("Y"));
        EXPECT_EQ(testsupport::variable(m, "ANSWER").text, "Y") << "seen by the caller at once";
        // Two variables are named YN here, the caller's hidden one and the parameter, yet the name
        // is listed once.
        EXPECT_EQ(m.names(), (std::vector<std::string>{"ANSWER", "YN"}));
    }
    EXPECT_EQ(testsupport::variable(m, "ANSWER").text, "Y");
    EXPECT_EQ(testsupport::variable(m, "YN").text, "mine");
}

TEST(Memory, ReferencesReachTheVariableThatHoldsTheValueWhereverItLives) {
    struct Case {
        const char* what;
        bool is_public;
        const char* passed;  // the caller's name passed on by reference
    } cases[] = {
        {"the caller's private", false, "X"},
        {"a public variable", true, "X"},
        {"the parameter's own name", false, "YN"},
    };
    // The third case passes a variable named YN down to a parameter also named YN in INNER, which
    // must reach OUTER's variable and not itself.
    for (const Case& c : cases) {
        Memory m;
        ProcedureCall outer(m, "OUTER");
        if (c.is_public) m.declare_public(c.passed, Value::whole(1));
        else m.declare_private(c.passed, Value::whole(1));
        {
            ProcedureCall middle(m, "MIDDLE");
            m.declare_parameter("P", core::Argument::by_reference(c.passed));
            {
                // A reference passed on by reference goes to the same variable, not through P.
                ProcedureCall inner(m, "INNER");
                m.declare_parameter("YN", core::Argument::by_reference("P"));
                m.assign("YN", Value::whole(3));
                EXPECT_EQ(testsupport::variable(m, "P").number, 3) << c.what;
            }
            // Declaring P again replaces the reference in MIDDLE. The 9 goes into the new private,
            // so OUTER's variable still holds 3 after the return.
            m.declare_private("P", Value::whole(9));  // a new private P: the reference is gone
        }
        EXPECT_EQ(m.find(c.passed)->number, 3) << c.what;
        // Only OUTER is still open; the startup frame does not count towards the depth.
        EXPECT_EQ(m.depth(), 1) << c.what;
    }
}

TEST(Memory, AValueOrAnUnknownNameGivesAPrivateParameterOfItsOwn) {
    Memory m;
    ProcedureCall caller(m, "CALLER");
    m.declare_private("ANSWER", Value::character("N"));
    {
        ProcedureCall call(m, "RECLOCK");
        // Built from the value of ANSWER instead of its name, so the assignment to YN below leaves
        // ANSWER at "N".
        m.declare_parameter("YN", core::Argument(*m.find("ANSWER")));
        m.assign("YN", Value::character("Y"));
        // A reference to a name that no scope holds creates no variable in the caller: P is a
        // private without a value and is gone after the return.
        m.declare_parameter("P", core::Argument::by_reference("NOSUCH"));
        EXPECT_TRUE(testsupport::variable(m, "P").is(core::Kind::None));
        m.declare_parameter("Q", core::Argument{});
        EXPECT_TRUE(testsupport::variable(m, "Q").is(core::Kind::None));
    }
    EXPECT_EQ(testsupport::variable(m, "ANSWER").text, "N");
    EXPECT_EQ(m.find("P"), nullptr);
}

TEST(Memory, ReleaseAllTakesReferencesWithTheVariables) {
    Memory m;
    ProcedureCall caller(m, "CALLER");
    m.declare_private("ANSWER", Value::character("N"));
    ProcedureCall call(m, "FILELOCK");
    m.declare_parameter("YN", core::Argument::by_reference("ANSWER"));
    m.release_all();
    EXPECT_EQ(m.find("YN"), nullptr);
    m.assign("YN", Value::character("Y"));  // a new private of the call
    // Had the reference outlived the release, assigning to YN would have brought ANSWER back.
    EXPECT_EQ(m.find("ANSWER"), nullptr);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"YN"}));
}
