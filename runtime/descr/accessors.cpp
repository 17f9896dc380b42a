// The Python-visible attributes of the descriptor and function classes:
// getset_descriptor, member_descriptor, wrapper_descriptor, method-wrapper,
// method_descriptor, property, staticmethod and classmethod.
#include <fmt/format.h>

#include <type_traits>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/native_function.h"
#include "runtime/descr/descr.h"
#include "runtime/descr/downcast.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/type.h"
#include "runtime/weakref/weakref_module.h"

namespace dz {

// ---- doc texts ---------------------------------------------------------------------------

namespace {
// The leading ")" closes the signature, so the two users of this marker treat it differently:
// text_signature keeps that one character, doc_without_signature skips all six.
constexpr std::string_view kSigEnd = ")\n--\n\n";

// The doc from the "(" after the name, when the doc starts with the name.
std::string_view find_signature(std::string_view name, std::string_view doc) {
    // The name's display form is compared, not the full name. substr clamps its length, so a doc
    // shorter than the name fails the comparison instead of reading past the end, and the second
    // substr below starts within the doc.
    std::string_view last = display_function_name(name);
    if (doc.substr(0, last.size()) != last) return {};
    std::string_view rest = doc.substr(last.size());
    // The "(" must follow the name directly. For the name "pop", a doc that opens with "popitem("
    // or "pop removes" passes the prefix test and is turned away here.
    if (rest.empty() || rest[0] != '(') return {};
    return rest;
}
}  // namespace

// Example: name "pop" and doc "pop(x)\n--\n\nRemove." leave rest as "(x)\n--\n\nRemove.", the
// marker is found at k = 2, and the first k + 1 = 3 characters give "(x)". The result is a view
// into doc, so it is valid for as long as doc is.
std::string_view text_signature(std::string_view name, const char* doc) {
    if (!doc) return {};
    std::string_view rest = find_signature(name, doc);
    size_t k = rest.find(kSigEnd);
    if (rest.empty() || k == std::string_view::npos) return {};
    return rest.substr(0, k + 1);
}

// The counterpart of text_signature on the same doc. With "pop(x)\n--\n\nRemove." the marker is at
// 2 and six characters long, so the text from 8 on, "Remove.", is returned. A doc without a
// complete signature comes back whole, including one that has the "(" but lacks the marker.
std::string_view doc_without_signature(std::string_view name, const char* doc) {
    if (!doc) return {};
    std::string_view rest = find_signature(name, doc);
    size_t k = rest.empty() ? std::string_view::npos : rest.find(kSigEnd);
    if (k == std::string_view::npos) return doc;
    return rest.substr(k + kSigEnd.size());
}

namespace {

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
// The doc helpers signal "nothing there" with an empty view, which becomes None here. A doc that
// consists of a signature and nothing after the marker therefore reads as None too, not as an
// empty string.
ObjResult str_or_none(VirtualMachine& vm, std::string_view s) {
    if (s.empty()) return none(vm);
    return new_str(s);
}

// ---- getset_descriptor --------------------------------------------------------------------

ObjResult getset_doc(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGetSet * g, downcast<PyGetSet>(vm, o, vm.ctx->getset_descriptor_type));
    // The flag decides, not the text: an empty doc with has_doc set is returned as an empty str.
    if (!g->has_doc) return none(vm);
    return new_str(g->doc);
}
ObjResult getset_qualname(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGetSet * g, downcast<PyGetSet>(vm, o, vm.ctx->getset_descriptor_type));
    // Built anew on each read from the owner's current name, unlike member_qualname, which keeps
    // its result.
    return new_str(type_slot_name(g->owner.get()) + "." + g->name);
}
ObjResult getset_name(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGetSet * g, downcast<PyGetSet>(vm, o, vm.ctx->getset_descriptor_type));
    return new_str(g->name);
}
ObjResult getset_objclass(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyGetSet * g, downcast_payload<PyGetSet>(vm, o, vm.ctx->getset_descriptor_type,
                                                    "getset_descriptor"));
    return g->owner.clone();
}

// ---- member_descriptor --------------------------------------------------------------------

