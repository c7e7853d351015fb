// Saved memory-variable files against an independent encoder of the record layout: every kind of
// value, the widths of numbers whose width is not fixed, names of 10 characters, the byte order of
// names, and the choice of variables by pattern.
//
// Record as encoded here: name (bytes 0-10, zero after the name; bytes after that zero carry no
// meaning and are not compared), kind 0xC3/0xCE/0xC4/0xCC in byte 11, zeros in 12-15, byte 16 and
// 17 (number: width, decimals; character: length + 1, low then high; date, logical: 1, 0), zeros
// in 18-31, then the value (string and zero byte; double little-endian; one byte 1 or 0). The file
// ends with 0x1A.
#include "data/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/dbf_builder.h"
#include "support/le_bytes.h"
#include "support/memfile_builder.h"
#include "support/shop_runtime.h"

namespace {

using core::Value;
using Bytes = std::vector<std::uint8_t>;

struct Record {
    std::string name;
    Bytes bytes;  // the 32-byte header and the value
};

using testsupport::double_bytes;

Record record(const std::string& name, std::uint8_t kind, int b16, int b17, const Bytes& value) {
    return {name, testsupport::memory_record(name, kind, static_cast<std::uint8_t>(b16), static_cast<std::uint8_t>(b17),
                                             value)};
}

// The width written for a number: a fixed width as it is; a width not fixed is 10, or 20 beyond
// the bounds, plus the decimals and one for the point when there are decimals.
int saved_width(const Value& v) {
    if (v.width != 0) return v.width;
    int width = (v.number < -999999999.0 || v.number > 1410065407.0) ? 20 : 10;
    if (v.decimals > 0) width += v.decimals + 1;
    return width;
}

Record encode(const std::string& name, const Value& v) {
    switch (v.kind) {
    case core::Kind::Character: {
        Bytes value(v.text.begin(), v.text.end());
        value.push_back(0);
        const int length = static_cast<int>(value.size());
        return record(name, 0xC3, length & 0xFF, length >> 8, value);
    }
    case core::Kind::Number: return record(name, 0xCE, saved_width(v), v.decimals, double_bytes(v.number));
    case core::Kind::Date: return record(name, 0xC4, 1, 0, double_bytes(v.number));
    case core::Kind::Logical: return record(name, 0xCC, 1, 0, {static_cast<std::uint8_t>(v.logical ? 1 : 0)});
    default: throw std::logic_error("no record for this kind");
    }
}

std::string hex_of(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t x : b) {
        out += digits[x >> 4];
        out += digits[x & 15];
        out += ' ';
    }
    return out;
}

class MemoryFileReference : public ::testing::Test {
protected:
    // Saves to "CP.DAT" and compares record by record with the expected ones, in that order.
    void save_and_compare(const std::string& pattern, bool choice, const std::vector<Record>& expected) {
        data::save_memory_file(shop.rt, Value::character("CP.DAT"), Value::character(pattern), Value::boolean(choice));
        ASSERT_TRUE(shop.errors.reports.empty());
        Bytes file = shop.dir.read("CP.DAT");
        std::size_t pos = 0;
        for (const Record& r : expected) {
            ASSERT_LE(pos + r.bytes.size(), file.size()) << "file ends before " << r.name;
            Bytes got(file.begin() + pos, file.begin() + pos + r.bytes.size());
            // The bytes after the name's zero byte carry no meaning.
            for (std::size_t i = r.name.size() + 1; i < 11; ++i) got[i] = 0;
            EXPECT_EQ(hex_of(got), hex_of(r.bytes)) << r.name;
            pos += r.bytes.size();
        }
        ASSERT_EQ(file.size(), pos + 1) << "records beyond the expected ones";
        EXPECT_EQ(file.back(), 0x1A);
    }

    testsupport::DataShop shop;
};

TEST_F(MemoryFileReference, TheEncoderAgreesWithRecordsWrittenOutByHand) {
    // A check of the encoder itself on values worked out from the layout.
    EXPECT_EQ(hex_of(encode("ZSLASTCUS", Value::whole(1)).bytes),
              hex_of(testsupport::hex("5A534C415354435553 00 00 CE 00000000 0A 00 0000000000000000000000000000"
                                      "000000000000F03F")));
    EXPECT_EQ(hex_of(encode("ZS_HEADING", Value::character("abc")).bytes),
              hex_of(testsupport::hex("5A535F48454144494E47 00 C3 00000000 04 00 0000000000000000000000000000"
                                      "61626300")));
    EXPECT_EQ(hex_of(encode("X", Value::num(2, 0, 2)).bytes),
              hex_of(testsupport::hex("58 00000000000000000000 CE 00000000 0D 02 0000000000000000000000000000"
                                      "0000000000000040")));
}

