// Struct sequences: the class builder and the behaviour every struct-sequence
// class shares (construction from a sequence and a dict, item access limited
// to the visible fields, comparison, hashing, iteration, repr, __reduce__ and
// __replace__).
#include "runtime/core_types/struct_sequence.h"

#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/containers/seq_common.h"
#include "types/containers/tuple.h"

namespace dz {

namespace {

// The description behind each struct-sequence class.
RawMutex g_specs_lock;
// The map is allocated on first use and never deleted, so it remains usable while other statics
// are destroyed at exit. Callers hold g_specs_lock while they use it.
std::unordered_map<const ObjectHeader*, const StructSequenceSpec*>& specs() {
    static auto* m = new std::unordered_map<const ObjectHeader*, const StructSequenceSpec*>();
    return *m;
}

// Follows the chain of base classes, so a Python subclass finds the description of the struct
// sequence it derives from. Returns null when no class on the chain is registered, a case the
// callers handle. The pointer may be used after the lock is released because entries are not
// removed and refer to descriptions kept elsewhere.
const StructSequenceSpec* spec_of(ObjectHeader* cls) {
    std::lock_guard<RawMutex> g(g_specs_lock);
    for (ObjectHeader* c = cls; c; c = type_base_of(type_payload(c))) {
        auto it = specs().find(c);
        if (it != specs().end()) return it->second;
    }
    return nullptr;
}

// Fields are stored in the order named, unnamed, hidden. With 7 named, 3 unnamed and 9 hidden
// fields, 10 are visible, the total is 19, and the first hidden one sits at position 10.
uint32_t visible_of(const StructSequenceSpec& s) { return s.named_count + s.unnamed_count; }
uint32_t total_of(const StructSequenceSpec& s) { return visible_of(s) + s.hidden_count; }

// n_sequence_fields (or n_fields) read along the MRO of a class.
CallResult<uint32_t> class_count(VirtualMachine& vm, ObjectHeader* cls, const char* attr, const char* missing) {
    // The count comes from a class attribute and not from the description, so a value set on a
    // subclass takes effect. Being an ordinary attribute it may hold anything, hence the checks
    // below.
    OwnedRef v = type_lookup(cls, intern_str(attr));
    if (!v) return new_type_error(vm, missing);
    int64_t n;
    // Limiting the value to 0..INT32_MAX makes the cast to uint32_t exact. A negative or oversized
    // int gets the same message as a value that is no int at all.
    if (!is_int(v.get()) || !int_to_i64(v.get(), n) || n < 0 || n > INT32_MAX)
        return new_type_error(vm, fmt::format("'{}' object cannot be interpreted as an integer",
                                              type_short_name(v->type_obj())));
    return static_cast<uint32_t>(n);
}

CallResult<uint32_t> visible_count(VirtualMachine& vm, ObjectHeader* o) {
    return class_count(vm, o->type_obj(), "n_sequence_fields", "missing n_sequence_fields");
}

// A plain tuple of the first n items.
OwnedRef visible_tuple(ObjectHeader* o, uint32_t n) {
    // Most slots work on this copy, so that tuple's own code never meets the hidden fields. The
    // loop stops at the shorter of n and the real length, so a count attribute that is too large
    // cannot read past the end.
    std::vector<OwnedRef> items;
    size_t len = tuple_len(o);
    for (size_t i = 0; i < n && i < len; ++i) items.push_back(OwnedRef::borrow(tuple_item(o, i)));
    return new_tuple_from_vec(std::move(items));
}

std::string full_name_of(ObjectHeader* cls) {
    // A class without a description falls back to the name in its type record.
    const StructSequenceSpec* s = spec_of(cls);
    return s ? s->full_name : type_slot_name(cls);
}

// ---- field getters: one per position ------------------------------------------------------

template <size_t I>
ObjResult field_get(VirtualMachine& vm, ObjectHeader* o) {
    // A getter receives just the object, not a position, so the position is built into the
    // function as the template argument I.
    DZ_CHECK(downcast_tuple(vm, o));
    // A tuple shorter than the field's position reads as None instead of failing.
    if (I >= tuple_len(o)) return OwnedRef::borrow(vm.ctx->none_value);
    return OwnedRef::borrow(tuple_item(o, I));
}
template <size_t... I>
constexpr std::array<DescrGetter, sizeof...(I)> make_getters(std::index_sequence<I...>) {
    return {&field_get<I>...};
}
// Instantiates one getter for each possible position at compile time. new_struct_sequence_class
// indexes this table by field position, which is why it refuses a description with more fields
// than the table has entries.
constexpr auto kFieldGetters = make_getters(std::make_index_sequence<kMaxStructSequenceFields>());

// ---- slots ---------------------------------------------------------------------------------

CallResult<int64_t> ss_length(VirtualMachine& vm, ObjectHeader* o) {
    // len() reports the visible fields; hidden ones are reachable by attribute name but not
    // counted.
    DZ_TRY(uint32_t n, visible_count(vm, o));
    return int64_t(n);
}

ObjResult ss_item(VirtualMachine& vm, ObjectHeader* o, int64_t i) {
    DZ_TRY(uint32_t n, visible_count(vm, o));
    // With 9 visible fields, -1 becomes 8, while 9 is out of range even if the tuple stores 11
    // items.
    if (i < 0) i += n;
    if (i < 0 || i >= int64_t(n)) return new_index_error(vm, "tuple index out of range");
    return OwnedRef::borrow(tuple_item(o, size_t(i)));
}

ObjResult ss_subscript(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* key) {
    DZ_TRY(uint32_t n, visible_count(vm, o));
    // A slice is passed to tuple's own subscript on the visible copy, so the result is a plain
    // tuple and not an instance of this class.
    if (key->type_obj() == vm.ctx->slice_type) {
        OwnedRef vis = visible_tuple(o, n);
        BinaryFunc sub = slot_get(type_payload(vm.ctx->tuple_type)->slots.as_mapping.mp_subscript);
        return sub(vm, vis.get(), key);
    }
    DZ_TRY(OwnedRef idx, number_index_opt(vm, key));
    // A null index without an error means that the key cannot serve as an integer, which is a
    // TypeError.
    if (!idx)
        return new_type_error(vm, fmt::format("tuple indices must be integers or slices, not {}",
                                              type_slot_name(key->type_obj())));
    int64_t i;
    // An integer too large for 64 bits cannot be a valid position, so it is reported as out of
    // range like any other bad index.
    if (!int_to_i64(idx.get(), i)) return new_index_error(vm, "index out of range");
    if (i < 0) i += n;
    if (i < 0 || i >= int64_t(n)) return new_index_error(vm, "index out of range");
    return OwnedRef::borrow(tuple_item(o, size_t(i)));
}

ObjResult ss_concat(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(uint32_t n, visible_count(vm, a));
    // The left side is cut to its visible fields and tuple's slot does the rest, including the
    // check of the right operand. The sum is not a struct sequence, since its length no longer
    // fits the class.
    OwnedRef vis = visible_tuple(a, n);
    return slot_get(type_payload(vm.ctx->tuple_type)->slots.as_sequence.sq_concat)(vm, vis.get(), b);
}

ObjResult ss_repeat(VirtualMachine& vm, ObjectHeader* a, int64_t count) {
    DZ_TRY(uint32_t n, visible_count(vm, a));
    OwnedRef vis = visible_tuple(a, n);
    return slot_get(type_payload(vm.ctx->tuple_type)->slots.as_sequence.sq_repeat)(vm, vis.get(), count);
}

CallResult<bool> ss_contains(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* v) {
    DZ_TRY(uint32_t n, visible_count(vm, o));
    // Compares in place without a copy, so the real tuple length is checked along with the visible
    // count. The first match ends the search, and an error from a comparison is passed on.
    for (uint32_t i = 0; i < n && i < tuple_len(o); ++i) {
        DZ_TRY(bool eq, objects_equal(vm, tuple_item(o, i), v));
        if (eq) return true;
    }
    return false;
}

ObjResult ss_iter(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_tuple(o)) return new_type_error(vm, "expected tuple");
    DZ_TRY(uint32_t n, visible_count(vm, o));
    // Iteration runs over a plain copy, so unpacking yields the visible fields alone.
    OwnedRef vis = visible_tuple(o, n);
    return get_iter(vm, vis.get());
}

CallResult<int64_t> ss_hash(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_tuple(o)) return new_type_error(vm, "expected tuple");
    DZ_TRY(uint32_t n, visible_count(vm, o));
    // Hashing the visible copy gives the hash of an equal plain tuple. That is necessary because
    // ss_richcompare lets the two compare equal, and equal objects must have equal hashes.
    OwnedRef vis = visible_tuple(o, n);
    return object_hash(vm, vis.get());
}

