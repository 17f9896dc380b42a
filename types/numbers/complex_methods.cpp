// The complex constructor (numbers and text), the complex protocol, and the
// named methods of complex.
#include <fmt/format.h>

#include <cmath>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "types/numbers/kernel/float_text.h"
#include "types/numbers/number_format.h"
#include "types/text/str.h"

namespace dz {

namespace {

std::string cls_name(ObjectHeader* o) { return type_short_name(o->type_obj()); }

// complex(text): Python's complex literal forms with optional parentheses.
bool parse_complex_core(std::string_view s, double& re, double& im) {
    auto trim = [](std::string_view t) {
        // The range 9 to 13 covers tab, newline, vertical tab, form feed and carriage return.
        while (!t.empty() && (t.front() == ' ' || (t.front() >= 9 && t.front() <= 13)))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || (t.back() >= 9 && t.back() <= 13)))
            t.remove_suffix(1);
        return t;
    };
    s = trim(s);
    if (!s.empty() && s.front() == '(') {
        // The size test rejects a lone "(", and it also keeps size - 2 below from wrapping around.
        if (s.size() < 2 || s.back() != ')') return false;
        s = trim(s.substr(1, s.size() - 2));
    }
    // Blanks that survived the trimming are inside the number, so "1 + 2j" is refused while " (
    // 1+2j ) " is accepted.
    for (char c : s)
        if (c == ' ' || (c >= 9 && c <= 13)) return false;
    if (s.empty()) return false;
    re = 0.0;
    im = 0.0;
    // Without a final j the whole text is the real part and im keeps its 0.0.
    if (s.back() != 'j' && s.back() != 'J') return parse_float_text(s, re);
    std::string_view body = s.substr(0, s.size() - 1);
    size_t split = std::string_view::npos;
    // Looks for the sign that starts the imaginary part. It begins at 1 so that a leading sign
    // stays with its number, and skips a sign after e or E as part of an exponent: "1e-3-2.5j"
    // passes over the first minus and splits into "1e-3" and "-2.5". With no split, as in "-2j",
    // the whole body is imaginary.
    for (size_t p = 1; p < body.size(); ++p) {
        if ((body[p] == '+' || body[p] == '-') && body[p - 1] != 'e' && body[p - 1] != 'E') {
            split = p;
            break;
        }
    }
    std::string_view imag = body;
    if (split != std::string_view::npos) {
        if (!parse_float_text(body.substr(0, split), re)) return false;
        imag = body.substr(split);
    }
    // A bare j stands for one: "j" leaves an empty body and "3+j" leaves "+", both giving 1.0.
    // Likewise "3-j" gives -1.0 below.
    if (imag.empty() || imag == "+") {
        im = 1.0;
        return true;
    }
    if (imag == "-") {
        im = -1.0;
        return true;
    }
    return parse_float_text(imag, im);
}

// The complex number of a str, or ValueError.
CallResult<ComplexParts> parse_complex_text(VirtualMachine& vm, ObjectHeader* s) {
    // Declared before the view and kept to the end, since prepare_int_text may place the text that
    // t refers to in it.
    std::string scratch;
    std::string_view t = prepare_int_text(s, scratch);
    // Underscores only between digits.
    char prev = 0;
    bool bad = false;
    // Checks each underscore from both sides: the first test looks at the character before it, the
    // second at the one after it. "1_0" passes, while "_1" fails on the initial prev of 0 and
    // "1__0" fails on the second underscore.
    for (char c : t) {
        if (c == '_' && !(prev >= '0' && prev <= '9')) bad = true;
        if (prev == '_' && !(c >= '0' && c <= '9')) bad = true;
        prev = c;
    }
    // A final underscore has no following character to trip the test in the loop.
    if (prev == '_') bad = true;
    if (bad) {
        DZ_TRY(OwnedRef r, object_repr(vm, s));
        return new_value_error(
            vm, fmt::format("could not convert string to complex: {}", as_wtf8(r.get())));
    }
    ComplexParts out;
    if (t.empty() || !parse_complex_core(t, out.re, out.im))
        return new_value_error(vm, "complex() arg is a malformed string");
    return out;
}

// The parts of an object with a complex payload.
ComplexParts parts_of(ObjectHeader* o) {
    auto* c = payload_unchecked<PyComplex>(o);
    return ComplexParts{c->re, c->im};
}

}  // namespace

