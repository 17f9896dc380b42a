// _abc: class set-up, virtual-subclass registration and the cached
// instance and subclass checks behind abc.ABCMeta.
//
// Each abstract class holds one _abc_data object in `_abc_impl`: three
// sets of weak references (the registry of virtual subclasses, the positive
// cache, the negative cache) and the counter value the negative cache is
// valid for. A set is made on first insertion. Each set slot has its own
// reader-writer lock, held only while the slot's reference is read or
// created; the set operations run under the set's own lock and Python code
// (hashing of weak references, __subclasshook__, issubclass calls) never
// runs under a slot lock.
#include "modules/abc/abc_module.h"

#include <atomic>
#include <string>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/weakref/weakref.h"
#include "types/containers/list.h"
#include "types/containers/set.h"

namespace dz {

namespace {

// Process-wide count of registrations, shared by the abstract classes of every interpreter. It is
// only raised, once per successful new registration, so comparing a stored value with it tells
// whether anything was registered since. The zero start has no special meaning.
std::atomic<uint64_t> g_invalidation_counter{0};

// One lazily made set of weak references and the lock around its slot.
struct WeakSetSlot {
    mutable RwLock lock;
    OwnedRef set;

    // Returns a new strong reference taken under the read lock, or an empty one while no set
    // exists. The caller may run Python code on the set after the lock is gone, and the set stays
    // alive even if the collector empties the slot meanwhile.
    OwnedRef get() const {
        ReadGuard g(lock);
        return set ? set.clone() : OwnedRef();
    }
};

}  // namespace

// Only the negative cache carries a version. A registration can turn "not a subclass" into "is a
// subclass" but not the other way round, so entries of the positive cache need no check against
// the counter.
struct AbcData {
    static const ObjectVTable vtable;
    WeakSetSlot registry;
    WeakSetSlot cache;
    WeakSetSlot negative_cache;
    std::atomic<uint64_t> negative_cache_version{0};
    // Held (only ever tried) while the negative cache is emptied for a new
    // counter value or filled: an entry goes in only while the counter still
    // has the value the check started with, so a check that raced with a
    // registration never leaves a stale "not a subclass" behind.
    RawMutex negative_lock;
};

namespace {

void abc_data_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    AbcData* d = payload_unchecked<AbcData>(obj);
    for (WeakSetSlot* s : {&d->registry, &d->cache, &d->negative_cache}) {
        // A slot that another thread is writing is skipped rather than waited for, so a traversal
        // cannot block on a thread that holds the lock.
        if (!s->lock.try_lock_shared()) continue;
        if (s->set) visit(s->set.get(), ctx);
        s->lock.unlock_shared();
    }
}

void abc_data_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    AbcData* d = payload_unchecked<AbcData>(obj);
    for (WeakSetSlot* s : {&d->registry, &d->cache, &d->negative_cache}) {
        if (!s->lock.try_lock()) continue;
        // Ownership of the set moves to the caller through `out`, and the slot becomes empty. The
        // set is therefore not destroyed under the slot lock, and a later insertion makes a fresh
        // one.
        if (s->set) out.push_back(s->set.release());
        s->lock.unlock();
    }
}

}  // namespace

DZ_DEFINE_PAYLOAD(AbcData, &abc_data_traverse, &abc_data_clear);

// The acquire load pairs with the increment in abc_register: a thread that sees the new count also
// sees the registry entry that was added before it.
uint64_t abc_cache_token() { return g_invalidation_counter.load(std::memory_order_acquire); }

namespace {

ObjectHeader* abc_data_class();

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
ObjResult boolean(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

// The version starts at the current counter value because an empty negative cache holds nothing
// stale, so the first check can use it without emptying it. A relaxed store is enough, as no other
// thread can reach the object yet.
OwnedRef new_abc_data(ObjectHeader* cls) {
    OwnedRef obj = alloc_emplace<AbcData>(OwnedRef::borrow(cls));
    payload_unchecked<AbcData>(obj.get())
        ->negative_cache_version.store(abc_cache_token(), std::memory_order_relaxed);
    return obj;
}

ObjResult abc_data_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("_abc_data"), 0, 0);
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, abc_data_class()));
    OwnedRef obj = new_abc_data(cls);
    // Only instances of heap classes are handed to the collector here; an instance of the static
    // class itself is not.
    if (type_payload(cls)->is_heap()) gc_track(obj.get());
    return obj;
}

