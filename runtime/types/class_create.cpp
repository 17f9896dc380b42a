// Class creation from name, bases and namespace; heap-class construction.
#include "runtime/types/class_create.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/mro.h"
#include "runtime/types/slot_setup.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type_lock.h"
#include "runtime/types/type_services.h"
#include "types/containers/dict.h"
#include "types/text/unicode/ucd.h"
#include "types/text/str_slots.h"

namespace dz {

namespace {
// Serves both as the mask that picks the two collection bits out of a flags word and, in
// new_heap_type, as the value that means both were asked for at once, which __abc_tpflags__ may
// not do.
constexpr uint64_t kSeqMap = tpflags::SEQUENCE | tpflags::MAPPING;

// The length test keeps the two prefix underscores and the two suffix underscores from
// overlapping: "____" passes, while "__" and "___" do not.
bool is_dunder(std::string_view s) {
    return s.size() >= 4 && s.substr(0, 2) == "__" && s.substr(s.size() - 2) == "__";
}

// Decodes one code point of WTF-8 text at p (advancing it).
uint32_t next_code_point(std::string_view s, size_t& p) {
    // p must be below s.size() on entry. The lead byte gives the sequence length and the top bits,
    // and each following byte adds six more. For the bytes C3 A9, b is 0xC3, so cp starts at 3
    // with n = 2, and (3 << 6) | 0x29 gives 0xE9.
    auto b = static_cast<unsigned char>(s[p]);
    uint32_t cp;
    size_t n;
    if (b < 0x80) cp = b, n = 1;
    else if (b < 0xE0) cp = b & 0x1F, n = 2;
    else if (b < 0xF0) cp = b & 0x0F, n = 3;
    else cp = b & 0x07, n = 4;
    for (size_t i = 1; i < n && p + i < s.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[p + i]) & 0x3F);
    // Moves by the length the lead byte announced, even when the text ended sooner, so p can pass
    // s.size(). Callers must loop on p < s.size() rather than test for equality.
    p += n;
    return cp;
}

// Stable ascending sort by the bytes of the names' text.
void sort_names(std::vector<OwnedRef>& names) {
    // The order reaches the instance layout: type_new_parts gives each slot member an index from
    // its position in this sorted list, so the same set of names gets the same indexes however
    // __slots__ listed them.
    std::stable_sort(names.begin(), names.end(), [](const OwnedRef& a, const OwnedRef& b) {
        return as_wtf8(a.get()) < as_wtf8(b.get());
    });
}

// The value of `key` in a namespace mapping: an exact dict directly, a
// dict subclass through its item lookup (KeyError counts as absent).
ObjResult mapping_get_opt(VirtualMachine& vm, ObjectHeader* d, ObjectHeader* key) {
    // A dict subclass may override item lookup, so its own lookup has to run and may raise.
    // KeyError becomes a null result, which callers test as "absent"; any other error is passed
    // on.
    if (d->type_obj() == vm.ctx->dict_type) return dict_get_item(vm, d, key);
    ObjResult r = get_item_obj(vm, d, key);
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_KeyError)) return nullptr;
    return r;
}

PyErr downcast_error(VirtualMachine& vm, ObjectHeader* expected, ObjectHeader* obj) {
    return new_type_error(vm, fmt::format("Expected type '{}' but '{}' found.",
                                          type_slot_name(expected), type_slot_name(obj->type_obj())));
}

// What parse_slots got out of __slots__. "__dict__" and "__weakref__" are not members: they become
// the two booleans, and names holds the rest, still unmangled.
struct SlotsInfo {
    std::vector<OwnedRef> names;  // sorted member names
    bool add_dict = false;
    bool add_weakref = false;
};

CallResult<SlotsInfo> parse_slots(VirtualMachine& vm, ObjectHeader* slots, const AttrMap& attrs,
                                  ObjectHeader* best_base) {
    // Works in passes: collect the items, check their types, check them against the base, check
    // each name, then split off the two special names. attrs is the class's copied namespace, read
    // here to find clashes, and best_base is the base whose instance layout the class extends.
    CoreContext& ctx = *vm.ctx;
    SlotsInfo info;
    std::vector<OwnedRef> items;
    ObjectHeader* scls = slots->type_obj();
    // Iterating bytes would yield ints, so it is refused before the iteration starts, which gives
    // an error that names the real mistake.
    if (scls == ctx.bytes_type) return new_type_error(vm, "__slots__ items must be strings, not 'bytes'");
    if (scls == ctx.str_type) {
        items.push_back(OwnedRef::borrow(slots));
    } else {
        DZ_TRY(OwnedRef it, get_iter(vm, slots));
        for (;;) {
            DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
            if (!item) break;
            if (item->type_obj() == ctx.bytes_type)
                return new_type_error(vm, "__slots__ items must be strings, not 'bytes'");
            items.push_back(std::move(item));
        }
        // Runs after the iterator is exhausted, so an exception raised by the iterator is reported
        // ahead of a wrongly typed item.
        for (auto& item : items)
            if (!is_str(item.get())) return downcast_error(vm, ctx.str_type, item.get());
    }
    PyType* bt = type_payload(best_base);
    bool real = false;
    for (auto& item : items) {
        std::string_view s = as_wtf8(item.get());
        if (s != "__dict__" && s != "__weakref__") real = true;
    }
    // A base with a nonzero item_size has instances of varying length, and named members are
    // refused on it. Since "__dict__" and "__weakref__" do not set real, an empty __slots__ or one
    // that holds just those two gets past this test.
    if (real && bt->slots.item_size != 0)
        return new_type_error(vm, fmt::format("nonempty __slots__ not supported for subtype of '{}'",
                                              type_short_name(best_base)));
    bool seen_dict = false, seen_weak = false;
    for (auto& item : items) {
        std::string_view s = as_wtf8(item.get());
        if (!text_is_identifier(s)) return new_type_error(vm, "__slots__ must be identifiers");
        if (s == "__dict__" && seen_dict)
            return new_type_error(vm, "__dict__ slot disallowed: we already got one");
        if (s == "__weakref__" && seen_weak)
            return new_type_error(vm, "__weakref__ slot disallowed: we already got one");
        // These three names may stand both in __slots__ and in the class body, because the
        // compiler itself puts them into the namespace. Any other name found in both places would
        // have its class value and its member descriptor compete for one key.
        if (s != "__qualname__" && s != "__classcell__" && s != "__classdictcell__") {
            if (attrs.contains(intern_str(s)))
                return new_value_error(vm,
                                       fmt::format("'{}' in __slots__ conflicts with class variable", s));
        }
        if (s == "__dict__") seen_dict = true;
        if (s == "__weakref__") seen_weak = true;
    }
    // Tested after the loop, so a mistake inside the list itself is reported before a clash with
    // what best_base already provides.
    if (seen_dict && bt->has_flag(tpflags::HAS_DICT))
        return new_type_error(vm, "__dict__ slot disallowed: we already got one");
    if (seen_weak && bt->has_flag(tpflags::HAS_WEAKREF))
        return new_type_error(vm, "__weakref__ slot disallowed: we already got one");
    info.add_dict = seen_dict;
    info.add_weakref = seen_weak;
    for (auto& item : items) {
        std::string_view s = as_wtf8(item.get());
        if (s != "__dict__" && s != "__weakref__") info.names.push_back(item.clone());
    }
    sort_names(info.names);
    return info;
}

