// The classes of template strings (string.templatelib): Template, the
// static strings and interpolations of one t-string; Interpolation, one
// replacement field; TemplateIter, the iterator over a template's parts.
#include <fmt/format.h>

#include <atomic>
#include <iterator>
#include <vector>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/text/str.h"
#include "types/text/str_slots.h"

namespace dz {

// Holds the runtime payloads behind template strings, with the slot functions, properties and
// registrations that expose them as Python classes. Construction and concatenation both normalise
// their input so that a template has exactly one more string than it has interpolations, using
// empty strings as filler. Read in order, the parts are strings[0], interpolations[0], strings[1]
// and so on, ending in a string; concatenation and iteration rely on that shape. New objects pass
// through make_instance, which allocates them and hands them to the garbage collector, and the
// traverse and clear functions then report or give up their references. The registrations at the
// end attach the slot functions and properties to the classes.
struct PyTemplate {
    static const ObjectVTable vtable;
    OwnedRef strings;         // tuple of str
    OwnedRef interpolations;  // tuple of Interpolation
};

// After interpolation_new the four handles are non-null: value is any object, expression and
// format_spec are str, and conversion is None or one of the strings 'a', 'r' and 's'. Conversion
// and format_spec are only stored here and never applied to the value.
struct PyInterpolation {
    static const ObjectVTable vtable;
    OwnedRef value, expression, conversion, format_spec;
};

// A position in a template is the pair (index, from_strings): the flag tells which tuple is read
// next, and the index is shared by both tuples.
struct PyTemplateIter {
    static const ObjectVTable vtable;
    // A strong reference, so the template outlives the iterator even if the caller drops it.
    OwnedRef tmpl;
    // Advances only after an interpolation is returned, so strings[i] and interpolations[i] are
    // visited under the same value.
    std::atomic<uint32_t> index{0};
    std::atomic<uint8_t> from_strings{1};

    // Must be spelled out, because declaring the move constructor below suppresses the implicit
    // default one.
    PyTemplateIter() = default;
    // std::atomic can be neither copied nor moved, so the counters are carried over by value.
    // make_instance needs this constructor to move the payload into the new object.
    PyTemplateIter(PyTemplateIter&& o) noexcept
        : tmpl(std::move(o.tmpl)), index(o.index.load()), from_strings(o.from_strings.load()) {}
};

namespace {

// Null handles are skipped because a payload whose references were already cleared holds nothing
// to visit.
void visit_refs(std::initializer_list<const OwnedRef*> refs, VisitFn visit, void* ctx) {
    for (const OwnedRef* r : refs)
        if (*r) visit(r->get(), ctx);
}
// Ownership passes to `out` and the handles become null. No reference is dropped here, so no
// destructor runs while the payload is still being emptied.
void move_refs(std::initializer_list<OwnedRef*> refs, std::vector<ObjectHeader*>& out) {
    for (OwnedRef* r : refs)
        if (*r) out.push_back(r->release());
}

void template_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyTemplate>(o);
    visit_refs({&p->strings, &p->interpolations}, visit, ctx);
}
void template_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTemplate>(o);
    move_refs({&p->strings, &p->interpolations}, out);
}
void interpolation_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyInterpolation>(o);
    visit_refs({&p->value, &p->expression, &p->conversion, &p->format_spec}, visit, ctx);
}
void interpolation_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyInterpolation>(o);
    move_refs({&p->value, &p->expression, &p->conversion, &p->format_spec}, out);
}
void template_iter_traverse(ObjectHeader* o, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<PyTemplateIter>(o);
    visit_refs({&p->tmpl}, visit, ctx);
}
void template_iter_clear(ObjectHeader* o, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyTemplateIter>(o);
    move_refs({&p->tmpl}, out);
}

}  // namespace

// The traverse and clear functions of a payload must name the same handles as its struct. A new
// OwnedRef field has to be added to both, or the collector would neither see nor break a cycle
// that runs through it.
DZ_DEFINE_PAYLOAD(PyTemplate, &template_traverse, &template_clear);
DZ_DEFINE_PAYLOAD(PyInterpolation, &interpolation_traverse, &interpolation_clear);
DZ_DEFINE_PAYLOAD(PyTemplateIter, &template_iter_traverse, &template_iter_clear);