TEST_F(MemoryFileReference, EveryKindOfValueIsWrittenAsTheLayoutGivesIt) {
    struct Case {
        const char* name;
        Value value;
    };
    const std::vector<Case> cases = {
        {"C_ABC", Value::character("abc")},
        {"C_EMPTY", Value::character("")},
        {"C_254", Value::character(std::string(254, 'x'))},
        {"C_300", Value::character(std::string(300, 'y'))},
        {"C_HIGH", Value::character("\xF1\xF2\xFF\x01")},
        {"C_ZERO", Value::character(std::string("a\0b", 3))},
        {"D_BLANK", Value::date(0)},
        {"D_DAY", Value::date(2461397)},
        {"L_FALSE", Value::boolean(false)},
        {"L_TRUE", Value::boolean(true)},
        {"N_FIX0", Value::num(41, 10, 0)},
        {"N_FIX2", Value::num(1234.5, 13, 2)},
        {"N_FIX_NEG", Value::num(-7.125, 8, 3)},
        {"N_FIX_WIDE", Value::num(1e15, 20, 0)},
        // Widths not fixed: the bounds, just beyond them, and decimals.
        {"W_ZERO", Value::num(0, 0, 0)},
        {"W_LOW", Value::num(-999999999, 0, 0)},
        {"W_LOW_OUT", Value::num(-1000000000, 0, 0)},
        {"W_LOW_FRAC", Value::num(-999999999.5, 0, 1)},
        {"W_HIGH", Value::num(1410065407, 0, 0)},
        {"W_HIGH_OUT", Value::num(1410065408, 0, 0)},
        {"W_HIGH_FRA", Value::num(1410065407.25, 0, 2)},
        {"W_DEC1", Value::num(3.5, 0, 1)},
        {"W_DEC9", Value::num(-0.000000001, 0, 9)},
        {"W_HUGE_DEC", Value::num(9999999999.5, 0, 3)},
    };
    std::vector<Record> expected;
    for (const Case& c : cases) {
        shop.rt.memory.declare_public(c.name, c.value);
        expected.push_back(encode(c.name, c.value));
    }
    std::sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.name < b.name; });
    save_and_compare("*", true, expected);
}

TEST_F(MemoryFileReference, NamesInByteOrderAndChosenByPattern) {
    core::Memory& memory = shop.rt.memory;
    // Created out of order; digits come before capitals, capitals before the underscore, and a
    // name before every longer one that begins with it.
    const std::vector<std::pair<std::string, Value>> variables = {
        {"ZSLAST_X", Value::whole(6)},       {"ZSLASTINV", Value::num(41, 10, 0)},
        {"ZSLASTALL", Value::num(0, 13, 2)}, {"ZSLAST", Value::character("alone")},
        {"ZSLAST9", Value::boolean(true)},   {"ZSLASTA", Value::date(2451545)},
        {"FILE1", Value::character("SALES")}, {"ZS_HEADING", Value::character("Shop")},
        {"ZSLASTDAYS", Value::whole(3)},     {"ZSLAS", Value::whole(1)},
        {"AARRAY", Value::array()},          {"ZSLASTNONE", Value::none()},
        {"ZSLASTARR", Value::array()},
    };
    for (const auto& [name, value] : variables) memory.declare_public(name, value);
    auto rec = [&](const std::string& name) {
        for (const auto& [n, v] : variables)
            if (n == name) return encode(n, v);
        throw std::logic_error(name);
    };

    save_and_compare("ZSLAST*", true,
                     {rec("ZSLAST"), rec("ZSLAST9"), rec("ZSLASTA"), rec("ZSLASTALL"), rec("ZSLASTDAYS"),
                      rec("ZSLASTINV"), rec("ZSLAST_X")});
    save_and_compare("ZSLAST*", false, {rec("FILE1"), rec("ZSLAS"), rec("ZS_HEADING")});
    // "?" is one character, or none at the end; only the first 10 characters of the pattern count.
    save_and_compare("ZSLAST?", true, {rec("ZSLAST"), rec("ZSLAST9"), rec("ZSLASTA")});
    save_and_compare("ZSLASTDAYSX", true, {rec("ZSLASTDAYS")});
}

TEST_F(MemoryFileReference, TheVisibleVariableOfANameIsWritten) {
    core::Memory& memory = shop.rt.memory;
    memory.declare_public("ZSLASTINV", Value::whole(5));
    memory.declare_public("ZSLASTCUS", Value::whole(9));
    core::ProcedureCall call(memory, "DIVUVOD");
    memory.declare_private("ZSLASTINV", Value::num(7, 6, 1));
    save_and_compare("ZSLAST*", true,
                     {encode("ZSLASTCUS", Value::whole(9)), encode("ZSLASTINV", Value::num(7, 6, 1))});
}

}  // namespace
