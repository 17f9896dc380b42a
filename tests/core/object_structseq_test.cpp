// Struct sequences: construction from a sequence and a dict, visible and
// hidden fields, item access, comparison, hashing, repr, __replace__ and
// __reduce__.
#include <gtest/gtest.h>

#include "runtime/call/func_args.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {

// Accepts any result type with ok() and err(), and takes it by reference, so the caller can go on
// using the result afterwards. The VM comes from current_vm(), which keeps the helper independent
// of the fixture but requires a VM to be running.
template <class R>
std::string err_of(R&& r) {
    if (r.ok()) return "<no error>";
    return testing::err_text(*current_vm(), r.err());
}

const char* const kStatNamed[] = {"st_mode", "st_ino", "st_dev", "st_nlink", "st_uid", "st_gid", "st_size"};
const char* const kStatHidden[] = {"st_atime", "st_mtime", "st_ctime", "st_atime_ns",
                                   "st_mtime_ns", "st_ctime_ns", "st_blksize", "st_blocks"};
// Seven named and three unnamed fields make ten visible items; the eight hidden ones bring the
// stored total to 18.
const StructSequenceSpec kStat = {"os.stat_result", kStatNamed, 7, 3, kStatHidden, 8};
const char* const kSizeNamed[] = {"columns", "lines"};
// Two visible fields and nothing hidden or unnamed, so exactly one sequence length is accepted.
const StructSequenceSpec kSize = {"os.terminal_size", kSizeNamed, 2, 0, nullptr, 0};

class StructSeqTest : public testing::TypesTest {
protected:
    CoreContext& ctx = *vm.ctx;
    // The class is built on the first call and shared by later callers in the process. That call
    // needs a live VM, so it must come from inside a test.
    static ObjectHeader* stat_cls() {
        static ObjectHeader* c = new_struct_sequence_class(kStat);
        return c;
    }
    static ObjectHeader* size_cls() {
        static ObjectHeader* c = new_struct_sequence_class(kSize);
        return c;
    }
    // Builds a tuple of n consecutive ints, so an item's value shows its position: ints(10) holds
    // 0 to 9.
    OwnedRef ints(int n, int start = 0) {
        std::vector<OwnedRef> v;
        for (int i = 0; i < n; ++i) v.push_back(int_from_i64(start + i));
        return new_tuple_from_vec(std::move(v));
    }
    // An error becomes text, so a failed repr shows its message in the comparison.
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "error: " + err_of(r);
    }
};

TEST_F(StructSeqTest, ConstructionAndHiddenFields) {
    ObjectHeader* cls = stat_cls();
    OwnedRef ten = ints(10);
    ObjResult r = structseq_new(vm, cls, ten.get(), nullptr);
    ASSERT_TRUE(r.ok()) << err_of(r);
    OwnedRef st = r.take();
    // The length counts the ten visible items, and a hidden field that was not supplied reads as
    // None.
    EXPECT_EQ(object_len(vm, st.get()).value(), 10);
    EXPECT_EQ(get_attr_str(vm, st.get(), "st_atime").value(), ctx.none_value);
    int64_t v = 0;
    ASSERT_TRUE(int_to_i64(get_attr_str(vm, st.get(), "st_size").value(), v));
    // st_size is the seventh field, at index 6, and ints() starts at 0.
    EXPECT_EQ(v, 6);

    // One below and one above the accepted range of 10 to 18.
    OwnedRef nine = ints(9), nineteen = ints(19);
    EXPECT_EQ(err_of(structseq_new(vm, cls, nine.get(), nullptr)),
              "os.stat_result() takes an at least 10-sequence (9-sequence given)");
    EXPECT_EQ(err_of(structseq_new(vm, cls, nineteen.get(), nullptr)),
              "os.stat_result() takes an at most 18-sequence (19-sequence given)");
    OwnedRef three = ints(3);
    // With no hidden fields the minimum and maximum are both 2, so the message gives a single
    // length.
    EXPECT_EQ(err_of(structseq_new(vm, size_cls(), three.get(), nullptr)),
              "os.terminal_size() takes a 2-sequence (3-sequence given)");
    // An explicit None is not the same as leaving the argument out and is refused.
    EXPECT_EQ(err_of(structseq_new(vm, cls, ten.get(), ctx.none_value)),
              "os.stat_result() takes a dict as second arg, if any");

    // A dict fills hidden fields the sequence left; other keys are refused.
    OwnedRef d = new_dict_object();
    OwnedRef t = int_from_i64(99);
    ASSERT_TRUE(set_item_str(vm, d.get(), "st_mtime", t.get()).ok());
    ObjResult with_dict = structseq_new(vm, cls, ten.get(), d.get());
    ASSERT_TRUE(with_dict.ok()) << err_of(with_dict);
    EXPECT_EQ(get_attr_str(vm, with_dict.value(), "st_mtime").value(), t.get());
    // The sequence already supplied st_mode, so this key is a duplicate. The st_mtime entry still
    // in the dict was accepted just before and is not the cause.
    ASSERT_TRUE(set_item_str(vm, d.get(), "st_mode", t.get()).ok());
    EXPECT_EQ(err_of(structseq_new(vm, cls, ten.get(), d.get())),
              "os.stat_result() got duplicate or unexpected field name(s)");
}