// Instance dict access of classes whose instances carry one in the prefix.
ObjResult instance_dict_get(VirtualMachine& vm, ObjectHeader* obj) {
    OwnedRef d = object_instance_dict_ensure(vm, obj);
    if (!d) return new_attribute_error(vm, "This object has no __dict__");
    return d;
}

// A null value means deletion: it skips the type test and leaves dict_ref null.
VoidResult instance_dict_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value) {
    if (value && !is_dict(value))
        return new_type_error(vm, fmt::format("__dict__ must be set to a dictionary, not a '{}'",
                                              type_slot_name(value->type_obj())));
    InstanceExtra* extra = instance_extra(obj);
    if (!extra || !extra->has_dict) return new_attribute_error(vm, "This object has no __dict__");
    ObjectHeader* old;
    // The new reference is taken before the lock and the old one dropped after it. Dropping the
    // last reference to a dict can run finalizers, and one that came back to this object's dict
    // would otherwise meet a lock that is still held.
    xincref(value);
    {
        WriteGuard g(extra->dict_lock);
        old = extra->dict_ref;
        extra->dict_ref = value;
    }
    xdecref(old);
    return VoidResult();
}

// "_" + class name without leading underscores + name, for private names.
std::string mangle_slot(std::string_view cls_name, std::string_view name) {
    if (name.size() < 2 || name.substr(0, 2) != "__") return std::string(name);
    if (name.substr(name.size() - 2) == "__") return std::string(name);
    if (name.find('.') != std::string_view::npos) return std::string(name);
    size_t k = cls_name.find_first_not_of('_');
    std::string out = "_";
    if (k != std::string_view::npos) out += cls_name.substr(k);
    out += name;
    return out;
}

// Calls super(cls, cls).__init_subclass__(**kwds).
VoidResult call_init_subclass(VirtualMachine& vm, ObjectHeader* cls, const ClassKwargs& kwds) {
    // The search starts at index 1 of the MRO, which skips cls itself: a class's own
    // __init_subclass__ is meant for its subclasses. The attribute is then bound with a null
    // instance and cls as owner, so a classmethod receives the new class as its first argument.
    static ObjectHeader* const k_init_subclass = intern_str("__init_subclass__");
    std::vector<OwnedRef> mro = type_mro_vec(cls);
    OwnedRef attr;
    for (size_t i = 1; i < mro.size() && !attr; ++i) attr = type_own_attr_get(mro[i].get(), k_init_subclass);
    if (!attr) return VoidResult();
    OwnedRef bound;
    if (DescrGetFunc get = slot_get(type_of(attr.get())->slots.tp_descr_get)) {
        DZ_TRY(OwnedRef b, get(vm, attr.get(), nullptr, cls));
        bound = std::move(b);
    } else {
        bound = std::move(attr);
    }
    // values and names are filled in step, because the call passes no positional arguments and
    // matches the i-th value with the i-th entry of kwnames. With no keywords, kwnames stays null.
    std::vector<ObjectHeader*> values;
    std::vector<OwnedRef> names;
    for (auto& kv : kwds) {
        values.push_back(kv.second.get());
        names.push_back(kv.first.clone());
    }
    OwnedRef kwnames = names.empty() ? OwnedRef() : new_tuple_from_vec(std::move(names));
    DZ_TRY(OwnedRef r, call_object(vm, bound.get(), values.data(), 0, kwnames.get()));
    return VoidResult();
}

