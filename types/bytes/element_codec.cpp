// Struct-style element codecs: format parsing, the codec tables and record
// pack/unpack.
#include "types/bytes/element_codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/class_create.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/percent.h"

namespace dz {

// ---- struct.error --------------------------------------------------------------------------

ObjectHeader* struct_error_class(VirtualMachine& vm) {
    // The class is built once, by whichever VM asks first, and shared by later callers. It is made
    // immortal because the static pointer lives until the process ends and nothing releases it.
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "struct", "error").release()); });
    return cls;
}

PyErr new_struct_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, struct_error_class(vm), msg);
}

// The first match wins, so the order of the tests decides the kind for an exception that matches
// more than one of these classes.
uint8_t error_kind_of(ObjectHeader* exc) {
    CoreContext& c = global_context();
    if (exception_matches(exc, c.exc_TypeError)) return pack_kind::Type;
    if (exception_matches(exc, c.exc_OverflowError)) return pack_kind::Range;
    if (exception_matches(exc, c.exc_ValueError)) return pack_kind::OtherValue;
    return pack_kind::Other;
}

namespace {

// The kind is read before `e` is moved. Calling error_kind_of inside the fail() arguments could
// run after the move, because C++ leaves their order open.
PackStatus fail_from(PyErr e) {
    uint8_t k = error_kind_of(e.get());
    return PackStatus::fail(std::move(e), k);
}

// ---- byte order helpers ------------------------------------------------------------------

template <int Size, bool Big>
void store_uint(char* dst, uint64_t v) {
    // Working by shifts makes the layout independent of the host's byte order. Bits above Size
    // bytes are dropped, so a negative value sent in as uint64_t comes out in two's complement: -2
    // with Size 2 is stored as FE FF little-endian and FF FE big-endian.
    for (int i = 0; i < Size; ++i) {
        int shift = Big ? 8 * (Size - 1 - i) : 8 * i;
        dst[i] = char(uint8_t(v >> shift));
    }
}

// The inverse of store_uint. Each char goes through uint8_t first, since a signed char would smear
// its sign over the higher bytes. The result is zero-extended; unpack_int adds the sign.
template <int Size, bool Big>
uint64_t load_uint(const char* src) {
    uint64_t v = 0;
    for (int i = 0; i < Size; ++i) {
        int shift = Big ? 8 * (Size - 1 - i) : 8 * i;
        v |= uint64_t(uint8_t(src[i])) << shift;
    }
    return v;
}

// ---- integers ------------------------------------------------------------------------------

template <int Size, bool Signed>
constexpr int64_t int_min() {
    if (!Signed) return 0;
    // Eight bytes need their own case because 1 << 63 does not fit int64_t. Smaller sizes use the
    // formula: Size 1 gives -(1 << 7) = -128.
    if (Size == 8) return std::numeric_limits<int64_t>::min();
    return -(int64_t(1) << (8 * Size - 1));
}
// The 8-byte unsigned limit is special-cased because a shift by 64 is undefined. Size 2 gives
// 32767 signed and 65535 unsigned.
template <int Size, bool Signed>
constexpr uint64_t int_max() {
    if (Signed) return Size == 8 ? uint64_t(std::numeric_limits<int64_t>::max())
                                 : (uint64_t(1) << (8 * Size - 1)) - 1;
    return Size == 8 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << (8 * Size)) - 1;
}

