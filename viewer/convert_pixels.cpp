#include "convert_pixels.h"

#include <cstddef>
#include <cstring>

// On x86-64 the conversions between 3 and 4 bytes have AVX2 paths chosen at
// run time, and the other conversions' loops are built both for AVX2 and for
// the baseline, chosen when the program is loaded: the build needs no
// machine-specific flags.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVF_AVX2_PATHS 1
#include <immintrin.h>
#define KVF_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KVF_AVX2_PATHS 0
#define KVF_VECTOR_CLONES
#endif

namespace {

// ---- 3 and 4 bytes ----
//
// These two run in place, several pixels a step: widening from the last
// pixel to the first, narrowing from the first to the last, so a step's
// stores never reach a source byte that is still to be read.

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Word-wide masks act on the bytes as they lie in memory, so they need a
// little-endian machine; others go pixel by pixel.
constexpr bool little_endian_host()
{
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
    return false;
#endif
}

bool avx2_allowed = true;

#if KVF_AVX2_PATHS
inline bool has_avx2()
{
    static const bool present = __builtin_cpu_supports("avx2");
    return present && avx2_allowed;
}

// Pixels k - 8 .. k - 1 for each step while k >= 8, from the end: two
// 16-byte loads put four pixels at the bottom of each 128-bit lane and one
// byte shuffle spreads them with a zero fourth byte.  The second load ends
// at 3k + 4, inside the buffer of n * 4 bytes.  Returns the pixels left.
__attribute__((target("avx2"))) size_t three_to_four_avx2(uint8_t* buffer, size_t k)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (; k >= 8; k -= 8) {
        const uint8_t* s = buffer + 3 * (k - 8);
        __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        v = _mm256_inserti128_si256(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
        v = _mm256_shuffle_epi8(v, spread);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(buffer + 4 * (k - 8)), v);
    }
    return k;
}

// Eight pixels a step from the start: the byte shuffle packs each lane's
// four pixels into its low 12 bytes and the dword permute joins the two
// halves.  The 32-byte store at 3k ends in 8 spare bytes, below the next
// unread source byte (4k + 32); the loop stops while they are still inside
// the row, so the pixels after these rewrite them.  Returns the pixels done.
__attribute__((target("avx2"))) size_t four_to_three_avx2(uint8_t* buffer, size_t n)
{
    const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                             0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t k = 0;
    for (; 3 * k + 32 <= 3 * n; k += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + 4 * k));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, compact), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(buffer + 3 * k), v);
    }
    return k;
}
#endif

// Each pixel's fourth byte is 0.  Two pixels a step: the 8-byte load at
// 3(k - 2) holds both and two bytes beyond, masked off.
void three_to_four(uint8_t* buffer, size_t n)
{
    size_t k = n;
    if (little_endian_host()) {
#if KVF_AVX2_PATHS
        if (has_avx2()) {
            k = three_to_four_avx2(buffer, k);
        }
#endif
        for (; k >= 2; k -= 2) {
            uint64_t v = load64(buffer + 3 * (k - 2));
            store64(buffer + 4 * (k - 2), (v & 0xFFFFFFu) | ((v << 8) & 0x00FFFFFF00000000u));
        }
    }
    // One pixel at a time, its highest byte first.
    for (; k > 0; --k) {
        uint8_t* t = buffer + 4 * (k - 1);
        const uint8_t* s = buffer + 3 * (k - 1);
        t[3] = 0;
        t[2] = s[2];
        t[1] = s[1];
        t[0] = s[0];
    }
}

// Each pixel's fourth byte is dropped.  Two pixels a step store 8 bytes at
// 3k: 6 target bytes and 2 spare ones that the next pixel rewrites; the last
// pixel goes byte by byte, so nothing past the converted row is written.
void four_to_three(uint8_t* buffer, size_t n)
{
    size_t k = 0;
    if (little_endian_host()) {
#if KVF_AVX2_PATHS
        if (has_avx2()) {
            k = four_to_three_avx2(buffer, n);
        }
#endif
        for (; k + 2 < n; k += 2) {
            uint64_t v = load64(buffer + 4 * k);
            store64(buffer + 3 * k, (v & 0xFFFFFFu) | ((v >> 8) & 0xFFFFFF000000u));
        }
    }
    for (; k < n; ++k) {
        uint8_t* t = buffer + 3 * k;
        const uint8_t* s = buffer + 4 * k;
        t[0] = s[0];
        t[1] = s[1];
        t[2] = s[2];
    }
}

