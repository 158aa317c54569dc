/*
 * Checks convert_pixels, which turns a row of pixels from one size of 1 to 4 bytes into another
 * inside one buffer and returns the converted length in bytes. A table of small rows fixes the
 * expected bytes by hand. model_convert then does the same conversions with separate input and
 * output, and the later tests compare the two over long rows, many row lengths and every 16-bit
 * word. Bytes around and behind the converted row are compared as well, since an in-place
 * conversion can spoil them unnoticed. The last tests cover calls that must leave the buffer
 * alone.
 */
#include "convert_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Sizes are bytes per pixel. For example word_to_grey reads 0x34, 0x12 as 0x1234, whose 5-bit
// parts are 20, 17 and 4; (41 + 2) / 3 = 14, and 14 * 8 = 112 is the grey expected.
struct ConversionCase {
    const char* name;
    int16_t source;
    int16_t target;
    std::vector<uint8_t> input;    // source pixels
    std::vector<uint8_t> expected; // target pixels
};

// One or two pixels per conversion, with values that show rounding, the
// 5-bit reductions and the attribute bit.
const ConversionCase conversion_cases[] = {
    {"grey_ff_to_word", 1, 2, {0xFF, 0x80}, {0xFF, 0x7F, 0x10, 0x42}},
    {"grey_to_three", 1, 3, {0x12, 0xF0}, {0x12, 0x12, 0x12, 0xF0, 0xF0, 0xF0}},
    {"grey_to_four", 1, 4, {0x12, 0xF0}, {0x12, 0x12, 0x12, 0x00, 0xF0, 0xF0, 0xF0, 0x00}},
    {"word_to_grey", 2, 1, {0xFF, 0x7F, 0xFF, 0xFF, 0x34, 0x12}, {248, 248, 112}},
    {"word_to_three", 2, 3, {0x34, 0x12, 0xFF, 0xFF}, {0xA0, 0x88, 0x20, 0xF8, 0xF8, 0xF8}},
    {"word_to_four_drops_attribute", 2, 4, {0x34, 0x92}, {0xA0, 0x88, 0x20, 0x00}},
    {"three_to_grey_rounds_up", 3, 1, {0x10, 0x20, 0x31, 1, 0, 0, 255, 255, 255}, {33, 1, 255}},
    {"three_to_word", 3, 2, {0x10, 0x20, 0x30, 0x07, 0xFF, 0x08}, {0x82, 0x18, 0xE0, 0x07}},
    {"three_to_four", 3, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5, 6, 0}},
    {"four_to_grey_ignores_alpha", 4, 1, {0x10, 0x20, 0x31, 0xFF, 255, 255, 255, 0}, {33, 255}},
    {"four_to_word_alpha_top_bit",
     4,
     2,
     {0x10, 0x20, 0x30, 0x80, 0x10, 0x20, 0x30, 0x7F},
     {0x82, 0x98, 0x82, 0x18}},
    {"four_to_three", 4, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConvertPixels : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertPixels, ConvertsEveryPixelInPlace) {
    const ConversionCase& c = GetParam();
    int16_t count = static_cast<int16_t>(c.input.size() / static_cast<size_t>(c.source));
    std::vector<uint8_t> buffer(c.input);
    // The buffer must hold the wider of the two rows, since widening grows past the input. The
    // filler 0xEE exposes a target byte that was never written, such as a fourth byte that should
    // be 0.
    buffer.resize(static_cast<size_t>(count) * static_cast<size_t>(std::max(c.source, c.target)),
                  0xEE);
    int16_t result = convert_pixels(buffer.data(), count, c.source, c.target);
    EXPECT_EQ(result, count * c.target);
    // After narrowing, the buffer is longer than the result, so just the converted part is
    // compared.
    std::vector<uint8_t> converted(buffer.begin(), buffer.begin() + c.expected.size());
    EXPECT_EQ(converted, c.expected);
}

