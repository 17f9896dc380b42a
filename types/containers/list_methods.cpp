// The named methods of list and the routines behind them.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"

namespace dz {

namespace {

// ValueError "'<str(value)>' is not in list" (or the error of str()).
PyErr not_in_list(VirtualMachine& vm, ObjectHeader* value) {
    // Turning the value into text can run Python code, so callers must not hold the list's lock
    // here; list_remove and list_index both arrive with it released.
    ObjResult s = object_str(vm, value);
    if (s.is_err()) return s.take_err();
    return new_value_error(vm, fmt::format("'{}' is not in list", as_wtf8(s.value())));
}

}  // namespace

// A negative index counts from the end, and whatever is still out of range is clamped instead of
// refused. With three items, -1 becomes 2, -10 becomes -7 and then 0, and 99 becomes 3, which
// appends.
VoidResult list_insert(VirtualMachine& vm, PyList& l, int64_t index, OwnedRef value) {
    list_write_lock(l);
    const int64_t n = static_cast<int64_t>(l.items.size());
    if (index < 0) index += n;
    index = std::clamp<int64_t>(index, 0, n);
    // Room is made before value.release(), so on failure `value` still owns its reference and
    // drops it on return. It also means the insert below need not allocate while the lock is held
    // without a guard object.
    if (!list_reserve_more(l.items, 1)) {
        l.lock.unlock();
        return new_memory_error(vm);
    }
    l.items.insert(l.items.begin() + index, value.release());
    l.lock.unlock();
    return VoidResult();
}

// Errors are only noted as text while the lock is held; the exception object is built after
// unlocking. A failed pop still counts as a mutation, because list_write_lock bumps the counter
// before the checks.
ObjResult list_pop(VirtualMachine& vm, PyList& l, bool has_index, int64_t index) {
    const char* error = nullptr;
    ObjectHeader* item = nullptr;
    list_write_lock(l);
    const int64_t n = static_cast<int64_t>(l.items.size());
    if (n == 0) {
        error = "pop from empty list";
    } else {
        // Unlike list_insert, nothing is clamped. With three items, no index gives 2, -3 gives 0,
        // and both -4 (which becomes -1) and 3 are out of range.
        int64_t pos = !has_index ? n - 1 : index < 0 ? index + n : index;
        if (pos < 0 || pos >= n) {
            error = "pop index out of range";
        } else {
            // The list's own reference moves to `item`; erase drops only the pointer, so adopt
            // below takes it over without touching the count.
            item = l.items[pos];
            l.items.erase(l.items.begin() + pos);
        }
    }
    l.lock.unlock();
    if (error) return new_index_error(vm, error);
    return OwnedRef::adopt(item);
}

VoidResult list_remove(VirtualMachine& vm, PyList& l, ObjectHeader* value) {
    for (;;) {
        OwnedRef found;
        // The stop is not taken from the current length, since the list may change while the
        // comparisons run.
        DZ_TRY(int64_t i, list_find_value_in_range(vm, l, value, 0, kSeqIndexMax, &found));
        if (i < 0) return not_in_list(vm, value);
        // The comparison ran without the lock: remove only when the matched
        // item is still at that position, else search again.
        ObjectHeader* removed = nullptr;
        list_write_lock(l);
        // Comparing addresses is enough because `found` keeps the matched object alive, so no new
        // object can have taken its address. The bounds test comes first since the list may have
        // shrunk.
        if (static_cast<uint64_t>(i) < l.items.size() && l.items[i] == found.get()) {
            removed = l.items[i];
            l.items.erase(l.items.begin() + i);
        }
        l.lock.unlock();
        if (removed) {
            // This gives up the reference the list held. `found` still has its own, so the object
            // outlives this call and can be freed only when `found` goes out of scope, also after
            // unlocking.
            decref(removed);
            return VoidResult();
        }
    }
}

// The length is sampled once to resolve the bounds, and the list may change after that. The result
// is a position in the whole list, not an offset from start.
ObjResult list_index(VirtualMachine& vm, PyList& l, ObjectHeader* value, ObjectHeader* start,
                     ObjectHeader* stop) {
    DZ_TRY(SearchBounds b, resolve_search_bounds(vm, start, stop, list_length(l)));
    DZ_TRY(int64_t i, list_find_value_in_range(vm, l, value, b.start, b.stop));
    if (i < 0) return not_in_list(vm, value);
    return int_from_i64(i);
}

// Takes the lock anew for each item and rereads the length each time, so a comparison that shrinks
// or grows the list cannot cause a read past the end. The count then reflects the list as it was
// met step by step, not one fixed state.
ObjResult list_count(VirtualMachine& vm, PyList& l, ObjectHeader* value) {
    int64_t count = 0;
    for (size_t i = 0;; ++i) {
        OwnedRef item;
        {
            ReadGuard g(l.lock);
            if (i >= l.items.size()) break;
            ObjectHeader* p = l.items[i];
            // The same object counts as a match without calling its equality, so a NaN object is
            // counted when searched for by itself.
            if (p == value) {
                ++count;
                continue;
            }
            // The item needs its own reference because the guard ends with this block, and the
            // comparison may remove it from the list.
            item = OwnedRef::borrow(p);
        }
        DZ_TRY(bool eq, compare_truth(vm, item.get(), value, PyComparisonOp::Equal));
        if (eq) ++count;
    }
    return int_from_i64(count);
}

// Swapping with an empty vector detaches items and storage in one short step. If releasing an item
// runs code that uses this list, that code finds it already empty and unlocked.
void list_clear(PyList& l) {
    std::vector<ObjectHeader*> old;
    list_write_lock(l);
    old.swap(l.items);
    l.lock.unlock();
    for (ObjectHeader* p : old) decref(p);
}

// Only pointers move, so no reference count changes, but it still counts as a mutation that a
// running sort can detect.
void list_reverse(PyList& l) {
    list_write_lock(l);
    std::reverse(l.items.begin(), l.items.end());
    l.lock.unlock();
}

// Uses capacity, not length, so spare room is included: a capacity of 4 gives 36, and a list
// without storage gives 20.
uint32_t list_sizeof(PyList& l) {
    ReadGuard g(l.lock);
    return static_cast<uint32_t>(20 + 4 * l.items.capacity());
}

// ---- the method table -------------------------------------------------------------------------

namespace {

// The returned pointer carries no reference, so the caller must keep `self` alive while using it.
CallResult<PyList*> take_list(VirtualMachine& vm, ObjectHeader* self) {
    PyList* l = payload_of<PyList>(self);
    if (!l || !object_is_instance_of_type(self, vm.ctx->list_type))
        return new_downcast_type_error(vm, vm.ctx->list_type, self);
    return l;
}

// Declares `var` in the calling function and returns from that function on error, so it must stand
// where a declaration is allowed.
#define DZ_BIND_SELF(var, self_ref)                  \
    DZ_TRY(PyList * var, take_list(vm, self_ref.get()))

ObjResult m_append(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_BIND_SELF(l, p.first);
    DZ_CHECK(list_append_checked(vm, *l, std::move(p.second)));
    return none_object(vm);
}

// The direct entries: an exact-count call on a list receiver, else declined.
ObjResult append_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    PyList* l = nargs == 2 ? payload_of<PyList>(args[0]) : nullptr;
    if (!l || !object_is_instance_of_type(args[0], vm.ctx->list_type)) return nullptr;
    DZ_CHECK(list_append_checked(vm, *l, OwnedRef::borrow(args[1])));
    return none_object(vm);
}

// nargs includes the receiver, so only pop() without an index is handled; pop(i) has two arguments
// and is declined. The -1 is ignored because has_index is false.
ObjResult pop_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    PyList* l = nargs == 1 ? payload_of<PyList>(args[0]) : nullptr;
    if (!l || !object_is_instance_of_type(args[0], vm.ctx->list_type)) return nullptr;
    return list_pop(vm, *l, false, -1);
}