ObjResult member_doc(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMemberDescriptor * m,
           downcast<PyMemberDescriptor>(vm, o, vm.ctx->member_descriptor_type));
    if (!m->has_doc) return none(vm);
    return new_str(m->doc);
}
// Computes "Class.member" on the first successful read and caches it in the descriptor. Later
// reads return the cached text without looking at the class again.
ObjResult member_qualname(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMemberDescriptor * m,
           downcast<PyMemberDescriptor>(vm, o, vm.ctx->member_descriptor_type));
    {
        // The block ends the read lock before the attribute lookup below. Holding it further would
        // keep the lock across a lookup that can run other code, and would block this same thread
        // when it asks for the write lock.
        ReadGuard g(m->qualname_lock);
        if (m->has_qualname) return new_str(m->qualname);
    }
    DZ_TRY(OwnedRef q, get_attribute_opt(vm, m->typ.get(), vm.ctx->names.__qualname__));
    // A class without __qualname__ yields None. Neither this exit nor the TypeError below fills
    // the cache, so the next read tries the lookup again.
    if (!q) return none(vm);
    if (!is_str(q.get()))
        return new_type_error(vm, fmt::format("<descriptor>.__objclass__.__qualname__ is not a "
                                              "unicode object"));
    // For a class whose __qualname__ is "Shapes.Point" and a member "x" this gives
    // "Shapes.Point.x".
    std::string text = std::string(as_wtf8(q.get())) + "." + std::string(as_wtf8(m->name));
    {
        // Two threads may both miss the cache and both arrive here; each stores the text it
        // computed and the later one stays. Text and flag change under one write lock, so a reader
        // that sees has_qualname set also sees the complete string.
        WriteGuard g(m->qualname_lock);
        m->qualname = text;
        m->has_qualname = true;
    }
    // Returns the local copy, so the shared field need not be read again outside the lock.
    return new_str(text);
}
ObjResult member_name(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMemberDescriptor * m,
           downcast_payload<PyMemberDescriptor>(vm, o, vm.ctx->member_descriptor_type,
                                                "member_descriptor"));
    return OwnedRef::borrow(m->name);
}
ObjResult member_objclass(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMemberDescriptor * m,
           downcast_payload<PyMemberDescriptor>(vm, o, vm.ctx->member_descriptor_type,
                                                "member_descriptor"));
    return m->typ.clone();
}

// ---- wrapper_descriptor and method-wrapper ------------------------------------------------------

CallResult<PyWrapper*> wrapper_of(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyWrapper>(vm, o, vm.ctx->wrapper_descriptor_type);
}
// Steps from a method-wrapper to the wrapper_descriptor it binds, so that both classes can share
// wrapper_fields. The result is a plain pointer into an object that the method-wrapper owns; it
// stays valid while o is alive.
CallResult<PyWrapper*> bound_wrapper_of(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMethodWrapper * m, downcast<PyMethodWrapper>(vm, o, vm.ctx->method_wrapper_type));
    return as_slot_wrapper(m->wrapper.get());
}
// Answers one attribute, picked by number: 0 qualified name, 1 owning class, 2 text signature, 3
// name, anything else the doc. The numbers are repeated as template arguments in
// add_wrapper_descriptor_attrs and add_method_wrapper_attrs, so a renumbering has to change all
// three places.
ObjResult wrapper_fields(VirtualMachine& vm, PyWrapper* w, int what) {
    std::string_view name = as_wtf8(w->name);
    switch (what) {
    case 0:
        return new_str(type_short_name(w->typ) + "." + std::string(name));
    case 1:
        return OwnedRef::borrow(w->typ);
    case 2:
        return str_or_none(vm, text_signature(name, w->doc));
    case 3:
        return OwnedRef::borrow(w->name);
    default:
        return str_or_none(vm, doc_without_signature(name, w->doc));
    }
}
// The attribute number is a template argument because add_property takes a plain function pointer,
// which has no room for extra state. Each number gives a separate function with the getter's
// signature.
template <int What>
ObjResult wrapper_attr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyWrapper * w, wrapper_of(vm, o));
    return wrapper_fields(vm, w, What);
}
template <int What>
ObjResult method_wrapper_attr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyWrapper * w, bound_wrapper_of(vm, o));
    return wrapper_fields(vm, w, What);
}
// Reads the method-wrapper itself, not the wrapper beneath it, because the bound object is held
// there.
ObjResult method_wrapper_self(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMethodWrapper * m, downcast<PyMethodWrapper>(vm, o, vm.ctx->method_wrapper_type));
    return m->obj.clone();
}

// ---- method_descriptor and builtin_function_or_method ---------------------------------------------

