// The dBASE III table file header (layout in table_header.h).
#include "data/table_header.h"

#include "core/bytes.h"
#include "platform/ascii.h"

namespace data {

namespace {

// Converts between header bytes and the field list, in memory only. A new header is the encoded
// prefix followed by the encoded descriptors; decoding takes the two parts separately, because the
// prefix tells how long the descriptor area is. Field offsets are not stored in the bytes but
// summed up while decoding.
constexpr std::size_t max_name = 10;

// A byte of no known kind, small letters included, still yields a field with its length, so the
// offsets of the fields after it stay right.
char known_kind(std::uint8_t letter) {
    switch (letter) {
        case 'C': case 'N': case 'D': case 'L': case 'M': return static_cast<char>(letter);
        default: return 'U';
    }
}


}  // namespace

// The mask drops the high bit: 0x03 and 0x83 both pass, while 0x04 does not.
bool is_table_version(std::uint8_t version) { return (version & 0x7F) == 0x03; }

HeaderPrefix decode_header_prefix(const std::uint8_t* bytes) {
    HeaderPrefix p;
    p.version = bytes[0];
    p.year = bytes[1];
    p.month = bytes[2];
    p.day = bytes[3];
    p.record_count = core::get_u32le(bytes + 4);
    p.header_length = core::get_u16le(bytes + 8);
    p.record_length = core::get_u16le(bytes + 10);
    return p;
}

void encode_header_prefix(const HeaderPrefix& p, std::uint8_t* out) {
    // Cleared first, because the writes below reach only bytes 0 to 11.
    for (std::size_t i = 0; i < header_prefix_size; ++i) out[i] = 0;
    out[0] = p.version;
    out[1] = p.year;
    out[2] = p.month;
    out[3] = p.day;
    core::put_u32le(out + 4, p.record_count);
    core::put_u16le(out + 8, p.header_length);
    core::put_u16le(out + 10, p.record_length);
}

HeaderPrefix prefix_for(const std::vector<Field>& fields, const platform::LocalTime& today,
                        std::uint32_t record_count, std::uint16_t header_length) {
    bool memo = false;
    for (const Field& f : fields) memo = memo || f.kind == 'M';
    HeaderPrefix p;
    p.version = memo ? 0x83 : 0x03;
    p.year = static_cast<std::uint8_t>(today.year % 100);
    p.month = static_cast<std::uint8_t>(today.month);
    p.day = static_cast<std::uint8_t>(today.day);
    p.record_count = record_count;
    p.header_length = header_length;
    p.record_length = static_cast<std::uint16_t>(record_length_of(fields));
    return p;
}

std::vector<Field> decode_descriptors(const std::uint8_t* bytes, std::size_t length) {
    std::vector<Field> fields;
    int offset = 1;
    // The position grows by 32 only while at least 32 bytes are left, so it cannot pass the length
    // and the unsigned subtraction cannot wrap. With a length of 66 it looks at 0 and 32 and
    // leaves the last 2 bytes alone.
    for (std::size_t at = 0; length - at >= descriptor_size; at += descriptor_size) {
        const std::uint8_t* d = bytes + at;
        if (d[0] == descriptor_terminator) break;
        Field f;
        for (std::size_t i = 0; i < max_name && d[i] != 0 && d[i] != ' '; ++i)
            f.name += platform::ascii_upper(static_cast<char>(d[i]));
        f.kind = known_kind(d[11]);
        f.length = d[16];
        // Bytes 44 and 1 make 44 + 256 = 300. For the other kinds byte 17 does not count toward
        // the length.
        if (f.kind == 'C') f.length += d[17] * 256;
        if (f.kind == 'N') f.decimals = d[17];
        // Fields of lengths 10 and 5 get offsets 1 and 11, and a third would start at 16.
        f.offset = offset;
        offset += f.length;
        fields.push_back(std::move(f));
    }
    return fields;
}

std::vector<std::uint8_t> encode_descriptors(const std::vector<Field>& fields) {
    // The 2 extra bytes hold the terminator and the zero after it: two fields give 66 bytes, with
    // 0x0D at index 64 and the zero from this fill at 65.
    std::vector<std::uint8_t> out(fields.size() * descriptor_size + 2, 0);
    for (std::size_t n = 0; n < fields.size(); ++n) {
        const Field& f = fields[n];
        std::uint8_t* d = out.data() + n * descriptor_size;
        for (std::size_t i = 0; i < f.name.size() && i < max_name; ++i)
            d[i] = static_cast<std::uint8_t>(platform::ascii_upper(f.name[i]));
        d[11] = static_cast<std::uint8_t>(f.kind);
        d[16] = static_cast<std::uint8_t>(f.length & 0xFF);
        if (f.kind == 'C') d[17] = static_cast<std::uint8_t>((f.length >> 8) & 0xFF);
        if (f.kind == 'N') d[17] = static_cast<std::uint8_t>(f.decimals);
    }
    out[out.size() - 2] = descriptor_terminator;
    return out;
}

std::uint32_t record_length_of(const std::vector<Field>& fields) {
    std::uint32_t length = 1;
    for (const Field& f : fields) length += static_cast<std::uint32_t>(f.length);
    return length;
}

std::uint32_t header_length_for(std::size_t field_count) {
    // Three fields give 32 * 4 + 2 = 130, the size of the prefix plus what encode_descriptors
    // returns.
    return static_cast<std::uint32_t>(header_prefix_size * (field_count + 1) + 2);
}

std::vector<std::uint8_t> encode_new_table_header(const std::vector<Field>& fields,
                                                  const platform::LocalTime& today) {
    const auto header_length = static_cast<std::uint16_t>(header_length_for(fields.size()));
    std::vector<std::uint8_t> out(header_prefix_size);
    encode_header_prefix(prefix_for(fields, today, 0, header_length), out.data());
    const std::vector<std::uint8_t> descriptors = encode_descriptors(fields);
    out.insert(out.end(), descriptors.begin(), descriptors.end());
    return out;
}

}  // namespace data
