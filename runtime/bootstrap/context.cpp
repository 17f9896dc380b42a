// The one-time construction of the CoreContext.
//
// type, object and tuple are made by hand (making a class needs all three),
// then weakref; every other builtin class is created from its description
// (class_descriptions.def) and its registered slot filler, bases first; then
// the 68 exception classes; then the singletons, the number and text caches
// and the interned names; finally every class is finished (its "__dict__"
// descriptor, properties, doc, "__new__", slot wrappers, inherited slots and
// method table). Every object the record holds is immortal.
#include "runtime/bootstrap/context.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/containers/tuple.h"
#include "vm/exceptions/exception.h"

namespace dz {

// Builds the process's one CoreContext in stages that depend on each other. Area files fill two
// registries during static initialisation; the first global_context call then runs
// build_core_context, which combines the class descriptions with the registered fillers, creates
// each class, publishes it in a static cell and finishes it at the end. This pointer is set before
// the first stage, so steps that call back into global_context on the building thread get the
// partly filled record. Fields of that record are null until their stage has run, which makes the
// order of stages a rule.
CoreContext* g_building_context = nullptr;

// ---- slot-filler and finisher registries -------------------------------------------------------

namespace {
// One registered slot filler. A null base means that no base was named at registration.
struct RegistryEntry {
    ClassField field;
    SlotFiller filler;
    ClassField base;
};
// The registrars are static objects in many files, whose initialisation order across files is not
// fixed. A function-local static makes the list exist at the first registration, whichever file
// comes first. The vector is on the heap and is not freed, so no static destructor can remove it
// while it may still be read.
std::vector<RegistryEntry>& registry() {
    static std::vector<RegistryEntry>* r = new std::vector<RegistryEntry>();
    return *r;
}
// One registered finisher. The late flag selects which of the two run_class_finishers calls in
// finish_class runs it.
struct FinisherEntry {
    ClassField field;
    ClassFinisher fn;
    bool late;
};
// Built on first use and kept for the life of the process, for the same reasons as registry().
std::vector<FinisherEntry>& finishers() {
    static std::vector<FinisherEntry>* r = new std::vector<FinisherEntry>();
    return *r;
}
}  // namespace

ClassSlotsRegistrar::ClassSlotsRegistrar(ClassField field, SlotFiller filler, ClassField base) {
    registry().push_back({field, filler, base});
}

SlotFiller registered_slot_filler(ClassField field) {
    // The first entry for a field wins; a second filler registered for the same class is not
    // called.
    for (auto& e : registry())
        if (e.field == field) return e.filler;
    return nullptr;
}

ClassField registered_base(ClassField field) {
    // Entries without a base are passed over, so a later entry for the same field can still supply
    // one.
    for (auto& e : registry())
        if (e.field == field && e.base) return e.base;
    return nullptr;
}

ClassFinisherRegistrar::ClassFinisherRegistrar(ClassField field, ClassFinisher fn, bool late) {
    finishers().push_back({field, fn, late});
}

void run_class_finishers(ClassField field, ObjectHeader* cls, bool late) {
    // Finishers in one file run in the order they are written there, but the order between files
    // follows static initialisation, so finishers of one class in different files must not depend
    // on each other. A finisher must not register another one: growing the vector would invalidate
    // this loop.
    for (auto& e : finishers())
        if (e.field == field && e.late == late) e.fn(cls);
}

// ---- static cells ------------------------------------------------------------------------
//
// One process-wide cell per builtin class and builtin exception class, set
// once by the builder right after the class exists and read by the class's
// static getter with acquire ordering.

namespace {
// Gives each class a cell index: the builtin classes first, then the exceptions. The final
// enumerator has no class and so equals the number of cells.
enum StaticCellIndex : size_t {
#define DZ_BUILTIN_CLASS(field, name) kCell_##field,
#include "runtime/bootstrap/builtin_classes.def"
#define DZ_EXCEPTION(name, base) kCell_exc_##name,
#include "runtime/bootstrap/exceptions.def"
    kStaticCellCount
};

// Maps a cell index back to its context field. It expands the same two lists in the same order as
// the enum, and the two must stay in step, or a class would be published in another class's cell.
const ClassField kStaticCellFields[kStaticCellCount] = {
#define DZ_BUILTIN_CLASS(field, name) &CoreContext::field,
#include "runtime/bootstrap/builtin_classes.def"
#define DZ_EXCEPTION(name, base) &CoreContext::exc_##name,
#include "runtime/bootstrap/exceptions.def"
};

// Static storage starts as null, and null means that the class is not published yet.
std::atomic<ObjectHeader*> g_static_cells[kStaticCellCount];

ObjectHeader* read_cell(std::atomic<ObjectHeader*>& cell) {
    // The acquire pairs with the release in init_cell, so a reader that sees the pointer also sees
    // what was written to the class before it was published. Publishing comes before finish_class,
    // so a non-null cell says that the class exists, not that its methods and doc are in place.
    ObjectHeader* c = cell.load(std::memory_order_acquire);
    if (!c)
        fatal_fault(
            "static type has not been initialized. e.g. the native types defined in different "
            "module may be used before importing library.");
    return c;
}

void init_cell(std::atomic<ObjectHeader*>& cell, ObjectHeader* cls) {
    ObjectHeader* expected = nullptr;
    // The exchange succeeds only on a null cell, so publishing a field twice is fatal even when
    // the same class is passed again.
    if (!cell.compare_exchange_strong(expected, cls, std::memory_order_release))
        fatal_fault("double initialization from init_manually");
    if (cell.load(std::memory_order_acquire) != cls) fatal_fault("static cell not set");
}

// Fills the cell of the class held in `field` of the context being built.
void publish_static_class(const CoreContext& ctx, ClassField field) {
    // Reads the class through the field, so the caller must store it in the context before
    // publishing.
    for (size_t i = 0; i < kStaticCellCount; ++i)
        if (kStaticCellFields[i] == field) return init_cell(g_static_cells[i], ctx.*field);
    fatal_fault("static cell of an unknown class");
}
}  // namespace

// Generates one getter per listed class; the entry tuple_type, for instance, gives
// static_tuple_type(). Calling a getter before its class is published ends in the fatal fault of
// read_cell.
#define DZ_BUILTIN_CLASS(field, name) \
    ObjectHeader* static_##field() { return read_cell(g_static_cells[kCell_##field]); }
#include "runtime/bootstrap/builtin_classes.def"
// The exception getters carry an extra exc_ part, which matches the context's field names and
// keeps them apart from the builtin ones.
#define DZ_EXCEPTION(name, base) \
    ObjectHeader* static_exc_##name() { return read_cell(g_static_cells[kCell_exc_##name]); }
#include "runtime/bootstrap/exceptions.def"

// These six are second names for generated getters and read the same cells, so they are subject to
// the same rule: no call before the class is published.
ObjectHeader* object_static_type() { return static_object_type(); }
ObjectHeader* type_static_type() { return static_type_type(); }
ObjectHeader* tuple_static_type() { return static_tuple_type(); }
ObjectHeader* bool_static_type() { return static_bool_type(); }
ObjectHeader* weakref_static_type() { return static_weakref_type(); }
ObjectHeader* none_static_type() { return static_NoneType_type(); }

// ---- class descriptions -------------------------------------------------------------------

namespace {
using namespace tpflags;

// The base is held as a context field rather than a class pointer, because no class exists when
// this table is initialised. create_from_description follows it at build time.
const ClassDescription kDescriptions[] = {
#define DZ_CLASS_DESC(field, base, flags, basic, item, doc) \
    {&CoreContext::field, &CoreContext::base, #field, (flags), (basic), (item), (doc)},
#include "runtime/bootstrap/class_descriptions.def"
};

// Unlike ClassDescription, this names the base by text. The builder looks it up among the earlier
// exceptions, with "object" as the special case for a root.
struct ExceptionInfo {
    ClassField field;
    const char* name;
    const char* base;
    const char* doc;
};
#define DZ_EXCEPTION_DOC(name, doc) doc,
// Docs are matched to exceptions by position: entry i here belongs to entry i of kExceptionsNoDoc.
constexpr const char* kExceptionDocs[] = {
#include "runtime/bootstrap/exception_docs.def"
};
constexpr ExceptionInfo kExceptionsNoDoc[] = {
#define DZ_EXCEPTION(name, base) {&CoreContext::exc_##name, #name, #base, nullptr},
#include "runtime/bootstrap/exceptions.def"
};
// Catches a missing or surplus doc, but not two docs in swapped order, since only the lengths are
// compared.
static_assert(std::size(kExceptionDocs) == std::size(kExceptionsNoDoc));

struct ClassName {
    ClassField field;
    const char* name;
};
constexpr ClassName kClassNames[] = {
#define DZ_BUILTIN_CLASS(field, name) {&CoreContext::field, name},
#include "runtime/bootstrap/builtin_classes.def"
};

// A described class must also be listed in builtin_classes.def, because its name comes from there;
// otherwise the build stops here.
const char* declared_name(ClassField f) {
    for (const ClassName& c : kClassNames)
        if (c.field == f) return c.name;
    fatal_fault("class field without a name");
}

// Creation order after the hand-made type, object, tuple and weakref.
constexpr ClassField kCreationOrder[] = {
    &CoreContext::int_type, &CoreContext::builtin_function_or_method_type, &CoreContext::bool_type,
    &CoreContext::bytearray_type, &CoreContext::bytes_type, &CoreContext::classmethod_type,
    &CoreContext::complex_type, &CoreContext::dict_type, &CoreContext::enumerate_type,
    &CoreContext::float_type, &CoreContext::frozenset_type, &CoreContext::filter_type,
    &CoreContext::list_type, &CoreContext::map_type, &CoreContext::memoryview_type,
    &CoreContext::property_type, &CoreContext::range_type, &CoreContext::set_type,
    &CoreContext::slice_type, &CoreContext::staticmethod_type, &CoreContext::str_type,
    &CoreContext::super_type, &CoreContext::zip_type, &CoreContext::async_generator_type,
    &CoreContext::async_generator_asend_type, &CoreContext::async_generator_athrow_type,
    &CoreContext::async_generator_wrapped_value_type, &CoreContext::anext_awaitable_type,
    &CoreContext::method_type, &CoreContext::bytearray_iterator_type,
    &CoreContext::bytes_iterator_type, &CoreContext::callable_iterator_type,
    &CoreContext::PyCapsule_type, &CoreContext::cell_type, &CoreContext::code_type,
    &CoreContext::coroutine_type, &CoreContext::coroutine_wrapper_type,
    &CoreContext::dict_keys_type, &CoreContext::dict_values_type, &CoreContext::dict_items_type,
    &CoreContext::dict_keyiterator_type, &CoreContext::dict_reversekeyiterator_type,
    &CoreContext::dict_valueiterator_type, &CoreContext::dict_reversevalueiterator_type,
    &CoreContext::dict_itemiterator_type, &CoreContext::dict_reverseitemiterator_type,
    &CoreContext::ellipsis_type, &CoreContext::frame_type, &CoreContext::FrameLocalsProxy_type,
    &CoreContext::function_type, &CoreContext::generator_type,
    &CoreContext::getset_descriptor_type, &CoreContext::iterator_type,
    &CoreContext::reversed_type, &CoreContext::list_iterator_type,
    &CoreContext::list_reverseiterator_type, &CoreContext::mappingproxy_type,
    &CoreContext::memory_iterator_type, &CoreContext::module_type,
    &CoreContext::types_SimpleNamespace_type, &CoreContext::range_iterator_type,
    &CoreContext::longrange_iterator_type, &CoreContext::set_iterator_type,
    &CoreContext::str_iterator_type, &CoreContext::traceback_type,
    &CoreContext::tuple_iterator_type, &CoreContext::weakproxy_type,
    &CoreContext::weakcallableproxy_type, &CoreContext::method_descriptor_type,
    &CoreContext::NoneType_type, &CoreContext::typing_NoDefaultType_type,
    &CoreContext::NotImplementedType_type, &CoreContext::types_GenericAlias_type,
    &CoreContext::types_generic_alias_iterator_type, &CoreContext::typing_Union_type,
    &CoreContext::typing_TypeVar_type, &CoreContext::typing_ParamSpec_type,
    &CoreContext::typing_TypeVarTuple_type, &CoreContext::typing_TypeAliasType_type,
    &CoreContext::string_templatelib_Interpolation_type,
    &CoreContext::string_templatelib_Template_type,
    &CoreContext::string_templatelib_TemplateIter_type, &CoreContext::member_descriptor_type,
    &CoreContext::wrapper_descriptor_type, &CoreContext::method_wrapper_type,
    &CoreContext::HeapMethodDef_type, &CoreContext::unicodedata_UCD_type,
};

// Finishing order (typing.NoDefaultType last; HeapMethodDef never).
constexpr ClassField kFinishingOrder[] = {
    &CoreContext::object_type, &CoreContext::type_type, &CoreContext::list_type,
    &CoreContext::list_iterator_type, &CoreContext::list_reverseiterator_type,
    &CoreContext::set_type, &CoreContext::frozenset_type, &CoreContext::set_iterator_type,
    &CoreContext::tuple_type, &CoreContext::tuple_iterator_type, &CoreContext::dict_type,
    &CoreContext::dict_keys_type, &CoreContext::dict_keyiterator_type,
    &CoreContext::dict_reversekeyiterator_type, &CoreContext::dict_values_type,
    &CoreContext::dict_valueiterator_type, &CoreContext::dict_reversevalueiterator_type,
    &CoreContext::dict_items_type, &CoreContext::dict_itemiterator_type,
    &CoreContext::dict_reverseitemiterator_type, &CoreContext::builtin_function_or_method_type,
    &CoreContext::function_type, &CoreContext::method_type, &CoreContext::cell_type,
    &CoreContext::staticmethod_type, &CoreContext::classmethod_type,
    &CoreContext::generator_type, &CoreContext::coroutine_type,
    &CoreContext::coroutine_wrapper_type, &CoreContext::async_generator_type,
    &CoreContext::async_generator_asend_type, &CoreContext::async_generator_athrow_type,
    &CoreContext::anext_awaitable_type, &CoreContext::async_generator_wrapped_value_type,
    &CoreContext::int_type, &CoreContext::float_type, &CoreContext::complex_type,
    &CoreContext::bytes_type, &CoreContext::bytes_iterator_type, &CoreContext::bytearray_type,
    &CoreContext::bytearray_iterator_type, &CoreContext::PyCapsule_type,
    &CoreContext::property_type, &CoreContext::getset_descriptor_type,
    &CoreContext::memoryview_type, &CoreContext::memory_iterator_type, &CoreContext::str_type,
    &CoreContext::str_iterator_type, &CoreContext::range_type,
    &CoreContext::longrange_iterator_type, &CoreContext::range_iterator_type,
    &CoreContext::slice_type, &CoreContext::ellipsis_type, &CoreContext::super_type,
    &CoreContext::iterator_type, &CoreContext::callable_iterator_type,
    &CoreContext::enumerate_type, &CoreContext::reversed_type, &CoreContext::filter_type,
    &CoreContext::map_type, &CoreContext::zip_type, &CoreContext::bool_type,
    &CoreContext::code_type, &CoreContext::frame_type, &CoreContext::FrameLocalsProxy_type,
    &CoreContext::weakref_type, &CoreContext::weakproxy_type,
    &CoreContext::weakcallableproxy_type, &CoreContext::NoneType_type,
    &CoreContext::NotImplementedType_type, &CoreContext::module_type,
    &CoreContext::types_SimpleNamespace_type, &CoreContext::mappingproxy_type,
    &CoreContext::traceback_type, &CoreContext::types_GenericAlias_type,
    &CoreContext::types_generic_alias_iterator_type, &CoreContext::typing_Union_type,
    &CoreContext::typing_TypeVar_type, &CoreContext::typing_ParamSpec_type,
    &CoreContext::typing_TypeVarTuple_type, &CoreContext::typing_TypeAliasType_type,
    &CoreContext::string_templatelib_Interpolation_type,
    &CoreContext::string_templatelib_Template_type,
    &CoreContext::string_templatelib_TemplateIter_type, &CoreContext::member_descriptor_type,
    &CoreContext::method_descriptor_type, &CoreContext::wrapper_descriptor_type,
    &CoreContext::method_wrapper_type, &CoreContext::unicodedata_UCD_type,
    &CoreContext::typing_NoDefaultType_type,
};

}  // namespace

const ClassDescription* builtin_class_descriptions(size_t& count) {
    count = std::size(kDescriptions);
    return kDescriptions;
}

// Null is a normal answer for a field without a description. described_record treats it as fatal,
// while the finishing loop takes it to mean that the class has no instance dict.
const ClassDescription* find_class_description(ClassField f) {
    for (const ClassDescription& d : kDescriptions)
        if (d.field == f) return &d;
    return nullptr;
}

// ---- class construction --------------------------------------------------------------------

namespace {

// The record of a builtin class: its description, then its area's filler.
// The description's flags, sizes and doc hold over whatever the filler set.
TypeSlotRecord described_record(ClassField field) {
    const ClassDescription* d = find_class_description(field);
    if (!d) fatal_fault("builtin class without a description");
    TypeSlotRecord rec;
    // Name and flags are set before the filler runs so that it can read them.
    rec.name = declared_name(field);
    rec.flags = d->flags;
    if (SlotFiller f = registered_slot_filler(field)) f(rec);
    // Set again because the filler receives the whole record and may have changed these fields.
    // What it put in the function slots stays.
    rec.name = declared_name(field);
    rec.flags = d->flags;
    rec.basic_size = d->basic_size;
    rec.item_size = d->item_size;
    rec.doc = d->doc;
    return rec;
}

// The class `type`, allocated by hand as its own class. The block has the
// prefixes every class object has (type gives its instances a dict and a
// weak-reference list), laid out as alloc_raw lays them out.
ObjectHeader* alloc_type_by_hand(const TypeSlotRecord& rec) {
    // Which prefixes the block needs follows from the flags in type's own record, so those flags
    // must be final before this call.
    bool extra = rec.flags & tpflags::HAS_DICT;
    bool weak = rec.flags & tpflags::HAS_WEAKREF;
    uint32_t prefix = block_prefix_bytes(false, extra, weak, true);  // PyType has a traverse entry: links
    // At least 8, and a power of two, as the mask in the next step requires.
    uint32_t align = PyType::vtable.payload_align < 8 ? 8 : PyType::vtable.payload_align;
    // Rounds the total up to a multiple of the alignment. With an alignment of 8, a sum of 100
    // becomes 107 and is masked to 104, while a sum of 104 becomes 111 and stays 104.
    size_t size = (prefix + sizeof(ObjectHeader) + PyType::vtable.payload_size + align - 1) & ~size_t(align - 1);
    char* block = static_cast<char*>(::operator new(size, std::align_val_t(align), std::nothrow));
    if (!block) fatal_fault("allocation failure");
    // The object pointer points at the header, behind the prefixes. The helpers below find each
    // prefix by going back from it.
    char* p = block + prefix;
    if (extra) {
        // The position of this prefix depends on whether a weak-reference list is present too,
        // hence the second argument.
        auto* e = new (instance_extra_at(reinterpret_cast<ObjectHeader*>(p), weak)) InstanceExtra();
        e->has_dict = 1;
    }
    if (weak) new (weak_list_head_at(reinterpret_cast<ObjectHeader*>(p))) WeakListHead();
    // The link fields are raw memory at this point and must be cleared by hand; together with the
    // untracked generation below they mark an object that is in no collector list.
    GcLinks* links = gc_links(reinterpret_cast<ObjectHeader*>(p));
    links->prev = links->next = nullptr;
    links->scratch = 0;
    links->young = 0;
    auto* h = reinterpret_cast<ObjectHeader*>(p);
    h->refcount.store(1, std::memory_order_relaxed);
    h->vtable = &PyType::vtable;
    h->gc_flags.store(0, std::memory_order_relaxed);
    h->gc_generation = kGcUntracked;
    h->gc_stamp = 0;
    // type is an instance of itself. This self-reference is why the ordinary allocation, which
    // needs an existing class, cannot be used here.
    h->cls.store(h, std::memory_order_relaxed);
    // Constructs the payload in place before the record is assigned; assigning into raw memory
    // would be undefined behaviour.
    PyType* t = new (payload_unchecked<PyType>(h)) PyType();
    t->slots = rec;
    return h;
}

// A class object of class `type` with the given record, no base yet.
ObjectHeader* alloc_class_of_type(ObjectHeader* type_cls, const TypeSlotRecord& rec) {
    OwnedRef cls = alloc_emplace<PyType>(OwnedRef::borrow(type_cls));
    type_payload(cls.get())->slots = rec;
    // Ownership passes to the caller as a raw pointer. The builder keeps it in the context and
    // makes it immortal once the base links are in place.
    return cls.release();
}

// A one-element tuple by hand (the tuple class has no free list yet).
ObjectHeader* tuple_of_one(ObjectHeader* tuple_cls, ObjectHeader* item) {
    PyTuple t;
    t.size = 1;
    t.items = static_cast<ObjectHeader**>(std::malloc(sizeof(ObjectHeader*)));
    if (!t.items) fatal_fault("allocation failure");
    // The tuple holds its own reference to the item, separate from the one the caller takes for
    // the base field.
    incref(item);
    t.items[0] = item;
    return make_immortal(alloc_instance(std::move(t), OwnedRef::borrow(tuple_cls)).release());
}

ObjectHeader* create_from_description(CoreContext& ctx, ClassField field) {
    // Makes the function safe to call repeatedly, which both the recursion and the second pass
    // over the descriptions rely on.
    if (ObjectHeader* existing = ctx.*field) return existing;
    const ClassDescription* d = find_class_description(field);
    ObjectHeader* base = ctx.object_type;
    // Creates the base first, however deep the chain. If a class comes before its base in
    // kCreationOrder, the base is made at this point and its own later turn returns at once. The
    // descriptions must not contain a cycle of bases, or this would not end.
    if (d->base != &CoreContext::object_type) base = create_from_description(ctx, d->base);
    TypeSlotRecord rec = described_record(field);
    OwnedRef cls = new_static_class(OwnedRef::borrow(base), AttrMap(), rec, ctx.type_type);
    ObjectHeader* c = make_immortal(cls.release());
    // Must come before publishing, which reads the class back from this field.
    ctx.*field = c;
    publish_static_class(ctx, field);
    return c;
}

// A module's dict is fixed for the module's life (the cached module
// attribute reads rely on it): "__dict__" cannot be replaced or deleted.
VoidResult module_dict_set_refused(VirtualMachine& vm, ObjectHeader*, ObjectHeader*) {
    return new_attribute_error(vm, "readonly attribute");
}

// Stores the "__dict__" descriptor of a builtin class whose instances carry a
// dict.
void add_dict_descriptor(CoreContext& ctx, ObjectHeader* cls) {
    TypeServices& svc = type_services();
    // Without a registered service for making descriptors, the class simply gets no "__dict__"
    // entry; the build goes on.
    if (!svc.new_getset_descriptor) return;
    // The setter is the only difference between modules and other classes; reading uses the same
    // getter. An empty result is not stored.
    if (OwnedRef d = svc.new_getset_descriptor(
            cls, "__dict__", &builtin_instance_dict_get,
            cls == ctx.module_type ? &module_dict_set_refused : &builtin_instance_dict_set))
        type_set_attr(cls, ctx.names.__dict__, std::move(d));
}

// Completes one class in a fixed order: the "__dict__" descriptor, early finishers, doc, generic
// initialisation, late finishers. It needs the interned names, so it can run only after they are
// filled in.
void finish_class(CoreContext& ctx, ClassField field, ObjectHeader* cls, bool own_dict) {
    PyType* t = type_payload(cls);
    std::string_view full = t->slots.name ? t->slots.name : "";
    // short_name starts as the full name, so a name without a module part keeps its whole text.
    std::string_view module, short_name = full;
    bool dotted = split_qualified_name(full, module, short_name);
    intern_str(short_name);
    if (own_dict) add_dict_descriptor(ctx, cls);
    run_class_finishers(field, cls, false);
    // An early finisher that stored its own "__doc__" takes precedence over the doc in the record.
    // A null doc stores nothing here.
    if (t->slots.doc && !type_own_attr_contains(cls, ctx.names.__doc__))
        type_set_attr(cls, ctx.names.__doc__, new_str(t->slots.doc));
    // The module is a view into the longer full name and has no terminating zero of its own, so a
    // C string needs this copy. For "a.b", a pointer to the view's start would read as "a.b"
    // instead of "a". The copy must live until finish_type_init returns.
    std::string module_text(module);
    finish_type_init(cls, dotted ? module_text.c_str() : nullptr);
    run_class_finishers(field, cls, true);
}

CoreContext* build_core_context() {
    auto* ctx = new CoreContext();
    // Has to be set before any other step, since global_context dereferences it on re-entry.
    g_building_context = ctx;

    // 1. type, object and tuple by hand.
    ObjectHeader* type_cls = alloc_type_by_hand(described_record(&CoreContext::type_type));
    ctx->type_type = type_cls;
    ObjectHeader* object_cls = alloc_class_of_type(type_cls, described_record(&CoreContext::object_type));
    ctx->object_type = object_cls;
    TypeSlotRecord tuple_rec = described_record(&CoreContext::tuple_type);
    // Applies tuple's filler by direct call, so the hand-made tuple class has its slots whether or
    // not a registration was found for it.
    fill_tuple_slots(tuple_rec);
    {
        // The direct filler call came after described_record had fixed these fields, so the
        // description's values are put back once more.
        const ClassDescription* d = find_class_description(&CoreContext::tuple_type);
        tuple_rec.name = "tuple";
        tuple_rec.flags = d->flags;
        tuple_rec.basic_size = d->basic_size;
        tuple_rec.item_size = d->item_size;
        tuple_rec.doc = d->doc;
    }
    ObjectHeader* tuple_cls = alloc_class_of_type(type_cls, tuple_rec);
    ctx->tuple_type = tuple_cls;

    ObjectHeader* empty_tuple =
        make_immortal(alloc_instance(PyTuple(), OwnedRef::borrow(tuple_cls)).release());
    ctx->empty_tuple = empty_tuple;

    PyType* ot = type_payload(object_cls);
    // object is the root: its bases are the empty tuple, its MRO holds only itself, and its base
    // pointer is not set.
    ot->bases = OwnedRef::borrow(empty_tuple);
    ot->mro.push_back(object_cls);
    // type and tuple did not go through new_static_class, so the links to object are written by
    // hand. Each ends up with object as base, bases of one element, and an MRO of itself followed
    // by object.
    for (ObjectHeader* c : {type_cls, tuple_cls}) {
        PyType* t = type_payload(c);
        // One reference for the base pointer; the second incref below is for object's entry in the
        // MRO. The class's entry for itself is not counted.
        incref(object_cls);
        t->base = object_cls;
        t->bases = OwnedRef::adopt(tuple_of_one(tuple_cls, object_cls));
        t->mro.push_back(c);
        incref(object_cls);
        t->mro.push_back(object_cls);
        if (t->slots.flags & tpflags::HAS_WEAKREF) t->slots.flags |= tpflags::MANAGED_WEAKREF;
        // Takes over object's constructor only where the class's filler gave none.
        if (!t->slots.tp_new) t->slots.tp_new = ot->slots.tp_new;
    }
    // Set directly because tuple is not created by the path that the later classes take.
    type_payload(tuple_cls)->collection_flags.store(tpflags::SEQUENCE);

    // 2.-4. weakref, the subclass list of object, the first cells.
    ObjectHeader* weakref_cls = make_immortal(
        new_static_class(OwnedRef::borrow(object_cls), AttrMap(),
                         described_record(&CoreContext::weakref_type), type_cls)
            .release());
    ctx->weakref_type = weakref_cls;
    // new_static_class registered weakref; type and tuple go in front of it.
    type_remove_subclass(object_cls, weakref_cls);
    // type and tuple have not been registered with object before this point; weakref is added
    // again last, so it follows them.
    type_add_subclass(object_cls, type_cls);
    type_add_subclass(object_cls, tuple_cls);
    type_add_subclass(object_cls, weakref_cls);
    // Covers the three hand-made classes; weakref was already made immortal on creation.
    for (ObjectHeader* c : {type_cls, object_cls, tuple_cls}) make_immortal(c);
    for (ClassField f : {&CoreContext::type_type, &CoreContext::object_type, &CoreContext::tuple_type,
                         &CoreContext::weakref_type})
        publish_static_class(*ctx, f);
    // Comes after the hand-made tuples, which were built without a free list.
    tuple_register_free_list(tuple_cls);

    // 5. The other builtin classes, in creation order (bases first).
    for (ClassField f : kCreationOrder) create_from_description(*ctx, f);
    // Picks up described classes that kCreationOrder does not list. Those already made return at
    // once, so this pass does not change their order.
    for (const ClassDescription& d : kDescriptions) create_from_description(*ctx, d.field);
    // Both fields refer to one class object. Cells are found by field, so the second field needs a
    // publish of its own.
    ctx->builtin_method_type = ctx->builtin_function_or_method_type;
    publish_static_class(*ctx, &CoreContext::builtin_method_type);

    // 6. The exception classes, in block order (each base precedes it).
    for (size_t i = 0; i < std::size(kExceptionsNoDoc); ++i) {
        const ExceptionInfo& e = kExceptionsNoDoc[i];
        // object stays the base unless an earlier entry matches by name. The search covers only
        // entries before i, so exceptions.def must list a base ahead of its subclasses; a base
        // listed later would not be found and object would be used.
        ObjectHeader* base = ctx->object_type;
        if (std::strcmp(e.base, "object") != 0) {
            for (size_t j = 0; j < i; ++j)
                if (std::strcmp(kExceptionsNoDoc[j].name, e.base) == 0)
                    base = ctx->*(kExceptionsNoDoc[j].field);
        }
        // Same pattern as described_record: the filler sees name and flags, and both are then set
        // again so that its changes to them do not last. All exceptions share one set of flags,
        // since they have no entries in the description table.
        TypeSlotRecord rec;
        rec.name = e.name;
        rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT;
        if (SlotFiller f = registered_slot_filler(e.field)) f(rec);
        rec.name = e.name;
        rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT;
        rec.doc = kExceptionDocs[i];
        // The record's size is declared once, by the root; the others inherit it.
        if (e.field == &CoreContext::exc_BaseException) rec.basic_size = kTargetExceptionRecordSize;
        // Each exception class carries its initialiser explicitly: readiness
        // does not pass on an initialiser that a base merely inherited, and
        // TabError or BrokenPipeError must still initialise like their
        // ancestors.
        if (!rec.tp_init && base != ctx->object_type) rec.tp_init = type_payload(base)->slots.tp_init;
        ctx->*(e.field) = make_immortal(
            new_static_class(OwnedRef::borrow(base), AttrMap(), rec, type_cls).release());
        // Publishing each class as it is made keeps the cell and the context field in step for the
        // exceptions that follow.
        publish_static_class(*ctx, e.field);
    }

    // 7. Singletons.
    auto singleton = [&](ObjectHeader* cls) {
        // Each singleton is a bare instance of its class, so this stage needs the class fields
        // filled in by the creation stage.
        return make_immortal(alloc_plain_instance(OwnedRef::borrow(cls)).release());
    };
    ctx->none_value = singleton(ctx->NoneType_type);
    ctx->ellipsis_value = singleton(ctx->ellipsis_type);
    ctx->not_implemented_value = singleton(ctx->NotImplementedType_type);
    ctx->no_default_value = singleton(ctx->typing_NoDefaultType_type);

    // 8.-10. Caches and interned names.
    init_number_caches(*ctx);
    init_text_caches(*ctx);
// Must precede finishing: finish_class stores attributes under the names "__dict__" and "__doc__"
// taken from here.
#define DZ_INTERNED(field, text) ctx->names.field = intern_str(text);
#include "runtime/bootstrap/interned_names.def"

    // 13. object's initialiser and allocator.
    type_payload(object_cls)->slots.tp_init = &object_init;
    // These two slots are set after all classes have been created but before any is finished;
    // object comes first in kFinishingOrder.
    type_payload(object_cls)->slots.tp_alloc = &object_alloc;

    // 14.-18. Finishing.
    for (ClassField f : kFinishingOrder) {
        const ClassDescription* d = find_class_description(f);
        // Only classes whose description asks for an instance dict get the "__dict__" descriptor.
        finish_class(*ctx, f, ctx->*f, d && (d->flags & tpflags::HAS_DICT));
    }
    // This class is left out of the finishing order, so its name is interned here, a step that
    // finish_class performs for the others.
    intern_str("HeapMethodDef");
    // Block order puts each base before its subclasses here too. The dict argument is always true
    // because every exception record carries HAS_DICT.
    for (const ExceptionInfo& e : kExceptionsNoDoc)
        finish_class(*ctx, e.field, ctx->*(e.field), true);
    init_container_singletons(*ctx);
    return ctx;
}

// Null until the record is complete, so a thread that finds a pointer here never sees a half-built
// context.
std::atomic<CoreContext*> g_context{nullptr};
OnceFlag g_context_once;
// Thread-local so that only the building thread takes the re-entry path; other threads see false
// and go on to the once flag.
thread_local bool t_building = false;

}  // namespace

CoreContext& global_context() {
    // The usual path after startup: one atomic load, paired with the release store that follows
    // the build.
    if (CoreContext* c = g_context.load(std::memory_order_acquire)) return *c;
    // Must be tested before the once flag: the builder runs inside call_once, and entering it
    // again from there would make the thread wait for itself.
    if (t_building) {
        // Re-entry from the builder's own steps on the building thread.
        return *g_building_context;
    }
    g_context_once.call_once([] {
        t_building = true;
        CoreContext* ctx = build_core_context();
        t_building = false;
        // Stored last, with release ordering, so that everything written during the build is
        // visible to threads that load the pointer.
        g_context.store(ctx, std::memory_order_release);
    });
    // Relies on call_once returning only after the build has finished, in whichever thread it ran;
    // the pointer is dereferenced without a null check.
    return *g_context.load(std::memory_order_acquire);
}

}  // namespace dz

namespace dz {

// The record is used as given: no description or registered filler is applied, no static cell is
// filled and finish_class is not run. The new class is returned only to the caller and is not
// stored in the context here.
ObjectHeader* create_static_class(CoreContext& ctx, ObjectHeader* base, const TypeSlotRecord& rec) {
    return make_immortal(
        new_static_class(OwnedRef::borrow(base), AttrMap(), rec, ctx.type_type).release());
}

}  // namespace dz
