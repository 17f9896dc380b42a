// A contiguous bytes-like argument borrowed for the length of a native
// call.
#pragma once
#include <string_view>

#include "runtime/object/result.h"
#include "types/bytes/buffer.h"

namespace dz {

// The bytes of a contiguous bytes-like argument, borrowed for this record's
// life: the export is held until the call ends or reset() drops it. Fill it
// after every other argument is converted, since those conversions may run
// Python code. TypeError "a bytes-like object is required, not '<class>'"
// for an object whose view is not contiguous bytes.
class ByteArg {
public:
    ByteArg() = default;
    ByteArg(const ByteArg&) = delete;
    ByteArg& operator=(const ByteArg&) = delete;
    ~ByteArg() {
        if (borrowed_) view_.end_borrow();
    }
    VoidResult fill(VirtualMachine& vm, ObjectHeader* o);
    // Ends the borrow and empties the record.
    void reset();
    // Whether fill() succeeded since the last reset.
    bool present() const { return borrowed_; }
    std::string_view bytes() const { return bytes_; }

private:
    PyBuffer view_;
    std::string_view bytes_;
    bool borrowed_ = false;
};

}  // namespace dz
