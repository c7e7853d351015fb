// The DOS error codes that the file service reports and the error reporting shows, and the byte
// ranges of the locks that every station of the system takes on a table file.
#pragma once

#include <cstdint>

namespace platform {

namespace dos {
inline constexpr int file_not_found = 2;
inline constexpr int path_not_found = 3;
inline constexpr int too_many_open_files = 4;
inline constexpr int access_denied = 5;  // also a share lock refused by another holder
inline constexpr int general_failure = 31;
inline constexpr int lock_violation = 33;  // a region lock refused by another holder
}  // namespace dos

// Record n is the byte at 1,000,000,000 + n; the whole table is the 1,000,000,000 bytes from
// 1,000,000,001. What a station may lock spans 1,000,000,000 (record 0) up to 2,000,000,001 (the
// byte after the table range) inclusive. The share mode of an open is a lock on one byte far
// beyond them all.
namespace lock_ranges {
inline constexpr std::uint64_t record_base = 1000000000;
constexpr std::uint64_t record(std::uint32_t n) { return record_base + n; }
inline constexpr std::uint64_t table_start = 1000000001;
inline constexpr std::uint64_t table_length = 1000000000;
inline constexpr std::uint64_t all_length = 1000000002;
inline constexpr std::uint64_t share_byte = std::uint64_t{1} << 62;
}  // namespace lock_ranges

}  // namespace platform
