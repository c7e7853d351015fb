// Memory-variable files: the byte layout, the save with a name pattern, and the restores.
//
// A file is a sequence of records, one per variable, then one end byte 0x1A. A record is a
// 32-byte header followed by the value:
//
//   header  0..10  name in capitals, ended by a zero byte (bytes after it mean nothing)
//           11     kind: 0xC3 character, 0xCE number, 0xC4 date, 0xCC logical; read with the
//                  high bit removed, so the plain letters "C", "N", "D", "L" are accepted too
//           12..15 zero
//           16     number: display width; character: low byte of the value length;
//                  date and logical: 1
//           17     number: decimals; character: high byte of the value length; date, logical: 0
//           18..31 zero
//   value   character: the bytes, then one zero byte; the length in 16/17 counts the zero byte
//           number:    8 bytes, the IEEE double, little-endian
//           date:      8 bytes, the Julian day number as an IEEE double (blank date 0)
//           logical:   1 byte, 1 true, 0 false
//
// Reading: a header cut short ends the file; a value cut short reads its missing bytes as zero
// and ends the file after that variable; an unknown kind defines the variable with no value and
// reads no value bytes; a date of 1e99 or more is the blank date. A read that fails (not the end
// of the file) is an open error of the file: nothing of it is taken.
//
// Saving replaces the file whole or not at all: the new file is written under a temporary name
// beside it ("DIVUVOD.$$$"), synced, and renamed over the old one.
#include "data/memory_file.h"

#include <algorithm>
#include <cmath>

#include "core/bytes.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/whole_part.h"
#include "data/file_name.h"
#include "data/open_error.h"
#include "platform/files.h"