ObjectHeader* make_abc_data_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_abc._abc_data";
    rec.doc = "Internal state held by ABC machinery.";
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(AbcData);
    rec.tp_new = &abc_data_new;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_abc");
    return cls;
}

// Made once per process, shared by every interpreter.
ObjectHeader* abc_data_class() {
    // The initialisation of a function-local static runs once even when several threads arrive
    // together; the others wait until the class is complete. The reference is never released, so
    // the class lives as long as the process.
    static ObjectHeader* const cls = make_abc_data_class();
    return cls;
}

// The class's `_abc_impl`, which must be an _abc_data object.
CallResult<AbcData*> get_abc_impl(VirtualMachine& vm, ObjectHeader* cls, OwnedRef& holder) {
    // `holder` keeps the _abc_data object alive for as long as the caller uses the returned
    // pointer. Without it, Python code that replaces `_abc_impl` during a check could free the
    // state in use.
    DZ_TRY(holder, get_attr_str(vm, cls, "_abc_impl"));
    AbcData* d = payload_of<AbcData>(holder.get());
    if (!d) return new_type_error(vm, "_abc_impl is set to a wrong type");
    return d;
}

// Tests membership through a fresh weak reference to `obj`, since the sets hold weak references
// and not the classes themselves. An absent or empty set answers false before any reference is
// made.
CallResult<bool> in_weak_set(VirtualMachine& vm, const WeakSetSlot& slot, ObjectHeader* obj) {
    OwnedRef set = slot.get();
    if (!set || set_table_len(set_of(set.get())) == 0) return false;
    ObjResult ref = new_weakref(vm, obj);
    if (ref.is_err()) {
        OwnedRef exc = ref.take_err().take();
        // A TypeError here means that the object cannot be weakly referenced, so it cannot be in
        // the set either. Other errors go to the caller.
        if (exception_matches(exc.get(), vm.ctx->exc_TypeError)) return false;
        return PyErr(std::move(exc));
    }
    ObjectHeader* argv[1] = {ref.value()};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, set.get(), "__contains__", argv, 1));
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, r.get());
}

VoidResult add_to_weak_set(VirtualMachine& vm, WeakSetSlot& slot, ObjectHeader* obj) {
    OwnedRef set;
    {
        // The write lock covers the test and the creation together, so two threads inserting at
        // once cannot each make a set and lose one of the entries.
        WriteGuard g(slot.lock);
        if (!slot.set) {
            ObjResult made = set_new_instance(vm, vm.ctx->set_type);
            if (made.is_err()) return made.take_err();
            slot.set = made.take();
        }
        set = slot.set.clone();
    }
    // The slot lock is already released: adding hashes the weak reference, which hashes the class
    // and may run a metaclass's Python code that comes back to this slot.
    DZ_TRY(OwnedRef ref, new_weakref(vm, obj));
    return set_method_add(vm, set.get(), ref.get());
}

