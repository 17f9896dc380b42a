// The builtin iterators: position iterators (__setstate__, __reduce__,
// __length_hint__, lists changing under them), reversed and the sequence
// iterator over __getitem__, callable_iterator, zip, map, filter and
// enumerate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"
#include "types/containers/iter.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

using testing_support::call;
using testing_support::describe_error;
using testing_support::num;
using testing_support::str;

// Each test runs against its own VirtualMachine and compares text: shown, callm and drain turn a
// result, an error or the end of an iterator into a string, so a failed step shows up in the
// comparison instead of being dereferenced. Arguments travel as bare ObjectHeader pointers, so the
// OwnedRef that holds each object has to outlive the call it is passed to.
class IterTest : public ::testing::Test {
protected:
    IterTest() { testing::ensure_core_classes_ready(); }
    ScopedTestVm tvm_;
    VirtualMachine& vm = tvm_.vm();

    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error " + describe_error(r.err()) + ">";
    }
    // An ok result holding null is how iter_next reports the end, so the error test comes first,
    // then the null test, and just a real object reaches repr.
    template <class R>
    std::string shown(R&& r) {
        if (r.is_err()) return "<error " + describe_error(r.err()) + ">";
        return r.value() ? repr(r.value()) : "<stop>";
    }
    std::string callm(ObjectHeader* obj, const char* name, std::vector<ObjectHeader*> args = {}) {
        ObjResult fn = get_attr_str(vm, obj, name);
        if (fn.is_err()) return "<error " + describe_error(fn.err()) + ">";
        return shown(call(vm, fn.value(), std::move(args)));
    }
    OwnedRef ints_list(std::vector<int64_t> v) {
        std::vector<OwnedRef> items;
        for (int64_t x : v) items.push_back(num(x));
        return new_list_object(std::move(items));
    }
    OwnedRef ints_tuple(std::vector<int64_t> v) {
        std::vector<OwnedRef> items;
        for (int64_t x : v) items.push_back(num(x));
        return new_tuple_from_vec(std::move(items));
    }
    // cls(*pos, **kw) through the class's new slot.
    ObjResult construct(ObjectHeader* cls, std::vector<ObjectHeader*> pos,
                        std::vector<std::pair<const char*, ObjectHeader*>> kw = {}) {
        // Layout for func_args_from_kwnames: positional values first, then the keyword values in
        // the order of their names. pos.size() marks the split; zip(ab, strict=True) gives values
        // {ab, True}, a count of 1 and kwnames ('strict',).
        std::vector<ObjectHeader*> values = pos;
        std::vector<OwnedRef> names;
        for (auto& [k, v] : kw) {
            names.push_back(new_str(k));
            values.push_back(v);
        }
        OwnedRef kwnames = kw.empty() ? OwnedRef() : new_tuple_from_vec(std::move(names));
        FuncArgs fa = func_args_from_kwnames(values.data(), pos.size(), kwnames.get());
        return type_payload(cls)->slots.tp_new(vm, cls, fa);
    }
    // The remaining items, "a b c" (or the error that stopped the walk).
    std::string drain(ObjectHeader* it, int limit = 100) {
        // After limit items the walk stops and " ..." is added, so an iterator that does not end
        // makes the comparison fail instead of hanging the test.
        std::string out;
        for (int i = 0; i < limit; ++i) {
            ObjResult v = iter_next(vm, it);
            if (v.is_err()) return out + (out.empty() ? "" : " ") + "<error " + describe_error(v.err()) + ">";
            if (!v.value()) return out;
            out += (out.empty() ? "" : " ") + repr(v.value());
        }
        return out + " ...";
    }
    // Builtins whose iter and reversed are recognisable markers.
    void install_builtins() {
        // markers_ holds the reference that keeps the class alive while vm.builtins points at it.
        // Tests that call this set vm.builtins back to nullptr at their end, since markers_ is
        // declared after tvm_ and so is destroyed first.
        markers_ = testing::make_class(vm, "B", {vm.ctx->object_type},
                                       {testing::Attr("iter", str("ITER")),
                                        testing::Attr("reversed", str("REV"))});
        vm.builtins = markers_.get();
    }
    OwnedRef markers_;
};