// Tries the sources in a fixed order and stops at the first that applies. An object that is no
// number gives NotANumber instead of an error, so callers can word their own message or try text;
// an error means that a conversion which was attempted has failed.
CallResult<ComplexConversion> try_complex_protocol(VirtualMachine& vm, ObjectHeader* o) {
    using K = ComplexConversion::Kind;
    CoreContext& ctx = *vm.ctx;
    // An exact complex is answered before any method lookup. A subclass instance goes on, so that
    // its own __complex__ decides the value.
    if (o->type_obj() == ctx.complex_type) return ComplexConversion{K::Complex, parts_of(o)};
    DZ_TRY(OwnedRef m, lookup_special_method(vm, o, ctx.names.complex_dunder));
    if (m) {
        DZ_TRY(OwnedRef r, call_no_args(vm, m.get()));
        if (r->type_obj() == ctx.complex_type) return ComplexConversion{K::Complex, parts_of(r.get())};
        if (has_payload<PyComplex>(r.get())) {
            // The warn service may be absent, in which case the result is used silently. If the
            // warning is turned into an exception, DZ_CHECK passes it on and the conversion fails.
            if (auto warn = type_services().warn)
                DZ_CHECK(warn(vm, ctx.exc_DeprecationWarning,
                              fmt::format("__complex__ returned non-complex (type {}).  The "
                                          "ability to return an instance of a strict subclass of "
                                          "complex is deprecated, and may be removed in a future "
                                          "version of Python.",
                                          cls_name(r.get())),
                              1));
            return ComplexConversion{K::Complex, parts_of(r.get())};
        }
        return new_type_error(
            vm, fmt::format("__complex__ returned non-complex (type '{}')", cls_name(r.get())));
    }
    // Reached by an object with a complex payload for which no __complex__ was found.
    if (has_payload<PyComplex>(o)) return ComplexConversion{K::Complex, parts_of(o)};
    DZ_TRY(OwnedRef f, try_float_protocol(vm, o));
    // An empty reference without an error means that the float protocol does not apply to the
    // object.
    if (!f) return ComplexConversion{K::NotANumber, {}};
    return ComplexConversion{K::Real, {float_value(f.get()), 0.0}};
}

ObjResult complex_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    using K = ComplexConversion::Kind;
    CoreContext& ctx = *vm.ctx;
    // complex(z) for an exact z returns z itself. Subclasses are excluded on both sides: a
    // subclass cls needs a new instance, and a subclass argument has to go through its
    // __complex__.
    if (cls == ctx.complex_type && args.npos() == 1 && args.kwargs.empty() &&
        args.args[0]->type_obj() == ctx.complex_type)
        return OwnedRef::borrow(args.args[0]);
    CallDescription d("complex");
    ArgBinder b(vm, args, d, 0, 2);
    OwnedRef real = b.pos_or_kw("real");
    OwnedRef imag = b.pos_or_kw("imag");
    DZ_CHECK(b.finish());
    double re = 0.0, im = 0.0;
    bool real_is_complex = false;
    if (real) {
        DZ_TRY(ComplexConversion c, try_complex_protocol(vm, real.get()));
        if (c.kind == K::NotANumber) {
            // Text is considered only after the number protocol has declined, so a str subclass
            // that defines __complex__ is converted as a number.
            if (!is_str(real.get()))
                return new_type_error(
                    vm, fmt::format("complex() argument must be a string or a number, not {}",
                                    cls_name(real.get())));
            // Tested before parsing, so a string with a second argument gives TypeError even when
            // its text is malformed.
            if (imag)
                return new_type_error(vm, "complex() can't take second arg if first is a string");
            DZ_TRY(ComplexParts p, parse_complex_text(vm, real.get()));
            re = p.re;
            im = p.im;
        } else {
            re = c.parts.re;
            im = c.parts.im;
            // Remembers whether im came from a complex value or is just the filler of a real one;
            // the sum below depends on it.
            real_is_complex = c.kind == K::Complex;
        }
    }
    if (imag) {
        DZ_TRY(ComplexConversion c, try_complex_protocol(vm, imag.get()));
        if (c.kind == K::NotANumber) {
            if (is_str(imag.get())) return new_type_error(vm, "complex() second arg can't be a string");
            return new_type_error(
                vm, fmt::format("complex() second argument must be a number, not '{}'",
                                cls_name(imag.get())));
        }
        // (a + bj) + (u + wj)j = (a - w) + (b + u)j; a real first argument
        // keeps its imaginary part out of the sum (complex(1, -0.0)).
        if (c.kind == K::Complex) re -= c.parts.im;
        // For complex(1+2j, 3+4j), re becomes 1 - 4 = -3 and im becomes 2 + 3 = 5. For complex(1,
        // -0.0), assigning keeps -0.0, where 0.0 + -0.0 would give 0.0.
        im = real_is_complex ? im + c.parts.re : c.parts.re;
    }
    if (cls == ctx.complex_type) return new_complex(re, im);
    // Meets the precondition of new_complex_of_class, which does not check cls itself. Errors in
    // the arguments are reported before this one.
    DZ_CHECK(check_instance_class(vm, cls, ctx.complex_type));
    return new_complex_of_class(cls, re, im);
}