template <int What>
ObjResult method_descr_attr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyMethodDescriptor * m,
           downcast<PyMethodDescriptor>(vm, o, vm.ctx->method_descriptor_type));
    // These numbers are this function's own and differ from those of wrapper_fields: 0 is the text
    // signature here and the qualified name there. They must agree with
    // add_method_descriptor_attrs.
    switch (What) {
    case 0:
        return str_or_none(vm, text_signature(m->def->name, m->def->doc));
    case 1:
        return OwnedRef::borrow(m->name);
    case 2:
        return str_or_none(vm, doc_without_signature(m->def->name, m->def->doc));
    case 3:
        // The qualified name is built from typ, while __objclass__ below returns the separate
        // objclass field.
        return new_str(type_short_name(m->typ.get()) + "." + std::string(as_wtf8(m->name)));
    default:
        return m->objclass.clone();
    }
}

// Numbered by add_native_function_attrs: 0 self, 1 name, 2 doc, 3 module, 4 qualified name, and 5,
// which falls to the default case, the text signature.
template <int What>
ObjResult native_function_attr(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyNativeFunction * f,
           downcast<PyNativeFunction>(vm, o, vm.ctx->builtin_function_or_method_type));
    switch (What) {
    case 0:
        // A function with no bound object shows None, as does one with no module in case 3.
        return f->self ? f->self.clone() : none(vm);
    case 1:
        return new_str(f->def->name);
    case 2:
        return str_or_none(vm, doc_without_signature(f->def->name, f->def->doc));
    case 3:
        return f->module ? OwnedRef::borrow(f->module) : none(vm);
    case 4: {
        // The null test must come first, since the second half reads the class of self. A module
        // counts as no owner, so a module-level function shows its bare name, as in "len".
        if (!f->self || f->self->type_obj() == vm.ctx->module_type) return OwnedRef::borrow(intern_str(f->def->name));
        // Bound to a class (a class method of a native class): that class's
        // own __qualname__, so a nested class shows its whole path.
        if (f->self->type_obj() == vm.ctx->type_type) {
            // The lookup and the conversion to str can both fail, and either error goes to the
            // caller.
            DZ_TRY(OwnedRef q, get_attr(vm, f->self.get(), vm.ctx->names.__qualname__));
            DZ_TRY(OwnedRef s, object_str(vm, q.get()));
            std::string text(as_wtf8(s.get()));
            text += '.';
            text += f->def->name;
            return str_object_from_wtf8(std::move(text));
        }
        // Bound to an ordinary instance: the class of self supplies the prefix, so the append of a
        // list shows "list.append".
        return new_str(type_short_name(f->self->type_obj()) + "." + f->def->name);
    }
    default:
        return str_or_none(vm, text_signature(f->def->name, f->def->doc));
    }
}

// ---- property ----------------------------------------------------------------------------

CallResult<PyProperty*> property_of(VirtualMachine& vm, ObjectHeader* o) {
    return downcast<PyProperty>(vm, o, vm.ctx->property_type);
}