ObjResult ss_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    if (!is_tuple(a)) return new_type_error(vm, "expected tuple");
    // NotImplemented leaves the decision to the other operand instead of failing on a type that is
    // not a tuple.
    if (!is_tuple(b)) return OwnedRef::borrow(vm.ctx->not_implemented_value);
    DZ_TRY(uint32_t n, visible_count(vm, a));
    // A plain tuple on the right takes part with its whole length, a struct sequence with its
    // visible fields. Stored items (1, 2, 9) with two visible fields therefore equal the tuple (1,
    // 2). An unusable n_sequence_fields on the right is ignored here, whereas on the left it
    // raises.
    uint32_t m = uint32_t(tuple_len(b));
    if (OwnedRef v = type_lookup(b->type_obj(), intern_str("n_sequence_fields"))) {
        int64_t k;
        if (is_int(v.get()) && int_to_i64(v.get(), k) && k >= 0) m = uint32_t(k);
    }
    OwnedRef x = visible_tuple(a, n), y = visible_tuple(b, m);
    return slot_get(type_payload(vm.ctx->tuple_type)->slots.tp_richcompare)(vm, x.get(), y.get(), op);
}

ObjResult ss_repr(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_tuple(o)) return new_type_error(vm, "unexpected payload for __repr__");
    const StructSequenceSpec* s = spec_of(o->type_obj());
    std::string head = s ? s->full_name : type_slot_name(o->type_obj());
    // When a field refers back to the object, its repr is already in progress. The inner call then
    // returns the name with "(...)", which ends the recursion.
    if (!repr_guard_enter(o)) return new_str(head + "(...)");
    std::string body;
    uint32_t named = s ? s->named_count : 0;
    // Shows named fields as name=value, for example "m.P(x=1, y=2)". Unnamed and hidden fields do
    // not appear, and a class without a description gives empty parentheses.
    for (uint32_t i = 0; i < named && i < tuple_len(o); ++i) {
        ObjResult r = object_repr(vm, tuple_item(o, i));
        if (r.is_err()) {
            // The guard must be left on this path too, or later calls would still see the object
            // as being printed.
            repr_guard_leave(o);
            return r;
        }
        if (i) body += ", ";
        body += s->named[i];
        body += '=';
        body += as_wtf8(r.value());
    }
    repr_guard_leave(o);
    return str_object_from_wtf8(head + "(" + body + ")");
}