VoidResult call_set_names(VirtualMachine& vm, ObjectHeader* cls) {
    // Finds each __set_name__ before calling the first one. A hook may add or remove attributes of
    // cls, and since the list comes from a snapshot, that changes neither which hooks run nor the
    // values they belong to. The Triple keeps value, name and method alive even if a hook deletes
    // the attribute.
    static ObjectHeader* const k_set_name = intern_str("__set_name__");
    struct Triple {
        OwnedRef value, name, meth;
    };
    std::vector<Triple> todo;
    for (auto& [name, value] : type_own_attrs_snapshot(cls)) {
        DZ_TRY(OwnedRef meth, lookup_special_method(vm, value.get(), k_set_name));
        if (meth) todo.push_back(Triple{std::move(value), std::move(name), std::move(meth)});
    }
    for (Triple& t : todo) {
        // The text is just for the error note, so a failing str() leaves "?" in place rather than
        // replacing the hook's own outcome.
        std::string shown = "?";
        {
            ObjResult s = object_str(vm, t.name.get());
            if (s.ok()) shown = std::string(as_wtf8(s.value()));
        }
        std::string note = fmt::format("Error calling __set_name__ on '{}' instance '{}' in '{}'",
                                       type_slot_name(t.value->type_obj()), shown, type_slot_name(cls));
        ObjectHeader* args[2] = {cls, t.name.get()};
        ObjResult r = call_object(vm, t.meth.get(), args, 2);
        // The first failing hook ends the loop and its exception is returned. The note is extra:
        // if add_note is missing or raises, that second failure is dropped so that it can't hide
        // the first.
        if (r.is_err()) {
            ObjResult add = get_attr_str(vm, r.err(), "add_note");
            if (add.ok()) {
                OwnedRef text = new_str(note);
                ObjResult done = call_one_arg(vm, add.value(), text.get());
                (void)done;
            }
            return r.take_err();
        }
    }
    return VoidResult();
}

// issubclass(derived, cls) for two classes: the __subclasscheck__ of cls's
// metaclass when it has one, else the MRO test.
CallResult<bool> class_is_subclass(VirtualMachine& vm, ObjectHeader* derived, ObjectHeader* cls) {
    static ObjectHeader* const k_check = intern_str("__subclasscheck__");
    // When the metaclass of cls is exactly type, the hook lookup is skipped and the MRO alone
    // decides. An error from the hook, or from the truth test of its result, goes back to the
    // caller.
    if (cls->type_obj() != vm.ctx->type_type) {
        DZ_TRY(OwnedRef hook, lookup_special_method(vm, cls, k_check));
        if (hook) {
            DZ_TRY(OwnedRef r, call_one_arg(vm, hook.get(), derived));
            return object_is_true(vm, r.get());
        }
    }
    return type_mro_contains(derived, cls);
}

// Moves the cell content of `key` (when present) to `value`.
VoidResult fill_class_cell(VirtualMachine& vm, ObjectHeader* cls, const char* key_text,
                           ObjectHeader* value) {
    // A class without this key is the normal case and counts as success. The cell is written
    // through its cell_contents attribute, and the key is then removed so that the cell does not
    // remain as a class attribute. The local reference keeps the cell alive throughout.
    ObjectHeader* key = intern_str(key_text);
    OwnedRef cell = type_own_attr_get(cls, key);
    if (!cell) return VoidResult();
    if (!type_mro_contains(cell->type_obj(), vm.ctx->cell_type))
        return new_type_error(vm, fmt::format("{} must be a nonlocal cell, not {}", key_text,
                                              type_slot_name(cell->type_obj())));
    DZ_CHECK(set_attr_str(vm, cell.get(), "cell_contents", value));
    OwnedRef removed = type_dict_remove(cls, key);
    return VoidResult();
}
}  // namespace

bool text_is_identifier(std::string_view s) {
    // The first character must be '_' or an XID_Start character, and each later one XID_Continue,
    // so "a1" passes while "1a" and the empty string fail. Keywords are not treated specially.
    if (s.empty()) return false;
    size_t p = 0;
    bool first = true;
    while (p < s.size()) {
        uint32_t cp = next_code_point(s, p);
        bool ok = first ? (cp == '_' || ucd::is_xid_start(cp)) : ucd::is_xid_continue(cp);
        if (!ok) return false;
        first = false;
    }
    return true;
}

// ---- heap-class construction ------------------------------------------------------------

