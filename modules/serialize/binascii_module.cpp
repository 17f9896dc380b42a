// The binascii module: the decoders are the shared binary-to-text cores; the
// encoders and the checksums live here (CRC-32 shared with zlib). Every argument
// buffer is borrowed only while its bytes are converted: no Python code runs
// meanwhile.
#include "modules/serialize/binascii_module.h"

#include "modules/compression/checksums.h"

#include <fmt/format.h>

#include <mutex>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/support/binary_text.h"
#include "runtime/support/fault.h"
#include "runtime/types/class_create.h"
#include "types/bytes/buffer.h"
#include "types/bytes/byte_arg.h"
#include "types/bytes/bytes.h"
#include "types/bytes/bytes_ops.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/bigint.h"

namespace dz {

namespace {

// Converts bytes to and from base64, hex, uuencoded and quoted-printable text and computes two
// CRCs for Python callers. An entry point binds its arguments through an ArgBinder, lets finish()
// report binding errors, turns options into C++ values, and only then opens the data argument and
// builds the result in a std::string. That order matters because converting an option may run
// Python code, which must not happen while the data buffer is borrowed. Decoders that return a
// status turn a failure into the module's Error. The method table and the exec hook at the end
// publish the functions and the two exception classes.
ObjectHeader* error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    // The class is created once for the whole process and made immortal, so the raw static pointer
    // stays valid and every raise uses the same class object that the module exposes as Error.
    std::call_once(once, [&] {
        // With ValueError as the base, code that catches ValueError also catches decoding errors.
        cls = make_immortal(new_exception_type(vm, "binascii", "Error", {vm.ctx->exc_ValueError}).release());
    });
    return cls;
}

// Built once and kept immortal in the same way as Error, but without an explicit base, so the
// default of new_exception_type applies.
ObjectHeader* incomplete_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "binascii", "Incomplete").release()); });
    return cls;
}

// Call this only with a failed status. The encoder b2a_uu also builds a status by hand for it, so
// that the message text comes from the same place as the decoders' messages.
PyErr binascii_error(VirtualMachine& vm, const BinTextStatus& st) {
    return new_exception_msg(vm, error_class(vm), binary_text_message(st));
}

// Skips the d.bound leading arguments that precede the Python-visible ones. It must run before the
// first real argument is taken, and the limits given to ArgBinder must include d.bound too: with
// bound 1, a one-argument function binds exactly 2.
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// A null object means the keyword was not passed and selects the default; anything else goes
// through arg_to_bool, which can fail.
CallResult<bool> flag(VirtualMachine& vm, ObjectHeader* o, bool dflt) {
    if (!o) return dflt;
    return arg_to_bool(vm, o);
}

// The low 32 bits of an int (two's complement).
CallResult<uint32_t> low_u32(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    // Masking first guarantees that the value fits, which is why the status of get_u32 can be
    // dropped. For example, -1 becomes 4294967295 and 2**32 + 5 becomes 5.
    uint32_t v = 0;
    (void)bit_and(int_value(o), BigInt(int64_t{0xFFFFFFFF})).get_u32(v);
    return v;
}

ObjResult bytes_result(VirtualMachine& vm, std::string out) {
    (void)vm;
    return new_bytes(std::move(out));
}