namespace data {

namespace {

constexpr std::size_t header_size = 32;
constexpr std::size_t name_field_size = 11;
constexpr std::size_t name_significant = 10;
constexpr std::uint8_t end_byte = 0x1A;
constexpr std::size_t longest_character_value = 0xFFFF - 1;  // the length counts the zero byte

// The width saved for a number whose width is not fixed.
int width_when_not_fixed(const core::Value& v) {
    const int base = (v.number < -999999999.0 || v.number > 1410065407.0) ? 20 : 10;
    return v.decimals > 0 ? base + v.decimals + 1 : base;
}

std::uint8_t byte_of(int n) { return static_cast<std::uint8_t>(std::clamp(n, 0, 255)); }

// Appends one record; nothing for values that are never written (no value, arrays).
void append_record(std::vector<std::uint8_t>& out, const std::string& name, const core::Value& v) {
    std::uint8_t header[header_size] = {};
    const std::string stored = core::variable_name(name);
    std::copy(stored.begin(), stored.end(), header);
    switch (v.kind) {
        case core::Kind::Character: {
            // A value longer than the 16-bit length can hold is cut, so the file stays readable.
            const std::size_t length = std::min(v.text.size(), longest_character_value);
            header[11] = 0xC3;
            core::put_u16le(header + 16, static_cast<std::uint16_t>(length + 1));
            out.insert(out.end(), header, header + header_size);
            out.insert(out.end(), v.text.begin(), v.text.begin() + static_cast<std::ptrdiff_t>(length));
            out.push_back(0);
            return;
        }
        case core::Kind::Number: {
            header[11] = 0xCE;
            header[16] = byte_of(v.width == 0 ? width_when_not_fixed(v) : v.width);
            header[17] = byte_of(v.decimals);
            std::uint8_t value[8];
            core::put_f64le(value, v.number);
            out.insert(out.end(), header, header + header_size);
            out.insert(out.end(), value, value + 8);
            return;
        }
        case core::Kind::Date: {
            header[11] = 0xC4;
            header[16] = 1;
            std::uint8_t value[8];
            core::put_f64le(value, static_cast<double>(v.julian()));
            out.insert(out.end(), header, header + header_size);
            out.insert(out.end(), value, value + 8);
            return;
        }
        case core::Kind::Logical:
            header[11] = 0xCC;
            header[16] = 1;
            out.insert(out.end(), header, header + header_size);
            out.push_back(v.logical ? 1 : 0);
            return;
        case core::Kind::None:
        case core::Kind::Array:
            return;
    }
}

void type_mismatch(core::Runtime& rt, const char* operation) {
    core::ErrorReport report;
    report.kind = core::ErrorKind::TypeMismatch;
    report.model = operation;
    report.by_command = true;
    rt.errors->report(report);
}

// The name of a record header: leading blanks, tabs and line ends skipped, then up to the first
// zero byte or blank, at most 10 characters, letters in capitals.
std::string record_name(const std::uint8_t* header) {
    std::size_t i = 0;
    while (i < name_field_size &&
           (header[i] == ' ' || header[i] == '\t' || header[i] == '\r' || header[i] == '\n'))
        ++i;
    std::string name;
    for (; i < name_field_size && name.size() < name_significant; ++i) {
        if (header[i] == 0 || header[i] == ' ') break;
        name += static_cast<char>(header[i]);
    }
    return core::variable_name(name);
}

// A date read from a file: 1e99 or more (or not a number) is the blank date, anything else is
// cut toward zero; values far outside every calendar are held at the ends of the long range
// that the date arithmetic handles.
core::Value date_from_file(double stored) {
    if (std::isnan(stored) || stored >= 1e99) return core::Value::date(0);
    constexpr long long limit = 2147483647;
    return core::Value::date(static_cast<long>(core::whole_part_within(stored, -limit, limit)));
}

// Reads the whole file and assigns its variables. 0, or the DOS code of a read that failed (the
// file is then not taken at all).
int read_records(core::Runtime& rt, platform::File& file) {
    std::vector<std::uint8_t> bytes(file.size());
    const platform::IoResult r = file.read_at(0, bytes.data(), bytes.size());
    if (r.dos_error != 0) return r.dos_error;
    bytes.resize(r.count);
    for (MemoryRecord& record : decode_memory_records(bytes.data(), bytes.size()))
        rt.memory.assign(record.name, std::move(record.value));
    return 0;
}

// The temporary file that a save writes beside the file it replaces: same directory, so that
// the rename over the old file is one step of the file system.
std::string temporary_name_for(const std::string& formed) {
    const std::size_t separator = formed.find_last_of("\\/:");
    return formed.substr(0, separator == std::string::npos ? 0 : separator + 1) + "DIVUVOD.$$$";
}

enum class Saved { Done, Lost, Retry, GivenUp };  // Lost: a full disk answered to go on

// Writes the bytes as the whole new file of that name: under a temporary name, synced, then
// renamed over the old file, so that a failure at any point leaves the whole old file (and a
// signal at worst a stray temporary file). The old file is held exclusively meanwhile: one that
// another holder has open is refused as a creation would be.
Saved write_whole(core::Runtime& rt, const std::string& formed, const std::vector<std::uint8_t>& bytes) {
    platform::OpenResult old = rt.files.open(formed, platform::Access::ReadWrite, platform::Share::Exclusive);
    if (!old.file && old.dos_error != platform::dos::file_not_found)
        return report_open_error(rt, "SAVE", formed, old.dos_error, old.refusal) ? Saved::Retry : Saved::GivenUp;

    const std::string temporary = temporary_name_for(formed);
    platform::OpenResult created = rt.files.create_temporary(temporary);
    if (!created.file)
        return report_open_error(rt, "SAVE", formed, created.dos_error, created.refusal) ? Saved::Retry : Saved::GivenUp;
    platform::IoResult written = created.file->write_at(0, bytes.data(), bytes.size());
    if (written.ok()) {
        if (const int e = created.file->sync()) written = platform::IoResult{0, e, false};
    }
    created.file->close();
    const int renamed = written.ok() ? rt.files.rename(temporary, formed) : 0;
    if (!written.ok() || renamed != 0) rt.files.remove(temporary);
    old.file.reset();
    if (written.disk_full) {
        core::ErrorReport report;
        report.kind = core::ErrorKind::DiskFull;
        rt.errors->report(report);  // answered yes: go on; what did not fit, the new file, is lost
        return Saved::Lost;
    }
    const int failure = written.dos_error != 0 ? written.dos_error : renamed;
    if (failure != 0) return report_open_error(rt, "SAVE", formed, failure) ? Saved::Retry : Saved::GivenUp;
    return Saved::Done;
}

}  // namespace

std::vector<MemoryRecord> decode_memory_records(const std::uint8_t* bytes, std::size_t size) {
    std::vector<MemoryRecord> records;
    std::size_t offset = 0;
    // Copies n bytes at the offset into buffer; the bytes missing at the end are zero. True when
    // all came.
    auto read = [&](std::uint8_t* buffer, std::size_t n) {
        const std::size_t got = std::min(n, size - offset);
        std::copy(bytes + offset, bytes + offset + got, buffer);
        std::fill(buffer + got, buffer + n, 0);
        offset += got;
        return got == n;
    };
    for (;;) {
        MemoryRecord record;
        record.offset = offset;
        std::uint8_t header[header_size];
        if (!read(header, header_size)) break;
        record.name = record_name(header);
        record.kind_byte = header[11];
        switch (header[11] & 0x7F) {
            case 'C': {
                const std::size_t length = core::get_u16le(header + 16);
                std::vector<std::uint8_t> text(length);
                record.complete = read(text.data(), length);
                record.value = core::Value::character(
                    std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length == 0 ? 0 : length - 1)));
                break;
            }
            case 'N': {
                std::uint8_t number[8];
                record.complete = read(number, 8);
                record.value = core::Value::num(core::get_f64le(number), header[16], header[17]);
                break;
            }
            case 'D': {
                std::uint8_t number[8];
                record.complete = read(number, 8);
                record.value = date_from_file(core::get_f64le(number));
                break;
            }
            case 'L': {
                std::uint8_t byte;
                record.complete = read(&byte, 1);
                record.value = core::Value::boolean(byte != 0);
                break;
            }
            default:
                record.value = core::Value::none();
                break;
        }
        records.push_back(std::move(record));
        if (!records.back().complete) break;
    }
    return records;
}