ObjResult new_heap_type(VirtualMachine& vm, ObjectHeader* best_base, ObjectHeader* bases,
                        AttrMap attrs, TypeSlotRecord r, HeapTypeExtra* extra_in,
                        ObjectHeader* metaclass, bool custom) {
    // Ownership of extra_in is taken at once, so each error return below frees it. It passes to
    // the class at extra.release(), and no step between the allocation and that point can return
    // early.
    std::unique_ptr<HeapTypeExtra> extra(extra_in);
    size_t n = tuple_len(bases);
    std::vector<ObjectHeader*> bv(n);
    for (size_t i = 0; i < n; ++i) bv[i] = tuple_item(bases, i);
    std::vector<OwnedRef> mro;
    // For a plain type metaclass the MRO is merged before anything is allocated, so inconsistent
    // bases fail without leaving a class behind. A custom metaclass may override mro(), which
    // needs the class object, so that case is left to the caller.
    if (!custom) {
        MroMerge m = mro_merge(bv.data(), n);
        if (!m.ok()) return new_type_error(vm, m.error);
        mro = std::move(m.mro);
    }
    // These flags come from all the bases, not just best_base: a second base whose instances have
    // a dict or weak references gives the same to the new class, even when __slots__ asked for
    // neither.
    for (ObjectHeader* b : bv) {
        uint64_t bf = type_payload(b)->flags();
        if (bf & tpflags::HAS_DICT) r.flags |= tpflags::HAS_DICT;
        if (bf & tpflags::MANAGED_DICT) r.flags |= tpflags::MANAGED_DICT;
        if (bf & tpflags::HAS_WEAKREF) r.flags |= tpflags::MANAGED_WEAKREF | tpflags::HAS_WEAKREF;
    }
    // The first base in order with a sequence or mapping bit decides, and later bases are ignored.
    // For bases (S, M), with S a sequence and M a mapping, the class becomes a sequence.
    // collection_flags is read as well because a class can hold the bits there instead of in
    // flags.
    if (!(r.flags & kSeqMap)) {
        for (ObjectHeader* b : bv) {
            PyType* bt = type_payload(b);
            uint64_t bits = (bt->flags() | bt->collection_flags.load(std::memory_order_acquire)) & kSeqMap;
            if (bits) {
                r.flags |= bits;
                break;
            }
        }
    }
    static ObjectHeader* const k_abc = intern_str("__abc_tpflags__");
    // Stores the usable bits in f and returns false when both are set. A negative value, or one
    // too large for 64 bits, counts as no bits at all rather than as an error.
    auto abc_bits = [&](ObjectHeader* v, uint64_t& f) {
        int64_t x = 0;
        f = (int_to_i64(v, x) && x >= 0) ? (static_cast<uint64_t>(x) & kSeqMap) : 0;
        return f != kSeqMap;
    };
    const char* abc_conflict =
        "__abc_tpflags__ cannot be both Py_TPFLAGS_SEQUENCE and Py_TPFLAGS_MAPPING";
    ObjectHeader* own_abc = attrs.get(k_abc);
    // An int in the class's own namespace replaces whatever the bases gave, so a value of 0 clears
    // the inherited bits. A value that is not an int is treated as absent, and the bases are
    // searched instead.
    if (own_abc && is_int(own_abc)) {
        uint64_t f;
        if (!abc_bits(own_abc, f)) return new_type_error(vm, abc_conflict);
        r.flags = (r.flags & ~kSeqMap) | f;
    } else if (!(r.flags & kSeqMap)) {
        for (ObjectHeader* b : bv) {
            OwnedRef v = type_lookup(b, k_abc);
            if (!v || !is_int(v.get())) continue;
            uint64_t f;
            if (!abc_bits(v.get(), f)) return new_type_error(vm, abc_conflict);
            r.flags |= f;
            // Stops at the first base with an int value, even one that contributed no bits.
            break;
        }
    }
    PyType* bt = type_payload(best_base);
    // A record with basic_size 0 asks for the instance size of best_base; type_new_parts relies on
    // this and leaves the field unset.
    if (r.basic_size == 0) r.basic_size = bt->slots.basic_size;
    if (r.flags & tpflags::HAS_WEAKREF) r.flags |= tpflags::MANAGED_WEAKREF;
    // type_new_parts has already taken __qualname__ out of attrs, so this concerns callers that
    // pass a namespace still holding it. It is the last check that can fail, and everything after
    // it builds the class.
    if (ObjectHeader* q = attrs.get(vm.ctx->names.__qualname__); q && !is_str(q))
        return new_type_error(vm, fmt::format("type __qualname__ must be a str, not {}",
                                              type_slot_name(q->type_obj())));
    // Kept apart from r.flags: these bits go into the new class's own collection_flags, so that
    // they reach its subclasses in turn.
    uint64_t collection = 0;
    for (ObjectHeader* b : bv) {
        uint64_t c = type_payload(b)->collection_flags.load(std::memory_order_acquire) & kSeqMap;
        if (c) {
            collection = c;
            break;
        }
    }

    ObjectHeader* obj = alloc_raw(&PyType::vtable, OwnedRef::borrow(metaclass), OwnedRef());
    // The payload is constructed in raw storage before cls adopts the object, so that releasing
    // cls would find a complete PyType.
    PyType& t = *new (payload_unchecked<PyType>(obj)) PyType();
    OwnedRef cls = OwnedRef::adopt(obj);
    t.attrs_tag = 0;
    t.attrs_map = std::move(attrs);
    t.slots = r;
    t.slots.name = nullptr;  // a heap class's name lives in its HeapTypeExtra
    t.bases = OwnedRef::borrow(bases);
    // base is a raw pointer that owns a reference, hence the count taken by hand; bases holds its
    // own through OwnedRef.
    incref(best_base);
    t.base = best_base;
    t.heap = extra.release();
    t.collection_flags.store(collection, std::memory_order_relaxed);
    if (!custom) {
        // The class's own first entry is stored without taking a reference, so the class does not
        // keep itself alive. The others take over the references that mro_merge returned.
        t.mro.reserve(mro.size() + 1);
        t.mro.push_back(obj);
        for (auto& c : mro) t.mro.push_back(c.release());
    }
    // The order matters: the collector sees the object after its fields are filled, slot set-up
    // needs the MRO, and the bases list the class last, when a plain class already has its slots.
    // With custom set, the class is listed while its MRO is still empty, and the caller has to
    // complete it.
    gc_track(obj);
    if (!custom) heap_type_slot_setup(obj);
    for (ObjectHeader* b : bv) type_add_subclass(b, obj);
    return cls;
}

ObjResult new_heap_type_from_parts(VirtualMachine& vm, std::string_view name,
                                   std::vector<ObjectHeader*> bases, AttrMap attrs,
                                   TypeSlotRecord record, ObjectHeader* metaclass) {
    // bases[0] is used as best_base with no comparison of layouts, so the caller must put the base
    // that determines the instance layout first. custom is passed as false whatever the metaclass,
    // so the MRO is the default merge and an mro() override is not consulted.
    DZ_ASSERT(!bases.empty());
    record.flags |= tpflags::HEAPTYPE;
    auto* extra = new HeapTypeExtra();
    extra->has_interp = current_interp_id(extra->interp_id);
    extra->name = new_str_copy(name);
    extra->qualname = extra->name.clone();
    std::vector<OwnedRef> items;
    for (ObjectHeader* b : bases) items.push_back(OwnedRef::borrow(b));
    OwnedRef tuple = new_tuple_from_vec(std::move(items));
    return new_heap_type(vm, bases[0], tuple.get(), std::move(attrs), record, extra, metaclass, false);
}

