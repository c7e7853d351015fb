// Byte builders for fixture tables (.DBF) and memo files (.DBT). They write every byte explicitly,
// independent of the data layer, so a test's expected bytes never come from the code under test.
//
// Table file as built:
//   0      version (0x03, or 0x83 when a field is of kind 'M'; .version() overrides)
//   1..3   date of last update: year % 100, month, day (.date() sets it; default 90-06-15)
//   4..7   record count, u32 LE (the number of records added; .record_count() overrides)
//   8..9   header length, u16 LE: 32 * (fields + 1) + 2 (.header_length() overrides)
//   10..11 record length, u16 LE: 1 + sum of field lengths (.record_length() overrides)
//   12..31 zero
//   then per field a 32-byte descriptor: name (as given, zero padded to 11 bytes), kind letter,
//   4 zero bytes, length low byte, decimals (for 'C' the length high byte), 14 zero bytes;
//   then 0x0D 0x00; then the records; then 0x1A (.no_end_byte() leaves it out).
// .poke(offset, byte) changes any byte of the finished file, for damaged or unusual fixtures.
//
// Example:
//   DbfBuilder().field("PROD_CODE", 'C', 10).field("QTY", 'N', 5, 0)
//       .record({"A100", "12"}).deleted_record({"B200", "3"}).bytes();
//
// Memo file as built: blocks of 512 bytes; block 0 holds the next free block (u32 LE) in bytes 0..3
// (default: the number of blocks; .next_free() overrides), then zeros unless poked; each memo text
// starts at a fresh block, ends with 0x1A 0x1A and is zero-padded to the block boundary.
//   DbtBuilder b; uint32_t block = b.memo("first note"); b.bytes();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class DbfBuilder {
public:
    DbfBuilder& field(std::string name, char kind, int length, int decimals = 0);
    // One record: a value per field, character-like values left-aligned and blank-padded, 'N' and
    // 'M' values right-aligned; a value longer than its field is a fixture mistake (throws).
    DbfBuilder& record(const std::vector<std::string>& values) { return add_record(' ', values); }
    DbfBuilder& deleted_record(const std::vector<std::string>& values) { return add_record('*', values); }
    // A record given as its exact bytes, deletion byte included.
    DbfBuilder& raw_record(const std::string& bytes);

    DbfBuilder& version(std::uint8_t v);
    DbfBuilder& date(int year_mod_100, int month, int day);
    DbfBuilder& record_count(std::uint32_t n);
    DbfBuilder& header_length(std::uint16_t n);
    DbfBuilder& record_length(std::uint16_t n);
    DbfBuilder& no_end_byte();
    DbfBuilder& poke(std::size_t offset, std::uint8_t value);

    // The computed layout values (before overrides).
    std::uint16_t natural_header_length() const;
    std::uint16_t natural_record_length() const;

    // The header only: 32 bytes, descriptors, 0x0D 0x00 (pokes inside it applied).
    std::vector<std::uint8_t> header_bytes() const;
    // The whole file.
    std::vector<std::uint8_t> bytes() const;

private:
    struct FieldSpec {
        std::string name;
        char kind;
        int length;
        int decimals;
    };
    DbfBuilder& add_record(char deletion, const std::vector<std::string>& values);
    std::vector<std::uint8_t> unpoked_header() const;

    std::vector<FieldSpec> fields_;
    std::vector<std::string> records_;
    std::optional<std::uint8_t> version_;
    std::uint8_t date_[3] = {90, 6, 15};
    std::optional<std::uint32_t> record_count_;
    std::optional<std::uint16_t> header_length_;
    std::optional<std::uint16_t> record_length_;
    bool end_byte_ = true;
    std::vector<std::pair<std::size_t, std::uint8_t>> pokes_;
};

class DbtBuilder {
public:
    // Appends a memo text at the next fresh block and returns that block's number (1, 2, ...).
    std::uint32_t memo(const std::string& text);
    DbtBuilder& next_free(std::uint32_t block);
    // Changes a byte of the finished file (e.g. leftovers in block 0 that emptying must keep).
    DbtBuilder& poke(std::size_t offset, std::uint8_t value);
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint8_t> blocks_ = std::vector<std::uint8_t>(512, 0);
    std::optional<std::uint32_t> next_free_;
    std::vector<std::pair<std::size_t, std::uint8_t>> pokes_;
};

// Readable expected bytes in tests: "03 5A 06 0F" -> bytes (blanks ignored).
std::vector<std::uint8_t> hex(const std::string& text);

}  // namespace testsupport
