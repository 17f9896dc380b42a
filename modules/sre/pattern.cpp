// re.Pattern: the class of compiled patterns, its single-match operations
// (match, fullmatch, search), scanner, hashing, comparison and repr.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/generic_alias.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Reports the objects a pattern holds to the visitor. Each field is tested first, since
// pattern_clear leaves pattern and groupindex null and an indexgroup slot can be empty too.
void pattern_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* p = payload_unchecked<SrePattern>(obj);
    if (p->pattern) visit(p->pattern.get(), ctx);
    if (p->groupindex) visit(p->groupindex.get(), ctx);
    for (const OwnedRef& name : p->indexgroup)
        if (name) visit(name.get(), ctx);
}

// Moves ownership into out instead of dropping the references here, so nothing is destroyed while
// the payload is still being taken apart. Afterwards both fields are null, a state the other
// functions allow for by falling back to None, to an empty dict or to no name lookup.
void pattern_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<SrePattern>(obj);
    if (p->pattern) out.push_back(p->pattern.release());
    if (p->groupindex) out.push_back(p->groupindex.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(SrePattern, &pattern_traverse, &pattern_clear);

// The returned pointer points into the payload of o and holds no reference, so the caller must
// keep o alive while using it. An object of another type gives a type error.
CallResult<SrePattern*> sre_pattern_of(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<SrePattern>(o);
    if (!p) return new_downcast_type_error(vm, sre_pattern_class(), o);
    return p;
}

// Binds self, string and the optional pos and endpos for the matching methods. The limits 2 and 4
// count self, so a call on a pattern passes one to three arguments. An omitted position leaves the
// default of SreStringArgs in place.
CallResult<SreStringArgs> sre_bind_string_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    SreStringArgs r;
    ArgBinder b(vm, args, d, 2, 4);
    r.self = b.required();
    r.string = b.pos_or_kw("string", true, 1);
    OwnedRef pos = b.pos_or_kw("pos");
    OwnedRef endpos = b.pos_or_kw("endpos");
    // A conversion error is handed to the binder instead of being returned, so it comes out of
    // finish() like a binding error. Testing failed() before each conversion keeps a later step
    // from running once an earlier one has gone wrong.
    if (!b.failed() && pos) {
        CallResult<uint32_t> v = sre_position_arg(vm, pos.get());
        if (v.is_err())
            b.raise(v.take_err());
        else
            r.pos = v.take();
    }
    if (!b.failed() && endpos) {
        CallResult<uint32_t> v = sre_position_arg(vm, endpos.get());
        if (v.is_err())
            b.raise(v.take_err());
        else
            r.endpos = v.take();
    }
    DZ_CHECK(b.finish());
    return r;
}

PyErr sre_no_such_group(VirtualMachine& vm) { return new_index_error(vm, "no such group"); }

