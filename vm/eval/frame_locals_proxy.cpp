// FrameLocalsProxy: the write-through mapping view of a frame's variables.
// Reading a name finds the frame's local, cell or free-variable slot of that
// name; writing stores into the slot (into the cell for cell and free
// variables); other names live in the frame object's extra-locals dict.
// Values a write displaces from a slot are kept by the frame object until it
// is cleared, so code still running in the frame never sees them freed, and
// every slot is exchanged atomically.
#include <algorithm>

#include <fmt/format.h>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/cell.h"
#include "runtime/call/method_def.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/dict_storage.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame_locals.h"

namespace dz {

// Gives Python code a live mapping over a frame's variables, holding nothing but a reference to
// the frame object. An operation on the variables first goes through enter, which checks the
// proxy's type and obtains a FrameAccess; that object must stay in scope for as long as the slots
// are used. find_slot then decides whether a name belongs to a slot, and names without one go to
// the extra-locals dict. That dict's pointer and the list of displaced values are shared between
// threads under extras_mu, which is held only briefly and not while dict operations run.
struct PyFrameLocalsProxy {
    static const ObjectVTable vtable;
    OwnedRef frame;
};

namespace {

// The frame can refer back to its proxy, for instance when a local variable holds the result of
// f_locals, so the collector has to see this edge to find the cycle.
void proxy_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyFrameLocalsProxy>(o);
    if (p->frame) visit(p->frame.get(), ctx);
}
// Hands the reference to the collector's list instead of dropping it here, so the frame is not
// destroyed in the middle of clearing.
void proxy_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyFrameLocalsProxy>(o);
    if (p->frame) out.push_back(p->frame.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyFrameLocalsProxy, &proxy_traverse, &proxy_clear);

// Takes its own reference to the frame. The caller must pass a real frame object, as nothing is
// checked here and enter casts without a test; proxy_new does the check for callers from Python.
ObjResult new_frame_locals_proxy(VirtualMachine& vm, ObjectHeader* frame) {
    PyFrameLocalsProxy p;
    p.frame = OwnedRef::borrow(frame);
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(vm.ctx->FrameLocalsProxy_type));
    // Tracking comes after the payload is in place, so the collector does not traverse a
    // half-built object.
    gc_track(obj.get());
    return obj;
}

