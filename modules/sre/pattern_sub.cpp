// Replacement: _sre.SRE_Template and _sre.template, the call back into
// re._compile_template, Match.expand, and sub / subn of re.Pattern.
//
// A replacement function runs with no lock of ours held: a bytes-like
// subject is held through its buffer export only (its exporter refuses to
// resize it meanwhile, with its own BufferError).
#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Turns replacements into text and splices them between the matches of a subject. sre_template_fn
// packs a flat list into a SreTemplate, a leading literal followed by pairs of group index and
// literal. sre_expand_template walks that template for one match and appends the pieces to a
// vector, from which sre_join_parts makes the result. Match.expand takes this path once;
// pattern_subx takes it per match for templates, and for other replacements appends the
// replacement itself or what the callable returned.
void template_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    auto* t = payload_unchecked<SreTemplate>(obj);
    if (t->literal) visit(t->literal.get(), ctx);
    for (const SreTemplateItem& item : t->items)
        if (item.literal) visit(item.literal.get(), ctx);
}

// Hands the references to the caller instead of dropping them here, so no destructor runs while
// the items are being walked. The items stay in place with empty literals, which
// sre_expand_template skips.
void template_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* t = payload_unchecked<SreTemplate>(obj);
    if (t->literal) out.push_back(t->literal.release());
    for (SreTemplateItem& item : t->items)
        if (item.literal) out.push_back(item.literal.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(SreTemplate, &template_traverse, &template_clear);

namespace {

ObjectHeader* make_template_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_sre.SRE_Template";
    rec.basic_size = sizeof(SreTemplate);
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    // No constructor: templates come only from _sre.template, so calling the
    // class fails instead of inheriting object's (its flag word stays empty).
    slot_set(type_payload(cls)->slots.tp_new, NewFunc(nullptr));
    finish_type_init(cls, "_sre");
    return cls;
}

}  // namespace

// The static local makes the class on the first call, and later calls get the same object.
ObjectHeader* sre_template_class() {
    static ObjectHeader* const cls = make_template_class();
    return cls;
}

// The list holds a literal and then index and literal in turn: ["a", 1, "b", 2, None] becomes the
// literal "a" with the items {1, "b"} and {2, None}. The length must therefore be odd; an empty
// list or one of 4 entries is refused.
ObjResult sre_template_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    // A bound call carries one more leading argument, which the limits above count and this loop
    // passes over.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef pattern = b.required();
    OwnedRef list = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_list(vm, list.get()));
    PyList* l = list_payload(list.get());
    if (!l) return new_downcast_type_error(vm, vm.ctx->list_type, list.get());
    // The snapshot owns its references, so the literals can be moved out of it below without
    // touching the caller's list.
    std::vector<OwnedRef> items = list_snapshot(*l);
    if (items.empty() || (items.size() - 1) % 2 != 0) return new_type_error(vm, "invalid template");
    SreTemplate t;
    t.literal = std::move(items[0]);
    t.items.reserve((items.size() - 1) / 2);
    for (size_t i = 1; i < items.size(); i += 2) {
        auto* n = payload_of<PyInt>(items[i].get());
        if (!n) return new_type_error(vm, "expected unsigned int");
        // The sign is tested before the range, so -1 gives a ValueError and 4294967296 an
        // OverflowError. Whether the pattern has such a group is not checked here;
        // sre_expand_template compares the index with the group count.
        if (n->value.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
        uint32_t index;
        if (!n->value.get_u32(index))
            return new_overflow_error(vm, "Python int too large to convert to type 'unsigned int'");
        t.items.push_back({index, std::move(items[i + 1])});
    }
    OwnedRef obj = alloc_instance(std::move(t), OwnedRef::borrow(sre_template_class()));
    // Tracked only once the payload is complete, so the collector never visits a half-filled
    // template.
    gc_track(obj.get());
    return obj;
}

