// sys functions of limits and run-time settings (recursion limit, switch
// interval, int/str digit limit, coroutine origin tracking, async-generator
// hooks) and of objects, encodings and the process (getsizeof,
// getrefcount, intern, exit, ...).
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "types/text/wtf8.h"
#include "modules/sys/sys_internal.h"
#include "modules/sys/sys_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"
#include "vm/gen/coro.h"

namespace dz {

// Writes both copies of the limit: the one in this thread's `vm` and, when an interpreter record
// exists, the atomic one in it. `sys_getrecursionlimit` prefers the record's copy and falls back
// to the `vm` one, so the two must be set together.
void set_interpreter_recursion_limit(VirtualMachine& vm, uint32_t limit) {
    vm.recursion_limit = limit;
    if (vm.interp) vm.interp->recursion_limit.store(limit, std::memory_order_release);
}

namespace sysmod {

namespace {

// Each thread has its own depth and starts at 0, so setting it in one thread leaves the others as
// they were. Only the two coroutine origin functions below touch it.
thread_local int32_t t_coro_origin_depth = 0;

// Binds exactly one int32 argument. `d.bound` counts leading arguments such as the module, so with
// `bound` 1 the binder must see two arguments, and `skip_self` passes over the first before the
// int is read.
CallResult<int32_t> bind_i32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    int32_t v = b.i32();
    // Conversion and count errors surface here, so `v` must not be used before this check.
    DZ_CHECK(b.finish());
    return v;
}

}  // namespace

// ---- Limits and run-time settings --------------------------------------------------------

ObjResult sys_setrecursionlimit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t limit, bind_i32(vm, args, d));
    // This test must precede the cast to `uint32_t` below: a negative limit would turn into a huge
    // unsigned number and pass the depth test.
    if (limit < 1) return new_value_error(vm, "recursion limit must be greater than or equal to one");
    // The new limit must lie above the current depth. At depth 50 a limit of 50 is refused and 51
    // is accepted. Nothing has been stored yet, so a refusal keeps the old limit.
    if (vm.recursion_depth >= uint32_t(limit))
        return new_recursion_error(vm, fmt::format("cannot set the recursion limit to {} at the recursion depth {}: "
                                                   "the limit is too low",
                                                   limit, vm.recursion_depth));
    set_interpreter_recursion_limit(vm, uint32_t(limit));
    return none(vm);
}

ObjResult sys_getrecursionlimit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    // The interpreter's copy comes first because another thread may have set it since this `vm`
    // last got its own.
    if (vm.interp) return new_int_u32(vm.interp->recursion_limit.load(std::memory_order_acquire));
    return new_int_u32(vm.recursion_limit);
}

namespace {
// Stands in when a `vm` has no interpreter record; all such threads share it.
std::atomic<double> g_switch_interval_standalone{0.005};
// Returns the atomic itself rather than its value, so the setter and the getter work on the same
// storage whichever of the two applies.
std::atomic<double>& switch_interval(VirtualMachine& vm) {
    return vm.interp ? vm.interp->switch_interval : g_switch_interval_standalone;
}
}  // namespace

ObjResult sys_setswitchinterval(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef v, bind_one(vm, args, d));
    // Only a float will do: an int such as 1 gets a type error rather than being converted.
    if (!is_float(v.get())) return new_downcast_type_error(vm, vm.ctx->float_type, v.get());
    double x = float_value(v.get());
    if (x <= 0.0) return new_value_error(vm, "switch interval must be strictly positive");
    switch_interval(vm).store(x, std::memory_order_release);
    return none(vm);
}

ObjResult sys_getswitchinterval(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return new_float(switch_interval(vm).load(std::memory_order_acquire));
}

ObjResult sys_set_int_max_str_digits(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef v, bind_one(vm, args, d));
    if (!is_int(v.get())) return new_downcast_type_error(vm, vm.ctx->int_type, v.get());
    DZ_TRY(uint32_t n, int_to_unsigned_narrow(vm, int_value(v.get())));
    // Zero passes, 1 to 639 are refused, 640 and up pass. The narrowing above has already returned
    // an error for a value it can't represent, so neither copy below is written on failure.
    if (n != 0 && n < 640) return new_value_error(vm, "maxdigits must be 0 or larger than 640");
    vm.int_max_str_digits = n;
    if (vm.interp) vm.interp->int_max_str_digits.store(n, std::memory_order_release);
    return none(vm);
}

ObjResult sys_get_int_max_str_digits(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return new_int_u32(vm.int_max_str_digits);
}

ObjResult sys_set_coroutine_origin_tracking_depth(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t depth, bind_i32(vm, args, d));
    // A depth of 0 is valid, and is also the value a thread starts with.
    if (depth < 0) return new_value_error(vm, "depth must be >= 0");
    t_coro_origin_depth = depth;
    return none(vm);
}