// ---- base64 --------------------------------------------------------------------------------

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends to out without clearing it. Each 3 bytes form a 24-bit number that is cut into four
// 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu". The top index needs no
// mask because v is below 2**24.
void base64_encode(std::string_view in, std::string& out) {
    size_t i = 0;
    // Read as unsigned, since a negative char would sign-extend when widened and corrupt the
    // neighbouring bits.
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    // Zero, one or two bytes remain. The missing ones count as zero bits and '=' pads the group to
    // four characters: "M" becomes "TQ==". With nothing left, no padding is added.
    size_t rest = in.size() - i;
    if (rest == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
}

ObjResult fn_b2a_base64(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef nl = b.keyword_only("newline");
    DZ_CHECK(b.finish());
    DZ_TRY(bool newline, flag(vm, nl.get(), true));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    std::string out;
    // Rounds up to whole groups and adds one for the newline: 4 input bytes reserve 8 + 1.
    out.reserve((in.bytes().size() + 2) / 3 * 4 + 1);
    base64_encode(in.bytes(), out);
    if (newline) out += '\n';
    return bytes_result(vm, std::move(out));
}

ObjResult fn_a2b_base64(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef s = b.pos_or_kw("s", true, 1);
    OwnedRef sm = b.keyword_only("strict_mode");
    DZ_CHECK(b.finish());
    DZ_TRY(bool strict, flag(vm, sm.get(), false));
    TextOrBufferArg in;
    DZ_CHECK(ascii_buffer_arg(vm, s.get(), in));
    std::string out;
    // An upper estimate of three bytes per started group of four characters; it only sets
    // capacity, and the decoder determines the real length.
    out.reserve((in.bytes().size() + 3) / 4 * 3);
    BinTextStatus st = base64_decode(in.bytes(), strict, out);
    if (!st.ok) return binascii_error(vm, st);
    return bytes_result(vm, std::move(out));
}

// ---- hex -----------------------------------------------------------------------------------

ObjResult hexlify_common(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef sep_arg = b.optional();
    OwnedRef per_arg = b.optional();
    DZ_CHECK(b.finish());
    char sep = 0;
    // The separator may be a str or a bytes-like object, but either way it must be exactly one
    // ASCII character.
    if (sep_arg) {
        if (is_str(sep_arg.get())) {
            std::string_view s = as_wtf8(sep_arg.get());
            size_t chars = 0;
            // Counts characters by skipping UTF-8 continuation bytes. "é" is C3 A9 and counts as
            // one, so it passes the length test and is then refused as non-ASCII. An empty string
            // counts zero and returns before s[0] is read.
            for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
            if (chars != 1) return new_value_error(vm, "sep must be length 1.");
            if (uint8_t(s[0]) >= 0x80) return new_value_error(vm, "string argument should contain only ASCII characters");
            sep = s[0];
        } else {
            // Scoped to this branch, so the separator's buffer is no longer held when arg_to_index
            // below runs.
            ByteArg sb;
            DZ_CHECK(sb.fill(vm, sep_arg.get()));
            if (sb.bytes().size() != 1) return new_value_error(vm, "sep must be length 1.");
            if (uint8_t(sb.bytes()[0]) >= 0x80) return new_value_error(vm, "sep must be ASCII.");
            sep = sb.bytes()[0];
        }
    }
    int64_t per = 1;
    if (per_arg) {
        DZ_TRY(int64_t v, arg_to_index(vm, per_arg.get()));
        per = v;
    }
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // Without a separator both grouping values are passed as 0, so the default group size of 1
    // takes effect only together with a separator.
    return bytes_result(vm, byteops::hex(in.bytes(), sep_arg ? sep : 0, sep_arg ? per : 0));
}

// Serves both Python names, hexlify and b2a_hex.
ObjResult fn_hexlify(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return hexlify_common(vm, args, d);
}

ObjResult fn_unhexlify(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef s = b.required();
    DZ_CHECK(b.finish());
    TextOrBufferArg in;
    DZ_CHECK(ascii_buffer_arg(vm, s.get(), in));
    std::string out;
    // Two hex digits make one byte.
    out.reserve(in.bytes().size() / 2);
    BinTextStatus st = hex_decode(in.bytes(), out);
    if (!st.ok) return binascii_error(vm, st);
    return bytes_result(vm, std::move(out));
}

// ---- checksums -----------------------------------------------------------------------------

ObjResult fn_crc32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef start = b.optional();
    DZ_CHECK(b.finish());
    uint32_t crc = 0;
    // An omitted start value means 0. Passing an earlier result continues that checksum over
    // further data.
    if (start) {
        DZ_TRY(uint32_t v, low_u32(vm, start.get()));
        crc = v;
    }
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // Widened to 64 bits so that checksums of 2**31 and above stay positive in Python.
    return int_from_i64(int64_t(crc32_update(crc, in.bytes())));
}

// Entry i is the effect of feeding byte i, highest bit first, into a zero 16-bit register with
// polynomial 0x1021. For i = 1 the value 0x0100 reaches 0x8000 after seven shifts, and the eighth
// also applies the polynomial, leaving 0x1021.
struct HqxTable {
    uint16_t t[256];
    HqxTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 8;
            // Bits shifted beyond bit 15 are left in place, as only bit 15 is tested and the cast
            // to uint16_t drops the rest. Eight shifts of a 16-bit value still fit in 32 bits.
            for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
            t[i] = uint16_t(c);
        }
    }
};

