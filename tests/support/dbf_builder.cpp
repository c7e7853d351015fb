// Byte builders for fixture tables and memo files (layout in dbf_builder.h).
#include "support/dbf_builder.h"

#include <cctype>
#include <stdexcept>

#include "support/le_bytes.h"

namespace testsupport {

namespace {

// Pokes are applied in the order they were added, so the last one for an offset wins. An offset
// past the end is ignored and never lengthens the bytes.
void apply(std::vector<std::uint8_t>& out, const std::vector<std::pair<std::size_t, std::uint8_t>>& pokes) {
    for (const auto& [offset, value] : pokes)
        if (offset < out.size()) out[offset] = value;
}

}  // namespace

DbfBuilder& DbfBuilder::field(std::string name, char kind, int length, int decimals) {
    // The descriptor has 11 bytes for the name and at most two for the length, so anything larger
    // could not be written there.
    if (name.size() > 11 || length < 0 || length > 0xFFFF) throw std::invalid_argument("bad fixture field " + name);
    fields_.push_back({std::move(name), kind, length, decimals});
    return *this;
}

// Values are laid out at once with the fields known so far, so all fields have to be declared
// before the first record; a later field() would not widen records already stored.
DbfBuilder& DbfBuilder::add_record(char deletion, const std::vector<std::string>& values) {
    if (values.size() != fields_.size()) throw std::invalid_argument("fixture record needs one value per field");
    std::string rec(1, deletion);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldSpec& f = fields_[i];
        const std::string& v = values[i];
        if (v.size() > static_cast<std::size_t>(f.length))
            throw std::invalid_argument("fixture value too long for " + f.name + ": " + v);
        // The check above keeps this subtraction from going below zero. With a length of 5, "12"
        // becomes three blanks and 12 for 'N', 12 and three blanks for 'C'.
        const std::string pad(f.length - v.size(), ' ');
        rec += (f.kind == 'N' || f.kind == 'M') ? pad + v : v + pad;
    }
    records_.push_back(std::move(rec));
    return *this;
}

// Stored without checking against the fields, so it may be of any length; it still counts in the
// default record count.
DbfBuilder& DbfBuilder::raw_record(const std::string& bytes) {
    records_.push_back(bytes);
    return *this;
}

DbfBuilder& DbfBuilder::version(std::uint8_t v) { version_ = v; return *this; }

DbfBuilder& DbfBuilder::date(int year_mod_100, int month, int day) {
    date_[0] = static_cast<std::uint8_t>(year_mod_100);
    date_[1] = static_cast<std::uint8_t>(month);
    date_[2] = static_cast<std::uint8_t>(day);
    return *this;
}

DbfBuilder& DbfBuilder::record_count(std::uint32_t n) { record_count_ = n; return *this; }
DbfBuilder& DbfBuilder::header_length(std::uint16_t n) { header_length_ = n; return *this; }
DbfBuilder& DbfBuilder::record_length(std::uint16_t n) { record_length_ = n; return *this; }
DbfBuilder& DbfBuilder::no_end_byte() { end_byte_ = false; return *this; }

DbfBuilder& DbfBuilder::poke(std::size_t offset, std::uint8_t value) {
    pokes_.emplace_back(offset, value);
    return *this;
}

std::uint16_t DbfBuilder::natural_header_length() const {
    return static_cast<std::uint16_t>(32 * (fields_.size() + 1) + 2);
}

// The sum starts at 1 for the deletion byte: fields of 10 and 5 give 16.
std::uint16_t DbfBuilder::natural_record_length() const {
    unsigned sum = 1;
    for (const FieldSpec& f : fields_) sum += static_cast<unsigned>(f.length);
    return static_cast<std::uint16_t>(sum);
}

std::vector<std::uint8_t> DbfBuilder::unpoked_header() const {
    // Sized by the natural length even when header_length() overrides it: the override changes
    // only the number stored at offset 8, not where the records start.
    std::vector<std::uint8_t> out(natural_header_length(), 0);
    bool memo = false;
    for (const FieldSpec& f : fields_) memo = memo || f.kind == 'M';
    out[0] = version_ ? *version_ : (memo ? 0x83 : 0x03);
    out[1] = date_[0];
    out[2] = date_[1];
    out[3] = date_[2];
    put32(out, 4, record_count_ ? *record_count_ : static_cast<std::uint32_t>(records_.size()));
    put16(out, 8, header_length_ ? *header_length_ : natural_header_length());
    put16(out, 10, record_length_ ? *record_length_ : natural_record_length());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FieldSpec& f = fields_[i];
        const std::size_t d = 32 * (i + 1);
        for (std::size_t k = 0; k < f.name.size(); ++k) out[d + k] = static_cast<std::uint8_t>(f.name[k]);
        out[d + 11] = static_cast<std::uint8_t>(f.kind);
        // A 'C' length of 300 (0x012C) is stored as 0x2C here and 0x01 in the next byte, which
        // holds the decimals for other kinds.
        out[d + 16] = static_cast<std::uint8_t>(f.length & 0xFF);
        out[d + 17] = static_cast<std::uint8_t>(f.kind == 'C' ? (f.length >> 8) : f.decimals);
    }
    out[out.size() - 2] = 0x0D;
    out[out.size() - 1] = 0x00;
    return out;
}

std::vector<std::uint8_t> DbfBuilder::header_bytes() const {
    std::vector<std::uint8_t> out = unpoked_header();
    apply(out, pokes_);
    return out;
}

std::vector<std::uint8_t> DbfBuilder::bytes() const {
    std::vector<std::uint8_t> out = unpoked_header();
    for (const std::string& r : records_) out.insert(out.end(), r.begin(), r.end());
    if (end_byte_) out.push_back(0x1A);
    // Pokes come last so that their offsets count in the finished file and can override computed
    // header values too.
    apply(out, pokes_);
    return out;
}

std::uint32_t DbtBuilder::memo(const std::string& text) {
    const auto block = static_cast<std::uint32_t>(blocks_.size() / 512);
    blocks_.insert(blocks_.end(), text.begin(), text.end());
    blocks_.push_back(0x1A);
    blocks_.push_back(0x1A);
    // Rounds up to whole blocks, which keeps the division above exact for the next memo. 510
    // characters plus the two end bytes fill one block; 511 need 513 bytes and so take two.
    blocks_.resize((blocks_.size() + 511) / 512 * 512, 0);
    return block;
}

DbtBuilder& DbtBuilder::next_free(std::uint32_t block) { next_free_ = block; return *this; }

DbtBuilder& DbtBuilder::poke(std::size_t offset, std::uint8_t value) {
    pokes_.emplace_back(offset, value);
    return *this;
}

std::vector<std::uint8_t> DbtBuilder::bytes() const {
    std::vector<std::uint8_t> out = blocks_;
    put32(out, 0, next_free_ ? *next_free_ : static_cast<std::uint32_t>(out.size() / 512));
    apply(out, pokes_);
    return out;
}

std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    int pending = -1;
    for (char c : text) {
        // Blanks are skipped even between the two digits of a byte, as pending keeps the first
        // digit until the second comes: "5 E" gives 5 * 16 + 14 = 0x5E.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("bad hex text");
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (pending < 0) {
            pending = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd hex text");
    return out;
}

}  // namespace testsupport
