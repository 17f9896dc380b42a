// Contexts, the per-thread stack of entered contexts, ContextVar, Token and
// the _contextvars module.
//
// Each operating-system thread keeps its entered contexts in a thread-local
// vector; the top is the current context. A context is on at most one
// stack at a time (`entered` is set by compare-and-swap). A ContextVar keeps
// a one-entry cache of its last value, valid for one context (named by the
// context's serial number, which is never reused) at one stack depth.
#include <fmt/format.h>

#include <atomic>
#include <string>
#include <vector>

#include "modules/asyncio/context.h"
#include "modules/asyncio/context_map.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/function.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"

namespace dz {

// ---- payloads ---------------------------------------------------------------------------

struct PyContextVar {
    static const ObjectVTable vtable;
    // Holds 0 until var_new stores the final value. Later readers are var_hash and
    // context_var_stored_hash; both use relaxed loads, because the number guards no other data.
    std::atomic<int64_t> hash{0};
    LockedRef default_value;  // null: no default
    // Guards cached, cached_idx and cached_serial, which must change together: a value paired with
    // another context's serial would be returned as that context's value.
    mutable RawMutex cache_mu;
    ObjectHeader* cached = nullptr;  // owned
    // Stack position of the context the cached value belongs to, counted from 0, so a hit needs
    // cached_idx + 1 to equal the stack size.
    uintptr_t cached_idx = 0;
    uint64_t cached_serial = 0;  // 0: nothing cached
    // Set once in var_new. It is visited by the collector but not cleared, since repr and the name
    // getter read it without a null check.
    OwnedRef name;
};

// The undo record of one ContextVar.set(): which variable was set, in which context, and what it
// held before. var_reset_with consumes it.
struct ContextToken {
    static const ObjectVTable vtable;
    LockedRef ctx;
    LockedRef var;
    LockedRef old_value;  // null: the variable had no value
    // Goes from 0 to 1 in var_reset_with and is not set back, so a token restores its old value
    // once at most.
    std::atomic<uint8_t> used{0};
};

namespace {

void context_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    if (ObjectHeader* v = payload_unchecked<PyContext>(o)->vars.get()) visit(v, c);
}

void var_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    auto* v = payload_unchecked<PyContextVar>(o);
    if (v->name) visit(v->name.get(), c);
    v->default_value.traverse(visit, c);
    // Traversal must not wait for a mutex whose holder may be stopped in the middle of a cache
    // update. When the lock is taken, the cached reference is left out of this pass.
    if (!v->cache_mu.try_lock()) return;
    if (v->cached) visit(v->cached, c);
    v->cache_mu.unlock();
}
void var_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* v = payload_unchecked<PyContextVar>(o);
    if (ObjectHeader* d = v->default_value.take()) out.push_back(d);
    // References are moved into `out` and not released here, so no destructor runs while cache_mu
    // is held. Zeroing the serial along with the pointer keeps the rule that serial 0 means an
    // empty cache.
    MutexGuard g(v->cache_mu);
    if (v->cached) out.push_back(v->cached);
    v->cached = nullptr;
    v->cached_serial = 0;
}

void token_traverse(ObjectHeader* o, VisitFn visit, void* c) {
    auto* t = payload_unchecked<ContextToken>(o);
    t->ctx.traverse(visit, c);
    t->var.traverse(visit, c);
    t->old_value.traverse(visit, c);
}
void token_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* t = payload_unchecked<ContextToken>(o);
    // After this each field reads as null, which is why token_exit, token_var_get and
    // token_repr_text test `var` before using it.
    for (LockedRef* f : {&t->ctx, &t->var, &t->old_value})
        if (ObjectHeader* r = f->take()) out.push_back(r);
}

}  // namespace

// A context's map never changes identity; a cycle through a context always
// passes its map, whose clear breaks it.
DZ_DEFINE_PAYLOAD(PyContext, &context_traverse, nullptr);
// Variables and tokens can close a cycle through a default, a cached value or a saved old value,
// so unlike contexts they come with a clear function of their own.
DZ_DEFINE_PAYLOAD(PyContextVar, &var_traverse, &var_clear);
DZ_DEFINE_PAYLOAD(ContextToken, &token_traverse, &token_clear);

