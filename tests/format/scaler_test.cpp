// kvf.h's thumbnail size and its scaler: the box filter's means, rows in
// either order, the calls it refuses, and its memory.
#include <gtest/gtest.h>

#include <kvf/kvf.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The longer edge becomes 64 and the other is scaled and rounded: 100 x 30 gives 30 * 64 / 100 =
// 19.2, so 19, and 50 x 70 gives 45.7, so 46. An edge that would round to 0 is held at 1, as for
// 65535 x 1, whereas a picture with a zero edge passes through unchanged.
TEST(ThumbnailSize, FitsTheLimitKeepingTheAspectRatioAndNeverEnlarges) {
    const struct {
        uint32_t width, height, thumb_width, thumb_height;
    } cases[] = {
        {128, 96, 64, 48}, {100, 30, 64, 19}, {30, 100, 19, 64}, {64, 64, 64, 64},
        {50, 60, 50, 60},  {50, 70, 46, 64},  {65, 64, 64, 63},  {65535, 1, 64, 1},
        {1, 65535, 1, 64}, {1000, 10, 64, 1}, {96, 96, 64, 64},  {0, 10, 0, 10},
    };
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        kvf_thumbnail_size(c.width, c.height, 64, 1, 1, &w, &h);
        EXPECT_EQ(w, c.thumb_width) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.thumb_height) << c.width << " x " << c.height;
    }
}

// The pixel ratio changes the shape that is fitted. A 10 x 10 picture with 4:1 pixels is shown as
// 40 x 10; as no more than the 10 stored columns may be used, the height becomes 10 / 4 = 2.5,
// rounded up to 3.
TEST(ThumbnailSize, RoundsTheShorterEdgeAndKeepsBothWithinTheStoredPicture) {
    const struct {
        uint32_t width, height, limit, pixel_width, pixel_height, thumb_width, thumb_height;
    } cases[] = {
        {600, 300, 128, 1, 1, 128, 64},  {300, 600, 128, 1, 1, 64, 128},
        {601, 300, 128, 1, 1, 128, 64},  {600, 301, 128, 1, 1, 128, 64}, // 64.21
        {640, 325, 128, 1, 1, 128, 65},                                  // 65.0
        {256, 129, 128, 1, 1, 128, 65},                                  // 64.5 rounds up
        {10, 10, 128, 1, 1, 10, 10},     {10, 10, 128, 4, 1, 10, 3},     // 2.5 up
        {10, 10, 128, 1, 4, 3, 10},      {65535, 65535, 65535, 65535, 1, 65535, 1},
        {65535, 1, 128, 1, 65535, 1, 1}, // shown square, but 1 row stored
        {1, 1, 1, 7, 3, 1, 1},           {5, 5, 0xFFFFFFFFu, 1, 1, 5, 5},
        {10, 10, 128, 0, 3, 10, 10}, // a ratio term of 0: square pixels
    };
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        kvf_thumbnail_size(c.width, c.height, c.limit, c.pixel_width, c.pixel_height, &w, &h);
        EXPECT_EQ(w, c.thumb_width) << c.width << " x " << c.height << " " << c.pixel_width << ":"
                                    << c.pixel_height << " in " << c.limit;
        EXPECT_EQ(h, c.thumb_height) << c.width << " x " << c.height << " " << c.pixel_width << ":"
                                     << c.pixel_height << " in " << c.limit;
    }
}

// Owns a scaler for the length of a test, so an ASSERT that returns early still frees it. Do not
// copy it, since each object destroys the pointer it holds.
struct ScalerOf {
    ScalerOf(uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, KvfPixelFormat format) {
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. If creation fails the pointer stays null, which
        // kvf_scaler_destroy accepts.
        EXPECT_EQ(kvf_scaler_create(nullptr, sw, sh, w, h, format, &scaler), KVF_OK);
    }
    ~ScalerOf() { kvf_scaler_destroy(scaler); }
    KvfScaler* scaler = nullptr;
};