// Turns a group reference into a number from 0 to p.groups, where 0 is the whole match. An int is
// used directly, other objects are tried as an index, and what remains is looked up as a name in
// groupindex. Errors on the way are not passed on: they end as nullopt, and the caller decides
// what to raise.
std::optional<uint32_t> sre_group_index(VirtualMachine& vm, const SrePattern& p, ObjectHeader* g) {
    OwnedRef number;
    if (payload_of<PyInt>(g)) {
        number = OwnedRef::borrow(g);
    } else {
        ObjResult idx = to_index_int(vm, g);
        if (idx.ok()) {
            number = idx.take();
        } else if (p.groupindex) {
            ObjResult found = mapping_get_opt(vm, p.groupindex.get(), g);
            if (!found.ok() || !found.value()) return std::nullopt;
            number = found.take();
            if (!payload_of<PyInt>(number.get())) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    int64_t v;
    // With two groups, 0, 1 and 2 pass while 3 and -1 give nullopt. The sign test must come before
    // the cast to uint64_t, which would turn -1 into a huge value.
    if (!int_to_i64(number.get(), v) || v < 0 || v > INT32_MAX || uint64_t(v) > p.groups) return std::nullopt;
    return uint32_t(v);
}

// Copies the spans out of the match state into regs, with the whole match in slot 0 and group g in
// slot g. Running out of memory becomes a Python MemoryError instead of a C++ exception.
VoidResult sre_fill_regs(VirtualMachine& vm, const sre::MatchState& st, uint32_t groups,
                         std::vector<SreSpan>& regs) {
    // Marks come in pairs, one pair per group, and the state may hold fewer pairs than the pattern
    // has groups. With three groups and two marks, stored is 1 and regs gets two entries, so code
    // reading regs must check its size before indexing by group number.
    uint32_t stored = static_cast<uint32_t>(std::min<size_t>(groups, st.mark_count() / 2));
    try {
        regs.resize(size_t(stored) + 1);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
    regs[0] = {int32_t(st.start), st.cursor.pos};
    for (uint32_t g = 1; g <= stored; ++g) regs[g] = st.group_span(g);
    return {};
}

// Builds the match object from a successful state. The pattern argument must already be known to
// hold an SrePattern, because its payload is read unchecked. The match takes its own references to
// pattern and string.
ObjResult sre_new_match(VirtualMachine& vm, const sre::MatchState& st, uint32_t pos, uint32_t endpos,
                        ObjectHeader* pattern, ObjectHeader* string) {
    SreMatch m;
    m.groups = payload_unchecked<SrePattern>(pattern)->groups;
    DZ_CHECK(sre_fill_regs(vm, st, m.groups, m.regs));
    m.string = OwnedRef::borrow(string);
    m.pattern = OwnedRef::borrow(pattern);
    m.pos = pos;
    m.endpos = endpos;
    m.lastindex = st.lastindex;
    OwnedRef obj = alloc_instance(std::move(m), OwnedRef::borrow(sre_match_class()));
    // Tracking comes last, once the payload has been moved into the object, so the collector does
    // not see a half-built match.
    gc_track(obj.get());
    return obj;
}

namespace {

enum class Entry : uint8_t { Match, FullMatch, Search };

// Shared body of match, fullmatch and search. The references in a keep the pattern and the subject
// alive for the whole call, which the bare pointer p relies on.
ObjResult single_match(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, Entry entry) {
    DZ_TRY(SreStringArgs a, sre_bind_string_args(vm, args, d));
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, a.self.get()));
    SubjectText s;
    DZ_CHECK(s.prepare(vm, a.string.get(), p->isbytes));
    // The bounds depend on the subject length, so prepare() has to run first. The resulting start
    // and end, not the raw arguments, are what the match object records as pos and endpos.
    auto [start, end] = sre_bounds(s.length, a.pos, a.endpos);
    sre::MatchRequest rq;
    s.fill_request(rq, *p, start, end);
    // This flag is all that separates fullmatch from match; both take the sre_match_at branch
    // below.
    rq.match_all = entry == Entry::FullMatch;
    sre::MatchState st;
    bool found;
    if (entry == Entry::Search) {
        DZ_TRY(found, sre::sre_search(vm, st, rq));
    } else {
        DZ_TRY(found, sre::sre_match_at(vm, st, rq));
    }
    // Finding nothing is a normal result and gives None. Engine errors have already left through
    // DZ_TRY.
    if (!found) return none_object(vm);
    return sre_new_match(vm, st, start, end, a.self.get(), a.string.get());
}

ObjResult pattern_match(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return single_match(vm, args, d, Entry::Match);
}
ObjResult pattern_fullmatch(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return single_match(vm, args, d, Entry::FullMatch);
}
ObjResult pattern_search(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return single_match(vm, args, d, Entry::Search);
}

ObjResult pattern_scanner(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SreStringArgs a, sre_bind_string_args(vm, args, d));
    // Only the type check matters here, so the pointer is dropped. The positions go to the scanner
    // as bound, without passing through sre_bounds as in single_match.
    DZ_CHECK(sre_pattern_of(vm, a.self.get()));
    return sre_new_scanner(a.self.get(), a.string.get(), a.pos, a.endpos);
}

// copy.copy and copy.deepcopy of a pattern give the pattern itself.
ObjResult pattern_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_CHECK(sre_pattern_of(vm, self.get()));
    return self;
}
ObjResult pattern_deepcopy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_CHECK(sre_pattern_of(vm, pair.first.get()));
    // The explicit move is needed because a member of a local is not moved implicitly on return.
    // The memo in pair.second is bound but not used.
    return std::move(pair.first);
}

// ---- slots ----------------------------------------------------------------------------