// Expected walks over (10, 11, 12): the state becomes the next index, so True (1) leaves "11 12",
// and 10 lies past the end and leaves nothing. A negative state restarts at 0, and a float is
// refused without moving the iterator.
TEST_F(IterTest, PositionIteratorSetstate) {
    OwnedRef t = ints_tuple({10, 11, 12});
    OwnedRef m1 = num(-1), n10 = num(10), f = new_float(1.5), x = str("x");
    OwnedRef huge = new_int_object(BigInt(int64_t(1) << 40));
    struct Case {
        ObjectHeader* state;
        const char* result;
        const char* rest;
    } cases[] = {
        {m1.get(), "None", "10 11 12"},
        {vm.ctx->true_value, "None", "11 12"},
        {n10.get(), "None", ""},
        // Past the unsigned 32-bit range: counts as 0, like a negative state.
        {huge.get(), "None", "10 11 12"},
        {f.get(), "<error TypeError: an integer is required.>", "10 11 12"},
    };
    for (const Case& c : cases) {
        OwnedRef it = get_iter(vm, t.get()).take();
        EXPECT_EQ(callm(it.get(), "__setstate__", {c.state}), c.result) << repr(c.state);
        EXPECT_EQ(drain(it.get()), c.rest) << repr(c.state);
    }
    // Exhausted: any state is accepted and changes nothing.
    OwnedRef it = get_iter(vm, t.get()).take();
    drain(it.get());
    EXPECT_EQ(callm(it.get(), "__setstate__", {x.get()}), "None");
    EXPECT_EQ(drain(it.get()), "");
    EXPECT_EQ(callm(it.get(), "__length_hint__"), "0");
}

// __reduce__ looks up iter or reversed in vm.builtins at the time of the call: the same iterator
// fails before install_builtins and succeeds after it. The markers are plain strings, so the
// expected text shows which of the two names was looked up.
TEST_F(IterTest, ReduceUsesTheCurrentBuiltins) {
    OwnedRef t = ints_tuple({1, 2});
    OwnedRef it = get_iter(vm, t.get()).take();
    EXPECT_EQ(callm(it.get(), "__reduce__"), "<error AttributeError: iter>");
    install_builtins();
    EXPECT_EQ(callm(it.get(), "__reduce__"), "('ITER', ((1, 2),), 0)");
    drain(it.get());
    // An exhausted iterator reduces to an empty container of its kind, () for a tuple and [] for a
    // list, and the position is dropped from the result.
    EXPECT_EQ(callm(it.get(), "__reduce__"), "('ITER', ((),))");
    OwnedRef l = ints_list({1, 2});
    OwnedRef li = get_iter(vm, l.get()).take();
    drain(li.get());
    EXPECT_EQ(callm(li.get(), "__reduce__"), "('ITER', ([],))");
    ObjResult rev = call(vm, get_attr_str(vm, l.get(), "__reversed__").value(), {});
    ASSERT_TRUE(rev.ok());
    // A reverse iterator reports the index it will read next, which for a fresh one over two items
    // is 2 - 1 = 1.
    EXPECT_EQ(callm(rev.value(), "__reduce__"), "('REV', ([1, 2],), 1)");
    EXPECT_EQ(drain(rev.value()), "2 1");
    EXPECT_EQ(callm(rev.value(), "__reduce__"), "('REV', ([],))");
    // Range iterators reduce to the rest of their range.
    OwnedRef five = num(5);
    OwnedRef r5 = construct(vm.ctx->range_type, {five.get()}).take();
    OwnedRef ri = get_iter(vm, r5.get()).take();
    // Two steps consume 0 and 1 of range(5), so the rest starts at 2; after the drain it is the
    // empty range(5, 5).
    ASSERT_TRUE(iter_next(vm, ri.get()).ok());
    ASSERT_TRUE(iter_next(vm, ri.get()).ok());
    EXPECT_EQ(callm(ri.get(), "__reduce__"), "('ITER', (range(2, 5),), None)");
    drain(ri.get());
    EXPECT_EQ(callm(ri.get(), "__reduce__"), "('ITER', (range(5, 5),), None)");
    vm.builtins = nullptr;
}