// Skips the module the functions receive first.
void skip_module(ArgBinder& b, const CallDescription& d) {
    // `d.bound` counts the leading arguments that were bound for the call; each must be skipped or
    // the module would be taken for the class.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

CallResult<OwnedRef> bind_one(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Minimum and maximum are equal, so the count must match exactly: with one bound argument, 1 +
    // 1 = 2 are expected in all, the module and the one operand.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef a = b.required();
    DZ_CHECK(b.finish());
    return a;
}

CallResult<std::pair<OwnedRef, OwnedRef>> bind_two(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef a = b.required();
    OwnedRef c = b.required();
    DZ_CHECK(b.finish());
    return std::pair<OwnedRef, OwnedRef>(std::move(a), std::move(c));
}

bool is_class_object(ObjectHeader* o) { return object_is_instance_of_type(o, global_context().type_type); }

ObjResult abc_get_cache_token(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_module(b, d);
    DZ_CHECK(b.finish());
    uint64_t v = abc_cache_token();
    // The counter is unsigned, while the Python integer is built from a signed value; clamping
    // keeps a huge count from turning negative.
    if (v > uint64_t(INT64_MAX)) v = uint64_t(INT64_MAX);
    return int_from_i64(static_cast<int64_t>(v));
}

// Whether a class attribute value is abstract: its __isabstractmethod__
// (an error of the lookup counts as not abstract).
CallResult<bool> is_abstract_value(VirtualMachine& vm, ObjectHeader* value) {
    ObjResult flag = get_attr_str(vm, value, "__isabstractmethod__");
    // Most attribute values have no such attribute, so a failed lookup is the normal case. An
    // error from the truth test further down is passed on instead.
    if (flag.is_err()) return false;
    if (flag.value() == vm.ctx->true_value) return true;
    if (flag.value() == vm.ctx->false_value) return false;
    return object_is_true(vm, flag.value());
}

// Collects the names that are still abstract and stores them as a frozenset. Example: a base has
// abstract f and g, and the class defines a concrete f. The first loop finds nothing abstract; in
// the second, f resolves to the concrete version and is dropped, while g still resolves to the
// base's abstract one, giving frozenset({"g"}).
VoidResult compute_abstract_methods(VirtualMachine& vm, ObjectHeader* cls) {
    std::vector<OwnedRef> names;
    // Abstract methods defined on the class itself.
    DZ_TRY(OwnedRef ns, get_attr_str(vm, cls, "__dict__"));
    DZ_TRY(OwnedRef items, call_method0(vm, ns.get(), "items"));
    DZ_TRY(OwnedRef it, get_iter(vm, items.get()));
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // An empty reference without an error marks the end of the iteration.
        if (!item) break;
        if (!is_tuple(item.get())) return new_type_error(vm, "items() returned non-tuple");
        if (tuple_len(item.get()) != 2) return new_type_error(vm, "items() returned item which size is not 2");
        DZ_TRY(bool abstract, is_abstract_value(vm, tuple_item(item.get(), 1)));
        if (abstract) names.push_back(OwnedRef::borrow(tuple_item(item.get(), 0)));
    }
    // Abstract methods inherited and not overridden by a concrete one.
    DZ_TRY(OwnedRef bases, get_attr_str(vm, cls, "__bases__"));
    if (!is_tuple(bases.get())) return new_type_error(vm, "__bases__ is not a tuple");
    for (size_t i = 0; i < tuple_len(bases.get()); ++i) {
        ObjResult base_abstracts = get_attr_str(vm, tuple_item(bases.get(), i), "__abstractmethods__");
        // A base without `__abstractmethods__`, such as an ordinary class, contributes nothing and
        // is not an error.
        if (base_abstracts.is_err()) continue;
        DZ_TRY(OwnedRef bit, get_iter(vm, base_abstracts.value()));
        for (;;) {
            DZ_TRY(OwnedRef name, iter_next(vm, bit.get()));
            if (!name) break;
            if (!is_str(name.get())) continue;
            // The name is looked up on the new class, not on the base, so an override from
            // anywhere in its method resolution order counts, including a concrete method supplied
            // by another base.
            DZ_TRY(OwnedRef value, get_attribute_opt(vm, cls, name.get()));
            if (!value) continue;
            DZ_TRY(bool abstract, is_abstract_value(vm, value.get()));
            if (abstract) names.push_back(std::move(name));
        }
    }
    OwnedRef list = new_list_object(std::move(names));
    // The frozenset also removes duplicates: a method redefined as abstract is found in the
    // class's own namespace and again through the base.
    DZ_TRY(OwnedRef frozen, frozenset_new_from(vm, vm.ctx->frozenset_type, list.get()));
    return set_attr(vm, cls, intern_str("__abstractmethods__"), frozen.get());
}

ObjResult abc_init(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef cls, bind_one(vm, args, d));
    DZ_CHECK(compute_abstract_methods(vm, cls.get()));
    // Every class set up here gets its own state object. Ordinary attribute lookup would otherwise
    // find a base's `_abc_impl`, and the two classes would share registry and caches. It is stored
    // last, so a failure while collecting the abstract methods leaves the class without one.
    OwnedRef data = new_abc_data(abc_data_class());
    DZ_CHECK(set_attr(vm, cls.get(), intern_str("_abc_impl"), data.get()));
    return none(vm);
}

