// The table header: reading descriptors (names up to a zero byte or blank, in capitals; kinds;
// 16-bit character lengths) and the header values written for a new table.
#include "data/table_header.h"

#include <gtest/gtest.h>

#include "support/dbf_builder.h"

namespace {

using testsupport::hex;

TEST(TableHeader, DescriptorNamesKindsAndLengths) {
    // name bytes (11), kind, 4 reserved, length, decimals / length high byte, 14 reserved
    const std::string reserved14 = "0000000000000000000000000000";
    const struct {
        std::string descriptor;
        const char* name;
        char kind;
        int length, decimals;
    } cases[] = {
        {"736F6C645F746F00000000 43 00000000 2C 01" + reserved14, "SOLD_TO", 'C', 300, 0},
        {"414D4F554E5400FFFFFFFF 4E 00000000 09 02" + reserved14, "AMOUNT", 'N', 9, 2},
        {"4142204344000000000000 44 00000000 08 05" + reserved14, "AB", 'D', 8, 0},  // ends at the blank
        {"4142434445464748494A4B 4C 00000000 01 00" + reserved14, "ABCDEFGHIJ", 'L', 1, 0},
        {"4D454D4F00000000000000 6D 00000000 0A 00" + reserved14, "MEMO", 'U', 10, 0},  // "m" is no kind
        {"5241544500000000000000 46 00000000 08 03" + reserved14, "RATE", 'U', 8, 0},
    };
    for (const auto& c : cases) {
        const auto bytes = hex(c.descriptor);
        ASSERT_EQ(bytes.size(), 32u);
        const auto fields = data::decode_descriptors(bytes.data(), bytes.size());
        ASSERT_EQ(fields.size(), 1u) << c.name;
        EXPECT_EQ(fields[0].name, c.name);
        EXPECT_EQ(fields[0].kind, c.kind) << c.name;
        EXPECT_EQ(fields[0].length, c.length) << c.name;
        EXPECT_EQ(fields[0].decimals, c.decimals) << c.name;
        EXPECT_EQ(fields[0].offset, 1);
    }
}

TEST(TableHeader, NewTableHeaderBytes) {
    const std::vector<data::Field> fields = {{"prod_code", 'C', 10, 0, 1}, {"QTY", 'N', 5, 1, 11}};
    const auto bytes = data::encode_new_table_header(fields, platform::LocalTime{1999, 12, 31, 0});
    EXPECT_EQ(bytes, hex("03 63 0C 1F 00000000 6200 1000 0000000000000000000000000000000000000000"
                         "50524F445F434F44450000 43 00000000 0A 00 0000000000000000000000000000"
                         "5154590000000000000000 4E 00000000 05 01 0000000000000000000000000000"
                         "0D 00"));
}

}  // namespace
