// The out-of-line work of the pattern-matching instructions: the mapping
// and sequence tests, key lookup of mapping patterns and attribute
// extraction of class patterns (vm/eval/handlers/match.h).
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/containers/set_table.h"
#include "vm/eval/eval.h"

namespace dz {

// Tests whether the subject's type counts as the kind given by `bit`. The type's own SEQUENCE or
// MAPPING flags decide alone when either is set: a type flagged SEQUENCE is not a mapping here,
// whatever its collection_flags say. Those are read when neither flag is set.
bool match_class_has_kind(ObjectHeader* subject, uint64_t bit) {
    PyType* t = type_payload(subject->type_obj());
    uint64_t own = t->flags() & (tpflags::SEQUENCE | tpflags::MAPPING);
    if (own) return (own & bit) != 0;
    // Registration as a virtual subclass of an abstract collection class
    // may set these bits from another thread.
    return (t->collection_flags.load(std::memory_order_acquire) & bit) != 0;
}

namespace {

// The attribute and key names already used within one instruction.
class SeenSet {
public:
    SeenSet() : table_(TableRef::adopt(new_shared_dict_table())) {}
    // Both operations return a result that can be an error, since hashing or comparing a key may
    // run Python code or raise; callers pass the error on.
    CallResult<bool> contains(VirtualMachine& vm, ObjectHeader* key) { return set_contains(table_.get(), key, vm); }
    VoidResult add(VirtualMachine& vm, ObjectHeader* key) { return set_add(table_.get(), key, vm); }

private:
    TableRef table_;
};

// None on the stack is how these instructions report "no match"; execution continues, as nothing
// has been raised.
StepOutcome push_none(ExecutingFrame& f, VirtualMachine& vm) {
    push_borrowed(f, vm.ctx->none_value);
    return dz_continue();
}

// The values of the keys in the subject, or null when one is missing.
ObjResult lookup_keys(VirtualMachine& vm, ObjectHeader* subject, ObjectHeader* keys) {
    size_t n = tuple_len(keys);
    DZ_TRY(OwnedRef get, lookup_special_method(vm, subject, intern_str("get")));
    OwnedRef sentinel;
    if (get) {
        // A fresh object cannot be a value already in the mapping, so getting it back from get()
        // means the key is missing. A stored None therefore still counts as found.
        DZ_TRY(OwnedRef s, call_no_args(vm, vm.ctx->object_type));
        sentinel = std::move(s);
    }
    SeenSet seen;
    std::vector<OwnedRef> values;
    values.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        ObjectHeader* key = tuple_item(keys, k);
        // Duplicates are checked key by key, just before each lookup. For the keys ("x", "x") and
        // a subject without "x", the first lookup already ends in no match and the ValueError is
        // not reached.
        DZ_TRY(bool dup, seen.contains(vm, key));
        if (dup) {
            DZ_TRY(OwnedRef r, object_repr(vm, key));
            return new_value_error(vm, fmt::format("mapping pattern checks duplicate key ({})", as_wtf8(r.get())));
        }
        DZ_CHECK(seen.add(vm, key));
        if (get) {
            ObjectHeader* args[2] = {key, sentinel.get()};
            DZ_TRY(OwnedRef v, call_object(vm, get.get(), args, 2));
            if (v.get() == sentinel.get()) return OwnedRef();
            values.push_back(std::move(v));
        } else {
            ObjResult v = get_item_obj(vm, subject, key);
            if (v.is_err()) {
                PyErr e = v.take_err();
                if (exception_matches(e.get(), vm.ctx->exc_KeyError)) return OwnedRef();
                return e;
            }
            values.push_back(v.take());
        }
    }
    // The values follow the order of the keys. An empty key tuple gives an empty tuple, which is a
    // match, unlike null.
    return new_tuple_from_vec(std::move(values));
}

// getattr(subject, name); null when the attribute is missing.
ObjResult match_attribute(VirtualMachine& vm, ObjectHeader* subject, ObjectHeader* name) {
    ObjResult r = get_attr(vm, subject, name);
    if (r.is_err()) {
        // An AttributeError becomes "no match"; any other exception, for instance one raised
        // inside a property, goes on to the caller.
        PyErr e = r.take_err();
        if (exception_matches(e.get(), vm.ctx->exc_AttributeError)) return OwnedRef();
        return e;
    }
    return r;
}

// Records the name as well as testing it. One set serves the positional and the keyword
// sub-patterns, so Point(1, x=2) is a TypeError when "x" is the first entry of __match_args__.
VoidResult check_duplicate(VirtualMachine& vm, SeenSet& seen, ObjectHeader* cls, ObjectHeader* name) {
    DZ_TRY(bool dup, seen.contains(vm, name));
    if (dup) {
        DZ_TRY(OwnedRef r, object_repr(vm, name));
        return new_type_error(vm, fmt::format("{}() got multiple sub-patterns for attribute {}", type_short_name(cls),
                                              as_wtf8(r.get())));
    }
    return seen.add(vm, name);
}

// The attributes a class pattern compares, in order, or null for no match.
ObjResult class_pattern_attributes(VirtualMachine& vm, ObjectHeader* subject, ObjectHeader* cls,
                                   ObjectHeader* names, uint32_t npos) {
    if (!is_type(cls)) return new_type_error(vm, "called match pattern must be a class");
    DZ_TRY(bool inst, object_isinstance(vm, subject, cls));
    if (!inst) return OwnedRef();
    SeenSet seen;
    std::vector<OwnedRef> attrs;
    attrs.reserve(npos + tuple_len(names));
    if (npos > 0) {
        // Read from the class in the pattern, not from the subject's type, which may be a
        // subclass. A missing attribute leaves match_args null and the MATCH_SELF flag is tried
        // next.
        ObjResult ma = get_attr_str(vm, cls, "__match_args__");
        OwnedRef match_args;
        if (ma.is_err()) {
            PyErr e = ma.take_err();
            if (!exception_matches(e.get(), vm.ctx->exc_AttributeError)) return e;
        } else {
            match_args = ma.take();
        }
        std::string cname = type_short_name(cls);
        if (match_args) {
            if (!is_tuple(match_args.get()))
                return new_type_error(vm, fmt::format("{}.__match_args__ must be a tuple (got {})", cname,
                                                      type_short_name(match_args->type_obj())));
            size_t len = tuple_len(match_args.get());
            // Checked before the loop so that tuple_item stays in range. With ("x", "y") and three
            // sub-patterns the message says 2 accepted and 3 given.
            if (len < npos)
                return new_type_error(vm, fmt::format("{}() accepts {} positional sub-pattern{} ({} given)", cname, len,
                                                      len == 1 ? "" : "s", npos));
            for (uint32_t k = 0; k < npos; ++k) {
                ObjectHeader* name = tuple_item(match_args.get(), k);
                if (!is_str(name))
                    return new_type_error(vm, fmt::format("__match_args__ elements must be strings (got {})",
                                                          type_short_name(name->type_obj())));
                DZ_CHECK(check_duplicate(vm, seen, cls, name));
                DZ_TRY(OwnedRef v, match_attribute(vm, subject, name));
                if (!v) return OwnedRef();
                attrs.push_back(std::move(v));
            }
        } else if (type_payload(cls)->has_flag(tpflags::MATCH_SELF)) {
            if (npos > 1)
                return new_type_error(vm, fmt::format("{}() accepts 1 positional sub-pattern ({} given)", cname, npos));
            // The single positional sub-pattern is matched against the subject itself, as in `case
            // int(n)`, so no attribute is read and no name is recorded as seen.
            attrs.push_back(OwnedRef::borrow(subject));
        } else {
            return new_type_error(vm, fmt::format("{}() accepts 0 positional sub-patterns ({} given)", cname, npos));
        }
    }
    for (size_t k = 0, n = tuple_len(names); k < n; ++k) {
        ObjectHeader* name = tuple_item(names, k);
        DZ_CHECK(check_duplicate(vm, seen, cls, name));
        DZ_TRY(OwnedRef v, match_attribute(vm, subject, name));
        if (!v) return OwnedRef();
        attrs.push_back(std::move(v));
    }
    // Positional attributes come first, then the named ones. With neither, the empty tuple still
    // reports a match after the isinstance test.
    return new_tuple_from_vec(std::move(attrs));
}

}  // namespace

