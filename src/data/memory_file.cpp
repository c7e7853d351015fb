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
// reads no value bytes; a date of 1e99 or more is the blank date.
#include "data/memory_file.h"

#include <algorithm>
#include <cmath>

#include "core/bytes.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/whole_part.h"
#include "data/file_name.h"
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

// Reports an open error of the operation for the file as formed; true when the operator retries.
bool open_failed(core::Runtime& rt, const char* operation, const std::string& formed, int dos_error) {
    rt.error_flags.dos_error = dos_error;
    core::ErrorReport report;
    report.kind = core::ErrorKind::OpenError;
    report.model = operation;
    report.operands = {core::Value::character(formed)};
    return rt.errors->report(report);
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

// Reads the records of an open file into memory; stops at a header or value cut short.
void read_records(core::Runtime& rt, platform::File& file) {
    std::uint64_t offset = 0;
    // Reads n bytes at the offset; the bytes missing at the end are zero. True when all came.
    auto read = [&](std::uint8_t* buffer, std::size_t n) {
        std::fill(buffer, buffer + n, 0);
        const platform::IoResult r = file.read_at(offset, buffer, n);
        const std::size_t got = r.dos_error == 0 ? r.count : 0;
        offset += got;
        return got == n;
    };
    for (;;) {
        std::uint8_t header[header_size];
        if (!read(header, header_size)) return;
        const std::string name = record_name(header);
        core::Value value;
        bool complete = true;
        switch (header[11] & 0x7F) {
            case 'C': {
                const std::size_t length = core::get_u16le(header + 16);
                std::vector<std::uint8_t> bytes(length);
                complete = read(bytes.data(), length);
                value = core::Value::character(
                    std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length == 0 ? 0 : length - 1)));
                break;
            }
            case 'N': {
                std::uint8_t bytes[8];
                complete = read(bytes, 8);
                value = core::Value::num(core::get_f64le(bytes), header[16], header[17]);
                break;
            }
            case 'D': {
                std::uint8_t bytes[8];
                complete = read(bytes, 8);
                value = date_from_file(core::get_f64le(bytes));
                break;
            }
            case 'L': {
                std::uint8_t byte;
                complete = read(&byte, 1);
                value = core::Value::boolean(byte != 0);
                break;
            }
            default:
                value = core::Value::none();
                break;
        }
        rt.memory.assign(name, std::move(value));
        if (!complete) return;
    }
}

}  // namespace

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

void save_memory_file(core::Runtime& rt, const core::Value& file_name, const core::Value& pattern,
                      const core::Value& choice) {
    if (!file_name.is(core::Kind::Character) || !pattern.is(core::Kind::Character) ||
        !choice.is(core::Kind::Logical)) {
        type_mismatch(rt, "SAVE");
        return;
    }
    const std::string formed = form_file_name(file_name.text, ".MEM");
    const std::string kept_pattern = pattern.text.substr(0, name_significant);

    for (;;) {
        std::vector<std::pair<std::string, core::Value>> chosen;
        for (const std::string& name : rt.memory.names())
            if (matches_pattern(name, kept_pattern) == choice.logical)
                if (const core::Value* v = rt.memory.find(name)) chosen.emplace_back(name, *v);
        const std::vector<std::uint8_t> bytes = encode_memory_file(chosen);

        platform::OpenResult created = rt.files.create(formed, platform::Share::DenyNone);
        if (!created.file) {
            if (open_failed(rt, "SAVE", formed, created.dos_error)) continue;
            return;
        }
        const platform::IoResult written = created.file->write_at(0, bytes.data(), bytes.size());
        created.file->close();
        if (written.disk_full) {
            core::ErrorReport report;
            report.kind = core::ErrorKind::DiskFull;
            rt.errors->report(report);  // answered yes: go on as if the write had succeeded
            return;
        }
        // A write that failed otherwise leaves the file unusable: it counts as not created.
        if (written.dos_error != 0) {
            if (open_failed(rt, "SAVE", formed, written.dos_error)) continue;
        }
        return;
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
            if (open_failed(rt, "RESTORE", formed, opened.dos_error)) continue;
            return;
        }
        read_records(rt, *opened.file);
        opened.file->close();
        return;
    }
}

void restore_memory_file_replacing(core::Runtime& rt, const core::Value& file_name) {
    rt.memory.release_all();
    restore_memory_file(rt, file_name);
}

}  // namespace data