// Tries the name stored on the property, then the getter's __name__, then raises AttributeError.
// An AttributeError from the getter is replaced by one that speaks of the property; an error of
// another class is passed on unchanged.
ObjResult property_name_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyProperty * p, property_of(vm, o));
    if (OwnedRef n = p->name.get()) return n;
    // get() hands out an owned reference and lets go of the field's lock, so the lookup below runs
    // unlocked and the getter stays alive even if another thread replaces it meanwhile.
    if (OwnedRef g = p->getter.get()) {
        ObjResult r = get_attr(vm, g.get(), vm.ctx->names.__name__);
        if (r.ok()) return r;
        if (r.err()->type_obj() != vm.ctx->exc_AttributeError) return r;
    }
    return new_attribute_error(vm, "'property' object has no attribute '__name__'");
}
VoidResult property_name_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PyProperty * p, property_of(vm, o));
    // v is null when the attribute is being deleted, so it has to pass require_value before it is
    // stored. The other setters here that call it follow the same order.
    DZ_CHECK(require_value(vm, v));
    p->name.set(OwnedRef::borrow(v));
    return VoidResult();
}
ObjResult property_doc_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyProperty * p, property_of(vm, o));
    if (OwnedRef d = p->doc.get()) return d;
    return none(vm);
}
VoidResult property_doc_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PyProperty * p, property_of(vm, o));
    DZ_CHECK(require_value(vm, v));
    // None is stored as an empty reference, so a doc set to None and one that was not set are the
    // same state. property_doc_get turns both back into None.
    p->doc.set(v == vm.ctx->none_value ? OwnedRef() : OwnedRef::borrow(v));
    return VoidResult();
}
// A property is abstract if its getter, setter or deleter is. They are asked in that order and the
// first true answer ends the search, so later ones are not looked at.
ObjResult property_abstract_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyProperty * p, property_of(vm, o));
    static ObjectHeader* const k_abs = intern_str("__isabstractmethod__");
    for (RwRef* f : {&p->getter, &p->setter, &p->deleter}) {
        OwnedRef c = f->get();
        if (!c) continue;
        ObjResult r = get_attr(vm, c.get(), k_abs);
        // A callable without the attribute counts as not abstract, and the search goes on with the
        // next one.
        if (r.is_err()) continue;
        OwnedRef v = r.take();
        // The two bool objects are recognised by identity, which spares the truth test for the
        // usual values. Other values go through object_is_true, whose error ends the read; what
        // comes back is a real bool in each case.
        if (v.get() == vm.ctx->true_value) return v;
        if (v.get() == vm.ctx->false_value) continue;
        DZ_TRY(bool t, object_is_true(vm, v.get()));
        if (t) return OwnedRef::borrow(vm.ctx->true_value);
    }
    return OwnedRef::borrow(vm.ctx->false_value);
}
// The property has no flag of its own: the value is written onto the getter, where
// property_abstract_get finds it first. Whoever else holds that getter sees the change too.
// Without a getter the call succeeds and stores nothing.
VoidResult property_abstract_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(PyProperty * p, property_of(vm, o));
    DZ_CHECK(require_value(vm, v));
    static ObjectHeader* const k_abs = intern_str("__isabstractmethod__");
    OwnedRef g = p->getter.get();
    if (!g) return VoidResult();
    return set_attr(vm, g.get(), k_abs, v);
}
template <int Field>
ObjResult property_field(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyProperty * p, downcast_payload<PyProperty>(vm, o, vm.ctx->property_type, "property"));
    // Field 0 is the getter, 1 the setter, 2 the deleter. It is bound by reference because an
    // RwRef holds its own lock and can't be copied.
    RwRef& f = Field == 0 ? p->getter : Field == 1 ? p->setter : p->deleter;
    if (OwnedRef c = f.get()) return c;
    return none(vm);
}

// ---- staticmethod and classmethod ------------------------------------------------------------

template <class P>
ObjectHeader* wrapper_class(VirtualMachine& vm) {
    // The choice is made at compile time, and a payload type other than PyStaticMethod is taken to
    // be a classmethod. wrapper_label splits the same way, so class and label stay in step.
    if constexpr (std::is_same_v<P, PyStaticMethod>)
        return vm.ctx->staticmethod_type;
    else
        return vm.ctx->classmethod_type;
}
template <class P>
const char* wrapper_label() {
    return std::is_same_v<P, PyStaticMethod> ? "staticmethod" : "classmethod";
}

// Serves both __func__ and __wrapped__, which therefore give the same callable.
template <class P>
ObjResult wrapper_func(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(P * p, downcast_payload<P>(vm, o, wrapper_class<P>(vm), wrapper_label<P>()));
    return p->callable.get();
}