CallResult<int64_t> pattern_hash(VirtualMachine& vm, ObjectHeader* self) {
    // Mixes the pattern object, the code words, the flags and the isbytes mark, the same fields
    // that pattern_richcompare tests. A field added to one must be weighed for the other, since
    // equal patterns have to hash equal.
    auto* p = payload_of<SrePattern>(self);
    if (!p) return unexpected_payload_error(vm, "__hash__");
    int64_t h = 0;
    if (p->pattern) {
        DZ_TRY(h, object_hash(vm, p->pattern.get()));
    }
    std::string bytes(p->code.size() * 4, '\0');
    // Writes each word low byte first, so the bytes hashed do not depend on the byte order of the
    // machine: 0x01020304 becomes 04 03 02 01.
    for (size_t i = 0; i < p->code.size(); ++i) {
        uint32_t w = p->code[i];
        bytes[4 * i] = char(w & 0xFF);
        bytes[4 * i + 1] = char((w >> 8) & 0xFF);
        bytes[4 * i + 2] = char((w >> 16) & 0xFF);
        bytes[4 * i + 3] = char(w >> 24);
    }
    h ^= hash_bytes_keyed(bytes);
    h ^= p->flags;
    h ^= p->isbytes ? 1 : 0;
    // Python reserves -1 as the error value of a hash, so it is replaced by -2.
    if (h == -1) h = -2;
    return h;
}

ObjResult pattern_richcompare(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
    auto* x = payload_of<SrePattern>(a);
    if (!x) return unexpected_payload_error(vm, compare_dunder(op));
    bool eq_op = op == PyComparisonOp::Equal, ne_op = op == PyComparisonOp::NotEqual;
    // Patterns have no ordering, so the other four operators give NotImplemented, even for a
    // pattern compared with itself.
    if (!eq_op && !ne_op) return seq_not_implemented(vm);
    if (a == b) return bool_object(vm, eq_op);
    auto* y = payload_of<SrePattern>(b);
    if (!y) return seq_not_implemented(vm);
    // Sizes are compared before memcmp so that it never reads past the shorter program, and the
    // empty case skips it because data() may then be null.
    bool equal = x->flags == y->flags && x->isbytes == y->isbytes && x->code.size() == y->code.size() &&
                 (x->code.empty() || std::memcmp(x->code.data(), y->code.data(), x->code.size() * 4) == 0);
    // The pattern objects are compared last, as this can run Python-level comparison and fail. By
    // now isbytes agrees, so a str pattern is not compared with a bytes one.
    if (equal) {
        ObjectHeader* none = vm.ctx->none_value;
        DZ_TRY(equal, objects_equal(vm, x->pattern ? x->pattern.get() : none, y->pattern ? y->pattern.get() : none));
    }
    return bool_object(vm, eq_op ? equal : !equal);
}

ObjResult pattern_repr(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<SrePattern>(self);
    if (!p) return unexpected_payload_error(vm, "__repr__");
    static const struct {
        uint16_t bit;
        const char* name;
    } kNames[] = {{0x2, "re.IGNORECASE"}, {0x4, "re.LOCALE"},  {0x8, "re.MULTILINE"}, {0x10, "re.DOTALL"},
                  {0x20, "re.UNICODE"},   {0x40, "re.VERBOSE"}, {0x80, "re.DEBUG"},     {0x100, "re.ASCII"}};
    uint16_t shown = p->flags;
    // UNICODE is hidden on a str pattern unless LOCALE or ASCII is also set; 0x124 covers these
    // three bits. For example, flags 0x22 masked with 0x124 give 0x20, so shown becomes 0x2 and
    // only re.IGNORECASE is printed.
    if (!p->isbytes && (shown & 0x124) == 0x20) shown &= uint16_t(~0x20);
    std::string flags_text;
    for (const auto& n : kNames) {
        if (!(shown & n.bit)) continue;
        if (!flags_text.empty()) flags_text += '|';
        flags_text += n.name;
    }
    DZ_TRY(OwnedRef r, object_repr(vm, p->pattern ? p->pattern.get() : vm.ctx->none_value));
    PyStr* rs = str_payload(r.get());
    if (!rs) return new_type_error(vm, "__repr__ returned non-string");
    std::string_view text = rs->text.view();
    // The limit is 200 characters of the repr, quotes included, so a long pattern loses its
    // closing quote. The character index is converted to a byte offset to avoid cutting inside a
    // multi-byte character. The view borrows from r, which must stay alive until the text is
    // appended.
    if (text_char_len(rs->text) > 200) text = text.substr(0, char_index_to_byte(rs->text, 200));
    std::string out = "re.compile(";
    out += text;
    if (!flags_text.empty()) {
        out += ", ";
        out += flags_text;
    }
    out += ')';
    return str_object_from_wtf8(std::move(out));
}

