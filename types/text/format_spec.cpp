// The format-spec mini-language.
#include "types/text/format_spec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/object/core_api.h"
#include "types/text/str.h"
#include "runtime/support/memory_reserve.h"

namespace dz {

namespace {

// Both checks in parse_format_spec use >=, so 2147483647 is the largest count accepted and
// 2147483648 is refused.
constexpr uint64_t kCountLimit = 0x80000000u;  // widths and precisions stay below 2^31

std::string cp_text(uint32_t cp) {
    std::string s;
    push_code_point(s, cp);
    return s;
}

// Returns false in every case, so the parser and the separator check can record an error and leave
// in one return statement.
bool fail(FormatSpecError& err, FormatSpecError::Kind k, std::string a = {}, std::string b = {}) {
    err.kind = k;
    err.a = std::move(a);
    err.b = std::move(b);
    return false;
}

// An empty result also serves as the test for "not an alignment character"; parse_format_spec
// relies on this to tell a fill from an alignment.
std::optional<FormatAlign> align_of(uint32_t c) {
    switch (c) {
        case '<':
            return FormatAlign::Left;
        case '>':
            return FormatAlign::Right;
        case '=':
            return FormatAlign::AfterSign;
        case '^':
            return FormatAlign::Center;
        default:
            return std::nullopt;
    }
}

std::optional<FormatGrouping> grouping_of(uint32_t c) {
    if (c == ',') return FormatGrouping::Comma;
    if (c == '_') return FormatGrouping::Underscore;
    return std::nullopt;
}

char grouping_char(FormatGrouping g) { return g == FormatGrouping::Comma ? ',' : '_'; }

// A run of ASCII digits: 0 none, 1 a value, -1 beyond 32 bits.
// The code points of a spec: short specs (nearly all) decode into inline
// storage, so parsing allocates nothing.
class CodePoints {
public:
    // Counts first and decodes second, so the storage is chosen once, before anything is written.
    // Both loops step by the length that the lead byte gives and do not look at the bytes after
    // it, so the text must consist of whole WTF-8 sequences.
    explicit CodePoints(std::string_view text) {
        size_t count = 0;
        for (size_t p = 0; p < text.size(); p += utf8_char_len(uint8_t(text[p]))) ++count;
        uint32_t* d = inline_;
        // Up to 32 code points stay in inline_; a longer spec goes to the vector, and data_ points
        // at whichever was used.
        if (count > std::size(inline_)) {
            heap_.resize(count);
            d = heap_.data();
        }
        size_t k = 0;
        for (size_t p = 0; p < text.size(); p += utf8_char_len(uint8_t(text[p])))
            d[k++] = decode_wtf8_char(text.data() + p);
        data_ = d;
        size_ = count;
    }
    // data_ may point into this object's own inline_ array, so a member-wise copy would keep
    // pointing into the source object.
    CodePoints(const CodePoints&) = delete;
    CodePoints& operator=(const CodePoints&) = delete;
    size_t size() const { return size_; }
    uint32_t operator[](size_t i) const { return data_[i]; }

private:
    uint32_t inline_[32];
    std::vector<uint32_t> heap_;
    const uint32_t* data_ = nullptr;
    size_t size_ = 0;
};

// Moves i past the whole digit run even when the value is too large, so the caller continues at
// the first non-digit. With no digit, i stays put and value is 0.
int parse_count(const CodePoints& cps, size_t& i, uint64_t& value) {
    size_t start = i;
    value = 0;
    bool overflow = false;
    while (i < cps.size() && cps[i] >= '0' && cps[i] <= '9') {
        // Accumulation stops once the value passes 32 bits, so the 64-bit value cannot wrap
        // however long the run is. "4294967295" gives 1 and "4294967296" gives -1.
        if (!overflow) {
            value = value * 10 + (cps[i] - '0');
            if (value > 0xFFFFFFFFull) overflow = true;
        }
        ++i;
    }
    if (i == start) return 0;
    return overflow ? -1 : 1;
}

}  // namespace

// One pass from left to right over optional parts in a fixed order; a part in the wrong place is
// taken for the type character or left over at the end. For example "*>+08,.2f" gives fill '*',
// align Right, sign Plus, width 8, comma grouping, precision 2 and type FixedPoint. On failure out
// may be partly filled, so callers must not use it after a false result.
bool parse_format_spec(std::string_view text, FormatSpec& out, FormatSpecError& err) {
    const CodePoints cps(text);
    out = FormatSpec();
    size_t i = 0, n = cps.size();

    // [[fill]align]
    if (n >= 2 && align_of(cps[1])) {
        // Looking at the second position first lets an alignment character act as a fill: "<>5"
        // fills with '<' and aligns right, while "<5" has no fill and aligns left.
        out.fill = cps[0];
        out.align = align_of(cps[1]);
        out.align_explicit = true;
        i = 2;
    } else if (n >= 1 && align_of(cps[0])) {
        out.align = align_of(cps[0]);
        out.align_explicit = true;
        i = 1;
    }
    // [sign][z][#][0]
    if (i < n) {
        if (cps[i] == '+') {
            out.sign = FormatSign::Plus;
            ++i;
        } else if (cps[i] == '-') {
            out.sign = FormatSign::Minus;
            ++i;
        } else if (cps[i] == ' ') {
            out.sign = FormatSign::Space;
            ++i;
        }
    }
    if (i < n && cps[i] == 'z') {
        out.z = true;
        ++i;
    }
    if (i < n && cps[i] == '#') {
        out.alternate = true;
        ++i;
    }
    // The flag is taken before the width is read, so "08" is the flag plus width 8, "0" is the
    // flag with no width, and "10" is plain width 10. Its effect waits until the end of parsing.
    bool zero = false;
    if (i < n && cps[i] == '0') {
        zero = true;
        ++i;
    }
    // [width]
    uint64_t v;
    int r = parse_count(cps, i, v);
    if (r < 0 || (r > 0 && v >= kCountLimit))
        return fail(err, FormatSpecError::DecimalTooMany);
    if (r > 0) out.width = uint32_t(v);
    // [grouping]
    if (i < n) {
        if (auto g = grouping_of(cps[i])) {
            out.grouping = g;
            ++i;
            if (i < n) {
                if (auto g2 = grouping_of(cps[i])) {
                    // A repeated separator and a mix of the two give different errors: ",,"
                    // reports that ',' cannot go with ',', while ",_" and "_," both report ',' and
                    // '_' in that fixed order.
                    if (*g2 == *g)
                        return fail(err, FormatSpecError::CannotSpecify,
                                    std::string(1, grouping_char(*g)),
                                    std::string(1, grouping_char(*g)));
                    return fail(err, FormatSpecError::CannotSpecifyBoth, ",", "_");
                }
            }
        }
    }
    // [.precision[fraction grouping]]
    if (i < n && cps[i] == '.') {
        ++i;
        r = parse_count(cps, i, v);
        // Two limits with two errors: 4294967296 does not fit 32 bits and counts as too many
        // digits, while 2147483648 fits but is too big a precision.
        if (r < 0) return fail(err, FormatSpecError::DecimalTooMany);
        if (r > 0 && v >= kCountLimit) return fail(err, FormatSpecError::PrecisionTooBig);
        if (r > 0) out.precision = uint32_t(v);
        bool sep = false;
        if (i < n && cps[i] == ',') {
            out.fraction_grouping = FormatGrouping::Comma;
            sep = true;
            ++i;
            if (i < n && cps[i] == '_') return fail(err, FormatSpecError::CannotSpecifyBoth, ",", "_");
        } else if (i < n && cps[i] == '_') {
            out.fraction_grouping = FormatGrouping::Underscore;
            sep = true;
            ++i;
            if (i < n && cps[i] == ',') return fail(err, FormatSpecError::CannotSpecifyBoth, ",", "_");
        }
        // A fraction separator can stand without a precision, so ".,f" parses with precision left
        // unset; "." and ".f" fail here.
        if (r == 0 && !sep) return fail(err, FormatSpecError::PrecisionMissing);
    }
    // [type]
    if (i < n) {
        uint32_t c = cps[i++];
        // A surrogate ends parsing with an error at once, whereas other unrecognized characters
        // are kept as an Unknown type.
        if (is_surrogate(c)) return fail(err, FormatSpecError::InvalidSpecifier);
        // An unrecognized character is not an error at this point. It is stored with the type, so
        // that a later check can name it in its message, as format_str_into does.
        FormatTypeSpec t{FormatType::Unknown, false, c};
        switch (c) {
            case 's': t.type = FormatType::String; break;
            case 'b': t.type = FormatType::Binary; break;
            case 'c': t.type = FormatType::Character; break;
            case 'd': t.type = FormatType::Decimal; break;
            case 'o': t.type = FormatType::Octal; break;
            case 'n': t.type = FormatType::Number; break;
            case 'N': t = {FormatType::Number, true, 0}; break;
            case 'x': t.type = FormatType::Hex; break;
            case 'X': t = {FormatType::Hex, true, 0}; break;
            case 'e': t.type = FormatType::Exponent; break;
            case 'E': t = {FormatType::Exponent, true, 0}; break;
            case 'g': t.type = FormatType::General; break;
            case 'G': t = {FormatType::General, true, 0}; break;
            case 'f': t.type = FormatType::FixedPoint; break;
            case 'F': t = {FormatType::FixedPoint, true, 0}; break;
            case '%': t.type = FormatType::Percentage; break;
            default: break;
        }
        // The lower-case cases above change only the type and still hold c here, so it is cleared;
        // an Unknown type alone keeps its character.
        if (t.type != FormatType::Unknown) t.unknown_char = 0;
        out.type = t;
    }
    if (i < n) return fail(err, FormatSpecError::InvalidSpecifier);
    // The '0' flag: zero fill and '=' alignment unless written otherwise.
    if (zero) {
        // Must be read before the next line sets the fill, or the flag's own '0' would look like a
        // written one.
        bool fill_written = out.fill.has_value();
        if (!out.fill) out.fill = '0';
        // "08" becomes fill '0' with AfterSign, "<08" keeps Left but fills with '0', and "*<08"
        // keeps both. align_explicit stays false for an alignment set here, which is how
        // format_str_into tells "08" from "=8".
        if (!fill_written && !out.align) out.align = FormatAlign::AfterSign;
    }
    return true;
}

// The reverse of the type switch in parse_format_spec, so the two must be changed together. The
// upper flag matters just for the types that the parser can read in both cases.
uint32_t format_type_char(const FormatTypeSpec& t) {
    switch (t.type) {
        case FormatType::String: return 's';
        case FormatType::Binary: return 'b';
        case FormatType::Character: return 'c';
        case FormatType::Decimal: return 'd';
        case FormatType::Octal: return 'o';
        case FormatType::Number: return t.upper ? 'N' : 'n';
        case FormatType::Hex: return t.upper ? 'X' : 'x';
        case FormatType::Exponent: return t.upper ? 'E' : 'e';
        case FormatType::General: return t.upper ? 'G' : 'g';
        case FormatType::FixedPoint: return t.upper ? 'F' : 'f';
        case FormatType::Percentage: return '%';
        case FormatType::Unknown: return t.unknown_char;
    }
    return '?';
}

// The value 4 has a second meaning in plan_grouping, where it marks a number whose digits may
// include letters. A new type with groups of four would also take that path.
uint32_t group_size_of(std::optional<FormatType> type) {
    if (type && (*type == FormatType::Binary || *type == FormatType::Octal || *type == FormatType::Hex))
        return 4;
    return 3;
}

bool check_format_separators(const FormatSpec& spec, FormatType default_type, FormatSpecError& err) {
    // Messages name the effective type: a str spec of "," with no type reports that ',' cannot go
    // with 's'.
    FormatTypeSpec t = spec.type ? *spec.type : FormatTypeSpec{default_type, false, 0};
    std::string tc = cp_text(format_type_char(t));
    // A comma passes with Decimal, Exponent, General, FixedPoint and Percentage. An underscore
    // passes with those and also with Binary, Octal and Hex.
    if (spec.grouping == FormatGrouping::Comma) {
        switch (t.type) {
            case FormatType::String: case FormatType::Binary: case FormatType::Character:
            case FormatType::Octal: case FormatType::Number: case FormatType::Hex:
            case FormatType::Unknown:
                return fail(err, FormatSpecError::CannotSpecify, ",", tc);
            default: break;
        }
    }
    if (spec.grouping == FormatGrouping::Underscore) {
        switch (t.type) {
            case FormatType::String: case FormatType::Character: case FormatType::Number:
            case FormatType::Unknown:
                return fail(err, FormatSpecError::CannotSpecify, "_", tc);
            default: break;
        }
    }
    if (spec.fraction_grouping && t.type == FormatType::Number)
        return fail(err, FormatSpecError::CannotSpecify,
                    std::string(1, grouping_char(*spec.fraction_grouping)), "n");
    return true;
}

// ---- FormatBuffer -------------------------------------------------------------------

FormatBuffer::~FormatBuffer() { std::free(p_); }

// Changes capacity but not length. Storage may move, so pointers from data() and views from view()
// must be taken again afterwards.
bool FormatBuffer::reserve_more(uint64_t extra) {
    // extra is compared alone first, so the sum in the second test cannot wrap for a huge request.
    if (extra > kMaxStrBytes || len_ + extra > kMaxStrBytes) return false;
    size_t need = len_ + size_t(extra);
    if (need <= cap_) return true;
    // Growing by half keeps a series of small appends from reallocating each time: with capacity
    // 32 and length 30, five more bytes need 35 and get 48. The result is then kept between 32 and
    // the largest str.
    size_t grown = cap_ + cap_ / 2;
    size_t cap = need > grown ? need : grown;
    if (cap > kMaxStrBytes) cap = kMaxStrBytes;
    if (cap < 32) cap = 32;
    // The result goes into a local, so after a failure p_ still holds the old block for the retry
    // below and for the destructor.
    char* p = static_cast<char*>(reserve_realloc(p_, cap));
    if (!p) {
        // A generous growth may fail where the exact size still fits.
        if (cap == need) return false;
        p = static_cast<char*>(reserve_realloc(p_, need));
        if (!p) return false;
        cap = need;
    }
    p_ = p;
    cap_ = cap;
    return true;
}

// s must not be a view of this same buffer, because reserve_more may move the storage before the
// copy. An empty s returns early and neither allocates nor hands a null pointer to memcpy.
bool FormatBuffer::append(std::string_view s) {
    if (s.empty()) return true;
    if (!reserve_more(s.size())) return false;
    std::memcpy(p_ + len_, s.data(), s.size());
    len_ += s.size();
    return true;
}

// count is in characters, while the room needed is count times the encoded width: three copies of
// a three-byte character take nine bytes.
bool FormatBuffer::append_fill(uint32_t cp, uint64_t count) {
    if (count == 0) return true;
    char enc[4];
    size_t w = size_t(encode_utf8_char_to(cp, enc));
    // Dividing the limit by w tests the size without forming the product, so count * w cannot wrap
    // by the time it is computed.
    if (count > kMaxStrBytes / w || !reserve_more(count * w)) return false;
    if (w == 1) {
        std::memset(p_ + len_, enc[0], size_t(count));
    } else {
        char* d = p_ + len_;
        for (uint64_t k = 0; k < count; ++k, d += w) std::memcpy(d, enc, w);
    }
    len_ += size_t(count * w);
    return true;
}

OwnedRef FormatBuffer::take_str() {
    // Storage reserved earlier stays with the buffer here, and the destructor frees it.
    if (len_ == 0) return empty_str();
    StrKind kind = detect_str_kind(view());
    // For two bytes the kind separates one two-byte character from two ASCII characters; the pair
    // takes the ordinary path below.
    if (len_ <= 2 && (len_ == 1 || kind == StrKind::Utf8)) {
        // One character below U+0100 comes from the shared cache.
        OwnedRef s = str_from_wtf8_kind(view(), kind);
        // This path does not hand the storage over, so it is freed here and the members are
        // cleared to keep the destructor from freeing it again.
        std::free(p_);
        p_ = nullptr;
        len_ = cap_ = 0;
        return s;
    }
    // Large slack goes back to the allocator (realloc shrinks in place).
    char* p = p_;
    // Both tests must hold: with length 1000, a capacity of 1200 is shrunk, since 200 passes 64
    // and 125, but 1100 is kept. If realloc fails, p still names the full block, which remains
    // valid.
    if (cap_ - len_ > 64 && cap_ - len_ > len_ / 8)
        if (char* q = static_cast<char*>(std::realloc(p_, len_))) p = q;
    size_t n = len_;
    // Ownership passes to the str payload, so the buffer forgets the block first and its
    // destructor will not free it.
    p_ = nullptr;
    len_ = cap_ = 0;
    return new_str_object(make_str_payload_adopt(p, n, kind));
}

PyErr format_buffer_memory_error(VirtualMachine& vm) { return new_memory_error(vm); }

// ---- grouping ---------------------------------------------------------------------

namespace {

// How a rendered number is laid out once grouped: `digits` integer digits
// receive `zeros` leading zeros and a separator every `interval` characters
// from the right; the rest (point, fraction, exponent, '%') follows, with a
// fraction separator after every `interval` fraction digits.
struct GroupPlan {
    // Both are views into the number text given to plan_grouping, so that text must outlive the
    // plan.
    std::string_view digits, rest;
    uint64_t zeros = 0;
    uint64_t seps = 0;
    char sep = 0;            // 0: no integer grouping
    char frac_sep = 0;       // 0: no fraction grouping
    // Offsets count from the start of rest, not from the start of the whole number.
    size_t frac_begin = 0;   // fraction digits rest[frac_begin, frac_end)
    size_t frac_end = 0;
    uint64_t frac_seps = 0;
    uint64_t interval = 3;

