// What the parts of the select module share: the wait-timeout conversion,
// the monotonic deadline arithmetic, the 32-bit integer conversion and the
// two classes.
#pragma once
#include <cstdint>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// A wait limit: `limited` false waits without one.
struct WaitTimeout {
    bool limited = false;
    uint64_t sec = 0;
    uint32_t nsec = 0;
};

// The timeout of epoll.poll (`millis` false: seconds) and poll.poll
// (`millis` true: milliseconds). None, a negative value and a float with the
// sign bit set mean no limit. Errors: ValueError "Invalid value NaN (not a
// number)"; OverflowError "timeout is too large" (float) and "value out of
// range" (int); TypeError "expected an int or float for duration, got <class>".
CallResult<WaitTimeout> wait_timeout_arg(VirtualMachine& vm, ObjectHeader* o, bool millis);

// The monotonic clock in nanoseconds.
int64_t monotonic_now_ns();
// now + t in nanoseconds; OverflowError "timeout is too large".
CallResult<int64_t> wait_deadline_ns(VirtualMachine& vm, const WaitTimeout& t);

// An int instance (no __index__) as a signed 32-bit value: the downcast
// TypeError, OverflowError "Python int too large to convert to type 'i32'".
CallResult<int32_t> select_i32_arg(VirtualMachine& vm, ObjectHeader* o);

// The class select.epoll, and a new select.poll object.
ObjectHeader* epoll_class();
ObjResult new_poll_object(VirtualMachine& vm);

}  // namespace dz
