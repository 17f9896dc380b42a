// The errno module. The numbers are the Linux kernel's generic error codes,
// fixed here rather than read from the running system, so every build
// (the 32-bit ARM target included) publishes the same table.
#include "modules/errno/errno_module.h"

#include <cstdint>

#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

// Publishes a fixed table of error names and numbers as attributes of a module object, along with
// a reverse dictionary from number to name. The exec function, reached through the module
// definition, walks the table once from front to back and writes each row to both places.
// Dictionary stores overwrite, so row order decides which of two names sharing a number the
// reverse lookup gives, while both names remain as attributes.
struct ErrnoRow {
    const char* name;
    int32_t value;
};

// In this order: a later row with the same value wins in errorcode
// (EAGAIN over EWOULDBLOCK, EDEADLOCK over EDEADLK, ENOTSUP over EOPNOTSUPP).
const ErrnoRow kErrnoTable[] = {
    {"ENODEV", 19}, {"ENOCSI", 50}, {"EHOSTUNREACH", 113}, {"ENOMSG", 42}, {"EUCLEAN", 117},
    {"EL2NSYNC", 45}, {"EL2HLT", 51}, {"ENODATA", 61}, {"ENOTBLK", 15}, {"ENOSYS", 38},
    {"EPIPE", 32}, {"EINVAL", 22}, {"EOVERFLOW", 75}, {"EADV", 68}, {"EINTR", 4},
    {"EUSERS", 87}, {"ENOTEMPTY", 39}, {"ENOBUFS", 105}, {"EPROTO", 71}, {"EREMOTE", 66},
    {"ENAVAIL", 119}, {"ECHILD", 10}, {"ELOOP", 40}, {"EXDEV", 18}, {"E2BIG", 7},
    {"ESRCH", 3}, {"EMSGSIZE", 90}, {"EAFNOSUPPORT", 97}, {"EBADR", 53}, {"EHOSTDOWN", 112},
    {"EPFNOSUPPORT", 96}, {"ENOPROTOOPT", 92}, {"EBUSY", 16}, {"EWOULDBLOCK", 11}, {"EBADFD", 77},
    {"EDOTDOT", 73}, {"EISCONN", 106}, {"ENOANO", 55}, {"ESHUTDOWN", 108}, {"ECHRNG", 44},
    {"ELIBBAD", 80}, {"ENONET", 64}, {"EBADE", 52}, {"EBADF", 9}, {"EMULTIHOP", 72},
    {"EIO", 5}, {"EUNATCH", 49}, {"EPROTOTYPE", 91}, {"ENOSPC", 28}, {"ENOEXEC", 8},
    {"EALREADY", 114}, {"ENETDOWN", 100}, {"ENOTNAM", 118}, {"EACCES", 13}, {"ELNRNG", 48},
    {"EILSEQ", 84}, {"ENOTDIR", 20}, {"ENOTUNIQ", 76}, {"EPERM", 1}, {"EDOM", 33},
    {"EXFULL", 54}, {"ECONNREFUSED", 111}, {"EISDIR", 21}, {"EPROTONOSUPPORT", 93}, {"EROFS", 30},
    {"EADDRNOTAVAIL", 99}, {"EIDRM", 43}, {"ECOMM", 70}, {"ESRMNT", 69}, {"EREMOTEIO", 121},
    {"EL3RST", 47}, {"EBADMSG", 74}, {"ENFILE", 23}, {"ELIBMAX", 82}, {"ESPIPE", 29},
    {"ENOLINK", 67}, {"ENETRESET", 102}, {"ETIMEDOUT", 110}, {"ENOENT", 2}, {"EEXIST", 17},
    {"EDQUOT", 122}, {"ENOSTR", 60}, {"EBADSLT", 57}, {"EBADRQC", 56}, {"ELIBACC", 79},
    {"EFAULT", 14}, {"EFBIG", 27}, {"EDEADLK", 35}, {"ENOTCONN", 107}, {"EDESTADDRREQ", 89},
    {"ELIBSCN", 81}, {"ENOLCK", 37}, {"EISNAM", 120}, {"ECONNABORTED", 103}, {"ENETUNREACH", 101},
    {"ESTALE", 116}, {"ENOSR", 63}, {"ENOMEM", 12}, {"ENOTSOCK", 88}, {"ESTRPIPE", 86},
    {"EMLINK", 31}, {"ERANGE", 34}, {"ELIBEXEC", 83}, {"EL3HLT", 46}, {"ECONNRESET", 104},
    {"EADDRINUSE", 98}, {"EOPNOTSUPP", 95}, {"EREMCHG", 78}, {"EAGAIN", 11}, {"ENAMETOOLONG", 36},
    {"ENOTTY", 25}, {"ERESTART", 85}, {"ESOCKTNOSUPPORT", 94}, {"ETIME", 62}, {"EBFONT", 59},
    {"EDEADLOCK", 35}, {"ETOOMANYREFS", 109}, {"EMFILE", 24}, {"ETXTBSY", 26}, {"EINPROGRESS", 115},
    {"ENXIO", 6}, {"ENOPKG", 65}, {"ENOMEDIUM", 123}, {"EMEDIUMTYPE", 124}, {"ECANCELED", 125},
    {"ENOKEY", 126}, {"EKEYEXPIRED", 127}, {"EKEYREVOKED", 128}, {"EKEYREJECTED", 129},
    {"EOWNERDEAD", 130}, {"ENOTRECOVERABLE", 131}, {"ERFKILL", 132}, {"ENOTSUP", 95},
    {"EHWPOISON", 133},
};
// Ties the table to its length at compile time, so adding or dropping a row means changing this
// count too. The 134 rows give 134 attributes but 131 errorcode keys, since 11, 35 and 95 each
// occur twice.
static_assert(sizeof kErrnoTable / sizeof kErrnoTable[0] == 134);

