// Reading and judging a table file's header.
#include "data/table_layout.h"

#include <algorithm>
#include <cstdint>

namespace data {

// Judges an opened file by its header in two reads: the prefix gives the header length, which
// sizes the read of the descriptors. The first check to fail names the outcome, so layout is
// filled only as far as the reading got.
bool has_memo_field(const std::vector<Field>& fields) {
    for (const Field& f : fields)
        if (f.kind == 'M') return true;
    return false;
}

std::uint32_t records_stored(std::uint64_t file_size, std::uint32_t header_length, std::uint32_t record_length) {
    // Keeps the unsigned subtraction from wrapping and the divisor from being zero. With header
    // 66, record 10 and size 97, 31 / 10 gives 3 whole records.
    if (file_size <= header_length || record_length == 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((file_size - header_length) / record_length, UINT32_MAX));
}

TableOpen read_table_layout(platform::File& file, TableLayout& layout) {
    std::uint8_t prefix_bytes[header_prefix_size];
    const platform::IoResult prefix_read = file.read_at(0, prefix_bytes, header_prefix_size);
    layout.read_error = prefix_read.dos_error;
    // A failed read and a short file share this outcome; only read_error tells them apart.
    if (prefix_read.dos_error != 0 || prefix_read.count < header_prefix_size) return TableOpen::HeaderCutShort;
    layout.prefix = decode_header_prefix(prefix_bytes);
    if (!is_table_version(layout.prefix.version)) return TableOpen::NotATableVersion;
    // Must precede the subtraction below, which would otherwise go negative and ask for a huge
    // buffer.
    if (layout.prefix.header_length < header_prefix_size) return TableOpen::HeaderLengthTooSmall;

    std::vector<std::uint8_t> descriptors(layout.prefix.header_length - header_prefix_size);
    const platform::IoResult descriptors_read = file.read_at(header_prefix_size, descriptors.data(), descriptors.size());
    layout.read_error = descriptors_read.dos_error;
    if (descriptors_read.dos_error != 0 || descriptors_read.count < descriptors.size())
        return TableOpen::DescriptorsCutShort;

    layout.fields = decode_descriptors(descriptors.data(), descriptors.size());
    layout.record_length = record_length_of(layout.fields);
    if (layout.record_length > max_record_length) return TableOpen::RecordTooLong;
    return TableOpen::Opened;
}

}  // namespace data