ObjResult ss_tp_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    const StructSequenceSpec* s = spec_of(cls);
    std::string short_name = s ? std::string(s->full_name) : type_slot_name(cls);
    // Argument errors use the last part of the name: "time.struct_time" becomes "struct_time".
    if (size_t dot = short_name.rfind('.'); dot != std::string::npos) short_name = short_name.substr(dot + 1);
    CallDescription d(short_name);
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef seq = b.pos_or_kw("sequence", true, 1);
    OwnedRef dict = b.pos_or_kw("dict");
    DZ_CHECK(b.finish());
    return structseq_new(vm, cls, seq.get(), dict.get());
}

// ---- methods -------------------------------------------------------------------------------

ObjResult ss_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Returns the class and its arguments for pickling. Hidden fields are included, which works
    // because structseq_new accepts any length up to n_fields. Items (1, 2, 9) give (cls, ((1, 2,
    // 9),)), the outer tuple holding one argument, the sequence.
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_tuple(vm, self.get()));
    std::vector<OwnedRef> all;
    for (size_t i = 0; i < tuple_len(self.get()); ++i) all.push_back(OwnedRef::borrow(tuple_item(self.get(), i)));
    OwnedRef inner = new_tuple_from_vec(std::move(all));
    // A class with its own call takes the fields themselves as arguments.
    const StructSequenceSpec* s = spec_of(self->type_obj());
    // For such a class the same items give (cls, (1, 2, 9)).
    if (s && s->custom_new) return new_tuple_pair(OwnedRef::borrow(self->type_obj()), std::move(inner));
    std::vector<OwnedRef> one;
    one.push_back(std::move(inner));
    return new_tuple_pair(OwnedRef::borrow(self->type_obj()), new_tuple_from_vec(std::move(one)));
}

