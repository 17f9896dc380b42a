// The argument record, the binder's error texts and native function calls.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/call/binding.h"
#include "runtime/call/native_function.h"
#include "runtime/object/alloc.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {

using namespace testing_support;

// Lists the keys in the map's own entry order, so the comparisons below also pin down where an
// entry sits. The keys are copied into strings and stay valid once the map changes.
std::vector<std::string> keys_of(const KwargsMap& m) {
    std::vector<std::string> out;
    for (const auto& e : m.entries()) out.push_back(std::string(e.key));
    return out;
}

TEST(CallArgs, KeywordMapOrderDuplicatesAndRemoval) {
    ScopedTestVm t;
    OwnedRef one = num(100001), two = num(100002), three = num(100003);
    OwnedRef names = new_tuple_from_vec([] {
        std::vector<OwnedRef> v;
        for (const char* n : {"a", "b", "a", "c"}) v.push_back(new_str(n));
        return v;
    }());
    // Slot 0 is the one positional value; the other four pair up with the names as a=one, b=two,
    // a=three, c=three.
    ObjectHeader* vals[] = {one.get(), one.get(), two.get(), three.get(), three.get()};
    uint32_t before = ref_count(two.get());
    FuncArgs a = func_args_from_kwnames(vals, 1, names.get());
    EXPECT_EQ(a.npos(), 1u);
    // The duplicate keeps the first position with the later value.
    EXPECT_EQ(keys_of(a.kwargs), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(a.kwargs.get("a"), three.get());
    // Only b maps to two, so the record should hold exactly one extra reference to it. That
    // reference survives the removal of a and goes away with clear().
    EXPECT_EQ(ref_count(two.get()), before + 1);
    // Removal moves the last entry into the gap.
    OwnedRef got = a.kwargs.take("a");
    EXPECT_EQ(got.get(), three.get());
    EXPECT_EQ(keys_of(a.kwargs), (std::vector<std::string>{"c", "b"}));
    // Taking an absent key gives an empty reference, not an error.
    EXPECT_FALSE(a.kwargs.take("zz"));
    a.clear();
    EXPECT_EQ(ref_count(two.get()), before);
}

// The names of the call's keyword tuple are kept by reference: an interned
// name and an equal name that is not interned are one key; the entry keeps the
// first name object; a non-str name becomes a placeholder no parameter takes.
TEST(CallArgs, KeywordEntriesShareTheNameObjects) {
    ScopedTestVm t;
    OwnedRef v1 = num(100001), v2 = num(100002), v3 = num(100003), v4 = num(100004);
    ObjectHeader* alpha = intern_str("alpha");
    OwnedRef alpha_copy = new_str("alpha"), gamma = new_str("gamma"), bad = num(5);
    // The lookups by object below prove nothing unless the two names are different objects with
    // the same text.
    ASSERT_NE(alpha_copy.get(), alpha);
    std::vector<OwnedRef> n;
    for (ObjectHeader* p : {alpha, gamma.get(), alpha_copy.get(), bad.get()})
        n.push_back(OwnedRef::borrow(p));
    OwnedRef names = new_tuple_from_vec(std::move(n));
    // Sampled once the tuple exists, so its own references are part of the baseline and only what
    // the keyword map adds or drops shows up later.
    uint32_t copy_refs = ref_count(alpha_copy.get()), gamma_refs = ref_count(gamma.get());
    ObjectHeader* vals[] = {v1.get(), v2.get(), v3.get(), v4.get()};
    FuncArgs a = func_args_from_kwnames(vals, 0, names.get());
    // Four names give three entries: the second alpha overwrites v1 with v3 in the first slot, and
    // the int 5 appears under the placeholder key.
    EXPECT_EQ(keys_of(a.kwargs), (std::vector<std::string>{"alpha", "gamma", "<non-str>"}));
    EXPECT_EQ(a.kwargs.entries().front().name, alpha);
    EXPECT_EQ(a.kwargs.get(alpha_copy.get()), v3.get());  // by object, equal text
    EXPECT_EQ(a.kwargs.get("alpha"), v3.get());
    EXPECT_EQ(ref_count(alpha_copy.get()), copy_refs);  // the duplicate's name was let go
    EXPECT_EQ(ref_count(gamma.get()), gamma_refs + 1);
    OwnedRef gamma_again = new_str("gamma");
    // The lookup uses a new str with the text gamma, and removing the entry must also release the
    // name object the entry held, as the next count checks.
    EXPECT_EQ(a.kwargs.take(gamma_again.get()).get(), v2.get());
    EXPECT_EQ(ref_count(gamma.get()), gamma_refs);
    a.clear();
}

// Entries live inline up to a few, then on the heap, then with an index; at
// each size a move keeps them (their text views included), a clone shares
// names and values, and releasing both leaves every count as it was.
TEST(CallArgs, KeywordMapMovesAndClonesAtEverySize) {
    ScopedTestVm t;
    OwnedRef v = num(100005);
    // The sizes sit around the storage limits: a single entry, the inline room exactly full, just
    // past it, and past kLinearMax.
    for (uint32_t size : {1u, KwargsMap::kInline, KwargsMap::kInline + 2, KwargsMap::kLinearMax + 3}) {
        SCOPED_TRACE(size);
        std::vector<OwnedRef> names;
        std::vector<std::string> expected;
        uint32_t v_refs = ref_count(v.get());
        FuncArgs a;
        for (uint32_t i = 0; i < size; ++i) {
            expected.push_back("name" + std::to_string(i));
            names.push_back(new_str(expected.back()));
            // insert() takes over both references, hence the clones. It returns the value it
            // displaced, so an empty result means the key was new.
            EXPECT_FALSE(a.kwargs.insert(names.back().clone(), v.clone()));
        }
        // The source must be left empty and usable, since the entries are moved back into it a few
        // lines further on.
        FuncArgs b = take_func_args(a);
        EXPECT_TRUE(a.kwargs.empty());
        EXPECT_EQ(keys_of(b.kwargs), expected);
        a = std::move(b);
        FuncArgs c = func_args_clone(a);
        EXPECT_EQ(keys_of(c.kwargs), expected);
        EXPECT_EQ(c.kwargs.entries().front().name, names.front().get());
        OwnedRef last = new_str(expected.back());
        EXPECT_EQ(c.kwargs.get(last.get()), v.get());
        // Both a and c now hold one reference to v per entry, so size 1 adds 2 to the count. The
        // last name has three owners: the names vector, a and c.
        EXPECT_EQ(ref_count(v.get()), v_refs + 2 * size);
        EXPECT_EQ(ref_count(names.back().get()), 3u);
        // Inserting again after a removal reuses the room.
        EXPECT_EQ(a.kwargs.take(expected.front()).get(), v.get());
        // The first key was just removed, so it counts as new again and goes in without displacing
        // a value. The size returns to what it was.
        EXPECT_FALSE(a.kwargs.insert(names.front().clone(), v.clone()));
        EXPECT_EQ(a.kwargs.size(), size);
        a.clear();
        c.clear();
        EXPECT_EQ(ref_count(v.get()), v_refs);
        EXPECT_EQ(ref_count(names.back().get()), 1u);
    }
}

// Removal fills the gap with the last entry, so an index over the entries has to follow the one
// that moved. Looking up all 40 keys after scattered removals would show a stale position, either
// as a missing key or as a removed one still found.
TEST(CallArgs, LargeKeywordMapsUseTheIndex) {
    ScopedTestVm t;
    KwargsMap m;
    OwnedRef v = num(7);
    for (int i = 0; i < 40; ++i) m.insert("k" + std::to_string(i), v.clone());
    // Removes k0, k3 and so on up to k39, which is 14 of the 40 keys and leaves 26. k1 is among
    // those left, so inserting it again replaces a value and the size stays 26.
    for (int i = 0; i < 40; i += 3) EXPECT_TRUE(m.take("k" + std::to_string(i)));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(m.get("k" + std::to_string(i)) != nullptr, i % 3 != 0) << i;
    EXPECT_TRUE(m.insert("k1", v.clone()));  // replaced in place: the old value comes back
    EXPECT_EQ(m.size(), 26u);
}

// Ten values 0 to 9 lose the 0 at the front, then gain 100 and 101 there. The result is 101, 100,
// 1 to 9, which makes 11 values with 9 at index 10.
TEST(CallArgs, PositionalFrontInsertAndGrowth) {
    ScopedTestVm t;
    FuncArgs a;
    for (int i = 0; i < 10; ++i) a.args.push_back(num(i));
    {
        OwnedRef z = a.args.take_front();
        int64_t v0;
        ASSERT_TRUE(int_to_i64(z.get(), v0));
        EXPECT_EQ(v0, 0);
    }
    a.args.push_front(num(100));
    a.args.push_front(num(101));
    ASSERT_EQ(a.npos(), 11u);
    int64_t v;
    ASSERT_TRUE(int_to_i64(a.args[0], v));
    EXPECT_EQ(v, 101);
    ASSERT_TRUE(int_to_i64(a.args[10], v));
    EXPECT_EQ(v, 9);
    FuncArgs empty;
    // With nothing to take, take_front() gives an empty reference, so a caller can test for it
    // without checking the count first.
    EXPECT_FALSE(empty.args.take_front());
}

// A binder shaped after the cases of the table below: f(a, b=?, /, *, k).
ObjResult shape_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The 1 and 2 are the smallest and largest number of positional arguments, and the error texts
    // quote them. The takers return plain values without a status; a failure only surfaces at
    // finish().
    ArgBinder b(vm, args, d, 1, 2);
    // true makes the argument required, and the last 1 is the position quoted as "(pos 1)" when it
    // is missing. A positional value is preferred, so a keyword a given as well stays in the
    // record.
    OwnedRef a = b.pos_or_kw("a", true, 1);
    // Takes a positional value only. A keyword named b is left behind and ends up reported as
    // unexpected.
    OwnedRef c = b.optional();
    OwnedRef k = b.keyword_only("k");
    // Has to come after the last taker: whatever is still in the record at this point is reported
    // as surplus or unexpected.
    DZ_CHECK(b.finish());
    return new_str(fmt::format("{}{}{}", a ? "a" : "-", c ? "b" : "-", k ? "k" : "-"));
}

