/*
 * Fills and empties the borrowed-argument record: fill acquires a contiguous view and then borrows
 * its bytes, and reset undoes the two in reverse order.
 */
#include "types/bytes/byte_arg.h"

#include <fmt/format.h>

#include "runtime/object/core_api.h"
#include "runtime/types/type.h"

namespace dz {

VoidResult ByteArg::fill(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(get_contiguous_buffer(vm, o, pybuf::SIMPLE, view_));
    if (!view_.contiguous_bytes(bytes_)) {
        view_ = PyBuffer();
        return new_type_error(vm, fmt::format("a bytes-like object is required, not '{}'",
                                              type_short_name(o->type_obj())));
    }
    borrowed_ = true;
    return {};
}

void ByteArg::reset() {
    // The borrow has to end before the view it came from is dropped.
    if (borrowed_) view_.end_borrow();
    borrowed_ = false;
    bytes_ = {};
    view_ = PyBuffer();
}

}  // namespace dz