OwnedRef new_exception_type(VirtualMachine& vm, std::string_view module, std::string_view name,
                            std::vector<ObjectHeader*> bases, uint64_t extra_flags) {
    // With no bases given, Exception is the single base. The class always gets HAS_DICT and
    // BASETYPE, so its instances take attributes and Python code can subclass it.
    if (bases.empty()) bases.push_back(vm.ctx->exc_Exception);
    AttrMap attrs;
    OwnedRef old = attrs.set(OwnedRef::borrow(vm.ctx->names.__module__), new_str_copy(module));
    TypeSlotRecord rec;
    rec.flags = tpflags::HEAPTYPE | tpflags::BASETYPE | tpflags::HAS_DICT | extra_flags;
    ObjResult r = new_heap_type_from_parts(vm, as_wtf8(intern_str(name)), std::move(bases),
                                           std::move(attrs), rec, vm.ctx->type_type);
    if (r.is_err()) fatal_fault("new_exception_type: the class could not be built");
    return r.take();
}

void heap_type_slot_setup(ObjectHeader* cls) {
    // Two passes: first, slots are inherited from the other classes in MRO order; then the slots
    // behind special names that some class of the MRO defines are updated. Index 0 of the MRO is
    // cls itself, so inheriting starts at 1.
    PyType* t = type_payload(cls);
    std::vector<OwnedRef> mro = type_mro_vec(cls);
    for (size_t i = 1; i < mro.size(); ++i) inherit_slots(cls, mro[i].get());
    // The special-method names that some class of the MRO defines, as bits
    // by the names' ordinals, so that the walk below goes through them in
    // the order of their text. Other names have no slot to update.
    static_assert(kSlotNameCount <= 128);
    // One bit per ordinal over two 64-bit words, which is why the count is capped at 128. Ordinal
    // 70 sets bit 6 of word 1, since 70 >> 6 is 1 and 70 & 63 is 6, and the loop below gets 70
    // back as 1 * 64 + 6. A name defined by several classes sets the same bit and is handled once.
    uint64_t present[2] = {0, 0};
    auto note = [](ObjectHeader* key, void* bits) {
        int k = slotdef_name_ordinal(key);
        if (k >= 0) static_cast<uint64_t*>(bits)[k >> 6] |= uint64_t(1) << (k & 63);
    };
    for (auto& c : mro) type_own_attr_names_visit(c.get(), note, present);
    // With no MRO in place, the class's own names are still noted.
    if (mro.empty()) type_own_attr_names_visit(cls, note, present);
    // A class just made has no subclass yet (a class of a custom metaclass
    // is already listed by its bases, so one may have appeared): with
    // none, the rows are updated along the MRO taken above.
    bool alone = !type_has_subclass_entries(cls);
    for (size_t w = 0; w < 2; ++w) {
        // countr_zero takes the lowest set bit and bits &= bits - 1 clears it, so the ordinals
        // come out in ascending order and the loop runs once per name present.
        for (uint64_t bits = present[w]; bits; bits &= bits - 1) {
            size_t k = w * 64 + size_t(std::countr_zero(bits));
            if (!alone) {
                update_slots_for_name(cls, slotdef_name_of_ordinal(k));
                continue;
            }
            SlotRowsOfName rows = slotdef_rows_of_ordinal(k);
            for (uint8_t j = 0; j < rows.count; ++j) update_one_slot_along(cls, rows.rows[j], mro);
        }
    }
    // Done last so that it overrides what the passes above put into tp_new: a class that may not
    // be instantiated ends with none. Otherwise, if tp_new is still empty, it comes from the
    // direct base.
    if (t->has_flag(tpflags::DISALLOW_INSTANTIATION))
        slot_set(t->slots.tp_new, NewFunc(nullptr));
    else if (!slot_get(t->slots.tp_new) && t->base)
        slot_set(t->slots.tp_new, slot_get(type_payload(t->base)->slots.tp_new));
}

// ---- type.__new__ ---------------------------------------------------------------------------

