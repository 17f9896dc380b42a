// Slice resolution against a length: the fixed cases that matter, and a
// sweep over small bounds compared with the documented slice.indices()
// algorithm (bounds normalised, then positions walked from start to stop).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "types/containers/seq_common.h"

namespace dz {
namespace {

// The positions a slice selects, as slice.indices() and a walk from start
// towards stop describe them.
std::vector<int64_t> reference_positions(std::optional<int64_t> start, std::optional<int64_t> stop,
                                         int64_t step, int64_t len) {
    auto norm = [&](std::optional<int64_t> v, int64_t dflt) {
        if (!v) return dflt;
        int64_t x = *v;
        if (x < 0) {
            x += len;
            if (x < 0) x = step < 0 ? -1 : 0;
        } else if (x >= len) {
            x = step < 0 ? len - 1 : len;
        }
        return x;
    };
    int64_t b = norm(start, step < 0 ? len - 1 : 0);
    int64_t e = norm(stop, step < 0 ? -1 : len);
    std::vector<int64_t> out;
    for (int64_t x = b; step > 0 ? x < e : x > e; x += step) out.push_back(x);
    return out;
}

// None as the classification gives it: the defaults of the step's sign.
int64_t machine_start(std::optional<int64_t> v, int64_t step) {
    return v ? *v : step < 0 ? kSeqIndexMax : 0;
}
int64_t machine_stop(std::optional<int64_t> v, int64_t step) {
    return v ? *v : step < 0 ? kSeqIndexMin : kSeqIndexMax;
}

TEST(SliceIndices, FixedCases) {
    struct Case {
        int64_t start, stop, step, length;
        SliceIndices want;
    } cases[] = {
        {0, kSeqIndexMax, 1, 10, {0, 10, 1, 10}},
        {-3, kSeqIndexMax, 1, 10, {7, 10, 1, 3}},
        {2, 9, 3, 10, {2, 9, 3, 3}},
        {kSeqIndexMax, kSeqIndexMin, -1, 10, {0, 10, -1, 10}},
        {-1, kSeqIndexMin, -1, 10, {0, 10, -1, 10}},  // start -1: from the last element
        {kSeqIndexMax, -1, -1, 10, {10, 10, -1, 0}},  // stop -1: nothing
        {8, 2, -2, 10, {3, 9, -2, 3}},                // 8, 6, 4: the lowest is not lo
        {5, 5, 1, 10, {5, 5, 1, 0}},
        {5, 2, 1, 10, {5, 5, 1, 0}},                  // empty: hi drops to lo (insertion point)
        {0, 5, 1, 0, {0, 0, 1, 0}},
        {-100, 100, 1, 4, {0, 4, 1, 4}},
        // Bounds beyond the machine range (callers with 64-bit parts).
        {INT64_MAX, INT64_MIN, -1, 3, {0, 3, -1, 3}},
        {INT64_MIN, INT64_MAX, 2, 3, {0, 3, 2, 2}},
        {0, kSeqIndexMax, kSeqIndexMax, 5, {0, 5, kSeqIndexMax, 1}},
        {kSeqIndexMax, kSeqIndexMin, kSeqIndexMin, 5, {0, 5, kSeqIndexMin, 1}},
    };
    for (const Case& c : cases) {
        SliceIndices r = slice_adjust_indices(c.start, c.stop, c.step, c.length);
        EXPECT_EQ(r.lo, c.want.lo) << c.start << ":" << c.stop << ":" << c.step;
        EXPECT_EQ(r.hi, c.want.hi) << c.start << ":" << c.stop << ":" << c.step;
        EXPECT_EQ(r.count, c.want.count) << c.start << ":" << c.stop << ":" << c.step;
    }
}

TEST(SliceIndices, SelectsWhatSliceIndicesDescribes) {
    std::vector<std::optional<int64_t>> bounds = {std::nullopt};
    for (int64_t v = -9; v <= 9; ++v) bounds.push_back(v);
    for (int64_t len = 0; len <= 6; ++len) {
        for (int64_t step : {-4, -3, -2, -1, 1, 2, 3, 4}) {
            for (auto start : bounds) {
                for (auto stop : bounds) {
                    std::vector<int64_t> want = reference_positions(start, stop, step, len);
                    SliceIndices r = slice_adjust_indices(machine_start(start, step),
                                                          machine_stop(stop, step), step, len);
                    std::vector<int64_t> got;
                    for (int64_t i = 0, p = r.first(); i < r.count; ++i, p += r.step)
                        got.push_back(p);
                    ASSERT_EQ(got, want) << "len " << len << " [" << (start ? *start : 999) << ":"
                                         << (stop ? *stop : 999) << ":" << step << "]";
                    ASSERT_TRUE(0 <= r.lo && r.lo <= r.hi && r.hi <= len);
                    for (int64_t p : got) ASSERT_TRUE(r.lo <= p && p < r.hi);
                }
            }
        }
    }
}

}  // namespace
}  // namespace dz