namespace {

// Shared last step of every constructor here. An instance dict is created only when the class asks
// for one through its flags, and tracking comes last so that the collector meets a fully built
// object.
template <class P>
OwnedRef make_instance(P payload, ObjectHeader* cls) {
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef o = alloc_instance(std::move(payload), OwnedRef::borrow(cls), std::move(dict));
    gc_track(o.get());
    return o;
}

// Does not check the lengths: callers must pass one more string than interpolations.
OwnedRef make_template(ObjectHeader* cls, std::vector<OwnedRef> strings,
                       std::vector<OwnedRef> interps) {
    PyTemplate t;
    t.strings = new_tuple_from_vec(std::move(strings));
    t.interpolations = new_tuple_from_vec(std::move(interps));
    return make_instance(std::move(t), cls);
}

std::string class_name(ObjectHeader* o) { return type_slot_name(o->type_obj()); }

// ---- Template --------------------------------------------------------------------------------

ObjResult template_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Parts are accepted in any order and regrouped into the alternating shape. For example ("a",
    // "b", i1, i2) gives strings ("ab", "", "") and interpolations (i1, i2), while no arguments at
    // all give strings ("",) and no interpolations.
    if (!args.kwargs.empty()) {
        args.clear();
        return new_type_error(vm, "Template.__new__ only accepts *args arguments");
    }
    std::vector<OwnedRef> all = args.args.take_all();
    std::vector<OwnedRef> strings, interps;
    // True while the latest part was a string, meaning that the slot before the next interpolation
    // is already filled. It starts false so that a leading interpolation gets an empty string in
    // front.
    bool last_str = false;
    for (OwnedRef& v : all) {
        if (str_payload(v.get())) {
            // Neighbouring strings are merged into one entry; a second entry would shift every
            // later string away from its interpolation.
            if (last_str) {
                DZ_TRY(OwnedRef joined, concat_str(vm, strings.back().get(), v.get()));
                strings.back() = std::move(joined);
            } else {
                strings.push_back(std::move(v));
            }
            last_str = true;
        } else if (payload_of<PyInterpolation>(v.get())) {
            // Fills the gap before an interpolation that comes first or directly follows another
            // one.
            if (!last_str) strings.push_back(empty_str());
            interps.push_back(std::move(v));
            last_str = false;
        } else {
            return new_type_error(
                vm, fmt::format("Template.__new__ *args need to be of type 'str' or 'Interpolation', got {}",
                                class_name(v.get())));
        }
    }
    // Supplies the closing string when the arguments end in an interpolation or are empty, which
    // brings the count to interpolations plus one.
    if (!last_str) strings.push_back(empty_str());
    return make_template(cls, std::move(strings), std::move(interps));
}

// The last string of the left operand and the first of the right one meet at the seam and become
// one string. With 2 and 3 strings the result has 2 + 3 - 1 = 4, matching the 1 + 2 = 3
// interpolations. The right operand must be a template too; a plain str raises TypeError.
ObjResult template_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    PyTemplate* x = payload_of<PyTemplate>(a);
    if (!x) return unexpected_payload_error(vm, "__add__");
    PyTemplate* y = payload_of<PyTemplate>(b);
    if (!y)
        return new_type_error(
            vm, fmt::format("can only concatenate string.templatelib.Template (not \"{}\") to "
                            "string.templatelib.Template",
                            type_slot_name(b->type_obj())));
    ObjectHeader* xs = x->strings.get();
    ObjectHeader* ys = y->strings.get();
    size_t nx = tuple_len(xs), ny = tuple_len(ys);
    std::vector<OwnedRef> strings;
    strings.reserve(nx + ny - 1);
    for (size_t i = 0; i + 1 < nx; ++i) strings.push_back(OwnedRef::borrow(tuple_item(xs, i)));
    // Items nx - 1 and 0 exist because even an empty template holds one string.
    DZ_TRY(OwnedRef mid, concat_str(vm, tuple_item(xs, nx - 1), tuple_item(ys, 0)));
    strings.push_back(std::move(mid));
    for (size_t i = 1; i < ny; ++i) strings.push_back(OwnedRef::borrow(tuple_item(ys, i)));
    std::vector<OwnedRef> interps;
    for (ObjectHeader* t : {x->interpolations.get(), y->interpolations.get()})
        for (size_t i = 0; i < tuple_len(t); ++i) interps.push_back(OwnedRef::borrow(tuple_item(t, i)));
    // The result is a plain Template even when an operand belongs to a subclass.
    return make_template(vm.ctx->string_templatelib_Template_type, std::move(strings),
                         std::move(interps));
}

