// Text substitution: which ampersands are replaced, the full stop, case, 10 characters, no loop.
#include "run/text_substitution.h"

#include <gtest/gtest.h>

namespace {

using core::Value;

TEST(TextSubstitution, Cases) {
    core::Memory memory;
    memory.assign("zs_color1", Value::character("W/B,N/W"));
    memory.assign("FILE3", Value::character("INVENT  "));
    memory.assign("ABCDEFGHIJ", Value::character("ten"));
    memory.assign("COUNT", Value::num(5, 10, 0));
    memory.assign("EMPTY", Value::character(""));
    memory.assign("AA1", Value::character("adjust"));
    memory.assign("X", Value::none());

    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"&zs_color1", "W/B,N/W"},
        {"&ZS_COLOR1", "W/B,N/W"},               // looked up without regard to case
        {"&FILE3", "INVENT  "},                  // inserted whole, trailing blanks too
        {"&FILE3.DBF", "INVENT  DBF"},           // the full stop goes with the name
        {"&FILE3..DBF", "INVENT  .DBF"},         // only one full stop
        {"a&AA1+&aa1.b", "aadjust+adjustb"},     // left to right, every ampersand
        {"&ABCDEFGHIJKLM", "ten"},               // 10 significant characters
        {"&COUNT", "&COUNT"},                    // not character: stays
        {"&COUNT.", "&COUNT."},                  // and keeps its full stop
        {"&MISSING.X", "&MISSING.X"},
        {"&X", "&X"},                            // no value
        {"&EMPTY.", ""},
        {"&", "&"},
        {"&&AA1", "&adjust"},
        {"&1AA", "&1AA"},                        // a name does not start with a digit
        {"& AA1", "& AA1"},
        {"&_", "&_"},                            // a valid name that is not a variable
        {"x&AA1_2", "x&AA1_2"},                  // the name runs over the digits and underscore
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(run::substitute(memory, c.text), c.result) << c.text;
}

TEST(TextSubstitution, InsertedTextIsNotSearchedAgain) {
    core::Memory memory;
    memory.assign("SELF", Value::character("&SELF"));
    memory.assign("A", Value::character("&B"));
    memory.assign("B", Value::character("b"));
    EXPECT_EQ(run::substitute(memory, "&SELF"), "&SELF");
    EXPECT_EQ(run::substitute(memory, "[&SELF.&SELF]"), "[&SELF&SELF]");
    EXPECT_EQ(run::substitute(memory, "&A"), "&B");
}

TEST(TextSubstitution, ZeroBytesInValuesPassThrough) {
    core::Memory memory;
    memory.assign("Z", Value::character(std::string("a\0b", 3)));
    EXPECT_EQ(run::substitute(memory, std::string_view("<&Z>", 4)), std::string("<a\0b>", 5));
}

}  // namespace
