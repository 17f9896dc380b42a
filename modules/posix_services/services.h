// The POSIX service modules (grp, pwd, resource, termios, fcntl, syslog,
// _locale) and the small helpers they share.
#pragma once
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/result.h"

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kGrpModuleDef;
extern const PyModuleDef kPwdModuleDef;
extern const PyModuleDef kResourceModuleDef;
extern const PyModuleDef kTermiosModuleDef;
extern const PyModuleDef kFcntlModuleDef;
extern const PyModuleDef kSyslogModuleDef;
extern const PyModuleDef kLocaleModuleDef;
extern const PyModuleDef kFaulthandlerModuleDef;

namespace services {

// Takes the receiver a module function may have been given in front of its
// own arguments.
inline void skip_bound(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) (void)b.required();
}

// Runs a C library call that may block with the calling thread detached
// from its interpreter; errno survives the attach. The call must touch no
// interpreter object: everything it reads or writes is native.
template <class F>
auto detached(F&& call) {
    quiescent_detach();
    auto r = call();
    int saved = errno;
    quiescent_attach();
    errno = saved;
    return r;
}

// UTF-8 text from C library bytes, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A str of those bytes, decoded as utf8_lossy does (null pointer: "").
OwnedRef str_from_c_lossy(const char* text);

// An int instance (bool included, no __index__) as a signed 32-bit value:
// the downcast TypeError, or OverflowError.
CallResult<int32_t> int_instance_i32(VirtualMachine& vm, ObjectHeader* o);

// The text of a str for a C call: UnicodeEncodeError "surrogates not
// allowed" for a lone surrogate, ValueError "embedded null character" for
// a NUL; TypeError (downcast) for a non-str.
CallResult<std::string> str_to_cstring(VirtualMachine& vm, ObjectHeader* o);

// The C library's description of an error number, then " (os error N)".
std::string os_error_display(int err);

}  // namespace services
}  // namespace dz