// Converts through the index protocol, checks the range for Size and signedness, then stores.
// `dst` is untouched on failure. `code` matters just for the wording of the error.
template <int Size, bool Signed, bool Big>
PackStatus pack_int(VirtualMachine& vm, char code, ObjectHeader* value, char* dst) {
    ObjResult r = number_index_opt(vm, value);
    if (r.is_err()) return fail_from(r.take_err());
    OwnedRef i = r.take();
    // A null result without an error means the value has no integer conversion. It is reported as
    // struct.error but with kind Type, so callers can tell it from a range failure.
    if (!i) return PackStatus::fail(new_struct_error(vm, "required argument is not an integer"),
                                    pack_kind::Type);
    const BigInt& v = int_value(i.get());
    uint64_t bits = 0;
    bool fits;
    if (Signed) {
        int64_t s;
        // int_max returns uint64_t, so it is cast back before comparing. Otherwise a negative `s`
        // would turn into a huge unsigned number and be rejected.
        fits = v.get_i64(s) && s >= int_min<Size, Signed>() && s <= int64_t(int_max<Size, Signed>());
        bits = uint64_t(s);
    } else {
        uint64_t u;
        fits = v.get_u64(u) && u <= int_max<Size, Signed>();
        bits = u;
    }
    if (!fits) {
        // 'P' reports a fixed text, while the other codes spell out their limits, as in "'b'
        // format requires -128 <= number <= 127".
        if (code == 'P') return PackStatus::fail(new_struct_error(vm, "int too large to convert"),
                                                 pack_kind::Range);
        std::string lo = Signed ? fmt::format("{}", int_min<Size, Signed>()) : std::string("0");
        return PackStatus::fail(
            new_struct_error(vm, fmt::format("'{}' format requires {} <= number <= {}", code, lo,
                                             int_max<Size, Signed>())),
            pack_kind::Range);
    }
    store_uint<Size, Big>(dst, bits);
    return PackStatus{};
}

template <int Size, bool Signed, bool Big>
OwnedRef unpack_int(const char* src) {
    uint64_t u = load_uint<Size, Big>(src);
    if constexpr (Signed) {
        // Sign-extends by hand: the byte FE loads as 0xFE, bit 7 is set, and ORing in ~0 << 8
        // gives -2. Size 8 is left out because its bits already fill the word and the shift by 64
        // would be undefined.
        if constexpr (Size < 8)
            if ((u >> (8 * Size - 1)) & 1) u |= ~uint64_t(0) << (8 * Size);
        return int_from_i64(int64_t(u));
    } else {
        // Goes through the unsigned constructor so that 8-byte values above the int64_t maximum
        // stay positive.
        return new_int_u64(u);
    }
}

// ---- floats ----------------------------------------------------------------------------------

// Round to nearest, ties to even, subnormals included. `overflow` is set
// when a finite value rounds beyond the largest half.
uint16_t double_to_half(double x, bool& overflow) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    // Moves the sign from bit 63 to bit 15. It is kept apart from the magnitude so that -0.0,
    // negative infinity and negative NaNs all keep it.
    uint16_t sign = uint16_t((bits >> 48) & 0x8000);
    // Keeps the top ten of the 52 mantissa bits as the NaN payload. Setting 0x200 also makes sure
    // the mantissa is not zero, which would read back as infinity.
    if (std::isnan(x)) return uint16_t(sign | 0x7C00 | ((bits >> 42) & 0x3FF) | 0x200);
    if (std::isinf(x)) return uint16_t(sign | 0x7C00);
    double a = std::fabs(x);
    if (a == 0) return sign;
    if (a < std::ldexp(1.0, -14)) {
        // Subnormal range: units of 2^-24; 1024 units is the smallest normal.
        uint32_t m = uint32_t(std::nearbyint(std::ldexp(a, 24)));
        // No carry handling is needed here: if rounding yields m = 1024, that bit lands in the
        // exponent field and gives 0x0400, exactly 2^-14. At the low end 2^-25 is half a unit and
        // rounds to zero.
        return uint16_t(sign | m);
    }
    int e;
    double f = std::frexp(a, &e);  // a = f * 2^e, f in [0.5, 1)
    // The value is (2f) * 2^(e-1) and the half exponent has a bias of 15, hence e - 1 + 15. For
    // 1.0, frexp gives f = 0.5 and e = 1, so exp is 15, m is 0 and the result is 0x3C00.
    int exp = e + 14;
    uint32_t m = uint32_t(std::nearbyint((f * 2 - 1) * 1024));
    // Rounding can fill the mantissa completely. For 1.9999 the product is about 1023.9 and rounds
    // to 1024, so it carries into the exponent and the result is 2.0.
    if (m == 1024) {
        m = 0;
        exp += 1;
    }
    // Must follow the carry above, since exponent 31 is reserved for infinity and NaN. 65519
    // rounds down to the largest half, 65504, but 65520 gives 1023.5, ties to 1024, and carries
    // from exponent 30 to 31.
    if (exp >= 31) {
        overflow = true;
        return uint16_t(sign | 0x7C00);
    }
    return uint16_t(sign | (uint32_t(exp) << 10) | m);
}