bool matches_pattern(std::string_view name, std::string_view pattern) {
    // A "*" of the pattern always stands for the rest, even against a "*" in a name read from a
    // damaged file.
    std::size_t i = 0;
    while (i < name.size() && i < pattern.size() && pattern[i] != '*' &&
           (pattern[i] == '?' || pattern[i] == name[i]))
        ++i;
    std::size_t p = i;
    while (p < pattern.size() && pattern[p] == '?') ++p;
    if (p < pattern.size() && pattern[p] == '*') return true;
    return p == pattern.size() && i == name.size();
}

std::vector<std::uint8_t> encode_memory_file(
    const std::vector<std::pair<std::string, core::Value>>& variables) {
    std::vector<std::uint8_t> out;
    for (const auto& [name, value] : variables) append_record(out, name, value);
    out.push_back(end_byte);
    return out;
}

bool save_memory_file(core::Runtime& rt, const core::Value& file_name, const core::Value& pattern,
                      const core::Value& choice) {
    if (!file_name.is(core::Kind::Character) || !pattern.is(core::Kind::Character) ||
        !choice.is(core::Kind::Logical)) {
        type_mismatch(rt, "SAVE");
        return false;
    }
    const std::string formed = form_file_name(file_name.text, ".MEM");
    const std::string kept_pattern = pattern.text.substr(0, name_significant);

    for (;;) {
        std::vector<std::pair<std::string, core::Value>> chosen;
        for (const std::string& name : rt.memory.names())
            if (matches_pattern(name, kept_pattern) == choice.logical)
                if (const core::Value* v = rt.memory.find(name)) chosen.emplace_back(name, *v);
        const Saved saved = write_whole(rt, formed, encode_memory_file(chosen));
        if (saved != Saved::Retry) return saved == Saved::Done;
    }
}

void restore_memory_file(core::Runtime& rt, const core::Value& file_name) {
    if (!file_name.is(core::Kind::Character)) {
        type_mismatch(rt, "RESTORE");
        return;
    }
    const std::string formed = form_file_name(file_name.text, ".MEM");
    for (;;) {
        platform::OpenResult opened = rt.files.open(formed, platform::Access::Read, platform::Share::DenyNone);
        if (!opened.file) {
            if (report_open_error(rt, "RESTORE", formed, opened.dos_error, opened.refusal)) continue;
            return;
        }
        const int failure = read_records(rt, *opened.file);
        opened.file->close();
        if (failure != 0 && report_open_error(rt, "RESTORE", formed, failure)) continue;
        return;
    }
}

void restore_memory_file_replacing(core::Runtime& rt, const core::Value& file_name) {
    rt.memory.release_all();
    restore_memory_file(rt, file_name);
}

}  // namespace data
