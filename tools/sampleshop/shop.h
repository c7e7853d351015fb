// The sample installation: the settings and counters files, every table of the catalogue with a
// few records (memo texts in the customer and vendor tables, deleted records in some), the notes
// table in lower case on disk, the ledger table, some index files left from earlier use, and
// optionally the variant's program file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sampleshop {

struct ShopOptions {
    // Generated records of the notes table in place of its few sample notes.
    std::optional<std::uint32_t> generated_notes;
    bool variant = false;  // also write "QOR254.EXE"
};

void write_shop(const std::string& dir, const ShopOptions& options);

}  // namespace sampleshop