// The argument must already be known to be a ContextVar, because the payload access is unchecked.
int64_t context_var_stored_hash(ObjectHeader* var) {
    return payload_unchecked<PyContextVar>(var)->hash.load(std::memory_order_relaxed);
}

namespace {

ObjectHeader* token_class();
ObjectHeader* token_missing_class();

// Source of context serials. make_context adds 1 to the fetched number, so the first context gets
// 1 and 0 stays free to mean "nothing cached". Only uniqueness matters, hence the relaxed order.
std::atomic<uint64_t> g_context_serial{0};

// ---- the thread's context stack -----------------------------------------------------------

thread_local bool t_stack_gone = false;

// Owns one reference per entered context. The flag is raised before anything is released, so code
// run by the dropped contexts gets null from thread_stack() and not a vector under destruction.
// Swapping into a local vector also leaves `items` empty before the first release.
struct ContextStack {
    std::vector<ObjectHeader*> items;  // owned
    ~ContextStack() {
        t_stack_gone = true;
        std::vector<ObjectHeader*> v;
        v.swap(items);
        drop_object_vec(v);
    }
};
thread_local ContextStack t_stack;

// The stack, or null once the thread's storage has been destroyed.
ContextStack* thread_stack() { return t_stack_gone ? nullptr : &t_stack; }

PyErr stack_gone_error(VirtualMachine& vm) {
    return new_runtime_error(vm, "no current context: the thread is ending");
}

// Common constructor for empty contexts, copies and Python-level instances. The map is handed over
// by the caller, so two contexts share values only if a caller passes the same map twice. A dict
// is allocated just for classes that carry HAS_DICT.
OwnedRef make_context(ObjectHeader* cls, OwnedRef vars) {
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyContext>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    PyContext* c = payload_unchecked<PyContext>(obj.get());
    c->vars = std::move(vars);
    c->serial = g_context_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    // Tracking comes last, when the map and serial are in place, so the collector does not meet a
    // half-built context.
    gc_track(obj.get());
    return obj;
}

OwnedRef new_empty_context() { return make_context(context_class(), new_hamt_object(VarMap())); }

PyContext& ctx_of(ObjectHeader* o) { return *payload_unchecked<PyContext>(o); }

// The checked way in for objects that come from Python code, where a method can be called with a
// foreign self, as in Context.copy(5). ctx_of does no such check and must follow one.
CallResult<PyContext*> context_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* c = payload_of<PyContext>(o);
    if (!c) return new_downcast_type_error(vm, context_class(), o);
    return c;
}

// The result is a plain Context even when the source is an instance of a subclass. It gets a fresh
// serial, so values that variables cached for the source do not count as cached for the copy.
ObjResult context_copy(ObjectHeader* ctx) {
    return make_context(context_class(), hamt_copy(ctx_of(ctx).vars.get()));
}

}  // namespace

// Returns a new reference to the top of the stack. A thread with an empty stack first gets an
// empty context pushed at position 0, so asking for the current context can change the stack.
ObjResult current_context(VirtualMachine& vm) {
    ContextStack* s = thread_stack();
    if (!s) return stack_gone_error(vm);
    if (!s->items.empty()) return OwnedRef::borrow(s->items.back());
    OwnedRef ctx = new_empty_context();
    ctx_of(ctx.get()).idx.store(0, std::memory_order_relaxed);
    // The implicit context is marked as entered like any other on a stack. Without this,
    // context_enter would accept it a second time, on this thread or another.
    ctx_of(ctx.get()).entered.store(1, std::memory_order_release);
    // Two references exist from here on: the clone, handed to the stack, and `ctx`, returned to
    // the caller.
    s->items.push_back(ctx.clone().release());
    return ctx;
}

// On a thread without a context this also installs the implicit empty one, through
// current_context, and then copies that.
ObjResult copy_current_context(VirtualMachine& vm) {
    DZ_TRY(OwnedRef cur, current_context(vm));
    return context_copy(cur.get());
}