// A method taking only its receiver.
ObjResult noargs_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The receiver is the one argument bound here. The METHOD flag in kNoArgs keeps it out of the
    // error counts, so one surplus argument reads "expected 0 arguments, got 1".
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return OwnedRef::borrow(vm.ctx->none_value);
}

// A function taking nothing.
ObjResult nothing_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(check_arguments_consumed(vm, args, d));
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Takes one to four positional values, each through a different converting taker, so the position
// of a bad value in a call selects the conversion under test.
ObjResult typed_entry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 4);
    int64_t n = b.native_int();
    // Takers consume the record, so npos() is what remains after the int. u32() and index() are
    // called only if a value is left, with 0 standing in otherwise; optional_bool() copes with
    // absence itself and gives -1.
    uint32_t u = args.npos() ? b.u32() : 0;
    int64_t i = args.npos() ? b.index() : 0;
    int flag = b.optional_bool();
    DZ_CHECK(b.finish());
    return new_str(fmt::format("{},{},{},{}", n, u, i, flag));
}

// Error texts use only the part after the last dot, shape, while the repr shows the full
// mod.shape.
const PyMethodDef kShape = {"mod.shape", &shape_entry, methflags::KEYWORDS, nullptr};
const PyMethodDef kNoArgs = {"upper", &noargs_entry, methflags::METHOD | methflags::NOARGS,
                             nullptr};
