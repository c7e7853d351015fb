// Memory-variable files: record bytes, the width rule, pattern matching, save and restore.
#include "data/memory_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/dbf_builder.h"

namespace {

using core::Kind;
using core::Value;
using Bytes = std::vector<std::uint8_t>;

// One record as the file holds it, written out byte by byte: the name zero-padded over bytes
// 0..10, the kind byte, zeros, bytes 16 and 17, zeros, then the value bytes.
Bytes record(const std::string& name, std::uint8_t kind, std::uint8_t b16, std::uint8_t b17,
             const Bytes& value) {
    Bytes out(32, 0);
    for (std::size_t i = 0; i < name.size(); ++i) out[i] = static_cast<std::uint8_t>(name[i]);
    out[11] = kind;
    out[16] = b16;
    out[17] = b17;
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// The eight little-endian bytes of a double, from its bit pattern.
Bytes f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return out;
}

Bytes file_of(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x1A);
    return out;
}

TEST(EncodeMemoryFile, CharacterValuesCountTheirZeroByte) {
    EXPECT_EQ(data::encode_memory_file({{"S", Value::character("abc")}}),
              file_of({record("S", 0xC3, 4, 0, {'a', 'b', 'c', 0})}));
    EXPECT_EQ(data::encode_memory_file({{"E", Value::character("")}}),
              file_of({record("E", 0xC3, 1, 0, {0})}));
    // A value of 300 bytes puts the high byte of 301 into byte 17.
    const Bytes encoded = data::encode_memory_file({{"LONG", Value::character(std::string(300, 'x'))}});
    ASSERT_EQ(encoded.size(), 32u + 301u + 1u);
    EXPECT_EQ(encoded[16], 301 & 0xFF);
    EXPECT_EQ(encoded[17], 301 >> 8);
    EXPECT_EQ(encoded[32 + 300], 0);
}

TEST(EncodeMemoryFile, LogicalDateAndNumberRecords) {
    EXPECT_EQ(data::encode_memory_file({{"T", Value::boolean(true)}, {"F", Value::boolean(false)}}),
              file_of({record("T", 0xCC, 1, 0, {1}), record("F", 0xCC, 1, 0, {0})}));
    EXPECT_EQ(data::encode_memory_file({{"D", Value::date(2451545)}, {"BLANK", Value::date(0)}}),
              file_of({record("D", 0xC4, 1, 0, f64(2451545.0)), record("BLANK", 0xC4, 1, 0, f64(0.0))}));
    EXPECT_EQ(data::encode_memory_file({{"ALL", Value::num(0, 13, 2)}}),
              file_of({record("ALL", 0xCE, 13, 2, f64(0.0))}));
}

TEST(EncodeMemoryFile, NamesInCapitalsTenCharactersWithZeroByteTen) {
    const Bytes encoded = data::encode_memory_file({{"zs_heading", Value::boolean(true)}});
    EXPECT_EQ(encoded, file_of({record("ZS_HEADING", 0xCC, 1, 0, {1})}));
    EXPECT_EQ(encoded[10], 0);
    // Past ten characters the name is cut.
    EXPECT_EQ(data::encode_memory_file({{"ABCDEFGHIJKLM", Value::boolean(true)}}),
              file_of({record("ABCDEFGHIJ", 0xCC, 1, 0, {1})}));
}

TEST(EncodeMemoryFile, NoValueAndArraysAreLeftOut) {
    EXPECT_EQ(data::encode_memory_file({{"A", Value::array()}, {"N", Value::none()}}), Bytes{0x1A});
}

TEST(EncodeMemoryFile, WidthOfNumbersWithoutFixedWidth) {
    struct Case {
        double value;
        int decimals;
        int width;
    } cases[] = {
        {0, 0, 10},
        {-999999999, 0, 10},
        {-1000000000, 0, 20},
        {1410065407, 0, 10},
        {1410065408, 0, 20},
        {9999999999.0, 0, 20},
        {1.5, 1, 12},
        {-1e12, 2, 23},
    };
    for (const Case& c : cases) {
        const Bytes encoded = data::encode_memory_file({{"X", Value::num(c.value, 0, c.decimals)}});
        EXPECT_EQ(encoded, file_of({record("X", 0xCE, static_cast<std::uint8_t>(c.width),
                                           static_cast<std::uint8_t>(c.decimals), f64(c.value))}))
            << c.value << " with " << c.decimals << " decimals";
    }
}

TEST(MatchesPattern, QuestionMarksStarsAndExactLetters) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"ZSLAST", "ZSLAST*", true},
        {"ZSLASTINV", "ZSLAST*", true},
        {"ZSLAS", "ZSLAST*", false},
        {"ZS_COLOR1", "ZSLAST*", false},
        {"FILE1", "FILE?", true},
        {"FILE", "FILE?", true},      // "?" stands for nothing at the end
        {"FILE12", "FILE?", false},
        {"FILE12", "FILE??", true},
        {"AB", "A?C", false},
        {"ABC", "A*X", true},         // nothing after "*" is looked at
        {"ZSLASTINV", "zslast*", false},
        {"", "*", true},
        {"", "", true},
        {"A", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data::matches_pattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

}  // namespace