// Shared shape of both classes' comparisons: == through `eq`, != its
// negation, orderings NotImplemented.
template <class Eq>
ObjResult rich_compare(VirtualMachine& vm, PyComparisonOp op, Eq eq) {
    if (op != PyComparisonOp::Equal && op != PyComparisonOp::NotEqual)
        return OwnedRef::borrow(vm.ctx->not_implemented_value);
    DZ_TRY(OwnedRef r, eq());
    // NotImplemented must be passed on before the negation below, otherwise != would turn it into
    // a plain bool and the other operand would never be asked.
    if (r.get() == vm.ctx->not_implemented_value || op == PyComparisonOp::Equal) return r;
    DZ_TRY(bool t, object_is_true(vm, r.get()));
    return OwnedRef::borrow(t ? vm.ctx->false_value : vm.ctx->true_value);
}

ObjResult template_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                               PyComparisonOp op) {
    PyTemplate* x = payload_of<PyTemplate>(a);
    if (!x) return unexpected_payload_error(vm, compare_dunder(op));
    // A right operand that is not a template yields NotImplemented rather than False.
    // Interpolations are compared only if the strings are equal, so their values' own comparison
    // code may not run at all.
    return rich_compare(vm, op, [&]() -> ObjResult {
        PyTemplate* y = payload_of<PyTemplate>(b);
        if (!y) return OwnedRef::borrow(vm.ctx->not_implemented_value);
        DZ_TRY(bool same, objects_equal(vm, x->strings.get(), y->strings.get()));
        if (same) {
            // Assigns to the existing `same` instead of declaring a new one, so the return below
            // sees the combined result.
            DZ_TRY(same, objects_equal(vm, x->interpolations.get(), y->interpolations.get()));
        }
        return OwnedRef::borrow(same ? vm.ctx->true_value : vm.ctx->false_value);
    });
}

// Shows the two stored tuples rather than the alternating parts: Template("hi") prints as
// Template(strings=('hi',), interpolations=()).
ObjResult template_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyTemplate* x = payload_of<PyTemplate>(self);
    if (!x) return unexpected_payload_error(vm, "__repr__");
    DZ_TRY(OwnedRef s, object_repr(vm, x->strings.get()));
    DZ_TRY(OwnedRef i, object_repr(vm, x->interpolations.get()));
    std::string out = "Template(strings=";
    out.append(as_wtf8(s.get()));
    out.append(", interpolations=");
    out.append(as_wtf8(i.get()));
    out.push_back(')');
    return str_object_from_wtf8(std::move(out));
}

ObjResult template_iter(VirtualMachine& vm, ObjectHeader* self) {
    // This check is what permits template_iter_next to cast the stored object without testing its
    // type again.
    if (!payload_of<PyTemplate>(self)) return unexpected_payload_error(vm, "__iter__");
    PyTemplateIter it;
    it.tmpl = OwnedRef::borrow(self);
    return make_instance(std::move(it), vm.ctx->string_templatelib_TemplateIter_type);
}

// Yields the parts in order and leaves out empty strings. For strings ("", "b") and interpolations
// (x,) the first call skips "" and returns x, the second returns "b", and the third finds index 1
// past the single interpolation and returns null, which ends the iteration.
ObjResult template_iter_next(VirtualMachine& vm, ObjectHeader* self) {
    PyTemplateIter* it = payload_of<PyTemplateIter>(self);
    if (!it) return unexpected_payload_error(vm, "__next__");
    PyTemplate* t = payload_unchecked<PyTemplate>(it->tmpl.get());
    // A call needs at most two rounds, since an empty string is followed by an interpolation or by
    // the end.
    for (;;) {
        uint32_t i = it->index.load();
        if (it->from_strings.load()) {
            if (i >= tuple_len(t->strings.get())) return nullptr;
            // Flipped before the empty test, so that `continue` moves on to the interpolation with
            // the same index instead of reading the same string again.
            it->from_strings.store(0);
            ObjectHeader* s = tuple_item(t->strings.get(), i);
            PyStr* ps = str_payload(s);
            if (ps && ps->text.len == 0) continue;
            return OwnedRef::borrow(s);
        }
        // The usual end, because the last part is a string. Neither index nor flag changes here,
        // so further calls keep returning null.
        if (i >= tuple_len(t->interpolations.get())) return nullptr;
        it->index.fetch_add(1);
        it->from_strings.store(1);
        return OwnedRef::borrow(tuple_item(t->interpolations.get(), i));
    }
}