ObjResult sys_get_coroutine_origin_tracking_depth(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return new_int_i32(t_coro_origin_depth);
}

ObjResult sys_set_asyncgen_hooks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both hooks are optional, by position or by keyword. An omitted one arrives as a null
    // reference, which is not the same as an explicit None; `pick` below depends on that
    // difference.
    ArgBinder b(vm, args, d, d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef firstiter = b.pos_or_kw("firstiter");
    OwnedRef finalizer = b.pos_or_kw("finalizer");
    DZ_CHECK(b.finish());
    ObjectHeader* none_v = vm.ctx->none_value;
    // Accepts an omitted hook, None or a callable. The null test must come first because the other
    // two look at the object.
    auto check = [&](const OwnedRef& v, const char* what) -> VoidResult {
        if (v && v.get() != none_v && !is_callable(v.get()))
            return new_type_error(vm, fmt::format("callable {} expected, got {}", what, type_short_name(v->type_obj())));
        return VoidResult();
    };
    // Both arguments are checked before any hook is changed, so one bad argument leaves the pair
    // untouched. The finalizer goes first: if both are bad, the error names it.
    DZ_CHECK(check(finalizer, "finalizer"));
    DZ_CHECK(check(firstiter, "firstiter"));
    // The setter replaces the pair as a whole, so the current hooks are needed to fill in for an
    // argument that was left out.
    auto [old_first, old_final] = get_asyncgen_hooks();
    // Chooses the hook to install: the old one if the argument was omitted, none at all if it was
    // None, else the given callable. With only `finalizer=None` passed, firstiter stays as it was
    // and the finalizer is cleared. It moves from its arguments, so each may be picked just once.
    auto pick = [&](OwnedRef& given, OwnedRef& old) -> OwnedRef {
        if (!given) return std::move(old);
        if (given.get() == none_v) return OwnedRef();
        return std::move(given);
    };
    OwnedRef new_final = pick(finalizer, old_final);
    OwnedRef new_first = pick(firstiter, old_first);
    set_asyncgen_hooks(std::move(new_first), std::move(new_final));
    return none(vm);
}

ObjResult sys_get_asyncgen_hooks(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    // An unset hook is a null reference here and is shown to Python as None, the same value that
    // clears it in `sys_set_asyncgen_hooks`.
    auto [first, fin] = get_asyncgen_hooks();
    std::vector<OwnedRef> items;
    items.push_back(first ? std::move(first) : OwnedRef::borrow(vm.ctx->none_value));
    items.push_back(fin ? std::move(fin) : OwnedRef::borrow(vm.ctx->none_value));
    return new_struct_sequence(vm, asyncgen_hooks_class(), std::move(items));
}

ObjResult sys_is_finalizing(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    // Without an interpreter record the answer is False.
    return boolean(vm, vm.interp && vm.interp->finalizing.load(std::memory_order_acquire));
}

ObjResult sys_get_cpu_count_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return new_int_i32(-1);
}

// ---- Objects, encodings, process ---------------------------------------------------------

ObjResult sys_getsizeof(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef obj = b.pos_or_kw("object", true, 1);
    OwnedRef dflt = b.pos_or_kw("default");
    DZ_CHECK(b.finish());
    // A default of None counts as no default, so a failure then raises instead of returning None.
    if (dflt && dflt.get() == vm.ctx->none_value) dflt = OwnedRef();
    // The steps that can fail are gathered in one lambda so that the default can replace an error
    // from any of them: a missing method, an exception in the call, a result that is not an
    // integer, or one that doesn't narrow.
    auto size = [&]() -> CallResult<uint64_t> {
        // Looks on the type and not on the instance, so a `__sizeof__` stored on the object itself
        // is ignored. What comes back is not bound to the object, which is why `obj` is passed as
        // the first argument below.
        OwnedRef method = type_lookup(obj->type_obj(), vm.ctx->names.__sizeof__);
        if (!method)
            return new_attribute_error(vm, fmt::format("'{}' object has no attribute '__sizeof__'",
                                                       type_short_name(obj->type_obj())));
        ObjectHeader* argv[1] = {obj.get()};
        DZ_TRY(OwnedRef r, call_object(vm, method.get(), argv, 1));
        DZ_TRY(OwnedRef i, to_index_int(vm, r.get()));
        DZ_TRY(uint32_t n, int_to_unsigned_narrow(vm, int_value(i.get())));
        return uint64_t(n);
    };
    CallResult<uint64_t> n = size();
    if (n.is_err()) {
        // The error is dropped whatever its class, and the default is returned as it is, without
        // the addition made below.
        if (dflt) return dflt;
        return n.take_err();
    }
    // A size within 28 bytes of the unsigned 32-bit limit gives a wider int.
    return new_int_u64(n.value() + 28);
}