namespace {

ObjResult none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

bool is_proxy(ObjectHeader* o) { return payload_of<PyFrameLocalsProxy>(o) != nullptr; }

CallResult<PyFrameLocalsProxy*> as_proxy(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyFrameLocalsProxy>(vm, o, vm.ctx->FrameLocalsProxy_type);
}

// The frame object behind a proxy, with access to its variables granted
// (held until `access` goes).
CallResult<PyFrameObject*> enter(VirtualMachine& vm, ObjectHeader* self, FrameAccess& access) {
    // The type test comes first because the payload is read straight afterwards.
    DZ_TRY(PyFrameLocalsProxy * p, as_proxy(vm, self));
    PyFrameObject* fo = payload_unchecked<PyFrameObject>(p->frame.get());
    // A refusal leaves here as an error, before the caller has a pointer through which to touch
    // the variables.
    DZ_CHECK(access.begin(vm, fo));
    return fo;
}

// Slot indexes are unsigned 32-bit values carried in an int64_t, so -1 cannot collide with one.
constexpr int64_t kNoSlot = -1;

// The slot named `key`: for a read, one that holds a value; for a write,
// one that is not hidden. kNoSlot when none matches.
CallResult<int64_t> find_slot(VirtualMachine& vm, const FrameSlots& s, ObjectHeader* key, bool for_read) {
    // Hashing comes before the loop, so an unhashable key raises its error even for a frame
    // without variables.
    DZ_TRY(int64_t h, object_hash(vm, key));
    for (uint32_t k = 0; k < s.count; ++k) {
        ObjectHeader* name = s.code->localsplus_names[k].get();
        // Differing hashes rule a name out cheaply; only equal ones lead to objects_equal, which
        // can run Python code for keys of a user's class.
        if (str_hash(name) != h) continue;
        // The very same string object needs no comparison.
        if (name != key) {
            DZ_TRY(bool eq, objects_equal(vm, name, key));
            if (!eq) continue;
        }
        // A slot beyond the end of the kinds table counts as a plain local.
        uint8_t kind = k < s.code->localsplus_kinds.size() ? s.code->localsplus_kinds[k] : 0;
        // The two modes skip different slots. A read passes over an unbound slot but accepts a
        // hidden one that holds a value; a write passes over hidden slots but accepts an unbound
        // one, which is how a store can bind it. The search goes on after a skip, so another slot
        // of the same name can still match.
        if (for_read ? !frame_slot_value(s, k) : (kind & kSlotHidden) != 0) continue;
        return int64_t(k);
    }
    return kNoSlot;
}

// Returns a reference of its own, or null if no extra name was ever stored. Callers work on the
// dict after the lock is released, since hashing and comparing keys can run Python code that comes
// back to this frame.
OwnedRef extra_locals(PyFrameObject* fo) {
    MutexGuard g(fo->extras_mu);
    return fo->extra_locals.clone();
}

// Every (name, value) pair: the bound slots in slot order, then the extra
// locals in their order.
std::vector<std::pair<OwnedRef, OwnedRef>> items_of(PyFrameObject* fo) {
    std::vector<std::pair<OwnedRef, OwnedRef>> out;
    FrameSlots s = frame_slots(fo);
    // The test is on the variable's value, so a slot whose cell is empty is left out just like an
    // empty slot.
    for (uint32_t k = 0; k < s.count; ++k)
        if (OwnedRef v = frame_slot_value(s, k)) out.emplace_back(s.code->localsplus_names[k].clone(), std::move(v));
    if (OwnedRef extra = extra_locals(fo)) {
        uint32_t pos = 0;
        OwnedRef key, value;
        // pos is the cursor that dict_next_entry advances; key and value are moved out and filled
        // again on each turn.
        while (dict_next_entry(dict_storage_of(extra.get()), pos, &key, &value))
            out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// The variables as a new dict: the bound slots, then the extra locals
// whose names no bound slot has.
ObjResult as_dict(VirtualMachine& vm, PyFrameObject* fo) {
    OwnedRef d = new_dict_object();
    FrameSlots s = frame_slots(fo);
    for (uint32_t k = 0; k < s.count; ++k)
        if (OwnedRef v = frame_slot_value(s, k))
            DZ_CHECK(dict_set_item(vm, d.get(), s.code->localsplus_names[k].get(), v.get()));
    // The final false keeps entries already present, so a bound slot wins over an extra local of
    // the same name.
    if (OwnedRef extra = extra_locals(fo)) DZ_CHECK(dict_update_from(vm, d.get(), extra.get(), false));
    return d;
}

// proxy[key], or null when the key is absent.
ObjResult lookup(VirtualMachine& vm, PyFrameObject* fo, ObjectHeader* key) {
    FrameSlots s = frame_slots(fo);
    DZ_TRY(int64_t k, find_slot(vm, s, key, true));
    // Slots take precedence. An unbound local is not found above and falls through to the extra
    // locals, where it is normally absent as well.
    if (k != kNoSlot) return frame_slot_value(s, uint32_t(k));
    OwnedRef extra = extra_locals(fo);
    if (!extra) return OwnedRef();
    return dict_get_item(vm, extra.get(), key);
}

// Writes to the slot of that name if there is one that is not hidden, even if it is unbound, and
// otherwise to the extra locals. The caller must already hold access to the frame.
VoidResult store(VirtualMachine& vm, PyFrameObject* fo, ObjectHeader* key, ObjectHeader* value) {
    FrameSlots s = frame_slots(fo);
    DZ_TRY(int64_t k, find_slot(vm, s, key, false));
    if (k != kNoSlot) {
        std::atomic_ref<PyStackRef> slot(s.slots[k]);
        uint8_t kind = uint32_t(k) < s.code->localsplus_kinds.size() ? s.code->localsplus_kinds[k] : 0;
        ObjectHeader* cur = stackref_object(slot.load(std::memory_order_acquire));
        // The kind bits alone do not prove that a cell is there, so the object is checked too.
        // Writing into the cell lets closures that share it see the new value; replacing the slot
        // would cut them off.
        if ((kind & (kSlotCell | kSlotFree)) && cur && is_cell(cur)) {
            cell_set(payload_unchecked<PyCell>(cur), OwnedRef::borrow(value));
            return {};
        }
        // Storing the same object again would only add a needless entry to the kept list.
        if (cur == value) return {};
        // The slot owns its reference, so the count goes up before the pointer is published.
        incref(value);
        PyStackRef old = slot.exchange(stackref_owned(value), std::memory_order_acq_rel);
        // An unbound slot had nothing to keep. Otherwise each replaced value adds one entry to
        // kept, so repeated writes hold on to all the earlier values.
        if (old) {
            OwnedRef displaced = stackref_into_object(old);
            MutexGuard g(fo->extras_mu);
            fo->kept.push_back(std::move(displaced));
        }
        return {};
    }
    OwnedRef extra;
    {
        // Checking and creating under one lock stops two threads from each making a dict and
        // losing the other's entry. The insertion itself runs after the lock is dropped, on a
        // reference of its own.
        MutexGuard g(fo->extras_mu);
        if (!fo->extra_locals) fo->extra_locals = new_dict_object();
        extra = fo->extra_locals.clone();
    }
    return dict_set_item(vm, extra.get(), key, value);
}

// Shared by deletion and pop. Both use the write mode of find_slot, so an unbound local gives this
// error too and not a KeyError.
PyErr cannot_remove(VirtualMachine& vm) {
    return new_value_error(vm, "cannot remove local variables from FrameLocalsProxy");
}

// ---- slots ----------------------------------------------------------------------

ObjResult proxy_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    if (args.npos() != 1)
        return new_type_error(vm, fmt::format("FrameLocalsProxy expected 1 argument, got {}", args.npos()));
    if (!args.kwargs.empty()) return new_type_error(vm, "FrameLocalsProxy() takes no keyword arguments");
    ObjectHeader* frame = args.args[0];
    // The other methods cast the stored frame unchecked, so a wrong argument has to be stopped
    // here.
    if (!payload_of<PyFrameObject>(frame)) return new_type_error(vm, "FrameLocalsProxy expected a frame");
    PyFrameLocalsProxy p;
    p.frame = OwnedRef::borrow(frame);
    // Uses cls rather than the fixed type, so that a subclass gets instances of its own.
    OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(cls));
    gc_track(obj.get());
    return obj;
}

ObjResult proxy_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, self, access));
    DZ_TRY(OwnedRef v, lookup(vm, fo, key));
    // lookup reports an absent key as null; the choice of KeyError is made here, while get and
    // setdefault choose otherwise.
    if (!v) return new_key_error(vm, key);
    return v;
}