// The length is looked at on each step instead of being fixed at the start: the 3 appended after
// the first item is still reached. Finding the end is final, so the 4 appended afterwards is not.
TEST_F(IterTest, ListIteratorsFollowTheListAsItChanges) {
    OwnedRef l = ints_list({1, 2});
    OwnedRef it = get_iter(vm, l.get()).take();
    EXPECT_EQ(shown(iter_next(vm, it.get())), "1");
    list_append_locked(*list_payload(l.get()), num(3));
    EXPECT_EQ(drain(it.get()), "2 3");
    list_append_locked(*list_payload(l.get()), num(4));
    EXPECT_EQ(drain(it.get()), "");  // exhausted for good

    OwnedRef l2 = ints_list({1, 2, 3});
    OwnedRef it2 = get_iter(vm, l2.get()).take();
    EXPECT_EQ(shown(iter_next(vm, it2.get())), "1");
    list_clear(*list_payload(l2.get()));
    EXPECT_EQ(shown(iter_next(vm, it2.get())), "<stop>");

    OwnedRef empty = ints_list({});
    ObjResult rev = call(vm, get_attr_str(vm, empty.get(), "__reversed__").value(), {});
    EXPECT_EQ(callm(rev.value(), "__length_hint__"), "1");
    EXPECT_EQ(drain(rev.value()), "");
    EXPECT_EQ(callm(rev.value(), "__length_hint__"), "0");
}

// A heap class with __getitem__ (and optionally __len__) written as native
// callables. The item at index i is i * 10; `fail_at` raises KeyError once,
// `stop_at` raises StopIteration, `end` raises IndexError.
struct SeqScript {
    int64_t end = 3;
    int64_t fail_at = -1;
    int64_t stop_at = -1;
    ObjectHeader* reenter = nullptr;  // an iterator to call next on from inside
};
// Shared by the __getitem__ and __len__ callables of the classes seq_class makes, so each
// SequenceWalkTest test starts by assigning a fresh SeqScript; a leftover fail_at, end or reenter
// would otherwise carry over.
SeqScript g_script;

class SequenceWalkTest : public IterTest {
protected:
    OwnedRef seq_class(bool with_len) {
        testing::Attrs attrs;
        attrs.emplace_back("__getitem__", testing::make_fn([](VirtualMachine& vm,
                                                             std::vector<ObjectHeader*>& a) -> ObjResult {
            int64_t i;
            int_to_i64(a[1], i);
            // std::exchange clears reenter before the nested iter_next, which comes back into this
            // function; without that each level would start another one. The nested item is
            // dropped and just its error is passed on.
            if (ObjectHeader* it = std::exchange(g_script.reenter, nullptr)) {
                ObjResult inner = iter_next(vm, it);
                if (inner.is_err()) return inner;
            }
            if (i == g_script.fail_at) {
                // Cleared before raising so that a second read of the same index succeeds, which
                // is what the retry test relies on.
                g_script.fail_at = -1;
                return new_key_error(vm, a[1]);
            }
            if (i == g_script.stop_at) return new_exception_msg(vm, vm.ctx->exc_StopIteration, "5");
            if (i < 0 || i >= g_script.end) return new_index_error(vm, "out");
            return int_from_i64(i * 10);
        }));
        if (with_len)
            attrs.emplace_back("__len__", testing::make_fn([](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
                return int_from_i64(g_script.end);
            }));
        return testing::make_class(vm, with_len ? "Seq" : "GetItemOnly", {vm.ctx->object_type}, std::move(attrs));
    }
};