// The operands are peeked, not popped: keys on top, the subject below. They stay on the stack and
// the values tuple or None is pushed above them, so the stack grows by one unless an error is
// raised.
StepOutcome match_keys(ExecutingFrame& f, VirtualMachine& vm) {
    ObjectHeader* keys = peek(f, 1);
    ObjectHeader* subject = peek(f, 2);
    if (!keys || !subject) stack_fault(f, "tried to get top of stack but got NULL");
    if (!is_tuple(keys)) return dz_raise(new_system_error(vm, "MATCH_KEYS expects a tuple of keys"));
    if (!match_class_has_kind(subject, tpflags::MAPPING)) return push_none(f, vm);
    ObjResult r = lookup_keys(vm, subject, keys);
    if (r.is_err()) return dz_raise_result(r);
    OwnedRef values = r.take();
    if (!values) return push_none(f, vm);
    push(f, std::move(values));
    return dz_continue();
}

// Pops its three operands, names first, then the class, then the subject, and pushes the attribute
// tuple or None. The local references keep the operands alive while isinstance and attribute
// lookups run Python code, and release them on each return, including the error ones.
StepOutcome match_class(ExecutingFrame& f, VirtualMachine& vm, uint32_t npos) {
    OwnedRef names = pop(f);
    OwnedRef cls = pop(f);
    OwnedRef subject = pop(f);
    if (!names || !cls || !subject) stack_fault(f, "tried to get top of stack but got NULL");
    if (!is_tuple(names.get()))
        return dz_raise(new_system_error(vm, "MATCH_CLASS expects a tuple of attribute names"));
    ObjResult r = class_pattern_attributes(vm, subject.get(), cls.get(), names.get(), npos);
    // The error has to be handled before take(), because a null value from a successful result
    // means no match rather than failure.
    if (r.is_err()) return dz_raise_result(r);
    OwnedRef attrs = r.take();
    if (!attrs) return push_none(f, vm);
    push(f, std::move(attrs));
    return dz_continue();
}

}  // namespace dz