double half_to_double(uint16_t h) {
    bool neg = h & 0x8000;
    int exp = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    double v;
    // Zero and subnormals have no implicit leading bit and count units of 2^-24. A zero with the
    // sign bit set becomes -0.0 through the final negation.
    if (exp == 0) {
        v = std::ldexp(double(m), -24);
    } else if (exp == 31) {
        if (m == 0) {
            v = std::numeric_limits<double>::infinity();
        } else {
            // Builds the double NaN from its bits: sign, full exponent, quiet bit, and the ten
            // payload bits back at the top of the mantissa, mirroring double_to_half. It returns
            // directly because the sign is already in place.
            uint64_t bits = (uint64_t(neg) << 63) | (uint64_t(0x7FF) << 52) | (uint64_t(1) << 51) |
                            (uint64_t(m) << 42);
            std::memcpy(&v, &bits, 8);
            return v;
        }
    } else {
        // Adding 1024 restores the implicit leading bit, and 25 is the bias 15 plus the ten
        // mantissa bits. 0x3C00 gives 1024 * 2^-10 = 1.0.
        v = std::ldexp(double(1024 + m), exp - 25);
    }
    return neg ? -v : v;
}

template <bool Big>
PackStatus pack_half(VirtualMachine& vm, char, ObjectHeader* value, char* dst) {
    CallResult<double> d = to_f64(vm, value);
    if (d.is_err()) return fail_from(d.take_err());
    // Set for finite values that are too large; an infinite input leaves it false and packs as
    // infinity.
    bool overflow = false;
    uint16_t h = double_to_half(d.value(), overflow);
    if (overflow)
        return PackStatus::fail(new_overflow_error(vm, "float too large to pack with e format"),
                                pack_kind::Range);
    store_uint<2, Big>(dst, h);
    return PackStatus{};
}

template <bool Big>
OwnedRef unpack_half(const char* src) {
    return new_float(half_to_double(uint16_t(load_uint<2, Big>(src))));
}

template <bool Big>
PackStatus pack_single(VirtualMachine& vm, char, ObjectHeader* value, char* dst) {
    CallResult<double> d = to_f64(vm, value);
    if (d.is_err()) return fail_from(d.take_err());
    float f = float(d.value());
    // Narrowing turns an oversized finite double into infinity, so the two are compared to reject
    // that case while letting a real infinity through.
    if (std::isinf(f) && std::isfinite(d.value()))
        return PackStatus::fail(new_overflow_error(vm, "float too large to pack with f format"),
                                pack_kind::Range);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    store_uint<4, Big>(dst, bits);
    return PackStatus{};
}

template <bool Big>
OwnedRef unpack_single(const char* src) {
    uint32_t bits = uint32_t(load_uint<4, Big>(src));
    float f;
    std::memcpy(&f, &bits, 4);
    return new_float(double(f));
}

template <bool Big>
PackStatus pack_double(VirtualMachine& vm, char, ObjectHeader* value, char* dst) {
    CallResult<double> d = to_f64(vm, value);
    if (d.is_err()) return fail_from(d.take_err());
    double v = d.value();
    // The bits are copied into an integer so that store_uint alone decides the byte order.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    store_uint<8, Big>(dst, bits);
    return PackStatus{};
}