TEST(Scaler, WeightsColoursByAlphaAndAveragesAlpha) {
    // One output pixel over two sources: transparent red, opaque blue; then
    // over two opaque greys.
    const ScalerOf four(2, 1, 1, 1, KVF_PIXELS_RGBA);
    // The red pixel has alpha 0 and so adds nothing to the colour, leaving pure blue; alpha itself
    // is a plain mean, 255 / 2 = 127.5, rounded to 128.
    const uint8_t row[] = {255, 0, 0, 0, 0, 0, 255, 255};
    // Starts at a value that is not a valid row here, so the 0 must have been written by the call.
    uint32_t finished = 7;
    ASSERT_EQ(kvf_scaler_push_row(four.scaler, 0, row, sizeof row, &finished), KVF_OK);
    EXPECT_EQ(finished, 0u);
    uint8_t out[4] = {};
    ASSERT_EQ(kvf_scaler_take_row(four.scaler, out, sizeof out), KVF_OK);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 0, 255, 128}));

    const ScalerOf three(2, 1, 1, 1, KVF_PIXELS_RGB);
    // Source rows have four bytes per pixel even when the output has three. The last channel
    // averages 30 and 41 to 35.5, which rounds up to 36.
    const uint8_t grey[] = {10, 20, 30, 255, 20, 30, 41, 255};
    ASSERT_EQ(kvf_scaler_push_row(three.scaler, 0, grey, sizeof grey, nullptr), KVF_OK);
    ASSERT_EQ(kvf_scaler_take_row(three.scaler, out, 3), KVF_OK);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{15, 25, 36}));
}

// The mean of each box, the box filter's rule written out plainly (every
// pixel opaque, so the weights are equal).
Bytes box_means(const Bytes& rgba, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h) {
    Bytes out;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint64_t sum[3] = {}, count = 0;
            // Integer division places the box edges: 5 rows into 2 gives rows 0-1 and 2-4, and 7
            // columns into 3 gives widths 2, 2 and 3. Boxes neither overlap nor leave gaps, and
            // none is empty as long as the output is no larger than the source, so count is not 0
            // below.
            for (uint32_t sy = y * sh / h; sy < (y + 1) * sh / h; ++sy) {
                for (uint32_t sx = x * sw / w; sx < (x + 1) * sw / w; ++sx) {
                    for (int c = 0; c < 3; ++c) sum[c] += rgba[(sy * sw + sx) * 4 + c];
                    ++count;
                }
            }
            // Adding half the count before dividing rounds to the nearest value instead of down.
            for (int c = 0; c < 3; ++c) out.push_back(uint8_t((sum[c] + count / 2) / count));
        }
    }
    return out;
}

// The row number reported is that of the output row, so each result lands in its proper place in
// either order. Top first, rows 0 and 1 finish after source rows 1 and 4; bottom first, row 1
// finishes after source row 2 and row 0 after source row 0.
TEST(Scaler, RowsTopFirstOrBottomFirstGiveTheSameMeansRowByRow) {
    const uint32_t sw = 7, sh = 5, w = 3, h = 2;
    Bytes source(sw * sh * 4);
    // Every fourth byte is alpha and set to 255, which the plain means of box_means rely on.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i % 4 == 3 ? 255 : i * 37);
    const Bytes expected = box_means(source, sw, sh, w, h);
    for (bool bottom_first : {false, true}) {
        SCOPED_TRACE(bottom_first);
        const ScalerOf s(sw, sh, w, h, KVF_PIXELS_RGB);
        Bytes out(w * h * 3, 0xEE);
        std::vector<uint32_t> taken;
        for (uint32_t k = 0; k < sh; ++k) {
            const uint32_t y = bottom_first ? sh - 1 - k : k;
            uint32_t finished = 0;
            ASSERT_EQ(kvf_scaler_push_row(s.scaler, y, &source[y * sw * 4], sw * 4, &finished),
                      KVF_OK);
            // The box still needs more source rows, so there is nothing to take yet.
            if (finished == KVF_SCALER_NO_ROW) continue;
            taken.push_back(finished);
            // A finished row has to be taken before the next push, which would otherwise be
            // refused.
            ASSERT_EQ(kvf_scaler_take_row(s.scaler, &out[finished * w * 3], w * 3), KVF_OK);
        }
        EXPECT_EQ(taken,
                  bottom_first ? (std::vector<uint32_t>{1, 0}) : (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(out, expected);
    }
}

TEST(Scaler, RefusesSizesRowsOutOfOrderAndTakesWithoutAFinishedRow) {
    KvfScaler* scaler = nullptr;
    // Sizes are source width and height, then output width and height. Refused are a zero edge and
    // an output larger than its source in either direction.
    for (const auto& size :
         {std::vector<uint32_t>{0, 1, 0, 1}, {4, 4, 5, 1}, {4, 4, 1, 5}, {4, 4, 0, 1}}) {
        EXPECT_EQ(
            kvf_scaler_create(nullptr, size[0], size[1], size[2], size[3], KVF_PIXELS_RGB, &scaler),
            KVF_INVALID_ARGUMENT);
        EXPECT_EQ(scaler, nullptr);
    }
    EXPECT_EQ(kvf_scaler_create(nullptr, 4, 4, 2, 2, KVF_PIXELS_GREY, &scaler),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_scaler_create(nullptr, 4, 4, 2, 2, KVF_PIXELS_RGB, nullptr),
              KVF_INVALID_ARGUMENT);

    // Four rows into two, two pixels of four bytes each. The first accepted push, row 3, fixes the
    // order as bottom first, so row 2 must follow. Refused calls change nothing: after two of them
    // row 2 is still accepted, and it completes output row 1.
    const ScalerOf s(2, 4, 1, 2, KVF_PIXELS_RGBA);
    const Bytes row(8, 255);
    Bytes out(4);
    EXPECT_EQ(kvf_scaler_take_row(s.scaler, out.data(), out.size()), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_scaler_push_row(s.scaler, 1, row.data(), row.size(), nullptr),
              KVF_INVALID_ARGUMENT); // neither the top nor the bottom row
    EXPECT_EQ(kvf_scaler_push_row(s.scaler, 4, row.data(), row.size(), nullptr),
              KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_scaler_push_row(s.scaler, 3, row.data(), 7, nullptr), KVF_INVALID_ARGUMENT);
    ASSERT_EQ(kvf_scaler_push_row(s.scaler, 3, row.data(), row.size(), nullptr), KVF_OK);
    EXPECT_EQ(kvf_scaler_push_row(s.scaler, 3, row.data(), row.size(), nullptr),
              KVF_INVALID_ARGUMENT); // pushed before
    EXPECT_EQ(kvf_scaler_push_row(s.scaler, 1, row.data(), row.size(), nullptr),
              KVF_INVALID_ARGUMENT); // skips row 2
    uint32_t finished = 0;
    ASSERT_EQ(kvf_scaler_push_row(s.scaler, 2, row.data(), row.size(), &finished), KVF_OK);
    EXPECT_EQ(finished, 1u);
    EXPECT_EQ(kvf_scaler_push_row(s.scaler, 1, row.data(), row.size(), nullptr),
              KVF_INVALID_ARGUMENT); // the finished row waits
    // A buffer one byte short is refused without losing the row, which the next call still
    // delivers.
    EXPECT_EQ(kvf_scaler_take_row(s.scaler, out.data(), 3), KVF_INVALID_ARGUMENT);
    ASSERT_EQ(kvf_scaler_take_row(s.scaler, out.data(), out.size()), KVF_OK);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 255}));
    // The row was handed out just before, so there is no finished row left to take.
    EXPECT_EQ(kvf_scaler_take_row(s.scaler, out.data(), out.size()), KVF_INVALID_ARGUMENT);
    EXPECT_EQ(kvf_scaler_push_row(nullptr, 0, row.data(), row.size(), nullptr),
              KVF_INVALID_ARGUMENT);
    kvf_scaler_destroy(nullptr);
}