// On success the context is on top of this thread's stack and the stack holds a reference to it.
// Each success needs one matching context_exit on the same thread.
VoidResult context_enter(VirtualMachine& vm, ObjectHeader* ctx) {
    PyContext& c = ctx_of(ctx);
    uint8_t expected = 0;
    // Swapping 0 for 1 lets one caller win when several threads enter the same context together.
    // It also refuses recursive entry, since the flag stays 1 until the exit.
    if (!c.entered.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        DZ_TRY(OwnedRef r, object_repr(vm, ctx));
        return new_runtime_error(vm, fmt::format("cannot enter context: {} is already entered", as_wtf8(r.get())));
    }
    ContextStack* s = thread_stack();
    if (!s) {
        // The flag was already claimed above, so it has to be given back; otherwise the context
        // would count as entered while being on no stack.
        c.entered.store(0, std::memory_order_release);
        return stack_gone_error(vm);
    }
    // The size before the push is the position the context is about to take: with two contexts on
    // the stack, the new one gets idx 2 and the size becomes 3.
    c.idx.store(s->items.size(), std::memory_order_relaxed);
    s->items.push_back(OwnedRef::borrow(ctx).release());
    return {};
}

// Contexts leave in the reverse order of entry. After entering A and then B, an exit of A fails
// until B has been exited.
VoidResult context_exit(VirtualMachine& vm, ObjectHeader* ctx) {
    PyContext& c = ctx_of(ctx);
    if (!c.entered.load(std::memory_order_acquire)) {
        DZ_TRY(OwnedRef r, object_repr(vm, ctx));
        return new_runtime_error(vm, fmt::format("cannot exit context: {} is not entered", as_wtf8(r.get())));
    }
    ContextStack* s = thread_stack();
    // `entered` may have been set by another thread, so this thread's own top is compared by
    // identity. An ending thread and an empty stack give the same error.
    if (!s || s->items.empty() || s->items.back() != ctx)
        return new_runtime_error(vm, "cannot exit context: thread state references a different context object");
    // Takes over the stack's reference and holds it to the end of the function, so the context
    // outlives the store to `entered` even if the stack had the last reference.
    OwnedRef top = OwnedRef::adopt(s->items.back());
    s->items.pop_back();
    c.entered.store(0, std::memory_order_release);
    return {};
}

namespace {

// Calls `fn` with `ctx` on top of the stack. The exit is attempted whether the call succeeded or
// raised, so an exception does not leave the context entered.
ObjResult context_run(VirtualMachine& vm, ObjectHeader* ctx, ObjectHeader* fn, FuncArgs&& rest) {
    DZ_CHECK(context_enter(vm, ctx));
    ObjResult r = call_object(vm, fn, std::move(rest));
    VoidResult left = context_exit(vm, ctx);
    // An exit error takes precedence over the call's own result or exception. This happens, for
    // example, when the callee leaves another context on top of the stack.
    if (left.is_err()) return left.take_err();
    return r;
}

// ---- Context: class slots and methods ---------------------------------------------------

VoidResult key_check(VirtualMachine& vm, ObjectHeader* key) {
    // Lookups go by identity and read the key's stored hash, so anything but a ContextVar is
    // turned away here before it reaches the map.
    if (payload_of<PyContextVar>(key)) return {};
    DZ_TRY(OwnedRef r, object_repr(vm, key));
    return new_type_error(vm, fmt::format("a ContextVar key was expected, got {}", as_wtf8(r.get())));
}

ObjResult ctx_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (args.npos() != 0 || !args.kwargs.empty()) {
        args.clear();
        return new_type_error(vm, "Context() does not accept any arguments");
    }
    DZ_CHECK(check_instance_class(vm, cls, context_class()));
    return make_context(cls, new_hamt_object(VarMap()));
}

// Equality compares the contents of the two maps, so two distinct contexts can be equal. Ordering
// operators and foreign operands give NotImplemented, which lets Python try the other operand.
ObjResult ctx_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    if (!is_context(a) || !is_context(b) || (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual))
        return seq_not_implemented(vm);
    DZ_TRY(bool eq, hamt_equal(vm, ctx_of(a).vars.get(), ctx_of(b).vars.get()));
    return bool_object(vm, op == PyComparisonOp::Equal ? eq : !eq);
}

CallResult<int64_t> ctx_len(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyContext * c, context_downcast(vm, self));
    return int64_t(hamt_len(c->vars.get()));
}

