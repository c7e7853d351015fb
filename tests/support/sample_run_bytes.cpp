// What a real run leaves in the sample shop.
#include "support/sample_run_bytes.h"

#include <ctime>

#include "support/le_bytes.h"
#include "support/memfile_builder.h"

namespace testsupport {

Day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

long julian(const Day& d) {
    // The year is counted from March, so January and February become months 10 and 11 of the year
    // before and a leap day falls last.
    const int y = d.year - (d.month <= 2), m = d.month + (d.month <= 2 ? 9 : -3);
    const int era = y / 400, yoe = y - era * 400, doy = (153 * m + 2) / 5 + d.day - 1;
    // For 1 January 2000, y is 1999, era 4, yoe 399 and doy 306, which gives 10957 days and so
    // 2451545.
    const long days = era * 146097L + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;  // since 1970-01-01
    return days + 2440588;
}

std::vector<std::uint8_t> emptied(const std::vector<std::uint8_t>& before, const Day& d) {
    // The copy stops at the header length held at offset 8, which drops every record; `before`
    // must hold at least that many bytes.
    std::vector<std::uint8_t> out(before.begin(), before.begin() + get16(before, 8));
    // Only two digits of the year fit: 2026 is stored as 26.
    out[1] = static_cast<std::uint8_t>(d.year % 100);
    out[2] = static_cast<std::uint8_t>(d.month);
    out[3] = static_cast<std::uint8_t>(d.day);
    for (int i = 4; i < 8; ++i) out[i] = 0;
    for (int i = 12; i < 32; ++i) out[i] = 0;
    out.push_back(0x1A);
    return out;
}

std::vector<std::uint8_t> sample_counters_after_run(const Day& d) {
    return MemFileBuilder()
        .number("ZSLASTALL", 0, 13, 2)
        .number("ZSLASTCUS", 0, 10, 0)
        .date("ZSLASTDAY", julian(d))
        .number("ZSLASTINV", 999, 10, 0)
        .bytes();
}

}  // namespace testsupport