// ---- the other conversions, in blocks ----
//
// Each runs in blocks of up to block_pixels pixels: a loop reads the
// block's source pixels where they lie and writes the target pixels into a
// local array, which is then copied into the buffer.  The array cannot
// alias the buffer, so the compiler vectorises the loops (with AVX2 where
// the machine has it).  Widening handles the blocks from the last to the
// first and narrowing from the first to the last: a block's target bytes
// never reach the source of a block not yet read.
constexpr size_t block_pixels = 64;

// A block's target pixels: 16- and 32-bit pixels as words, the others as
// bytes.
template <size_t size>
struct BlockTarget {
    using unit = uint8_t;
    static constexpr size_t units = block_pixels * size;
};
template <>
struct BlockTarget<2> {
    using unit = uint16_t;
    static constexpr size_t units = block_pixels;
};
template <>
struct BlockTarget<4> {
    using unit = uint32_t;
    static constexpr size_t units = block_pixels;
};

// Between a little-endian word and the machine's order.
template <typename T>
inline T little_endian(T v)
{
    if constexpr (little_endian_host()) {
        return v;
    } else {
        T swapped = 0;
        for (size_t b = 0; b < sizeof(T); ++b) {
            swapped = static_cast<T>((swapped << 8) | ((v >> (8 * b)) & 0xFFu));
        }
        return swapped;
    }
}

// Pixel i of a row of words.
template <typename T>
inline T load_word(const uint8_t* row, size_t i)
{
    T v;
    std::memcpy(&v, row + i * sizeof(T), sizeof v);
    return little_endian(v);
}

inline unsigned blue5(unsigned w) { return w & 0x1Fu; }
inline unsigned green5(unsigned w) { return (w >> 5) & 0x1Fu; }
inline unsigned red5(unsigned w) { return (w >> 10) & 0x1Fu; }

// Grey level of a colour pixel: the mean of the components, rounded up,
// (sum + 2) / 3.  For sums up to 767, x * 0xAAAB >> 17 is exactly x / 3, and
// on 16-bit values it vectorises as a high-half multiply.
inline uint8_t grey_of(unsigned b, unsigned g, unsigned r)
{
    uint16_t x = static_cast<uint16_t>(b + g + r + 2);
    uint16_t high_half = static_cast<uint16_t>((static_cast<uint32_t>(x) * 0xAAABu) >> 16);
    return static_cast<uint8_t>(high_half >> 1);
}

inline uint16_t word_from_bgr(unsigned b, unsigned g, unsigned r)
{
    return static_cast<uint16_t>((b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10));
}

KVF_VECTOR_CLONES void grey_to_word(const uint8_t* in, uint16_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out[i] = little_endian(static_cast<uint16_t>((in[i] >> 3) * 0x421u));
    }
}

KVF_VECTOR_CLONES void grey_to_three(const uint8_t* in, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out[3 * i] = in[i];
        out[3 * i + 1] = in[i];
        out[3 * i + 2] = in[i];
    }
}

KVF_VECTOR_CLONES void grey_to_four(const uint8_t* in, uint32_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = in[i];
        out[i] = little_endian(v | (v << 8) | (v << 16));
    }
}

// The attribute bit takes no part.
KVF_VECTOR_CLONES void word_to_grey(const uint8_t* in, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned w = load_word<uint16_t>(in, i);
        out[i] = static_cast<uint8_t>(grey_of(blue5(w), green5(w), red5(w)) << 3);
    }
}

KVF_VECTOR_CLONES void word_to_three(const uint8_t* in, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned w = load_word<uint16_t>(in, i);
        out[3 * i] = static_cast<uint8_t>(blue5(w) << 3);
        out[3 * i + 1] = static_cast<uint8_t>(green5(w) << 3);
        out[3 * i + 2] = static_cast<uint8_t>(red5(w) << 3);
    }
}

// The attribute bit is not carried over.
KVF_VECTOR_CLONES void word_to_four(const uint8_t* in, uint32_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t w = load_word<uint16_t>(in, i);
        out[i] = little_endian((blue5(w) << 3) | (green5(w) << 11) | (red5(w) << 19));
    }
}

KVF_VECTOR_CLONES void three_to_grey(const uint8_t* in, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out[i] = grey_of(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
    }
}

KVF_VECTOR_CLONES void three_to_word(const uint8_t* in, uint16_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        out[i] = little_endian(word_from_bgr(in[3 * i], in[3 * i + 1], in[3 * i + 2]));
    }
}

// The alpha byte takes no part.
KVF_VECTOR_CLONES void four_to_grey(const uint8_t* in, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = load_word<uint32_t>(in, i);
        out[i] = grey_of(p & 0xFFu, (p >> 8) & 0xFFu, (p >> 16) & 0xFFu);
    }
}