const PyMethodDef kTyped = {"typed", &typed_entry, 0, nullptr};

TEST(CallBinding, ErrorTexts) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef shape = new_builtin_function(vm, &kShape, OwnedRef());
    // The receiver stored here is put in front of the arguments of a call, so noargs_entry finds
    // its one argument even when the caller passes none.
    OwnedRef bound_upper = new_builtin_function(vm, &kNoArgs, str("receiver"));
    OwnedRef one = num(1);
    // The cases hold bare pointers, so the objects created above must outlive the table.
    struct Case {
        ObjectHeader* fn;
        std::vector<ObjectHeader*> pos;
        std::vector<std::pair<const char*, ObjectHeader*>> kw;
        const char* expected;
    } cases[] = {
        {shape.get(), {}, {}, "TypeError: shape() missing required argument 'a' (pos 1)"},
        {shape.get(), {one.get(), one.get(), one.get()}, {},
         "TypeError: shape expected at most 2 arguments, got 3"},
        {shape.get(), {one.get()}, {{"zz", one.get()}},
         "TypeError: shape() got an unexpected keyword argument 'zz'"},
        // Given both ways: the positional wins and the keyword is reported.
        {shape.get(), {one.get()}, {{"a", one.get()}},
         "TypeError: shape() got an unexpected keyword argument 'a'"},
        // A positional-only parameter passed by keyword stays unexpected.
        {shape.get(), {}, {{"a", one.get()}, {"b", one.get()}},
         "TypeError: shape() got an unexpected keyword argument 'b'"},
        // The prepended receiver is not counted.
        {bound_upper.get(), {one.get()}, {}, "TypeError: upper expected 0 arguments, got 1"},
        {bound_upper.get(), {}, {{"x", one.get()}},
         "TypeError: upper() got an unexpected keyword argument 'x'"},
    };
    for (const Case& c : cases) {
        ObjResult r = call(vm, c.fn, c.pos, c.kw);
        EXPECT_EQ(error_of(r), c.expected);
    }
    // a is found by keyword and k is keyword-only, while b is absent and prints as a dash, which
    // gives a-k.
    ObjResult ok = call(vm, shape.get(), {}, {{"a", one.get()}, {"k", one.get()}});
    ASSERT_TRUE(ok.ok()) << error_of(ok);
    EXPECT_EQ(str_of(ok.value()), "a-k");
    ObjResult ok2 = call(vm, bound_upper.get(), {});
    EXPECT_TRUE(ok2.ok());
}

