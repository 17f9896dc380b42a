// re.Match: the result of one successful match, with the group accessors,
// subscription, repr and the properties of the match record.
#include <fmt/format.h>

#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

namespace {

// A match keeps its subject, its pattern and the group offsets, but no group text. Accessors that
// return text resolve the group, prepare the subject again and cut the slice on demand, while
// start, end, span and regs answer from the offsets alone. Group arguments go through
// group_number, so a bad name or number ends in the same error throughout. Groups with negative
// offsets took no part in the match and yield a default. Both references can be null after the
// collector has cleared the object, and the helpers allow for that.
void match_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* m = payload_unchecked<SreMatch>(obj);
    if (m->string) visit(m->string.get(), ctx);
    if (m->pattern) visit(m->pattern.get(), ctx);
}

// The references move to the out list, so they are dropped after both fields are already null and
// not while the record is half cleared.
void match_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* m = payload_unchecked<SreMatch>(obj);
    if (m->string) out.push_back(m->string.release());
    if (m->pattern) out.push_back(m->pattern.release());
}

}  // namespace

// A new reference field in SreMatch has to appear in both hooks, or cycles through it are not
// found or not broken.
DZ_DEFINE_PAYLOAD(SreMatch, &match_traverse, &match_clear);

namespace {

CallResult<SreMatch*> match_of(VirtualMachine& vm, ObjectHeader* o) {
    auto* m = payload_of<SreMatch>(o);
    if (!m) return new_downcast_type_error(vm, sre_match_class(), o);
    return m;
}

// Null means the pattern is gone or has no SrePattern payload, and callers have to handle it. The
// pointer is borrowed from the match and must not be used after the match lets go of its pattern.
const SrePattern* pattern_record(const SreMatch& m) {
    return m.pattern ? payload_of<SrePattern>(m.pattern.get()) : nullptr;
}

// The match's subject read again (the buffer of a bytes-like subject is
// requested anew: it may have changed since the match).
VoidResult prepare_subject(VirtualMachine& vm, const SreMatch& m, SubjectText& s) {
    const SrePattern* p = pattern_record(m);
    // A cleared match passes None as its subject and false for isbytes, which leaves it to prepare
    // to accept or refuse that.
    ObjectHeader* string = m.string ? m.string.get() : vm.ctx->none_value;
    return s.prepare(vm, string, p ? p->isbytes : false);
}

ObjResult entry_text(VirtualMachine& vm, const SubjectText& s, SreSpan span, ObjectHeader* dflt) {
    // Negative offsets mark a group that did not take part, which is different from an empty
    // match: a span of (3, 3) gives empty text, not the default.
    if (span.start < 0 || span.end < 0) return OwnedRef::borrow(dflt);
    return s.slice(vm, span.start, span.end);
}

// The group number an argument names, or IndexError "no such group".
CallResult<uint32_t> group_number(VirtualMachine& vm, const SreMatch& m, ObjectHeader* g) {
    const SrePattern* p = pattern_record(m);
    if (!p) return sre_no_such_group(vm);
    std::optional<uint32_t> n = sre_group_index(vm, *p, g);
    // m.groups leaves out group 0, so the comparison is inclusive: with two capturing groups 0, 1
    // and 2 are valid and 3 is an error. The check also guards the later span lookup.
    if (!n || *n > m.groups) return sre_no_such_group(vm);
    return *n;
}

ObjResult match_group(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, UINT32_MAX);
    OwnedRef self = b.required();
    std::vector<OwnedRef> rest = b.rest();
    DZ_CHECK(b.finish());
    DZ_TRY(SreMatch * m, match_of(vm, self.get()));
    std::vector<uint32_t> numbers;
    numbers.reserve(rest.size());
    // Every argument is resolved before the subject is prepared, so one bad group fails the call
    // before a buffer is requested or text is cut.
    for (const OwnedRef& g : rest) {
        DZ_TRY(uint32_t n, group_number(vm, *m, g.get()));
        numbers.push_back(n);
    }
    SubjectText s;
    DZ_CHECK(prepare_subject(vm, *m, s));
    ObjectHeader* none = vm.ctx->none_value;
    // The shape of the result depends on the number of arguments. For (a)(b) matched against "ab",
    // group() gives "ab", group(1) gives "a" without a tuple, and group(1, 2) gives ("a", "b").
    if (numbers.empty()) return entry_text(vm, s, m->regs[0], none);
    if (numbers.size() == 1) return entry_text(vm, s, m->span(numbers[0]), none);
    std::vector<OwnedRef> items;
    items.reserve(numbers.size());
    for (uint32_t n : numbers) {
        DZ_TRY(OwnedRef t, entry_text(vm, s, m->span(n), none));
        items.push_back(std::move(t));
    }
    return new_tuple_from_vec(std::move(items));
}

// m[key] takes the same path as group(key), with names and numbers alike, and an unmatched group
// gives None.
ObjResult match_getitem(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* key) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    DZ_TRY(uint32_t n, group_number(vm, *m, key));
    SubjectText s;
    DZ_CHECK(prepare_subject(vm, *m, s));
    return entry_text(vm, s, m->span(n), vm.ctx->none_value);
}

