// Writing sample tables and memo files with buffered streams.
#include "table_writer.h"

#include <cstdio>
#include <stdexcept>

#include "data/memo_file.h"
#include "data/table_header.h"

namespace sampleshop {

namespace {

// Does not test the stream. A failed write leaves it in a failed state, which finish() looks at.
void write_bytes(std::ofstream& out, const std::vector<std::uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::ofstream open_output(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    return out;
}

}  // namespace

// path_ is declared before table_, so it is ready when table_ is opened with it. The header
// written here takes up the space before the records; its count is only settled by finish().
TableWriter::TableWriter(const std::string& dir, const std::string& file, std::vector<data::Field> fields,
                         const platform::LocalTime& updated, const std::string& memo_file)
    : path_(dir + "/" + file), fields_(std::move(fields)), updated_(updated), table_(open_output(path_)) {
    bool has_memo = false;
    for (const data::Field& f : fields_) has_memo = has_memo || f.kind == 'M';
    // A memo file name and a memo field must be given together or not at all.
    if (has_memo != !memo_file.empty()) throw std::logic_error(file + ": memo file and memo fields disagree");
    if (has_memo) {
        memo_ = open_output(dir + "/" + memo_file);
        write_bytes(memo_, data::new_memo_file());
    }
    write_bytes(table_, data::encode_new_table_header(fields_, updated_));
}

// Builds one fixed-width record: the deletion mark, then each value padded to its field with no
// separators. A "7" in a numeric field of 5 becomes four blanks and the digit.
void TableWriter::add_record(char deletion, const std::vector<std::string>& values) {
    if (values.size() != fields_.size()) throw std::logic_error(path_ + ": one value per field");
    record_.assign(1, deletion);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const data::Field& f = fields_[i];
        const std::string& v = values[i];
        // A longer value would shift every field after it, so it is refused rather than cut.
        if (v.size() > static_cast<std::size_t>(f.length))
            throw std::logic_error(path_ + ": value too long for " + f.name + ": " + v);
        const std::size_t pad = static_cast<std::size_t>(f.length) - v.size();
        if (f.kind == 'N' || f.kind == 'M') record_.append(pad, ' ');
        record_ += v;
        if (f.kind != 'N' && f.kind != 'M') record_.append(pad, ' ');
    }
    table_.write(record_.data(), static_cast<std::streamsize>(record_.size()));
    ++records_;
}

// Returns the block at which the text starts. If the first text takes two blocks, it gets "1" and
// the next gets "3". Call it only on a writer that was given a memo file.
std::string TableWriter::memo(const std::string& text) {
    const std::vector<std::uint8_t> blocks = data::encode_memo_text(text);
    write_bytes(memo_, blocks);
    const std::uint32_t block = next_memo_block_;
    next_memo_block_ += static_cast<std::uint32_t>(blocks.size() / data::memo_block_size);
    return std::to_string(block);
}

// Call this once, after the last record. The end mark must go out before the seek, while the
// position is still behind the records. Only the prefix is then overwritten, so the field
// descriptions after it stay as they were.
void TableWriter::finish() {
    table_.put(static_cast<char>(data::end_of_file_mark));
    std::uint8_t prefix[data::header_prefix_size];
    const auto header_length = static_cast<std::uint16_t>(data::header_length_for(fields_.size()));
    data::encode_header_prefix(data::prefix_for(fields_, updated_, records_, header_length), prefix);
    table_.seekp(0);
    table_.write(reinterpret_cast<const char*>(prefix), sizeof prefix);
    table_.close();
    // Closing flushes the buffer, so this test also covers errors from all earlier writes.
    bool written = !table_.fail();
    if (memo_.is_open()) {
        // The start of the memo file holds the number of the next free block, known only now.
        memo_.seekp(0);
        write_bytes(memo_, data::encode_next_free_block(next_memo_block_));
        memo_.close();
        written = written && !memo_.fail();
    }
    if (!written) throw std::runtime_error("cannot write " + path_);
}

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Zero padding keeps the width at eight: 8 April 2026 gives "20260408".
std::string date(int year, int month, int day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

}  // namespace sampleshop