ObjResult type_new_parts(VirtualMachine& vm, ObjectHeader* metatype, ObjectHeader* name,
                         ObjectHeader* bases_in, ObjectHeader* dict, const ClassKwargs& kwds) {
    // Runs in stages that depend on each other: pick the metaclass, copy and complete the
    // namespace, work out the layout flags, build the class, fill the compiler's cells, install a
    // custom MRO, add descriptors, and finally call the hooks. Up to new_heap_type the work is on
    // local data; after it, an error return drops the class that was built.
    CoreContext& ctx = *vm.ctx;
    TypeServices& svc = type_services();
    if (!is_str(name)) return downcast_error(vm, ctx.str_type, name);
    if (!is_tuple(bases_in)) return downcast_error(vm, ctx.tuple_type, bases_in);
    if (!is_dict(dict)) return downcast_error(vm, ctx.dict_type, dict);
    std::string_view name_text = as_wtf8(name);
    if (name_text.find('\0') != std::string_view::npos)
        return new_value_error(vm, "type name must not contain null characters");
    DZ_CHECK(check_plain_str(vm, name));

    // Bases and the winning metaclass.
    OwnedRef bases;
    ObjectHeader* winner = metatype;
    ObjectHeader* best_base = ctx.object_type;
    size_t nb = tuple_len(bases_in);
    if (nb == 0) {
        std::vector<OwnedRef> one;
        one.push_back(OwnedRef::borrow(ctx.object_type));
        bases = new_tuple_from_vec(std::move(one));
    } else {
        bases = OwnedRef::borrow(bases_in);
        static ObjectHeader* const k_mro_entries = intern_str("__mro_entries__");
        for (size_t i = 0; i < nb; ++i) {
            ObjectHeader* b = tuple_item(bases_in, i);
            // Each base must be a class before the metaclass loop below, which takes a base's type
            // to be a metaclass. __mro_entries__ is looked up just to choose the more helpful
            // message.
            if (is_type(b)) continue;
            DZ_TRY(OwnedRef me, get_attribute_opt(vm, b, k_mro_entries));
            if (me)
                return new_type_error(
                    vm, "type() doesn't support MRO entry resolution; use types.new_class()");
            return new_type_error(vm, "bases must be types");
        }
        // Keeps the most derived metaclass seen so far, starting from metatype. With metatype type
        // and a base whose metaclass is Meta, a subclass of type, the MRO of type lacks Meta but
        // that of Meta holds type, so winner becomes Meta. The __subclasscheck__ hooks are asked
        // when neither MRO settles it, and two unrelated metaclasses are a conflict.
        for (size_t i = 0; i < nb; ++i) {
            ObjectHeader* tcls = tuple_item(bases_in, i)->type_obj();
            if (type_mro_contains(winner, tcls)) continue;
            if (type_mro_contains(tcls, winner)) {
                winner = tcls;
                continue;
            }
            DZ_TRY(bool sub, class_is_subclass(vm, winner, tcls));
            if (sub) continue;
            DZ_TRY(bool sup, class_is_subclass(vm, tcls, winner));
            if (sup) {
                winner = tcls;
                continue;
            }
            return new_type_error(vm,
                                  "metaclass conflict: the metaclass of a derived class must be a "
                                  "(non-strict) subclass of the metaclasses of all its bases");
        }
        // A different winner must get the chance to build the class. If its tp_new is the one type
        // has, the function restarts with the winner as metatype. If it has another one, the
        // winner's __new__ is called with the original arguments and its result returned as it is,
        // so none of the steps below run here.
        if (winner != metatype) {
            NewFunc wn = slot_get(type_payload(winner)->slots.tp_new);
            NewFunc type_new_slot = slot_get(type_payload(ctx.type_type)->slots.tp_new);
            if (wn == type_new_slot) return type_new_parts(vm, winner, name, bases_in, dict, kwds);
            if (wn) {
                // The more derived metaclass builds the class.
                DZ_TRY(OwnedRef f, get_attr(vm, winner, ctx.names.__new__));
                // The first four entries are positional and the keyword values follow them, in the
                // same order as their names in kwnames.
                std::vector<ObjectHeader*> args = {winner, name, bases_in, dict};
                std::vector<OwnedRef> names;
                for (auto& kv : kwds) {
                    args.push_back(kv.second.get());
                    names.push_back(kv.first.clone());
                }
                OwnedRef kwnames = names.empty() ? OwnedRef() : new_tuple_from_vec(std::move(names));
                return call_object(vm, f.get(), args.data(), 4, kwnames.get());
            }
        }
        std::vector<ObjectHeader*> bv(nb);
        for (size_t i = 0; i < nb; ++i) bv[i] = tuple_item(bases_in, i);
        DZ_TRY(ObjectHeader* bb, type_best_base(vm, bv.data(), nb));
        best_base = bb;
    }

    // Qualified name.
    OwnedRef qualname;
    {
        // Read from dict rather than from the copy made below, so that a dict subclass answers
        // through its own lookup. Without an entry, the class name itself is used.
        DZ_TRY(OwnedRef q, mapping_get_opt(vm, dict, ctx.names.__qualname__));
        if (q && !is_str(q.get()))
            return new_type_error(vm, fmt::format("type __qualname__ must be a str, not {}",
                                                  type_slot_name(q->type_obj())));
        qualname = q ? std::move(q) : OwnedRef::borrow(name);
    }

    // Namespace copy.
    AttrMap attrs;
    {
        bool warned = false;
        uint32_t pos = 0;
        OwnedRef k, v;
        // Holds the values replaced when two keys have the same text, such as a str and an
        // instance of a str subclass. They are released after the loop, so no finalizer runs while
        // dict is being walked.
        std::vector<OwnedRef> displaced;
        while (dict_next(dict, pos, k, v)) {
            ObjectHeader* key;
            if (k->type_obj() == ctx.str_type) {
                key = intern_str_object(k.get());
            } else if (is_str(k.get())) {
                // A str subclass may redefine equality or hashing, so the key stored is an exact,
                // interned str with the same text.
                OwnedRef exact = str_object_from_wtf8(std::string(as_wtf8(k.get())));
                key = intern_str_object(exact.get());
            } else {
                // Keys that are not strings are left out of the class. The warning is given for
                // the first one; if warnings are turned into errors, it ends class creation here.
                if (!warned && svc.warn) {
                    DZ_CHECK(svc.warn(vm, ctx.exc_RuntimeWarning,
                                      fmt::format("non-string key in the __dict__ of class {}", name_text),
                                      1));
                }
                warned = true;
                continue;
            }
            displaced.push_back(attrs.set(OwnedRef::borrow(key), std::move(v)));
        }
    }
    // The qualified name is kept in the HeapTypeExtra, so it must not also remain as an attribute
    // in the class namespace.
    OwnedRef removed_qualname = attrs.remove(ctx.names.__qualname__);
    if (ObjectHeader* doc = attrs.get(ctx.names.__doc__); doc && is_str(doc))
        DZ_CHECK(check_plain_str(vm, doc));

    // Implicit class and static methods.
    {
        static ObjectHeader* const k_init_subclass = intern_str("__init_subclass__");
        static ObjectHeader* const k_class_getitem = intern_str("__class_getitem__");
        // Wraps plain functions and nothing else, so a method the author already decorated, or
        // another callable, is left as it is. __new__ becomes a staticmethod and the other two
        // become classmethods.
        for (ObjectHeader* key : {k_init_subclass, k_class_getitem, ctx.names.__new__}) {
            ObjectHeader* v = attrs.get(key);
            if (!v || v->type_obj() != ctx.function_type) continue;
            ObjectHeader* wrapper_cls = key == ctx.names.__new__ ? ctx.staticmethod_type : ctx.classmethod_type;
            DZ_TRY(OwnedRef w, call_one_arg(vm, wrapper_cls, v));
            OwnedRef old = attrs.set(OwnedRef::borrow(key), std::move(w));
        }
    }
    // An explicit __module__ wins. Otherwise the name comes from the globals of the running frame:
    // None if they lack __name__, and no attribute at all if there are no globals.
    if (!attrs.contains(ctx.names.__module__) && svc.current_frame_globals) {
        if (OwnedRef globals = svc.current_frame_globals(vm)) {
            DZ_TRY(OwnedRef mod, mapping_get_opt(vm, globals.get(), ctx.names.__name__));
            OwnedRef old = attrs.set(OwnedRef::borrow(ctx.names.__module__),
                                     mod ? std::move(mod) : OwnedRef::borrow(ctx.none_value));
        }
    }
    // A class that defines equality without a hash becomes unhashable, as Python requires; an
    // inherited hash could differ for objects that now compare equal.
    if (attrs.contains(ctx.names.__eq__) && !attrs.contains(ctx.names.__hash__)) {
        OwnedRef old = attrs.set(OwnedRef::borrow(ctx.names.__hash__), OwnedRef::borrow(ctx.none_value));
    }

    // __slots__ and the layout flags.
    SlotsInfo slots;
    bool has_slots = false;
    if (ObjectHeader* s = attrs.get(ctx.names.__slots__)) {
        // Iterating __slots__ can run Python code, so the object is held by a reference of its own
        // meanwhile.
        OwnedRef keep = OwnedRef::borrow(s);
        DZ_TRY(SlotsInfo si, parse_slots(vm, s, attrs, best_base));
        slots = std::move(si);
        has_slots = true;
    }
    PyType* bt = type_payload(best_base);
    // New members are numbered after the highest count of any base, not just best_base, so they do
    // not share an index with an inherited member. With bases that have 2 and 0 members and
    // __slots__ = ("b", "a"), sorting gives a index 2 and b index 3, and member_count is 4.
    uint32_t max_members = 0;
    for (size_t i = 0, n = tuple_len(bases.get()); i < n; ++i)
        max_members = std::max(max_members, type_payload(tuple_item(bases.get(), i))->slots.member_count);
    TypeSlotRecord rec;
    rec.flags = tpflags::HEAPTYPE | tpflags::BASETYPE;
    bool inline_ok = bt->slots.item_size == 0;
    // With __slots__, a dict and weak references are given on request. Without it, the class gets
    // whichever of them best_base does not already have. INLINE_VALUES is added just for bases
    // with fixed-size instances. new_heap_type later joins in the flags of all the bases.
    if (has_slots) {
        if (slots.add_dict)
            rec.flags |= tpflags::HAS_DICT | tpflags::MANAGED_DICT | (inline_ok ? tpflags::INLINE_VALUES : 0);
        if (slots.add_weakref) rec.flags |= tpflags::MANAGED_WEAKREF | tpflags::HAS_WEAKREF;
        rec.member_count = max_members + static_cast<uint32_t>(slots.names.size());
    } else {
        if (!bt->has_flag(tpflags::HAS_DICT))
            rec.flags |= tpflags::HAS_DICT | tpflags::MANAGED_DICT | (inline_ok ? tpflags::INLINE_VALUES : 0);
        if (!bt->has_flag(tpflags::HAS_WEAKREF)) rec.flags |= tpflags::MANAGED_WEAKREF | tpflags::HAS_WEAKREF;
        rec.member_count = max_members;
    }
    rec.item_size = bt->slots.item_size;

    // A raw pointer until new_heap_type takes ownership of it, so no step that can return early
    // may be put between here and that call.
    auto* extra = new HeapTypeExtra();
    extra->has_interp = current_interp_id(extra->interp_id);
    extra->name = OwnedRef::borrow(name);
    extra->qualname = std::move(qualname);
    if (has_slots) {
        std::vector<OwnedRef> copy;
        // Records the names sorted but unmangled; the mangled form is used for the attribute keys
        // alone.
        for (auto& s : slots.names) copy.push_back(s.clone());
        extra->slots = new_tuple_from_vec(std::move(copy));
    }
    bool custom = winner != ctx.type_type;
    DZ_TRY(OwnedRef cls, new_heap_type(vm, best_base, bases.get(), std::move(attrs), rec, extra,
                                       winner, custom));
    ObjectHeader* c = cls.get();

    // Cells.
    DZ_CHECK(fill_class_cell(vm, c, "__classcell__", c));
    {
        static ObjectHeader* const k_dict_cell = intern_str("__classdictcell__");
        if (type_own_attr_contains(c, k_dict_cell)) {
            // The class keeps its attributes in a name map: the cell gets the
            // live view of it (the class's __dict__), so names that are set
            // on the class later are seen by annotations evaluated later.
            OwnedRef view = new_class_mappingproxy(c);
            DZ_CHECK(fill_class_cell(vm, c, "__classdictcell__", view.get()));
        }
    }

    // MRO of classes whose metaclass is not exactly type.
    if (custom) {
        // The generation is read before the computation, which may run a Python mro(), and handed
        // to type_install_mro so that it refers to the state the computation started from. Slot
        // set-up follows because new_heap_type skipped it and it needs the installed MRO.
        uint32_t gen = type_mro_generation(c);
        DZ_TRY(std::vector<OwnedRef> mro, type_mro_compute(vm, c));
        type_install_mro(c, std::move(mro), gen);
        heap_type_slot_setup(c);
    }

    // Slot members.
    std::string cls_name(name_text);
    for (size_t i = 0; i < slots.names.size(); ++i) {
        std::string_view utf8;
        if (!as_str(slots.names[i].get(), utf8))
            return new_type_error(vm, "__slots__ must be valid UTF-8 strings");
        std::string member = mangle_slot(cls_name, utf8);
        ObjectHeader* key = intern_str(member);
        if (svc.new_member_descriptor) {
            // The index must agree with rec.member_count and with the sorted order of slots.names;
            // both start from max_members.
            if (OwnedRef d = svc.new_member_descriptor(c, key, max_members + static_cast<uint32_t>(i)))
                type_set_attr(c, key, std::move(d));
        }
        // Slot set-up ran before this descriptor existed, so a special name listed in __slots__,
        // such as "__call__", needs its type slot updated now.
        if (is_dunder(member)) update_slots_for_name(c, key);
    }

    // __dict__ and __weakref__ descriptors.
    PyType* t = type_payload(c);
    // Covers c itself as well as its ancestors, so a __dict__ or __weakref__ entry from the class
    // body or from a base prevents a second descriptor.
    auto mro_holds = [&](ObjectHeader* key) {
        for (auto& m : type_mro_vec(c))
            if (type_own_attr_contains(m.get(), key)) return true;
        return false;
    };
    // Classes built directly on type are left out: their instances are classes, whose __dict__ is
    // served by the descriptor of type.
    if (best_base != ctx.type_type && t->has_flag(tpflags::HAS_DICT) && svc.new_getset_descriptor &&
        !mro_holds(ctx.names.__dict__)) {
        if (OwnedRef d = svc.new_getset_descriptor(c, "__dict__", &heap_dict_get, &heap_dict_set))
            type_set_attr(c, ctx.names.__dict__, std::move(d));
    }
    if (t->has_flag(tpflags::HAS_WEAKREF) && svc.new_getset_descriptor &&
        !mro_holds(ctx.names.__weakref__)) {
        if (OwnedRef d = svc.new_getset_descriptor(c, "__weakref__", &heap_weakref_get, &heap_weakref_set))
            type_set_attr(c, ctx.names.__weakref__, std::move(d));
    }
    // An explicit None stops the lookup of __doc__ from reaching a base and showing that class's
    // text as this one's.
    if (!type_own_attr_contains(c, ctx.names.__doc__))
        type_set_attr(c, ctx.names.__doc__, OwnedRef::borrow(ctx.none_value));

    // The hooks come last because they see the class as finished, and attributes learn their names
    // before a parent's __init_subclass__ looks at them. If either step fails, its error is
    // returned instead of the class.
    DZ_CHECK(call_set_names(vm, c));
    DZ_CHECK(call_init_subclass(vm, c, kwds));
    return cls;
}

