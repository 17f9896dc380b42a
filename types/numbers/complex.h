// The payload of complex objects and their constructor.
#pragma once
#include "runtime/object/result.h"

namespace dz {

struct TypeSlotRecord;
struct CoreContext;

struct PyComplex {
    static const ObjectVTable vtable;
    double re = 0.0;
    double im = 0.0;
};

// A new exact complex.
OwnedRef new_complex(double re, double im);
inline bool is_complex(ObjectHeader* o) { return has_payload<PyComplex>(o); }

void fill_complex_slots(TypeSlotRecord& r);
// Registers the per-thread free list of exact complex objects (bootstrap).
void init_complex_free_list(CoreContext& ctx);

}  // namespace dz