// Replaces the sequence/mapping bits of the class and of every subclass
// below it.
void set_collection_flag_recursive(ObjectHeader* cls, uint64_t bits) {
    constexpr uint64_t kSeqMap = tpflags::SEQUENCE | tpflags::MAPPING;
    bits &= kSeqMap;
    // With neither bit given there is nothing to pass on, and existing bits stay as they are.
    if (!bits) return;
    PyType* t = type_payload(cls);
    uint64_t old = t->collection_flags.load(std::memory_order_relaxed);
    // The loop retries until the swap succeeds, so a concurrent change to other bits of the word
    // is not lost. Both collection bits are replaced together: a class marked MAPPING that
    // receives SEQUENCE ends up with SEQUENCE alone.
    while (!t->collection_flags.compare_exchange_weak(old, (old & ~kSeqMap) | bits, std::memory_order_acq_rel,
                                                      std::memory_order_relaxed)) {
    }
    type_modified(cls);
    for (OwnedRef& sub : type_live_subclasses(cls))
        if (is_type(sub.get())) set_collection_flag_recursive(sub.get(), bits);
}

ObjResult abc_register(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two(vm, args, d));
    ObjectHeader* cls = pair.first.get();
    ObjectHeader* subclass = pair.second.get();
    if (!is_class_object(subclass)) return new_type_error(vm, "Can only register classes");
    // Registering a class that already passes the check changes nothing and leaves the counter
    // alone, so negative caches elsewhere stay valid.
    DZ_TRY(bool already, object_issubclass(vm, subclass, cls));
    if (already) return std::move(pair.second);
    // If `cls` already counts as a subclass of `subclass`, registering the reverse would make the
    // two subclasses of each other, and checks that follow registries could recurse without end.
    DZ_TRY(bool cycle, object_issubclass(vm, cls, subclass));
    if (cycle) return new_runtime_error(vm, "Refusing to create an inheritance cycle");
    OwnedRef holder;
    DZ_TRY(AbcData * data, get_abc_impl(vm, cls, holder));
    DZ_CHECK(add_to_weak_set(vm, data->registry, subclass));
    // The increment must follow the insertion. In the reverse order a check could read the new
    // counter value, miss the entry in the registry and record a negative answer that looks valid
    // for that value.
    g_invalidation_counter.fetch_add(1, std::memory_order_acq_rel);
    if (is_type(cls) && is_type(subclass)) {
        PyType* ct = type_payload(cls);
        // Bits come from the type flags and from `collection_flags`, so a class that got its own
        // bits through a registration passes them on as well.
        uint64_t bits = (ct->flags() | ct->collection_flags.load(std::memory_order_acquire)) &
                        (tpflags::SEQUENCE | tpflags::MAPPING);
        const CoreContext& c = *vm.ctx;
        // str, bytes and bytearray are registered as sequences but must not gain the bit, because
        // sequence patterns in a match statement do not match them.
        if (bits && subclass != c.str_type && subclass != c.bytes_type && subclass != c.bytearray_type)
            set_collection_flag_recursive(subclass, bits);
    }
    return std::move(pair.second);
}

