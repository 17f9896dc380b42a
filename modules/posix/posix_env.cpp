// The process environment: snapshots as bytes dicts, putenv and unsetenv,
// all under one process-wide reader-writer lock.
#include <stdlib.h>

#include <cerrno>
#include <string>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/wtf8.h"

// Gives the interpreter its view of the C library's environ and the calls that change it. The two
// readers, one building a bytes dict and one a list of strings, walk the array under the shared
// side of the lock and copy each entry out before releasing it. The writers convert and check
// their arguments first and take the exclusive side just around the C call. This order matters
// because setenv and unsetenv may move the array or its strings while a reader is walking them.
extern char** environ;

namespace dz {

// Readers of the environment share it; putenv and unsetenv hold it alone.
RwLock& environ_lock() {
    // A function-local static is built on the first call, and only once even with several threads,
    // so callers in other files do not depend on static initialisation order.
    static RwLock lock;
    return lock;
}

namespace {

// A str's WTF-8 bytes or a bytes object's bytes.
CallResult<std::string> env_bytes(VirtualMachine& vm, ObjectHeader* o) {
    std::string_view b;
    if (bytes_data(o, b)) return std::string(b);
    if (is_str(o)) return std::string(as_wtf8(o));
    return new_type_error(vm, "unexpected type " + type_short_name(o->type_obj()));
}

}  // namespace

ObjResult make_environ(VirtualMachine& vm) {
    OwnedRef dict = new_dict_object();
    ReadGuard g(environ_lock());
    for (char** e = ::environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.empty()) continue;
        // The search starts at index 1, so a leading '=' belongs to the name: "=C:=x" splits into
        // "=C:" and "x". Only the first match counts: "A=1=2" gives "A" and "1=2". An entry such
        // as "=x" has no later '=' and is skipped.
        size_t eq = entry.find('=', 1);
        if (eq == std::string_view::npos) continue;
        OwnedRef k = new_bytes(std::string(entry.substr(0, eq)));
        OwnedRef v = new_bytes(std::string(entry.substr(eq + 1)));
        DZ_CHECK(dict_set_item(vm, dict.get(), k.get(), v.get()));
    }
    return dict;
}

DZ_POSIX_FN(_create_environ) {
    ArgBinder b(vm, args, d, 1, 1);
    b.skip();
    DZ_CHECK(b.finish());
    return make_environ(vm);
}

DZ_POSIX_FN(putenv) {
    ArgBinder b(vm, args, d, 3, 3);
    b.skip();
    OwnedRef no = b.required();
    OwnedRef vo = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, env_bytes(vm, no.get()));
    DZ_TRY(std::string value, env_bytes(vm, vo.get()));
    // A std::string can hold NUL bytes, but setenv takes C strings and would stop at the first
    // one, silently setting a shorter name or value.
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
        return new_value_error(vm, "embedded null byte");
    }
    if (name.empty() || name.find('=') != std::string::npos) {
        return new_value_error(vm, "illegal environment variable name");
    }
    WriteGuard g(environ_lock());
    // errno is read while the guard is still held, so unlocking cannot change it first.
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

DZ_POSIX_FN(unsetenv) {
    ArgBinder b(vm, args, d, 2, 2);
    b.skip();
    OwnedRef no = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, env_bytes(vm, no.get()));
    if (name.find('\0') != std::string::npos) return new_value_error(vm, "embedded null byte");
    if (name.empty() || name.find('=') != std::string::npos) {
        // The name goes into the message only if all of it is valid UTF-8, since the message
        // becomes a str. For "A=B" the text is "Invalid argument: A=B".
        std::string shown = utf8_valid_prefix(name) == name.size() ? name : std::string("<bytes encoding failure>");
        OwnedRef code = new_int_i32(EINVAL);
        OwnedRef text = new_str("Invalid argument: " + shown);
        ObjectHeader* a[] = {code.get(), text.get()};
        DZ_TRY(OwnedRef e, call_object(vm, vm.ctx->exc_OSError, a, 2));
        return PyErr(std::move(e));
    }
    WriteGuard g(environ_lock());
    if (::unsetenv(name.c_str()) != 0) return os_error_from_errno(vm, errno);
    return posix_none(vm);
}

}  // namespace dz

namespace dz {

std::vector<std::string> environ_snapshot() {
    std::vector<std::string> out;
    ReadGuard g(environ_lock());
    for (char** e = ::environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Same filter as make_environ, but the whole "NAME=value" string is kept, the form an envp
        // array needs.
        if (entry.empty() || entry.find('=', 1) == std::string_view::npos) continue;
        out.emplace_back(entry);
    }
    return out;
}

}  // namespace dz
