// abs, divmod, pow, round, sum, min and max.
#include <fmt/format.h>

#include "modules/builtins/builtins_internal.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/number_ops.h"

namespace dz {

namespace {

// Drops the module the call prepended.
void drop_module(FuncArgs& args, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) args.args.drop_front();
}

}  // namespace

ObjResult builtin_abs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef x, bind_single(vm, args, d));
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, x.get(), vm.ctx->names.__abs__, true));
    // A missing __abs__ shows as a null callable, not as an error of the lookup, so the TypeError
    // has to be made here.
    if (!m.callable)
        return new_type_error_owned(
            vm, fmt::format("bad operand type for abs(): '{}'", type_short_name(x->type_obj())));
    return call_special_method(vm, m, nullptr, 0);
}

ObjResult builtin_divmod(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef x = b.required();
    OwnedRef y = b.required();
    DZ_CHECK(b.finish());
    return number_divmod(vm, x.get(), y.get());
}

ObjResult builtin_pow(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef base = b.pos_or_kw("base", true, 1);
    OwnedRef exp = b.pos_or_kw("exp", true, 2);
    OwnedRef mod = b.pos_or_kw("mod");
    DZ_CHECK(b.finish());
    // An absent mod is passed on as None, so pow(2, 5) and pow(2, 5, None) take the same path.
    return number_power(vm, base.get(), exp.get(), mod ? mod.get() : vm.ctx->none_value);
}

ObjResult builtin_round(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef number = b.pos_or_kw("number", true, 1);
    OwnedRef ndigits = b.pos_or_kw("ndigits");
    DZ_CHECK(b.finish());
    DZ_TRY(SpecialMethod m, lookup_special_method_ex(vm, number.get(), vm.ctx->names.__round__, true));
    if (!m.callable)
        return new_type_error_owned(
            vm, fmt::format("type {} doesn't define __round__ method", type_short_name(number->type_obj())));
    // round(x) and round(x, None) both call __round__ without an argument, which lets the method
    // tell them from round(x, 0).
    if (!ndigits || ndigits.get() == vm.ctx->none_value) return call_special_method(vm, m, nullptr, 0);
    // The conversion comes first, so an unusable ndigits fails before __round__ runs. n has to
    // outlive the call, because argv holds a plain pointer to it.
    DZ_TRY(OwnedRef n, to_index_int(vm, ndigits.get()));
    ObjectHeader* argv[1] = {n.get()};
    return call_special_method(vm, m, argv, 1);
}

ObjResult builtin_sum(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef iterable = b.required();
    OwnedRef start = b.pos_or_kw("start");
    DZ_CHECK(b.finish());
    // The iterator is taken before start is examined, so a first argument that cannot be iterated
    // is reported ahead of a bad start.
    DZ_TRY(OwnedRef it, get_iter(vm, iterable.get()));
    if (!start) start = new_int_i32(0);
    // The refusals look at start alone. Items are not tested here: sum(['a']) begins with 0 and
    // fails in number_add on 0 + 'a'.
    if (is_str(start.get())) return new_type_error(vm, "sum() can't sum strings [use ''.join(seq) instead]");
    if (is_bytes(start.get())) return new_type_error(vm, "sum() can't sum bytes [use b''.join(seq) instead]");
    if (object_is_instance_of_type(start.get(), vm.ctx->bytearray_type))
        return new_type_error(vm, "sum() can't sum bytearray [use b''.join(seq) instead]");
    OwnedRef acc = std::move(start);
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // For an empty iterable this is start itself, or 0 when none was given.
        if (!item) return acc;
        // The running total is the left operand: sum([1, 2], 10) computes (10 + 1) + 2 = 13.
        DZ_TRY(acc, number_add(vm, acc.get(), item.get()));
    }
}

namespace {

// Shared body of min() and max(). op decides whether a candidate replaces the best item so far;
// both callers pass a strict comparison, so the first of several equal items is kept.
ObjResult min_max(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, const char* name,
                  PyComparisonOp op) {
    // Has to come first: the prepended module would otherwise be counted by npos() and compared as
    // an item.
    drop_module(args, d);
    if (args.npos() == 0)
        return new_type_error_owned(vm, fmt::format("{} expected at least 1 argument, got 0", name));
    OwnedRef dflt = args.kwargs.take("default");
    OwnedRef key = args.kwargs.take("key");
    // Both known names have been taken out by now, so whatever is left is unexpected; the message
    // names the first of them.
    if (!args.kwargs.empty())
        return new_type_error_owned(vm, fmt::format("{}() got an unexpected keyword argument '{}'", name,
                                                    std::string_view(args.kwargs.entries().front().key)));
    // None as key means no key. default gets no such treatment, so min([], default=None) returns
    // None.
    if (key.get() == vm.ctx->none_value) key = OwnedRef();
    std::vector<OwnedRef> items;
    if (args.npos() > 1) {
        // A default answers for an empty iterable, a case that cannot arise with several
        // positional arguments.
        if (dflt)
            return new_type_error_owned(
                vm, fmt::format("Cannot specify a default for {}() with multiple positional arguments", name));
        items = args.args.take_all();
    } else {
        OwnedRef iterable = args.args.take_front();
        // The iterable is read to its end before the first key call or comparison, so an endless
        // one does not return. The vector owns the items while user code runs.
        DZ_TRY(items, collect_iterable(vm, iterable.get()));
    }
    if (items.empty()) {
        if (dflt) return dflt;
        return new_value_error(vm, fmt::format("{}() iterable argument is empty", name));
    }
    size_t best = 0;
    OwnedRef best_key;
    if (key) {
        // key is called once per item, in order; the key of the best item is kept for the later
        // comparisons.
        DZ_TRY(best_key, call_one_arg(vm, key.get(), items[0].get()));
    }
    for (size_t i = 1; i < items.size(); ++i) {
        OwnedRef k;
        if (key) {
            DZ_TRY(k, call_one_arg(vm, key.get(), items[i].get()));
        }
        ObjectHeader* a = key ? k.get() : items[i].get();
        ObjectHeader* cur = key ? best_key.get() : items[best].get();
        // The candidate stands on the left. For max(3, 7, 7), 7 > 3 moves best to index 1, then 7
        // > 7 is false and index 1 stays.
        DZ_TRY(OwnedRef r, object_rich_compare(vm, a, cur, op));
        bool wins;
        // A comparison method may return any object; what is not one of the bool singletons goes
        // through the truth test, which can fail.
        if (r.get() == vm.ctx->true_value) wins = true;
        else if (r.get() == vm.ctx->false_value) wins = false;
        else {
            DZ_TRY(wins, object_is_true(vm, r.get()));
        }
        if (wins) {
            best = i;
            // cur pointed into the old best_key and a into k, so neither may be used after this
            // move.
            if (key) best_key = std::move(k);
        }
    }
    return std::move(items[best]);
}

}  // namespace

ObjResult builtin_min(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return min_max(vm, args, d, "min", PyComparisonOp::Less);
}
ObjResult builtin_max(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return min_max(vm, args, d, "max", PyComparisonOp::Greater);
}

}  // namespace dz
