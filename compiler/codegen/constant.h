// Compile-time constants: the values the code generator files in a code
// object's constant table before they become Python objects.
//
// A constant is a tagged record; only the fields of its kind are meaningful.
// The kind order is the one the marshal format and the code-object builder
// number (0 tuple ... 11 Ellipsis).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "types/numbers/kernel/bigint.h"

namespace dz {

struct CompiledCode;  // the code generator's compiled code record
namespace ast {
struct Int;
}

// An integer constant is the numbers kernel's own integer: constant folding
// computes with the kernel's arithmetic and the object builder moves the value
// into an int object unchanged.
using ConstInt = BigInt;

// The value of an integer literal as the parser stores it: the small form, or
// the kept text of the big form (decimal digits, or the whole source text of
// a 0x / 0o / 0b literal, prefix and underscores included).
ConstInt const_int_from_literal(const ast::Int& literal);

struct CompileConstant {
    enum class Kind : uint8_t {
        Tuple, Integer, Float, Complex, Bool, Str, Bytes, Code, Slice, Frozenset, None, Ellipsis
    };

    Kind kind = Kind::None;
    bool boolean = false;                    // Bool
    double real = 0.0;                       // Float; real part of Complex
    double imag = 0.0;                       // imaginary part of Complex
    ConstInt integer;                        // Integer
    std::string data;                        // Str (WTF-8 text) or Bytes
    std::vector<CompileConstant> elements;   // Tuple, Frozenset; Slice: start, stop, step
    std::shared_ptr<const CompiledCode> code;  // Code

    CompileConstant() = default;
    CompileConstant(const CompileConstant& o);
    CompileConstant(CompileConstant&& o) noexcept = default;
    CompileConstant& operator=(const CompileConstant& o);
    CompileConstant& operator=(CompileConstant&& o) noexcept;
    // Nested tuples of any depth are released without deep native recursion.
    ~CompileConstant();

    static CompileConstant none() { return CompileConstant{}; }
    static CompileConstant ellipsis() { CompileConstant c; c.kind = Kind::Ellipsis; return c; }
    static CompileConstant of_bool(bool v) { CompileConstant c; c.kind = Kind::Bool; c.boolean = v; return c; }
    static CompileConstant of_int(ConstInt v) { CompileConstant c; c.kind = Kind::Integer; c.integer = std::move(v); return c; }
    static CompileConstant of_float(double v) { CompileConstant c; c.kind = Kind::Float; c.real = v; return c; }
    static CompileConstant of_complex(double re, double im) {
        CompileConstant c; c.kind = Kind::Complex; c.real = re; c.imag = im; return c;
    }
    static CompileConstant of_str(std::string text) { CompileConstant c; c.kind = Kind::Str; c.data = std::move(text); return c; }
    static CompileConstant of_bytes(std::string bytes) { CompileConstant c; c.kind = Kind::Bytes; c.data = std::move(bytes); return c; }
    static CompileConstant of_code(std::shared_ptr<const CompiledCode> code) {
        CompileConstant c; c.kind = Kind::Code; c.code = std::move(code); return c;
    }
    static CompileConstant of_tuple(std::vector<CompileConstant> items) {
        CompileConstant c; c.kind = Kind::Tuple; c.elements = std::move(items); return c;
    }
    static CompileConstant of_frozenset(std::vector<CompileConstant> items) {
        CompileConstant c; c.kind = Kind::Frozenset; c.elements = std::move(items); return c;
    }
    static CompileConstant of_slice(CompileConstant start, CompileConstant stop, CompileConstant step);
};

// Identity of two constants as the constant table sees it, for every kind but
// tuples, slices and frozensets (the constant keys compare those element by
// element): different kinds are never equal; floats and complex numbers
// compare by bit pattern, so 0.0 and -0.0 differ; code constants by identity.
bool constant_eq(const CompileConstant& a, const CompileConstant& b);

}  // namespace dz
