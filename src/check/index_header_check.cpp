// The check of index page 0 and of the stored key expression.
#include "check/index_header_check.h"

#include <string>

namespace check {

namespace {

std::string n(std::uint64_t v) { return std::to_string(v); }

}  // namespace

std::optional<data::IndexHeader> check_index_header(platform::File& file, FileFindings& findings) {
    data::IndexHeader h;
    const std::uint64_t size = file.size();
    const data::HeaderResult read = data::read_index_header(file, h);
    if (read.read == data::HeaderRead::Failed) {
        findings.problem("page 0 cannot be read (DOS code " + n(read.dos_error) + ")");
        return std::nullopt;
    }
    if (read.read == data::HeaderRead::Short) {
        findings.problem("page 0 short: " + n(size) + " bytes of " + n(data::index_page_size));
        return std::nullopt;
    }
    const std::uint64_t pages_in_file = size / data::index_page_size;
    const std::size_t before = findings.problems.size() + findings.more_problems;
    if (h.key_length < 1 || h.key_length > data::longest_index_key) {
        findings.problem("page 0: key length " + n(h.key_length) + " at offset 12 is not 1 to 100");
    } else {
        const data::IndexHeader derived = data::IndexHeader::for_key("", h.key_length, h.key_kind, false);
        const std::uint32_t entry = derived.entry_size;
        if (h.key_kind == data::KeyKind::Numeric && h.key_length != 8)
            findings.problem("page 0: a numeric key of length " + n(h.key_length) + " at offset 12; numeric keys have 8");
        if (h.entry_size != entry)
            findings.problem("page 0: entry size " + n(h.entry_size) + " at offset 18, key length " + n(h.key_length) +
                             " gives " + n(entry));
        else if (h.keys_per_page != derived.keys_per_page)
            findings.problem("page 0: keys per page " + n(h.keys_per_page) + " at offset 14, entry size " + n(entry) +
                             " gives " + n(derived.keys_per_page));
    }
    if (h.page_count < 2 || h.page_count > pages_in_file)
        findings.problem("page 0: page count " + n(h.page_count) + " at offset 4, the file holds " + n(pages_in_file) +
                         " whole pages");
    else if (h.root < 1 || h.root >= h.page_count)
        findings.problem("page 0: root page " + n(h.root) + " at offset 0 is not one of pages 1 to " + n(h.page_count - 1));
    if (size % data::index_page_size != 0)
        findings.problem("file length " + n(size) + " is not a whole number of pages");
    if (findings.problems.size() + findings.more_problems != before) return std::nullopt;
    findings.note = n(h.page_count) + " pages";
    return h;
}

std::optional<data::KeyExpression> check_index_key(const data::IndexHeader& h, const std::vector<data::Field>& fields,
                                                   const std::string& catalogue_expression, FileFindings& findings) {
    if (h.expression != catalogue_expression)
        findings.problem("page 0: key expression \"" + h.expression + "\" at offset 24; the run builds \"" +
                         catalogue_expression + "\"");
    data::KeyCompileResult compiled = data::compile_key_expression(h.expression, fields);
    if (!compiled.expression) {
        findings.problem("page 0: key expression \"" + h.expression + "\" does not compile on the table's fields");
        return std::nullopt;
    }
    data::KeyExpression& key = *compiled.expression;
    // The kind and length as a build fixes them: the value on the blank record.
    std::uint32_t record_length = 1;
    for (const data::Field& f : fields) record_length += f.length;
    const std::vector<std::uint8_t> blank(record_length, ' ');
    const bool numeric = key.kind() != core::Kind::Character;
    std::size_t length = 8;
    if (!numeric) length = std::min<std::size_t>(key.character_value(blank.data()).size(), data::longest_index_key);
    if (numeric != (h.key_kind == data::KeyKind::Numeric))
        findings.problem(std::string("page 0: key kind ") + (numeric ? "0 (character)" : "1 (numeric)") +
                         " at offset 16, the expression gives " + (numeric ? "numbers" : "text"));
    else if (length != h.key_length)
        findings.problem("page 0: key length " + n(h.key_length) + " at offset 12, the expression gives " + n(length));
    else
        return std::move(compiled.expression);
    return std::nullopt;
}

}  // namespace check