// ---- instance descriptors of heap classes -------------------------------------------------------

ObjectHeader* dict_owner_base(ObjectHeader* cls) {
    // Walks the chain of direct bases for a native class that manages its instances' dict itself:
    // type, or the first class that is not a heap type and has HAS_DICT. Null means the dict is
    // the one in the instance's own extra data.
    ObjectHeader* type_cls = global_context().type_type;
    for (ObjectHeader* c = cls; c; c = type_base_of(type_payload(c))) {
        if (c == type_cls) return c;
        PyType* t = type_payload(c);
        if (!t->has_flag(tpflags::HEAPTYPE) && t->has_flag(tpflags::HAS_DICT)) return c;
    }
    return nullptr;
}

namespace {
PyErr dict_descr_error(VirtualMachine& vm, ObjectHeader* obj) {
    return new_type_error(vm, fmt::format("this __dict__ descriptor does not support '{}' objects",
                                          type_slot_name(obj->type_obj())));
}
}  // namespace

ObjResult heap_dict_get(VirtualMachine& vm, ObjectHeader* obj) {
    // The owner is sought from the object's class, not from the class that holds this descriptor.
    // A native owner's own __dict__ descriptor then does the work, and a missing or unreadable one
    // gives TypeError.
    ObjectHeader* owner = dict_owner_base(obj->type_obj());
    if (!owner) return instance_dict_get(vm, obj);
    OwnedRef d = type_lookup(owner, vm.ctx->names.__dict__);
    if (d) {
        if (DescrGetFunc get = slot_get(type_of(d.get())->slots.tp_descr_get))
            return get(vm, d.get(), obj, obj->type_obj());
    }
    return dict_descr_error(vm, obj);
}