// Counts the blocks handed out and not yet returned, and can be told to refuse. The object itself
// is the context pointer, so it must outlive whatever was allocated through it.
struct CountingAllocator {
    int live = 0;
    bool fail = false;
    static void* allocate(void* context, size_t bytes) {
        CountingAllocator* a = static_cast<CountingAllocator*>(context);
        // Refusing before the count is raised keeps live equal to the blocks actually handed out.
        if (a->fail) return nullptr;
        ++a->live;
        return std::malloc(bytes);
    }
    static void release(void* context, void* block) {
        --static_cast<CountingAllocator*>(context)->live;
        std::free(block);
    }
};

TEST(Scaler, TakesItsMemoryFromTheAllocatorGiven) {
    CountingAllocator counting;
    const KvfAllocator allocator{CountingAllocator::allocate, CountingAllocator::release,
                                 &counting};
    KvfScaler* scaler = nullptr;
    // Even at a width of 65535 the scaler takes a single block, so one release returns it all.
    ASSERT_EQ(kvf_scaler_create(&allocator, 65535, 2, 65535, 1, KVF_PIXELS_RGB, &scaler), KVF_OK);
    EXPECT_EQ(counting.live, 1);
    kvf_scaler_destroy(scaler);
    EXPECT_EQ(counting.live, 0);
    counting.fail = true;
    EXPECT_EQ(kvf_scaler_create(&allocator, 4, 4, 2, 2, KVF_PIXELS_RGB, &scaler), KVF_NO_MEMORY);
    // The variable still held the destroyed scaler's address, so a null here shows that a failed
    // create resets it.
    EXPECT_EQ(scaler, nullptr);
    // An allocator with one of its two functions missing is refused as a bad argument, not
    // reported as lack of memory.
    const KvfAllocator half{CountingAllocator::allocate, nullptr, &counting};
    EXPECT_EQ(kvf_scaler_create(&half, 4, 4, 2, 2, KVF_PIXELS_RGB, &scaler), KVF_INVALID_ARGUMENT);
}

} // namespace
