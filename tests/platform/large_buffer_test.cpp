// Large working memory: every byte of it usable, handed over whole by a move, given back once.
#include "platform/large_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

namespace {

// Larger than a huge page and not a whole number of them, so that the last small page is used too.
constexpr std::size_t odd_size = (3u << 20) + 4097;

TEST(LargeBuffer, EveryByteHoldsWhatIsWritten) {
    platform::LargeBuffer buffer(odd_size);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), odd_size);
    for (std::size_t i = 0; i < odd_size; ++i) buffer.data()[i] = static_cast<std::uint8_t>(i * 7);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < odd_size; ++i) wrong += buffer.data()[i] != static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(wrong, 0u);
}

TEST(LargeBuffer, EmptyHoldsNoMemory) {
    const platform::LargeBuffer none(0);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
}

TEST(LargeBuffer, MoveHandsTheMemoryOver) {
    platform::LargeBuffer first(odd_size);
    first.data()[odd_size - 1] = 0xA5;
    std::uint8_t* const memory = first.data();

    platform::LargeBuffer second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(second.data()[odd_size - 1], 0xA5);

    platform::LargeBuffer third(16);
    third = std::move(second);  // the 16 bytes are given back, the large memory taken over
    EXPECT_EQ(second.data(), nullptr);
    EXPECT_EQ(third.data(), memory);
    EXPECT_EQ(third.size(), odd_size);
    EXPECT_EQ(third.data()[odd_size - 1], 0xA5);
}

}  // namespace
