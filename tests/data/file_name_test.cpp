// Forming file names by the DOS rules, the memo file's name and the alias.
#include "data/file_name.h"

#include <gtest/gtest.h>

namespace {

// Tables of names as given and as they must come out of the file name rules: eight characters of
// base name, three of extension, and a default extension where the name has no dot. The memo name
// and the alias are checked as derived from a table's file name.
struct Case {
    std::string given;
    const char* default_extension;
    std::string formed;
};

TEST(FileName, FormedByTheDosRules) {
    // With 58 D's the given name has 68 characters; cut to 63 it ends in \SALE, the extension is
    // lost and there is no room for the default. With 55 D's the 61 characters fit, but adding
    // .DBF makes 65, cut to 63. The sixty blanks count towards the first cut, which leaves ABC.
    const Case cases[] = {
        {"customer", ".DBF", "customer.DBF"},
        {"S-DEFINE.DAT", ".MEM", "S-DEFINE.DAT"},
        {" \t\r\n SALES", ".DBF", "SALES.DBF"},
        {"LONGFILENAME", ".NDX", "LONGFILE.NDX"},
        {"LONGFILENAME.DBF", ".DBF", "LONGFILE.DBF"},
        {"NOTES.TEXT", ".DBF", "NOTES.TEX"},
        {"README.", ".DBF", "README."},
        {"C:\\SHOP\\DATA\\SALES", ".DBF", "C:\\SHOP\\DATA\\SALES.DBF"},
        {"c:sales", ".DBF", "c:sales.DBF"},
        {"old.dir/inventory1x", ".NDX", "old.dir/inventor.NDX"},
        {"..\\SALES.D", ".DBF", "..\\SALES.D"},
        {"", ".DBF", ".DBF"},
        {std::string("AB\0CD", 5), ".DBF", "AB.DBF"},
        // The given name is cut to 63 before anything else, the formed one to 63 as well.
        {std::string(58, 'D') + "\\SALES.DBF", ".DBF", std::string(58, 'D') + "\\SALE"},
        {std::string(55, 'D') + "\\SALES", ".DBF", std::string(55, 'D') + "\\SALES.D"},
        {std::string(60, ' ') + "ABCDEFG", ".DBF", "ABC.DBF"},
    };
    for (const Case& c : cases) {
        const std::string formed = data::form_file_name(c.given, c.default_extension);
        EXPECT_EQ(formed, c.formed) << c.given;
        EXPECT_LE(formed.size(), data::max_file_name);
    }
}

TEST(FileName, MemoFileHasTheTablesDirectoryAndBaseName) {
    EXPECT_EQ(data::memo_file_name("customer.DBF"), "customer.DBT");
    EXPECT_EQ(data::memo_file_name("C:\\SHOP\\CUST.XYZ"), "C:\\SHOP\\CUST.DBT");
    // A dot in the directory does not begin an extension, and a trailing dot is an empty extension
    // that gets replaced, not doubled.
    EXPECT_EQ(data::memo_file_name("a.b/README."), "a.b/README.DBT");
    EXPECT_EQ(data::memo_file_name("c:notes.dbf"), "c:notes.DBT");
}

TEST(FileName, AliasIsTheBaseNameInCapitals) {
    EXPECT_EQ(data::alias_of("C:\\shop\\customer.DBF"), "CUSTOMER");
    EXPECT_EQ(data::alias_of("d.x/SaleNote.dbf"), "SALENOTE");
    // The drive letter is dropped like a directory, and so is the trailing dot.
    EXPECT_EQ(data::alias_of("c:yearly."), "YEARLY");
}

}  // namespace