template <bool Big>
OwnedRef unpack_double(const char* src) {
    uint64_t bits = load_uint<8, Big>(src);
    double v;
    std::memcpy(&v, &bits, 8);
    return new_float(v);
}

// ---- bool and char ---------------------------------------------------------------------------

PackStatus pack_bool(VirtualMachine& vm, char, ObjectHeader* value, char* dst) {
    CallResult<bool> b = to_bool(vm, OwnedRef::borrow(value));
    // Whatever exception the truth test raised, the kind is fixed at OtherValue instead of being
    // classified by fail_from.
    if (b.is_err()) return PackStatus::fail(b.take_err(), pack_kind::OtherValue);
    *dst = b.value() ? 1 : 0;
    return PackStatus{};
}

OwnedRef unpack_bool(const char* src) {
    // Any nonzero byte reads as true, not just the 1 that pack_bool writes. The result is one of
    // the two shared bool objects.
    return OwnedRef::borrow(*src ? global_context().true_value : global_context().false_value);
}

// Requires a bytes object of exactly one byte. A wrong type is reported as kind Type, a wrong
// length as kind Range.
PackStatus pack_char(VirtualMachine& vm, char, ObjectHeader* value, char* dst) {
    ObjResult b = downcast_bytes(vm, OwnedRef::borrow(value));
    if (b.is_err()) return PackStatus::fail(b.take_err(), pack_kind::Type);
    std::string_view data = bytes_view(b.value());
    if (data.size() != 1)
        return PackStatus::fail(
            new_struct_error(vm, "char format requires a bytes object of length 1"),
            pack_kind::Range);
    *dst = data[0];
    return PackStatus{};
}

OwnedRef unpack_char(const char* src) { return new_bytes(std::string(1, *src)); }

// ---- tables ------------------------------------------------------------------------------------

struct InfoTables {
    // Each table is indexed by the ASCII code of the format character. Entries left zeroed have
    // size 0, which lookup_info takes to mean an unsupported code.
    FormatInfo native[128] = {};
    FormatInfo little[128] = {};
    FormatInfo big[128] = {};
};

// Fills the standard sizes with alignment 0, so these layouts get no padding. 'x', 's' and 'p'
// have null functions; the record routines must handle them before calling through the table.
template <bool Big>
void fill_std(FormatInfo* t) {
    auto set = [&](char c, uint32_t size, ElementPackFn p, ElementUnpackFn u) {
        t[int(c)] = FormatInfo{size, 0, p, u};
    };
    set('x', 1, nullptr, nullptr);
    set('s', 1, nullptr, nullptr);
    set('p', 1, nullptr, nullptr);
    set('c', 1, &pack_char, &unpack_char);
    set('?', 1, &pack_bool, &unpack_bool);
    set('b', 1, &pack_int<1, true, Big>, &unpack_int<1, true, Big>);
    set('B', 1, &pack_int<1, false, Big>, &unpack_int<1, false, Big>);
    set('h', 2, &pack_int<2, true, Big>, &unpack_int<2, true, Big>);
    set('H', 2, &pack_int<2, false, Big>, &unpack_int<2, false, Big>);
    for (char c : {'i', 'l'}) set(c, 4, &pack_int<4, true, Big>, &unpack_int<4, true, Big>);
    for (char c : {'I', 'L', 'O'}) set(c, 4, &pack_int<4, false, Big>, &unpack_int<4, false, Big>);
    set('q', 8, &pack_int<8, true, Big>, &unpack_int<8, true, Big>);
    set('Q', 8, &pack_int<8, false, Big>, &unpack_int<8, false, Big>);
    set('e', 2, &pack_half<Big>, &unpack_half<Big>);
    set('f', 4, &pack_single<Big>, &unpack_single<Big>);
    for (char c : {'d', 'g'}) set(c, 8, &pack_double<Big>, &unpack_double<Big>);
}