// Checks the class the instance reports through `__class__` and, where that differs, its real type
// too. The question goes through `__subclasscheck__` on `cls`, so a metaclass override is
// respected.
ObjResult abc_instancecheck(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two(vm, args, d));
    ObjectHeader* cls = pair.first.get();
    ObjectHeader* instance = pair.second.get();
    OwnedRef holder;
    DZ_TRY(AbcData * data, get_abc_impl(vm, cls, holder));
    DZ_TRY(OwnedRef subclass, get_attr(vm, instance, vm.ctx->names.__class__));
    DZ_TRY(bool cached, in_weak_set(vm, data->cache, subclass.get()));
    if (cached) return boolean(vm, true);
    ObjectHeader* subtype = instance->type_obj();
    if (subtype == subclass.get()) {
        // This shortcut reads the negative cache only when its version equals the current counter.
        // An outdated cache is not emptied here; that is left to subclass_check, reached through
        // the call below.
        if (data->negative_cache_version.load(std::memory_order_acquire) == abc_cache_token()) {
            DZ_TRY(bool negative, in_weak_set(vm, data->negative_cache, subclass.get()));
            if (negative) return boolean(vm, false);
        }
        ObjectHeader* argv[1] = {subclass.get()};
        return call_method_by_name(vm, cls, "__subclasscheck__", argv, 1);
    }
    // The reported class and the real type differ, as with a proxy object. The reported class is
    // asked first, and a true answer ends the check; otherwise the answer for the real type
    // decides.
    ObjectHeader* argv[1] = {subclass.get()};
    DZ_TRY(OwnedRef r, call_method_by_name(vm, cls, "__subclasscheck__", argv, 1));
    if (r.get() == vm.ctx->true_value) return r;
    if (r.get() != vm.ctx->false_value) {
        DZ_TRY(bool truth, object_is_true(vm, r.get()));
        if (truth) return r;
    }
    ObjectHeader* argv2[1] = {subtype};
    return call_method_by_name(vm, cls, "__subclasscheck__", argv2, 1);
}

VoidResult clear_slot(VirtualMachine& vm, WeakSetSlot& slot);

// Takes over a lock that is already held and releases it on every way out, including the early
// returns on errors.
struct NegativeLockHold {
    RawMutex& m;
    ~NegativeLockHold() { m.unlock(); }
};

// Brings the negative cache up to the counter value `token`, emptying it
// when it is older. False when another thread is emptying or filling it
// right now: the check then neither reads nor fills it (it is only a cache).
CallResult<bool> negative_cache_usable(VirtualMachine& vm, AbcData& data, uint64_t token) {
    // A version above `token` means that another thread has already moved the cache to a later
    // registration; its entries are newer than this check needs, so it can be read.
    if (data.negative_cache_version.load(std::memory_order_acquire) >= token) return true;
    if (!data.negative_lock.try_lock()) return false;
    NegativeLockHold hold{data.negative_lock};
    // The version is tested again because another thread may have emptied the cache between the
    // first test and taking the lock.
    if (data.negative_cache_version.load(std::memory_order_acquire) < token) {
        DZ_CHECK(clear_slot(vm, data.negative_cache));
        // The new version is published only after the emptying. A thread that saw it earlier could
        // still read old entries as valid. If the emptying fails, the old version stays and a
        // later check tries again.
        data.negative_cache_version.store(token, std::memory_order_release);
    }
    return true;
}

// Records "not a subclass", found by a check that started at counter value
// `token`, unless a registration happened since (the answer may be stale).
VoidResult remember_negative(VirtualMachine& vm, AbcData& data, ObjectHeader* subclass, uint64_t token) {
    // The entry is dropped rather than waited for. Work done under this lock can run Python code
    // that enters another check on the same thread, where waiting would deadlock.
    if (!data.negative_lock.try_lock()) return {};
    NegativeLockHold hold{data.negative_lock};
    // Example: a check starts at 5 and a registration raises the counter to 6 before it ends; 6
    // differs from 5, so the answer is not stored. If the registration comes just after this test,
    // the entry lands in a cache of version 5, which the next check at 6 empties.
    if (data.negative_cache_version.load(std::memory_order_acquire) == token && abc_cache_token() == token)
        return add_to_weak_set(vm, data.negative_cache, subclass);
    return {};
}

