// The format-spec mini-language.
#include "types/text/format_spec.h"

#include <fmt/format.h>

#include <vector>

#include "runtime/object/core_api.h"
#include "types/text/str.h"

namespace dz {

namespace {

constexpr uint64_t kCountLimit = 0x80000000u;  // widths and precisions stay below 2^31

std::string cp_text(uint32_t cp) {
    std::string s;
    push_code_point(s, cp);
    return s;
}

bool fail(FormatSpecError& err, FormatSpecError::Kind k, std::string a = {}, std::string b = {}) {
    err.kind = k;
    err.a = std::move(a);
    err.b = std::move(b);
    return false;
}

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
int parse_count(const std::vector<uint32_t>& cps, size_t& i, uint64_t& value) {
    size_t start = i;
    value = 0;
    bool overflow = false;
    while (i < cps.size() && cps[i] >= '0' && cps[i] <= '9') {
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

bool parse_format_spec(std::string_view text, FormatSpec& out, FormatSpecError& err) {
    std::vector<uint32_t> cps;
    cps.reserve(text.size());
    for (size_t p = 0; p < text.size(); p += utf8_char_len(uint8_t(text[p])))
        cps.push_back(decode_wtf8_char(text.data() + p));
    out = FormatSpec();
    size_t i = 0, n = cps.size();

    // [[fill]align]
    if (n >= 2 && align_of(cps[1])) {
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
        if (r == 0 && !sep) return fail(err, FormatSpecError::PrecisionMissing);
    }
    // [type]
    if (i < n) {
        uint32_t c = cps[i++];
        if (is_surrogate(c)) return fail(err, FormatSpecError::InvalidSpecifier);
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
        if (t.type != FormatType::Unknown) t.unknown_char = 0;
        out.type = t;
    }
    if (i < n) return fail(err, FormatSpecError::InvalidSpecifier);
    // The '0' flag: zero fill and '=' alignment unless written otherwise.
    if (zero) {
        bool fill_written = out.fill.has_value();
        if (!out.fill) out.fill = '0';
        if (!fill_written && !out.align) out.align = FormatAlign::AfterSign;
    }
    return true;
}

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

uint32_t group_size_of(std::optional<FormatType> type) {
    if (type && (*type == FormatType::Binary || *type == FormatType::Octal || *type == FormatType::Hex))
        return 4;
    return 3;
}

bool check_format_separators(const FormatSpec& spec, FormatType default_type, FormatSpecError& err) {
    FormatTypeSpec t = spec.type ? *spec.type : FormatTypeSpec{default_type, false, 0};
    std::string tc = cp_text(format_type_char(t));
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

std::string add_int_grouping(const FormatSpec& spec, std::string_view text, size_t prefix_len) {
    if (!spec.grouping) return std::string(text);
    std::optional<FormatType> type;
    if (spec.type) type = spec.type->type;
    const int64_t n = group_size_of(type);
    const char sep = grouping_char(*spec.grouping);
    size_t nd = 0;
    if (n == 4) {
        nd = text.size();
    } else {
        while (nd < text.size() && text[nd] >= '0' && text[nd] <= '9') ++nd;
    }
    if (nd == 0) return std::string(text);
    std::string_view digits = text.substr(0, nd), rest = text.substr(nd);

    int64_t zeros = 0;
    if (spec.fill == uint32_t('0') && spec.align == FormatAlign::AfterSign) {
        int64_t W = spec.width ? int64_t(*spec.width) : int64_t(text.size());
        int64_t F = 0;
        if (spec.fraction_grouping) {
            size_t dot = rest.find('.');
            int64_t fd = 0;
            if (dot != std::string_view::npos)
                for (size_t k = dot + 1; k < rest.size() && rest[k] >= '0' && rest[k] <= '9'; ++k) ++fd;
            F = fd > 0 ? (fd - 1) / n : 0;
        }
        int64_t m = std::max<int64_t>(W - int64_t(prefix_len) - F, int64_t(text.size()));
        int64_t t = m - int64_t(rest.size());
        if (t % (n + 1) == 0) ++t;
        int64_t seps = t / (n + 1);
        zeros = t - int64_t(nd) - seps;
        if (zeros < 0) zeros = 0;
    }
    std::string padded(size_t(zeros), '0');
    padded.append(digits);
    std::string out;
    out.reserve(padded.size() + padded.size() / size_t(n) + rest.size());
    size_t len = padded.size();
    for (size_t k = 0; k < len; ++k) {
        if (k && (len - k) % size_t(n) == 0) out.push_back(sep);
        out.push_back(padded[k]);
    }
    out.append(rest);
    return out;
}

std::string add_fraction_grouping(std::optional<FormatType> type,
                                  std::optional<FormatGrouping> fraction_grouping,
                                  std::string_view text) {
    if (!fraction_grouping) return std::string(text);
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::string(text);
    size_t n = group_size_of(type);
    char sep = grouping_char(*fraction_grouping);
    size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string out(text.substr(0, dot + 1));
    for (size_t k = dot + 1; k < end; ++k) {
        if (k > dot + 1 && (k - dot - 1) % n == 0) out.push_back(sep);
        out.push_back(text[k]);
    }
    out.append(text.substr(end));
    return out;
}

namespace {

CallResult<std::string> layout(VirtualMachine& vm, FormatAlign align, uint32_t fill,
                               uint64_t count, std::string_view sign_prefix,
                               std::string_view body) {
    std::string f = cp_text(fill);
    uint64_t total = sign_prefix.size() + body.size() + f.size() * count;
    if (total > kMaxStrBytes) return new_memory_error(vm);
    std::string out;
    out.reserve(size_t(total));
    auto fills = [&](uint64_t k) {
        if (f.size() == 1)
            out.append(size_t(k), f[0]);
        else
            for (uint64_t j = 0; j < k; ++j) out.append(f);
    };
    switch (align) {
        case FormatAlign::Left:
            out.append(sign_prefix);
            out.append(body);
            fills(count);
            break;
        case FormatAlign::Right:
            fills(count);
            out.append(sign_prefix);
            out.append(body);
            break;
        case FormatAlign::AfterSign:
            out.append(sign_prefix);
            fills(count);
            out.append(body);
            break;
        case FormatAlign::Center:
            fills(count / 2);
            out.append(sign_prefix);
            out.append(body);
            fills(count - count / 2);
            break;
    }
    return out;
}

}  // namespace

CallResult<std::string> pad_number_to_spec(VirtualMachine& vm, const FormatSpec& spec,
                                           std::string_view digits, std::string_view sign_prefix) {
    uint64_t count = 0;
    if (spec.width) {
        int64_t d = int64_t(*spec.width) - int64_t(digits.size()) - int64_t(sign_prefix.size());
        if (d > 0) count = uint64_t(d);
    }
    return layout(vm, spec.align.value_or(FormatAlign::Right), spec.fill.value_or(' '), count,
                  sign_prefix, digits);
}

CallResult<std::string> pad_text_to_spec(VirtualMachine& vm, const FormatSpec& spec,
                                         std::string_view text, FormatAlign default_align) {
    uint64_t chars = 0;
    for (char c : text) chars += (uint8_t(c) & 0xC0) != 0x80;
    uint64_t count = spec.width && *spec.width > chars ? *spec.width - chars : 0;
    return layout(vm, spec.align.value_or(default_align), spec.fill.value_or(' '), count, {}, text);
}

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
    return new_value_error(vm, "Invalid format specifier");
}

CallResult<std::string> format_str_with_spec(VirtualMachine& vm, std::string_view text,
                                             std::string_view spec_text) {
    FormatSpec spec;
    FormatSpecError err;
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
    if (spec.align == FormatAlign::AfterSign) {
        if (spec.align_explicit) return refuse(FormatSpecError::StringAfterSign);
        spec.align = FormatAlign::Left;
    }
    std::string_view t = text;
    if (spec.precision) {
        size_t cut = 0;
        for (uint32_t k = 0; k < *spec.precision && cut < t.size(); ++k)
            cut += utf8_char_len(uint8_t(t[cut]));
        t = t.substr(0, cut);
    }
    return pad_text_to_spec(vm, spec, t, FormatAlign::Left);
}

}  // namespace dz