TEST(CallBinding, AnonymousAndFixedBinders) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    // A description without a name changes the wording: count errors start directly with
    // "expected", and keyword errors speak of "this function".
    CallDescription none;
    // Builds the record by hand and passes it straight to a binder, without a callable in between.
    // The keyword values are dummies, because these cases only look at the names.
    auto make = [](std::vector<ObjectHeader*> pos, std::vector<const char*> kw = {}) {
        FuncArgs a;
        for (ObjectHeader* p : pos) a.args.push_back(OwnedRef::borrow(p));
        for (const char* k : kw) a.kwargs.insert(k, num(0));
        return a;
    };
    OwnedRef x = num(5);
    ObjectHeader* o = x.get();
    {
        FuncArgs a = make({o, o, o});
        EXPECT_EQ(error_of(bind_one_or_two_arguments(vm, a, none)),
                  "TypeError: expected at most 2 arguments, got 3");
    }
    {
        FuncArgs a = make({});
        EXPECT_EQ(error_of(bind_one_argument(vm, a, CallDescription("f"))),
                  "TypeError: f expected 1 argument, got 0");
    }
    {
        FuncArgs a = make({o}, {"k"});
        // Only the last part of the dotted name, c, reaches the text.
        EXPECT_EQ(error_of(check_arguments_consumed(vm, a, CallDescription("a.b.c"))),
                  "TypeError: c expected 0 arguments, got 1");
    }
    {
        FuncArgs a = make({}, {"k"});
        EXPECT_EQ(error_of(check_arguments_consumed(vm, a, none)),
                  "TypeError: this function got an unexpected keyword argument 'k'");
    }
    {
        FuncArgs a = make({o});
        // When the smallest and largest counts are equal, the text names one number without "at
        // most".
        EXPECT_EQ(error_of(bind_two_arguments(vm, a, CallDescription("pair"))),
                  "TypeError: pair expected 2 arguments, got 1");
    }
    {
        FuncArgs a = make({o});
        EXPECT_EQ(error_of(bind_one_str_argument(vm, a, none)),
                  "TypeError: Expected type 'str' but 'int' found.");
    }
    {
        // The keyword is reported before the count.
        FuncArgs a = make({}, {"mod"});
        EXPECT_EQ(error_of(bind_ternary_arguments(vm, a)),
                  "TypeError: this function got an unexpected keyword argument 'mod'");
        FuncArgs b = make({o, o, o});
        EXPECT_EQ(error_of(bind_ternary_arguments(vm, b)),
                  "TypeError: expected 1 or 2 arguments, got 3");
        // A missing second argument is filled with None, so callers get a pair in either case and
        // need not test for an empty reference.
        FuncArgs c = make({o});
        auto r = bind_ternary_arguments(vm, c);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().second.get(), vm.ctx->none_value);
    }
    {
        // An error record filled in by hand. For MissingRequired the text is made from the name
        // and position, not from the counts, and an unnamed callable appears as "function".
        ArgError e;
        e.kind = ArgErrorKind::MissingRequired;
        e.name = "p";
        e.pos = 1;
        EXPECT_EQ(describe_error(arg_count_error(vm, std::move(e), {1, 1}, 0, none).get()),
                  "TypeError: function missing required argument 'p' (pos 1)");
    }
}

