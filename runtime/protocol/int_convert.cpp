// Text to int for int(x), and the integer string-conversion digit limit.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "runtime/bootstrap/context.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/wtf8.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"
#include "types/text/str.h"
#include "types/text/unicode/ucd.h"

namespace dz {

namespace {

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

// The result is a view either into the str's own text or into `scratch`, so both must stay alive
// and unchanged while it is used. Pure ASCII text is only trimmed. Other text is trimmed by
// Unicode white space and, where the rest still has non-ASCII characters, rewritten into `scratch`
// as ASCII. For example U+00A0 U+0661 U+0662 loses its leading space and becomes "12".
std::string_view prepare_int_text(ObjectHeader* s, std::string& scratch) {
    const StrText& st = str_payload(s)->text;
    const std::string_view t = st.view();
    // Lone surrogates: nothing, which the parser reports as an invalid literal.
    if (st.kind == StrKind::Wtf8) return {};
    size_t b = 0, e = t.size();
    if (st.kind == StrKind::Ascii) {
        while (b < e && ascii_space(static_cast<unsigned char>(t[b]))) ++b;
        while (e > b && ascii_space(static_cast<unsigned char>(t[e - 1]))) --e;
        return t.substr(b, e - b);
    }
    while (b < e) {
        if (!is_white_space_char(decode_wtf8_char(t.data() + b))) break;
        b += utf8_char_len(static_cast<uint8_t>(t[b]));
    }
    // Walking backwards needs the start of the previous character first, since the byte before `e`
    // may be the middle of a multi-byte sequence.
    while (e > b) {
        const uint32_t prev = wtf8_prev_boundary(t.data(), static_cast<uint32_t>(e));
        if (!is_white_space_char(decode_wtf8_char(t.data() + prev))) break;
        e = prev;
    }
    const std::string_view core = t.substr(b, e - b);
    // When the only non-ASCII characters were spaces at the ends, the trimmed view serves as it is
    // and nothing is copied.
    if (bytes_are_ascii(core)) return core;
    scratch.clear();
    scratch.reserve(core.size());
    for (size_t i = 0; i < core.size();) {
        const uint32_t cp = decode_wtf8_char(core.data() + i);
        i += utf8_char_len(static_cast<uint8_t>(core[i]));
        if (cp < 0x7F) {
            scratch.push_back(static_cast<char>(cp));
        } else if (is_white_space_char(cp)) {
            scratch.push_back(' ');
        } else if (auto d = ucd::is_decimal_char(cp)
                                ? ucd::decimal_value_of(ucd::UcdView::Current, cp)
                                : std::optional<uint64_t>();
                   d && *d < 10) {
            scratch.push_back(static_cast<char>('0' + *d));
        } else {
            // Anything else ends the text with a character the parser refuses.
            scratch.push_back('?');
            break;
        }
    }
    return scratch;
}

// `source` is the object the caller passed in, so the message shows its repr and not the trimmed
// or rewritten text. The repr is made only for an invalid literal, and an error raised while
// making it is returned in place of the ValueError.
ObjResult new_int_parse_error(VirtualMachine& vm, const IntParse& p, ObjectHeader* source) {
    if (p.kind == IntParse::TooLarge) return new_memory_error(vm);
    std::string repr_text;
    if (p.kind == IntParse::InvalidLiteral) {
        DZ_TRY(OwnedRef r, object_repr(vm, source));
        repr_text = std::string(as_wtf8(r.get()));
    }
    return new_value_error(vm, p.message(repr_text));
}

ObjResult int_from_decimal_text(VirtualMachine& vm, ObjectHeader* source, std::string_view bytes) {
    return int_from_text_object(vm, bytes, 10, source);
}

// `scratch` lives in this frame because the prepared text may point into it until the parse is
// done.
ObjResult int_from_str_object(VirtualMachine& vm, ObjectHeader* s) {
    std::string scratch;
    return int_from_decimal_text(vm, s, prepare_int_text(s, scratch));
}

// `int_obj` must carry an int value. The limit is read from the VM at each call, so a change to it
// applies to the next conversion.
VoidResult int_max_str_digits_check_obj(VirtualMachine& vm, ObjectHeader* int_obj) {
    // The exact digit count decides near the limit: every int of exactly
    // `limit` digits converts.
    NumStatus st = str_digits_check(int_value(int_obj), vm.int_max_str_digits);
    if (!st.ok()) return num_status_error(vm, st);
    return {};
}

PyErr new_str_not_index_error(VirtualMachine& vm) {
    return new_type_error(vm, "'str' object cannot be interpreted as an integer");
}

}  // namespace dz
