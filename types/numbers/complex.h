// The payload of complex objects and their constructor.
#pragma once
#include "runtime/object/result.h"

namespace dz {

struct TypeSlotRecord;

struct PyComplex {
    static const ObjectVTable vtable;
    double re = 0.0;
    double im = 0.0;
};

// A new exact complex.
OwnedRef new_complex(double re, double im);
inline bool is_complex(ObjectHeader* o) { return has_payload<PyComplex>(o); }

void fill_complex_slots(TypeSlotRecord& r);

}  // namespace dz