ObjResult ss_getitem(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef key = b.required();
    DZ_CHECK(b.finish());
    // ss_subscript reads tuple items directly, so a self that is not a tuple has to be stopped
    // before it.
    DZ_CHECK(downcast_tuple(vm, self.get()));
    return ss_subscript(vm, self.get(), key.get());
}

std::string quote_field_name(std::string_view s) {
    std::string out = "\"";
    // Reading the bytes as unsigned matters: as signed values, those from 0x80 up would be
    // negative and fall under the control-character test. As it is, UTF-8 text passes through
    // unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

ObjResult ss_replace(VirtualMachine& vm, FuncArgs& args, const CallDescription&) {
    // Self is taken off the front first, so whatever positional arguments remain are ones the
    // caller should not have given.
    OwnedRef self = args.args.take_front();
    if (!self || args.npos() != 0) return new_type_error(vm, "__replace__() takes no positional arguments");
    DZ_CHECK(downcast_tuple(vm, self.get()));
    ObjectHeader* cls = self->type_obj();
    const StructSequenceSpec* s = spec_of(cls);
    if (!s) return new_type_error(vm, "__replace__() needs a struct sequence");
    // An unnamed field has no keyword by which it could be replaced, so the whole operation is
    // refused.
    if (s->unnamed_count)
        return new_type_error(vm, fmt::format("__replace__() is not supported for {} because it has unnamed field(s)",
                                              s->full_name));
    // Works on a copy of the stored items, hidden ones included, so self stays as it was and
    // fields that are not mentioned keep their values.
    std::vector<OwnedRef> items;
    for (size_t i = 0; i < tuple_len(self.get()); ++i) items.push_back(OwnedRef::borrow(tuple_item(self.get(), i)));
    // Taking a keyword also removes it from the arguments. After both loops, what is left matches
    // no field and is reported by name, for example: Got unexpected field name(s): ["zz"].
    auto take = [&](const char* name, size_t pos) {
        if (OwnedRef v = args.kwargs.take(name); v && pos < items.size()) items[pos] = std::move(v);
    };
    for (uint32_t i = 0; i < s->named_count; ++i) take(s->named[i], i);
    for (uint32_t i = 0; i < s->hidden_count; ++i) take(s->hidden[i], visible_of(*s) + i);
    if (!args.kwargs.empty()) {
        std::string names;
        for (const auto& e : args.kwargs.entries()) {
            if (!names.empty()) names += ", ";
            names += quote_field_name(e.key);
        }
        args.kwargs.clear();
        return new_type_error(vm, "Got unexpected field name(s): [" + names + "]");
    }
    return new_tuple_of_class(vm, std::move(items), cls);
}

const PyMethodDef kStructSeqMethods[] = {
    {"__replace__", &ss_replace, methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS,
     "__replace__($self, *args, **kwargs)\n--\n\n"},
    {"__getitem__", &ss_getitem, methflags::METHOD | methflags::O, "__getitem__($self, needle, /)\n--\n\n"},
    {"__reduce__", &ss_reduce, methflags::METHOD | methflags::NOARGS, nullptr},
};

OwnedRef ss_int(uint32_t v) { return new_int_u32(v); }

}  // namespace