ObjResult extend_direct(VirtualMachine& vm, ObjectHeader* const* args, size_t nargs) {
    PyList* l = nargs == 2 ? payload_of<PyList>(args[0]) : nullptr;
    if (!l || !object_is_instance_of_type(args[0], vm.ctx->list_type)) return nullptr;
    DZ_CHECK(list_extend_from_iterable(vm, *l, args[1]));
    return none_object(vm);
}

ObjResult m_extend(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_BIND_SELF(l, p.first);
    DZ_CHECK(list_extend_from_iterable(vm, *l, p.second.get()));
    return none_object(vm);
}

ObjResult m_insert(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef index = b.required();
    OwnedRef value = b.required();
    DZ_CHECK(b.finish());
    DZ_BIND_SELF(l, self);
    // Converted before list_insert takes the lock, so a failed conversion leaves the list
    // untouched. Clamping happens later, against the length at that moment.
    DZ_TRY(int64_t i, int_to_native_int(vm, index.get()));
    DZ_CHECK(list_insert(vm, *l, i, std::move(value)));
    return none_object(vm);
}

ObjResult m_clear(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_BIND_SELF(l, self);
    list_clear(*l);
    return none_object(vm);
}

ObjResult m_copy(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_BIND_SELF(l, self);
    // The copy is shallow: both lists refer to the same items.
    return new_list_object(list_snapshot(*l));
}

