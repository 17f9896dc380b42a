// Text to int for int(x), and the integer string-conversion digit limit.
#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/protocol/protocol.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"
#include "types/text/unicode/ucd.h"

namespace dz {

namespace {

bool ascii_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Decodes one UTF-8 (or WTF-8) sequence at text[i]; advances i.
uint32_t decode_at(std::string_view text, size_t& i) {
    auto b = static_cast<unsigned char>(text[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    return cp;
}

bool is_white_space(uint32_t cp) {
    if (cp < 0x80) return ascii_space(static_cast<unsigned char>(cp)) || (cp >= 0x1C && cp <= 0x1F);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string prepare_int_text(std::string_view text, bool has_surrogates) {
    if (has_surrogates) return std::string();
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        size_t b = 0, e = text.size();
        while (b < e && ascii_space(static_cast<unsigned char>(text[b]))) ++b;
        while (e > b && ascii_space(static_cast<unsigned char>(text[e - 1]))) --e;
        return std::string(text.substr(b, e - b));
    }
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < text.size();) cps.push_back(decode_at(text, i));
    size_t b = 0, e = cps.size();
    while (b < e && is_white_space(cps[b])) ++b;
    while (e > b && is_white_space(cps[e - 1])) --e;
    std::string out;
    for (size_t k = b; k < e; ++k) {
        uint32_t cp = cps[k];
        if (cp < 0x7F) {
            out.push_back(static_cast<char>(cp));
        } else if (cp >= 0x85 && is_white_space(cp)) {
            out.push_back(' ');
        } else if (auto d = ucd::decimal_value_of(ucd::UcdView::Current, cp); d && ucd::is_decimal_char(cp) && *d < 10) {
            out.push_back(static_cast<char>('0' + *d));
        } else {
            out.push_back('?');
            break;
        }
    }
    return out;
}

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
    BigInt v;
    IntParse p = int_from_text(bytes, 10, vm.int_max_str_digits, v);
    if (p.kind != IntParse::Ok) return new_int_parse_error(vm, p, source);
    return new_int_object(std::move(v));
}

ObjResult int_from_str_object(VirtualMachine& vm, ObjectHeader* s) {
    std::string_view utf8;
    bool plain = as_str(s, utf8);
    std::string text = prepare_int_text(as_wtf8(s), !plain);
    return int_from_decimal_text(vm, s, text);
}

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
