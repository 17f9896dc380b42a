// Slice resolution against a length: the fixed cases that matter, and a
// sweep over small bounds compared with the documented slice.indices()
// algorithm (bounds normalised, then positions walked from start to stop);
// and the subscript-key classification that the sequences share.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type_services.h"
#include "tests/core/type_test_util.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/containers/slice.h"
#include "types/containers/tuple.h"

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

namespace dz {
namespace {

class SubscriptKeyTest : public testing::TypesTest {
protected:
    // "<repr>" of the result or "!<error text>".
    std::string subscript(ObjectHeader* seq, ObjectHeader* key) {
        ObjResult r = get_item_obj(vm, seq, key);
        if (r.is_err())
            return "!" + type_short_name(r.err()->type_obj()) + ": " + testing::err_text(vm, r.err());
        ObjResult rep = object_repr(vm, r.value());
        return rep.ok() ? std::string(as_wtf8(rep.value())) : "!repr";
    }
};

// str, bytes, list and tuple share one key classification: ints, objects
// with __index__ (whose result must be an int), slices, and the error of
// each kind of bad key in the sequence's own words.
TEST_F(SubscriptKeyTest, EverySequenceClassifiesKeysAlike) {
    std::vector<OwnedRef> keep;  // the __index__ results
    auto index_returning = [&](const char* name, OwnedRef result) {
        ObjectHeader* r = result.get();
        keep.push_back(std::move(result));
        OwnedRef fn = testing::make_fn([r](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
            return OwnedRef::borrow(r);
        });
        OwnedRef cls = testing::make_class(vm, name, {vm.ctx->object_type}, {{"__index__", fn.clone()}});
        return alloc_plain_instance(std::move(cls));
    };
    OwnedRef two = index_returning("Two", int_from_i64(2));
    OwnedRef bad = index_returning("Bad", new_str("x"));
    OwnedRef plain = alloc_plain_instance(OwnedRef::borrow(vm.ctx->object_type));
    OwnedRef huge = int_from_i64(int64_t(1) << 40);
    OwnedRef m1 = int_from_i64(-1);
    OwnedRef rev = new_slice(OwnedRef::borrow(vm.ctx->none_value), OwnedRef::borrow(vm.ctx->none_value),
                             int_from_i64(-1));
    OwnedRef by_two_to = new_slice(OwnedRef::borrow(vm.ctx->none_value), two.clone(),
                                   OwnedRef::borrow(vm.ctx->none_value));

    auto items = [] {
        std::vector<OwnedRef> v;
        for (int64_t x : {7, 8, 9}) v.push_back(int_from_i64(x));
        return v;
    };
    OwnedRef list = new_list_object(items());
    OwnedRef tuple = new_tuple_from_vec(items());
    OwnedRef text = new_str("abc");
    OwnedRef bytes = new_bytes("abc");
    struct Case {
        ObjectHeader* seq;
        const char* by_two;
        const char* by_m1;
        const char* reversed;
        const char* to_two;  // [:Two()]
        const char* plain;
    } cases[] = {
        {list.get(), "9", "9", "[9, 8, 7]", "[7, 8]",
         "!TypeError: list indices must be integers or slices, not object"},
        {tuple.get(), "9", "9", "(9, 8, 7)", "(7, 8)",
         "!TypeError: tuple indices must be integers or slices, not object"},
        {text.get(), "'c'", "'c'", "'cba'", "'ab'",
         "!TypeError: string indices must be integers, not 'object'"},
        {bytes.get(), "99", "99", "b'cba'", "b'ab'",
         "!TypeError: byte indices must be integers or slices, not object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by_two);
        EXPECT_EQ(subscript(c.seq, two.get()), c.by_two);
        EXPECT_EQ(subscript(c.seq, m1.get()), c.by_m1);
        EXPECT_EQ(subscript(c.seq, rev.get()), c.reversed);
        EXPECT_EQ(subscript(c.seq, by_two_to.get()), c.to_two);
        EXPECT_EQ(subscript(c.seq, plain.get()), c.plain);
        EXPECT_EQ(subscript(c.seq, bad.get()), "!TypeError: __index__ returned non-int (type str)");
        EXPECT_EQ(subscript(c.seq, huge.get()),
                  "!IndexError: cannot fit 'int' into an index-sized integer");
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// An __index__ that returns a strict int subclass is accepted after the
// DeprecationWarning; a warning turned into an error is the result.
TEST_F(SubscriptKeyTest, IndexReturningAnIntSubclassWarns) {
    OwnedRef fn = testing::make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        return OwnedRef::borrow(v.ctx->true_value);
    });
    OwnedRef cls = testing::make_class(vm, "One", {vm.ctx->object_type}, {{"__index__", fn.clone()}});
    OwnedRef one = alloc_plain_instance(std::move(cls));
    OwnedRef text = new_str("abc");

    TypeServices saved = type_services();
    static std::string seen;
    static bool as_error = false;
    type_services().warn = [](VirtualMachine& v, ObjectHeader* category, std::string_view msg,
                              int) -> VoidResult {
        EXPECT_EQ(category, v.ctx->exc_DeprecationWarning);
        seen = msg;
        if (as_error) return new_runtime_error(v, "warning as error");
        return {};
    };
    EXPECT_EQ(subscript(text.get(), one.get()), "'b'");
    EXPECT_EQ(seen,
              "__index__ returned non-int (type bool).  The ability to return an instance of a "
              "strict subclass of int is deprecated, and may be removed in a future version of "
              "Python.");
    as_error = true;
    EXPECT_EQ(subscript(text.get(), one.get()), "!RuntimeError: warning as error");
    as_error = false;
    type_services() = saved;
}

}  // namespace
}  // namespace dz