INSTANTIATE_TEST_SUITE_P(AllTwelve, ConvertPixels, ::testing::ValuesIn(conversion_cases),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                             // The case name becomes part of the test's name, so it must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// A simple model of the same conversions, working through separate source
// and target arrays: the in-place version must agree with it on long rows
// where pixels overlap their neighbours' bytes.
std::vector<uint8_t> model_convert(const std::vector<uint8_t>& in, int n, int s, int t) {
    struct Bgra {
        unsigned b, g, r, a;
        // The top bit of a 4-byte pixel's last byte, which becomes bit 15 of a word. It stays
        // false for the other sources, so a word's own top bit is dropped.
        bool attribute;
    };
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = &in[static_cast<size_t>(i * s)];
        if (s == 1) {
            if (t == 2) {
                // 0x421 has bits 0, 5 and 10 set, so the product puts the same 5-bit level in all
                // three fields: 0x80 gives 16 * 0x421 = 0x4210, stored as 0x10, 0x42.
                unsigned w = (p[0] >> 3) * 0x421u;
                out.push_back(static_cast<uint8_t>(w));
                out.push_back(static_cast<uint8_t>(w >> 8));
            } else {
                for (int k = 0; k < 3; ++k) out.push_back(p[0]);
                if (t == 4) out.push_back(0);
            }
            continue;
        }
        Bgra px{};
        if (s == 2) {
            unsigned w = p[0] | (p[1] << 8);
            px = {w & 31u, (w >> 5) & 31u, (w >> 10) & 31u, 0, false};
            if (t == 1) {
                // The mean is taken on the 5-bit levels and scaled afterwards. The order matters:
                // 0x1234 gives 112 this way, but 110 if the parts were scaled first.
                out.push_back(static_cast<uint8_t>(((px.b + px.g + px.r + 2) / 3) << 3));
                continue;
            }
            // Scaling by 8 leaves the low three bits clear, so the brightest level 31 becomes 248,
            // not 255.
            px.b <<= 3;
            px.g <<= 3;
            px.r <<= 3;
        } else {
            px = {p[0], p[1], p[2], s == 4 ? p[3] : 0u, s == 4 && (p[3] & 0x80)};
        }
        if (t == 1) {
            // Adding 2 before dividing by 3 rounds up: 16 + 32 + 49 = 97 gives 33.
            out.push_back(static_cast<uint8_t>((px.b + px.g + px.r + 2) / 3));
        } else if (t == 2) {
            // The low three bits of each component are cut off, not rounded. 0x10, 0x20, 0x30
            // become 2, 4 and 6, packed as 0x1882, or 0x9882 with the attribute.
            unsigned w = (px.b >> 3) | ((px.g >> 3) << 5) | ((px.r >> 3) << 10) |
                         (px.attribute ? 0x8000u : 0u);
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(px.b));
            out.push_back(static_cast<uint8_t>(px.g));
            out.push_back(static_cast<uint8_t>(px.r));
            if (t == 4) out.push_back(0);
        }
    }
    return out;
}

TEST(ConvertPixelsModel, LongRowsAgreeWithASeparateBufferModelAndStayInsideTheirBuffer) {
    const int n = 255;
    const size_t guard = 16;
    for (int s = 1; s <= 4; ++s) {
        for (int t = 1; t <= 4; ++t) {
            if (s == t) continue;
            std::vector<uint8_t> source(static_cast<size_t>(n * s));
            uint32_t seed = static_cast<uint32_t>(s * 131 + t);
            for (uint8_t& b : source) {
                // The unsigned product wraps by definition, so the sequence is the same on each
                // run. The byte comes from bits 16 to 23 because the low bits of such a generator
                // repeat quickly.
                seed = seed * 1103515245u + 12345u;
                b = static_cast<uint8_t>(seed >> 16);
            }
            size_t size = static_cast<size_t>(n * std::max(s, t));
            // The row sits between two guards of 16 bytes, so a write just before or just after it
            // changes a known value.
            std::vector<uint8_t> memory(size + 2 * guard, 0xA5);
            std::copy(source.begin(), source.end(), memory.begin() + guard);
            convert_pixels(memory.data() + guard, n, static_cast<int16_t>(s),
                           static_cast<int16_t>(t));
            std::vector<uint8_t> expected = model_convert(source, n, s, t);
            // Compares the converted n * t bytes only. What narrowing leaves between them and the
            // rear guard is checked by the next test.
            std::vector<uint8_t> got(memory.begin() + guard,
                                     memory.begin() + guard + static_cast<long>(n * t));
            EXPECT_EQ(got, expected) << s << " to " << t;
            for (size_t k = 0; k < guard; ++k) {
                EXPECT_EQ(memory[k], 0xA5) << s << " to " << t << " before, byte " << k;
                EXPECT_EQ(memory[guard + size + k], 0xA5) << s << " to " << t << " after";
            }
        }
    }
}

std::vector<uint8_t> random_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Every count from 0 to 200, so that each conversion meets rows of every
// length a stamp row can have.  The buffer is exactly N x max(source,
// target) bytes (AddressSanitizer sees any access past it); bytes past a
// narrowed row keep their source values.
TEST(ConvertPixelsModel, EveryCountUpTo200ConvertsInPlaceAndWritesOnlyTheConvertedRow) {
    for (int s = 1; s <= 4; ++s) {
        for (int t = 1; t <= 4; ++t) {
            if (s == t) continue;
            for (int n = 0; n <= 200; ++n) {
                // The seed comes from the count and both sizes, so a failing combination meets the
                // same bytes again.
                std::vector<uint8_t> source = random_bytes(
                    static_cast<size_t>(n * s), static_cast<uint32_t>(n * 16 + s * 4 + t));
                std::vector<uint8_t> buffer(source);
                buffer.resize(static_cast<size_t>(n * std::max(s, t)), 0x5A);
                std::vector<uint8_t> expected = model_convert(source, n, s, t);
                // Must come before the conversion, while the buffer's tail is still original. Two
                // pixels from 4 bytes to 1 expect two grey bytes and then source bytes 2 to 7;
                // when widening, the tail is empty.
                expected.insert(expected.end(), buffer.begin() + n * t, buffer.end());
                int16_t result = convert_pixels(buffer.data(), static_cast<int16_t>(n),
                                                static_cast<int16_t>(s), static_cast<int16_t>(t));
                EXPECT_EQ(result, n * t);
                ASSERT_EQ(buffer, expected) << n << " pixels " << s << " to " << t;
            }
        }
    }
}

