// The core's hot paths, measured through the same entry points native code
// and the evaluation loop will use: dict access, attribute lookup, native
// calls and argument binding, small-int and float operations, str, list and
// tuple operations, and object allocation with the free lists.
//
//   tools/bench core_bench [--benchmark_filter=Dict]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"
#include "types/containers/set_table.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"
#include "types/text/str.h"

namespace dz {
namespace {

// One VM per benchmark run (Google Benchmark runs each on the main thread).
struct Env {
    // Declared first because vm and ctx are references reached through it, and members are
    // initialised in declaration order. Benchmarks declare their Env before any OwnedRef, so on
    // exit C++ destroys those references first and the VM last.
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    CoreContext& ctx = *vm.ctx;
};

// Unwraps a set-up result, handing its reference to the caller. An error aborts the whole run,
// since figures taken over a half-built fixture would mean nothing.
OwnedRef must(ObjResult r, const char* what) {
    if (r.is_err()) {
        std::fprintf(stderr, "bench set-up failed: %s\n", what);
        std::abort();
    }
    return r.take();
}

void must_ok(VoidResult r, const char* what) {
    if (r.is_err()) {
        std::fprintf(stderr, "bench set-up failed: %s\n", what);
        std::abort();
    }
}

// Interned keys "k0".."k{n-1}" (as attribute and global names are).
std::vector<ObjectHeader*> interned_keys(int n) {
    // Holds plain pointers, not OwnedRefs, so callers rely on interned strings staying alive while
    // the benchmark runs. The hit loops read keys[0] before testing for the end, so n must be at
    // least 1.
    std::vector<ObjectHeader*> keys;
    for (int i = 0; i < n; ++i) keys.push_back(intern_str("k" + std::to_string(i)));
    return keys;
}

OwnedRef dict_with_keys(Env& e, const std::vector<ObjectHeader*>& keys) {
    OwnedRef d = new_dict_object();
    // One int object serves as the value for all the keys, so the fill costs no allocation per
    // value.
    OwnedRef one = int_from_i64(1);
    for (ObjectHeader* k : keys) must_ok(dict_set_item(e.vm, d.get(), k, one.get()), "dict fill");
    return d;
}

// ---- dict ------------------------------------------------------------------------

void BM_DictGetStrHit(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(static_cast<int>(st.range(0)));
    OwnedRef d = dict_with_keys(e, keys);
    size_t i = 0;
    for (auto _ : st) {
        ObjResult r = dict_get_item(e.vm, d.get(), keys[i]);
        benchmark::DoNotOptimize(r.value());
        // Wraps by comparison, which works for any key count and keeps a division out of the timed
        // loop. With 8 keys, i runs 0 to 7 and then returns to 0.
        if (++i == keys.size()) i = 0;
    }
}
// The same loop runs over a small table and one 1250 times larger, so the gap between the two
// figures shows what table size costs.
BENCHMARK(BM_DictGetStrHit)->Arg(8)->Arg(10000);

void BM_DictGetStrMiss(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(static_cast<int>(st.range(0)));
    OwnedRef d = dict_with_keys(e, keys);
    std::vector<ObjectHeader*> absent;
    // The "absent" prefix cannot match a "k" key, so all 64 probes miss at either dict size.
    for (int i = 0; i < 64; ++i) absent.push_back(intern_str("absent" + std::to_string(i)));
    size_t i = 0;
    for (auto _ : st) {
        ObjResult r = dict_get_item(e.vm, d.get(), absent[i]);
        benchmark::DoNotOptimize(r.value());
        // The mask wraps only because there are exactly 64 probes: 63 + 1 = 64, and 64 & 63 = 0. A
        // count that is not a power of two would skip some probes or run past the end.
        i = (i + 1) & 63;
    }
}
BENCHMARK(BM_DictGetStrMiss)->Arg(8)->Arg(10000);

// A store that replaces the value of a present key (the common store).
void BM_DictSetStrExisting(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(static_cast<int>(st.range(0)));
    OwnedRef d = dict_with_keys(e, keys);
    // Differs from the fill value 1, so the first pass over the keys really changes values; later
    // passes store the same object again. The key set stays fixed, so the table has no new entry
    // to make room for.
    OwnedRef v = int_from_i64(2);
    size_t i = 0;
    for (auto _ : st) {
        VoidResult r = dict_set_item(e.vm, d.get(), keys[i], v.get());
        benchmark::DoNotOptimize(r.ok());
        if (++i == keys.size()) i = 0;
    }
}
BENCHMARK(BM_DictSetStrExisting)->Arg(8)->Arg(10000);

// Filling a fresh dict with 8 new keys, growth included.
void BM_DictBuild8(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(8);
    OwnedRef v = int_from_i64(1);
    for (auto _ : st) {
        // Made and released inside the loop, so the figure covers creating and destroying the dict
        // as well as the eight stores. The keys are interned beforehand and cost nothing here.
        OwnedRef d = new_dict_object();
        for (ObjectHeader* k : keys) {
            VoidResult r = dict_set_item(e.vm, d.get(), k, v.get());
            benchmark::DoNotOptimize(r.ok());
        }
    }
}
BENCHMARK(BM_DictBuild8);

// Probes with the very key objects the dict stores, so a match can be settled by identity.
// BM_DictGetIntEqualKey is the counterpart in which the values must be compared.
void BM_DictGetIntHit(benchmark::State& st) {
    Env e;
    const int n = static_cast<int>(st.range(0));
    // Owns the ints, unlike the interned str keys, which are held as plain pointers.
    std::vector<OwnedRef> keys;
    OwnedRef d = new_dict_object();
    for (int i = 0; i < n; ++i) {
        keys.push_back(int_from_i64(1000 + i));
        must_ok(dict_set_item(e.vm, d.get(), keys.back().get(), keys.back().get()), "fill");
    }
    size_t i = 0;
    for (auto _ : st) {
        ObjResult r = dict_get_item(e.vm, d.get(), keys[i].get());
        benchmark::DoNotOptimize(r.value());
        if (++i == keys.size()) i = 0;
    }
}
BENCHMARK(BM_DictGetIntHit)->Arg(8)->Arg(10000);

// d[k] with a key object equal to the stored one but not the same object.
void BM_DictGetIntEqualKey(benchmark::State& st) {
    Env e;
    OwnedRef d = new_dict_object();
    OwnedRef stored = int_from_i64(123456);
    must_ok(dict_set_item(e.vm, d.get(), stored.get(), stored.get()), "fill");
    // A second call gives a second object because 123456 lies past the small-int cache. A cached
    // value would return the stored object itself and turn this into an identity hit.
    OwnedRef probe = int_from_i64(123456);
    for (auto _ : st) {
        ObjResult r = dict_get_item(e.vm, d.get(), probe.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_DictGetIntEqualKey);

// Walks the dict through the generic iterator protocol, with a new iterator for each pass; an
// empty value from iter_next marks the end. BM_DictNextCursor covers the same keys without an
// iterator object.
void BM_DictIterate(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(static_cast<int>(st.range(0)));
    OwnedRef d = dict_with_keys(e, keys);
    for (auto _ : st) {
        OwnedRef it = must(get_iter(e.vm, d.get()), "iter");
        for (;;) {
            ObjResult k = iter_next(e.vm, it.get());
            if (!k.value()) break;
            benchmark::DoNotOptimize(k.value());
        }
    }
    // Counts keys rather than passes, so the rates for 8 and 10000 keys compare directly: one pass
    // over the larger dict adds 10000 items.
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_DictIterate)->Arg(8)->Arg(10000);

void BM_DictNextCursor(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(static_cast<int>(st.range(0)));
    OwnedRef d = dict_with_keys(e, keys);
    for (auto _ : st) {
        // The cursor is the whole state of the walk, so it must go back to 0 for each pass;
        // otherwise later passes would start at the end and measure nothing.
        uint32_t pos = 0;
        OwnedRef k, v;
        while (dict_next(d.get(), pos, k, v)) benchmark::DoNotOptimize(k.get());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_DictNextCursor)->Arg(8)->Arg(10000);

// Building a set of 8 ints (past the small-int cache) from an empty table.
void BM_SetBuild8(benchmark::State& st) {
    Env e;
    std::vector<OwnedRef> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(int_from_i64(1000 + i));
    for (auto _ : st) {
        // A set is built here on the same table type that dicts use. The TableRef takes over the
        // new table and drops it at the end of the iteration, so creation and release are both
        // timed.
        TableRef t = TableRef::adopt(new_shared_dict_table());
        for (OwnedRef& k : keys) {
            VoidResult r = set_add(t.get(), k.get(), e.vm);
            benchmark::DoNotOptimize(r.ok());
        }
    }
}
BENCHMARK(BM_SetBuild8);

// del d[k] then d[k] = v again, for an interned str key.
void BM_DictDeleteAndStore(benchmark::State& st) {
    Env e;
    auto keys = interned_keys(8);
    OwnedRef d = dict_with_keys(e, keys);
    OwnedRef v = int_from_i64(2);
    size_t i = 0;
    for (auto _ : st) {
        // The key is always present here: the fill put it in, and the store below puts it back
        // before the index moves on. That store therefore inserts a key rather than replacing a
        // value, and the dict is back to 8 entries after each iteration.
        CallResult<bool> r = dict_del_item(e.vm, d.get(), keys[i]);
        benchmark::DoNotOptimize(r.value());
        VoidResult w = dict_set_item(e.vm, d.get(), keys[i], v.get());
        benchmark::DoNotOptimize(w.ok());
        if (++i == keys.size()) i = 0;
    }
}
BENCHMARK(BM_DictDeleteAndStore);

// ---- attribute lookup ---------------------------------------------------------------------

// class C: attr = 1 (no __init__), one instance with an attribute "x".
struct HeapClassEnv : Env {
    // As members of the derived struct these are destroyed before the Env base, so the class and
    // instance are released while the VM still exists.
    OwnedRef cls, inst;
    ObjectHeader* x = intern_str("x");
    ObjectHeader* attr = intern_str("attr");
    HeapClassEnv() {
        OwnedRef ns = new_dict_object();
        OwnedRef one = int_from_i64(1);
        must_ok(dict_set_item(vm, ns.get(), attr, one.get()), "namespace");
        OwnedRef name = new_str("C");
        // Builds the bases tuple (object,), the parent from which C gets the inherited methods
        // looked up below.
        std::vector<OwnedRef> b;
        b.push_back(OwnedRef::borrow(ctx.object_type));
        OwnedRef bases = new_tuple_from_vec(std::move(b));
        // Amounts to type("C", (object,), {"attr": 1}), so "attr" lives on the class and not on
        // its instances.
        cls = must(type_new_parts(vm, ctx.type_type, name.get(), bases.get(), ns.get(), {}),
                   "class");
        inst = must(call_no_args(vm, cls.get()), "instance");
        OwnedRef two = int_from_i64(2);
        // Stored on the instance after creation, so "x" and "attr" are found in different places:
        // "x" in the instance's own attributes, "attr" on the class.
        must_ok(set_attr(vm, inst.get(), x, two.get()), "setattr");
    }
};

void BM_AttrInstanceDict(benchmark::State& st) {
    HeapClassEnv e;
    for (auto _ : st) {
        ObjResult r = get_attr(e.vm, e.inst.get(), e.x);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_AttrInstanceDict);

// The instance has no "attr" of its own, so the value has to come from class C. Compare
// BM_AttrInstanceDict, where the instance supplies it.
void BM_AttrClassAttribute(benchmark::State& st) {
    HeapClassEnv e;
    for (auto _ : st) {
        ObjResult r = get_attr(e.vm, e.inst.get(), e.attr);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_AttrClassAttribute);

void BM_AttrStoreInstance(benchmark::State& st) {
    HeapClassEnv e;
    OwnedRef v = int_from_i64(3);
    // The constructor already set "x", so these stores replace a value (2, then 3) and do not add
    // an attribute.
    for (auto _ : st) {
        VoidResult r = set_attr(e.vm, e.inst.get(), e.x, v.get());
        benchmark::DoNotOptimize(r.ok());
    }
}
BENCHMARK(BM_AttrStoreInstance);

// A native method inherited from object, found through the cache as the
// evaluation loop's method load does (no bound-method object).
void BM_AttrMethodLookupHeap(benchmark::State& st) {
    HeapClassEnv e;
    ObjectHeader* name = intern_str("__format__");
    for (auto _ : st) {
        CallResult<MethodLookup> r = object_get_method(e.vm, e.inst.get(), name);
        // The outer value() unwraps the call result; the inner value is the reference to the
        // method that was found.
        benchmark::DoNotOptimize(r.value().value.get());
    }
}
BENCHMARK(BM_AttrMethodLookupHeap);

// inst.__format__ as a plain attribute read: a bound native method is made.
void BM_AttrBoundMethodHeap(benchmark::State& st) {
    HeapClassEnv e;
    ObjectHeader* name = intern_str("__format__");
    for (auto _ : st) {
        ObjResult r = get_attr(e.vm, e.inst.get(), name);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_AttrBoundMethodHeap);

// The name is neither on the instance, which has only "x", nor on C or object, so the lookup has
// to rule out all of them before giving up.
void BM_AttrMissHeap(benchmark::State& st) {
    HeapClassEnv e;
    ObjectHeader* name = intern_str("nonexistent");
    for (auto _ : st) {
        ObjResult r = get_attribute_opt(e.vm, e.inst.get(), name);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_AttrMissHeap);

// The built-in type counterpart of BM_AttrMethodLookupHeap: "append" is defined on list itself,
// not inherited, and a list instance carries no attributes of its own.
void BM_AttrListMethodLookup(benchmark::State& st) {
    Env e;
    OwnedRef l = new_list_object({});
    ObjectHeader* name = intern_str("append");
    for (auto _ : st) {
        CallResult<MethodLookup> r = object_get_method(e.vm, l.get(), name);
        benchmark::DoNotOptimize(r.value().value.get());
    }
}
BENCHMARK(BM_AttrListMethodLookup);

void BM_AttrListBoundMethod(benchmark::State& st) {
    Env e;
    OwnedRef l = new_list_object({});
    ObjectHeader* name = intern_str("append");
    for (auto _ : st) {
        ObjResult r = get_attr(e.vm, l.get(), name);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_AttrListBoundMethod);

// Starts from the class, not an instance, so it isolates the type lookup that
// BM_AttrClassAttribute includes. The returned reference is released in each iteration.
void BM_TypeLookupCached(benchmark::State& st) {
    HeapClassEnv e;
    for (auto _ : st) {
        OwnedRef v = type_lookup(e.cls.get(), e.attr);
        benchmark::DoNotOptimize(v.get());
    }
}
BENCHMARK(BM_TypeLookupCached);

// ---- calls ------------------------------------------------------------------------------

// list.append(l, v) through the method descriptor; the list is emptied
// every 1024 appends.
void BM_CallListAppendDescriptor(benchmark::State& st) {
    Env e;
    OwnedRef l = new_list_object({});
    OwnedRef append = type_lookup(e.ctx.list_type, intern_str("append"));
    OwnedRef v = int_from_i64(7);
    // The method came from the type and is not bound to anything, so the list itself must be
    // passed as the first argument.
    ObjectHeader* args[2] = {l.get(), v.get()};
    uint32_t n = 0;
    for (auto _ : st) {
        ObjResult r = call_object(e.vm, append.get(), args, 2);
        benchmark::DoNotOptimize(r.value());
        // Caps the list at 1024 items, so memory does not grow with the iteration count. The clear
        // is timed too, but its cost is spread over 1024 calls.
        if (++n == 1024) {
            n = 0;
            list_clear(*list_payload(l.get()));
        }
    }
}
BENCHMARK(BM_CallListAppendDescriptor);

// l.append(v) through the bound native method.
void BM_CallListAppendBound(benchmark::State& st) {
    Env e;
    OwnedRef l = new_list_object({});
    // Binding happens once, outside the loop, so only the call is timed. The method stays tied to
    // this list, which is why the list is cleared in place and not replaced.
    OwnedRef append = must(get_attr(e.vm, l.get(), intern_str("append")), "append");
    OwnedRef v = int_from_i64(7);
    ObjectHeader* args[1] = {v.get()};
    uint32_t n = 0;
    for (auto _ : st) {
        ObjResult r = call_object(e.vm, append.get(), args, 1);
        benchmark::DoNotOptimize(r.value());
        if (++n == 1024) {
            n = 0;
            list_clear(*list_payload(l.get()));
        }
    }
}
BENCHMARK(BM_CallListAppendBound);

// list.sort(l, key=None, reverse=False) on an empty list: keyword binding.
void BM_CallSortKeywords(benchmark::State& st) {
    Env e;
    OwnedRef l = new_list_object({});
    OwnedRef sort = type_lookup(e.ctx.list_type, intern_str("sort"));
    std::vector<OwnedRef> names;
    names.push_back(OwnedRef::borrow(intern_str("key")));
    names.push_back(OwnedRef::borrow(intern_str("reverse")));
    OwnedRef kwnames = new_tuple_from_vec(std::move(names));
    // Positional arguments come first, then keyword values in the order of kwnames: None goes with
    // "key" and False with "reverse". The count of 1 passed to the call covers the list alone; the
    // names tuple accounts for the other two.
    ObjectHeader* args[3] = {l.get(), e.ctx.none_value, e.ctx.false_value};
    for (auto _ : st) {
        ObjResult r = call_object(e.vm, sort.get(), args, 1, kwnames.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_CallSortKeywords);

// The binding a native body does for f(self, *, key=None, reverse=False)
// called with both keywords: record from the call layout, then the binder.
void BM_BindKeywords(benchmark::State& st) {
    Env e;
    OwnedRef self = new_list_object({});
    std::vector<OwnedRef> names;
    names.push_back(OwnedRef::borrow(intern_str("key")));
    names.push_back(OwnedRef::borrow(intern_str("reverse")));
    OwnedRef kwnames = new_tuple_from_vec(std::move(names));
    ObjectHeader* args[3] = {self.get(), e.ctx.none_value, e.ctx.false_value};
    // Built once, as it depends only on the function and not on the arguments; the record and the
    // binder below are made afresh for each call.
    CallDescription d("sort", 1);
    for (auto _ : st) {
        FuncArgs a = func_args_from_kwnames(args, 1, kwnames.get());
        // Both counts match the number of required() calls that follow: 1 here, 3 in
        // BM_BindPositional.
        ArgBinder b(e.vm, a, d, 1, 1);
        OwnedRef s = b.required();
        OwnedRef key = b.keyword_only("key");
        OwnedRef reverse = b.keyword_only("reverse");
        // Comes after all parameters have been taken, and its result is the outcome of the binding
        // as a whole.
        VoidResult r = b.finish();
        benchmark::DoNotOptimize(r.ok());
        benchmark::DoNotOptimize(reverse.get());
    }
}
BENCHMARK(BM_BindKeywords);

// The same call shape with positional arguments only.
void BM_BindPositional(benchmark::State& st) {
    Env e;
    OwnedRef self = new_list_object({});
    ObjectHeader* args[3] = {self.get(), e.ctx.none_value, e.ctx.false_value};
    CallDescription d("f", 1);
    for (auto _ : st) {
        // No names tuple and a count of 3, so all three entries of the same argument array are
        // positional.
        FuncArgs a = func_args_from_kwnames(args, 3, nullptr);
        ArgBinder b(e.vm, a, d, 3, 3);
        OwnedRef s = b.required();
        OwnedRef x = b.required();
        OwnedRef y = b.required();
        VoidResult r = b.finish();
        benchmark::DoNotOptimize(r.ok());
        benchmark::DoNotOptimize(y.get());
    }
}
BENCHMARK(BM_BindPositional);

// C() for a heap class without __init__: type call, object.__new__, init.
void BM_CallHeapClassNoInit(benchmark::State& st) {
    HeapClassEnv e;
    for (auto _ : st) {
        // The new instance is dropped at the end of the iteration, so the figure includes its
        // release.
        ObjResult r = call_no_args(e.vm, e.cls.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_CallHeapClassNoInit);

// ---- numbers ----------------------------------------------------------------------------

void BM_IntAddSmall(benchmark::State& st) {
    Env e;
    // The sum, 3345, lies past the small-int cache like its operands, so each addition has to
    // produce a new int object. BM_IntAddCached, with 10 + 20 = 30, is the case without that cost.
    OwnedRef a = int_from_i64(1000), b = int_from_i64(2345);
    for (auto _ : st) {
        ObjResult r = number_add(e.vm, a.get(), b.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_IntAddSmall);

// Both operands and the result in the small-int cache.
void BM_IntAddCached(benchmark::State& st) {
    Env e;
    OwnedRef a = int_from_i64(10), b = int_from_i64(20);
    for (auto _ : st) {
        ObjResult r = number_add(e.vm, a.get(), b.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_IntAddCached);

void BM_IntCompareLess(benchmark::State& st) {
    Env e;
    OwnedRef a = int_from_i64(1000), b = int_from_i64(2345);
    for (auto _ : st) {
        ObjResult r = object_rich_compare(e.vm, a.get(), b.get(), PyComparisonOp::Less);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_IntCompareLess);

void BM_FloatAdd(benchmark::State& st) {
    Env e;
    OwnedRef a = new_float(1.5), b = new_float(2.25);
    for (auto _ : st) {
        ObjResult r = number_add(e.vm, a.get(), b.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_FloatAdd);

void BM_IntRepr(benchmark::State& st) {
    Env e;
    OwnedRef a = int_from_i64(st.range(0));
    for (auto _ : st) {
        ObjResult r = object_repr(e.vm, a.get());
        benchmark::DoNotOptimize(r.value());
    }
}
// A 7-digit value and a 19-digit one, 4611686018427387904. The cast must come before the shift,
// because shifting a 32-bit int by 62 is undefined.
BENCHMARK(BM_IntRepr)->Arg(1234567)->Arg(int64_t(1) << 62);

// int("1234567") through the class call.
void BM_IntFromStr(benchmark::State& st) {
    Env e;
    OwnedRef text = new_str("1234567");
    // A named variable is needed because the call takes a pointer to an argument array; &arg
    // serves as an array of one.
    ObjectHeader* arg = text.get();
    for (auto _ : st) {
        ObjResult r = call_object(e.vm, e.ctx.int_type, &arg, 1);
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_IntFromStr);

void BM_FloatRepr(benchmark::State& st) {
    Env e;
    // Three different formatting cases: 0.1 + 0.2 needs 17 significant digits
    // (0.30000000000000004), 1e300 / 7 has a large exponent, and 2.5 is short. The loop rotates
    // through them, so the reported time is their average.
    OwnedRef a = new_float(0.1 + 0.2), b = new_float(1e300 / 7), c = new_float(2.5);
    ObjectHeader* vals[3] = {a.get(), b.get(), c.get()};
    int i = 0;
    for (auto _ : st) {
        ObjResult r = object_repr(e.vm, vals[i]);
        benchmark::DoNotOptimize(r.value());
        if (++i == 3) i = 0;
    }
}
BENCHMARK(BM_FloatRepr);

// ---- str --------------------------------------------------------------------------------

// A new str of 16 ASCII characters, hashed once (the hash is cached after).
void BM_StrNewAndHash(benchmark::State& st) {
    Env e;
    std::string text(static_cast<size_t>(st.range(0)), 'a');
    for (auto _ : st) {
        // Has to be a new object each time: a str made once before the loop would be hashed in the
        // first iteration and answer from its cached hash afterwards.
        OwnedRef s = new_str_copy(text);
        benchmark::DoNotOptimize(str_hash(s.get()));
    }
}
BENCHMARK(BM_StrNewAndHash)->Arg(16)->Arg(256);

void BM_StrFromUtf8(benchmark::State& st) {
    Env e;
    // Mixed ASCII and two- and three-byte characters.
    std::string text;
    // The literal is split before "5" because a hex escape takes in every hex digit that follows,
    // so \xac5 would be read as one escape. One unit is 14 characters in 18 bytes, and four of
    // them make 56 characters in 72 bytes.
    for (int i = 0; i < 4; ++i) text += "caf\xc3\xa9 \xe2\x82\xac" "5 na\xc3\xafve ";
    for (auto _ : st) {
        OwnedRef s = new_str(text);
        benchmark::DoNotOptimize(s.get());
    }
}
BENCHMARK(BM_StrFromUtf8);

void BM_StrConcat(benchmark::State& st) {
    Env e;
    OwnedRef a = new_str("hello, "), b = new_str("world and more text");
    for (auto _ : st) {
        ObjResult r = number_add(e.vm, a.get(), b.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_StrConcat);

// Two distinct but equal strings, through the generic equality test.
void BM_StrEqual(benchmark::State& st) {
    Env e;
    // Both have the same 20 characters, so neither the length nor an early mismatch can settle the
    // comparison.
    OwnedRef a = new_str_copy("some_identifier_name"), b = new_str_copy("some_identifier_name");
    for (auto _ : st) {
        CallResult<bool> r = objects_equal(e.vm, a.get(), b.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_StrEqual);

// ---- list and tuple ---------------------------------------------------------------------

void BM_ListGetItem(benchmark::State& st) {
    Env e;
    std::vector<OwnedRef> items;
    for (int i = 0; i < 100; ++i) items.push_back(int_from_i64(i));
    OwnedRef l = new_list_object(std::move(items));
    // The index is an int object because the read goes through the generic subscript entry point,
    // which must convert it; item 42 holds the int 42.
    OwnedRef idx = int_from_i64(42);
    for (auto _ : st) {
        ObjResult r = get_item_obj(e.vm, l.get(), idx.get());
        benchmark::DoNotOptimize(r.value());
    }
}
BENCHMARK(BM_ListGetItem);

void BM_ListAppendDirect(benchmark::State& st) {
    Env e;
    OwnedRef l = new_list_object({});
    PyList& p = *list_payload(l.get());
    OwnedRef v = int_from_i64(7);
    uint32_t n = 0;
    for (auto _ : st) {
        // The list takes over the reference it is given, so a clone is passed and v stays usable
        // for the next iteration.
        list_append_locked(p, v.clone());
        if (++n == 1024) {
            n = 0;
            list_clear(p);
        }
    }
}
BENCHMARK(BM_ListAppendDirect);

void BM_TupleNewPair(benchmark::State& st) {
    Env e;
    OwnedRef a = int_from_i64(1000), b = int_from_i64(2000);
    for (auto _ : st) {
        // The tuple consumes the references passed to it, so the clones are part of the measured
        // cost, as is releasing the tuple afterwards.
        OwnedRef t = new_tuple_pair(a.clone(), b.clone());
        benchmark::DoNotOptimize(t.get());
    }
}
BENCHMARK(BM_TupleNewPair);

void BM_TupleFromVec4(benchmark::State& st) {
    Env e;
    OwnedRef a = int_from_i64(1000);
    for (auto _ : st) {
        std::vector<OwnedRef> v;
        // Reserving up front avoids regrowth during the four pushes, but the vector's own
        // allocation is still timed, unlike in BM_TupleNewPair, which needs no vector.
        v.reserve(4);
        for (int i = 0; i < 4; ++i) v.push_back(a.clone());
        OwnedRef t = new_tuple_from_vec(std::move(v));
        benchmark::DoNotOptimize(t.get());
    }
}
BENCHMARK(BM_TupleFromVec4);

// ---- allocation and release -------------------------------------------------------------

void BM_AllocFloat(benchmark::State& st) {
    Env e;
    for (auto _ : st) {
        // Released at the end of each iteration, so allocation and release are timed as a pair and
        // at most one such float is alive at a time.
        OwnedRef f = new_float(3.25);
        benchmark::DoNotOptimize(f.get());
    }
}
BENCHMARK(BM_AllocFloat);

void BM_AllocInt(benchmark::State& st) {
    Env e;
    for (auto _ : st) {
        // The value must lie past the small-int cache; a cached one would return an existing
        // object and allocate nothing.
        OwnedRef i = int_from_i64(100000);
        benchmark::DoNotOptimize(i.get());
    }
}
BENCHMARK(BM_AllocInt);

void BM_AllocDict(benchmark::State& st) {
    Env e;
    for (auto _ : st) {
        OwnedRef d = new_dict_object();
        benchmark::DoNotOptimize(d.get());
    }
}
BENCHMARK(BM_AllocDict);

void BM_AllocList(benchmark::State& st) {
    Env e;
    for (auto _ : st) {
        // Left empty, so the figure is for the list object itself and no items are created or
        // released.
        OwnedRef l = new_list_object({});
        benchmark::DoNotOptimize(l.get());
    }
}
BENCHMARK(BM_AllocList);

}  // namespace
}  // namespace dz