// Length 3 means the walk starts at index 2. The KeyError comes at index 1; the iterator does not
// move past it, so the next steps give 10 and 0 and no item is lost.
TEST_F(SequenceWalkTest, ReversedWalksDownAndRetriesAfterErrors) {
    g_script = SeqScript{};
    OwnedRef cls = seq_class(true);
    OwnedRef obj = alloc_plain_instance(cls.clone());
    ObjResult r = builtin_reversed(vm, obj.get());
    ASSERT_TRUE(r.ok()) << describe_error(r.err());
    EXPECT_EQ(type_short_name(r.value()->type_obj()), "reversed");
    EXPECT_EQ(callm(r.value(), "__length_hint__"), "3");
    g_script.fail_at = 1;
    EXPECT_EQ(shown(iter_next(vm, r.value())), "20");
    EXPECT_EQ(shown(iter_next(vm, r.value())), "<error KeyError>");
    EXPECT_EQ(drain(r.value()), "10 0");  // the same index is tried again
    EXPECT_EQ(callm(r.value(), "__length_hint__"), "0");

    // A list's own __reversed__ is used.
    OwnedRef l = ints_list({1, 2});
    ObjResult lr = builtin_reversed(vm, l.get());
    EXPECT_EQ(type_short_name(lr.value()->type_obj()), "list_reverseiterator");
    OwnedRef n5 = num(5);
    EXPECT_EQ(shown(builtin_reversed(vm, n5.get())),
              "<error TypeError: argument to reversed() must be a sequence>");
}

TEST_F(SequenceWalkTest, NoLockIsHeldWhileGetitemRuns) {
    g_script = SeqScript{};
    g_script.end = 4;
    OwnedRef cls = seq_class(true);
    OwnedRef obj = alloc_plain_instance(cls.clone());
    OwnedRef it = new_sequence_iterator(vm, obj.get());
    // __getitem__ calls next on the very iterator that is fetching: it
    // neither deadlocks nor yields any index twice.
    g_script.reenter = it.get();
    // The outer call has index 0 and the nested one takes index 1, whose item 10 is dropped, so
    // the rest is 20 and 30.
    EXPECT_EQ(shown(iter_next(vm, it.get())), "0");
    EXPECT_EQ(drain(it.get()), "20 30");
    OwnedRef rev = builtin_reversed(vm, obj.get()).take();
    g_script.reenter = rev.get();
    EXPECT_EQ(shown(iter_next(vm, rev.get())), "30");
    EXPECT_EQ(drain(rev.get()), "10 0");
}

TEST_F(SequenceWalkTest, SequenceIteratorEndsAndHints) {
    g_script = SeqScript{};
    g_script.end = 10;
    g_script.stop_at = 2;
    OwnedRef cls = seq_class(false);
    OwnedRef obj = alloc_plain_instance(cls.clone());
    OwnedRef it = new_sequence_iterator(vm, obj.get());
    EXPECT_EQ(callm(it.get(), "__length_hint__"), "NotImplemented");
    EXPECT_EQ(drain(it.get()), "0 10");
    // Index 2 could be read again from here on, so an iterator that had kept its position would go
    // on with 20.
    g_script.stop_at = -1;
    EXPECT_EQ(drain(it.get()), "");  // stays exhausted
    OwnedRef cls2 = seq_class(true);
    OwnedRef obj2 = alloc_plain_instance(cls2.clone());
    OwnedRef it2 = new_sequence_iterator(vm, obj2.get());
    EXPECT_EQ(callm(it2.get(), "__length_hint__"), "10");
}

// get_iter falls back to the sequence iterator when a class has __getitem__ but no __iter__; the
// IndexError at index 3 ends the walk. An int has neither and is refused.
TEST_F(SequenceWalkTest, IterOfAGetitemOnlyObjectWalksByIndex) {
    g_script = SeqScript{};
    g_script.end = 3;
    OwnedRef cls = seq_class(false);
    OwnedRef obj = alloc_plain_instance(cls.clone());
    ObjResult it = get_iter(vm, obj.get());
    ASSERT_TRUE(it.ok()) << describe_error(it.err());
    EXPECT_EQ(type_short_name(it.value()->type_obj()), "iterator");
    EXPECT_EQ(drain(it.value()), "0 10 20");
    OwnedRef n5 = num(5);
    EXPECT_EQ(shown(get_iter(vm, n5.get())), "<error TypeError: 'int' object is not iterable>");
}

