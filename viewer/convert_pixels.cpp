#include "convert_pixels.h"

#include <cstddef>

namespace {

inline uint16_t get_word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Writes the high byte first: when widening, the target pixel's high bytes
// may overlap source bytes that are already consumed, never unread ones.
inline void put_word(uint8_t* p, uint16_t w) {
    p[1] = static_cast<uint8_t>(w >> 8);
    p[0] = static_cast<uint8_t>(w);
}

// Grey level of a colour pixel: the mean of the components, rounded up.
inline uint8_t grey_of(unsigned b, unsigned g, unsigned r) {
    return static_cast<uint8_t>((b + g + r + 2) / 3);
}

inline uint16_t word_from_bgr(unsigned b, unsigned g, unsigned r) {
    return static_cast<uint16_t>((b >> 3) + ((g >> 3) << 5) + ((r >> 3) << 10));
}

inline unsigned blue5(uint16_t w) { return w & 0x1Fu; }
inline unsigned green5(uint16_t w) { return (w >> 5) & 0x1Fu; }
inline unsigned red5(uint16_t w) { return (w >> 10) & 0x1Fu; }

// Widening conversions run from the last pixel to the first, writing each
// target pixel from its highest byte down.
template <int source, int target>
void widen(uint8_t* buf, size_t n) {
    for (size_t k = n; k-- > 0;) {
        const uint8_t* s = buf + k * static_cast<size_t>(source);
        uint8_t* t = buf + k * static_cast<size_t>(target);
        if (source == 1) {
            uint8_t v = s[0];
            if (target == 2) {
                put_word(t, static_cast<uint16_t>((v >> 3) * 0x421u));
            } else {
                if (target == 4) t[3] = 0;
                t[2] = v;
                t[1] = v;
                t[0] = v;
            }
        } else if (source == 2) {
            uint16_t w = get_word(s);
            if (target == 4) t[3] = 0;
            t[2] = static_cast<uint8_t>(red5(w) << 3);
            t[1] = static_cast<uint8_t>(green5(w) << 3);
            t[0] = static_cast<uint8_t>(blue5(w) << 3);
        } else { // 3 to 4
            t[3] = 0;
            t[2] = s[2];
            t[1] = s[1];
            t[0] = s[0];
        }
    }
}

// Narrowing conversions run from the first pixel to the last.
template <int source, int target>
void narrow(uint8_t* buf, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* s = buf + k * static_cast<size_t>(source);
        uint8_t* t = buf + k * static_cast<size_t>(target);
        if (source == 2) { // to 1
            uint16_t w = get_word(s);
            t[0] = static_cast<uint8_t>(((red5(w) + green5(w) + blue5(w) + 2) / 3) << 3);
            continue;
        }
        uint8_t b = s[0], g = s[1], r = s[2];
        uint8_t a = source == 4 ? s[3] : 0;
        if (target == 1) {
            t[0] = grey_of(b, g, r);
        } else if (target == 2) {
            uint16_t w = word_from_bgr(b, g, r);
            if (source == 4 && (a & 0x80)) w = static_cast<uint16_t>(w | 0x8000u);
            put_word(t, w);
        } else { // 4 to 3
            t[0] = b;
            t[1] = g;
            t[2] = r;
        }
    }
}

inline bool valid_size(int16_t size) { return size >= 1 && size <= 4; }

} // namespace

int16_t convert_pixels(uint8_t* buffer, int16_t count, int16_t source_size, int16_t target_size) {
    int16_t result = static_cast<int16_t>(static_cast<uint16_t>(count * target_size));
    if (source_size == target_size || !valid_size(source_size) || !valid_size(target_size) ||
        count <= 0)
        return result;
    size_t n = static_cast<size_t>(count);
    // One loop per conversion, so that no pixel pays for the choice.
    using Loop = void (*)(uint8_t*, size_t);
    static const Loop loops[4][4] = {
        {nullptr, widen<1, 2>, widen<1, 3>, widen<1, 4>},
        {narrow<2, 1>, nullptr, widen<2, 3>, widen<2, 4>},
        {narrow<3, 1>, narrow<3, 2>, nullptr, widen<3, 4>},
        {narrow<4, 1>, narrow<4, 2>, narrow<4, 3>, nullptr},
    };
    loops[source_size - 1][target_size - 1](buffer, n);
    return result;
}