ObjResult ctx_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyContext * c, context_downcast(vm, self));
    DZ_CHECK(key_check(vm, key));
    OwnedRef v = hamt_lookup(c->vars.get(), key);
    if (!v) return new_key_error(vm, key);
    return v;
}

// A key that is not a ContextVar raises TypeError; it does not simply count as absent.
CallResult<bool> ctx_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(PyContext * c, context_downcast(vm, self));
    DZ_CHECK(key_check(vm, key));
    return bool(hamt_lookup(c->vars.get(), key));
}

ObjResult ctx_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyContext * c, context_downcast(vm, self));
    // Iteration runs over a keys object taken now, so the map's lock need not be held while Python
    // code consumes the iterator.
    OwnedRef keys = hamt_snapshot(c->vars.get(), HamtView::Keys);
    return get_iter(vm, keys.get());
}

ObjResult ctx_run_method(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    OwnedRef self = args.args.take_front();
    // The callable is the first argument after self; whatever remains in `args`, keywords
    // included, is passed on to it. With nothing left to take, `fn` is null and the call is
    // rejected.
    OwnedRef fn = args.args.take_front();
    if (!fn) {
        args.clear();
        return new_type_error(vm, "run() missing 1 required positional argument");
    }
    DZ_CHECK(context_downcast(vm, self.get()));
    return context_run(vm, self.get(), fn.get(), std::move(args));
}

ObjResult ctx_copy_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(context_downcast(vm, self.get()));
    return context_copy(self.get());
}

ObjResult ctx_get_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyContext * c, context_downcast(vm, self.get()));
    DZ_CHECK(key_check(vm, key.get()));
    OwnedRef v = hamt_lookup(c->vars.get(), key.get());
    if (v) return v;
    // An omitted default yields None, while an explicitly passed None arrives as an object and is
    // returned through the first branch.
    return dflt ? std::move(dflt) : none_object(vm);
}

// One body serves keys, values and items; the template argument selects the view, which gives each
// table entry its own function pointer.
template <HamtView W>
ObjResult ctx_view_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyContext * c, context_downcast(vm, self.get()));
    return hamt_snapshot(c->vars.get(), W);
}

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
// Used for run(), whose keyword arguments belong to the callee and must be let through.
constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;
constexpr uint32_t kFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kContextMethods[] = {
    {"run", &ctx_run_method, kFastKw, "run($self, *args, **kwargs)\n--\n\n"},
    {"copy", &ctx_copy_method, kNoArgs, "copy($self, /)\n--\n\n"},
    {"get", &ctx_get_method, kFast, "get($self, key, default=None, /)\n--\n\n"},
    {"keys", &ctx_view_method<HamtView::Keys>, kNoArgs, "keys($self, /)\n--\n\n"},
    {"values", &ctx_view_method<HamtView::Values>, kNoArgs, "values($self, /)\n--\n\n"},
    {"items", &ctx_view_method<HamtView::Items>, kNoArgs, "items($self, /)\n--\n\n"},
};

// ---- ContextVar -------------------------------------------------------------------------

PyContextVar& var_of(ObjectHeader* o) { return *payload_unchecked<PyContextVar>(o); }

CallResult<PyContextVar*> var_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* v = payload_of<PyContextVar>(o);
    if (!v) return new_downcast_type_error(vm, context_var_class(), o);
    return v;
}

// Gives lower-case hexadecimal with a prefix: an object at address 4096 reads 0x1000.
std::string address_text(ObjectHeader* o) { return fmt::format("{:#x}", reinterpret_cast<uintptr_t>(o)); }

ObjResult var_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyContextVar * v, var_downcast(vm, self));
    DZ_TRY(OwnedRef name, object_repr(vm, v->name.get()));
    std::string out = "<ContextVar name=";
    out += as_wtf8(name.get());
    // get() yields an owned reference, so the default stays alive while its repr, possibly Python
    // code, runs.
    if (OwnedRef d = v->default_value.get()) {
        DZ_TRY(OwnedRef dr, object_repr(vm, d.get()));
        out += " default=";
        out += as_wtf8(dr.get());
    }
    out += " at " + address_text(self) + ">";
    return new_str(out);
}