ObjResult sre_call_compile_template(VirtualMachine& vm, ObjectHeader* pattern, ObjectHeader* repl) {
    DZ_TRY(OwnedRef re, import_module_str(vm, "re"));
    DZ_TRY(OwnedRef fn, get_attr_str(vm, re.get(), "_compile_template"));
    ObjectHeader* argv[2] = {pattern, repl};
    DZ_TRY(OwnedRef t, call_object(vm, fn.get(), argv, 2));
    // _compile_template is an ordinary module attribute and may return anything. The callers read
    // the result with payload_unchecked, so its type has to be settled here.
    if (!payload_of<SreTemplate>(t.get())) return new_runtime_error(vm, "expected SRE_Template");
    return t;
}

// Appends the text of one match to parts, which keeps what it already held. regs[0] is the whole
// match and regs[i] is group i; nregs is the number of spans available, and groups is the highest
// index a template may name. On an error parts may already hold some of this match's pieces.
VoidResult sre_expand_template(VirtualMachine& vm, const SreTemplate& t, const SubjectText& s, const SreSpan* regs,
                               uint32_t nregs, uint32_t groups, std::vector<OwnedRef>& parts) {
    ObjectHeader* none = vm.ctx->none_value;
    // A literal of None stands for no text.
    auto add_literal = [&](const OwnedRef& lit) {
        if (lit && lit.get() != none) parts.push_back(lit.clone());
    };
    add_literal(t.literal);
    for (const SreTemplateItem& item : t.items) {
        if (item.index > groups) return sre_no_such_group(vm);
        // An index within groups but past the stored spans counts as a group that did not match.
        SreSpan g = item.index < nregs ? regs[item.index] : SreSpan{-1, -1};
        // Unmatched and empty groups add no part, which keeps the single-part shortcut of
        // sre_join_parts within reach.
        if (g.start >= 0 && g.end >= 0 && g.end > g.start) {
            DZ_TRY(OwnedRef text, s.slice(vm, g.start, g.end));
            parts.push_back(std::move(text));
        }
        add_literal(item.literal);
    }
    return {};
}