// self and one optional positional argument.
CallResult<std::pair<OwnedRef, OwnedRef>> bind_self_and_optional(VirtualMachine& vm, FuncArgs& args,
                                                                 const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self = b.required();
    // When the argument is left out this reference is null, and callers test for that. An explicit
    // None arrives as a real object, so start(None) is resolved as a group and is not the same as
    // start().
    OwnedRef arg = b.optional();
    DZ_CHECK(b.finish());
    return std::make_pair(std::move(self), std::move(arg));
}

ObjResult match_groups(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto a, bind_self_and_optional(vm, args, d));
    DZ_TRY(SreMatch * m, match_of(vm, a.first.get()));
    ObjectHeader* dflt = a.second ? a.second.get() : vm.ctx->none_value;
    SubjectText s;
    DZ_CHECK(prepare_subject(vm, *m, s));
    std::vector<OwnedRef> items;
    // The size comes from the pattern's group count. An allocation failure becomes a Python
    // MemoryError here instead of a C++ exception travelling up through the interpreter.
    try {
        items.reserve(m->groups);
    } catch (const std::exception&) {
        return new_memory_error(vm);
    }
    // Counting starts at 1, because group 0, the whole match, does not belong to groups().
    for (uint32_t i = 1; i <= m->groups; ++i) {
        DZ_TRY(OwnedRef t, entry_text(vm, s, m->span(i), dflt));
        items.push_back(std::move(t));
    }
    return new_tuple_from_vec(std::move(items));
}

ObjResult match_groupdict(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto a, bind_self_and_optional(vm, args, d));
    DZ_TRY(SreMatch * m, match_of(vm, a.first.get()));
    ObjectHeader* dflt = a.second ? a.second.get() : vm.ctx->none_value;
    OwnedRef result = new_dict_object();
    const SrePattern* p = pattern_record(*m);
    // A pattern without a name table gives an empty dictionary, and the subject is not touched at
    // all.
    if (!p || !p->groupindex) return result;
    SubjectText s;
    DZ_CHECK(prepare_subject(vm, *m, s));
    uint32_t pos = 0;
    OwnedRef key, value;
    // dict_next keeps its place in pos and refills key and value for each entry, so neither may be
    // kept across rounds without taking a separate reference.
    while (dict_next(p->groupindex.get(), pos, key, value)) {
        std::optional<uint32_t> n = sre_group_index(vm, *p, key.get());
        OwnedRef text;
        if (n && *n <= m->groups) {
            DZ_TRY(text, entry_text(vm, s, m->span(*n), dflt));
        } else {
            // A name that does not resolve to a group of this match gets the default. Unlike
            // group(), groupdict() raises no "no such group" error.
            text = OwnedRef::borrow(dflt);
        }
        DZ_CHECK(set_item(vm, result.get(), key.get(), text.get()));
    }
    return result;
}

// Selects which part of a span match_position returns, so the three methods share one way of
// binding and checking.
enum class Side : uint8_t { Start, End, Span };

ObjResult match_position(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, Side side) {
    DZ_TRY(auto a, bind_self_and_optional(vm, args, d));
    DZ_TRY(SreMatch * m, match_of(vm, a.first.get()));
    // Without an argument the position is that of group 0, the whole match.
    uint32_t n = 0;
    if (a.second) {
        DZ_TRY(n, group_number(vm, *m, a.second.get()));
    }
    // No default is put in for a group that took no part: the offsets go out as stored, negative
    // ones included. The subject is not read, so a buffer that has changed since does not matter
    // here.
    SreSpan span = m->span(n);
    if (side == Side::Start) return new_int_i64(span.start);
    if (side == Side::End) return new_int_i64(span.end);
    return new_tuple_pair(new_int_i64(span.start), new_int_i64(span.end));
}

ObjResult match_start(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return match_position(vm, args, d, Side::Start);
}
ObjResult match_end(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return match_position(vm, args, d, Side::End);
}
ObjResult match_span(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return match_position(vm, args, d, Side::Span);
}

// copy.copy and copy.deepcopy of a match give the match itself.
ObjResult match_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    // The call serves as a type check; the pointer it returns is not needed.
    DZ_CHECK(match_of(vm, self.get()));
    return self;
}
ObjResult match_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_CHECK(match_of(vm, pair.first.get()));
    // The memo argument is bound but not used. The move is spelled out because a member of a local
    // pair, unlike a local itself, is not moved automatically on return.
    return std::move(pair.first);
}

ObjResult match_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* m = payload_of<SreMatch>(self);
    if (!m) return unexpected_payload_error(vm, "__repr__");
    SubjectText s;
    DZ_CHECK(prepare_subject(vm, *m, s));
    // The shown text is the repr of the whole match, quotes included, as in <re.Match object;
    // span=(0, 2), match='ab'>. Since the subject is prepared again, a subject that can no longer
    // be read makes repr fail too.
    DZ_TRY(OwnedRef text, entry_text(vm, s, m->regs[0], vm.ctx->none_value));
    DZ_TRY(OwnedRef r, object_repr(vm, text.get()));
    std::string out = fmt::format("<re.Match object; span=({}, {}), match=", m->regs[0].start, m->regs[0].end);
    out += as_wtf8(r.get());
    out += '>';
    return str_object_from_wtf8(std::move(out));
}

