// The one-time construction of the CoreContext.
//
// type, object and tuple are made by hand (making a class needs all three);
// every other builtin class and the 68 exception classes are then created
// from their registered slot fillers, bases first; then the singletons, the
// number and text caches and the interned names. Every object the record
// holds is immortal.
#include "runtime/bootstrap/context.h"

#include <cstring>
#include <new>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/tuple.h"

namespace dz {

CoreContext* g_building_context = nullptr;

// ---- slot-filler registry ------------------------------------------------------------

namespace {
struct RegistryEntry {
    ClassField field;
    SlotFiller filler;
    ClassField base;
};
std::vector<RegistryEntry>& registry() {
    static std::vector<RegistryEntry>* r = new std::vector<RegistryEntry>();
    return *r;
}
}  // namespace

ClassSlotsRegistrar::ClassSlotsRegistrar(ClassField field, SlotFiller filler, ClassField base) {
    registry().push_back({field, filler, base});
}

SlotFiller registered_slot_filler(ClassField field) {
    for (auto& e : registry())
        if (e.field == field) return e.filler;
    return nullptr;
}

ClassField registered_base(ClassField field) {
    for (auto& e : registry())
        if (e.field == field && e.base) return e.base;
    return nullptr;
}

// ---- static cells ------------------------------------------------------------------------

namespace {
std::atomic<ObjectHeader*> g_object_cell{nullptr}, g_type_cell{nullptr}, g_tuple_cell{nullptr},
    g_bool_cell{nullptr};

ObjectHeader* read_cell(std::atomic<ObjectHeader*>& cell) {
    ObjectHeader* c = cell.load(std::memory_order_acquire);
    if (!c)
        fatal_fault(
            "static type has not been initialized. e.g. the native types defined in different "
            "module may be used before importing library.");
    return c;
}
}  // namespace

ObjectHeader* object_static_type() { return read_cell(g_object_cell); }
ObjectHeader* type_static_type() { return read_cell(g_type_cell); }
ObjectHeader* tuple_static_type() { return read_cell(g_tuple_cell); }
ObjectHeader* bool_static_type() { return read_cell(g_bool_cell); }

// ---- class construction --------------------------------------------------------------------

namespace {

// Allocates a class object by hand: header with count 1, untracked, class
// `meta` (null: the object is its own class).
ObjectHeader* alloc_class_by_hand(ObjectHeader* meta, uint64_t meta_flags) {
    bool weak = meta_flags & tpflags::HAS_WEAKREF;
    size_t prefix = weak ? sizeof(WeakListHead) : 0;
    size_t size = prefix + sizeof(ObjectHeader) + sizeof(PyType);
    char* block = static_cast<char*>(::operator new(size, std::align_val_t(8)));
    if (weak) new (block) WeakListHead();
    auto* h = reinterpret_cast<ObjectHeader*>(block + prefix);
    h->refcount.store(1, std::memory_order_relaxed);
    h->vtable = &PyType::vtable;
    h->gc_flags.store(0, std::memory_order_relaxed);
    h->gc_generation = kGcUntracked;
    h->gc_stamp = 0;
    h->gc_scratch = 0;
    h->gc_prev = h->gc_next = nullptr;
    new (payload_unchecked<PyType>(h)) PyType();
    h->cls.store(meta ? meta : h, std::memory_order_relaxed);
    if (meta) incref(meta);
    return h;
}

void set_mro(ObjectHeader* cls, std::initializer_list<ObjectHeader*> mro) {
    PyType* t = type_payload(cls);
    for (ObjectHeader* m : mro) {
        incref(m);
        t->mro.push_back(m);
    }
}

// A one-element tuple by hand (before new_tuple_from_vec can run).
ObjectHeader* tuple_of_one(ObjectHeader* tuple_cls, ObjectHeader* item) {
    PyTuple t;
    t.size = 1;
    t.items = static_cast<ObjectHeader**>(std::malloc(sizeof(ObjectHeader*)));
    incref(item);
    t.items[0] = item;
    return make_immortal(alloc_instance(std::move(t), OwnedRef::borrow(tuple_cls)).release());
}

}  // namespace

ObjectHeader* create_static_class(CoreContext& ctx, ObjectHeader* base, const TypeSlotRecord& rec_in) {
    TypeSlotRecord rec = rec_in;
    PyType* bt = type_payload(base);
    uint64_t bflags = bt->flags();
    if (bflags & tpflags::HAS_DICT) rec.flags |= tpflags::HAS_DICT;
    if (bflags & tpflags::HAS_WEAKREF) rec.flags |= tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    if (!(rec.flags & (tpflags::SEQUENCE | tpflags::MAPPING)))
        rec.flags |= (bflags | bt->collection_flags.load()) & (tpflags::SEQUENCE | tpflags::MAPPING);
    if (rec.basic_size == 0) rec.basic_size = bt->slots.basic_size;
    if (rec.flags & tpflags::HAS_WEAKREF) rec.flags |= tpflags::MANAGED_WEAKREF;
    if (rec.flags & tpflags::DISALLOW_INSTANTIATION)
        rec.tp_new = nullptr;
    else if (!rec.tp_new)
        rec.tp_new = bt->slots.tp_new;

    OwnedRef cls = alloc_emplace<PyType>(OwnedRef::borrow(ctx.type_type));
    PyType* t = type_payload(cls.get());
    t->slots = rec;
    t->collection_flags.store(bt->collection_flags.load() & 0x60);
    incref(base);
    t->base = base;
    t->bases = OwnedRef::adopt(tuple_of_one(ctx.tuple_type, base));
    incref(cls.get());
    t->mro.push_back(cls.get());
    {
        ReadGuard g(bt->mro_lock);
        for (ObjectHeader* m : bt->mro) {
            incref(m);
            t->mro.push_back(m);
        }
    }
    return make_immortal(cls.release());
}

namespace {

struct ClassInfo {
    ClassField field;
    const char* name;
};
constexpr ClassInfo kClasses[] = {
#define DZ_BUILTIN_CLASS(field, name) {&CoreContext::field, name},
#include "runtime/bootstrap/builtin_classes.def"
};

struct ExceptionInfo {
    ClassField field;
    ClassField base;
    const char* name;
};
constexpr ExceptionInfo kExceptions[] = {
#define DZ_EXCEPTION(name, base) {&CoreContext::exc_##name, nullptr, #name},
#include "runtime/bootstrap/exceptions.def"
};
#define DZ_EXCEPTION(name, base) #base,
constexpr const char* kExceptionBases[] = {
#include "runtime/bootstrap/exceptions.def"
};

ObjectHeader* ensure_class(CoreContext& ctx, const ClassInfo& info);

const ClassInfo* find_class(ClassField f) {
    for (const ClassInfo& c : kClasses)
        if (c.field == f) return &c;
    return nullptr;
}

ObjectHeader* ensure_class(CoreContext& ctx, const ClassInfo& info) {
    if (ObjectHeader* existing = ctx.*(info.field)) return existing;
    ClassField base_field = registered_base(info.field);
    if (!base_field && info.field == &CoreContext::bool_type) base_field = &CoreContext::int_type;
    if (!base_field && info.field == &CoreContext::weakcallableproxy_type)
        base_field = &CoreContext::weakproxy_type;
    ObjectHeader* base = ctx.object_type;
    if (base_field) {
        const ClassInfo* bi = find_class(base_field);
        DZ_ASSERT(bi);
        base = ensure_class(ctx, *bi);
    }
    TypeSlotRecord rec;
    rec.name = info.name;
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE;
    if (SlotFiller f = registered_slot_filler(info.field)) f(rec);
    ObjectHeader* cls = create_static_class(ctx, base, rec);
    ctx.*(info.field) = cls;
    return cls;
}

CoreContext* build_core_context() {
    auto* ctx = new CoreContext();

    // 1. type, object and tuple by hand.
    TypeSlotRecord type_rec;
    type_rec.name = "type";
    type_rec.flags = tpflags::BASETYPE | tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    if (SlotFiller f = registered_slot_filler(&CoreContext::type_type)) f(type_rec);
    type_rec.flags |= tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;
    ObjectHeader* type_cls = alloc_class_by_hand(nullptr, type_rec.flags);
    type_payload(type_cls)->slots = type_rec;
    ctx->type_type = type_cls;

    TypeSlotRecord object_rec;
    object_rec.name = "object";
    object_rec.flags = tpflags::BASETYPE;
    if (SlotFiller f = registered_slot_filler(&CoreContext::object_type)) f(object_rec);
    ObjectHeader* object_cls = alloc_class_by_hand(type_cls, type_rec.flags);
    type_payload(object_cls)->slots = object_rec;
    ctx->object_type = object_cls;

    TypeSlotRecord tuple_rec;
    tuple_rec.name = "tuple";
    fill_tuple_slots(tuple_rec);
    ObjectHeader* tuple_cls = alloc_class_by_hand(type_cls, type_rec.flags);
    type_payload(tuple_cls)->slots = tuple_rec;
    ctx->tuple_type = tuple_cls;

    ObjectHeader* empty_tuple =
        make_immortal(alloc_instance(PyTuple(), OwnedRef::borrow(tuple_cls)).release());
    ctx->empty_tuple = empty_tuple;

    type_payload(object_cls)->bases = OwnedRef::borrow(empty_tuple);
    set_mro(object_cls, {object_cls});
    for (ObjectHeader* c : {type_cls, tuple_cls}) {
        PyType* t = type_payload(c);
        incref(object_cls);
        t->base = object_cls;
        t->bases = OwnedRef::adopt(tuple_of_one(tuple_cls, object_cls));
        set_mro(c, {c, object_cls});
        if (!t->slots.tp_new) t->slots.tp_new = type_payload(object_cls)->slots.tp_new;
    }
    for (ObjectHeader* c : {type_cls, object_cls, tuple_cls}) make_immortal(c);
    g_type_cell.store(type_cls, std::memory_order_release);
    g_object_cell.store(object_cls, std::memory_order_release);
    g_tuple_cell.store(tuple_cls, std::memory_order_release);
    tuple_register_free_list(tuple_cls);

    // 2. The other builtin classes, bases first.
    for (const ClassInfo& c : kClasses) {
        if (c.field == &CoreContext::builtin_method_type) continue;
        ensure_class(*ctx, c);
    }
    ctx->builtin_method_type = ctx->builtin_function_or_method_type;
    g_bool_cell.store(ctx->bool_type, std::memory_order_release);

    // 3. The exception classes, in block order (each base precedes it).
    for (size_t i = 0; i < std::size(kExceptions); ++i) {
        const ExceptionInfo& e = kExceptions[i];
        ObjectHeader* base = ctx->object_type;
        if (std::strcmp(kExceptionBases[i], "object") != 0) {
            for (size_t j = 0; j < i; ++j)
                if (std::strcmp(kExceptions[j].name, kExceptionBases[i]) == 0)
                    base = ctx->*(kExceptions[j].field);
        }
        TypeSlotRecord rec;
        rec.name = e.name;
        rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT;
        if (SlotFiller f = registered_slot_filler(e.field)) f(rec);
        ctx->*(e.field) = create_static_class(*ctx, base, rec);
    }

    // 4. Singletons.
    auto singleton = [&](ObjectHeader* cls) {
        return make_immortal(alloc_plain_instance(OwnedRef::borrow(cls)).release());
    };
    ctx->none_value = singleton(ctx->NoneType_type);
    ctx->ellipsis_value = singleton(ctx->ellipsis_type);
    ctx->not_implemented_value = singleton(ctx->NotImplementedType_type);
    ctx->no_default_value = singleton(ctx->typing_NoDefaultType_type);
    return ctx;
}

// Steps that need the record published (they make objects through the
// ordinary constructors, which read global_context()).
void fill_caches(CoreContext& ctx) {
    init_number_caches(ctx);
    init_text_caches(ctx);
#define DZ_INTERNED(field, text) ctx.names.field = intern_str(text);
#include "runtime/bootstrap/interned_names.def"
}

std::atomic<CoreContext*> g_context{nullptr};
OnceFlag g_context_once;
thread_local bool t_building = false;

}  // namespace

CoreContext& global_context() {
    if (CoreContext* c = g_context.load(std::memory_order_acquire)) return *c;
    if (t_building) {
        // Re-entry from the cache-filling steps on the building thread: the
        // class part of the record is complete.
        return *g_building_context;
    }
    g_context_once.call_once([] {
        t_building = true;
        CoreContext* ctx = build_core_context();
        g_building_context = ctx;
        fill_caches(*ctx);
        t_building = false;
        g_context.store(ctx, std::memory_order_release);
    });
    return *g_context.load(std::memory_order_acquire);
}


}  // namespace dz