// Goes from cheap to costly: the caches, `__subclasshook__`, real inheritance, the registry, then
// the subclasses of `cls`. A positive answer is cached for good, while a negative one is cached
// only for `token`, which is read before the hook and the registry are consulted.
CallResult<bool> subclass_check(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* subclass) {
    if (!is_class_object(subclass)) return new_type_error(vm, "issubclass() arg 1 must be a class");
    OwnedRef holder;
    DZ_TRY(AbcData * data, get_abc_impl(vm, cls, holder));
    DZ_TRY(bool cached, in_weak_set(vm, data->cache, subclass));
    if (cached) return true;

    // The negative cache is valid for one counter value; a registration
    // anywhere since then makes it stale.
    uint64_t token = abc_cache_token();
    DZ_TRY(bool usable, negative_cache_usable(vm, *data, token));
    if (usable) {
        DZ_TRY(bool negative, in_weak_set(vm, data->negative_cache, subclass));
        if (negative) return false;
    }

    ObjectHeader* argv[1] = {subclass};
    // True or False from the hook is final and skips the steps below, even for a class that really
    // inherits from `cls`. Only NotImplemented lets them decide.
    DZ_TRY(OwnedRef ok, call_method_by_name(vm, cls, "__subclasshook__", argv, 1));
    if (ok.get() == vm.ctx->true_value) {
        DZ_CHECK(add_to_weak_set(vm, data->cache, subclass));
        return true;
    }
    if (ok.get() == vm.ctx->false_value) {
        DZ_CHECK(remember_negative(vm, *data, subclass, token));
        return false;
    }
    if (ok.get() != vm.ctx->not_implemented_value)
        return new_exception_msg(vm, vm.ctx->exc_AssertionError,
                                 "__subclasshook__ must return either False, True, or NotImplemented");

    if (!is_type(subclass) || !is_type(cls)) return new_type_error(vm, "expected a type object");
    if (type_is_subtype(subclass, cls)) {
        DZ_CHECK(add_to_weak_set(vm, data->cache, subclass));
        return true;
    }

    // Virtual subclasses registered directly.
    if (OwnedRef registry = data->registry.get()) {
        // The walk uses a snapshot, since object_issubclass can run Python code that registers
        // further classes and changes the set during the loop.
        for (OwnedRef& ref : set_keys_snapshot(set_of(registry.get()))) {
            if (!has_payload<PyWeak>(ref.get())) continue;
            OwnedRef target = weakref_upgrade(ref.get());
            // The registered class no longer exists, so nothing can be a subclass of it.
            if (!target) continue;
            DZ_TRY(bool sub, object_issubclass(vm, subclass, target.get()));
            if (sub) {
                DZ_CHECK(add_to_weak_set(vm, data->cache, subclass));
                return true;
            }
        }
    }

    // Subclasses of the class (real or virtual ones of their own).
    DZ_TRY(OwnedRef subclasses, call_method0(vm, cls, "__subclasses__"));
    PyList* list = is_list(subclasses.get()) ? list_payload(subclasses.get()) : nullptr;
    if (!list) return new_type_error(vm, "__subclasses__() must return a list");
    for (OwnedRef& scls : list_snapshot(*list)) {
        // Each subclass is asked in turn, which can lead back into this function. Example: B
        // derives from A, and C is registered on B. A's registry lacks C, but the check of C
        // against B succeeds, so C counts as a subclass of A and enters A's positive cache.
        DZ_TRY(bool sub, object_issubclass(vm, subclass, scls.get()));
        if (sub) {
            DZ_CHECK(add_to_weak_set(vm, data->cache, subclass));
            return true;
        }
    }

    DZ_CHECK(remember_negative(vm, *data, subclass, token));
    return false;
}

ObjResult abc_subclasscheck(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two(vm, args, d));
    DZ_TRY(bool r, subclass_check(vm, pair.first.get(), pair.second.get()));
    return boolean(vm, r);
}

// A copy of the slot's set (a new empty set when it is absent).
ObjResult copy_of(VirtualMachine& vm, WeakSetSlot& slot) {
    ReadGuard g(slot.lock);
    // The empty set is only for the caller; the slot itself stays without one.
    if (!slot.set) return set_new_instance(vm, vm.ctx->set_type);
    return call_method0(vm, slot.set.get(), "copy");
}

ObjResult abc_get_dump(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef cls, bind_one(vm, args, d));
    OwnedRef holder;
    DZ_TRY(AbcData * data, get_abc_impl(vm, cls.get(), holder));
    // The tuple holds the registry, the positive cache, the negative cache and the version, in
    // that order. Each part is read separately, so a concurrent change may show in a later part
    // and not in an earlier one.
    std::vector<OwnedRef> parts;
    parts.reserve(4);
    DZ_TRY(OwnedRef reg, copy_of(vm, data->registry));
    parts.push_back(std::move(reg));
    DZ_TRY(OwnedRef cache, copy_of(vm, data->cache));
    parts.push_back(std::move(cache));
    DZ_TRY(OwnedRef neg, copy_of(vm, data->negative_cache));
    parts.push_back(std::move(neg));
    uint64_t v = data->negative_cache_version.load(std::memory_order_acquire);
    parts.push_back(int_from_i64(static_cast<int64_t>(std::min<uint64_t>(v, uint64_t(INT64_MAX)))));
    return new_tuple_from_vec(std::move(parts));
}