VoidResult proxy_setitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key, ObjectHeader* value) {
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, self, access));
    // A null value is how the slot protocol spells del proxy[key]; what follows handles only that.
    if (value) return store(vm, fo, key, value);
    FrameSlots s = frame_slots(fo);
    DZ_TRY(int64_t k, find_slot(vm, s, key, false));
    if (k != kNoSlot) return cannot_remove(vm);
    OwnedRef extra = extra_locals(fo);
    if (!extra) return new_key_error(vm, key);
    // Only extra locals can be removed. A result of false means the dict lacked the key, which is
    // a KeyError as for a dict.
    DZ_TRY(bool removed, dict_del_item(vm, extra.get(), key));
    if (!removed) return new_key_error(vm, key);
    return {};
}

CallResult<bool> proxy_contains(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, self, access));
    FrameSlots s = frame_slots(fo);
    // Read mode makes an unbound local count as absent, in line with proxy_getitem.
    DZ_TRY(int64_t k, find_slot(vm, s, key, true));
    if (k != kNoSlot) return true;
    OwnedRef extra = extra_locals(fo);
    if (!extra) return false;
    DZ_TRY(OwnedRef v, dict_get_item(vm, extra.get(), key));
    return bool(v);
}

// Counts bound slots and adds the size of the extra dict: three locals of which one is unbound,
// plus two extra names, give 4.
CallResult<int64_t> proxy_len(VirtualMachine& vm, ObjectHeader* self) {
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, self, access));
    FrameSlots s = frame_slots(fo);
    int64_t n = 0;
    for (uint32_t k = 0; k < s.count; ++k)
        if (frame_slot_value(s, k)) ++n;
    if (OwnedRef extra = extra_locals(fo)) n += dict_len(extra.get());
    return n;
}