TEST(CallBinding, TypedTakers) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    testing::ensure_core_classes_ready();
    OwnedRef fn = new_builtin_function(vm, &kTyped, OwnedRef());
    // big is 2^32 = 4294967296, one past the largest u32 value 4294967295. The isize conversion of
    // the first argument refuses it too.
    OwnedRef big = num(int64_t(1) << 32), neg = num(-1), n3 = num(3), f = new_float(3.0);
    OwnedRef s = str("x");
    // Objects whose __index__ gives 7, and one whose __index__ gives a str.
    std::vector<OwnedRef> keep;
    auto index_giving = [&](OwnedRef result) {
        // The lambda below captures this bare pointer, so it is read before the next line moves
        // the reference away. keep then owns the object until the test ends, which keeps the
        // pointer valid whenever __index__ runs.
        ObjectHeader* r = result.get();
        keep.push_back(std::move(result));
        OwnedRef index_fn = testing::make_fn([r](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
            return OwnedRef::borrow(r);
        });
        OwnedRef cls = testing::make_class(vm, "I", {vm.ctx->object_type}, {{"__index__", index_fn.clone()}});
        return alloc_plain_instance(std::move(cls));
    };
    OwnedRef seven = index_giving(num(7)), bad = index_giving(str("y"));
    struct Case {
        // Positions 0 to 3 go to native_int, u32, index and optional_bool in that order. True
        // passes as the integer 1 in the first, and only the third is shown accepting an object
        // through __index__. In the last case a float is refused where a bool is wanted.
        std::vector<ObjectHeader*> pos;
        const char* expected;
    } cases[] = {
        {{vm.ctx->true_value}, "1,0,0,-1"},
        {{n3.get(), n3.get(), n3.get(), vm.ctx->false_value}, "3,3,3,0"},
        {{f.get()}, "TypeError: Expected type 'int' but 'float' found."},
        {{big.get()}, "OverflowError: Python int too large to convert to type 'isize'"},
        {{n3.get(), neg.get()}, "ValueError: can't convert negative number to unsigned"},
        {{n3.get(), big.get()}, "OverflowError: Python int too large to convert to type 'u32'"},
        {{n3.get(), n3.get(), s.get()},
         "TypeError: 'str' object cannot be interpreted as an integer"},
        {{n3.get(), n3.get(), seven.get()}, "3,3,7,-1"},
        {{n3.get(), n3.get(), bad.get()}, "TypeError: __index__ returned non-int (type str)"},
        {{n3.get(), n3.get(), n3.get(), f.get()}, "TypeError: Expected type bool, not float"},
    };
    for (const Case& c : cases) {
        ObjResult r = call(vm, fn.get(), c.pos);
        // Successes and failures share one expected column, so a call that unexpectedly fails
        // shows its error text in the mismatch.
        EXPECT_EQ(r.ok() ? str_of(r.value()) : error_of(r), c.expected);
    }
}