// Reads the attribute from the wrapper's dict, copying it from the callable
// on first use.
template <class P, const char* Name>
ObjResult wrapper_dict_fetch(VirtualMachine& vm, ObjectHeader* o) {
    // A value in the dict wins over the callable's, whether it was copied by an earlier read or
    // assigned through wrapper_dict_store. After the first read, a change made on the callable no
    // longer shows here.
    DZ_TRY(P * p, downcast<P>(vm, o, wrapper_class<P>(vm)));
    ObjectHeader* name = intern_str(Name);
    OwnedRef dict = object_instance_dict_ensure(vm, o);
    if (!dict) return new_attribute_error(vm, "This object has no __dict__");
    DZ_TRY(OwnedRef v, dict_get_item(vm, dict.get(), name));
    if (v) return v;
    OwnedRef c = p->callable.get();
    DZ_TRY(OwnedRef got, get_attr(vm, c.get(), name));
    // The copy must succeed for the read to succeed; if the store fails, its error is returned in
    // place of the value.
    DZ_CHECK(dict_set_item(vm, dict.get(), name, got.get()));
    return got;
}
template <class P, const char* Name>
VoidResult wrapper_dict_store(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    // The downcast is made for its class check; the payload itself isn't needed, because the value
    // goes into the dict and not onto the callable.
    DZ_TRY(P * p, downcast<P>(vm, o, wrapper_class<P>(vm)));
    (void)p;
    ObjectHeader* name = intern_str(Name);
    OwnedRef dict = object_instance_dict_ensure(vm, o);
    if (!dict) return new_attribute_error(vm, "This object has no __dict__");
    if (v) return dict_set_item(vm, dict.get(), name, v);
    // A null v means deletion, which affects the dict entry alone. Deleting before any read or
    // assignment raises AttributeError, while a read after a deletion copies the callable's value
    // in again.
    DZ_TRY(bool found, dict_del_item(vm, dict.get(), name));
    if (!found)
        return new_attribute_error(vm, fmt::format("'{}' object has no attribute '{}'",
                                                   wrapper_label<P>(), Name));
    return VoidResult();
}
// Passes on the callable's own value as it is, not converted to a bool as property_abstract_get
// does. A failed lookup and a missing attribute both read as False.
template <class P>
ObjResult wrapper_abstract_get(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(P * p, downcast<P>(vm, o, wrapper_class<P>(vm)));
    OwnedRef c = p->callable.get();
    static ObjectHeader* const k_abs = intern_str("__isabstractmethod__");
    ObjResult r = get_attribute_opt(vm, c.get(), k_abs);
    if (r.is_err() || !r.value()) return OwnedRef::borrow(vm.ctx->false_value);
    return r;
}
template <class P>
VoidResult wrapper_abstract_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(P * p, downcast<P>(vm, o, wrapper_class<P>(vm)));
    DZ_CHECK(require_value(vm, v));
    OwnedRef c = p->callable.get();
    static ObjectHeader* const k_abs = intern_str("__isabstractmethod__");
    // Unlike the annotation attributes, the flag is set on the wrapped callable and not in the
    // wrapper's dict, so wrapper_abstract_get reads it back from there.
    return set_attr(vm, c.get(), k_abs, v);
}

// Named arrays at namespace scope, because a string literal can't be a template argument. The
// accessors take them as their Name parameter.
constexpr char kAnnotate[] = "__annotate__";
constexpr char kAnnotations[] = "__annotations__";

// Both branches add the same five attributes with the same accessors and differ in order alone. An
// attribute added to one branch has to be added to the other as well.
template <class P>
void add_wrapper_accessors(ObjectHeader* cls, bool classmethod_order) {
    auto annotate = [&] {
        add_property(cls, kAnnotate, &wrapper_dict_fetch<P, kAnnotate>,
                     &wrapper_dict_store<P, kAnnotate>);
    };
    auto annotations = [&] {
        add_property(cls, kAnnotations, &wrapper_dict_fetch<P, kAnnotations>,
                     &wrapper_dict_store<P, kAnnotations>);
    };
    if (classmethod_order) {
        annotations();
        add_property(cls, "__isabstractmethod__", &wrapper_abstract_get<P>,
                     &wrapper_abstract_set<P>);
        annotate();
        add_member(cls, "__func__", MemberKind::Object, &wrapper_func<P>);
        add_member(cls, "__wrapped__", MemberKind::Object, &wrapper_func<P>);
    } else {
        annotate();
        annotations();
        add_property(cls, "__isabstractmethod__", &wrapper_abstract_get<P>,
                     &wrapper_abstract_set<P>);
        add_member(cls, "__wrapped__", MemberKind::Object, &wrapper_func<P>);
        add_member(cls, "__func__", MemberKind::Object, &wrapper_func<P>);
    }
}


}  // namespace

// Like the other adders, this passes no setter for an attribute that is to be read-only; here that
// is all four.
void add_getset_descriptor_attrs(ObjectHeader* gs) {
    add_property(gs, "__doc__", &getset_doc);
    add_property(gs, "__qualname__", &getset_qualname);
    add_property(gs, "__name__", &getset_name);
    add_member(gs, "__objclass__", MemberKind::ObjectEx, &getset_objclass);
}

