// The subject text of one pattern operation, its texts between positions,
// and the repeated-search step.
#include <fmt/format.h>

#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/text/str.h"

namespace dz {

namespace {
// Gives an empty bytes-like subject a non-null address, since an empty view may carry a null
// pointer.
const uint8_t kNoBytes[1] = {0};
}

// Sets the fields that fill_request and slice read. For a bytes pattern `text` stays null, and
// slice takes that as the sign to build bytes and not str.
VoidResult SubjectText::prepare(VirtualMachine& vm, ObjectHeader* o, bool isbytes) {
    obj = o;
    if (!isbytes) {
        PyStr* s = str_payload(o);
        if (!s)
            return new_type_error(vm, fmt::format("expected string got '{}'", type_short_name(o->type_obj())));
        text = &s->text;
        data = reinterpret_cast<const uint8_t*>(s->text.data());
        if (s->text.kind == StrKind::Ascii) {
            kind = sre::UnitKind::Bytes;
            length = s->text.len;
        } else {
            kind = sre::UnitKind::Chars;
            // Length counts characters here, not bytes: "é" takes two bytes of data but has length
            // 1.
            length = text_char_len(s->text);
        }
        return {};
    }
    kind = sre::UnitKind::Bytes;
    DZ_CHECK(get_buffer(vm, o, pybuf::FULL_RO, view_));
    std::string_view bytes;
    if (view_.contiguous_bytes(bytes)) {
        // The export keeps the storage where it is; the exporter's guard is
        // needed only to read its address.
        view_.end_borrow();
    } else {
        // The copy goes into a member so that data stays valid for as long as this record lives.
        append_buffer_bytes(view_, copy_);
        bytes = copy_;
    }
    // Match positions are signed 32-bit, so a longer subject could not be addressed.
    if (bytes.size() > 0x7FFFFFFFu) return new_overflow_error(vm, "regular expression subject is too long");
    data = bytes.empty() ? kNoBytes : reinterpret_cast<const uint8_t*>(bytes.data());
    length = static_cast<uint32_t>(bytes.size());
    return {};
}

// The request only borrows the text and the code words, so this record and the pattern must
// outlive it. match_all and must_advance are reset, so a caller that wants them sets them
// afterwards.
void SubjectText::fill_request(sre::MatchRequest& rq, const SrePattern& p, uint32_t start,
                               uint32_t end) const {
    rq.kind = kind;
    rq.subject = data;
    rq.length = length;
    rq.text = kind == sre::UnitKind::Chars ? text : nullptr;
    rq.code = p.code.data();
    rq.code_len = static_cast<uint32_t>(p.code.size());
    rq.start = start;
    rq.end = end;
    rq.match_all = false;
    rq.must_advance = false;
}

ObjResult SubjectText::slice(VirtualMachine& vm, int32_t start, int32_t end) const {
    // Bounds are clamped, never rejected: with length 10, (7, 3) becomes (3, 3) and (-1, -1)
    // becomes (0, 0), both empty.
    uint32_t s = start < 0 ? 0 : uint32_t(start), e = end < 0 ? 0 : uint32_t(end);
    if (e > length) e = length;
    if (s > e) s = e;
    if (!text) {
        // Only an exact bytes object is returned itself; a bytearray or a subclass instance is
        // copied into new bytes.
        if (s == 0 && e == length && obj->type_obj() == vm.ctx->bytes_type) return OwnedRef::borrow(obj);
        return new_bytes(std::string(reinterpret_cast<const char*>(data) + s, e - s));
    }
    if (s == 0 && e == length && is_exact_str(obj)) return OwnedRef::borrow(obj);
    if (s == e) return empty_str();
    if (kind == sre::UnitKind::Bytes)
        return str_from_wtf8_kind(std::string_view(reinterpret_cast<const char*>(data) + s, e - s), StrKind::Ascii);
    // Positions are characters but the storage is WTF-8: for "aéb", characters 1 to 2 are bytes 1
    // to 3.
    auto [lo, hi] = char_range_to_bytes(*text, s, e);
    std::string_view part(reinterpret_cast<const char*>(data) + lo, hi - lo);
    if (e - s == 1) return str_from_wtf8_kind(part, detect_str_kind(part));
    // The kind is detected anew because a piece of a non-ASCII str may be pure ASCII.
    PyStr sub = make_str_payload(part, detect_str_kind(part));
    sub.text.note_char_count(e - s);
    return new_str_object(std::move(sub));
}

SreSearchIter::SreSearchIter(const SubjectText& s, const SrePattern& p, uint32_t start, uint32_t end) {
    s.fill_request(request, p, start, end);
    next = start;
}

// Over "baa", a* yields (0, 0), then (1, 3), then (3, 3). After each empty match must_advance
// forbids another empty one at that place, and the fourth step finds nothing.
CallResult<bool> SreSearchIter::next_match(VirtualMachine& vm) {
    if (next > request.end) return false;
    state.reset();
    // Works on a copy because sre_search changes start and clears must_advance in the request it
    // is given.
    sre::MatchRequest rq = request;
    rq.start = next;
    rq.must_advance = must_advance;
    DZ_TRY(bool found, sre::sre_search(vm, state, rq));
    if (!found) return false;
    // Has to be saved before next is overwritten with the end of the match.
    step_start = next;
    uint32_t stop = uint32_t(state.cursor.pos);
    must_advance = stop == state.start;
    next = stop;
    return true;
}

CallResult<uint32_t> sre_position_arg(VirtualMachine& vm, ObjectHeader* v) {
    if (!object_is_instance_of_type(v, vm.ctx->int_type)) return new_downcast_type_error(vm, vm.ctx->int_type, v);
    // The signed 32-bit result keeps a position at or below 2147483647, the same value as
    // kDefaultEnd.
    DZ_TRY(int32_t x, int_to_isize_checked(vm, v));
    return x < 0 ? 0u : uint32_t(x);
}

}  // namespace dz