ObjResult sys_getrefcount(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_one(vm, args, d));
    // The stored count of an immortal object is not reported; a fixed number is returned in its
    // place.
    if (is_immortal(obj.get())) return new_int_u32(0x07FFFFFF);
    // The binder's own reference stands for the argument's.
    return new_int_u32(ref_count(obj.get()) - 1);
}

ObjResult sys_intern(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef s, bind_one(vm, args, d));
    // A subclass of str is refused as well, with a message of its own, since the interned object
    // is shared by everyone who asks for the same text.
    if (!is_exact_str(s.get())) {
        if (is_str(s.get()))
            return new_type_error(vm, fmt::format("Expected an exact instance of 'str', not a subclass '{}'",
                                                  type_short_name(s->type_obj())));
        return new_type_error(vm, fmt::format("Expected type 'str', not '{}'", type_short_name(s->type_obj())));
    }
    // May be a different object from the argument: if an equal string was interned earlier, that
    // one is returned.
    return OwnedRef::borrow(intern_str_object(s.get()));
}

ObjResult sys_clear_type_descriptors(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef cls, bind_one(vm, args, d));
    if (!is_type(cls.get())) return new_downcast_type_error(vm, vm.ctx->type_type, cls.get());
    // Checked before anything is removed, so an immutable class keeps both of its entries.
    if (type_payload(cls.get())->has_flag(tpflags::IMMUTABLETYPE)) return new_type_error(vm, "argument is immutable");
    // For each name the entry goes first and the slots are updated after it, so that the update
    // sees the class without it. `old` holds the removed descriptor until the end of the round,
    // hence its release can't run code while the slots are still out of step with the dict.
    for (const char* name : {"__dict__", "__weakref__"}) {
        ObjectHeader* key = intern_str(name);
        OwnedRef old = type_dict_remove(cls.get(), key);
        update_slots_for_name(cls.get(), key);
    }
    return none(vm);
}

ObjResult sys_getdefaultencoding(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return new_str("utf-8");
}

ObjResult sys_getfilesystemencoding(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return OwnedRef::borrow(intern_str("utf-8"));
}

ObjResult sys_getfilesystemencodeerrors(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return OwnedRef::borrow(intern_str("surrogateescape"));
}

ObjResult sys_false(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return boolean(vm, false);
}

ObjResult sys_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_self(b, d);
    // Null when `exit` is called without an argument, which is handled below like None.
    OwnedRef status = b.optional();
    DZ_CHECK(b.finish());
    // Borrowed pointers: `status` owns the object, or the tuple that owns the items, and has to
    // outlive the call below.
    std::vector<ObjectHeader*> argv;
    // A tuple is spread over the arguments of the exception: `exit((1, 2))` builds `SystemExit(1,
    // 2)`, `exit(())` builds `SystemExit()`, while `exit(3)` builds `SystemExit(3)` and `exit()`
    // builds `SystemExit(None)`.
    if (status && is_tuple(status.get())) {
        for (size_t i = 0, n = tuple_len(status.get()); i < n; ++i) argv.push_back(tuple_item(status.get(), i));
    } else {
        argv.push_back(status ? status.get() : vm.ctx->none_value);
    }
    DZ_TRY(OwnedRef exc, call_object(vm, vm.ctx->exc_SystemExit, argv.data(), argv.size()));
    // Nothing ends the process here. The exception is returned as an error and travels up like any
    // other, so handlers and cleanup code on the way still run.
    return PyErr(std::move(exc));
}

ObjResult sys_baserepl(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    std::string text;
    char buf[65536];
    // Collects descriptor 0 up to its end before anything is compiled. A short read is normal on a
    // pipe or terminal and is simply appended.
    for (;;) {
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before it delivered data, so it is tried again rather
            // than reported.
            if (errno == EINTR) continue;
            return new_exception_msg(vm, vm.ctx->exc_OSError,
                                     std::string("Error reading from stdin: ") + std::strerror(errno));
        }
        text.append(buf, size_t(n));
    }
    // The whole text is tested at once, not buffer by buffer, since a multi-byte character may be
    // split between two reads.
    if (utf8_valid_prefix(text) != text.size())
        return new_exception_msg(vm, vm.ctx->exc_OSError,
                                 "Error reading from stdin: stream did not contain valid UTF-8");
    CompileResult c = compile_source_with_defaults(vm, text, CompileMode::Single, "<stdin>");
    // The compiler's failure is a plain record and not yet a Python exception; `text` is passed
    // along for the conversion.
    if (!c.ok()) return PyErr(compile_failure_to_exception_plain(vm, std::move(*c.failure), text));
    return none(vm);
}

}  // namespace sysmod
}  // namespace dz
