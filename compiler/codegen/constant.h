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

namespace dz {

struct CodeObject;  // the code generator's compiled code record

// Arbitrary-precision integer as sign and magnitude. A magnitude below 2**64
// is always held inline; a larger one as little-endian 64-bit limbs with no
// high zero limb. Zero is never negative. So every value has exactly one form.
struct ConstInt {
    bool negative = false;
    uint64_t small = 0;            // the magnitude in the inline form
    std::vector<uint64_t> limbs;   // the magnitude in the heap form (size >= 2)

    bool is_small() const { return limbs.empty(); }

    static ConstInt from_u64(uint64_t v) { ConstInt r; r.small = v; return r; }
    static ConstInt from_i64(int64_t v);
    // Reads digits in `radix` (2..36, letters in either case, an optional
    // leading '+'). Returns false on an empty text, a lone sign, a '-' or a
    // character that is not a digit of the radix.
    static bool parse(std::string_view text, unsigned radix, ConstInt& out);

    // Decimal text, with a leading '-' for a negative value.
    std::string to_decimal() const;

    friend bool operator==(const ConstInt& a, const ConstInt& b) {
        return a.negative == b.negative && a.small == b.small && a.limbs == b.limbs;
    }

    // Puts a magnitude held as limbs into its canonical form.
    void normalize();
};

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
    std::shared_ptr<const CodeObject> code;  // Code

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
    static CompileConstant of_code(std::shared_ptr<const CodeObject> code) {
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
