// The generic object protocol: repr, str, hash, comparison, truth, length,
// items, iteration and calls, each dispatched through the class's slots.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

namespace {

// Guards nested native work (comparison, hashing, repr) against runaway
// recursion through user objects.
class NestingGuard {
public:
    explicit NestingGuard(VirtualMachine& vm) : vm_(vm) { ++vm_.native_nesting; }
    ~NestingGuard() { --vm_.native_nesting; }
    bool too_deep() const { return vm_.native_nesting > kMaxNativeNesting; }

private:
    VirtualMachine& vm_;
};

constexpr const char* kOpSymbols[] = {"<", "<=", "==", "!=", ">", ">="};
constexpr PyComparisonOp kReflected[] = {PyComparisonOp::Greater, PyComparisonOp::GreaterOrEqual,
                                         PyComparisonOp::Equal,   PyComparisonOp::NotEqual,
                                         PyComparisonOp::Less,    PyComparisonOp::LessOrEqual};

std::string cls_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

}  // namespace

ObjResult object_repr(VirtualMachine& vm, ObjectHeader* o) {
    NestingGuard g(vm);
    if (g.too_deep()) return new_recursion_error(vm, "maximum recursion depth exceeded while getting the repr of an object");
    UnaryFunc f = slot_get(type_of(o)->slots.tp_repr);
    if (!f)
        return new_str(fmt::format("<{} object at {:#x}>", cls_name(o),
                                   reinterpret_cast<uintptr_t>(o)));
    DZ_TRY(OwnedRef r, f(vm, o));
    if (!is_str(r.get()))
        return new_type_error(vm, fmt::format("__repr__ returned non-string (type {})", cls_name(r.get())));
    return r;
}

ObjResult object_str(VirtualMachine& vm, ObjectHeader* o) {
    if (is_exact_str(o)) return OwnedRef::borrow(o);
    UnaryFunc f = slot_get(type_of(o)->slots.tp_str);
    if (!f) return object_repr(vm, o);
    NestingGuard g(vm);
    if (g.too_deep()) return new_recursion_error(vm, "maximum recursion depth exceeded while getting the str of an object");
    DZ_TRY(OwnedRef r, f(vm, o));
    if (!is_str(r.get()))
        return new_type_error(vm, fmt::format("__str__ returned non-string (type {})", cls_name(r.get())));
    return r;
}

CallResult<int64_t> object_hash(VirtualMachine& vm, ObjectHeader* o) {
    HashFunc f = slot_get(type_of(o)->slots.tp_hash);
    if (!f) return new_type_error(vm, fmt::format("unhashable type: '{}'", cls_name(o)));
    NestingGuard g(vm);
    if (g.too_deep()) return new_recursion_error(vm, "maximum recursion depth exceeded while hashing an object");
    return f(vm, o);
}

ObjResult object_rich_compare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b,
                              PyComparisonOp op) {
    NestingGuard g(vm);
    if (g.too_deep()) return new_recursion_error(vm, "maximum recursion depth exceeded in comparison");
    ObjectHeader* ta = a->type_obj();
    ObjectHeader* tb = b->type_obj();
    ObjectHeader* not_impl = vm.ctx->not_implemented_value;
    bool checked_reflected = false;
    // A proper subclass of the left operand's class with its own comparison
    // goes first.
    if (ta != tb && type_mro_contains(tb, ta)) {
        if (RichCmpFunc f = slot_get(type_payload(tb)->slots.tp_richcompare)) {
            checked_reflected = true;
            DZ_TRY(OwnedRef r, f(vm, b, a, kReflected[static_cast<int>(op)]));
            if (r.get() != not_impl) return r;
        }
    }
    if (RichCmpFunc f = slot_get(type_payload(ta)->slots.tp_richcompare)) {
        DZ_TRY(OwnedRef r, f(vm, a, b, op));
        if (r.get() != not_impl) return r;
    }
    if (!checked_reflected) {
        if (RichCmpFunc f = slot_get(type_payload(tb)->slots.tp_richcompare)) {
            DZ_TRY(OwnedRef r, f(vm, b, a, kReflected[static_cast<int>(op)]));
            if (r.get() != not_impl) return r;
        }
    }
    switch (op) {
        case PyComparisonOp::Equal:
            return OwnedRef::borrow(a == b ? vm.ctx->true_value : vm.ctx->false_value);
        case PyComparisonOp::NotEqual:
            return OwnedRef::borrow(a != b ? vm.ctx->true_value : vm.ctx->false_value);
        default:
            return new_type_error(vm, fmt::format("'{}' not supported between instances of '{}' and '{}'",
                                                  kOpSymbols[static_cast<int>(op)], cls_name(a),
                                                  cls_name(b)));
    }
}

