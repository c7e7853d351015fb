// The check of index page 0 and of the stored key expression.
#include "check/index_header_check.h"

#include <algorithm>
#include <string>

#include "core/bytes.h"

namespace check {

namespace {

std::string n(std::uint64_t v) { return std::to_string(v); }

}  // namespace

std::optional<data::IndexHeader> check_index_header(platform::File& file, FileFindings& findings) {
    data::IndexHeader h;
    const std::uint64_t size = file.size();
    const data::HeaderResult read = data::read_index_header(file, h);
    if (read.read == data::HeaderRead::Failed) {
        findings.problem(Place{.page = 0}, "page 0 cannot be read (DOS code " + n(read.dos_error) + ")");
        return std::nullopt;
    }
    std::uint8_t page0[data::index_page_size];
    if (read.read == data::HeaderRead::Short ||
        file.read_at(0, page0, sizeof page0).count < sizeof page0) {
        findings.problem(Place{.page = 0}, "page 0 short: " + n(size) + " bytes of " + n(data::index_page_size));
        return std::nullopt;
    }
    const auto at = [](std::uint64_t offset) { return Place{.page = 0, .offset = offset}; };
    const std::uint64_t pages_in_file = size / data::index_page_size;
    const std::size_t before = findings.problems.size() + findings.more_problems;
    std::uint32_t fewer_keys_than_fit = 0;  // the keys that would fit a page, when page 0 says fewer
    if (h.key_length < 1 || h.key_length > data::longest_index_key) {
        findings.problem(at(12), "page 0: key length " + n(h.key_length) + " at offset 12 is not 1 to 100");
    } else {
        const data::IndexHeader derived = data::IndexHeader::for_key("", h.key_length, h.key_kind, false);
        const std::uint32_t entry = derived.entry_size;
        if (h.key_kind == data::KeyKind::Numeric && h.key_length != 8)
            findings.problem(at(12), "page 0: a numeric key of length " + n(h.key_length) +
                                         " at offset 12; numeric keys have 8");
        // Readers take the entry size and keys per page from page 0. The entry size is the key
        // length's; fewer keys a page than fit is a choice of the writer (the pages then hold no
        // more), but more would run past the page, and fewer than 2 leaves a branch page that
        // splits without an entry.
        if (h.entry_size != entry)
            findings.problem(at(18), "page 0: entry size " + n(h.entry_size) + " at offset 18, key length " +
                                         n(h.key_length) + " gives " + n(entry));
        else if (h.keys_per_page > derived.keys_per_page)
            findings.problem(at(14), "page 0: keys per page " + n(h.keys_per_page) + " at offset 14, more than the " +
                                         n(derived.keys_per_page) + " entries of " + n(entry) + " bytes that fit a page");
        else if (h.keys_per_page < 2)
            findings.problem(at(14), "page 0: keys per page " + n(h.keys_per_page) +
                                         " at offset 14; a page holds at least 2, so that a branch page keeps one as it splits");
        else if (h.keys_per_page < derived.keys_per_page)
            fewer_keys_than_fit = derived.keys_per_page;
    }
    if (const std::uint32_t kind = core::get_u16le(page0 + 16); kind > 1)
        findings.problem(at(16), "page 0: key kind " + n(kind) + " at offset 16 is neither 0 (character) nor 1 (numeric)");
    if (page0[23] > 1)
        findings.problem(at(23), "page 0: unique flag " + n(page0[23]) + " at offset 23 is neither 0 nor 1");
    // A page count beyond the file's pages is damage at once: nothing is read by it.
    if (h.page_count < 2 || h.page_count > pages_in_file)
        findings.problem(at(4), "page 0: page count " + n(h.page_count) + " at offset 4, the file holds " +
                                    n(pages_in_file) + " whole pages");
    else if (h.root < 1 || h.root >= h.page_count)
        findings.problem(at(0), "page 0: root page " + n(h.root) + " at offset 0 is not one of pages 1 to " +
                                    n(h.page_count - 1));
    if (findings.problems.size() + findings.more_problems != before) return std::nullopt;

    if (fewer_keys_than_fit)
        findings.note(at(14), "page 0: keys per page " + n(h.keys_per_page) + " at offset 14, fewer than the " +
                                  n(fewer_keys_than_fit) + " that fit, kept");
    // What a reader passes over: the reserved bytes, the rest of page 0 after the expression, and
    // whatever follows the counted pages.
    if (std::any_of(page0 + 8, page0 + 12, [](std::uint8_t b) { return b != 0; }) || page0[22] != 0)
        findings.note(at(8), "page 0: reserved bytes at offsets 8 to 11 and 22 are not zero, kept");
    const std::size_t after_expression = 24 + h.expression.size() + 1;
    if (after_expression < data::index_page_size &&
        std::any_of(page0 + after_expression, page0 + data::index_page_size, [](std::uint8_t b) { return b != 0; }))
        findings.note(at(after_expression), "page 0: bytes after the key expression from offset " +
                                                n(after_expression) + " are not zero, kept");
    const std::uint64_t counted = std::uint64_t{h.page_count} * data::index_page_size;
    if (size > counted)
        findings.note(Place{.offset = counted}, n(size - counted) + " bytes after the last of the " +
                                                    n(h.page_count) + " pages, kept");
    findings.counts.pages = h.page_count;
    return h;
}

std::optional<data::KeyExpression> check_index_key(const data::IndexHeader& h, const std::vector<data::Field>& fields,
                                                   const std::string& catalogue_expression, FileFindings& findings) {
    // The stored text in other letter case names the same fields and functions: the same keys.
    if (h.expression != catalogue_expression && data::same_but_letter_case(h.expression, catalogue_expression))
        findings.note(Place{.page = 0, .offset = 24}, "page 0: key expression \"" + h.expression +
                                                          "\" at offset 24, the run's \"" + catalogue_expression +
                                                          "\" in other letter case, kept");
    else if (h.expression != catalogue_expression)
        findings.problem(Place{.page = 0, .offset = 24}, "page 0: key expression \"" + h.expression +
                                                             "\" at offset 24; the run builds \"" + catalogue_expression + "\"");
    data::KeyCompileResult compiled = data::compile_key_expression(h.expression, fields);
    if (!compiled.expression) {
        findings.problem(Place{.page = 0, .offset = 24}, "page 0: key expression \"" + h.expression + "\" does not compile on the table's fields");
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
        findings.problem(Place{.page = 0, .offset = 16}, std::string("page 0: key kind ") + (numeric ? "0 (character)" : "1 (numeric)") +
                         " at offset 16, the expression gives " + (numeric ? "numbers" : "text"));
    else if (length != h.key_length)
        findings.problem(Place{.page = 0, .offset = 12}, "page 0: key length " + n(h.key_length) + " at offset 12, the expression gives " + n(length));
    else
        return std::move(compiled.expression);
    return std::nullopt;
}

}  // namespace check