TEST_F(StructSeqTest, SequenceBehaviourCoversVisibleFieldsOnly) {
    // Twelve items fill the ten visible fields and the first two hidden ones, so the checks below
    // have hidden values to ignore.
    OwnedRef src = ints(12);
    OwnedRef st = structseq_new(vm, stat_cls(), src.get(), nullptr).take();
    OwnedRef minus1 = int_from_i64(-1), ten = int_from_i64(10);
    int64_t v = 0;
    // Negative indexes count from the visible length: 10 - 1 = 9, not the last stored item, 11.
    ASSERT_TRUE(int_to_i64(get_item_obj(vm, st.get(), minus1.get()).value(), v));
    EXPECT_EQ(v, 9);
    // Item 10 is stored but hidden, so indexing cannot reach it.
    EXPECT_EQ(err_of(get_item_obj(vm, st.get(), ten.get())), "index out of range");
    // Hidden items exist but only the visible ones take part.
    EXPECT_EQ(object_len(vm, st.get()).value(), 10);
    OwnedRef vis = ints(10);
    EXPECT_TRUE(objects_equal(vm, st.get(), vis.get()).value());
    // Objects that compare equal must hash equally, so the hash has to leave out the hidden items
    // too.
    EXPECT_EQ(object_hash(vm, st.get()).value(), object_hash(vm, vis.get()).value());
    // Calls the slot directly. Joining with an empty tuple gives a plain tuple of the visible
    // items, not another struct sequence.
    BinaryFunc concat = type_payload(stat_cls())->slots.as_sequence.sq_concat;
    ObjResult sum = concat(vm, st.get(), ctx.empty_tuple);
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(sum.value()->type_obj(), ctx.tuple_type);
    EXPECT_EQ(object_len(vm, sum.value()).value(), 10);
}

TEST_F(StructSeqTest, ReprReplaceAndReduce) {
    OwnedRef src = ints(2, 80);
    std::vector<OwnedRef> v;
    v.push_back(int_from_i64(80));
    v.push_back(int_from_i64(24));
    OwnedRef pair = new_tuple_from_vec(std::move(v));
    OwnedRef sz = structseq_new(vm, size_cls(), pair.get(), nullptr).take();
    EXPECT_EQ(repr(sz.get()), "os.terminal_size(columns=80, lines=24)");

    ObjResult rep = call_method0(vm, sz.get(), "__replace__");
    ASSERT_TRUE(rep.ok()) << err_of(rep);
    EXPECT_TRUE(objects_equal(vm, rep.value(), sz.get()).value());
    // Without changes __replace__ still builds a new, equal object.
    EXPECT_NE(rep.value(), sz.get());

    // Keyword calls go through the method object.
    OwnedRef m = get_attr_str(vm, sz.get(), "__replace__").take();
    ASSERT_TRUE(m);
    OwnedRef kwnames = testing::tuple_of({intern_str("x")});
    // No positional arguments are passed, so the single value belongs to the keyword "x".
    ObjectHeader* kwv[] = {ctx.none_value};
    EXPECT_EQ(err_of(call_object(vm, m.get(), kwv, 0, kwnames.get())), "Got unexpected field name(s): [\"x\"]");
    OwnedRef st = structseq_new(vm, stat_cls(), ints(10).get(), nullptr).take();
    // The three unnamed visible fields could not be given by keyword, so the whole method is
    // refused, even without arguments.
    EXPECT_EQ(err_of(call_method0(vm, st.get(), "__replace__")),
              "__replace__() is not supported for os.stat_result because it has unnamed field(s)");

    // __reduce__ carries every stored item, hidden ones included.
    ObjResult red = call_method0(vm, st.get(), "__reduce__");
    ASSERT_TRUE(red.ok()) << err_of(red);
    EXPECT_EQ(tuple_item(red.value(), 0), stat_cls());
    // The first constructor argument is a tuple of all 18 stored items: the ten given here and
    // eight hidden ones left at None.
    EXPECT_EQ(tuple_len(tuple_item(tuple_item(red.value(), 1), 0)), 18u);
}

}  // namespace
}  // namespace dz