void add_member_descriptor_attrs(ObjectHeader* md) {
    add_property(md, "__doc__", &member_doc);
    add_property(md, "__qualname__", &member_qualname);
    add_member(md, "__name__", MemberKind::ObjectEx, &member_name);
    add_member(md, "__objclass__", MemberKind::ObjectEx, &member_objclass);
}

// The numbers select cases of wrapper_fields and don't follow the order in which the attributes
// are added. __self__ has its own getter, since an unbound wrapper_descriptor has no such object.
void add_method_wrapper_attrs(ObjectHeader* mw) {
    add_property(mw, "__self__", &method_wrapper_self);
    add_property(mw, "__text_signature__", &method_wrapper_attr<2>);
    add_property(mw, "__doc__", &method_wrapper_attr<4>);
    add_property(mw, "__qualname__", &method_wrapper_attr<0>);
    add_property(mw, "__objclass__", &method_wrapper_attr<1>);
    add_property(mw, "__name__", &method_wrapper_attr<3>);
}

void add_wrapper_descriptor_attrs(ObjectHeader* wd) {
    add_property(wd, "__qualname__", &wrapper_attr<0>);
    add_property(wd, "__objclass__", &wrapper_attr<1>);
    add_property(wd, "__text_signature__", &wrapper_attr<2>);
    add_property(wd, "__name__", &wrapper_attr<3>);
    add_property(wd, "__doc__", &wrapper_attr<4>);
}

void add_method_descriptor_attrs(ObjectHeader* mdesc) {
    add_property(mdesc, "__text_signature__", &method_descr_attr<0>);
    add_property(mdesc, "__name__", &method_descr_attr<1>);
    add_property(mdesc, "__doc__", &method_descr_attr<2>);
    add_property(mdesc, "__qualname__", &method_descr_attr<3>);
    add_property(mdesc, "__objclass__", &method_descr_attr<4>);
}

void add_native_function_attrs(ObjectHeader* bf) {
    add_property(bf, "__self__", &native_function_attr<0>);
    add_property(bf, "__name__", &native_function_attr<1>);
    add_property(bf, "__doc__", &native_function_attr<2>);
    add_property(bf, "__module__", &native_function_attr<3>);
    add_property(bf, "__qualname__", &native_function_attr<4>);
    add_property(bf, "__text_signature__", &native_function_attr<5>);
}

// The name, the abstract flag and the doc can be assigned. fget, fset and fdel get no setter, and
// their template numbers are those of property_field: 0, 1 and 2 for getter, setter and deleter.
void add_property_attrs(ObjectHeader* pr) {
    add_property(pr, "__name__", &property_name_get, &property_name_set);
    add_property(pr, "__isabstractmethod__", &property_abstract_get, &property_abstract_set);
    add_member(pr, "fset", MemberKind::Object, &property_field<1>);
    add_member(pr, "fget", MemberKind::Object, &property_field<0>);
    add_member(pr, "fdel", MemberKind::Object, &property_field<2>);
    add_property(pr, "__doc__", &property_doc_get, &property_doc_set);
}

void add_classmethod_attrs(ObjectHeader* cls) { add_wrapper_accessors<PyClassMethod>(cls, true); }
void add_staticmethod_attrs(ObjectHeader* cls) { add_wrapper_accessors<PyStaticMethod>(cls, false); }

// Each line ties a class to the function that fills it in. An adder left out of this list would
// compile, but its class would not get these attributes through the finisher step.
DZ_REGISTER_CLASS_FINISHER(getset_descriptor_type, add_getset_descriptor_attrs);
DZ_REGISTER_CLASS_FINISHER(member_descriptor_type, add_member_descriptor_attrs);
DZ_REGISTER_CLASS_FINISHER(method_wrapper_type, add_method_wrapper_attrs);
DZ_REGISTER_CLASS_FINISHER(wrapper_descriptor_type, add_wrapper_descriptor_attrs);
DZ_REGISTER_CLASS_FINISHER(method_descriptor_type, add_method_descriptor_attrs);
DZ_REGISTER_CLASS_FINISHER(builtin_function_or_method_type, add_native_function_attrs);
DZ_REGISTER_CLASS_FINISHER(property_type, add_property_attrs);
DZ_REGISTER_CLASS_FINISHER(classmethod_type, add_classmethod_attrs);
DZ_REGISTER_CLASS_FINISHER(staticmethod_type, add_staticmethod_attrs);
DZ_REGISTER_CLASS_FINISHER(weakref_type, install_weakref_properties);

}  // namespace dz