namespace {
// Room for the joined text; false when the memory cannot be had.
bool reserve_text(std::string& out, size_t n) {
    try {
        out.reserve(n);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
}  // namespace

// Consumes parts: the elements may be moved out, so the caller must not use them afterwards. A
// first pass checks the types and adds up the sizes, so that the second can append into memory
// reserved once. One part of another type sends the whole vector to the join method at the end.
ObjResult sre_join_parts(VirtualMachine& vm, bool isbytes, std::vector<OwnedRef>& parts) {
    if (!isbytes) {
        size_t total = 0;
        StrKind kind = StrKind::Ascii;
        bool all_str = true;
        for (const OwnedRef& part : parts) {
            PyStr* s = str_payload(part.get());
            if (!s) {
                all_str = false;
                break;
            }
            total += s->text.len;
            // The widest kind among the parts becomes the kind of the result, which relies on
            // StrKind being ordered from narrow to wide.
            if (s->text.kind > kind) kind = s->text.kind;
        }
        if (all_str) {
            if (parts.empty()) return empty_str();
            // A lone part is handed back without a copy only if it is exactly a str; an instance
            // of a subclass goes on and is copied into a plain str.
            if (parts.size() == 1 && is_exact_str(parts[0].get())) return std::move(parts[0]);
            if (total > kMaxStrBytes) return new_memory_error(vm);
            std::string out;
            if (!reserve_text(out, total)) return new_memory_error(vm);
            for (const OwnedRef& part : parts) out += str_payload(part.get())->text.view();
            return str_from_wtf8_kind(out, kind);
        }
    } else {
        size_t total = 0;
        bool all_bytes = true;
        for (const OwnedRef& part : parts) {
            auto* b = payload_of<PyBytes>(part.get());
            if (!b) {
                all_bytes = false;
                break;
            }
            total += b->data.size();
        }
        if (all_bytes) {
            // No parts at all needs no case of its own here: the loop below adds nothing and the
            // result is an empty bytes object.
            if (parts.size() == 1 && parts[0]->type_obj() == vm.ctx->bytes_type) return std::move(parts[0]);
            if (total > 0x7FFFFFFFu) return new_memory_error(vm);
            std::string out;
            if (!reserve_text(out, total)) return new_memory_error(vm);
            for (const OwnedRef& part : parts) out += payload_unchecked<PyBytes>(part.get())->data;
            return new_bytes(std::move(out));
        }
    }
    // Parts of other kinds: the joining method of the empty text decides
    // (and reports the part it cannot take).
    OwnedRef empty = isbytes ? new_bytes(std::string()) : empty_str();
    OwnedRef list = new_list_object(std::move(parts));
    ObjectHeader* argv[1] = {list.get()};
    // For example, an int returned by a replacement function ends up here, and join raises the
    // TypeError.
    return call_method_by_name(vm, empty.get(), "join", argv, 1);
}

ObjResult sre_match_expand(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef templ = b.required();
    DZ_CHECK(b.finish());
    auto* m = payload_of<SreMatch>(self.get());
    if (!m) return new_downcast_type_error(vm, sre_match_class(), self.get());
    // template expansion needs both references, and the collector may have released them from the
    // match; the test must precede the unchecked read of the pattern below.
    if (!m->pattern || !m->string) return new_runtime_error(vm, "the match has been cleared");
    DZ_TRY(OwnedRef t, sre_call_compile_template(vm, m->pattern.get(), templ.get()));
    bool isbytes = payload_unchecked<SrePattern>(m->pattern.get())->isbytes;
    SubjectText s;
    DZ_CHECK(s.prepare(vm, m->string.get(), isbytes));
    std::vector<OwnedRef> parts;
    DZ_CHECK(sre_expand_template(vm, *payload_unchecked<SreTemplate>(t.get()), s, m->regs.data(),
                                 static_cast<uint32_t>(m->regs.size()), m->groups, parts));
    return sre_join_parts(vm, isbytes, parts);
}

namespace {

// Deferred: a text of the other kind than the pattern's (str for a bytes
// pattern, bytes-like for a str pattern). re._compile_template refuses it,
// but only once a match needs it: with nothing to replace, the subject
// comes back unchanged.
enum class ReplKind : uint8_t { Literal, Callable, Template, Deferred };

// Shared body of sub and subn. It first sorts the replacement into a ReplKind, then walks the
// matches, appending the text before each match and its replacement, and finally joins the parts.
ObjResult pattern_subx(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool want_count) {
    ArgBinder b(vm, args, d, 3, 4);
    OwnedRef self = b.required();
    OwnedRef repl = b.pos_or_kw("repl", true, 1);
    OwnedRef string = b.pos_or_kw("string", true, 2);
    OwnedRef count_obj = b.pos_or_kw("count");
    int64_t count = 0;
    if (!b.failed() && count_obj) {
        CallResult<int64_t> v = int_to_native_int(vm, count_obj.get());
        if (v.is_err())
            b.raise(v.take_err());
        else
            count = v.take();
    }
    DZ_CHECK(b.finish());
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, self.get()));

    ReplKind kind = ReplKind::Literal;
    OwnedRef templ;
    // Tested first, so a str subclass with a __call__ method is called and not read as a template.
    if (is_callable(repl.get())) {
        kind = ReplKind::Callable;
    } else {
        PyStr* r = str_payload(repl.get());
        bool bytes_like = !r && slot_get(type_of(repl.get())->slots.bf_getbuffer);
        bool backslash = false;
        if (r && !p->isbytes) {
            // Only a backslash can start a group reference or an escape. A text without one, such
            // as "x-y", is inserted as it stands and needs no call into re, while "\\1-" written
            // with a single backslash goes through the template.
            backslash = r->text.view().find('\\') != std::string_view::npos;
        } else if (bytes_like && p->isbytes) {
            PyBuffer view;
            // The export may be non-contiguous, so its bytes are copied out before the search. The
            // copy serves only this test; a literal replacement still inserts repl itself.
            DZ_CHECK(get_buffer(vm, repl.get(), pybuf::FULL_RO, view));
            std::string copy;
            append_buffer_bytes(view, copy);
            backslash = copy.find('\\') != std::string::npos;
        } else if (r || bytes_like) {
            kind = ReplKind::Deferred;
        } else {
            // Not a text at all: re._compile_template reports it now.
            backslash = true;
        }
        if (backslash) {
            kind = ReplKind::Template;
            // Compiled before the first search, so a malformed template raises even if the pattern
            // matches nowhere.
            DZ_TRY(templ, sre_call_compile_template(vm, self.get(), repl.get()));
        }
    }

    SubjectText s;
    DZ_CHECK(s.prepare(vm, string.get(), p->isbytes));
    SreSearchIter it(s, *p, 0, s.length);
    std::vector<OwnedRef> parts;
    std::vector<SreSpan> regs;
    int32_t last = 0;
    int64_t n = 0;
    // A negative count makes no replacement.
    while (count == 0 || n < count) {
        DZ_TRY(bool found, it.next_match(vm));
        if (!found) break;
        const sre::MatchState& st = it.state;
        // Unlike split, an empty gap adds no part, since it would not change the joined text.
        if (last < int32_t(st.start)) {
            DZ_TRY(OwnedRef before, s.slice(vm, last, int32_t(st.start)));
            parts.push_back(std::move(before));
        }
        int32_t stop = st.cursor.pos;
        if (kind == ReplKind::Deferred) {
            DZ_TRY(templ, sre_call_compile_template(vm, self.get(), repl.get()));
            // The switch to Template makes later matches reuse the compiled template instead of
            // calling re again.
            kind = ReplKind::Template;
        }
        switch (kind) {
            case ReplKind::Literal:
                parts.push_back(repl.clone());
                break;
            case ReplKind::Callable: {
                DZ_TRY(OwnedRef m, sre_new_match(vm, st, it.step_start, it.request.end, self.get(), string.get()));
                DZ_TRY(OwnedRef r, call_one_arg(vm, repl.get(), m.get()));
                parts.push_back(std::move(r));
                break;
            }
            case ReplKind::Deferred:  // became Template above
            case ReplKind::Template:
                // regs is declared outside the loop so that its storage can be reused; it is
                // filled anew for each match before the expansion reads it.
                DZ_CHECK(sre_fill_regs(vm, st, p->groups, regs));
                DZ_CHECK(sre_expand_template(vm, *payload_unchecked<SreTemplate>(templ.get()), s, regs.data(),
                                             static_cast<uint32_t>(regs.size()), p->groups, parts));
                break;
        }
        // Replacing "b" by "x" in "abcb" moves last from 0 to 2 and then to 4, and the parts are
        // "a", "x", "c", "x".
        last = stop;
        ++n;
    }
    // No tail is needed when the last match ended at the end of the subject. The second test
    // covers an empty vector, as when each match expanded to nothing: the empty slice then gives
    // the join a part to work with.
    if (uint32_t(last) < s.length || parts.empty()) {
        DZ_TRY(OwnedRef tail, s.slice(vm, last, int32_t(s.length)));
        parts.push_back(std::move(tail));
    }
    DZ_TRY(OwnedRef joined, sre_join_parts(vm, p->isbytes, parts));
    if (!want_count) return joined;
    // n counts the matches replaced, including those whose replacement added no text.
    return new_tuple_pair(std::move(joined), new_int_i64(n));
}

}  // namespace

ObjResult sre_pattern_sub(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return pattern_subx(vm, args, d, false);
}
ObjResult sre_pattern_subn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return pattern_subx(vm, args, d, true);
}

}  // namespace dz
