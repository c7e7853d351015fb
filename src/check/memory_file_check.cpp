// The check of memory-variable files.
#include "check/memory_file_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace check {

namespace {

constexpr std::uint8_t end_byte = 0x1A;
// The bytes of a record ahead of its value; used to work out where the last record ends.
constexpr std::size_t header_size = 32;

// Each must be present and hold text; problems come in this order.
const char* const needed_settings[] = {"ZS_COLOR1", "ZS_COLOR2", "ZS_HEADING", "FILE1", "FILE2",
                                       "FILE3",     "FILE4",     "FILE5",      "FILE6", "FILE7", "FILE8"};

std::string hex_byte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Completes the sentence "NAME at offset N is ..." in the problems below.
const char* kind_words(core::Kind kind) {
    switch (kind) {
        case core::Kind::Character: return "text";
        case core::Kind::Number: return "a number";
        case core::Kind::Date: return "a date";
        case core::Kind::Logical: return "logical";
        default: return "of no kind";
    }
}

// The last record of each name wins, as in a restore.
const data::MemoryRecord* find(const std::vector<data::MemoryRecord>& records, const char* name) {
    // Points into the caller's vector, so it holds only while that vector is unchanged; nullptr
    // when no record has the name.
    const data::MemoryRecord* found = nullptr;
    for (const data::MemoryRecord& r : records)
        if (r.name == name) found = &r;
    return found;
}

}  // namespace

// Decodes the bytes, drops all from the end byte on, checks each record, then looks at what stands
// where the records end. The records come back even when problems were found.
std::vector<data::MemoryRecord> check_memory_file(const std::vector<std::uint8_t>& bytes, FileFindings& findings) {
    std::vector<data::MemoryRecord> records = data::decode_memory_records(bytes.data(), bytes.size());
    // The end byte ends the records: what follows it is no variable, whatever its bytes.
    const auto at_end = std::find_if(records.begin(), records.end(),
                                     [&](const data::MemoryRecord& r) { return bytes[r.offset] == end_byte; });
    std::optional<std::size_t> end;
    // Taken before the erase, which invalidates at_end.
    if (at_end != records.end()) end = at_end->offset;
    records.erase(at_end, records.end());
    for (const data::MemoryRecord& r : records) {
        const Place place{.offset = r.offset};
        if (r.value.is(core::Kind::None))
            findings.problem(place, "variable " + r.name + " at offset " + std::to_string(r.offset) + ": kind byte " +
                                        hex_byte(r.kind_byte) + " is none of C, N, D, L");
        // Nothing can follow a value that the file's end cuts off, so the search for the end byte
        // is skipped and the variable count stays unset. The cut record is still returned.
        if (!r.complete) {
            findings.problem(place, "variable " + r.name + " at offset " + std::to_string(r.offset) +
                                        ": its value is cut short by the end of the file at offset " +
                                        std::to_string(bytes.size()));
            return records;
        }
    }
    // No decoded record began with the end byte, so its place is computed from the last record.
    // Without records it is offset 0, which also covers an empty file.
    if (!end) {
        // Where the bytes after the last record begin: its header and value.
        end = 0;
        if (!records.empty()) {
            const data::MemoryRecord& last = records.back();
            // The kind letter without its top bit: 0xC3 gives 0x43, 'C'.
            const std::uint8_t kind = last.kind_byte & 0x7F;
            std::size_t value = 0;
            // The text's length, low byte first: 0x0A, 0x01 is 266. A text of 10 bytes in a record
            // at offset 64 puts the end at 64 + 32 + 10 = 106. An unknown kind counts as having no
            // value.
            if (kind == 'C') value = bytes[last.offset + 16] | (bytes[last.offset + 17] << 8);
            else if (kind == 'N' || kind == 'D') value = 8;
            else if (kind == 'L') value = 1;
            end = last.offset + header_size + value;
        }
    }
    const Place place{.offset = *end};
    // Must come before the test of the byte itself, which would read past the last byte here. With
    // the end byte at 106 in a file of 110 bytes, the note below tells of 3 bytes from offset 107.
    if (*end == bytes.size())
        findings.problem(place, "end byte 0x1A missing at offset " + std::to_string(*end));
    else if (bytes[*end] != end_byte)
        findings.problem(place, std::to_string(bytes.size() - *end) + " bytes at offset " + std::to_string(*end) +
                                    " are neither a whole record nor the end byte");
    else if (bytes.size() - *end > 1)
        findings.note(Place{.offset = *end + 1},
                      std::to_string(bytes.size() - *end - 1) + " bytes after the end byte, kept");
    findings.counts.variables = records.size();
    return records;
}

// A missing setting has no offset, so its problem carries no place; one of the wrong kind is
// placed at its last record, the one that counts.
void check_settings(const std::vector<data::MemoryRecord>& records, FileFindings& findings) {
    for (const char* name : needed_settings) {
        const data::MemoryRecord* r = find(records, name);
        if (!r) findings.problem(std::string(name) + " missing: the run needs it");
        else if (!r->value.is(core::Kind::Character))
            findings.problem(Place{.offset = r->offset}, std::string(name) + " at offset " + std::to_string(r->offset) + " is " +
                             kind_words(r->value.kind) + ": the run needs text");
    }
}

// A file without QOR is in order: the problem is only a QOR of another kind.
void check_counters(const std::vector<data::MemoryRecord>& records, FileFindings& findings) {
    const data::MemoryRecord* qor = find(records, "QOR");
    if (qor && !qor->value.is(core::Kind::Logical))
        findings.problem(Place{.offset = qor->offset}, "QOR at offset " + std::to_string(qor->offset) + " is " + kind_words(qor->value.kind) +
                         ": it replaces the run's own QOR, which must be logical");
}

}  // namespace check