ObjResult fn_crc_hqx(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 2 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef start = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t v, low_u32(vm, start.get()));
    // Built on the first call that gets here; initialisation of a local static is thread-safe.
    static const HqxTable table;
    // The register must start within 16 bits. The loop then keeps it there, because table entries
    // are 16 bits wide and the shifted part is masked.
    uint32_t crc = v & 0xFFFF;
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    // The register's high byte combined with the input byte picks the entry. From 0, byte 0x01
    // picks entry 1 and gives 0x1021.
    for (unsigned char c : in.bytes()) crc = table.t[((crc >> 8) ^ c) & 0xFF] ^ ((crc << 8) & 0xFFFF);
    return int_from_i64(crc);
}

// ---- uuencode ------------------------------------------------------------------------------

ObjResult fn_b2a_uu(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.required();
    OwnedRef bt = b.keyword_only("backtick");
    DZ_CHECK(b.finish());
    DZ_TRY(bool backtick, flag(vm, bt.get(), false));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    std::string_view s = in.bytes();
    // A line holds at most 45 bytes, which encode to 60 characters after a length character of 'M'
    // (32 + 45). Empty input is allowed and gives just the length character for zero and a
    // newline.
    if (s.size() > 45) return binascii_error(vm, BinTextStatus::error(BinTextError::TooLong));
    // Maps 0..63 to the characters 32..95. Zero would be a space, which the backtick option
    // replaces with '`'; this applies to the length character as well.
    auto ch = [&](uint32_t v) { return (backtick && v == 0) ? '`' : char(32 + v); };
    std::string out;
    out.reserve(2 + (s.size() + 2) / 3 * 4);
    out += ch(uint32_t(s.size()));
    for (size_t i = 0; i < s.size(); i += 3) {
        // Bytes missing from the last group are taken as zero and four characters are still
        // written, so only the length character tells how many bytes are real. "Cat" gives
        // "#0V%T", while "C" gives "!0P" followed by two spaces.
        uint32_t v = uint32_t(uint8_t(s[i])) << 16;
        if (i + 1 < s.size()) v |= uint32_t(uint8_t(s[i + 1])) << 8;
        if (i + 2 < s.size()) v |= uint8_t(s[i + 2]);
        out += ch(v >> 18);
        out += ch((v >> 12) & 63);
        out += ch((v >> 6) & 63);
        out += ch(v & 63);
    }
    out += '\n';
    return bytes_result(vm, std::move(out));
}

ObjResult fn_a2b_uu(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef s = b.required();
    DZ_CHECK(b.finish());
    TextOrBufferArg in;
    DZ_CHECK(ascii_buffer_arg(vm, s.get(), in));
    std::string out;
    BinTextStatus st = uu_decode_line(in.bytes(), out);
    if (!st.ok) return binascii_error(vm, st);
    return bytes_result(vm, std::move(out));
}

// ---- quoted-printable ----------------------------------------------------------------------

ObjResult fn_a2b_qp(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef s = b.pos_or_kw("data", true, 1);
    OwnedRef hd = b.keyword_only("header");
    DZ_CHECK(b.finish());
    DZ_TRY(bool header, flag(vm, hd.get(), false));
    TextOrBufferArg in;
    DZ_CHECK(ascii_buffer_arg(vm, s.get(), in));
    std::string out;
    out.reserve(in.bytes().size());
    // No status is taken from this decoder, so this function has no path that raises Error.
    quoted_printable_decode(in.bytes(), header, out);
    return bytes_result(vm, std::move(out));
}

