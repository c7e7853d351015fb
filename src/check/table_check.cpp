// The check of a table file's header and end, and the walk over its records.
#include "check/table_check.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "data/table_header.h"

namespace check {

namespace {

constexpr std::size_t walk_block = 1 << 20;  // bytes read at once, rounded down to whole records

std::string hex_byte(std::uint8_t b) {
    // "0x", two digits and the closing zero take five of the eight bytes; a byte of 3 reads
    // "0x03".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The leading blank lets the words be joined directly to a finding's text.
std::string at(std::uint64_t offset) { return " at offset " + std::to_string(offset); }

// A field as a line shows it: "AMOUNT N 10.2", "NAME C 20".
std::string field_words(const data::Field& f) {
    std::string words = f.name + " " + f.kind + " " + std::to_string(f.length);
    if (f.kind == 'N') words += "." + std::to_string(f.decimals);
    return words;
}

}  // namespace

// The tests run from the front of the file, each relying on the fields proved before it, so most
// failures end the check at once. Past the version test a failure still returns the layout as far
// as it was filled, with records_readable false; a caller must look at that flag before walking
// the records.
std::optional<TableLayout> check_table_header(platform::File& file, FileFindings& findings) {
    const std::uint64_t size = file.size();
    std::uint8_t prefix_bytes[data::header_prefix_size];
    const platform::IoResult got = file.read_at(0, prefix_bytes, sizeof prefix_bytes);
    if (!got.ok() || got.count < sizeof prefix_bytes) {
        findings.problem(Place{.offset = 0}, "header short: " + std::to_string(size) + " bytes of 32");
        return std::nullopt;
    }
    const data::HeaderPrefix prefix = data::decode_header_prefix(prefix_bytes);
    if (!data::is_table_version(prefix.version)) {
        findings.problem(Place{.offset = 0}, "version byte " + hex_byte(prefix.version) + " at offset 0 is not a dBASE III table's");
        return std::nullopt;
    }
    TableLayout layout;
    layout.header_length = prefix.header_length;
    layout.record_count = prefix.record_count;
    // Without this test the size of the descriptor area, worked out below by taking 32 from the
    // header length, would go below zero and become a huge unsigned number.
    if (prefix.header_length < data::header_prefix_size) {
        findings.problem(Place{.offset = 8}, "header length " + std::to_string(prefix.header_length) + at(8) +
                                                 " is less than the 32 bytes before the descriptors");
        return layout;
    }
    if (prefix.header_length > size) {
        findings.problem(Place{.offset = 8}, "header length " + std::to_string(prefix.header_length) + at(8) +
                                                 " runs past the file's end at " + std::to_string(size));
        return layout;
    }
    // The area holds the descriptors and their terminator: a header length of 97 leaves 65 bytes,
    // two descriptors of 32 and the byte 0x0D.
    std::vector<std::uint8_t> descriptors(prefix.header_length - data::header_prefix_size);
    const platform::IoResult area = file.read_at(data::header_prefix_size, descriptors.data(), descriptors.size());
    if (!area.ok() || area.count < descriptors.size()) {
        findings.problem(Place{.offset = data::header_prefix_size}, "descriptor area cannot be read" + at(data::header_prefix_size));
        return layout;
    }
    layout.fields = data::decode_descriptors(descriptors.data(), descriptors.size());
    // A table without fields opens, but no key can be formed on it: the run stops at its first
    // index build.
    if (layout.fields.empty()) {
        findings.problem(Place{.offset = data::header_prefix_size},
                         "no fields: no field descriptor" + at(data::header_prefix_size) + " (header length " +
                             std::to_string(prefix.header_length) + ")");
        return layout;
    }
    // The terminator belongs right after the last descriptor, at 64 in the area for two fields,
    // which is offset 96 in the file. The bound is tested first, because an area filled wholly by
    // descriptors has no byte there to look at.
    const std::size_t terminator = layout.fields.size() * data::descriptor_size;
    if (terminator >= descriptors.size() || descriptors[terminator] != data::descriptor_terminator) {
        findings.problem(Place{.offset = data::header_prefix_size + terminator}, "descriptor terminator 0x0D missing" + at(data::header_prefix_size + terminator));
        return layout;
    }
    for (const data::Field& f : layout.fields) layout.has_memo_field |= f.kind == 'M';
    // The high bit of the version byte tells of a memo file: 0x83 has it, 0x03 does not. A
    // mismatch is reported without ending the check, since it does not change where the records
    // stand.
    const bool memo_version = prefix.version & 0x80;
    if (layout.has_memo_field && !memo_version)
        findings.problem(Place{.offset = 0}, "version byte " + hex_byte(prefix.version) + " at offset 0 says no memo file, but the table has a memo field");

    // The layout takes its record length from the fields, and the header's number is only compared
    // with it. Fields of 10 and 20 bytes give 31 with the deletion byte. On a mismatch the
    // records' places are in doubt, so they stay marked unreadable.
    layout.record_length = data::record_length_of(layout.fields);
    if (prefix.record_length != layout.record_length) {
        findings.problem(Place{.offset = 10}, "record length " + std::to_string(prefix.record_length) + at(10) + ", the fields give " +
                         std::to_string(layout.record_length));
        return layout;
    }
    // Worked out in 64 bits, since a 32-bit count times the record length can pass 32 bits. With a
    // header of 97 and 3 records of 31 bytes the records end at 190, where the end mark belongs.
    const std::uint64_t records_end =
        prefix.header_length + std::uint64_t{prefix.record_count} * layout.record_length;
    if (records_end > size) {
        findings.problem(Place{.offset = 4}, "record count " + std::to_string(prefix.record_count) + at(4) +
                         ": the records would end at offset " + std::to_string(records_end) + ", past the file's end at " +
                         std::to_string(size));
        return layout;
    }
    // All the counted records lie within the file, so whatever is found about the end mark below
    // does not keep them from being read.
    layout.records_readable = true;
    std::uint8_t mark = 0;
    if (records_end == size) {
        findings.problem(Place{.offset = records_end}, "end mark 0x1A missing" + at(records_end));
    } else if (file.read_at(records_end, &mark, 1).count != 1 || mark != data::end_of_file_mark) {
        findings.problem(Place{.offset = records_end}, "byte " + hex_byte(mark) + at(records_end) + " after the last record is not the end mark 0x1A");
    } else if (size > records_end + 1) {
        // A reader stops at the record count and the main application writes its next record
        // there; but a shared close takes the count from the file's size, and bytes that make
        // whole records by it become records.
        const std::uint64_t after = size - records_end - 1;
        // Here the file is longer than its counted records, so the subtraction cannot go below
        // zero. With a header of 97 and 3 records of 31 bytes, a size of 230 gives 133 / 31 = 4,
        // one record more and a problem; a size of 210 gives 3, none more, and only a note.
        const std::uint64_t more = (size - prefix.header_length) / layout.record_length - prefix.record_count;
        const std::string bytes_after = std::to_string(after) + " bytes after the end mark";
        if (more)
            findings.problem(Place{.offset = records_end + 1},
                             bytes_after + ": " + std::to_string(more) + " more record" + (more == 1 ? "" : "s") +
                                 " by the file's size");
        else
            findings.note(Place{.offset = records_end + 1}, bytes_after + ", kept");
    }
    findings.counts.records = prefix.record_count;
    return layout;
}

void check_copied_fields(const TableLayout& layout, const std::vector<data::Field>& source, const std::string& source_name,
                         FileFindings& findings) {
    const std::vector<data::Field>& fields = layout.fields;
    // Fields are compared by position, so one field put in at the front can show as a difference
    // at each position after it. Positions that only one side has are left to the count comparison
    // below.
    for (std::size_t i = 0; i < std::min(fields.size(), source.size()); ++i) {
        const data::Field &mine = fields[i], &theirs = source[i];
        if (mine.name == theirs.name && mine.kind == theirs.kind && mine.length == theirs.length &&
            mine.decimals == theirs.decimals)
            continue;
        // The third field (i = 2) has its descriptor at 32 + 2 * 32 = 96.
        const std::uint64_t offset = data::header_prefix_size + i * data::descriptor_size;
        findings.problem(Place{.offset = offset}, "field " + std::to_string(i + 1) + " " + field_words(mine) + at(offset) +
                                                      ", where the run's copy of " + source_name + " has " +
                                                      field_words(theirs));
    }
    if (fields.size() != source.size())
        findings.problem(Place{.offset = data::header_prefix_size},
                         std::to_string(fields.size()) + " fields, where the run's copy of " + source_name + " has " +
                             std::to_string(source.size()));
}

// Each round has two phases: the threads read and visit its blocks in no set order, then this
// thread goes through them in record order for findings, visit and progress. The record length
// must not be zero, as the block size is divided by it.
bool walk_records(platform::File& file, const TableLayout& layout, FileFindings& findings, Progress& progress,
                  const data::IndexThreads& threads, const BlockVisit& visit_block, const RecordVisit& visit) {
    const std::size_t length = layout.record_length;
    const std::uint32_t count = layout.record_count;
    // Records of 31 bytes give 33825 to a block, 1048575 bytes in all. A record longer than the
    // block size still gets a block of its own.
    const std::uint32_t per_block = static_cast<std::uint32_t>(std::max<std::size_t>(1, walk_block / length));
    // Rounded up, so that a partly filled last block counts: 100000 records at 33825 a block make
    // 3 blocks. The sum is widened because a count near the 32-bit limit would wrap. An empty
    // table gives 0 blocks, and the loop below does not run.
    const std::uint32_t blocks = static_cast<std::uint32_t>((std::uint64_t{count} + per_block - 1) / per_block);
    const std::uint32_t round_blocks = std::min(threads.count(), blocks);
    std::vector<std::uint8_t> round(std::size_t{round_blocks} * per_block * length);
    // One char for each block, not vector<bool>, whose packed bits would have threads writing to
    // the same memory.
    std::vector<char> read_whole(round_blocks), marks_sound(round_blocks);
    const auto first_of = [&](std::uint32_t block) { return block * per_block + 1; };
    // Full blocks but for the last, which holds the rest: 100000 - 2 * 33825 = 32350 records.
    const auto count_of = [&](std::uint32_t block) { return std::min(per_block, count - block * per_block); };
    const auto offset_of = [&](std::uint32_t block) { return layout.header_length + std::uint64_t{block} * per_block * length; };
    progress.start(findings.name, count);
    for (std::uint32_t from = 0; from < blocks; from += round_blocks) {
        const std::uint32_t in_round = std::min(round_blocks, blocks - from);
        // A part writes only its own stretch of the buffer and its own two flags. Findings and
        // progress are left to the loop below, which needs every part finished; visit_block may
        // run on several threads at once and must keep its results apart by thread.
        threads.for_each_part(in_round, [&](std::size_t part, unsigned thread) {
            const std::uint32_t block = from + static_cast<std::uint32_t>(part);
            std::uint8_t* bytes = round.data() + part * per_block * length;
            const std::size_t wanted = std::size_t{count_of(block)} * length;
            const platform::IoResult r = file.read_at(offset_of(block), bytes, wanted);
            read_whole[part] = r.ok() && r.count == wanted;
            // The part's marks_sound is then left unset, which is harmless because the loop below
            // looks at read_whole first.
            if (!read_whole[part]) return;
            visit_block(first_of(block), count_of(block), bytes, thread);
            // Whether every deletion byte of the block is blank or *, told here on the block's own
            // thread, so that the records of a sound block need not be gone through one by one below.
            bool sound = true;
            for (std::size_t at = 0; at < wanted; at += length) sound &= bytes[at] == ' ' || bytes[at] == '*';
            marks_sound[part] = sound;
        });
        for (std::uint32_t part = 0; part < in_round; ++part) {
            const std::uint32_t block = from + part, first = first_of(block);
            const std::uint64_t offset = offset_of(block);
            // Blocks after this one in the same round may already have gone to visit_block, but
            // none of their records reach visit.
            if (!read_whole[part]) {
                progress.finish();
                findings.problem(Place{.record = first, .offset = offset},
                                 "records from " + std::to_string(first) + " cannot be read" + at(offset));
                return false;
            }
            const std::uint8_t* bytes = round.data() + std::size_t{part} * per_block * length;
            // Without a visit, only blocks with a bad deletion byte are gone through, to name each
            // such record.
            for (std::uint32_t i = 0; i < count_of(block) && (visit || !marks_sound[part]); ++i) {
                const std::uint8_t* record = bytes + std::size_t{i} * length;
                if (record[0] != ' ' && record[0] != '*')
                    findings.problem(Place{.record = first + i, .offset = offset + i * length},
                                     "record " + std::to_string(first + i) + ": deletion byte " + hex_byte(record[0]) +
                                     at(offset + i * length) + " is neither blank nor *");
                if (visit) visit(first + i, record);
            }
            // Progress counts in records: the number of the block's last record, 33825 after the
            // first block of the example above.
            progress.advance(first + count_of(block) - 1);
        }
    }
    progress.finish();
    return true;
}

}  // namespace check