CallResult<bool> objects_equal(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    if (a == b) return true;
    DZ_TRY(OwnedRef r, object_rich_compare(vm, a, b, PyComparisonOp::Equal));
    return object_is_true(vm, r.get());
}

CallResult<bool> object_is_true(VirtualMachine& vm, ObjectHeader* o) {
    CoreContext& ctx = *vm.ctx;
    if (o == ctx.true_value) return true;
    if (o == ctx.false_value || o == ctx.none_value) return false;
    PyType* t = type_of(o);
    if (InquiryFunc f = slot_get(t->slots.as_number.nb_bool)) return f(vm, o);
    if (LenFunc f = slot_get(t->slots.as_mapping.mp_length)) {
        DZ_TRY(int64_t n, f(vm, o));
        return n != 0;
    }
    if (LenFunc f = slot_get(t->slots.as_sequence.sq_length)) {
        DZ_TRY(int64_t n, f(vm, o));
        return n != 0;
    }
    return true;
}

CallResult<int64_t> object_len(VirtualMachine& vm, ObjectHeader* o) {
    PyType* t = type_of(o);
    if (LenFunc f = slot_get(t->slots.as_sequence.sq_length)) return f(vm, o);
    if (LenFunc f = slot_get(t->slots.as_mapping.mp_length)) return f(vm, o);
    return new_type_error(vm, fmt::format("object of type '{}' has no len()", cls_name(o)));
}

ObjResult get_item_obj(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    PyType* t = type_of(o);
    if (BinaryFunc f = slot_get(t->slots.as_mapping.mp_subscript)) return f(vm, o, key);
    if (SsizeArgFunc f = slot_get(t->slots.as_sequence.sq_item)) {
        int64_t i;
        if (!int_to_i64(key, i))
            return new_type_error(vm, fmt::format("sequence indices must be integers, not '{}'", cls_name(key)));
        return f(vm, o, i);
    }
    return new_type_error(vm, fmt::format("'{}' object is not subscriptable", cls_name(o)));
}

VoidResult set_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key, ObjectHeader* value) {
    PyType* t = type_of(o);
    if (ObjObjArgProc f = slot_get(t->slots.as_mapping.mp_ass_subscript)) return f(vm, o, key, value);
    if (SsizeObjArgProc f = slot_get(t->slots.as_sequence.sq_ass_item)) {
        int64_t i;
        if (!int_to_i64(key, i))
            return new_type_error(vm, fmt::format("sequence indices must be integers, not '{}'", cls_name(key)));
        return f(vm, o, i, value);
    }
    return new_type_error(vm, fmt::format("'{}' object does not support item assignment", cls_name(o)));
}

VoidResult del_item(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    PyType* t = type_of(o);
    if (ObjObjArgProc f = slot_get(t->slots.as_mapping.mp_ass_subscript)) return f(vm, o, key, nullptr);
    if (SsizeObjArgProc f = slot_get(t->slots.as_sequence.sq_ass_item)) {
        int64_t i;
        if (!int_to_i64(key, i))
            return new_type_error(vm, fmt::format("sequence indices must be integers, not '{}'", cls_name(key)));
        return f(vm, o, i, nullptr);
    }
    return new_type_error(vm, fmt::format("'{}' object does not support item deletion", cls_name(o)));
}

ObjResult get_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (UnaryFunc f = slot_get(type_of(o)->slots.tp_iter)) {
        DZ_TRY(OwnedRef it, f(vm, o));
        if (!slot_get(type_of(it.get())->slots.tp_iternext))
            return new_type_error(vm, fmt::format("iter() returned non-iterator of type '{}'", cls_name(it.get())));
        return it;
    }
    return new_type_error(vm, fmt::format("'{}' object is not iterable", cls_name(o)));
}

ObjResult iter_next(VirtualMachine& vm, ObjectHeader* it) {
    IterNextFunc f = slot_get(type_of(it)->slots.tp_iternext);
    if (!f) return new_type_error(vm, fmt::format("'{}' object is not an iterator", cls_name(it)));
    return f(vm, it);
}

}  // namespace dz