CallResult<PyTemplate*> downcast_template(VirtualMachine& vm, ObjectHeader* o) {
    PyTemplate* p = payload_of<PyTemplate>(o);
    if (!p) return new_downcast_type_error(vm, vm.ctx->string_templatelib_Template_type, o);
    return p;
}

// Returns the pair (function, (strings, interpolations)) for pickle. A helper function is named
// instead of the class because template_new takes the parts one by one and would reject two
// tuples.
ObjResult template_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyTemplate * t, downcast_template(vm, self.get()));
    DZ_TRY(OwnedRef mod, import_module_str(vm, "string.templatelib"));
    // The import result is treated as the outer package, so the submodule has to be fetched from
    // it as an attribute.
    DZ_TRY(OwnedRef lib, get_attr_str(vm, mod.get(), "templatelib"));
    DZ_TRY(OwnedRef fn, get_attr_str(vm, lib.get(), "_template_unpickle"));
    OwnedRef args = new_tuple_pair(t->strings.clone(), t->interpolations.clone());
    return new_tuple_pair(std::move(fn), std::move(args));
}

ObjResult template_strings(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyTemplate * t, downcast_template(vm, o));
    return t->strings.clone();
}
ObjResult template_interpolations(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyTemplate * t, downcast_template(vm, o));
    return t->interpolations.clone();
}
// Builds a new tuple on each read, in interpolation order, whereas the other two properties hand
// out the stored tuples.
ObjResult template_values(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PyTemplate * t, downcast_template(vm, o));
    ObjectHeader* in = t->interpolations.get();
    std::vector<OwnedRef> values;
    values.reserve(tuple_len(in));
    for (size_t i = 0; i < tuple_len(in); ++i) {
        ObjectHeader* item = tuple_item(in, i);
        PyInterpolation* p = payload_of<PyInterpolation>(item);
        // An item without an Interpolation payload stands for itself, which keeps the result as
        // long as the interpolations tuple.
        values.push_back(p ? p->value.clone() : OwnedRef::borrow(item));
    }
    return new_tuple_from_vec(std::move(values));
}

// ---- Interpolation ---------------------------------------------------------------------------

ObjResult interpolation_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // Only the value is required. Interpolation(5) stores expression "", conversion None and
    // format_spec "".
    CallDescription d("Interpolation");
    ArgBinder b(vm, args, d, 1, 4);
    OwnedRef value = b.required();
    OwnedRef expression = b.pos_or_kw("expression");
    OwnedRef conversion = b.pos_or_kw("conversion");
    OwnedRef format_spec = b.pos_or_kw("format_spec");
    // Binding errors have to be ruled out before the handles are examined; from here on a null
    // handle means an omitted optional argument.
    DZ_CHECK(b.finish());
    // Omitted text fields become empty strings, so the comparison, hash and repr code can use them
    // without null checks. An explicit None is not treated as omitted and raises a type error.
    for (OwnedRef* r : {&expression, &format_spec}) {
        if (!*r) *r = empty_str();
        else if (!str_payload(r->get())) return new_downcast_type_error(vm, vm.ctx->str_type, r->get());
    }
    // Omitted and None are stored alike as the None object, which interpolation_repr tests by
    // identity.
    if (!conversion || conversion.get() == vm.ctx->none_value) {
        conversion = OwnedRef::borrow(vm.ctx->none_value);
    } else if (PyStr* c = str_payload(conversion.get())) {
        std::string_view cv = c->text.view();
        // The whole string must match, so "" and "rs" raise ValueError, while a value that is not
        // a str, such as 5, raises TypeError below.
        if (cv != "a" && cv != "r" && cv != "s")
            return new_value_error(
                vm, "Interpolation() argument 'conversion' must be one of 's', 'a' or 'r'");
    } else {
        return new_type_error(vm, "Interpolation() argument 'conversion' must be str or None");
    }
    PyInterpolation p;
    p.value = std::move(value);
    p.expression = std::move(expression);
    p.conversion = std::move(conversion);
    p.format_spec = std::move(format_spec);
    return make_instance(std::move(p), cls);
}