CallResult<int64_t> var_hash(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyContextVar * v, var_downcast(vm, self));
    return v->hash.load(std::memory_order_relaxed);
}

// Checks the argument count, keywords, name type and name hash before allocating, so a rejected
// call creates no object. `default` is accepted by keyword only.
ObjResult var_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (args.npos() != 1) {
        uint32_t n = args.npos();
        args.clear();
        return new_type_error(vm, fmt::format("ContextVar() takes exactly 1 argument ({} given)", n));
    }
    OwnedRef name = args.args.take_front();
    OwnedRef dflt = args.kwargs.take("default");
    if (!args.kwargs.empty()) {
        // The key is copied into a string before args.clear() empties the storage it was read
        // from.
        std::string k(args.kwargs.entries().front().key);
        args.clear();
        return new_type_error(vm, fmt::format("ContextVar() got an unexpected keyword argument '{}'", k));
    }
    if (!is_str(name.get())) return new_type_error(vm, "context variable name must be a str");
    // Hashing can fail, for instance in a str subclass with its own __hash__, so it happens while
    // there is nothing to undo.
    DZ_TRY(int64_t name_hash, object_hash(vm, name.get()));
    DZ_CHECK(check_instance_class(vm, cls, context_var_class()));
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyContextVar>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    PyContextVar& v = var_of(obj.get());
    v.name = std::move(name);
    if (dflt) v.default_value.set(std::move(dflt));
    gc_track(obj.get());
    // The low half mixes the address in; the same 32-bit words on every build.
    uint64_t addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(obj.get()));
    // Two variables with the same name should still hash differently, so the address is folded
    // into the low 32 bits. With a name hash of 0x1122334455667788 and address 0x1000, addr |
    // (addr >> 4) is 0x1100, low becomes 0x55666688 and h is 0x1122334455666688.
    uint32_t low = static_cast<uint32_t>(name_hash) ^ static_cast<uint32_t>(addr | (addr >> 4));
    int64_t h = static_cast<int64_t>((uint64_t(name_hash) & 0xffffffff00000000ull) | low);
    // Python's hash slots reserve -1 for signalling an error, so a result of -1 is replaced by -2.
    if (h == -1) h = -2;
    v.hash.store(h, std::memory_order_relaxed);
    return obj;
}

// Stores `value` as the variable's cached value for `ctx`.
void cache_store(PyContextVar& v, ObjectHeader* value, PyContext& ctx) {
    // The reference is taken before the lock, and the old value is released after it. Releasing
    // can run arbitrary destructor code, which might use this very variable and then block on
    // cache_mu.
    incref(value);
    ObjectHeader* old;
    {
        MutexGuard g(v.cache_mu);
        old = v.cached;
        v.cached = value;
        v.cached_idx = ctx.idx.load(std::memory_order_relaxed);
        v.cached_serial = ctx.serial;
    }
    xdecref(old);
}

// The variable's value in the current context, or null (no exception).
OwnedRef var_lookup(ObjectHeader* self) {
    PyContextVar& v = var_of(self);
    ContextStack* s = thread_stack();
    // Reading a variable does not install a context, unlike current_context. A thread without one
    // simply reports that there is no value.
    if (!s || s->items.empty()) return OwnedRef();
    ObjectHeader* top = s->items.back();
    PyContext& c = ctx_of(top);
    uintptr_t n = s->items.size();
    ObjectHeader* displaced = nullptr;
    OwnedRef found;
    {
        MutexGuard g(v.cache_mu);
        // Both serial and depth must match. With stack [A, B], n is 2 and an entry cached under B
        // has index 1, so 1 + 1 == 2 hits. If B is later entered at depth 3, the serial still
        // matches but 1 + 1 != 3, and the map is consulted again.
        if (v.cached && v.cached_serial == c.serial && v.cached_idx + 1 == n) {
            found = OwnedRef::borrow(v.cached);
        } else {
            // The map is read with cache_mu held, so the lock order is cache first, then map.
            // var_store keeps clear of the reverse order by finishing its map insert before it
            // touches the cache.
            found = hamt_lookup(c.vars.get(), self);
            // Only a found value is cached. A miss leaves the previous entry alone, so repeated
            // reads of an unset variable go to the map each time.
            if (found) {
                displaced = v.cached;
                v.cached = found.clone().release();
                v.cached_idx = n - 1;
                v.cached_serial = c.serial;
            }
        }
    }
    // Released after the guard's scope has ended, for the same reason as in cache_store; on a
    // cache hit or a map miss it is null.
    xdecref(displaced);
    return found;
}