ObjResult m_sizeof(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_BIND_SELF(l, self);
    return new_int_u32(list_sizeof(*l));
}

ObjResult m_reverse(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_BIND_SELF(l, self);
    list_reverse(*l);
    return none_object(vm);
}

ObjResult m_reversed(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    // Needed only for its type check, since the iterator is made from the object and not from the
    // payload.
    DZ_BIND_SELF(l, self);
    (void)l;
    return list_reversed_iter(vm, self.get());
}

ObjResult m_getitem(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_BIND_SELF(l, p.first);
    (void)l;
    return list_subscript(vm, p.first.get(), p.second.get());
}

ObjResult m_count(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_BIND_SELF(l, p.first);
    return list_count(vm, *l, p.second.get());
}

ObjResult m_index(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 4);
    OwnedRef self = b.required();
    OwnedRef value = b.required();
    OwnedRef start = b.optional();
    OwnedRef stop = b.optional();
    DZ_CHECK(b.finish());
    DZ_BIND_SELF(l, self);
    return list_index(vm, *l, value.get(), start.get(), stop.get());
}

ObjResult m_pop(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 2);
    OwnedRef self = b.required();
    OwnedRef index = b.optional();
    DZ_CHECK(b.finish());
    DZ_BIND_SELF(l, self);
    int64_t i = -1;
    if (index) {
        DZ_TRY(i, int_to_native_int(vm, index.get()));
    }
    // The cast tests whether an index was passed, not its value, so pop(0) still removes the first
    // item.
    return list_pop(vm, *l, static_cast<bool>(index), i);
}

ObjResult m_remove(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_BIND_SELF(l, p.first);
    DZ_CHECK(list_remove(vm, *l, p.second.get()));
    return none_object(vm);
}

ObjResult m_sort(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    OwnedRef key = b.keyword_only("key");
    OwnedRef reverse = b.keyword_only("reverse");
    DZ_CHECK(b.finish());
    DZ_BIND_SELF(l, self);
    bool rev = false;
    if (reverse) {
        DZ_TRY(rev, arg_to_bool(vm, reverse.get()));
    }
    // The raw pointer stays valid during the sort because `key` holds the reference until this
    // function returns.
    ObjectHeader* k = key && key.get() != vm.ctx->none_value ? key.get() : nullptr;
    DZ_CHECK(list_sort(vm, *l, k, rev));
    return none_object(vm);
}

constexpr uint32_t kM = methflags::METHOD;

}  // namespace

// Constants at namespace scope are private to their source file by default; extern makes the table
// visible to others. Rows without a fifth entry have no direct function.
extern const PyMethodDef kListMethods[] = {
    {"append", &m_append, kM | methflags::O, "append($self, object, /)\n--\n\n", &append_direct},
    {"extend", &m_extend, kM | methflags::O, "extend($self, iterable, /)\n--\n\n", &extend_direct},
    {"insert", &m_insert, kM | methflags::FASTCALL, "insert($self, index, object, /)\n--\n\n"},
    {"clear", &m_clear, kM | methflags::NOARGS, "clear($self, /)\n--\n\n"},
    {"copy", &m_copy, kM | methflags::NOARGS, "copy($self, /)\n--\n\n"},
    {"__sizeof__", &m_sizeof, kM | methflags::NOARGS, "__sizeof__($self, /)\n--\n\n"},
    {"reverse", &m_reverse, kM | methflags::NOARGS, "reverse($self, /)\n--\n\n"},
    {"__reversed__", &m_reversed, kM | methflags::NOARGS, "__reversed__($self, /)\n--\n\n"},
    {"__getitem__", &m_getitem, kM | methflags::O | methflags::COEXIST,
     "__getitem__($self, index, /)\n--\n\nReturn self[index]."},
    {"count", &m_count, kM | methflags::O, "count($self, value, /)\n--\n\n"},
    {"index", &m_index, kM | methflags::FASTCALL, "index($self, needle, range, /)\n--\n\n"},
    {"pop", &m_pop, kM | methflags::FASTCALL, "pop($self, index, /)\n--\n\n", &pop_direct},
    {"remove", &m_remove, kM | methflags::O, "remove($self, value, /)\n--\n\n"},
    {"sort", &m_sort, kM | methflags::O, "sort($self, options, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};
// Computed from the array, so it follows when rows are added or removed.
extern const uint32_t kListMethodCount = std::size(kListMethods);

}  // namespace dz