ObjResult interpolation_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                                    PyComparisonOp op) {
    PyInterpolation* x = payload_of<PyInterpolation>(a);
    if (!x) return unexpected_payload_error(vm, compare_dunder(op));
    // Fields are compared in constructor order and the first difference decides, so a differing
    // value leaves the other three unexamined.
    return rich_compare(vm, op, [&]() -> ObjResult {
        PyInterpolation* y = payload_of<PyInterpolation>(b);
        if (!y) return OwnedRef::borrow(vm.ctx->not_implemented_value);
        const OwnedRef* xs[] = {&x->value, &x->expression, &x->conversion, &x->format_spec};
        const OwnedRef* ys[] = {&y->value, &y->expression, &y->conversion, &y->format_spec};
        for (int i = 0; i < 4; ++i) {
            DZ_TRY(bool same, objects_equal(vm, xs[i]->get(), ys[i]->get()));
            if (!same) return OwnedRef::borrow(vm.ctx->false_value);
        }
        return OwnedRef::borrow(vm.ctx->true_value);
    });
}

// Sums the field hashes with the weights 1, 3, 5 and 7, so the position of a field matters. Hashes
// 10, 20, 30 and 40 give 10 + 60 + 150 + 280 = 500, but with 20 and 40 exchanged the sum is 10 +
// 120 + 150 + 140 = 420. A value that cannot be hashed makes the whole call fail.
CallResult<int64_t> interpolation_hash(VirtualMachine& vm, ObjectHeader* self) {
    PyInterpolation* x = payload_of<PyInterpolation>(self);
    if (!x) return unexpected_payload_error(vm, "__hash__");
    // Unsigned, because the sum may wrap around and signed overflow is undefined in C++.
    uint64_t h = 0;
    const OwnedRef* fields[] = {&x->value, &x->expression, &x->conversion, &x->format_spec};
    const uint64_t weights[] = {1, 3, 5, 7};
    for (int i = 0; i < 4; ++i) {
        DZ_TRY(int64_t f, object_hash(vm, fields[i]->get()));
        h += weights[i] * uint64_t(f);
    }
    return int64_t(h);
}

// Prints the fields by position in constructor order, for example Interpolation(5, 'x', None,
// '.2f').
ObjResult interpolation_repr(VirtualMachine& vm, ObjectHeader* self) {
    PyInterpolation* x = payload_of<PyInterpolation>(self);
    if (!x) return unexpected_payload_error(vm, "__repr__");
    std::string out = "Interpolation(";
    DZ_TRY(OwnedRef v, object_repr(vm, x->value.get()));
    out.append(as_wtf8(v.get()));
    out.append(", ");
    // The expression is known to be a str, so its text is quoted directly without going through
    // object_repr.
    DZ_TRY(std::string e, str_repr_text(vm, as_wtf8(x->expression.get())));
    out.append(e);
    out.append(", ");
    if (x->conversion.get() == vm.ctx->none_value) {
        out.append("None");
    } else {
        DZ_TRY(OwnedRef c, object_repr(vm, x->conversion.get()));
        out.append(as_wtf8(c.get()));
    }
    out.append(", ");
    DZ_TRY(std::string f, str_repr_text(vm, as_wtf8(x->format_spec.get())));
    out.append(f);
    out.push_back(')');
    return str_object_from_wtf8(std::move(out));
}

CallResult<PyInterpolation*> downcast_interpolation(VirtualMachine& vm, ObjectHeader* o) {
    PyInterpolation* p = payload_of<PyInterpolation>(o);
    if (!p) return new_downcast_type_error(vm, vm.ctx->string_templatelib_Interpolation_type, o);
    return p;
}

// Pairs the object's own class with its fields in the positional order of interpolation_new, so
// calling the class with them rebuilds the object, and a subclass instance names its subclass.
ObjResult interpolation_reduce(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, a, d));
    DZ_TRY(PyInterpolation * p, downcast_interpolation(vm, self.get()));
    std::vector<OwnedRef> fields;
    fields.push_back(p->value.clone());
    fields.push_back(p->expression.clone());
    fields.push_back(p->conversion.clone());
    fields.push_back(p->format_spec.clone());
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()), new_tuple_from_vec(std::move(fields)));
}