TEST_F(IterTest, CallableIteratorStopsAtTheSentinelForGood) {
    static int calls;
    // Static so that the lambda can use the counter without capturing it; it outlives one run of
    // the test and is therefore reset here by hand.
    calls = 0;
    OwnedRef fn = testing::make_fn(
        [](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
            static const int64_t values[] = {1, 2, 0, 3};
            return int_from_i64(values[calls++ % 4]);
        },
        false);
    OwnedRef zero = num(0);
    OwnedRef it = new_callable_iterator(vm, fn.get(), zero.get());
    EXPECT_EQ(drain(it.get()), "1 2");
    EXPECT_EQ(drain(it.get()), "");
    // 1, 2 and the sentinel 0 make three calls. The second drain adds none, so the callable is not
    // run again after the sentinel, and the 3 that would follow stays unread.
    EXPECT_EQ(calls, 3);
    install_builtins();
    EXPECT_EQ(callm(it.get(), "__reduce__"), "('ITER', ((),))");
    vm.builtins = nullptr;
}

TEST_F(IterTest, ZipAndMapStrictMessages) {
    OwnedRef ab = str("ab"), abc = str("abc"), a = str("a");
    // Strict zip notices a mismatch at the first row one argument cannot fill. If argument 1 ends,
    // the others are read once more, and "ab" with "abc" gives "longer" for argument 2; if a later
    // one ends, it is "shorter" than those before it, named as a range when there are several.
    struct Case {
        std::vector<ObjectHeader*> args;
        const char* want;
    } cases[] = {
        {{}, ""},
        {{ab.get(), abc.get()}, "('a', 'a') ('b', 'b') <error ValueError: zip() argument 2 is longer than argument 1>"},
        {{abc.get(), a.get()}, "('a', 'a') <error ValueError: zip() argument 2 is shorter than argument 1>"},
        {{abc.get(), ab.get(), a.get()},
         "('a', 'a', 'a') <error ValueError: zip() argument 3 is shorter than arguments 1-2>"},
        {{abc.get(), abc.get(), abc.get(), a.get()},
         "('a', 'a', 'a', 'a') <error ValueError: zip() argument 4 is shorter than arguments 1-3>"},
    };
    for (const Case& c : cases) {
        ObjResult z = construct(vm.ctx->zip_type, c.args, {{"strict", vm.ctx->true_value}});
        ASSERT_TRUE(z.ok()) << describe_error(z.err());
        EXPECT_EQ(drain(z.value()), c.want);
    }
    // Not strict: stops at the shortest, leaving the rest unread.
    OwnedRef l = ints_list({1, 2, 3});
    OwnedRef li = get_iter(vm, l.get()).take();
    // ab comes first and ends on the third row before li is read, so the 3 is still there. With
    // the arguments swapped li would have lost it.
    ObjResult z = construct(vm.ctx->zip_type, {ab.get(), li.get()});
    EXPECT_EQ(drain(z.value()), "('a', 1) ('b', 2)");
    EXPECT_EQ(drain(li.get()), "3");
    OwnedRef yes = str("yes");
    OwnedRef empty = ints_list({});
    EXPECT_EQ(shown(construct(vm.ctx->zip_type, {empty.get()}, {{"strict", yes.get()}})),
              "<error TypeError: Expected type bool, not str>");
    OwnedRef fn = testing::make_fn(
        [](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
            int64_t x, y;
            int_to_i64(a[0], x);
            int_to_i64(a[1], y);
            // Puts both arguments into one number, so their order and pairing show: 2 and 5 give
            // 205, 3 and 6 give 306. The third row finds l1 ended while l2 still has 7.
            return int_from_i64(x * 100 + y);
        },
        false);
    OwnedRef l1 = ints_list({2, 3}), l2 = ints_list({5, 6, 7});
    ObjResult m = construct(vm.ctx->map_type, {fn.get(), l1.get(), l2.get()}, {{"strict", vm.ctx->true_value}});
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(drain(m.value()), "205 306 <error ValueError: map() argument 2 is longer than argument 1>");
    EXPECT_EQ(shown(construct(vm.ctx->map_type, {fn.get()})),
              "<error TypeError: map() must have at least two arguments.>");
}

