// The % operator of bytes and bytearray: the template is parsed by the
// printf parser that str formatting uses, integers and floats are rendered by
// its number renderers, and the byte conversions (%c, %b/%s, %a/%r) with the
// argument-mode rules are done here.
#include <fmt/format.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/seq_common.h"
#include "types/containers/tuple.h"
#include "types/numbers/int.h"
#include "types/text/percent.h"
#include "types/text/str.h"
#include "runtime/support/wtf8.h"

namespace dz {

namespace {

// Renders a template in two stages: the parser first turns all of it into literal and conversion
// segments, which are counted to choose a mode, then the segments are walked in order and appended
// to one output string. With keyed conversions each value is looked up in a mapping; otherwise
// values are drawn in sequence through PercentArgs. Both modes pass the value to format_one, which
// picks the renderer by conversion kind. Errors travel back as results, while allocation
// exceptions are left to bytes_format, the entry point, which turns them into MemoryError.
std::string short_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// The bytes of %b / %s.
CallResult<std::string> bytes_for_b(VirtualMachine& vm, ObjectHeader* v) {
    // A bytes payload is copied before any lookup, so a __bytes__ defined by such an object's
    // class is not called here.
    if (auto* b = payload_of<PyBytes>(v)) return std::string(b->data);
    if (is_bytearray(v)) return bytearray_copy(v);
    // The lookup on the type only decides whether this path is taken. The callable is then fetched
    // through the object, because call_no_args passes no receiver.
    if (OwnedRef meth = type_lookup(v->type_obj(), intern_str("__bytes__"))) {
        DZ_TRY(OwnedRef f, get_attr_str(vm, v, "__bytes__"));
        DZ_TRY(OwnedRef r, call_no_args(vm, f.get()));
        return bytes_like_to_vec(vm, r.get());
    }
    // Reached only when the type has no __bytes__. FULL_RO also admits read-only and strided
    // exporters, whose bytes append_buffer_bytes gathers into one string.
    if (slot_get(type_of(v)->slots.bf_getbuffer)) {
        PyBuffer view;
        DZ_CHECK(get_buffer(vm, v, pybuf::FULL_RO, view));
        std::string out;
        append_buffer_bytes(view, out);
        return out;
    }
    return new_type_error_owned(
        vm, fmt::format("%b requires a bytes-like object, or an object that implements __bytes__, "
                        "not '{}'",
                        short_name(v)));
}

// The byte of %c.
CallResult<char> byte_for_c(VirtualMachine& vm, ObjectHeader* v) {
    bool is_b = has_payload<PyBytes>(v), is_ba = is_bytearray(v);
    if (is_b || is_ba) {
        std::string b = is_b ? std::string(bytes_view(v)) : bytearray_copy(v);
        if (b.size() == 1) return b[0];
        return new_type_error_owned(
            vm, fmt::format("%c requires an integer in range(256) or a single byte, not a {} object "
                            "of length {}",
                            is_b ? "bytes" : "bytearray", b.size()));
    }
    // Two outcomes are kept apart: an error raised during the conversion is passed on unchanged,
    // while a null result means the object is no integer and gets the TypeError below.
    DZ_TRY(OwnedRef i, number_index_opt(vm, v));
    if (!i)
        return new_type_error_owned(
            vm, fmt::format("%c requires an integer in range(256) or a single byte, not {}",
                            short_name(v)));
    int32_t x;
    // get_i32 fails for integers beyond 32 bits, so 2**40 and 256 end in the same OverflowError,
    // as does -1.
    if (!int_value(i.get()).get_i32(x) || x < 0 || x > 255)
        return new_overflow_error(vm, "%c arg not in range(256)");
    return char(x);
}

VoidResult format_one(VirtualMachine& vm, const PercentSpec& spec, ObjectHeader* v,
                      std::string& out) {
    switch (spec.kind) {
        case PercentKind::Number:
            // The integer conversions and messages are those of str formatting;
            // the text it appends is ASCII.
            return percent_format_value(vm, spec, v, out);
        case PercentKind::Float: {
            CallResult<double> d = to_f64(vm, v);
            if (d.is_err()) {
                // Only a TypeError is reworded. Another exception, such as one raised inside a
                // __float__ method, reaches the caller as it was.
                if (!exception_matches(d.err(), vm.ctx->exc_TypeError)) return d.take_err();
                return new_type_error_owned(
                    vm, fmt::format("float argument required, not {}", short_name(v)));
            }
            DZ_TRY(std::string t, percent_format_float(vm, spec, d.value()));
            out += t;
            return {};
        }
        case PercentKind::Character: {
            DZ_TRY(char c, byte_for_c(vm, v));
            // A precision limits how much text is shown, so it is cleared on a copy: %.0c still
            // yields its one byte, while the width and flags stay in force.
            PercentSpec s = spec;
            s.precision = {};
            DZ_TRY(std::string t, percent_format_bytes_text(vm, s, std::string_view(&c, 1)));
            out += t;
            return {};
        }
        case PercentKind::Bytes: {
            DZ_TRY(std::string b, bytes_for_b(vm, v));
            DZ_TRY(std::string t, percent_format_bytes_text(vm, spec, b));
            out += t;
            return {};
        }
        case PercentKind::Text: {
            // The text is ASCII only, so its characters can go into the output as bytes with no
            // choice of encoding.
            DZ_TRY(std::string a, ascii_text(vm, v));
            DZ_TRY(std::string t, percent_format_bytes_text(vm, spec, a));
            out += t;
            return {};
        }
        case PercentKind::Invalid:
            break;
    }
    // The character is appended as a code point, which keeps the message valid text even for a
    // byte above 0x7F. For the letter y the message shows 'y' (0x79).
    uint32_t ch = percent_kind_char(spec);
    std::string shown;
    push_code_point(shown, ch);
    return new_value_error_owned(
        vm, fmt::format("unsupported format character '{}' ({:#x}) at index {}", shown, spec.conv,
                        spec.index));
}

CallResult<std::string> format_impl(VirtualMachine& vm, std::string_view tmpl, ObjectHeader* values) {
    std::vector<PercentSegment> segs;
    // Parsing ends before a value is touched, so a malformed template raises ValueError without
    // running code of the values.
    if (auto e = percent_parse_bytes(tmpl, segs)) return new_value_error(vm, percent_error_message(*e));
    size_t keyed = 0, specs = 0;
    for (const PercentSegment& s : segs) {
        if (!s.is_spec) continue;
        ++specs;
        if (s.spec.key) ++keyed;
    }
    // Keyed and plain conversions can't be mixed: b"%(a)d %d" gives keyed 1 and specs 2, hence the
    // TypeError.
    if (keyed && keyed != specs) return new_type_error(vm, "format requires a mapping");
    bool values_tuple = is_tuple(values);
    // Tuples, bytes and bytearrays can be subscripted too, but here they are a value list or
    // single values, so they are ruled out before the test for __getitem__.
    bool mapping = !values_tuple && !has_payload<PyBytes>(values) && !is_bytearray(values) &&
                   (slot_get(type_of(values)->slots.as_mapping.mp_subscript) ||
                    type_lookup(values->type_obj(), intern_str("__getitem__")));
    std::string out;
    out.reserve(tmpl.size());
    // With no conversion, b"abc" % {} and b"abc" % () return the literal text, while b"abc" % 5
    // and b"abc" % (1,) raise because a value would be left over.
    if (specs == 0) {
        if (mapping || (values_tuple && tuple_len(values) == 0)) {
            for (const PercentSegment& s : segs) out += s.literal;
            return out;
        }
        return new_type_error(vm, "not all arguments converted during bytes formatting");
    }
    if (keyed) {
        if (!mapping) return new_type_error(vm, "format requires a mapping");
        for (const PercentSegment& s : segs) {
            if (!s.is_spec) {
                out += s.literal;
                continue;
            }
            PercentSpec spec = s.spec;
            // Keyed lookup has no value sequence from which a * could draw its number, so a
            // starred width or precision is dropped.
            if (spec.width.kind == PercentQuantity::Kind::Star) spec.width = {};
            if (spec.precision.kind == PercentQuantity::Kind::Star) spec.precision = {};
            // The key is looked up as a bytes object: b"%(a)s" asks the mapping for b"a", not for
            // the str "a".
            OwnedRef key = new_bytes(*spec.key);
            DZ_TRY(OwnedRef v, get_item_obj(vm, values, key.get()));
            DZ_CHECK(format_one(vm, spec, v.get(), out));
        }
        return out;
    }
    PercentArgs args(values, values_tuple);
    for (const PercentSegment& s : segs) {
        if (!s.is_spec) {
            out += s.literal;
            continue;
        }
        PercentSpec spec = s.spec;
        // v is a plain pointer, not an owned reference, so values must stay alive for the whole
        // loop. The spec is a local copy because the parsed segments are const.
        DZ_TRY(ObjectHeader* v, percent_take_args(vm, args, spec));
        DZ_CHECK(format_one(vm, spec, v, out));
        if (out.size() > size_t(kSeqIndexMax)) return new_memory_error(vm);
    }
    // b"%d" % (1, 2) stops with next at 1 and count at 2 and raises.
    if (args.next < args.count && !mapping)
        return new_type_error(vm, "not all arguments converted during bytes formatting");
    return out;
}

}  // namespace

CallResult<std::string> bytes_format(VirtualMachine& vm, std::string_view tmpl, ObjectHeader* values) {
    // std::string throws length_error rather than bad_alloc when asked to grow past its maximum
    // size, so both are caught. The partial output is discarded in either case.
    try {
        return format_impl(vm, tmpl, values);
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    } catch (const std::length_error&) {
        return new_memory_error(vm);
    }
}

}  // namespace dz
