// The dBASE III table file header: the 32-byte prefix and the field descriptors.
//
// Prefix (32 bytes):
//   0      version: 0x03, or 0x83 when the table has a memo field; any value whose lower 7 bits
//          are 3 is read as a table
//   1..3   date of last update: year modulo 100, month, day (binary)
//   4..7   record count, u32 LE
//   8..9   header length in bytes, u16 LE; 32 * (fields + 1) + 2 for a table created here
//   10..11 record length in bytes, u16 LE: 1 + the sum of the field lengths
//   12..31 zero
// Descriptors (32 bytes each, in field order), from offset 32:
//   0..10  name: up to 10 characters, zero padded; read up to the first zero byte or blank and
//          turned into capitals, written in capitals
//   11     kind: 'C', 'N', 'D', 'L', 'M'; any other byte is read as a field of no kind ('U')
//   12..15 zero
//   16     length (for 'C' its low byte)
//   17     'N': decimals; 'C': the high byte of the 16-bit length; else zero
//   18..31 zero
// Then 0x0D and a zero byte, both covered by the header length. Descriptors are read from the
// (header length - 32) bytes after the prefix, until one begins with 0x0D or fewer than 32 bytes
// are left. Records follow at the header length: a deletion byte (blank, or "*" when deleted)
// and the fields without separators. A table closed after a change ends with 0x1A right after
// its last record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/work_areas.h"
#include "platform/clock.h"

namespace data {

constexpr std::size_t header_prefix_size = 32;
constexpr std::size_t descriptor_size = 32;
constexpr std::uint8_t descriptor_terminator = 0x0D;
constexpr std::uint8_t end_of_file_mark = 0x1A;
constexpr std::uint32_t max_record_length = 0xFFFF;

struct HeaderPrefix {
    std::uint8_t version = 0x03;
    std::uint8_t year = 0, month = 1, day = 1;  // year modulo 100
    std::uint32_t record_count = 0;
    std::uint16_t header_length = 0;
    std::uint16_t record_length = 0;
};

bool is_table_version(std::uint8_t version);
HeaderPrefix decode_header_prefix(const std::uint8_t* bytes);  // 32 bytes
void encode_header_prefix(const HeaderPrefix& prefix, std::uint8_t* out);  // 32 bytes, 12..31 zero

// The prefix the system writes for a table with these fields: version from the presence of a
// memo field, today's date, the count and the two lengths.
HeaderPrefix prefix_for(const std::vector<Field>& fields, const platform::LocalTime& today,
                        std::uint32_t record_count, std::uint16_t header_length);

// The fields of the descriptor area (the bytes after the prefix, header length - 32 of them),
// with their offsets in the record (the first field at 1, after the deletion byte).
std::vector<Field> decode_descriptors(const std::uint8_t* bytes, std::size_t length);
// The descriptors rebuilt from a field list, then 0x0D and a zero byte.
std::vector<std::uint8_t> encode_descriptors(const std::vector<Field>& fields);

// 1 + the sum of the field lengths (may exceed the 16-bit field of a valid header).
std::uint32_t record_length_of(const std::vector<Field>& fields);
// 32 * (fields + 1) + 2.
std::uint32_t header_length_for(std::size_t field_count);
// The whole header of a new empty table: prefix with count 0, descriptors, 0x0D 0x00.
std::vector<std::uint8_t> encode_new_table_header(const std::vector<Field>& fields,
                                                  const platform::LocalTime& today);

}  // namespace data
