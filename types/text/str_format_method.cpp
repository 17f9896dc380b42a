// str.format and str.format_map: the format-string parser (literal text and
// replacement fields), the field-name parser, and the rendering of fields
// through format_value.
#include "types/text/str_format_method.h"

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/numbers/number_format.h"
#include "types/text/format_spec.h"
#include "types/text/percent.h"
#include "types/text/wtf8.h"
#include "types/text/str_methods.h"
#include "vm/eval/operators.h"

namespace dz {

namespace {

// The length of the character at byte i.
inline size_t char_len_at(std::string_view s, size_t i) { return utf8_char_len(uint8_t(s[i])); }

// An unsigned decimal (optional '+', ASCII digits) up to 2^32-1.
std::optional<uint32_t> parse_unsigned(std::string_view s) {
    // A lone "+" becomes empty here and is refused by the next test.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
        // Checking after each digit keeps v below 2^32 before the next multiplication by ten, so
        // the 64-bit value cannot wrap however long the input is.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return uint32_t(v);
}

// Lets parse_field_path tell a number that parse_unsigned found too large from an ordinary name.
bool all_ascii_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Splits the content of a field into its name part and its spec part and
// the name part into field text and conversion.
std::optional<FormatSyntaxError> split_field(std::string_view content, FormatSegment& seg) {
    std::string name;
    // `cur` is where characters go: first to `name`, which also collects any "!r" part, then to
    // the spec once a ':' is met. For "x!r:>5" the name is "x!r" and the spec ">5".
    std::string* cur = &name;
    bool in_spec = false, in_bracket = false, in_conversion = false;
    for (size_t i = 0; i < content.size();) {
        size_t len = char_len_at(content, i);
        char c = content[i];
        bool last = i + len >= content.size();
        // Inside brackets a ':' or '{' is plain key text, so "d[a:b]:>4" has the name part
        // "d[a:b]" and the spec ">4".
        if (in_bracket) {
            cur->append(content.substr(i, len));
            if (c == ']') in_bracket = false;
            else if (last) return FormatSyntaxError::UnclosedBracket;
        } else if (c == '[') {
            cur->push_back(c);
            in_bracket = true;
        } else if (c == '{' && !in_spec && !in_conversion) {
            // A '{' is allowed only after a ':' or '!'; this is what refuses "{a{b}}".
            return FormatSyntaxError::OpenInName;
        } else if (c == ':' && !in_spec) {
            // Only the first ':' outside brackets separates. Later ones belong to the spec, so
            // "t:%H:%M" keeps "%H:%M" whole.
            in_spec = true;
            cur = &seg.spec_text;
        } else {
            if (c == '!' && !in_spec) in_conversion = true;
            cur->append(content.substr(i, len));
        }
        i += len;
    }
    size_t bang = name.find('!');
    if (bang == std::string::npos) {
        seg.field_text = std::move(name);
        return std::nullopt;
    }
    std::string_view conv = std::string_view(name).substr(bang + 1);
    // The conversion must be exactly one character, which may take several bytes. The empty test
    // comes first because char_len_at reads a byte.
    if (conv.empty() || char_len_at(conv, 0) != conv.size()) return FormatSyntaxError::BadConversion;
    // `conv` is a view into `name`, so it is decoded before `name` is cut and moved away.
    seg.conversion = decode_wtf8_char(conv.data());
    name.resize(bang);
    seg.field_text = std::move(name);
    return std::nullopt;
}

}  // namespace

// Each round of the outer loop appends one segment, either a run of literal text or one field. On
// an error, `out` keeps the segments found before it.
std::optional<FormatSyntaxError> parse_format_string(std::string_view s,
                                                     std::vector<FormatSegment>& out) {
    const size_t n = s.size();
    size_t pos = 0;
    while (pos < n) {
        std::string lit;
        while (pos < n) {
            char c = s[pos];
            if (c == '{' || c == '}') {
                // A doubled brace stands for one literal brace, so "{{x}}" yields the text "{x}".
                // A single brace ends the literal run.
                if (pos + 1 < n && s[pos + 1] == c) {
                    lit.push_back(c);
                    pos += 2;
                    continue;
                }
                break;
            }
            size_t len = char_len_at(s, pos);
            lit.append(s.substr(pos, len));
            pos += len;
        }
        if (!lit.empty()) {
            FormatSegment seg;
            seg.literal = true;
            seg.field_text = std::move(lit);
            out.push_back(std::move(seg));
            // `pos` now rests on a single brace or at the end. The next round finds no literal
            // text before that brace and handles it as a field.
            continue;
        }
        if (pos == n) break;
        if (s[pos] == '}') return FormatSyntaxError::LoneClose;
        // `start` keeps the place of the opening brace so that the end-of-text errors can be told
        // apart: "a{" has nothing after the brace and is LoneOpen, while "a{b" is UnclosedField.
        const size_t start = pos++;
        bool nested = false;
        std::string content;
        for (;;) {
            if (pos == n)
                return n - start == 1 ? FormatSyntaxError::LoneOpen : FormatSyntaxError::UnclosedField;
            char c = s[pos];
            // One inner level of braces is allowed, and its braces stay in `content`. "{0:{1}}"
            // gives the content "0:{1}", whose spec is parsed again when the field is rendered.
            if (c == '{') {
                if (nested) return FormatSyntaxError::NestedOpen;
                nested = true;
            } else if (c == '}') {
                if (!nested) {
                    ++pos;
                    break;
                }
                nested = false;
            }
            size_t len = char_len_at(s, pos);
            content.append(s.substr(pos, len));
            pos += len;
        }
        FormatSegment seg;
        if (auto e = split_field(content, seg)) return e;
        out.push_back(std::move(seg));
    }
    return std::nullopt;
}

// Reads a head up to the first '.' or '[' and then any number of steps. "0.name[3]" becomes
// positional 0, attribute "name" and item index 3.
std::optional<FormatSyntaxError> parse_field_path(std::string_view s, FieldPath& path) {
    size_t head_end = s.find_first_of(".[");
    if (head_end == std::string_view::npos) head_end = s.size();
    std::string_view head = s.substr(0, head_end);
    // An empty head still allows steps: ".real" takes the next automatic argument and then its
    // attribute.
    if (head.empty()) {
        path.head = FieldHead::Implicit;
    } else if (auto v = parse_unsigned(head)) {
        // Positional indexes must fit a signed 32-bit integer: 2147483647 is accepted and
        // 2147483648 is not.
        if (*v >= 0x80000000u) return FormatSyntaxError::IndexTooLarge;
        path.head = FieldHead::Positional;
        path.index = *v;
    } else if (all_ascii_digits(head)) {
        // Digits that parse_unsigned refused are too large a number. Without this test they would
        // be taken for a keyword name.
        return FormatSyntaxError::IndexTooLarge;
    } else {
        // Anything else is a name, including "-1", because the number parser takes no minus sign.
        path.head = FieldHead::Named;
        path.name = std::string(head);
    }
    size_t pos = head_end;
    while (pos < s.size()) {
        FieldStep step;
        if (s[pos] == '.') {
            size_t end = s.find_first_of(".[", pos + 1);
            if (end == std::string_view::npos) end = s.size();
            // Catches both "a." and "a..b", where no name follows the dot.
            if (end == pos + 1) return FormatSyntaxError::EmptyStep;
            step.kind = FieldStep::Attribute;
            step.text = std::string(s.substr(pos + 1, end - pos - 1));
            pos = end;
        } else if (s[pos] == '[') {
            // The key runs to the first ']', so dots and opening brackets inside it are part of
            // the key: "[a.b]" is the single key "a.b".
            size_t end = s.find(']', pos + 1);
            if (end == std::string_view::npos) return FormatSyntaxError::UnclosedBracket;
            std::string_view key = s.substr(pos + 1, end - pos - 1);
            if (key.empty()) return FormatSyntaxError::EmptyStep;
            // Only unsigned numbers become indexes; "[-1]" is looked up with the text key "-1".
            if (auto v = parse_unsigned(key)) {
                step.kind = FieldStep::ItemIndex;
                step.index = *v;
            } else {
                step.kind = FieldStep::ItemKey;
                step.text = std::string(key);
            }
            pos = end + 1;
        } else {
            // Reached only after a closing bracket, as in "a[0]b", since the head and attribute
            // names stop only at '.', '[' or the end.
            return FormatSyntaxError::BadAfterBracket;
        }
        path.steps.push_back(std::move(step));
    }
    return std::nullopt;
}

PyErr format_syntax_error(VirtualMachine& vm, FormatSyntaxError e) {
    switch (e) {
        case FormatSyntaxError::UnclosedField:
        case FormatSyntaxError::UnclosedBracket:
            return new_value_error(vm, "expected '}' before end of string");
        case FormatSyntaxError::LoneClose:
            return new_value_error(vm, "Single '}' encountered in format string");
        case FormatSyntaxError::LoneOpen:
            return new_value_error(vm, "Single '{' encountered in format string");
        case FormatSyntaxError::NestedOpen: return new_value_error(vm, "unmatched '{' in format spec");
        case FormatSyntaxError::BadConversion:
            return new_value_error(vm, "Unexpected error parsing format string");
        case FormatSyntaxError::EmptyStep:
            return new_value_error(vm, "Empty attribute in format string");
        case FormatSyntaxError::BadAfterBracket:
            return new_value_error(vm, "Only '.' or '[' may follow ']' in format field specifier");
        case FormatSyntaxError::IndexTooLarge:
            return new_value_error(vm, "Too many decimal digits in format string");
        case FormatSyntaxError::OpenInName: return new_value_error(vm, "unexpected '{' in field name");
    }
    // Each enumerator returns inside the switch; this line gives the function a result for a value
    // outside the enumeration.
    return new_value_error(vm, "Unexpected error parsing format string");
}

namespace {

// The state of one str.format (positional != null) or format_map call.
struct RenderState {
    // The pointers here are not owned. The arguments or the mapping must outlive the render, which
    // the callers ensure by keeping them in their own frames.
    ObjectHeader* const* positional = nullptr;
    uint32_t npositional = 0;
    const KwargsMap* kwargs = nullptr;
    ObjectHeader* mapping = nullptr;  // format_map
    // `manual` and `next_auto` together enforce one numbering style per call. Nested specs share
    // this state, so the rule and the count carry on into them.
    bool manual = false;
    uint32_t next_auto = 0;
};

// Resolves the head to a starting object, then follows the steps from it. The numbering state
// changes as fields are resolved, so fields must be visited in text order, once each.
ObjResult field_value(VirtualMachine& vm, RenderState& st, const FieldPath& path) {
    OwnedRef v;
    if (path.head == FieldHead::Named) {
        if (st.mapping) {
            DZ_TRY(v, get_item_by_text_key(vm, st.mapping, path.name));
        } else {
            // The ASCII test comes first and spares the kind scan for common names. A name with a
            // lone surrogate is not looked up among the keywords and ends as a KeyError.
            ObjectHeader* found = bytes_are_ascii(path.name) || detect_str_kind(path.name) != StrKind::Wtf8
                                      ? st.kwargs->get(std::string_view(path.name))
                                      : nullptr;
            if (!found) {
                OwnedRef key = str_object_from_wtf8(path.name);
                return new_key_error(vm, key.get());
            }
            v = OwnedRef::borrow(found);
        }
    } else {
        // format_map has no positional arguments, so both "{}" and "{0}" are refused before any
        // numbering is considered.
        if (st.mapping) return new_value_error(vm, "Format string contains positional fields");
        uint32_t i;
        if (path.head == FieldHead::Implicit) {
            if (st.manual)
                return new_value_error(
                    vm, "cannot switch from manual field specification to automatic field numbering");
            i = st.next_auto++;
        } else {
            // A non-zero counter shows that an automatic field came earlier, so "{}{0}" fails
            // here, and "{0}{}" fails in the branch above through `manual`.
            if (st.next_auto != 0)
                return new_value_error(
                    vm, "cannot switch from automatic field numbering to manual field specification");
            st.manual = true;
            i = path.index;
        }
        // The one range check for both numbering styles; it must precede the array read.
        if (i >= st.npositional)
            return new_index_error(
                vm, fmt::format("Replacement index {} out of range for positional args tuple", i));
        v = OwnedRef::borrow(st.positional[i]);
    }
    // Each step works on the result of the one before and replaces it, and the first failing
    // lookup ends the whole format.
    for (const FieldStep& step : path.steps) {
        switch (step.kind) {
            case FieldStep::Attribute: {
                OwnedRef name = str_object_from_wtf8(step.text);
                DZ_TRY(v, get_attr(vm, v.get(), name.get()));
                break;
            }
            case FieldStep::ItemIndex: {
                DZ_TRY(v, get_item_index(vm, v.get(), step.index));
                break;
            }
            case FieldStep::ItemKey: {
                DZ_TRY(v, get_item_by_text_key(vm, v.get(), step.text));
                break;
            }
        }
    }
    return v;
}

// Renders the segments in order into `out`, calling itself for fields inside a spec. The parser
// refuses a second inner level, so an inner field's own spec can hold only literal text and the
// recursion ends there.
VoidResult render(VirtualMachine& vm, RenderState& st, const std::vector<FormatSegment>& segs,
                  FormatBuffer& out) {
    for (const FormatSegment& seg : segs) {
        if (seg.literal) {
            if (!out.append(seg.field_text)) return format_buffer_memory_error(vm);
            continue;
        }
        FieldPath path;
        // Paths are parsed one field at a time, so a bad path is reported only after the fields
        // before it have been looked up and formatted.
        if (auto e = parse_field_path(seg.field_text, path)) return format_syntax_error(vm, *e);
        // The value is resolved before the spec is rendered, which fixes the automatic numbers: in
        // "{:{}}" the value is argument 0 and the inner field argument 1.
        DZ_TRY(OwnedRef value, field_value(vm, st, path));
        OwnedRef spec;
        if (seg.spec_text.empty()) {
            spec = OwnedRef::borrow(vm.ctx->empty_str);
        } else {
            std::vector<FormatSegment> inner;
            if (auto e = parse_format_string(seg.spec_text, inner)) return format_syntax_error(vm, *e);
            // The spec is built in a buffer of its own, because `out` already holds finished
            // output.
            FormatBuffer spec_out;
            DZ_CHECK(render(vm, st, inner, spec_out));
            spec = spec_out.take_str();
        }
        // The conversion replaces the value before formatting, so the spec applies to the
        // converted text: "{!r:>5}" pads the repr.
        if (seg.conversion) {
            switch (*seg.conversion) {
                case 'a': {
                    DZ_TRY(value, object_ascii(vm, value.get()));
                    break;
                }
                case 'r': {
                    DZ_TRY(value, object_repr(vm, value.get()));
                    break;
                }
                case 's': {
                    // An exact str is its own str(), so only other values, str subclasses
                    // included, need the call.
                    if (!is_exact_str(value.get())) {
                        DZ_TRY(value, object_str(vm, value.get()));
                    }
                    break;
                }
                default: {
                    std::string c;
                    push_code_point(c, *seg.conversion);
                    return new_value_error(vm, "Unknown conversion specifier " +
                                                   std::string(Wtf8Lossy(c).view()));
                }
            }
        }
        // Exact str and number values are shaped straight into the output,
        // as their __format__ would shape them; a text holding lone
        // surrogates goes through str.__format__, which refuses it.
        PyStr* ps = str_payload(value.get());
        // `ps` is null for a value that is not a str. The detour also needs a non-empty spec; with
        // an empty one the text goes on to format_value_into like other values.
        if (ps && ps->text.kind == StrKind::Wtf8 && str_payload(spec.get())->text.len != 0) {
            DZ_TRY(OwnedRef text, format_value(vm, value.get(), spec.get()));
            if (!out.append(as_wtf8(text.get()))) return format_buffer_memory_error(vm);
            continue;
        }
        DZ_CHECK(format_value_into(vm, value.get(), spec.get(), out));
    }
    return VoidResult();
}

// The whole string is split before any argument is looked up, so a brace error late in the text is
// reported without running code of the arguments.
ObjResult format_with(VirtualMachine& vm, PyStr* fmt_text, RenderState& st) {
    std::vector<FormatSegment> segs;
    if (auto e = parse_format_string(fmt_text->text.view(), segs)) return format_syntax_error(vm, *e);
    FormatBuffer out;
    DZ_CHECK(render(vm, st, segs, out));
    return out.take_str();
}

}  // namespace

namespace strm {

ObjResult m_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    // Removing self first makes index 0 mean the first argument after it. The pointer and the size
    // below must be taken after this step.
    OwnedRef self = a.args.take_front();
    if (!self) {
        a.clear();
        return new_type_error(
            vm, fmt::format("descriptor '{}' of 'str' object needs an argument",
                            display_function_name(d.name_view())));
    }
    DZ_TRY(PyStr * t, take_str(vm, self.get()));
    RenderState st;
    st.positional = a.args.begin_ptr();
    st.npositional = a.args.size();
    st.kwargs = &a.kwargs;
    return format_with(vm, t, st);
}

ObjResult m_format_map(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    DZ_TRY(auto p, bind_two_arguments(vm, a, d));
    DZ_TRY(PyStr * t, take_str(vm, p.first.get()));
    // `positional` stays null and `npositional` zero, and the mapping being set is what sends
    // field_value to the format_map rules. `p` holds both arguments until the result is made.
    RenderState st;
    st.mapping = p.second.get();
    return format_with(vm, t, st);
}

}  // namespace strm
}  // namespace dz