    // Must equal the number of bytes write_grouped produces, because callers size their storage by
    // it and the writer checks no bounds.
    uint64_t length() const {
        return zeros + digits.size() + seps + rest.size() + frac_seps;
    }
};

// Works out the counts and writes nothing, so the final size is known before any output. text
// carries no sign or prefix; prefix_len accounts for them in the zero padding.
GroupPlan plan_grouping(const FormatSpec& spec, std::string_view text, size_t prefix_len) {
    GroupPlan g;
    std::optional<FormatType> type;
    if (spec.type) type = spec.type->type;
    g.interval = group_size_of(type);
    const uint64_t n = g.interval;
    // Everything starts out in rest, so the early returns below leave the integer part to be
    // copied unchanged.
    g.rest = text;
    if (spec.fraction_grouping) {
        size_t dot = text.find('.');
        if (dot != std::string_view::npos) {
            size_t end = dot + 1;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            uint64_t fd = end - dot - 1;
            if (fd > 1) {
                g.frac_sep = grouping_char(*spec.fraction_grouping);
                // Groups run from the point to the right, and a separator goes in just when
                // another digit follows: seven digits in threes give (7 - 1) / 3 = 2, as in
                // "123,456,7".
                g.frac_seps = (fd - 1) / n;
            }
            g.frac_begin = dot + 1;
            g.frac_end = end;
        }
    }
    if (!spec.grouping) return g;
    size_t nd = 0;
    if (n == 4) {
        // Hex letters would stop a scan for 0 to 9, so for groups of four the whole text counts as
        // digits.
        nd = text.size();
    } else {
        while (nd < text.size() && text[nd] >= '0' && text[nd] <= '9') ++nd;
    }
    // Text that does not begin with a digit, such as "inf" or "nan", gets no separators and no
    // zeros here.
    if (nd == 0) return g;
    g.sep = grouping_char(*spec.grouping);
    g.digits = text.substr(0, nd);
    g.rest = text.substr(nd);
    // The offsets were found in the whole text and now move to rest. In "1234.5678" the fraction
    // is [5, 9), and after taking off four integer digits it is [1, 5) in ".5678".
    if (g.frac_end) {
        g.frac_begin -= nd;
        g.frac_end -= nd;
    }
    if (spec.fill == uint32_t('0') && spec.align == FormatAlign::AfterSign) {
        // Signed arithmetic, since the prefix and fraction separators may exceed the width. The
        // larger of the remaining width and the text length is the target, so a small width never
        // cuts the number.
        int64_t W = spec.width ? int64_t(*spec.width) : int64_t(text.size());
        int64_t m = std::max<int64_t>(W - int64_t(prefix_len) - int64_t(g.frac_seps),
                                      int64_t(text.size()));
        int64_t t = m - int64_t(g.rest.size());
        // t is the room for integer digits with their separators. A multiple of interval + 1 would
        // put a separator first, so one more place is taken. For 1234 at width 8 in threes, t goes
        // from 8 to 9, zeros is 9 - 4 - 2 = 3, and the result is "0,001,234", one character over
        // the width instead of ",001,234".
        if (t % int64_t(n + 1) == 0) ++t;
        int64_t zeros = t - int64_t(nd) - t / int64_t(n + 1);
        // A negative count means the digits and separators already fill the target: 123456 without
        // a width gives 6 - 6 - 1 = -1, so no zeros are added.
        if (zeros > 0) g.zeros = uint64_t(zeros);
    }
    // The padding zeros are grouped like real digits. nd is at least 1 here, so the subtraction
    // cannot wrap.
    g.seps = (g.zeros + nd - 1) / n;
    return g;
}

// Writes the grouped number; the room is reserved already.
void write_grouped(const GroupPlan& g, char* d) {
    if (g.sep) {
        uint64_t len = g.zeros + g.digits.size();
        uint64_t k = 0;
        // Integer groups are counted from the right, so a separator goes before a character when
        // the number still to write is a multiple of the interval. With seven digits that happens
        // at k = 1 and k = 4, giving "1,234,567"; testing k keeps one from coming first.
        auto put = [&](char c) {
            if (k && (len - k) % g.interval == 0) *d++ = g.sep;
            *d++ = c;
            ++k;
        };
        for (uint64_t z = 0; z < g.zeros; ++z) put('0');
        for (char c : g.digits) put(c);
    }
    std::string_view rest = g.rest;
    if (!g.frac_sep) {
        std::memcpy(d, rest.data(), rest.size());
        return;
    }
    std::memcpy(d, rest.data(), g.frac_begin);
    d += g.frac_begin;
    for (size_t k = g.frac_begin; k < g.frac_end; ++k) {
        // Fraction groups are counted from the left, starting at the point, unlike the integer
        // groups above.
        if (k > g.frac_begin && (k - g.frac_begin) % g.interval == 0) *d++ = g.frac_sep;
        *d++ = rest[k];
    }
    std::memcpy(d, rest.data() + g.frac_end, rest.size() - g.frac_end);
}

std::string grouped_text(const GroupPlan& g) {
    std::string out(size_t(g.length()), '\0');
    write_grouped(g, out.data());
    return out;
}

}  // namespace

std::string add_int_grouping(const FormatSpec& spec, std::string_view text, size_t prefix_len) {
    GroupPlan g = plan_grouping(spec, text, prefix_len);
    // The fraction separators are added later (add_fraction_grouping); the
    // zero padding already left room for them.
    g.frac_sep = 0;
    // Cleared along with frac_sep: length() adds up frac_seps while write_grouped looks at
    // frac_sep, and leaving one set would make size and output disagree.
    g.frac_seps = 0;
    return grouped_text(g);
}

std::string add_fraction_grouping(std::optional<FormatType> type,
                                  std::optional<FormatGrouping> fraction_grouping,
                                  std::string_view text) {
    // A spec with no grouping and no width keeps the integer part as it is, so separators already
    // placed there survive; just the digits after the '.' are touched.
    FormatSpec s;
    if (type) s.type = FormatTypeSpec{*type, false, 0};
    s.fraction_grouping = fraction_grouping;
    return grouped_text(plan_grouping(s, text, 0));
}

// ---- padding ------------------------------------------------------------------------

namespace {

// Writes [fill][sign_prefix][fill]body[fill] with `count` fill characters
// placed by the alignment; `body_len` bytes of body come from `write_body`.
template <class WriteBody>
VoidResult layout_into(VirtualMachine& vm, FormatAlign align, uint32_t fill, uint64_t count,
                       std::string_view sign_prefix, uint64_t body_len, WriteBody&& write_body,
                       FormatBuffer& out) {
    char enc[4];
    // count is in characters, so the fill's encoded width is needed to turn it into bytes.
    uint64_t fill_w = uint64_t(encode_utf8_char_to(fill, enc));
    // The two sizes are bounded before they enter the sum. A refused request returns before
    // anything is appended, so out keeps its earlier text.
    if (count > kMaxStrBytes || body_len > kMaxStrBytes ||
        !out.reserve_more(sign_prefix.size() + body_len + fill_w * count))
        return format_buffer_memory_error(vm);
    uint64_t before = 0, after = 0, between = 0;
    switch (align) {
        case FormatAlign::Left: after = count; break;
        case FormatAlign::Right: before = count; break;
        case FormatAlign::AfterSign: between = count; break;
        case FormatAlign::Center:
            // An odd count puts the extra fill character after the body: 5 becomes 2 before and 3
            // after.
            before = count / 2;
            after = count - before;
            break;
    }
    // The room is reserved: none of these can fail.
    bool ok = out.append_fill(fill, before) && out.append(sign_prefix) &&
              out.append_fill(fill, between);
    size_t at = out.size();
    // The spaces are placeholders that write_body then overwrites, so it must write exactly
    // body_len bytes; fewer would leave spaces in the result.
    ok = ok && out.append_fill(' ', body_len);  // extends the length over the body
    if (ok) write_body(out.data() + at);
    ok = ok && out.append_fill(fill, after);
    if (!ok) return format_buffer_memory_error(vm);
    return {};
}

// The width is a minimum: text as long as the width or longer gets no fill, and the comparison
// keeps the unsigned subtraction from wrapping. used must be in characters to match the width.
uint64_t fill_count(const FormatSpec& spec, uint64_t used) {
    return spec.width && *spec.width > used ? *spec.width - used : 0;
}

uint64_t char_count(std::string_view s) {
    uint64_t chars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, so the two bytes C3 A9 count as one
    // character.
    for (char c : s) chars += (uint8_t(c) & 0xC0) != 0x80;
    return chars;
}

}  // namespace

VoidResult pad_number_into(VirtualMachine& vm, const FormatSpec& spec, std::string_view body,
                           std::string_view sign_prefix, FormatBuffer& out) {
    // Byte lengths stand for character counts here, which is exact as long as the body and prefix
    // are ASCII.
    return layout_into(
        vm, spec.align.value_or(FormatAlign::Right), spec.fill.value_or(' '),
        fill_count(spec, body.size() + sign_prefix.size()), sign_prefix, body.size(),
        [&](char* d) {
            if (!body.empty()) std::memcpy(d, body.data(), body.size());
        }, out);
}

VoidResult pad_text_into(VirtualMachine& vm, const FormatSpec& spec, std::string_view text,
                         FormatAlign default_align, FormatBuffer& out) {
    // The sign prefix is empty, so AfterSign would place the fill in front of the text just as
    // Right does; format_str_into deals with that alignment before it calls here.
    return layout_into(
        vm, spec.align.value_or(default_align), spec.fill.value_or(' '),
        fill_count(spec, char_count(text)), {}, text.size(),
        [&](char* d) {
            // An empty text may come with a null data pointer (and an empty buffer).
            if (!text.empty()) std::memcpy(d, text.data(), text.size());
        }, out);
}

VoidResult emit_number_into(VirtualMachine& vm, const FormatSpec& spec,
                            std::string_view sign_prefix, std::string_view number,
                            FormatBuffer& out) {
    // With grouping, zeros that need separators are planned here. Without it, "08" on -42 plans
    // none, and layout_into puts five '0' fills between the sign and the digits, giving
    // "-0000042".
    GroupPlan g = plan_grouping(spec, number, sign_prefix.size());
    uint64_t body = g.length();
    return layout_into(
        vm, spec.align.value_or(FormatAlign::Right), spec.fill.value_or(' '),
        fill_count(spec, body + sign_prefix.size()), sign_prefix, body,
        [&](char* d) { write_grouped(g, d); }, out);
}

namespace {

// Copies the text, because a std::string cannot take over the malloc'd block; the caller's buffer
// still frees it.
CallResult<std::string> buffer_to_string(FormatBuffer& b) { return std::string(b.view()); }

}  // namespace

CallResult<std::string> pad_number_to_spec(VirtualMachine& vm, const FormatSpec& spec,
                                           std::string_view digits, std::string_view sign_prefix) {
    FormatBuffer b;
    DZ_CHECK(pad_number_into(vm, spec, digits, sign_prefix, b));
    return buffer_to_string(b);
}

CallResult<std::string> pad_text_to_spec(VirtualMachine& vm, const FormatSpec& spec,
                                         std::string_view text, FormatAlign default_align) {
    FormatBuffer b;
    DZ_CHECK(pad_text_into(vm, spec, text, default_align, b));
    return buffer_to_string(b);
}

// CharOutOfRange and IntTooLarge raise OverflowError, the other kinds ValueError. The texts a and
// b go in as arguments, not as part of the pattern, so a brace in them is printed as it is.
PyErr format_spec_error_exception(VirtualMachine& vm, const FormatSpecError& e) {
    switch (e.kind) {
        case FormatSpecError::DecimalTooMany:
            return new_value_error(vm, "Too many decimal digits in format string");
        case FormatSpecError::PrecisionTooBig:
            return new_value_error(vm, "Precision too big");
        case FormatSpecError::PrecisionMissing:
            return new_value_error(vm, "Format specifier missing precision");
        case FormatSpecError::InvalidSpecifier:
            return new_value_error(vm, "Invalid format specifier");
        case FormatSpecError::CannotSpecify:
            return new_value_error(vm, fmt::format("Cannot specify '{}' with '{}'.", e.a, e.b));
        case FormatSpecError::CannotSpecifyBoth:
            return new_value_error(vm, fmt::format("Cannot specify both '{}' and '{}'.", e.a, e.b));
        case FormatSpecError::UnknownFormatCode:
            return new_value_error(
                vm, fmt::format("Unknown format code '{}' for object of type '{}'", e.a, e.b));
        case FormatSpecError::PrecisionNotAllowed:
            return new_value_error(vm, "Precision not allowed in integer format specifier");
        case FormatSpecError::NotAllowedWithC:
            return new_value_error(vm, fmt::format("{} not allowed with integer format specifier 'c'", e.a));
        case FormatSpecError::UnableToConvert:
            return new_value_error(vm, "Unable to convert int to float");
        case FormatSpecError::CharOutOfRange:
            return new_overflow_error(vm, "%c arg not in range(0x110000)");
        case FormatSpecError::IntTooLarge:
            return new_overflow_error(vm, "Python int too large to convert to C long");
        case FormatSpecError::ComplexZeroPadding:
            return new_value_error(vm, "Zero padding is not allowed in complex format specifier");
        case FormatSpecError::ComplexAfterSign:
            return new_value_error(vm, "'=' alignment flag is not allowed in complex format specifier");
        case FormatSpecError::NegativeZeroNotAllowed:
            return new_value_error(
                vm, fmt::format("Negative zero coercion (z) not allowed in {} format specifier", e.a));
        case FormatSpecError::StringAfterSign:
            return new_value_error(vm, "'=' alignment not allowed in string format specifier");
        case FormatSpecError::StringNotAllowed:
            return new_value_error(vm, fmt::format("{} not allowed in string format specifier", e.a));
    }
    // Reached for a kind value that no case names, and worded like InvalidSpecifier.
    return new_value_error(vm, "Invalid format specifier");
}

VoidResult format_str_into(VirtualMachine& vm, std::string_view text, std::string_view spec_text,
                           FormatBuffer& out) {
    FormatSpec spec;
    FormatSpecError err;
    // The checks run in a fixed order and the first failure decides the message: ",x" is reported
    // as a separator error before its type is refused. Nothing is written to out until all of them
    // have passed.
    if (!parse_format_spec(spec_text, spec, err) ||
        !check_format_separators(spec, FormatType::String, err))
        return format_spec_error_exception(vm, err);
    auto refuse = [&](FormatSpecError::Kind k, std::string a = {}, std::string b = {}) {
        return format_spec_error_exception(vm, FormatSpecError{k, std::move(a), std::move(b)});
    };
    if (spec.type && spec.type->type != FormatType::String)
        return refuse(FormatSpecError::UnknownFormatCode, cp_text(format_type_char(*spec.type)), "str");
    if (spec.sign == FormatSign::Plus || spec.sign == FormatSign::Minus)
        return refuse(FormatSpecError::StringNotAllowed, "Sign");
    if (spec.sign == FormatSign::Space) return refuse(FormatSpecError::StringNotAllowed, "Space");
    if (spec.z) return refuse(FormatSpecError::NegativeZeroNotAllowed, "string");
    if (spec.alternate) return refuse(FormatSpecError::StringNotAllowed, "Alternate form (#)");
    // An '=' in the spec is an error, but the same alignment coming from the '0' flag turns into
    // Left: "05" on "ab" gives "ab000".
    if (spec.align == FormatAlign::AfterSign) {
        if (spec.align_explicit) return refuse(FormatSpecError::StringAfterSign);
        spec.align = FormatAlign::Left;
    }
    std::string_view t = text;
    // Precision limits the characters kept, not the bytes: 2 on "héllo" steps over 1 + 2 bytes and
    // keeps "hé". The cut comes before padding, so the width is measured on the shortened text.
    if (spec.precision) {
        size_t cut = 0;
        for (uint32_t k = 0; k < *spec.precision && cut < t.size(); ++k)
            cut += utf8_char_len(uint8_t(t[cut]));
        t = t.substr(0, cut);
    }
    return pad_text_into(vm, spec, t, FormatAlign::Left, out);
}

CallResult<std::string> format_str_with_spec(VirtualMachine& vm, std::string_view text,
                                             std::string_view spec_text) {
    FormatBuffer b;
    DZ_CHECK(format_str_into(vm, text, spec_text, b));
    return buffer_to_string(b);
}

}  // namespace dz