// __setstate__ of zip and map drops an error of the state's truth test and
// keeps strict as it was.
TEST_F(IterTest, ZipAndMapSetstateDropTruthErrors) {
    TypeSlotRecord rec;
    rec.as_number.nb_bool = [](VirtualMachine& vm, ObjectHeader*) -> CallResult<bool> {
        return new_value_error(vm, "no truth");
    };
    OwnedRef cls = testing::native_class("NoTruth", rec);
    OwnedRef bad = alloc_plain_instance(cls.clone());
    OwnedRef l = ints_list({1});
    OwnedRef fn = testing::make_fn([](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
        return OwnedRef::borrow(a[0]);
    }, false);
    ObjResult z = construct(vm.ctx->zip_type, {l.get()});
    ObjResult m = construct(vm.ctx->map_type, {fn.get(), l.get()});
    auto strict_of = [](ObjectHeader* o) {
        if (PyZip* z = payload_of<PyZip>(o)) return z->strict.load();
        return payload_of<PyMap>(o)->strict.load();
    };
    // The failing state is passed twice, once with strict false and once with it true: keeping the
    // value both times rules out an error being read as either false or true.
    for (ObjectHeader* o : {z.value(), m.value()}) {
        EXPECT_EQ(callm(o, "__setstate__", {bad.get()}), "None");
        EXPECT_FALSE(strict_of(o));
        EXPECT_EQ(callm(o, "__setstate__", {vm.ctx->true_value}), "None");
        EXPECT_TRUE(strict_of(o));
        EXPECT_EQ(callm(o, "__setstate__", {bad.get()}), "None");
        EXPECT_TRUE(strict_of(o));
    }
    // Just the first 14 and last 7 characters are compared, the class and the strict flag; the
    // iterators printed between them are left out.
    EXPECT_EQ(callm(z.value(), "__reduce__").substr(0, 14), "(<class 'zip'>");
    EXPECT_EQ(callm(z.value(), "__reduce__").substr(callm(z.value(), "__reduce__").size() - 7), ", True)");
}

TEST_F(IterTest, FilterAndEnumerate) {
    std::vector<OwnedRef> items;
    items.push_back(num(0));
    items.push_back(num(1));
    items.push_back(str(""));
    items.push_back(str("a"));
    items.push_back(OwnedRef::borrow(vm.ctx->none_value));
    OwnedRef l = new_list_object(std::move(items));
    ObjResult f = construct(vm.ctx->filter_type, {vm.ctx->none_value, l.get()});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(drain(f.value()), "1 'a'");

    OwnedRef ab = str("ab");
    // 2**63 is one more than int64_t holds, so the count has to carry on as a big integer.
    OwnedRef start = new_int_object(BigInt::from_u64(uint64_t(1) << 63));
    ObjResult e = construct(vm.ctx->enumerate_type, {ab.get()}, {{"start", start.get()}});
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(drain(e.value()), "(9223372036854775808, 'a') (9223372036854775809, 'b')");
    OwnedRef fl = new_float(1.0);
    EXPECT_EQ(shown(construct(vm.ctx->enumerate_type, {ab.get()}, {{"start", fl.get()}})),
              "<error TypeError: Expected type 'int' but 'float' found.>");
    OwnedRef five = num(5), x = str("x");
    // Both arguments are wrong here, and the error shows that the iterable is checked before
    // start.
    EXPECT_EQ(shown(construct(vm.ctx->enumerate_type, {five.get()}, {{"start", x.get()}})),
              "<error TypeError: 'int' object is not iterable>");
    EXPECT_EQ(shown(construct(vm.ctx->enumerate_type, {})),
              "<error TypeError: enumerate() missing required argument 'iterable' (pos 1)>");
    OwnedRef abc = str("abc");
    ObjResult e2 = construct(vm.ctx->enumerate_type, {abc.get()});
    ASSERT_TRUE(iter_next(vm, e2.value()).ok());
    ASSERT_TRUE(iter_next(vm, e2.value()).ok());
    std::string reduced = callm(e2.value(), "__reduce__");
    EXPECT_EQ(reduced.substr(0, 20), "(<class 'enumerate'>");
    EXPECT_EQ(reduced.substr(reduced.size() - 5), ", 2))");
}

}  // namespace
}  // namespace dz
