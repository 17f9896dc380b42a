// _string: formatter_parser and formatter_field_name_split over the parsers
// that str.format itself uses, so both agree on every format text.
#include "modules/string/string_module.h"

#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/wtf8.h"
#include "types/text/str_format_method.h"

namespace dz {

namespace {

// The one str argument of both functions (the module comes first).
CallResult<OwnedRef> bind_text(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Exactly one argument is expected beyond the d.bound leading ones, which the loop skips.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    return text;
}

OwnedRef tuple4(OwnedRef a, OwnedRef b, OwnedRef c, OwnedRef d) {
    std::vector<OwnedRef> items;
    // The references are moved in one at a time because an initializer list could only copy them.
    // Their order is the order of the tuple's items.
    items.reserve(4);
    items.push_back(std::move(a));
    items.push_back(std::move(b));
    items.push_back(std::move(c));
    items.push_back(std::move(d));
    return new_tuple_from_vec(std::move(items));
}

ObjResult formatter_parser(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef text, bind_text(vm, args, d));
    std::vector<FormatSegment> segments;
    // The whole text is parsed before any tuple is built, so a syntax error anywhere in it gives
    // no partial list.
    if (auto e = parse_format_string(as_wtf8(text.get()), segments)) return format_syntax_error(vm, *e);
    ObjectHeader* none = vm.ctx->none_value;
    std::vector<OwnedRef> out;
    // Consecutive literal pieces merge into the literal of the next field.
    std::string literal;
    // Each field closes one tuple of literal, field name, spec and conversion: "a{b!r:>4}c" gives
    // ("a", "b", ">4", "r") and then ("c", None, None, None).
    for (FormatSegment& seg : segments) {
        if (seg.literal) {
            literal += seg.field_text;
            continue;
        }
        // A missing conversion is None, while a missing name or spec is an empty str, so "{}"
        // gives ("", "", "", None).
        OwnedRef conversion = OwnedRef::borrow(none);
        if (seg.conversion) {
            std::string c;
            // The conversion is a single code point and may need several bytes in WTF-8.
            push_code_point(c, *seg.conversion);
            conversion = str_object_from_wtf8(std::move(c));
        }
        out.push_back(tuple4(str_object_from_wtf8(std::move(literal)), str_object_from_wtf8(std::move(seg.field_text)),
                             str_object_from_wtf8(std::move(seg.spec_text)), std::move(conversion)));
        // A moved-from string has an unspecified value; without the clear, old text could show up
        // again before the next field.
        literal.clear();
    }
    // Text after the last field has no field of its own, hence the three None items. An empty
    // format text gives an empty list.
    if (!literal.empty())
        out.push_back(tuple4(str_object_from_wtf8(std::move(literal)), OwnedRef::borrow(none), OwnedRef::borrow(none),
                             OwnedRef::borrow(none)));
    return new_list_object(std::move(out));
}

ObjResult formatter_field_name_split(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef text, bind_text(vm, args, d));
    FieldPath path;
    if (auto e = parse_field_path(as_wtf8(text.get()), path)) return format_syntax_error(vm, *e);
    OwnedRef first;
    // The type of the first item tells the caller how to look it up: "0.x" gives the int 0, "a.x"
    // the str "a", and ".x" an empty str.
    switch (path.head) {
        case FieldHead::Implicit: first = str_object_from_wtf8(std::string()); break;
        case FieldHead::Positional: first = new_int_u32(path.index); break;
        case FieldHead::Named: first = str_object_from_wtf8(std::move(path.name)); break;
    }
    std::vector<OwnedRef> steps;
    steps.reserve(path.steps.size());
    for (FieldStep& s : path.steps) {
        bool attr = s.kind == FieldStep::Attribute;
        OwnedRef flag = OwnedRef::borrow(attr ? vm.ctx->true_value : vm.ctx->false_value);
        // Only a numeric item index becomes an int. For "a.b[0][k]" the steps are (True, "b"),
        // (False, 0) and (False, "k").
        OwnedRef value = s.kind == FieldStep::ItemIndex ? new_int_u32(s.index) : str_object_from_wtf8(std::move(s.text));
        steps.push_back(new_tuple_pair(std::move(flag), std::move(value)));
    }
    return new_tuple_pair(std::move(first), new_list_object(std::move(steps)));
}

const PyMethodDef kStringMethods[] = {
    {"formatter_field_name_split", &formatter_field_name_split, methflags::O,
     "formatter_field_name_split(text, /)\n--\n\nsplit the argument as a field name"},
    {"formatter_parser", &formatter_parser, methflags::O,
     "formatter_parser(text, /)\n--\n\nparse the argument as a format string"},
};

}  // namespace

// The 2 is the number of rows in kStringMethods and must change with it. There is no exec step, as
// the module holds nothing but its functions.
const PyModuleDef kStringModuleDef = {
    "_string", kStringMethods, 2, "string helper module", nullptr, nullptr,
};

}  // namespace dz
