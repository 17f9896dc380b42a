// findall, finditer and split of re.Pattern. findall and split read group
// texts straight from the matcher state and make no match objects; finditer
// hands out the matches of a scanner through a callable iterator.
#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/bytes/bytes.h"
#include "types/containers/iter.h"
#include "types/containers/seq_common.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Runs a compiled pattern over a subject and gathers the texts it yields. findall and split bind
// their arguments, check self, prepare the subject for the pattern's kind and pull matches from a
// SreSearchIter until it reports none; an error on the way returns at once and drops what was
// gathered. finditer does no matching itself: it builds a scanner, and the later calls of its
// search method do the work.
ObjResult empty_text(VirtualMachine& vm, bool isbytes) {
    (void)vm;
    if (isbytes) return new_bytes(std::string());
    return empty_str();
}

}  // namespace

ObjResult sre_pattern_findall(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SreStringArgs a, sre_bind_string_args(vm, args, d));
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, a.self.get()));
    SubjectText s;
    DZ_CHECK(s.prepare(vm, a.string.get(), p->isbytes));
    auto [start, end] = sre_bounds(s.length, a.pos, a.endpos);
    // Made once and cloned for each group that took no part in a match. findall reports such a
    // group as an empty text, while split reports None.
    DZ_TRY(OwnedRef empty, empty_text(vm, p->isbytes));
    SreSearchIter it(s, *p, start, end);
    std::vector<OwnedRef> items;
    for (;;) {
        DZ_TRY(bool found, it.next_match(vm));
        if (!found) break;
        const sre::MatchState& st = it.state;
        OwnedRef item;
        if (p->groups == 0) {
            DZ_TRY(item, s.slice(vm, int32_t(st.start), st.cursor.pos));
        } else if (p->groups == 1) {
            // A single group gives its bare text, not a tuple of one.
            SreSpan g = st.group_span(1);
            if (g.start < 0) {
                item = empty.clone();
            } else {
                DZ_TRY(item, s.slice(vm, g.start, g.end));
            }
        } else {
            std::vector<OwnedRef> texts;
            texts.reserve(p->groups);
            for (uint32_t i = 1; i <= p->groups; ++i) {
                SreSpan g = st.group_span(i);
                if (g.start < 0) {
                    texts.push_back(empty.clone());
                } else {
                    DZ_TRY(OwnedRef t, s.slice(vm, g.start, g.end));
                    texts.push_back(std::move(t));
                }
            }
            // With two or more groups the tuple has one entry per group, matched or not, so an
            // entry's place is its group number minus one.
            item = new_tuple_from_vec(std::move(texts));
        }
        items.push_back(std::move(item));
    }
    return new_list_object(std::move(items));
}

ObjResult sre_pattern_finditer(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(SreStringArgs a, sre_bind_string_args(vm, args, d));
    // Only the check matters here: the scanner takes self as it is, and scanner_step later reads
    // the pattern's payload unchecked.
    DZ_CHECK(sre_pattern_of(vm, a.self.get()));
    OwnedRef scanner = sre_new_scanner(a.self.get(), a.string.get(), a.pos, a.endpos);
    DZ_TRY(OwnedRef search, get_attr_str(vm, scanner.get(), "search"));
    // None is the end mark: an exhausted scanner's search returns None, which stops the iteration.
    return new_callable_iterator(vm, search.get(), vm.ctx->none_value);
}

ObjResult sre_pattern_split(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 3);
    OwnedRef self = b.required();
    OwnedRef string = b.pos_or_kw("string", true, 1);
    OwnedRef maxsplit_obj = b.pos_or_kw("maxsplit");
    int64_t maxsplit = 0;
    // An argument left out keeps 0, which means no limit. After a binding error the conversion is
    // skipped.
    if (!b.failed() && maxsplit_obj) {
        CallResult<int64_t> v = int_to_native_int(vm, maxsplit_obj.get());
        if (v.is_err())
            b.raise(v.take_err());
        else
            maxsplit = v.take();
    }
    DZ_CHECK(b.finish());
    DZ_TRY(SrePattern * p, sre_pattern_of(vm, self.get()));
    SubjectText s;
    DZ_CHECK(s.prepare(vm, string.get(), p->isbytes));
    SreSearchIter it(s, *p, 0, s.length);
    std::vector<OwnedRef> parts;
    int32_t last = 0;
    int64_t n = 0;
    ObjectHeader* none = vm.ctx->none_value;
    // A negative maxsplit allows no split at all.
    while (maxsplit == 0 || n < maxsplit) {
        DZ_TRY(bool found, it.next_match(vm));
        if (!found) break;
        const sre::MatchState& st = it.state;
        DZ_TRY(OwnedRef before, s.slice(vm, last, int32_t(st.start)));
        // Pushed even when empty, so the parts keep their places: splitting ",a" at "," gives ""
        // and "a".
        parts.push_back(std::move(before));
        for (uint32_t i = 1; i <= p->groups; ++i) {
            SreSpan g = st.group_span(i);
            if (g.start < 0) {
                parts.push_back(OwnedRef::borrow(none));
            } else {
                DZ_TRY(OwnedRef t, s.slice(vm, g.start, g.end));
                parts.push_back(std::move(t));
            }
        }
        last = st.cursor.pos;
        ++n;
    }
    // The tail is also pushed unconditionally, so n splits with g groups give n * (g + 1) + 1
    // parts; with no match the one part is the whole subject.
    DZ_TRY(OwnedRef tail, s.slice(vm, last, int32_t(s.length)));
    parts.push_back(std::move(tail));
    return new_list_object(std::move(parts));
}

}  // namespace dz