enum class Part { Keys, Values, Items };

// Builds the complete list while access is held. The access ends on return, so the result is a
// snapshot that later writes to the frame do not change.
ObjResult list_of(VirtualMachine& vm, ObjectHeader* self, Part part, bool reversed = false) {
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, self, access));
    std::vector<std::pair<OwnedRef, OwnedRef>> items = items_of(fo);
    std::vector<OwnedRef> out;
    out.reserve(items.size());
    for (auto& [k, v] : items) {
        // items is a private copy, so its references can be moved out instead of counted again.
        if (part == Part::Keys) out.push_back(std::move(k));
        else if (part == Part::Values) out.push_back(std::move(v));
        else out.push_back(new_tuple_pair(std::move(k), std::move(v)));
    }
    if (reversed) std::reverse(out.begin(), out.end());
    return new_list_object(std::move(out));
}

// Iterates over a snapshot of the keys, so adding names during the loop neither disturbs it nor
// shows up in it.
ObjResult proxy_iter(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef keys, list_of(vm, self, Part::Keys));
    return get_iter(vm, keys.get());
}

ObjResult proxy_copy_dict(VirtualMachine& vm, ObjectHeader* self) {
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, self, access));
    return as_dict(vm, fo);
}

ObjResult proxy_repr(VirtualMachine& vm, ObjectHeader* self) {
    // A frame whose local holds its own proxy would recurse without end; the inner visit prints
    // {...} instead.
    if (!repr_guard_enter(self)) return new_str("{...}");
    ObjResult d = proxy_copy_dict(vm, self);
    // The error is carried along in r and not returned at once, because the guard must be left on
    // failure too. Otherwise the next repr of this proxy would print {...}.
    ObjResult r = d.is_err() ? std::move(d) : object_repr(vm, d.value());
    repr_guard_leave(self);
    return r;
}

ObjResult proxy_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    if (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual)
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    bool eq;
    if (is_proxy(b)) {
        // Two proxies are equal when they view the same frame object, whatever the variables
        // contain; only a dict is compared by content.
        eq = payload_unchecked<PyFrameLocalsProxy>(a)->frame.get() == payload_unchecked<PyFrameLocalsProxy>(b)->frame.get();
    } else if (is_dict(b)) {
        DZ_TRY(OwnedRef d, proxy_copy_dict(vm, a));
        DZ_TRY(bool e, objects_equal(vm, d.get(), b));
        eq = e;
    } else {
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    }
    if (op == PyComparisonOp::NotEqual) eq = !eq;
    return OwnedRef::borrow(eq ? vm.ctx->true_value : vm.ctx->false_value);
}

// A dict of either operand: a dict's copy, a proxy's variables.
ObjResult operand_dict(VirtualMachine& vm, ObjectHeader* o) {
    if (is_proxy(o)) return proxy_copy_dict(vm, o);
    return dict_copy(o);
}

// Serves both operand orders, so either side can be the dict. Any other type yields
// NotImplemented, which lets Python try the other operand.
ObjResult proxy_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    bool ok_a = is_proxy(a) || is_dict(a), ok_b = is_proxy(b) || is_dict(b);
    if (!ok_a || !ok_b) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    DZ_TRY(OwnedRef left, operand_dict(vm, a));
    DZ_TRY(OwnedRef right, operand_dict(vm, b));
    // left is a fresh dict, so neither operand changes. The final true lets the right side win:
    // {'a': 1} | {'a': 2} gives {'a': 2}.
    DZ_CHECK(dict_update_from(vm, left.get(), right.get(), true));
    return left;
}