// Builds an instance from an iterable and an optional dict that supplies hidden fields by name.
// The iterable must yield at least the visible fields and at most the total. Positions it leaves
// open start as None and may then be filled from the dict. A null `dict` means that none was
// given.
ObjResult structseq_new(VirtualMachine& vm, ObjectHeader* cls, ObjectHeader* sequence, ObjectHeader* dict) {
    DZ_TRY(uint32_t n_seq, class_count(vm, cls, "n_sequence_fields", "missing n_sequence_fields attribute"));
    DZ_TRY(uint32_t n_all, class_count(vm, cls, "n_fields", "missing n_fields attribute"));
    std::string full = full_name_of(cls);
    if (dict && !is_dict(dict))
        return new_type_error(vm, fmt::format("{}() takes a dict as second arg, if any", full));
    // The iterable is read to its end before its length is judged, since a general iterable does
    // not know its length beforehand.
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, sequence));
    size_t len = items.size();
    if (len < n_seq || len > n_all) {
        // The wording depends on whether the class has hidden fields: without them one exact
        // length is possible, otherwise the bound that was broken is named.
        if (n_seq == n_all)
            return new_type_error(vm, fmt::format("{}() takes a {}-sequence ({}-sequence given)", full, n_seq, len));
        if (len < n_seq)
            return new_type_error(vm, fmt::format("{}() takes an at least {}-sequence ({}-sequence given)", full,
                                                  n_seq, len));
        return new_type_error(vm, fmt::format("{}() takes an at most {}-sequence ({}-sequence given)", full,
                                              n_all, len));
    }
    while (items.size() < n_all) items.push_back(OwnedRef::borrow(vm.ctx->none_value));
    if (dict && dict_len(dict) > 0) {
        const StructSequenceSpec* s = spec_of(cls);
        int64_t found = 0;
        // Starts at the first position that the sequence did not fill, so a field given there is
        // never overwritten by the dict.
        for (size_t p = len; p < n_all; ++p) {
            // Turns a position into an index among the hidden names. With 9 visible fields, 11 in
            // total and 10 items given, p is 10 and h is 1, the second hidden name. It cannot wrap
            // below zero, because len is at least n_seq by now.
            size_t h = p - n_seq;
            if (!s || h >= s->hidden_count) continue;
            OwnedRef v = dict_get_str(dict, s->hidden[h]);
            if (v) {
                items[p] = std::move(v);
                ++found;
            }
        }
        // Every key must have filled a position. A key that names no hidden field, or one already
        // given by the sequence, leaves the dict larger than the count and raises.
        if (found != dict_len(dict))
            return new_type_error(vm, fmt::format("{}() got duplicate or unexpected field name(s)", full));
    }
    return new_tuple_of_class(vm, std::move(items), cls);
}

OwnedRef new_struct_sequence(VirtualMachine& vm, ObjectHeader* cls, std::vector<OwnedRef> items) {
    const StructSequenceSpec* s = spec_of(cls);
    // For native callers, who must pass a value for every field, hidden ones included, in stored
    // order. A wrong count is a programming error and stops the process instead of raising a
    // Python exception.
    if (!s || items.size() != total_of(*s))
        fatal_fault("Every PyStructSequence must be a valid tuple. This is a Velmaranth bug.");
    ObjResult r = new_tuple_of_class(vm, std::move(items), cls);
    if (r.is_err()) fatal_fault("Every PyStructSequence must be a valid tuple. This is a Velmaranth bug.");
    return r.take();
}