// Writes the quoted-printable form of `in` to `out`, or only counts it when
// `out` is null; gives the length.
size_t qp_encode(std::string_view in, bool quotetabs, bool istext, bool header, std::string* out) {
    constexpr char kHex[] = "0123456789ABCDEF";
    size_t first_nl = in.find('\n');
    // The first newline decides the style of every line break written, soft ones included:
    // "a\r\nb\n" comes out with CRLF twice. The test for a position above 0 guards the look at the
    // preceding character.
    bool crlf = first_nl != std::string_view::npos && first_nl > 0 && in[first_nl - 1] == '\r';
    // len is the total output, linelen the characters since the last break. last repeats the
    // latest character so that the counting pass, which has no string to look at, takes the same
    // branches as the writing pass.
    size_t len = 0, linelen = 0;
    char last = 0;
    // Does not touch linelen; the code that calls it must keep the column up to date.
    auto put = [&](char c) {
        ++len;
        last = c;
        if (out) out->push_back(c);
    };
    auto soft_break = [&] {
        put('=');
        if (crlf) put('\r');
        put('\n');
        linelen = 0;
    };
    auto escape = [&](unsigned char c) {
        put('=');
        put(kHex[c >> 4]);
        put(kHex[c & 15]);
    };
    size_t n = in.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = uint8_t(in[i]);
        bool is_last = i + 1 == n;
        unsigned char next = is_last ? 0 : uint8_t(in[i + 1]);
        // A dot alone on a line is escaped, since SMTP treats such a line as the end of the
        // message. A NUL after the dot counts as an end too.
        bool dot_case = c == '.' && linelen == 0 && (is_last || next == '\n' || next == '\r' || next == 0);
        // In header mode '_' stands for a space, so a real '_' has to be escaped. Spaces and tabs
        // stay literal unless quotetabs is set or they end the input; CR and LF are escaped only
        // when istext is off.
        bool esc = c > 126 || c == '=' || (header && c == '_') || dot_case ||
                   (!istext && (c == '\r' || c == '\n')) || ((c == ' ' || c == '\t') && is_last) ||
                   (c < 33 && c != '\r' && c != '\n' && (quotetabs || (c != '\t' && c != ' ')));
        if (esc) {
            // Keeps lines within 76 characters including the '=' of a soft break. An escape begun
            // at column 72 ends at 75 and leaves room for it; at 73 the break must come first.
            if (!dot_case && linelen >= 73) soft_break();
            escape(c);
            linelen += 3;
            ++i;
            continue;
        }
        // Reached only in text mode, as otherwise CR and LF were escaped above. A CR without a
        // following LF is not a line break and is written literally below.
        if ((istext && c == '\n') || (c == '\r' && next == '\n')) {
            // A space or tab before a line break must not stay bare, but it was already written
            // before the break was seen. It is taken back and escaped, so "a \n" becomes "a=20\n".
            // In header mode a space was written as '_' and needs nothing.
            if (len > 0 && (last == ' ' || last == '\t')) {
                unsigned char t = uint8_t(last);
                if (out) out->pop_back();
                --len;
                escape(t);
            }
            if (crlf) put('\r');
            put('\n');
            // A CRLF pair is consumed whole, and its output follows the style chosen at the start:
            // after a first bare newline, later pairs shrink to "\n".
            i += c == '\r' ? 2 : 1;
            linelen = 0;
            continue;
        }
        // No soft break is needed when the input or the line ends right after this character. So
        // 76 letters stay on one line, while 77 are split after 75.
        if (!is_last && next != '\n' && linelen >= 75) soft_break();
        put((header && c == ' ') ? '_' : char(c));
        ++linelen;
        ++i;
    }
    return len;
}

ObjResult fn_b2a_qp(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef data = b.pos_or_kw("data", true, 1);
    OwnedRef qt = b.keyword_only("quotetabs");
    OwnedRef it = b.keyword_only("istext");
    OwnedRef hd = b.keyword_only("header");
    DZ_CHECK(b.finish());
    DZ_TRY(bool quotetabs, flag(vm, qt.get(), false));
    DZ_TRY(bool istext, flag(vm, it.get(), true));
    DZ_TRY(bool header, flag(vm, hd.get(), false));
    ByteArg in;
    DZ_CHECK(in.fill(vm, data.get()));
    std::string out;
    // The first pass only counts and the second writes. Both need identical flags for the
    // reservation to match.
    out.reserve(qp_encode(in.bytes(), quotetabs, istext, header, nullptr));
    qp_encode(in.bytes(), quotetabs, istext, header, &out);
    return bytes_result(vm, std::move(out));
}