// Copies every key of `other` (a dict or a proxy) into the proxy.
VoidResult update_from(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    if (!is_dict(other) && !is_proxy(other))
        return new_type_error(vm, "update() argument must be dict or another FrameLocalsProxy");
    // For a proxy this is already a snapshot list, so updating a proxy from itself does not alter
    // what is being iterated.
    DZ_TRY(OwnedRef keys, call_method0(vm, other, "keys"));
    DZ_TRY(OwnedRef it, get_iter(vm, keys.get()));
    while (true) {
        DZ_TRY(OwnedRef key, iter_next(vm, it.get()));
        if (!key) break;
        DZ_TRY(OwnedRef value, get_item_obj(vm, other, key.get()));
        // Access is taken and given up again for each key, after the value has been read from
        // other. An error partway leaves the earlier keys written.
        DZ_CHECK(proxy_setitem(vm, self, key.get(), value.get()));
    }
    return {};
}

ObjResult proxy_ior(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* other) {
    // The operator answers NotImplemented for a foreign type, where the update method raises
    // TypeError.
    if (!is_dict(other) && !is_proxy(other)) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    DZ_CHECK(update_from(vm, self, other));
    // In-place operators assign their result back to the name, so returning self keeps that name
    // bound to the proxy.
    return OwnedRef::borrow(self);
}

// ---- methods --------------------------------------------------------------------

ObjResult m_keys(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return list_of(vm, self.get(), Part::Keys);
}
ObjResult m_values(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return list_of(vm, self.get(), Part::Values);
}
ObjResult m_items(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return list_of(vm, self.get(), Part::Items);
}
// Returns a list of the keys in reverse order, not a lazy iterator.
ObjResult m_reversed(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return list_of(vm, self.get(), Part::Keys, true);
}
ObjResult m_copy(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    return proxy_copy_dict(vm, self.get());
}
// The (key[, default]) arguments of get, setdefault and pop.
struct KeyCall {
    OwnedRef self, key, dflt;  // dflt null when not given
};
CallResult<KeyCall> bind_key_call(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // The limits 2 and 3 count self, which arrives as the first positional argument.
    ArgBinder b(vm, a, d, 2, 3);
    KeyCall c;
    c.self = b.required();
    c.key = b.required();
    // Staying null when omitted lets pop tell a missing default from an explicit None.
    c.dflt = b.optional();
    DZ_CHECK(b.finish());
    return c;
}

ObjResult m_get(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(KeyCall c, bind_key_call(vm, a, d));
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, c.self.get(), access));
    DZ_TRY(OwnedRef v, lookup(vm, fo, c.key.get()));
    if (v) return v;
    return c.dflt ? std::move(c.dflt) : OwnedRef::borrow(vm.ctx->none_value);
}
ObjResult m_setdefault(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(KeyCall c, bind_key_call(vm, a, d));
    // None is filled in before the lookup because store needs a real object to write.
    if (!c.dflt) c.dflt = OwnedRef::borrow(vm.ctx->none_value);
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, c.self.get(), access));
    DZ_TRY(OwnedRef v, lookup(vm, fo, c.key.get()));
    if (v) return v;
    // Runs under the same access as the lookup. An unbound local counts as missing, so this binds
    // it to the default.
    DZ_CHECK(store(vm, fo, c.key.get(), c.dflt.get()));
    return std::move(c.dflt);
}
ObjResult m_pop(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(KeyCall c, bind_key_call(vm, a, d));
    FrameAccess access;
    DZ_TRY(PyFrameObject * fo, enter(vm, c.self.get(), access));
    FrameSlots s = frame_slots(fo);
    // Any slot that is not hidden refuses, even when a default was given.
    DZ_TRY(int64_t k, find_slot(vm, s, c.key.get(), false));
    if (k != kNoSlot) return cannot_remove(vm);
    if (OwnedRef extra = extra_locals(fo)) {
        // The value is fetched before the entry is deleted, and the reference held in v keeps it
        // alive for the caller.
        DZ_TRY(OwnedRef v, dict_get_item(vm, extra.get(), c.key.get()));
        if (v) {
            DZ_CHECK(dict_del_item(vm, extra.get(), c.key.get()));
            return v;
        }
    }
    if (c.dflt) return std::move(c.dflt);
    return new_key_error(vm, c.key.get());
}
ObjResult m_update(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    (void)d;
    if (!a.kwargs.empty()) return new_type_error(vm, "FrameLocalsProxy.update() takes no keyword arguments");
    // The count includes self, so two means one real argument and the message subtracts one.
    if (a.npos() != 2)
        return new_type_error(vm,
                              fmt::format("FrameLocalsProxy.update() takes exactly one argument ({} given)", a.npos() - 1));
    // Both references must be taken before a.clear() gives up the argument list that holds them.
    OwnedRef self = OwnedRef::borrow(a.args[0]), other = OwnedRef::borrow(a.args[1]);
    a.clear();
    // Tested up front because with an empty other no key would be stored, and a wrong self would
    // otherwise go unnoticed.
    DZ_TRY(PyFrameLocalsProxy * p, as_proxy(vm, self.get()));
    (void)p;
    DZ_CHECK(update_from(vm, self.get(), other.get()));
    return none_ref(vm);
}
// Refuses whatever the arguments are, so one function can stand behind both __reduce__ and
// __reduce_ex__.
ObjResult m_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    (void)d;
    a.clear();
    return new_type_error(vm, "cannot pickle 'FrameLocalsProxy' object");
}