ObjResult var_get(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef dflt = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PyContextVar * v, var_downcast(vm, self.get()));
    // Order of preference: the value in the current context, the default passed to get(), the
    // default given at construction, then LookupError.
    if (OwnedRef found = var_lookup(self.get())) return found;
    if (dflt) return dflt;
    if (OwnedRef own = v->default_value.get()) return own;
    DZ_TRY(OwnedRef r, object_repr(vm, self.get()));
    return new_exception_msg(vm, vm.ctx->exc_LookupError, as_wtf8(r.get()));
}

// Leaving old_value null records that the variable was unset, and a later reset then removes the
// entry instead of storing something.
ObjResult make_token(OwnedRef ctx, ObjectHeader* var, OwnedRef old) {
    OwnedRef t = alloc_emplace<ContextToken>(OwnedRef::borrow(token_class()));
    ContextToken& tk = *payload_unchecked<ContextToken>(t.get());
    tk.ctx.set(std::move(ctx));
    tk.var.set(OwnedRef::borrow(var));
    if (old) tk.old_value.set(std::move(old));
    gc_track(t.get());
    return t;
}

// Stores `value` for the variable in the current context `ctx`.
void var_store(ObjectHeader* self, ObjectHeader* ctx, ObjectHeader* value) {
    PyContext& c = ctx_of(ctx);
    OwnedRef replaced = hamt_insert(c.vars.get(), self, value);
    replaced.reset();
    // Records the value under this context's serial and depth, so the next get() here can skip the
    // map.
    cache_store(var_of(self), value, c);
}

ObjResult var_set(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    ObjectHeader* self = pair.first.get();
    DZ_CHECK(var_downcast(vm, self));
    DZ_TRY(OwnedRef ctx, current_context(vm));
    // The old value must be read before the store overwrites it. After set(1) and set(2) on an
    // unset variable, the first token holds null and the second holds 1; resetting the second
    // restores 1, and resetting the first removes the variable.
    OwnedRef old = hamt_lookup(ctx_of(ctx.get()).vars.get(), self);
    var_store(self, ctx.get(), pair.second.get());
    return make_token(std::move(ctx), self, std::move(old));
}

ObjResult token_repr_text(VirtualMachine& vm, ObjectHeader* token);

// Shared by reset() and a token's __exit__. Both objects must already be type-checked, as the
// payload accesses are unchecked.
VoidResult var_reset_with(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* token) {
    ContextToken& tk = *payload_unchecked<ContextToken>(token);
    // Builds the message as the token's repr followed by `tail`. If the repr itself raises, that
    // error is returned instead.
    auto fail_with = [&](ObjectHeader* cls, const char* tail) -> PyErr {
        ObjResult r = token_repr_text(vm, token);
        if (r.is_err()) return r.take_err();
        return new_exception_msg(vm, cls, std::string(as_wtf8(r.take().get())) + tail);
    };
    if (tk.used.load(std::memory_order_acquire)) return fail_with(vm.ctx->exc_RuntimeError, " has already been used once");
    OwnedRef tvar = tk.var.get();
    if (tvar.get() != self) return fail_with(vm.ctx->exc_ValueError, " was created by a different ContextVar");
    DZ_TRY(OwnedRef cur, current_context(vm));
    OwnedRef tctx = tk.ctx.get();
    // Contexts are compared by identity, so a token made in one context is refused in a copy of
    // it, even though the copy holds the same values.
    if (tctx.get() != cur.get()) return fail_with(vm.ctx->exc_ValueError, " was created in a different Context");
    // Set after all three checks have passed, so an attempt with the wrong variable or context
    // does not use up the token.
    tk.used.store(1, std::memory_order_release);
    if (OwnedRef old = tk.old_value.get()) {
        var_store(self, cur.get(), old.get());
        return {};
    }
    // There was no earlier value, so the variable has to become unset again. The cache is emptied
    // before the map entry goes, or var_lookup could still return the removed value from the
    // cache.
    PyContextVar& v = var_of(self);
    ObjectHeader* cached;
    {
        MutexGuard g(v.cache_mu);
        cached = v.cached;
        v.cached = nullptr;
        v.cached_serial = 0;
    }
    xdecref(cached);
    OwnedRef removed = hamt_remove(ctx_of(cur.get()).vars.get(), self);
    // The entry can already be gone, for example when an earlier token's reset removed it. The
    // token stays used in that case.
    if (!removed) {
        DZ_TRY(OwnedRef r, object_repr(vm, self));
        return new_exception_msg(vm, vm.ctx->exc_LookupError, as_wtf8(r.get()));
    }
    return {};
}