// The grey level depends on the sum of the three components alone: one
// pixel for every sum from 0 to 765, each converted from 3 and 4 bytes.
TEST(ConvertPixelsModel, GreyLevelIsTheRoundedUpMeanForEveryComponentSum) {
    const int n = 766;
    std::vector<uint8_t> three;
    for (int sum = 0; sum < n; ++sum) {
        // Fills one component before starting the next: a sum of 300 becomes 255, 45, 0 and a sum
        // of 600 becomes 255, 255, 90.
        int b = std::min(sum, 255);
        int g = std::min(sum - b, 255);
        three.push_back(static_cast<uint8_t>(b));
        three.push_back(static_cast<uint8_t>(g));
        three.push_back(static_cast<uint8_t>(sum - b - g));
    }
    std::vector<uint8_t> four;
    for (int i = 0; i < n; ++i) {
        four.insert(four.end(), three.begin() + 3 * i, three.begin() + 3 * i + 3);
        // A fourth byte that changes from pixel to pixel, so counting it into the grey level would
        // show.
        four.push_back(static_cast<uint8_t>(i));
    }
    // Both buffers are overwritten here, which is why four had to be copied from three beforehand.
    for (std::vector<uint8_t>* buffer : {&three, &four}) {
        int16_t size = buffer == &three ? 3 : 4;
        convert_pixels(buffer->data(), n, size, 1);
        for (int sum = 0; sum < n; ++sum) {
            // A sum of 3 gives 1, 4 gives 2 and 765 gives 255, so the rounding never leaves the
            // byte.
            ASSERT_EQ((*buffer)[static_cast<size_t>(sum)], (sum + 2) / 3)
                << "sum " << sum << " from " << size << " bytes";
        }
    }
}

// Every 16-bit word, through each conversion from 2 bytes.
TEST(ConvertPixelsModel, EverySixteenBitWordAgreesWithTheModel) {
    const int n = 65536;
    std::vector<uint8_t> words;
    for (int w = 0; w < n; ++w) {
        words.push_back(static_cast<uint8_t>(w));
        words.push_back(static_cast<uint8_t>(w >> 8));
    }
    // Four chunks cover all words. At 4 bytes a pixel the length is 65536, which does not fit the
    // 16-bit result, so the result is not checked here.
    const int chunk = 16384; // the count takes 16 bits
    for (int t : {1, 3, 4}) {
        std::vector<uint8_t> expected = model_convert(words, n, 2, t);
        for (int first = 0; first < n; first += chunk) {
            std::vector<uint8_t> buffer(words.begin() + first * 2,
                                        words.begin() + (first + chunk) * 2);
            buffer.resize(static_cast<size_t>(chunk * std::max(2, t)));
            convert_pixels(buffer.data(), chunk, 2, static_cast<int16_t>(t));
            auto want = expected.begin() + first * t;
            ASSERT_TRUE(std::equal(want, want + chunk * t, buffer.begin()))
                << "2 to " << t << " from " << first;
        }
    }
}

struct UntouchedCase {
    int16_t count;
    int16_t source;
    int16_t target;
    // The count times the target size, expected even where a size is invalid: 3 pixels from 5
    // bytes to 1 return 3 although nothing is converted.
    int16_t result;
};

TEST(ConvertPixelsUntouched, EqualOrInvalidSizesAndEmptyRowsLeaveTheBufferAlone) {
    const UntouchedCase cases[] = {
        {3, 2, 2, 6}, {3, 4, 4, 12}, {3, 0, 2, 6}, {3, 2, 0, 0},
        {3, 5, 1, 3}, {3, 1, 5, 15}, {0, 1, 4, 0}, {0, 4, 1, 0},
    };
    for (const UntouchedCase& c : cases) {
        // Twelve bytes hold three pixels of 4 bytes, the largest valid row in the table.
        std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        std::vector<uint8_t> before = buffer;
        EXPECT_EQ(convert_pixels(buffer.data(), c.count, c.source, c.target), c.result)
            << c.count << " pixels " << c.source << " to " << c.target;
        EXPECT_EQ(buffer, before);
    }
}

TEST(ConvertPixelsUntouched, ResultKeepsOnlySixteenBits) {
    // Equal sizes touch no byte, so no buffer is needed for these counts.
    EXPECT_EQ(convert_pixels(nullptr, 16384, 4, 4), 0);
    // 20000 * 2 = 40000, and 40000 - 65536 = -25536; the call above gives exactly 65536, which
    // leaves 0.
    EXPECT_EQ(convert_pixels(nullptr, 20000, 2, 2), -25536);
}

} // namespace
