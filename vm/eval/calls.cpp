// The out-of-line call routines of the run loop: the generic call, the
// argument step of CALL_FUNCTION_EX, function creation and attribute
// setting, the __init__ result check and the unbound cell error.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/call/cell.h"
#include "runtime/call/function.h"
#include "runtime/call/routines.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/containers/tuple.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/invoke.h"

namespace dz {

StepOutcome call_entries(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames,
                         VectorcallFunc direct);

// Releases the callable, the self entry and the argc values from the top down. Each slot is
// emptied before its reference is dropped, because dropping a last reference can run code that
// must not find a dead entry there. With argc 2 the indexes go 3, 2, 1, 0, and sp comes down at
// the end.
void release_call_entries(ExecutingFrame& f, uint32_t argc) {
    PyStackRef* base = f.lp->sp - (argc + 2);
    for (uint32_t i = argc + 2; i-- > 0;) {
        PyStackRef e = base[i];
        base[i] = kEmptyRef;
        drop_stackref(e);
    }
    f.lp->sp = base;
}

// Without a known vector entry, the null direct leaves the choice of route to call_entries.
StepOutcome call_generic(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames) {
    return call_entries(f, vm, argc, kwnames, nullptr);
}

// From base upward the stack holds the callable, self or an empty entry, then argc values, the
// last nkw of which belong to the names in kwnames. Once the call has been made the entries are
// released whether it succeeded or not, and a result takes the callable's place: with argc 2, four
// entries become one.
StepOutcome call_entries(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* kwnames,
                         VectorcallFunc direct) {
    LocalsPlus& lp = *f.lp;
    // Must come before base is computed: with too few entries the subtraction would point below
    // this frame's stack.
    if (lp.depth() < argc + 2) pop_multiple_fault(f, argc + 2);
    uint32_t nkw = kwnames ? uint32_t(tuple_len(kwnames)) : 0;
    // The count n - nkw passed below is unsigned and would wrap if there were more names than
    // values.
    if (argc < nkw) return dz_raise(new_system_error(vm, "CALL_KW: more keyword names than arguments"));
    PyStackRef* base = lp.sp - (argc + 2);
    ObjectHeader* callable = stackref_object(base[0]);
    if (!callable) frame_fatal(f, "call of an empty stack entry");
    ObjectHeader* self = stackref_object(base[1]);
    // The values stay on the stack during the call, so borrowed views of
    // them are enough; self goes first when present.
    uint32_t n = argc + (self ? 1 : 0);
    // Nine slots hold eight values plus self without an allocation. With self present, argc 8
    // gives n = 9 and stays inline, while argc 9 gives 10 and uses the vector.
    ObjectHeader* inline_buf[9];
    std::vector<ObjectHeader*> heap_buf;
    ObjectHeader** buf = inline_buf;
    if (n > 9) {
        heap_buf.resize(n);
        buf = heap_buf.data();
    }
    uint32_t k = 0;
    if (self) buf[k++] = self;
    for (uint32_t i = 0; i < argc; ++i) {
        ObjectHeader* a = stackref_object(base[2 + i]);
        if (!a) frame_fatal(f, "empty call argument entry");
        buf[k++] = a;
    }
    // A Python function is entered directly: it reports its own trace
    // events, so the protocol's slot reads and event checks are skipped.
    // A form that knows the callable's vector entry calls it straight when no
    // profile function waits for the native call's events.
    // The callable's own allocations without an error path (a class called,
    // a slot wrapper) that find no memory are its MemoryError; the values
    // are still on the stack and released below.
    ObjectHeader* names = nkw ? kwnames : nullptr;
    // An empty kwnames tuple is passed as null. The count n - nkw covers self and the positional
    // values: argc 3 with self and one name gives 3, and the keyword's value is at buf[3].
    ObjResult r = memory_guarded(vm, [&]() -> ObjResult {
        if (direct && vm.tracing == 0) return direct(vm, callable, buf, n - nkw, names);
        if (callable->cls == vm.ctx->function_type) return invoke_function_vector(vm, callable, buf, n - nkw, names);
        return call_object(vm, callable, buf, n - nkw, names);
    });
    // The borrowed pointers in buf may dangle from here on; r does not depend on them.
    release_call_entries(f, argc);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

// How a callable is named in call errors: "module.qualname()", or
// "qualname()" for builtins and when there is no module, or its repr.
std::string function_description(VirtualMachine& vm, ObjectHeader* callable) {
    // Errors from these attribute reads are dropped, since the text is itself meant for an error
    // message.
    ObjResult q = get_attr_str(vm, callable, "__qualname__");
    if (q.is_err() || !is_str(q.value())) {
        return repr_or_question_mark(vm, callable);
    }
    std::string out(as_wtf8(q.value()));
    ObjResult m = get_attr_str(vm, callable, "__module__");
    if (m.ok() && m.value() && is_str(m.value()) && as_wtf8(m.value()) != "builtins")
        out = std::string(as_wtf8(m.value())) + "." + out;
    return out + "()";
}

namespace {

VoidResult insert_keyword(VirtualMachine& vm, KwargsMap& map, OwnedRef key, OwnedRef value) {
    if (!is_str(key.get())) return new_type_error(vm, "keywords must be strings");
    OwnedRef old = map.insert(std::move(key), std::move(value));
    return VoidResult();
}

// An exact dict is read directly. Other objects, dict subclasses included, go through keys() and
// item access, so that overridden methods take part. On failure map may hold some entries already.
// callable serves just to word the error.
VoidResult collect_keywords(VirtualMachine& vm, KwargsMap& map, ObjectHeader* mapping, ObjectHeader* callable) {
    if (mapping->cls == vm.ctx->dict_type) {
        uint32_t pos = 0;
        OwnedRef key, value;
        // The pairs are gathered with their own references first, so nothing an insertion releases
        // can disturb the walk over the dict.
        std::vector<std::pair<OwnedRef, OwnedRef>> items;
        while (dict_next(mapping, pos, key, value)) items.emplace_back(std::move(key), std::move(value));
        for (auto& kv : items) DZ_CHECK(insert_keyword(vm, map, std::move(kv.first), std::move(kv.second)));
        return VoidResult();
    }
    DZ_TRY(OwnedRef keys_fn, lookup_special_method(vm, mapping, intern_str("keys")));
    if (!keys_fn)
        return new_type_error(vm, fmt::format("{} argument after ** must be a mapping, not {}",
                                              function_description(vm, callable),
                                              type_slot_name(mapping->type_obj())));
    DZ_TRY(OwnedRef keys, call_no_args(vm, keys_fn.get()));
    DZ_TRY(OwnedRef it, get_iter(vm, keys.get()));
    for (;;) {
        DZ_TRY(OwnedRef key, iter_next(vm, it.get()));
        if (!key) break;
        // The value is fetched before insert_keyword checks the key, so a failing lookup is
        // reported ahead of a non-string key.
        DZ_TRY(OwnedRef value, get_item_obj(vm, mapping, key.get()));
        DZ_CHECK(insert_keyword(vm, map, std::move(key), std::move(value)));
    }
    return VoidResult();
}

// Items of the *args operand.
VoidResult collect_positional(VirtualMachine& vm, RefVec& out, ObjectHeader* iterable, ObjectHeader* callable) {
    if (is_tuple(iterable)) {
        size_t n = tuple_len(iterable);
        // out may already hold self, hence its size is added: three items after self reserve four.
        out.reserve(uint32_t(n) + out.size());
        for (size_t i = 0; i < n; ++i) out.push_back(OwnedRef::borrow(tuple_item(iterable, i)));
        return VoidResult();
    }
    CallResult<std::vector<OwnedRef>> items = collect_iterable_hinted(vm, iterable, false, 0);
    if (items.is_err()) {
        PyErr e = items.take_err();
        PyType* t = type_of(iterable);
        // An object with tp_iter or __getitem__ does offer iteration, so a TypeError raised by its
        // own code must come through unchanged. An int given as *args has neither and gets the
        // reworded message.
        bool no_protocol = !slot_get(t->slots.tp_iter) && !type_lookup(iterable->type_obj(), intern_str("__getitem__"));
        // Only a plain TypeError about the operand itself is reworded.
        OwnedRef exc = std::move(e).take();
        if (exc->type_obj() == vm.ctx->exc_TypeError && no_protocol)
            return new_type_error(vm, fmt::format("{} argument after * must be an iterable, not {}",
                                                  function_description(vm, callable),
                                                  type_slot_name(iterable->type_obj())));
        return PyErr(std::move(exc));
    }
    for (OwnedRef& item : items.value()) out.push_back(std::move(item));
    return VoidResult();
}

}  // namespace

// The operands from the top are the keyword mapping or an empty entry, the positional iterable,
// self or an empty entry, and the callable. Keywords are collected before positional items, so
// when both are bad the keyword error is the one raised.
StepOutcome call_function_ex(ExecutingFrame& f, VirtualMachine& vm) {
    // Each entry leaves the stack as it is taken, so a collection or a call
    // that finds no memory raises MemoryError with the stack consistent.
    ObjResult r = memory_guarded(vm, [&]() -> ObjResult {
        OwnedRef kwargs = pop(f);
        OwnedRef posargs = pop(f);
        // With two entries popped, the callable is second from the top, beneath self. The pointer
        // is borrowed: the callable must stay on the stack until both collect steps, which can run
        // user code, are done.
        ObjectHeader* callable = peek(f, 2);
        if (!callable || !posargs) frame_fatal(f, "empty CALL_FUNCTION_EX operand");
        FuncArgs a;
        if (kwargs) DZ_CHECK(collect_keywords(vm, a.kwargs, kwargs.get(), callable));
        // Self is added before the positional items so that it comes first in a.args.
        OwnedRef self = pop(f);
        if (self) a.args.push_back(std::move(self));
        DZ_CHECK(collect_positional(vm, a.args, posargs.get(), callable));
        OwnedRef fn = pop(f);
        return call_object(vm, fn.get(), std::move(a));
    });
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

// Replaces the code object on top of the stack with a function that uses the frame's globals.
// Defaults, closure and similar parts are attached by set_function_attribute, one flag at a time.
StepOutcome make_function(ExecutingFrame& f, VirtualMachine& vm) {
    OwnedRef code = pop(f);
    if (!code || !is_code(code.get())) return dz_raise(new_system_error(vm, "MAKE_FUNCTION expects a code object"));
    ObjResult r = new_function_for_code(vm, code.get(), f.globals);
    if (r.is_err()) return dz_raise_result(r);
    push(f, r.take());
    return dz_continue();
}

StepOutcome set_function_attribute(ExecutingFrame& f, VirtualMachine& vm, uint32_t flag) {
    OwnedRef func = pop(f);
    PyFunction* fn = func ? payload_of<PyFunction>(func.get()) : nullptr;
    if (!fn) return dz_raise(new_system_error(vm, "SET_FUNCTION_ATTRIBUTE expects a function"));
    // The flag must be a single bit below 0x40. flag & (flag - 1) clears the lowest set bit, so
    // 0x08 gives 0 and passes, while 0x18 gives 0x10 and is fatal.
    if (flag == 0 || flag >= 0x40 || (flag & (flag - 1))) frame_fatal(f, "SET_FUNCTION_ATTRIBUTE flag out of range");
    // The function replaces the value's entry; on an error it stays there
    // for the exception path to release.
    OwnedRef value = pop(f);
    // v is valid while value still owns the object, which holds for the type checks and for wrong;
    // do not read it after value is swapped or moved.
    ObjectHeader* v = value.get();
    push(f, std::move(func));
    auto wrong = [&](const char* what) {
        return dz_raise(new_type_error(vm, fmt::format("{} must be a {}, not {}", what,
                                                       flag == 0x02 || flag == 0x04 ? "dict" : "tuple",
                                                       type_slot_name(v->type_obj()))));
    };
    // The flag check above leaves just these six cases. The mask 0x0B below is 0x01, 0x02 and 0x08
    // together, so defaults, keyword defaults and closure change func_version, while annotations,
    // __annotate__ and type parameters do not.
    switch (flag) {
        case 0x01:
            if (!is_tuple(v)) return wrong("__defaults__");
            {
                // After the swap value holds the previous defaults. They are released when the
                // function returns, outside the lock, so no finalizer runs with defaults_lock
                // held.
                MutexGuard g(fn->defaults_lock);
                std::swap(fn->defaults, value);
            }
            break;
        case 0x02:
            if (!is_dict(v)) return wrong("__kwdefaults__");
            {
                MutexGuard g(fn->defaults_lock);
                std::swap(fn->kwdefaults, value);
            }
            break;
        case 0x04:
            if (!is_dict(v)) return wrong("__annotations__");
            fn->annotations.set(std::move(value));
            break;
        case 0x08:
            if (!is_tuple(v)) return wrong("closure");
            std::swap(fn->closure, value);
            break;
        case 0x10:
            if (!is_callable(v)) return dz_raise(new_type_error(vm, "__annotate__ must be callable"));
            fn->annotate.set(std::move(value));
            break;
        case 0x20:
            if (!is_tuple(v)) return wrong("__type_params__");
            fn->type_params.set(std::move(value));
            break;
    }
    // A changed code, defaults or closure takes a fresh version, so a call
    // cache never matches what it saw before the change.
    if (flag & 0x0B)
        std::atomic_ref<uint32_t>(fn->func_version).store(next_func_version(), std::memory_order_release);
    return dz_continue();
}

// Takes over the reference to value and returns a new exception as a raw pointer whose reference
// the caller owns.
ObjectHeader* init_result_error(VirtualMachine& vm, ObjectHeader* value) {
    OwnedRef v = OwnedRef::adopt(value);
    return new_type_error(vm, fmt::format("__init__() should return None, not '{}'", type_short_name(v->type_obj())))
        .take()
        .release();
}

// Calls init on obj and pushes obj, not what init returned. The callable and self entries under
// the values are released without being passed on, since obj takes the first position. The
// parameter keeps the instance alive during the call and releases it on an error.
StepOutcome run_init_nested(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, OwnedRef obj, ObjectHeader* init) {
    PyStackRef* base = f.lp->sp - (argc + 2);
    // The instance first, then the values, borrowed from the stack.
    ObjectHeader* inline_buf[9];
    std::vector<ObjectHeader*> heap_buf;
    ObjectHeader** buf = inline_buf;
    if (argc + 1 > 9) {
        heap_buf.resize(argc + 1);
        buf = heap_buf.data();
    }
    buf[0] = obj.get();
    for (uint32_t i = 0; i < argc; ++i) {
        ObjectHeader* a = stackref_object(base[2 + i]);
        if (!a) frame_fatal(f, "empty call argument entry");
        buf[1 + i] = a;
    }
    ObjResult r = invoke_function_vector(vm, init, buf, argc + 1, nullptr);
    release_call_entries(f, argc);
    if (r.is_err()) return dz_raise_result(r);
    // init_result_error consumes the reference released here, and the outcome carries the
    // exception onward.
    if (r.value() != vm.ctx->none_value) return {kStepRaise, init_result_error(vm, r.take().release())};
    push(f, std::move(obj));
    return dz_continue();
}

// make gets no arguments; the stacked values go to init alone. The argc + 2 entries must be
// consumed on either path: here when allocation fails, otherwise in run_init_nested.
StepOutcome alloc_and_enter_init(ExecutingFrame& f, VirtualMachine& vm, uint32_t argc, ObjectHeader* cls, NewFunc make,
                                 ObjectHeader* init) {
    FuncArgs no_args;
    ObjResult made = make(vm, cls, no_args);
    if (made.is_err()) {
        release_call_entries(f, argc);
        return dz_raise_result(made);
    }
    return run_init_nested(f, vm, argc, made.take(), init);
}

ObjResult tuple_of_items(VirtualMachine& vm, ObjectHeader* iterable) {
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, iterable));
    // An empty result shares the context's empty tuple instead of allocating one.
    if (items.empty()) return OwnedRef::borrow(vm.ctx->empty_tuple);
    return new_tuple_checked(vm, std::move(items));
}

// Raises whatever the popped value is, so the caller must already have found it to be other than
// None. The entry must not be empty, as v is dereferenced.
StepOutcome exit_init_check(ExecutingFrame& f, VirtualMachine& vm) {
    OwnedRef v = pop(f);
    return dz_raise(new_type_error(
        vm, fmt::format("__init__() should return None, not '{}'", type_slot_name(v->type_obj()))));
}

PyErr unbound_deref_error(VirtualMachine& vm, const ExecutingFrame& f, uint32_t slot) {
    ObjectHeader* name = localsplus_name_at(f, slot);
    // A slot whose kind has the 0x80 bit is a free variable and gets the NameError about the
    // enclosing scope. Other slots, and one beyond the end of localsplus_kinds, get the unbound
    // local error.
    bool free_var = slot < f.code->localsplus_kinds.size() && (f.code->localsplus_kinds[slot] & 0x80);
    if (!free_var) return unbound_local_error(vm, f, slot);
    PyErr e = new_exception_msg(vm, vm.ctx->exc_NameError,
                                fmt::format("cannot access free variable '{}' where it is not associated with a "
                                            "value in enclosing scope",
                                            as_wtf8(name)));
    OwnedRef exc = std::move(e).take();
    // The name attribute is an extra, so a failure to set it must not hide the NameError itself.
    VoidResult ignored = set_attr_str(vm, exc.get(), "name", name);
    (void)ignored;
    return PyErr(std::move(exc));
}

}  // namespace dz