ObjResult var_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_CHECK(var_downcast(vm, pair.first.get()));
    // Checked here because var_reset_with reads the token's payload without a check.
    if (!payload_of<ContextToken>(pair.second.get())) return new_downcast_type_error(vm, token_class(), pair.second.get());
    DZ_CHECK(var_reset_with(vm, pair.first.get(), pair.second.get()));
    return none_object(vm);
}

ObjResult var_name_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyContextVar * v, var_downcast(vm, self));
    return v->name.clone();
}

const PyMethodDef kContextVarMethods[] = {
    {"get", &var_get, kFast, "get($self, default=<unrepresentable>, /)\n--\n\n"},
    {"set", &var_set, methflags::METHOD | methflags::O, "set($self, value, /)\n--\n\n"},
    {"reset", &var_reset, methflags::METHOD | methflags::O, "reset($self, token, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

// ---- Token ------------------------------------------------------------------------------

ObjResult token_repr_text(VirtualMachine& vm, ObjectHeader* token) {
    ContextToken& tk = *payload_unchecked<ContextToken>(token);
    std::string out = "<Token";
    // A used token for a variable named x prints like <Token used var=<ContextVar name='x' at
    // 0x1000> at 0x2000>.
    if (tk.used.load(std::memory_order_acquire)) out += " used";
    OwnedRef var = tk.var.get();
    out += " var=";
    if (var) {
        DZ_TRY(OwnedRef r, object_repr(vm, var.get()));
        out += as_wtf8(r.get());
    } else {
        out += "None";
    }
    out += " at " + address_text(token) + ">";
    return new_str(out);
}

CallResult<ContextToken*> token_downcast(VirtualMachine& vm, ObjectHeader* o) {
    auto* t = payload_of<ContextToken>(o);
    if (!t) return new_downcast_type_error(vm, token_class(), o);
    return t;
}

ObjResult token_repr(VirtualMachine& vm, ObjectHeader* self) {
    DZ_CHECK(token_downcast(vm, self));
    return token_repr_text(vm, self);
}

// Blocks creation from Python code. make_token allocates the object directly and does not pass
// through here.
ObjResult token_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return new_runtime_error(vm, "Tokens can only be created by ContextVars");
}

ObjResult token_enter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(token_downcast(vm, self.get()));
    // Returning the token itself is what lets `with var.set(value) as token:` bind it.
    return self;
}

ObjResult token_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Takes exactly self plus the three exception arguments. These are skipped because the
    // variable is reset whether or not the block raised.
    ArgBinder b(vm, args, d, 4, 4);
    OwnedRef self = b.required();
    b.skip();
    b.skip();
    b.skip();
    DZ_CHECK(b.finish());
    DZ_TRY(ContextToken * t, token_downcast(vm, self.get()));
    OwnedRef var = t->var.get();
    if (!var) return new_runtime_error(vm, "the token has been cleared");
    DZ_CHECK(var_reset_with(vm, var.get(), self.get()));
    // None is falsy, so an exception from the with block goes on propagating.
    return none_object(vm);
}

ObjResult token_var_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(ContextToken * t, token_downcast(vm, self));
    OwnedRef v = t->var.get();
    return v ? std::move(v) : none_object(vm);
}