namespace {

constexpr uint32_t kM = methflags::METHOD;

// Receiver check shared by the methods below. It asks for the payload, which parts_of reads
// unchecked, and also for complex among the bases of the class.
CallResult<ComplexParts> complex_self(VirtualMachine& vm, ObjectHeader* self) {
    if (!has_payload<PyComplex>(self) || !type_mro_contains(self->type_obj(), vm.ctx->complex_type))
        return new_downcast_type_error(vm, vm.ctx->complex_type, self);
    return parts_of(self);
}

ObjResult m_conjugate(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(ComplexParts p, complex_self(vm, self.get()));
    // The result is an exact complex even when self is a subclass instance.
    return new_complex(p.re, -p.im);
}

ObjResult m_complex(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(ComplexParts p, complex_self(vm, self.get()));
    if (self->type_obj() == vm.ctx->complex_type) return self;
    return new_complex(p.re, p.im);
}

ObjResult m_getnewargs(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(ComplexParts p, complex_self(vm, self.get()));
    // Passing this pair back to the constructor restores the value: both floats count as real
    // there, so the second is assigned as it is and a -0.0 survives.
    return new_tuple_pair(new_float(p.re), new_float(p.im));
}

// Unlike the constructor, this takes no text: a str without a number protocol ends in the
// TypeError below.
ObjResult m_from_number(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef cls = b.type();
    OwnedRef number = b.required();
    DZ_CHECK(b.finish());
    CoreContext& ctx = *vm.ctx;
    if (cls.get() == ctx.complex_type && number->type_obj() == ctx.complex_type) return number;
    DZ_TRY(ComplexConversion c, try_complex_protocol(vm, number.get()));
    if (c.kind == ComplexConversion::Kind::NotANumber)
        return new_type_error(vm, fmt::format("must be real number, not {}", cls_name(number.get())));
    OwnedRef z = new_complex(c.parts.re, c.parts.im);
    if (cls.get() == ctx.complex_type) return z;
    // A subclass is called with the exact complex as its one argument, so its own construction
    // code runs instead of being bypassed by a direct allocation.
    return call_one_arg(vm, cls.get(), z.get());
}

ObjResult m_format(VirtualMachine& vm, FuncArgs& a, const CallDescription& d) {
    ArgBinder b(vm, a, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef spec = b.str();
    DZ_CHECK(b.finish());
    DZ_TRY(ComplexParts p, complex_self(vm, self.get()));
    // st is a view of the text of spec, which therefore has to stay alive until formatting is
    // done.
    std::string_view st = as_wtf8(spec.get());
    // An empty format spec means str() of the object itself, not of its bare parts.
    if (st.empty()) return object_str(vm, self.get());
    FormatBuffer out;
    DZ_CHECK(complex_format_into(vm, p.re, p.im, st, out));
    return out.take_str();
}

}  // namespace

// The flags must match what each function binds: NOARGS entries bind self alone, while the O
// entries bind one more argument. from_number carries CLASS in place of METHOD and receives the
// class first.
extern const PyMethodDef kComplexMethods[] = {
    {"conjugate", &m_conjugate, kM | methflags::NOARGS, "conjugate($self, /)\n--\n\n"
     "Return the complex conjugate of its argument. (3-4j).conjugate() == 3+4j."},
    {"__getnewargs__", &m_getnewargs, kM | methflags::NOARGS, "__getnewargs__($self, /)\n--\n\n"},
    {"__format__", &m_format, kM | methflags::O, "__format__($self, format_spec, /)\n--\n\n"
     "Convert to a string according to format_spec."},
    {"from_number", &m_from_number, methflags::CLASS | methflags::O,
     "from_number($type, number, /)\n--\n\nConvert number to a complex floating-point number."},
    {"__complex__", &m_complex, kM | methflags::NOARGS, "__complex__($self, /)\n--\n\n"
     "Convert this value to exact type complex."},
};
// Taken from the array so that it follows added or removed entries; it is a constant expression
// and thus set before any dynamic initialization.
extern const uint32_t kComplexMethodCount = std::size(kComplexMethods);

}  // namespace dz