// Bit 15 is the top bit of the alpha byte.
KVF_VECTOR_CLONES void four_to_word(const uint8_t* in, uint16_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = load_word<uint32_t>(in, i);
        uint16_t w = word_from_bgr(p & 0xFFu, (p >> 8) & 0xFFu, (p >> 16) & 0xFFu);
        out[i] = little_endian(static_cast<uint16_t>(w | ((p >> 16) & 0x8000u)));
    }
}

template <size_t target>
using BlockArray = typename BlockTarget<target>::unit[BlockTarget<target>::units];

// Converts pixels first .. first + count - 1 (count at most block_pixels)
// and stores the targets of all but the first `skip` of them.
template <size_t source, size_t target, auto convert_loop>
inline void convert_block_at(uint8_t* buffer, size_t first, size_t count, size_t skip)
{
    BlockArray<target> out;
    convert_loop(buffer + first * source, out, count);
    const uint8_t* out_bytes = reinterpret_cast<const uint8_t*>(out);
    if (count == block_pixels && skip == 0) {
        std::memcpy(buffer + first * target, out_bytes, block_pixels * target);
    } else {
        std::memcpy(buffer + (first + skip) * target, out_bytes + skip * target,
                    (count - skip) * target);
    }
}

// The pixels past the last whole block are converted as the whole block
// that ends with the last pixel, so that every loop of a row of at least
// block_pixels pixels runs whole vectors; only their own targets are stored.  Widening does them first, while every
// source byte below them is still unread.
template <size_t source, size_t target, auto convert_loop>
void widen(uint8_t* buffer, size_t n)
{
    size_t full = n / block_pixels;
    size_t rest = n % block_pixels;
    if (full == 0) {
        convert_block_at<source, target, convert_loop>(buffer, 0, n, 0);
        return;
    }
    if (rest != 0) {
        convert_block_at<source, target, convert_loop>(buffer, n - block_pixels, block_pixels,
                                                       block_pixels - rest);
    }
    for (size_t b = full; b-- > 0;) {
        convert_block_at<source, target, convert_loop>(buffer, b * block_pixels, block_pixels, 0);
    }
}

// Narrowing converts the block that ends with the last pixel first, into
// an array of its own, while its source is whole, and stores the targets of
// the pixels past the last whole block at the end.
template <size_t source, size_t target, auto convert_loop>
void narrow(uint8_t* buffer, size_t n)
{
    size_t full = n / block_pixels;
    size_t rest = n % block_pixels;
    if (full == 0) {
        convert_block_at<source, target, convert_loop>(buffer, 0, n, 0);
        return;
    }
    BlockArray<target> tail;
    if (rest != 0) {
        convert_loop(buffer + (n - block_pixels) * source, tail, block_pixels);
    }
    for (size_t b = 0; b < full; ++b) {
        convert_block_at<source, target, convert_loop>(buffer, b * block_pixels, block_pixels, 0);
    }
    if (rest != 0) {
        const uint8_t* tail_bytes = reinterpret_cast<const uint8_t*>(tail);
        std::memcpy(buffer + (n - rest) * target, tail_bytes + (block_pixels - rest) * target,
                    rest * target);
    }
}

inline bool valid_size(int16_t size) { return size >= 1 && size <= 4; }

} // namespace

void convert_pixels_allow_avx2(bool allowed) { avx2_allowed = allowed; }

int16_t convert_pixels(uint8_t* buffer, int16_t count, int16_t source_size, int16_t target_size)
{
    int16_t result = static_cast<int16_t>(static_cast<uint16_t>(count * target_size));
    if (source_size == target_size || !valid_size(source_size) || !valid_size(target_size) ||
        count <= 0)
        return result;
    size_t n = static_cast<size_t>(count);
    // One loop per conversion, chosen once per call.
    using Loop = void (*)(uint8_t*, size_t);
    static const Loop loops[4][4] = {
        {nullptr, widen<1, 2, grey_to_word>, widen<1, 3, grey_to_three>, widen<1, 4, grey_to_four>},
        {narrow<2, 1, word_to_grey>, nullptr, widen<2, 3, word_to_three>, widen<2, 4, word_to_four>},
        {narrow<3, 1, three_to_grey>, narrow<3, 2, three_to_word>, nullptr, three_to_four},
        {narrow<4, 1, four_to_grey>, narrow<4, 2, four_to_word>, four_to_three, nullptr},
    };
    loops[source_size - 1][target_size - 1](buffer, n);
    return result;
}