// `little` has to be filled before the loop below, which copies its entries into `native`.
InfoTables build_tables() {
    InfoTables t;
    fill_std<false>(t.little);
    fill_std<true>(t.big);
    // Native: the little-endian codecs with natural alignment, plus the
    // native-only codes.
    for (int c = 0; c < 128; ++c) {
        t.native[c] = t.little[c];
        char ch = char(c);
        if (t.native[c].size && ch != 'x' && ch != 's' && ch != 'p' && ch != 'c')
            t.native[c].align = t.native[c].size;
    }
    // These codes exist in the native table alone, so "<P" or "=n" is rejected as a bad char. They
    // are four bytes wide, which must stay in step with int_to_ssize and int_to_size.
    t.native[int('n')] = FormatInfo{4, 4, &pack_int<4, true, false>, &unpack_int<4, true, false>};
    for (char c : {'N', 'P', 'u', 'w'})
        t.native[int(c)] = FormatInfo{4, 4, &pack_int<4, false, false>, &unpack_int<4, false, false>};
    return t;
}

// Built on first use, with initialization guarded by the language. The table lives until the
// process ends, so the FormatInfo pointers kept in a FormatSpec stay valid.
const InfoTables& tables() {
    static const InfoTables t = build_tables();
    return t;
}

const FormatInfo* lookup_info(char c, ByteOrder order) {
    // Must come before the indexing: a byte of 128 or more would run past the table, or index
    // below it where char is signed.
    if (uint8_t(c) >= 128) return nullptr;
    const InfoTables& t = tables();
    // NativeStandard shares the little-endian table with Little, so '=' means standard sizes
    // without alignment.
    const FormatInfo* table = order == ByteOrder::Native ? t.native
                              : order == ByteOrder::Big  ? t.big
                                                         : t.little;
    const FormatInfo* e = &table[int(c)];
    return e->size ? e : nullptr;
}

}  // namespace

// ---- the format parser ---------------------------------------------------------------------