// Empties the set in place and keeps it in the slot, so threads that already hold a reference see
// it emptied too. A slot without a set needs no work.
VoidResult clear_slot(VirtualMachine& vm, WeakSetSlot& slot) {
    if (OwnedRef set = slot.get()) {
        DZ_TRY(OwnedRef ignored, call_method0(vm, set.get(), "clear"));
    }
    return {};
}

ObjResult abc_reset_registry(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef cls, bind_one(vm, args, d));
    OwnedRef holder;
    DZ_TRY(AbcData * data, get_abc_impl(vm, cls.get(), holder));
    // Only the registry is emptied. Positive answers that came from it remain in the cache until
    // _reset_caches is called.
    DZ_CHECK(clear_slot(vm, data->registry));
    return none(vm);
}

ObjResult abc_reset_caches(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef cls, bind_one(vm, args, d));
    OwnedRef holder;
    DZ_TRY(AbcData * data, get_abc_impl(vm, cls.get(), holder));
    DZ_CHECK(clear_slot(vm, data->cache));
    // The version needs no change, because an empty negative cache is valid for any counter value.
    DZ_CHECK(clear_slot(vm, data->negative_cache));
    return none(vm);
}

// The "--" line separates the signature from the description, so that introspection can offer them
// as `__text_signature__` and `__doc__`.
#define DZ_ABC_HELPER(sig, text) sig "\n--\n\n" text
const PyMethodDef kAbcMethods[] = {
    {"get_cache_token", &abc_get_cache_token, methflags::NOARGS,
     DZ_ABC_HELPER("get_cache_token()", "Returns the current ABC cache token.")},
    {"_abc_init", &abc_init, methflags::O,
     DZ_ABC_HELPER("_abc_init(cls, /)",
                   "Internal ABC helper for class set-up. Should be never used outside abc module.")},
    {"_reset_registry", &abc_reset_registry, methflags::O,
     DZ_ABC_HELPER("_reset_registry(cls, /)", "Internal ABC helper to reset registry of a given class.")},
    {"_reset_caches", &abc_reset_caches, methflags::O,
     DZ_ABC_HELPER("_reset_caches(cls, /)", "Internal ABC helper to reset both caches of a given class.")},
    {"_get_dump", &abc_get_dump, methflags::O,
     DZ_ABC_HELPER("_get_dump(cls, /)", "Internal ABC helper for cache and registry debugging.")},
    {"_abc_register", &abc_register, methflags::FASTCALL,
     DZ_ABC_HELPER("_abc_register(cls, subclass, /)",
                   "Internal ABC helper for subclass registration. Should be never used outside abc module.")},
    {"_abc_instancecheck", &abc_instancecheck, methflags::FASTCALL,
     DZ_ABC_HELPER("_abc_instancecheck(cls, instance, /)",
                   "Internal ABC helper for instance checks. Should be never used outside abc module.")},
    {"_abc_subclasscheck", &abc_subclasscheck, methflags::FASTCALL,
     DZ_ABC_HELPER("_abc_subclasscheck(cls, subclass, /)",
                   "Internal ABC helper for subclass checks. Should be never used outside abc module.")},
};
#undef DZ_ABC_HELPER

// Every module instance receives the same process-wide class. A failed store ends the process, so
// an error is never returned from here.
VoidResult abc_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (set_attr(vm, module, intern_str("_abc_data"), abc_data_class()).is_err())
        fatal_fault("_abc: attribute store failed");
    return {};
}

}  // namespace

// The 8 is the number of entries in kAbcMethods, which has no end marker; it must be changed along
// with the table.
const PyModuleDef kAbcModuleDef = {
    "_abc", kAbcMethods, 8, "Module contains faster C implementation of abc.ABCMeta", nullptr, &abc_exec,
};

}  // namespace dz