// ---- properties -------------------------------------------------------------------------

ObjResult match_get_string(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    // None stands in for a subject that the collector has already cleared.
    return OwnedRef::borrow(m->string ? m->string.get() : vm.ctx->none_value);
}
ObjResult match_get_re(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    return OwnedRef::borrow(m->pattern ? m->pattern.get() : vm.ctx->none_value);
}
ObjResult match_get_pos(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    return new_int_i64(m->pos);
}
ObjResult match_get_endpos(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    return new_int_i64(m->endpos);
}
ObjResult match_get_lastindex(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    // A negative value records that no capturing group took part, and scripts see None for it.
    if (m->lastindex < 0) return none_object(vm);
    return new_int_i64(m->lastindex);
}
ObjResult match_get_lastgroup(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    const SrePattern* p = pattern_record(*m);
    // The order of these tests matters. The sign is checked before the cast, since -1 as size_t
    // would be a huge number, and the size is checked before the element is read. A null entry
    // belongs to a group without a name.
    if (!p || m->lastindex < 0 || size_t(m->lastindex) >= p->indexgroup.size() || !p->indexgroup[m->lastindex])
        return none_object(vm);
    return p->indexgroup[m->lastindex].clone();
}
ObjResult match_get_regs(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SreMatch * m, match_of(vm, self));
    std::vector<OwnedRef> items;
    try {
        // Group 0 is included, hence the extra place. Widening to size_t before adding 1 keeps the
        // sum from wrapping at the top of the 32-bit range.
        items.reserve(size_t(m->groups) + 1);
    } catch (const std::exception&) {
        return new_memory_error(vm);
    }
    // Unmatched groups keep their negative offsets in the result, so the position in the tuple is
    // the group number.
    for (uint32_t g = 0; g <= m->groups; ++g) {
        SreSpan s = m->span(g);
        items.push_back(new_tuple_pair(new_int_i64(s.start), new_int_i64(s.end)));
    }
    return new_tuple_from_vec(std::move(items));
}

constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

// The handlers enforce their own argument counts, since every row written here has the same flags.
// expand is implemented elsewhere; the other named handlers are the ones above.
const PyMethodDef kMatchMethods[] = {
    {"start", &match_start, kFastKw, "start($self, group, /)\n--\n\n"},
    {"end", &match_end, kFastKw, "end($self, group, /)\n--\n\n"},
    {"span", &match_span, kFastKw, "span($self, group, /)\n--\n\n"},
    {"expand", &sre_match_expand, kFastKw, "expand($self, template, /)\n--\n\n"},
    {"group", &match_group, kFastKw, "group($self, args, /)\n--\n\n"},
    {"groups", &match_groups, kFastKw, "groups($self, default, /)\n--\n\n"},
    {"groupdict", &match_groupdict, kFastKw, "groupdict($self, default, /)\n--\n\n"},
    {"__copy__", &match_copy, kFastKw, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &match_deepcopy, kFastKw, "__deepcopy__($self, memo, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

ObjectHeader* make_match_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "re.Match";
    // Scripts can neither call this class to make a match nor, without BASETYPE, derive from it,
    // so match objects come from the engine side.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(SreMatch);
    rec.tp_repr = &match_repr;
    rec.as_mapping.mp_subscript = &match_getitem;
    rec.methods = kMatchMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kMatchMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "string", &match_get_string, nullptr, "The string passed to match() or search().");
    add_property(cls, "regs", &match_get_regs);
    add_property(cls, "lastindex", &match_get_lastindex, nullptr,
                 "The integer index of the last matched capturing group.");
    add_property(cls, "pos", &match_get_pos, nullptr,
                 "The index into the string at which the RE engine started looking for a match.");
    add_property(cls, "lastgroup", &match_get_lastgroup, nullptr, "The name of the last matched capturing group.");
    add_property(cls, "re", &match_get_re, nullptr, "The regular expression object.");
    add_property(cls, "endpos", &match_get_endpos, nullptr,
                 "The index into the string beyond which the RE engine will not go.");
    finish_type_init(cls, "re");
    return cls;
}

}  // namespace

ObjectHeader* sre_match_class() {
    // The class is built on first use and then shared. The first call needs the global context in
    // place.
    static ObjectHeader* const cls = make_match_class();
    return cls;
}

// This is the entry for callers outside this file. It prepares the subject on each call, and tests
// the offsets first so that an unmatched group costs no buffer request. Code that cuts several
// groups is better served by preparing once and using entry_text, as match_groups does.
ObjResult sre_match_entry_text(VirtualMachine& vm, const SreMatch& m, SreSpan span, ObjectHeader* dflt) {
    if (span.start < 0 || span.end < 0) return OwnedRef::borrow(dflt);
    SubjectText s;
    DZ_CHECK(prepare_subject(vm, m, s));
    return s.slice(vm, span.start, span.end);
}

}  // namespace dz