// The argument serves both as the member name and as the suffix of the function name, so it must
// match a PyInterpolation field exactly. The functions generated are those that
// add_interpolation_properties refers to.
#define DZ_INTERP_GETTER(field)                                              \
    ObjResult interpolation_##field(VirtualMachine& vm, ObjectHeader* o) {  \
        DZ_TRY(PyInterpolation * p, downcast_interpolation(vm, o));          \
        return p->field.clone();                                             \
    }
DZ_INTERP_GETTER(expression)
DZ_INTERP_GETTER(value)
DZ_INTERP_GETTER(conversion)
DZ_INTERP_GETTER(format_spec)
#undef DZ_INTERP_GETTER

constexpr uint32_t kNoArgs = methflags::METHOD | methflags::NOARGS;
const PyMethodDef kTemplateMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"__reduce__", &template_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};
const PyMethodDef kInterpolationMethods[] = {
    DZ_CLASS_GETITEM_METHOD,
    {"__reduce__", &interpolation_reduce, kNoArgs, "__reduce__($self, /)\n--\n\n"},
};

void fill_template_slots(TypeSlotRecord& r) {
    r.tp_new = &template_new;
    r.tp_richcompare = &template_richcompare;
    r.tp_repr = &template_repr;
    r.tp_iter = &template_iter;
    r.as_sequence.sq_concat = &template_concat;
    // The record receives a pointer to the array and a separate count, so the array must have
    // static storage, and entries added to it are counted automatically.
    r.methods = kTemplateMethods;
    r.method_count = uint32_t(std::size(kTemplateMethods));
}

void fill_interpolation_slots(TypeSlotRecord& r) {
    r.tp_new = &interpolation_new;
    r.tp_richcompare = &interpolation_richcompare;
    r.tp_hash = &interpolation_hash;
    r.tp_repr = &interpolation_repr;
    r.methods = kInterpolationMethods;
    r.method_count = uint32_t(std::size(kInterpolationMethods));
}

void fill_template_iter_slots(TypeSlotRecord& r) {
    // An iterator is its own iterable, so a for loop over it continues from the current position.
    r.tp_iter = &iter_return_self;
    r.tp_iternext = &template_iter_next;
}

void add_template_properties(ObjectHeader* cls) {
    add_property(cls, "strings", &template_strings, nullptr, "Strings");
    add_property(cls, "values", &template_values, nullptr, "Values of interpolations");
    add_property(cls, "interpolations", &template_interpolations, nullptr, "Interpolations");
}

void add_interpolation_properties(ObjectHeader* cls) {
    add_property(cls, "expression", &interpolation_expression, nullptr, "Expression");
    add_property(cls, "value", &interpolation_value, nullptr, "Value");
    add_property(cls, "conversion", &interpolation_conversion, nullptr, "Conversion");
    add_property(cls, "format_spec", &interpolation_format_spec, nullptr, "Format specifier");
    // Class patterns match the four fields by position.
    std::vector<OwnedRef> names;
    // Uses the same order as the constructor's positional parameters: `case Interpolation(v, e)`
    // binds the value to v and the expression to e. Reordering the names would silently change
    // what such patterns bind.
    for (const char* n : {"value", "expression", "conversion", "format_spec"})
        names.push_back(OwnedRef::borrow(intern_str(n)));
    set_native_class_attr(cls, intern_str("__match_args__"), new_tuple_from_vec(std::move(names)));
}

}  // namespace

DZ_REGISTER_CLASS_SLOTS(string_templatelib_Template_type, fill_template_slots);
DZ_REGISTER_CLASS_SLOTS(string_templatelib_Interpolation_type, fill_interpolation_slots);
DZ_REGISTER_CLASS_SLOTS(string_templatelib_TemplateIter_type, fill_template_iter_slots);
// Properties are added by finishers because they need the class object itself, while the slot
// functions above only fill a record. The iterator class has no properties and therefore no
// finisher.
DZ_REGISTER_CLASS_FINISHER(string_templatelib_Template_type, add_template_properties);
DZ_REGISTER_CLASS_FINISHER(string_templatelib_Interpolation_type, add_interpolation_properties);

}  // namespace dz
