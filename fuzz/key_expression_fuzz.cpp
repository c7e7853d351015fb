// The key expression compiler on arbitrary text: it never crashes, and an expression it accepts
// evaluates on any record bytes and forms keys of every length, one record at a time or over a
// block of records, without reading or writing outside them.
//
// Input: the first 43 bytes are a record (NAME C 10, QTY N 5, PRICE N 8.2, SOLD D 8, PAID L 1,
// NOTE M 10, after the deletion byte), the rest is the expression text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/key_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<data::Field> fields = {
        {"NAME", 'C', 10, 0, 1}, {"QTY", 'N', 5, 0, 11}, {"PRICE", 'N', 8, 2, 16},
        {"SOLD", 'D', 8, 0, 24}, {"PAID", 'L', 1, 0, 32}, {"NOTE", 'M', 10, 0, 33}};
    constexpr std::size_t record_length = 43;
    const std::size_t split = size < record_length ? size : record_length;
    std::vector<std::uint8_t> record(data, data + split);
    record.resize(record_length, ' ');
    const std::string text(reinterpret_cast<const char*>(data + split), size - split);

    data::KeyCompileResult compiled = data::compile_key_expression(text, fields);
    if (!compiled.expression) {
        if (!compiled.error.in_index_key) std::abort();
        return 0;
    }
    data::KeyExpression& key = *compiled.expression;
    if (key.text() != text) std::abort();
    const std::vector<std::uint8_t> blank(record_length, ' ');
    std::uint8_t formed[100];
    const std::vector<std::uint8_t>* records[] = {&blank, &record};
    for (const std::vector<std::uint8_t>* r : records) {
        if (key.kind() == core::Kind::Character) (void)key.character_value(r->data());
        else (void)key.numeric_value(r->data());
        for (std::size_t length : {std::size_t{1}, std::size_t{8}, std::size_t{100}}) key.form_key(r->data(), formed, length);
    }
    std::vector<std::uint8_t> two(blank);  // a block of two records, the last at its end
    two.insert(two.end(), record.begin(), record.end());
    std::uint8_t keys[2 * 100];
    for (std::size_t length : {std::size_t{1}, std::size_t{8}, std::size_t{100}})
        key.form_keys(two.data(), record_length, 2, keys, length);
    return 0;
}