ObjResult token_old_value_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(ContextToken * t, token_downcast(vm, self));
    OwnedRef v = t->old_value.get();
    // The marker class itself stands for "no earlier value", which keeps it distinct from an old
    // value of None.
    return v ? std::move(v) : OwnedRef::borrow(token_missing_class());
}

const PyMethodDef kTokenMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"__enter__", &token_enter, kNoArgs, "__enter__($self, /)\n--\n\n"},
    {"__exit__", &token_exit, kFast, "__exit__($self, ty, val, tb, /)\n--\n\n"},
};

ObjResult missing_repr(VirtualMachine&, ObjectHeader*) { return new_str("<Token.MISSING>"); }

// ---- classes ----------------------------------------------------------------------------

ObjectHeader* make_context_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_contextvars.Context";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::MAPPING;
    rec.basic_size = sizeof(PyContext);
    rec.tp_new = &ctx_new;
    rec.tp_richcompare = &ctx_richcompare;
    // Contexts compare by contents and can change, so hashing is refused.
    rec.tp_hash = &hash_not_implemented;
    rec.tp_iter = &ctx_iter;
    rec.as_mapping.mp_length = &ctx_len;
    rec.as_mapping.mp_subscript = &ctx_getitem;
    rec.as_sequence.sq_contains = &ctx_contains;
    rec.methods = kContextMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kContextMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_contextvars");
    return cls;
}

}  // namespace

ObjectHeader* context_var_class() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together; later calls return the same class.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_contextvars.ContextVar";
        rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(PyContextVar);
        rec.tp_new = &var_new;
        rec.tp_repr = &var_repr;
        rec.tp_hash = &var_hash;
        rec.methods = kContextVarMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kContextVarMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "name", &var_name_get);
        finish_type_init(c, "_contextvars");
        return c;
    }();
    return cls;
}

namespace {

ObjectHeader* token_missing_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "Token.MISSING";
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.tp_repr = &missing_repr;
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        finish_type_init(c, "_contextvars");
        return c;
    }();
    return cls;
}

ObjectHeader* token_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "_contextvars.Token";
        // There is no BASETYPE flag here, unlike Context and ContextVar, so Token cannot be
        // subclassed.
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(ContextToken);
        rec.tp_new = &token_new;
        rec.tp_repr = &token_repr;
        rec.methods = kTokenMethods;
        rec.method_count = static_cast<uint32_t>(std::size(kTokenMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        add_property(c, "old_value", &token_old_value_get);
        add_property(c, "var", &token_var_get);
        finish_type_init(c, "_contextvars");
        return c;
    }();
    return cls;
}

// ---- the module ------------------------------------------------------------------------

ObjResult mod_copy_context(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Minimum and maximum are both d.bound, so just the arguments supplied by binding are
    // accepted; they are then skipped because the function needs none of them.
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    return copy_current_context(vm);
}

const PyMethodDef kContextvarsFunctions[] = {
    {"copy_context", &mod_copy_context, methflags::NOARGS, "copy_context()"},
};

VoidResult contextvars_exec(VirtualMachine& vm, ObjectHeader* module) {
    (void)var_map_class();
    const std::pair<const char*, ObjectHeader*> classes[] = {
        {"Context", context_class()}, {"ContextVar", context_var_class()}, {"Token", token_class()}};
    // Failing to publish one of the three classes ends the process, whereas failing to read Token
    // back below is returned as an ordinary error.
    for (const auto& [name, cls] : classes)
        if (set_attr(vm, module, intern_str(name), cls).is_err()) fatal_fault("_contextvars: module set-up failed");
    DZ_TRY(OwnedRef tok, get_attr_str(vm, module, "Token"));
    // The marker is attached after the loop because its value is a class object, built separately
    // from Token.
    type_set_attr(tok.get(), intern_str("MISSING"), OwnedRef::borrow(token_missing_class()));
    return {};
}

}  // namespace

ObjectHeader* context_class() {
    static ObjectHeader* const cls = make_context_class();
    return cls;
}

// The 1 is the number of entries in kContextvarsFunctions and has to change along with that table.
const PyModuleDef kContextvarsModuleDef = {"_contextvars", kContextvarsFunctions, 1, "Context Variables", nullptr,
                                           &contextvars_exec};

}  // namespace dz