VoidResult heap_dict_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value) {
    // Follows the same route as heap_dict_get. A null value, meaning deletion, is passed on as it
    // is, so the native descriptor or instance_dict_set decides what happens.
    ObjectHeader* owner = dict_owner_base(obj->type_obj());
    if (!owner) return instance_dict_set(vm, obj, value);
    OwnedRef d = type_lookup(owner, vm.ctx->names.__dict__);
    if (d) {
        if (DescrSetFunc set = slot_get(type_of(d.get())->slots.tp_descr_set))
            return set(vm, d.get(), obj, value);
    }
    return dict_descr_error(vm, obj);
}

ObjResult heap_weakref_get(VirtualMachine& vm, ObjectHeader* obj) {
    if (WeakListHead* head = weak_list_head(obj)) {
        ObjectHeader* first = std::atomic_ref<ObjectHeader*>(head->first_ref).load(std::memory_order_acquire);
        // Another thread may be dropping the last reference to this weak reference object, so the
        // count is raised only if it is still alive, and adopt takes over that count instead of
        // adding one. If that fails, or the list is empty, the result is None.
        if (first && try_incref(first)) return OwnedRef::adopt(first);
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

VoidResult heap_weakref_set(VirtualMachine& vm, ObjectHeader* obj, ObjectHeader* value) {
    // Both paths raise, so the attribute is read-only: a null value means deletion and gives
    // TypeError, while an assignment gives AttributeError.
    if (!value) return new_type_error(vm, "can't delete attribute");
    return new_attribute_error(vm, fmt::format("attribute '__weakref__' of '{}' objects is not writable",
                                               type_slot_name(obj->type_obj())));
}

}  // namespace dz