// Each doc string opens with a signature closed by the -- line, the form from which CPython-style
// introspection derives a text signature.
const PyMethodDef kProxyMethods[] = {
    {"keys", &m_keys, methflags::METHOD | methflags::NOARGS, "keys($self, /)\n--\n\n"},
    {"values", &m_values, methflags::METHOD | methflags::NOARGS, "values($self, /)\n--\n\n"},
    {"items", &m_items, methflags::METHOD | methflags::NOARGS, "items($self, /)\n--\n\n"},
    {"get", &m_get, methflags::METHOD, "get($self, key, default=None, /)\n--\n\n"},
    {"pop", &m_pop, methflags::METHOD, "pop($self, key, default=<unrepresentable>, /)\n--\n\n"},
    {"setdefault", &m_setdefault, methflags::METHOD, "setdefault($self, key, default=None, /)\n--\n\n"},
    {"copy", &m_copy, methflags::METHOD | methflags::NOARGS, "copy($self, /)\n--\n\n"},
    {"update", &m_update, methflags::METHOD | methflags::KEYWORDS, "update($self, other, /)\n--\n\n"},
    {"__reversed__", &m_reversed, methflags::METHOD | methflags::NOARGS, "__reversed__($self, /)\n--\n\n"},
    {"__reduce__", &m_reduce, methflags::METHOD | methflags::KEYWORDS, "__reduce__($self, /)\n--\n\n"},
    {"__reduce_ex__", &m_reduce, methflags::METHOD | methflags::KEYWORDS, "__reduce_ex__($self, protocol, /)\n--\n\n"},
};

void fill_proxy_slots(TypeSlotRecord& r) {
    r.tp_new = &proxy_new;
    r.tp_repr = &proxy_repr;
    // A proxy is mutable and compares with dicts by content, so like a dict it has no hash.
    r.tp_hash = &hash_not_implemented;
    r.tp_richcompare = &proxy_richcompare;
    r.tp_iter = &proxy_iter;
    r.as_mapping.mp_length = &proxy_len;
    r.as_mapping.mp_subscript = &proxy_getitem;
    r.as_mapping.mp_ass_subscript = &proxy_setitem;
    r.as_sequence.sq_contains = &proxy_contains;
    // One function fills both directions because proxy_or checks its two operands alike.
    r.as_number.nb_or = r.as_number.nb_or_right = &proxy_or;
    r.as_number.nb_inplace_or = &proxy_ior;
    r.methods = kProxyMethods;
    r.method_count = std::size(kProxyMethods);
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(FrameLocalsProxy_type, fill_proxy_slots);

}  // namespace dz