namespace {
// Scans once from left to right, keeping the running offset from which padding and total size
// follow. `strict` changes one thing: whether a lone trailing "1" is tolerated.
CallResult<FormatSpec> parse_format(VirtualMachine& vm, std::string_view text, bool strict) {
    // Bounds each repeat count and the running offset. With both checked at every step, the 64-bit
    // arithmetic cannot overflow and the narrowing to uint32_t loses nothing.
    constexpr int64_t kMax = 2147483647;
    FormatSpec spec;
    size_t i = 0;
    if (!text.empty()) {
        switch (text[0]) {
            case '<': spec.endianness = ByteOrder::Little; ++i; break;
            case '>': case '!': spec.endianness = ByteOrder::Big; ++i; break;
            case '=': spec.endianness = ByteOrder::NativeStandard; ++i; break;
            case '@': ++i; break;
            default: break;
        }
    }
    auto too_long = [&] { return new_struct_error(vm, "total struct size too long"); };
    int64_t offset = 0;
    uint64_t values = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        int64_t count = 1;
        if (c >= '0' && c <= '9') {
            count = 0;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
                count = count * 10 + (text[i] - '0');
                // Checked per digit, so that a long run of digits is stopped before `count` can
                // overflow.
                if (count > kMax) return too_long();
                ++i;
            }
            if (i == text.size()) {
                // "h1" is therefore accepted as "h" by parse_buffer_format but refused by
                // compile_struct_format. Any other dangling count is an error in both.
                if (count == 1 && !strict) break;
                return new_struct_error(vm, "repeat count given without format specifier");
            }
            c = text[i];
        }
        ++i;
        switch (c) {
            // A byte-order mark counts just as the first character of the text; later ones are
            // skipped and leave the order as it was.
            case '!': case '&': case '<': case '=': case '>': case '@': case '{': case '}':
                continue;
            case '(': {
                // A parenthesized shape is skipped, nesting included, and does not multiply
                // anything: "(2,3)i" yields a single 'i'.
                int depth = 1;
                while (i < text.size() && depth) {
                    if (text[i] == '(') ++depth;
                    else if (text[i] == ')') --depth;
                    ++i;
                }
                if (depth) return new_struct_error(vm, "unmatched '(' in format");
                continue;
            }
            case ':': {
                // A name between colons is skipped whole, so its letters are not taken for codes.
                size_t close = text.find(':', i);
                if (close == std::string_view::npos)
                    return new_struct_error(vm, "unmatched ':' in format");
                i = close + 1;
                continue;
            }
            case '\0':
                return new_struct_error(vm, "embedded null character");
            default:
                break;
        }
        // A braced group after 'T' or 'X' is skipped to its matching brace and adds no codes and
        // no size. Without the brace, either letter fails the lookup below.
        if ((c == 'T' || c == 'X') && i < text.size() && text[i] == '{') {
            int depth = 1;
            ++i;
            while (i < text.size() && depth) {
                if (text[i] == '{') ++depth;
                else if (text[i] == '}') --depth;
                ++i;
            }
            if (depth) return new_struct_error(vm, "unmatched '{' in format");
            continue;
        }
        const FormatInfo* info = lookup_info(c, spec.endianness);
        if (!info) return new_struct_error(vm, "bad char in struct format");
        uint32_t pad = 0;
        // The outer modulo turns a full step into zero. For "bi" the offset is 1 and the alignment
        // 4, giving padding 3; at offset 4 the inner result is 4 and the padding 0.
        if (info->align > 0) pad = uint32_t((info->align - uint64_t(offset) % info->align) % info->align);
        offset += pad;
        if (offset > kMax) return too_long();
        // A code with count 0 is recorded too, and its padding still counts: native "b0i" has size
        // 4, not 1. No padding is added after the last code, so "ib" has size 5.
        spec.codes.push_back(FormatCode{uint32_t(count), c, info, pad});
        // For 's' and 'p' the count is a field width, so they take one value each, and 'x' takes
        // none. Native "3s2hx" needs 3 values and 3 + 1 + 4 + 1 = 9 bytes.
        // format_spec_pack_in_place relies on the same rule when it steps through the arguments.
        if (c == 's' || c == 'p') values += 1;
        else if (c != 'x') values += uint64_t(count);
        offset += count * int64_t(info->size);
        if (offset > kMax) return too_long();
    }
    spec.size = uint32_t(offset);
    spec.arg_count = uint32_t(values);
    return spec;
}
}  // namespace

CallResult<FormatSpec> parse_buffer_format(VirtualMachine& vm, std::string_view text) {
    return parse_format(vm, text, false);
}

CallResult<FormatSpec> compile_struct_format(VirtualMachine& vm, std::string_view text) {
    return parse_format(vm, text, true);
}

// Tells whether the format is one native code with nothing else but an optional '@'. "=i" and "1i"
// fail the length test. `code_out` may be null and is written just on success.
bool is_native_single_format(std::string_view fmt, char* code_out) {
    if (!fmt.empty() && fmt[0] == '@') fmt.remove_prefix(1);
    if (fmt.size() != 1) return false;
    if (std::string_view("?BHILNPQbcdefhilnq").find(fmt[0]) == std::string_view::npos) return false;
    if (code_out) *code_out = fmt[0];
    return true;
}

// ---- records -----------------------------------------------------------------------------------

PackStatus format_spec_pack(VirtualMachine& vm, const FormatSpec& spec, ObjectHeader* const* args,
                            size_t nargs, char* dst) {
    // Clears the alignment gaps, which the in-place variant steps over without writing.
    std::memset(dst, 0, spec.size);
    return format_spec_pack_in_place(vm, spec, args, nargs, dst);
}