TEST(CallNative, ReprAndEquality) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef recv = str("receiver");
    // a and b are separate objects built from the same entry and receiver, while c differs only in
    // its receiver. Equality must therefore come from entry and receiver, not from the identity of
    // the function object.
    OwnedRef a = new_builtin_function(vm, &kNoArgs, recv.clone());
    OwnedRef b = new_builtin_function(vm, &kNoArgs, recv.clone());
    OwnedRef c = new_builtin_function(vm, &kNoArgs, str("other"));
    OwnedRef free_fn = new_builtin_function(vm, &kShape, OwnedRef());
    ObjResult r = object_repr(vm, a.get());
    ASSERT_TRUE(r.ok());
    // The address in the text is that of the receiver, not of the function object.
    EXPECT_EQ(str_of(r.value()),
              fmt::format("<built-in method upper of str object at {:#x}>",
                          reinterpret_cast<uintptr_t>(recv.get())));
    ObjResult r2 = object_repr(vm, free_fn.get());
    EXPECT_EQ(str_of(r2.value()), "<built-in function mod.shape>");
    // Calls the slot directly so that NotImplemented stays visible; a full comparison would go on
    // to try the other operand. release() yields the bare pointer to compare with the context's
    // singletons.
    auto cmp = [&](ObjectHeader* x, ObjectHeader* y, PyComparisonOp op) {
        return type_of(x)->slots.tp_richcompare(vm, x, y, op).take().release();
    };
    EXPECT_EQ(cmp(a.get(), b.get(), PyComparisonOp::Equal), vm.ctx->true_value);
    EXPECT_EQ(cmp(a.get(), c.get(), PyComparisonOp::Equal), vm.ctx->false_value);
    EXPECT_EQ(cmp(a.get(), c.get(), PyComparisonOp::NotEqual), vm.ctx->true_value);
    EXPECT_EQ(cmp(a.get(), b.get(), PyComparisonOp::Less), vm.ctx->not_implemented_value);
    EXPECT_EQ(cmp(a.get(), recv.get(), PyComparisonOp::Equal), vm.ctx->not_implemented_value);
}

TEST(CallNative, StaticEntriesGetNoReceiver) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    // nothing_entry accepts no arguments at all, so a class passed along as receiver would make
    // the call fail with a count error.
    static const PyMethodDef kStatic = {"stat", &nothing_entry, methflags::STATIC, nullptr};
    OwnedRef f = method_entry_to_object(vm, vm.ctx->str_type, &kStatic);
    EXPECT_EQ(f->type_obj(), vm.ctx->builtin_function_or_method_type);
    EXPECT_TRUE(call(vm, f.get(), {}).ok());  // the class is not inserted
    // The same conversion on an entry with METHOD and without STATIC gives a descriptor, which
    // still needs an instance to bind to.
    OwnedRef d = method_entry_to_object(vm, vm.ctx->str_type, &kNoArgs);
    EXPECT_EQ(d->type_obj(), vm.ctx->method_descriptor_type);
}

TEST(CallObject, NotCallable) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef five = num(5);
    // The failure comes back as an ordinary error result that names the type of the object.
    EXPECT_EQ(error_of(call(vm, five.get(), {})), "TypeError: 'int' object is not callable");
}

}  // namespace
}  // namespace dz
