// The payload of complex objects, their constructors and the complex
// protocol.
#pragma once
#include <cstdint>

#include "runtime/object/result.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;
struct FuncArgs;

struct PyComplex {
    static const ObjectVTable vtable;
    double re = 0.0;
    double im = 0.0;
};

// A new exact complex.
OwnedRef new_complex(double re, double im);
// A new instance of `cls` (complex or a subclass with its layout; the caller
// checked).
OwnedRef new_complex_of_class(ObjectHeader* cls, double re, double im);
inline bool is_complex(ObjectHeader* o) { return has_payload<PyComplex>(o); }

struct ComplexParts {
    double re = 0.0;
    double im = 0.0;
};
// What an object is to the complex protocol.
struct ComplexConversion {
    enum class Kind : uint8_t { Complex, Real, NotANumber };
    Kind kind = Kind::NotANumber;
    ComplexParts parts;  // im is 0.0 for a real value
};
// An exact complex, __complex__ (its result must be complex), a complex
// payload, then the float protocol.
CallResult<ComplexConversion> try_complex_protocol(VirtualMachine& vm, ObjectHeader* o);
// complex(real=0, imag=0).
ObjResult complex_slot_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);

void fill_complex_slots(TypeSlotRecord& r);
// Registers the per-thread free list of exact complex objects (bootstrap).
void init_complex_free_list(CoreContext& ctx);

}  // namespace dz