// Makes the class from its description: slots first, then the entry in the map, then field
// descriptors and count attributes, and finally the type's completion. The map keeps the address
// of `spec`, so the description must live as long as the class.
ObjectHeader* new_struct_sequence_class(const StructSequenceSpec& spec) {
    // kFieldGetters has this many entries, so the check keeps the indexing in add_field within
    // bounds.
    if (total_of(spec) > kMaxStructSequenceFields) fatal_fault("struct sequence with too many fields");
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = spec.full_name;
    rec.doc = spec.doc;
    rec.flags = tpflags::IMMUTABLETYPE;
    // A custom constructor replaces ss_tp_new, and ss_reduce then changes the form of its
    // arguments to suit it.
    rec.tp_new = spec.custom_new ? spec.custom_new : &ss_tp_new;
    rec.tp_repr = &ss_repr;
    rec.tp_iter = &ss_iter;
    rec.tp_hash = &ss_hash;
    rec.tp_richcompare = &ss_richcompare;
    rec.as_sequence.sq_length = &ss_length;
    rec.as_sequence.sq_concat = &ss_concat;
    rec.as_sequence.sq_repeat = &ss_repeat;
    rec.as_sequence.sq_item = &ss_item;
    rec.as_sequence.sq_contains = &ss_contains;
    rec.as_mapping.mp_length = &ss_length;
    rec.as_mapping.mp_subscript = &ss_subscript;
    rec.methods = kStructSeqMethods;
    rec.method_count = std::size(kStructSeqMethods);
    // tuple is the base class, so instances store their fields as tuple items and pass the
    // is_tuple checks in the slots above.
    ObjectHeader* cls = create_static_class(ctx, ctx.tuple_type, rec);
    {
        std::lock_guard<RawMutex> g(g_specs_lock);
        specs()[cls] = &spec;
    }
    TypeServices& svc = type_services();
    auto add_field = [&](const char* name, uint32_t pos) {
        // Without the service that makes descriptors, the class is still built but its fields
        // cannot be read by name.
        if (!svc.new_getset_descriptor) return;
        if (OwnedRef d = svc.new_getset_descriptor(cls, name, kFieldGetters[pos], nullptr))
            type_set_attr(cls, intern_str(name), std::move(d));
    };
    for (uint32_t i = 0; i < spec.named_count; ++i) add_field(spec.named[i], i);
    // Hidden fields start after the unnamed ones. With 7 named and 3 unnamed fields the first
    // hidden getter is number 10, and positions 7 to 9 get no attribute.
    for (uint32_t i = 0; i < spec.hidden_count; ++i) add_field(spec.hidden[i], visible_of(spec) + i);
    // Only named fields are listed, so positional patterns in a match statement bind to those.
    std::vector<OwnedRef> match;
    for (uint32_t i = 0; i < spec.named_count; ++i) match.push_back(OwnedRef::borrow(intern_str(spec.named[i])));
    type_set_attr(cls, ctx.names.__match_args__, new_tuple_from_vec(std::move(match)));
    // class_count reads the first two of these attributes back whenever an instance is built or
    // used; without them construction fails with a "missing" error.
    type_set_attr(cls, ctx.names.n_sequence_fields, ss_int(visible_of(spec)));
    type_set_attr(cls, ctx.names.n_fields, ss_int(total_of(spec)));
    type_set_attr(cls, ctx.names.n_unnamed_fields, ss_int(spec.unnamed_count));
    std::string_view module, short_name;
    bool dotted = split_qualified_name(spec.full_name, module, short_name);
    // The view points into the full name and does not end in a null character, so it is copied to
    // a string before c_str() can be passed on.
    std::string module_text(module);
    if (spec.doc && !type_own_attr_contains(cls, ctx.names.__doc__))
        type_set_attr(cls, ctx.names.__doc__, new_str(spec.doc));
    // A name without a dot has no module part, and null is passed in its place.
    finish_type_init(cls, dotted ? module_text.c_str() : nullptr);
    return cls;
}

}  // namespace dz