// ---- properties -------------------------------------------------------------------------

ObjResult pattern_get_groups(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, self));
    return new_int_i64(p->groups);
}
ObjResult pattern_get_flags(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, self));
    return new_int_i64(p->flags);
}
ObjResult pattern_get_pattern(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, self));
    return OwnedRef::borrow(p->pattern ? p->pattern.get() : vm.ctx->none_value);
}
ObjResult pattern_get_groupindex(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, self));
    // Without named groups the caller gets a fresh dict, which it may change without touching the
    // pattern. Otherwise it gets a read-only proxy over the pattern's own dict, which
    // sre_group_index also reads.
    if (!p->groupindex || dict_len(p->groupindex.get()) == 0) return new_dict_object();
    return new_mappingproxy(vm, p->groupindex.get());
}

constexpr uint32_t kFastKw = methflags::METHOD | methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kPatternMethods[] = {
    {"match", &pattern_match, kFastKw,
     "match($self, string_args, /)\n--\n\n"},
    {"fullmatch", &pattern_fullmatch, kFastKw,
     "fullmatch($self, string_args, /)\n--\n\n"},
    {"search", &pattern_search, kFastKw,
     "search($self, string_args, /)\n--\n\n"},
    {"findall", &sre_pattern_findall, kFastKw,
     "findall($self, string_args, /)\n--\n\n"},
    {"finditer", &sre_pattern_finditer, kFastKw,
     "finditer($self, string_args, /)\n--\n\n"},
    {"scanner", &pattern_scanner, kFastKw, "scanner($self, string_args, /)\n--\n\n"},
    {"sub", &sre_pattern_sub, kFastKw,
     "sub($self, sub_args, /)\n--\n\n"},
    {"subn", &sre_pattern_subn, kFastKw,
     "subn($self, sub_args, /)\n--\n\n"},
    {"split", &sre_pattern_split, kFastKw,
     "split($self, split_args, /)\n--\n\n"},
    {"__copy__", &pattern_copy, methflags::METHOD | methflags::FASTCALL, "__copy__($self, /)\n--\n\n"},
    {"__deepcopy__", &pattern_deepcopy, methflags::METHOD | methflags::FASTCALL, "__deepcopy__($self, memo, /)\n--\n\n"},
    DZ_CLASS_GETITEM_METHOD,
};

ObjectHeader* make_pattern_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "re.Pattern";
    // Calling re.Pattern directly is refused, so Python code cannot create a pattern without a
    // compiled program behind it.
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(SrePattern);
    rec.tp_hash = &pattern_hash;
    rec.tp_richcompare = &pattern_richcompare;
    rec.tp_repr = &pattern_repr;
    rec.methods = kPatternMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kPatternMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // The null third argument means there is no setter, so these attributes are read-only. They
    // are added before finish_type_init completes the class.
    add_property(cls, "groups", &pattern_get_groups, nullptr, "The number of capturing groups in the pattern.");
    add_property(cls, "flags", &pattern_get_flags, nullptr, "The regex matching flags.");
    add_property(cls, "pattern", &pattern_get_pattern, nullptr,
                 "The pattern string from which the RE object was compiled.");
    add_property(cls, "groupindex", &pattern_get_groupindex, nullptr,
                 "A dictionary mapping group names to group numbers.");
    finish_type_init(cls, "re");
    return cls;
}

}  // namespace

ObjectHeader* sre_pattern_class() {
    // The class is built on the first call and shared from then on; C++ makes this initialisation
    // thread-safe. make_pattern_class must not call back into this function, because re-entering
    // the initialisation of a local static is undefined behaviour.
    static ObjectHeader* const cls = make_pattern_class();
    return cls;
}

}  // namespace dz