PackStatus format_spec_pack_in_place(VirtualMachine& vm, const FormatSpec& spec,
                                     ObjectHeader* const* args, size_t nargs, char* dst) {
    // Checked before anything is written. Since arg_count was computed by the same rules as the
    // loop below, `arg` cannot run past the array.
    if (nargs != spec.arg_count)
        return PackStatus::fail(
            new_struct_error(vm, fmt::format("pack expected {} items for packing (got {})",
                                             spec.arg_count, nargs)),
            pack_kind::Type);
    size_t pos = 0, arg = 0;
    for (const FormatCode& fc : spec.codes) {
        pos += fc.pre_padding;
        if (fc.code == 'x') {
            std::memset(dst + pos, 0, fc.repeat);
            pos += fc.repeat;
            continue;
        }
        if (fc.code == 'p' && fc.repeat == 0) {
            ++arg;  // consumed unexamined: the field holds nothing
            continue;
        }
        if (fc.code == 's' || fc.code == 'p') {
            // Clearing the field first gives the zero fill for short data: "5s" with "ab" becomes
            // 61 62 00 00 00. Longer data is cut at the field width.
            std::memset(dst + pos, 0, fc.repeat);
            CallResult<std::string> b = bytes_like_to_vec(vm, args[arg++]);
            if (b.is_err()) return fail_from(b.take_err());
            const std::string& data = b.value();
            if (fc.code == 's') {
                std::memcpy(dst + pos, data.data(), std::min<size_t>(data.size(), fc.repeat));
            } else if (fc.repeat > 0) {
                // One byte of the field holds the length, so "5p" with seven bytes stores length 4
                // and the first four. The length is also capped at 255, but the copy is not:
                // "300p" with 299 bytes stores all of them behind a length of 255, and unpacking
                // returns 255.
                size_t n = std::min<size_t>(std::min<size_t>(data.size(), size_t(fc.repeat) - 1), 255);
                dst[pos] = char(uint8_t(n));
                std::memcpy(dst + pos + 1, data.data(), std::min<size_t>(data.size(), fc.repeat - 1));
            }
            pos += fc.repeat;
            continue;
        }
        for (uint32_t k = 0; k < fc.repeat; ++k) {
            PackStatus st = fc.info->pack(vm, fc.code, args[arg++], dst + pos);
            // Stops at the first bad value; fields already packed stay in `dst`, so an in-place
            // target can be left partly updated.
            if (!st.ok()) return st;
            pos += fc.info->size;
        }
    }
    return PackStatus{};
}

PackStatus format_spec_pack_new(VirtualMachine& vm, const FormatSpec& spec,
                                ObjectHeader* const* args, size_t nargs, std::string& out) {
    CallResult<std::string> buf = alloc_bytes_or_memory_error(vm, spec.size);
    if (buf.is_err()) return PackStatus::fail(buf.take_err(), pack_kind::Other);
    std::string data = buf.take();
    PackStatus st = format_spec_pack(vm, spec, args, nargs, data.data());
    // `out` is assigned on success alone, so a failed pack leaves the caller's string as it was.
    if (st.ok()) out = std::move(data);
    return st;
}

namespace {
// Does no bounds checking: `src` must hold at least spec.size bytes. Items are appended in format
// order.
void unpack_into(const FormatSpec& spec, const char* src, std::vector<OwnedRef>& out) {
    size_t pos = 0;
    out.reserve(spec.arg_count);
    for (const FormatCode& fc : spec.codes) {
        pos += fc.pre_padding;
        switch (fc.code) {
            case 'x':
                break;
            case 's':
                out.push_back(new_bytes(std::string(src + pos, fc.repeat)));
                break;
            case 'p': {
                if (fc.repeat == 0) {
                    out.push_back(new_bytes(std::string()));
                    break;
                }
                // The stored length is clamped to the field, so "3p" with a length byte of 200
                // yields two bytes instead of reading beyond it.
                size_t n = std::min<size_t>(uint8_t(src[pos]), fc.repeat - 1);
                out.push_back(new_bytes(std::string(src + pos + 1, n)));
                break;
            }
            default:
                for (uint32_t k = 0; k < fc.repeat; ++k)
                    out.push_back(fc.info->unpack(src + pos + size_t(k) * fc.info->size));
                // Multi-byte codes advance by their own size, and `continue` skips the shared step
                // below, which fits the one-byte codes 'x', 's' and 'p'.
                pos += size_t(fc.repeat) * fc.info->size;
                continue;
        }
        pos += fc.repeat;
    }
}
}  // namespace

