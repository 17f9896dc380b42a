// The dict class: payload, slot functions and the routines behind its methods.
//
// An object is "a dict" when it carries the PyDict payload (instances of
// subclasses included) and "exactly a dict" when its class is the dict class.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/containers/dict_storage.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;
enum class PyComparisonOp : uint8_t;

struct PyDict {
    static const ObjectVTable vtable;
    DictStorage storage;

    PyDict() = default;
    PyDict(PyDict&& o) noexcept : storage(std::move(o.storage)) {}
};

inline DictStorage& dict_storage_of(ObjectHeader* d) {
    return payload_unchecked<PyDict>(d)->storage;
}
bool is_exact_dict(ObjectHeader* o);

// Marks `d` as the namespace of a builtins module (the lifecycle calls this
// when it creates the module): every later store into it through item
// assignment or dict_set_item adds one to the "builtin_dict" rare-event
// counter.
void dict_mark_builtins_namespace(ObjectHeader* d);
uint32_t builtin_dict_event_count();
void reset_builtin_dict_event_count();
// Counts a store into `d` when it is a builtins namespace.
inline void dict_note_store(ObjectHeader* d);

// A new empty exact dict.
OwnedRef new_empty_dict();
// A new empty exact dict for the attributes of an instance: its first
// insertion makes room for `first_room` entries (0: two, as a plain instance
// often holds two or three attributes), the next for what its index table
// takes.
OwnedRef new_instance_dict(uint8_t first_room = 0);
// A new exact dict taking over `s` (which no other thread can see).
OwnedRef new_dict_from_storage(DictStorage&& s);
// dict.__new__: an empty instance of `cls` (dict or a subclass of it).
ObjResult dict_new_instance(VirtualMachine& vm, ObjectHeader* cls);

// ---- operations of the class (d must be a dict) -------------------------------------
// d[key]: the value, else the class's __missing__(key), else KeyError(key).
ObjResult dict_subscript(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key);
// d[key] = value, or del d[key] when value is null (KeyError when absent).
VoidResult dict_ass_subscript(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                              ObjectHeader* value);
CallResult<bool> dict_contains_key(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key);
// d.get(key, dflt): dflt null means None.
ObjResult dict_get(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key, ObjectHeader* dflt);
ObjResult dict_setdefault(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key,
                          ObjectHeader* dflt);
// d.pop(key[, dflt]): dflt null means "not given".
ObjResult dict_pop(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key, ObjectHeader* dflt);
ObjResult dict_popitem(VirtualMachine& vm, ObjectHeader* d);
// A new exact dict with the same layout.
OwnedRef dict_copy(ObjectHeader* d);
void dict_clear(ObjectHeader* d);
ObjResult dict_sizeof(VirtualMachine& vm, ObjectHeader* d);
// dict(x) / d.update(x) / d |= x; without override present keys are kept.
VoidResult dict_update_from(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* other,
                            bool override_existing);
// Every entry of the dict `src` into `target`, with the stored hashes;
// RuntimeError "dict mutated during update" when src's keys change meanwhile.
VoidResult dict_merge_dict(VirtualMachine& vm, DictStorage& target, ObjectHeader* src,
                           bool override_existing);
// d.update(other, **kwargs) and dict.__init__: other may be null; kwargs are
// (name, value) pairs stored in order.
VoidResult dict_update_with_kwargs(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* other,
                                   const std::vector<std::pair<ObjectHeader*, ObjectHeader*>>& kwargs);
// dict(x): a new exact dict filled from a mapping or an iterable of pairs.
ObjResult dict_from_object(VirtualMachine& vm, ObjectHeader* x);
// cls.fromkeys(iterable, value): value null means None.
ObjResult dict_fromkeys(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* iterable,
                        ObjectHeader* value);

// ---- snapshots and walks ----------------------------------------------------------------
// One live entry copied out of a dict: new references and the stored hash.
struct DictEntryCopy {
    OwnedRef key;
    OwnedRef value;
    int64_t hash;
};
// Every live entry of the dict `d`, in order, copied in one hold of its
// lock (the references are released by the caller, outside it); `shape`,
// when given, receives the storage shape at that moment.
std::vector<DictEntryCopy> dict_entries_vec(ObjectHeader* d, DictSize* shape = nullptr);
// True when iterating `o` is a dict's own iteration: `o` is exactly a dict,
// or an instance of a subclass that keeps dict's __iter__.
bool dict_iterates_natively(VirtualMachine& vm, ObjectHeader* o);
// True when `o` is a dict read through dict's own __iter__, keys() and
// __getitem__ (exactly a dict, or a subclass overriding none of them): what
// a merge would fetch through them is what its storage holds.
bool dict_reads_natively(VirtualMachine& vm, ObjectHeader* o);
std::vector<OwnedRef> dict_keys_vec(ObjectHeader* d);
std::vector<OwnedRef> dict_values_vec(ObjectHeader* d);
std::vector<OwnedRef> dict_items_vec(ObjectHeader* d);  // (key, value) tuples
// Cursor walk: the next live pair at or after pos; false at the end.
bool dict_next(ObjectHeader* d, uint32_t& pos, OwnedRef& key, OwnedRef& value);

// ---- slot functions -------------------------------------------------------------------
ObjResult dict_repr(VirtualMachine& vm, ObjectHeader* d);
ObjResult dict_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                           PyComparisonOp op);
// The value stored under `key` (whose hash is `hash`) in `d`, for comparing
// dicts: an exact dict is searched directly; a subclass instance is asked
// through its class (an overridden __getitem__ or __missing__ runs, and a
// KeyError counts as absent). Null when absent.
ObjResult dict_value_for_compare(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key, int64_t hash);
// Equality of two dicts: the one found shorter (the right one when the
// lengths are equal) is walked and each key looked up in the other with
// dict_value_for_compare.
CallResult<bool> dict_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
// The per-thread guard of objects being represented (defined with the core
// types): false when `o` is already being shown on this thread.
bool repr_guard_enter(const ObjectHeader* o);
void repr_guard_leave(const ObjectHeader* o);
ObjResult dict_or(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
ObjResult dict_ior(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b);
void fill_dict_slots(TypeSlotRecord& r);
OwnedRef not_implemented_object(VirtualMachine& vm);
// True when the exception is an instance of `cls`.
bool error_is(ObjectHeader* exc, ObjectHeader* cls);
// str() of an exception: its message when it has exactly one str argument.
std::string exception_text(VirtualMachine& vm, ObjectHeader* exc);

}  // namespace dz

namespace dz {
struct PyMethodDef;
struct FuncArgs;
// Method tables (dict_methods.cpp).
extern const PyMethodDef kDictMethods[];
extern const uint32_t kDictMethodCount;
extern const PyMethodDef kDictKeysMethods[];
extern const uint32_t kDictKeysMethodCount;
extern const PyMethodDef kDictValuesMethods[];
extern const uint32_t kDictValuesMethodCount;
extern const PyMethodDef kDictItemsMethods[];
extern const uint32_t kDictItemsMethodCount;
extern const uint32_t kDictIterMethodCount;
VoidResult dict_slot_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);
}  // namespace dz

namespace dz {
void dict_count_builtins_store();
inline void dict_note_store(ObjectHeader* d) {
    if (dict_storage_of(d).builtins_namespace.load(std::memory_order_relaxed))
        dict_count_builtins_store();
}
}  // namespace dz