// The first row that fails ends the setup and its error goes to the caller; rows stored before it
// stay in place, as nothing is rolled back.
VoidResult errno_exec(VirtualMachine& vm, ObjectHeader* module) {
    OwnedRef errorcode = new_dict_object();
    // The dictionary is attached while still empty. The module and the local reference share one
    // object, so rows added below appear through the attribute without a second store.
    if (set_attr(vm, module, intern_str("errorcode"), errorcode.get()).is_err())
        fatal_fault("errno: errorcode store failed");
    // For 11, the EWOULDBLOCK row comes first and EAGAIN later replaces it, so errorcode[11] ends
    // as "EAGAIN" while both attributes equal 11.
    for (const ErrnoRow& row : kErrnoTable) {
        ObjectHeader* name = intern_str(row.name);
        // This reference keeps the integer alive across both stores below, which use the same
        // object.
        OwnedRef value = new_int_i32(row.value);
        DZ_CHECK(dict_set_item(vm, errorcode.get(), value.get(), name));
        DZ_CHECK(set_attr(vm, module, name, value.get()));
    }
    return {};
}

}  // namespace

// The null method table goes with the count of 0: the module has no functions, and errno_exec
// supplies its contents.
const PyModuleDef kErrnoModuleDef = {
    "errno",
    nullptr,
    0,
    "This module makes available standard errno system symbols.\n\n"
    "The value of each symbol is the corresponding integer value,\n"
    "e.g., on most systems, errno.ENOENT equals the integer 2.\n\n"
    "The dictionary errno.errorcode maps numeric codes to symbol names,\n"
    "e.g., errno.errorcode[2] could be the string 'ENOENT'.\n\n"
    "Symbols that are not relevant to the underlying system are not defined.\n\n"
    "To map error codes to error messages, use the function os.strerror(),\n"
    "e.g. os.strerror(2) could return 'No such file or directory'.",
    nullptr,
    &errno_exec,
};

}  // namespace dz