ObjResult format_spec_unpack(VirtualMachine& vm, const FormatSpec& spec, std::string_view src) {
    if (src.size() != spec.size)
        return new_struct_error(vm, fmt::format("unpack requires a buffer of {} bytes", spec.size));
    std::vector<OwnedRef> items;
    unpack_into(spec, src.data(), items);
    return new_tuple_from_vec(std::move(items));
}

// The caller guarantees spec.size readable bytes. The first test is a shortcut for one plain value
// that avoids the vector; its null check on `unpack` keeps out 'x', 's' and 'p'.
OwnedRef format_spec_unpack_item(const FormatSpec& spec, const char* src) {
    if (spec.codes.size() == 1 && spec.codes[0].repeat == 1 && spec.codes[0].info->unpack &&
        spec.codes[0].pre_padding == 0)
        return spec.codes[0].info->unpack(src);
    std::vector<OwnedRef> items;
    unpack_into(spec, src, items);
    // A lone value is returned bare, so "5s" or "xb" gives one object. "2h" gives a tuple of two,
    // and "x" an empty tuple.
    if (items.size() == 1) return std::move(items[0]);
    return new_tuple_from_vec(std::move(items));
}

}  // namespace dz

// ---- machine-integer conversions -----------------------------------------------------------------

namespace dz {

namespace {

template <class T>
CallResult<T> int_to_machine(VirtualMachine& vm, const BigInt& v, const char* type_name) {
    auto too_large = [&] {
        return new_overflow_error(vm, fmt::format("Python int too large to convert to type '{}'",
                                                  type_name));
    };
    if constexpr (std::is_unsigned_v<T>) {
        // Tested first so that a negative number raises ValueError for unsigned targets, while one
        // that is too large raises OverflowError: for uint8_t, -1 gets the former and 300 the
        // latter.
        if (v.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
        uint64_t u;
        if (!v.get_u64(u) || u > std::numeric_limits<T>::max()) return too_large();
        return T(u);
    } else {
        int64_t s;
        // The getter runs first, so `s` is compared just when the value fitted 64 bits. For
        // int64_t itself the two limit tests cannot fail.
        if (!v.get_i64(s) || s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max())
            return too_large();
        return T(s);
    }
}

}  // namespace

CallResult<int8_t> int_to_i8(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<int8_t>(vm, v, "signed char");
}
CallResult<uint8_t> int_to_u8(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<uint8_t>(vm, v, "unsigned char");
}
CallResult<int16_t> int_to_i16(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<int16_t>(vm, v, "short");
}
CallResult<uint16_t> int_to_u16(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<uint16_t>(vm, v, "unsigned short");
}
CallResult<int32_t> int_to_i32(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<int32_t>(vm, v, "int");
}
CallResult<uint32_t> int_to_u32(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<uint32_t>(vm, v, "unsigned int");
}
CallResult<int64_t> int_to_i64_checked(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<int64_t>(vm, v, "long long");
}
CallResult<uint64_t> int_to_u64_checked(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<uint64_t>(vm, v, "unsigned long long");
}
// The size types are 32 bits wide here whatever the host uses: this one accepts up to 2147483647
// and int_to_size up to 4294967295.
CallResult<int32_t> int_to_ssize(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<int32_t>(vm, v, "Py_ssize_t");
}
CallResult<uint32_t> int_to_size(VirtualMachine& vm, const BigInt& v) {
    return int_to_machine<uint32_t>(vm, v, "size_t");
}

}  // namespace dz