// Functions that bind any argument by keyword need kFastKw in the table; the purely positional
// ones use kFast.
constexpr uint32_t kFast = methflags::FASTCALL;
constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// Both parameters must be string literals, since the text is joined by literal concatenation.
#define DZ_HEXLIFY_DOC(name, other)                                                          \
    name "(data, sep, bytes_per_sep, /)\n--\n\nHexadecimal representation of binary data.\n\n" \
         "  sep\n    An optional single character or byte to separate hex bytes.\n"          \
         "  bytes_per_sep\n    How many bytes between separators.  Positive values count from the\n" \
         "    right, negative values count from the left.\n\n"                                 \
         "The return value is a bytes object.  This function is also\n"                        \
         "available as \"" other "()\"."

// Paired names such as hexlify and b2a_hex share one function, so a change to it affects both.
const PyMethodDef kBinasciiMethods[] = {
    {"a2b_uu", &fn_a2b_uu, kFast, "a2b_uu(data, /)\n--\n\nDecode a line of uuencoded data."},
    {"b2a_uu", &fn_b2a_uu, kFastKw, "Uuencode line of data."},
    {"a2b_base64", &fn_a2b_base64, kFastKw,
     "a2b_base64(args, /)\n--\n\nDecode a line of base64 data.\n\n  strict_mode\n"
     "    When set to True, bytes that are not part of the base64 standard are not allowed.\n"
     "    The same applies to excess data after padding (= / ==)."},
    {"b2a_base64", &fn_b2a_base64, kFastKw, "Base64-code line of data."},
    {"crc_hqx", &fn_crc_hqx, kFast, "crc_hqx(data, crc, /)\n--\n\nCompute CRC-CCITT incrementally."},
    {"crc32", &fn_crc32, kFast, "crc32(data, crc, /)\n--\n\nCompute CRC-32 incrementally."},
    {"b2a_hex", &fn_hexlify, kFast,
     DZ_HEXLIFY_DOC("b2a_hex", "hexlify")
     "\n\nExample:\n>>> binascii.b2a_hex(b'\\xb9\\x01\\xef')\nb'b901ef'\n"
     ">>> binascii.hexlify(b'\\xb9\\x01\\xef', ':')\nb'b9:01:ef'\n"
     ">>> binascii.b2a_hex(b'\\xb9\\x01\\xef', b'_', 2)\nb'b9_01ef'"},
    {"hexlify", &fn_hexlify, kFast, DZ_HEXLIFY_DOC("hexlify", "b2a_hex")},
    {"a2b_hex", &fn_unhexlify, kFast,
     "a2b_hex(hexstr, /)\n--\n\nBinary data of hexadecimal representation.\n\n"
     "hexstr must contain an even number of hex digits (upper or lower case).\n"
     "This function is also available as \"unhexlify()\"."},
    {"unhexlify", &fn_unhexlify, kFast,
     "unhexlify(hexstr, /)\n--\n\nBinary data of hexadecimal representation.\n\n"
     "hexstr must contain an even number of hex digits (upper or lower case)."},
    {"a2b_qp", &fn_a2b_qp, kFastKw, "a2b_qp(args, /)\n--\n\nDecode a string of qp-encoded data."},
    {"b2a_qp", &fn_b2a_qp, kFastKw,
     "b2a_qp(args, /)\n--\n\nEncode a string using quoted-printable encoding.\n\n"
     "On encoding, when istext is set, newlines are not encoded, and white\n"
     "space at end of lines is.  When istext is not set, \\r and \\n (CR/LF)\n"
     "are both encoded.  When quotetabs is set, space and tabs are encoded."},
};

VoidResult binascii_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // Failure to publish either class is fatal rather than reported, so a return from here means
    // that both names are set.
    if (set_attr(vm, module, intern_str("Error"), error_class(vm)).is_err() ||
        set_attr(vm, module, intern_str("Incomplete"), incomplete_class(vm)).is_err())
        fatal_fault("binascii: the module could not be set up");
    return {};
}

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this source file. The method count follows the table's size, so a new
// entry needs no change here.
const PyModuleDef kBinasciiModuleDef = {
    "binascii", kBinasciiMethods, static_cast<uint32_t>(std::size(kBinasciiMethods)),
    "Conversion between binary data and ASCII", nullptr, &binascii_module_exec};

}  // namespace dz
