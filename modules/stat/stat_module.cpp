// The _stat module. Every function is a pure computation on one mode
// argument, converted through __index__ to an unsigned 32-bit value.
#include "modules/stat/stat_module.h"

#include <cstdint>
#include <iterator>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// The file type is one four-bit number in bits 12 to 15, not a set of flags, so the whole field is
// masked and compared. Testing single bits would go wrong: 0060000 contains both 0020000 and
// 0040000.
constexpr uint32_t kTypeMask = 0170000;

// The one positional argument `mode`.
CallResult<uint32_t> bind_mode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // d.bound counts the leading arguments a bound call adds, so both limits grow by it and the
    // loop steps over those slots before mode is read.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef o = b.required();
    // Binding errors are settled before the conversion, which may run Python code in the
    // argument's __index__.
    DZ_CHECK(b.finish());
    DZ_TRY(OwnedRef i, to_index_int(vm, o.get()));
    const BigInt& v = int_value(i.get());
    // Three ranges fail with their own message: -1 stops here, 2**64 fails at get_u64, and 2**32
    // passes both but fails the last test.
    if (v.is_negative()) return new_overflow_error(vm, "can't convert negative value to unsigned int");
    uint64_t u;
    if (!v.get_u64(u)) return new_overflow_error(vm, "Python int too large to convert to C unsigned long");
    // Without this test the cast would drop the high bits, and 4295000064 (2**32 + 0100000) would
    // pass for a regular file.
    if (u > UINT32_MAX) return new_overflow_error(vm, "mode out of range");
    return static_cast<uint32_t>(u);
}

OwnedRef bool_obj(VirtualMachine& vm, bool b) {
    // Hands out one of the context's two shared bool objects, so `is True` works on the result in
    // Python.
    return OwnedRef::borrow(b ? vm.ctx->true_value : vm.ctx->false_value);
}

// Type is the full expected value of the type field, so it must lie within kTypeMask or nothing
// could match. For mode 0100644 the masked value is 0100000, which equals the S_ISREG argument and
// no other.
template <uint32_t Type>
ObjResult stat_is_type(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint32_t mode, bind_mode(vm, args, d));
    return bool_obj(vm, (mode & kTypeMask) == Type);
}

// Door, event port and whiteout: types this system never has.
ObjResult stat_is_absent_type(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The argument is still bound although its value is unused, so a wrong type or an overflowing
    // mode raises the same errors as in the other tests.
    DZ_TRY(uint32_t mode, bind_mode(vm, args, d));
    (void)mode;
    return bool_obj(vm, false);
}

ObjResult stat_imode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint32_t mode, bind_mode(vm, args, d));
    // Keeps the nine permission bits and the set-UID, set-GID and sticky bits: 0104755 gives
    // 04755.
    return new_int_u32(mode & 07777);
}

ObjResult stat_ifmt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint32_t mode, bind_mode(vm, args, d));
    // The field stays in its place and is not shifted down, so the result compares directly with
    // the S_IF constants: 0104755 gives 0100000.
    return new_int_u32(mode & kTypeMask);
}

// The permission triplet of one class: read, write, and the execute
// position, which also shows the class's special bit.
void triplet(char* out, uint32_t mode, uint32_t r, uint32_t w, uint32_t x, uint32_t special, char both,
             char only_special) {
    // Writes exactly three characters and no terminator; out must have room for them.
    out[0] = (mode & r) ? 'r' : '-';
    out[1] = (mode & w) ? 'w' : '-';
    bool exec = mode & x, spec = mode & special;
    // The four cases for the owner's class: 04755 gives 's', 04644 gives 'S', 0755 gives 'x' and
    // 0644 gives '-'. The capital letter marks a special bit without the execute bit.
    out[2] = exec && spec ? both : spec ? only_special : exec ? 'x' : '-';
}

ObjResult stat_filemode(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(uint32_t mode, bind_mode(vm, args, d));
    // Indexed by the type number, so the text needs all 16 characters and each letter's position
    // matters: 0100000 >> 12 is 8, which is '-'. Numbers without a known type show '?'.
    static const char kTypes[] = "?pc?d?b?-?l?s???";
    char text[10];
    text[0] = kTypes[(mode >> 12) & 0xF];
    // Each class has its own special bit: set-UID for the owner, set-GID for the group, sticky for
    // others. The triplets fill text[1] to text[9], so mode 041777 reads "drwxrwxrwt".
    triplet(text + 1, mode, 0400, 0200, 0100, 04000, 's', 'S');
    triplet(text + 4, mode, 0040, 0020, 0010, 02000, 's', 'S');
    triplet(text + 7, mode, 0004, 0002, 0001, 01000, 't', 'T');
    // The buffer has no terminator, so the length must be passed.
    return new_str(std::string_view(text, 10));
}

constexpr uint32_t kO = methflags::O;

// The octal template arguments repeat the S_IF values in kStatConstants, and both must agree for
// S_ISDIR(S_IFDIR) to be true.
const PyMethodDef kStatMethods[] = {
    {"S_ISDIR", &stat_is_type<0040000>, kO, "S_ISDIR(mode, /)\n--\n\nS_ISDIR(mode) -> bool\n\nReturn True if mode is from a directory."},
    {"S_ISCHR", &stat_is_type<0020000>, kO, "S_ISCHR(mode, /)\n--\n\nS_ISCHR(mode) -> bool\n\nReturn True if mode is from a character special device file."},
    {"S_ISREG", &stat_is_type<0100000>, kO, "S_ISREG(mode, /)\n--\n\nS_ISREG(mode) -> bool\n\nReturn True if mode is from a regular file."},
    {"S_ISBLK", &stat_is_type<0060000>, kO, "S_ISBLK(mode, /)\n--\n\nS_ISBLK(mode) -> bool\n\nReturn True if mode is from a block special device file."},
    {"S_ISFIFO", &stat_is_type<0010000>, kO, "S_ISFIFO(mode, /)\n--\n\nS_ISFIFO(mode) -> bool\n\nReturn True if mode is from a FIFO (named pipe)."},
    {"S_ISLNK", &stat_is_type<0120000>, kO, "S_ISLNK(mode, /)\n--\n\nS_ISLNK(mode) -> bool\n\nReturn True if mode is from a symbolic link."},
    {"S_ISSOCK", &stat_is_type<0140000>, kO, "S_ISSOCK(mode, /)\n--\n\nS_ISSOCK(mode) -> bool\n\nReturn True if mode is from a socket."},
    {"S_ISDOOR", &stat_is_absent_type, kO, "S_ISDOOR(mode, /)\n--\n\nS_ISDOOR(mode) -> bool\n\nReturn True if mode is from a door."},
    {"S_ISPORT", &stat_is_absent_type, kO, "S_ISPORT(mode, /)\n--\n\nS_ISPORT(mode) -> bool\n\nReturn True if mode is from an event port."},
    {"S_ISWHT", &stat_is_absent_type, kO, "S_ISWHT(mode, /)\n--\n\nS_ISWHT(mode) -> bool\n\nReturn True if mode is from a whiteout."},
    {"S_IMODE", &stat_imode, kO, "S_IMODE(mode, /)\n--\n\nReturn the portion of the file's mode that can be set by os.chmod()."},
    {"S_IFMT", &stat_ifmt, kO, "S_IFMT(mode, /)\n--\n\nReturn the portion of the file's mode that describes the file type."},
    {"filemode", &stat_filemode, kO, "filemode(mode, /)\n--\n\nConvert a file's mode to a string of the form '-rwxrwxrwx'"},
};

struct StatConstant {
    const char* name;
    // Unsigned 32 bits are needed: SF_SETTABLE is 4294901760, beyond a signed 32-bit integer.
    uint32_t value;
};

// In the order the module sets them.
const StatConstant kStatConstants[] = {
    {"S_IFDIR", 0040000}, {"S_IFCHR", 0020000}, {"S_IFBLK", 0060000}, {"S_IFREG", 0100000},
    {"S_IFIFO", 0010000}, {"S_IFLNK", 0120000}, {"S_IFSOCK", 0140000}, {"S_IFDOOR", 0},
    {"S_IFPORT", 0},      {"S_IFWHT", 0},

    {"S_ISUID", 04000}, {"S_ISGID", 02000}, {"S_ENFMT", 02000}, {"S_ISVTX", 01000},
    {"S_IRWXU", 0700},  {"S_IRUSR", 0400},  {"S_IREAD", 0400},  {"S_IWUSR", 0200},
    {"S_IXUSR", 0100},  {"S_IRWXG", 0070},  {"S_IRGRP", 0040},  {"S_IWGRP", 0020},
    {"S_IXGRP", 0010},  {"S_IRWXO", 0007},  {"S_IROTH", 0004},  {"S_IWOTH", 0002},
    {"S_IXOTH", 0001},  {"S_IWRITE", 0200}, {"S_IEXEC", 0100},

    {"UF_NODUMP", 1},           {"UF_IMMUTABLE", 2},      {"UF_APPEND", 4},        {"UF_OPAQUE", 8},
    {"UF_COMPRESSED", 32},      {"UF_HIDDEN", 32768},     {"SF_ARCHIVED", 65536},  {"SF_IMMUTABLE", 131072},
    {"SF_APPEND", 262144},      {"SF_SETTABLE", 4294901760u}, {"UF_SETTABLE", 65535}, {"UF_NOUNLINK", 16},
    {"UF_TRACKED", 64},         {"UF_DATAVAULT", 128},    {"SF_NOUNLINK", 1048576}, {"SF_SNAPSHOT", 2097152},
    {"SF_FIRMLINK", 8388608},   {"SF_DATALESS", 1073741824},

    {"ST_MODE", 0}, {"ST_INO", 1},  {"ST_DEV", 2},   {"ST_NLINK", 3}, {"ST_UID", 4},
    {"ST_GID", 5},  {"ST_SIZE", 6}, {"ST_ATIME", 7}, {"ST_MTIME", 8}, {"ST_CTIME", 9},
};
// Adding or dropping a row stops the build until this count follows: 10 file types, 19 mode bits
// and masks, 18 file flags and 10 tuple indices.
static_assert(std::size(kStatConstants) == 57);

VoidResult stat_exec(VirtualMachine& vm, ObjectHeader* module) {
    for (const StatConstant& c : kStatConstants) {
        OwnedRef v = new_int_u32(c.value);
        // A failed store is treated as fatal and not returned to the importer, so the function
        // reports only success. v holds the integer until the store is done.
        if (set_attr(vm, module, intern_str(c.name), v.get()).is_err()) fatal_fault("_stat: constant store failed");
    }
    return {};
}

}  // namespace

const PyModuleDef kStatModuleDef = {
    "_stat", kStatMethods, static_cast<uint32_t>(std::size(kStatMethods)),
    "S_IFMT_: file type bits\n"
    "S_IFDIR: directory\n"
    "S_IFCHR: character device\n"
    "S_IFBLK: block device\n"
    "S_IFREG: regular file\n"
    "S_IFIFO: fifo (named pipe)\n"
    "S_IFLNK: symbolic link\n"
    "S_IFSOCK: socket file\n"
    "S_IFDOOR: door\n"
    "S_IFPORT: event port\n"
    "S_IFWHT: whiteout\n"
    "\n"
    "S_ISUID: set UID bit\n"
    "S_ISGID: set GID bit\n"
    "S_ENFMT: file locking enforcement\n"
    "S_ISVTX: sticky bit\n"
    "S_IREAD: Unix V7 synonym for S_IRUSR\n"
    "S_IWRITE: Unix V7 synonym for S_IWUSR\n"
    "S_IEXEC: Unix V7 synonym for S_IXUSR\n"
    "S_IRWXU: mask for owner permissions\n"
    "S_IRUSR: read by owner\n"
    "S_IWUSR: write by owner\n"
    "S_IXUSR: execute by owner\n"
    "S_IRWXG: mask for group permissions\n"
    "S_IRGRP: read by group\n"
    "S_IWGRP: write by group\n"
    "S_IXGRP: execute by group\n"
    "S_IRWXO: mask for others (not in group) permissions\n"
    "S_IROTH: read by others\n"
    "S_IWOTH: write by others\n"
    "S_IXOTH: execute by others\n"
    "\n"
    "UF_SETTABLE: mask of owner changeable flags\n"
    "UF_NODUMP: do not dump file\n"
    "UF_IMMUTABLE: file may not be changed\n"
    "UF_APPEND: file may only be appended to\n"
    "UF_OPAQUE: directory is opaque when viewed through a union stack\n"
    "UF_NOUNLINK: file may not be renamed or deleted\n"
    "UF_COMPRESSED: macOS: file is hfs-compressed\n"
    "UF_TRACKED: used for dealing with document IDs\n"
    "UF_DATAVAULT: entitlement required for reading and writing\n"
    "UF_HIDDEN: macOS: file should not be displayed\n"
    "SF_SETTABLE: mask of super user changeable flags\n"
    "SF_ARCHIVED: file may be archived\n"
    "SF_IMMUTABLE: file may not be changed\n"
    "SF_APPEND: file may only be appended to\n"
    "SF_RESTRICTED: entitlement required for writing\n"
    "SF_NOUNLINK: file may not be renamed or deleted\n"
    "SF_SNAPSHOT: file is a snapshot file\n"
    "SF_FIRMLINK: file is a firmlink\n"
    "SF_DATALESS: file is a dataless object\n"
    "\n"
    "On macOS:\n"
    "SF_SUPPORTED: mask of super user supported flags\n"
    "SF_SYNTHETIC: mask of read-only synthetic flags\n"
    "\n"
    "ST_MODE\n"
    "ST_INO\n"
    "ST_DEV\n"
    "ST_NLINK\n"
    "ST_UID\n"
    "ST_GID\n"
    "ST_SIZE\n"
    "ST_ATIME\n"
    "ST_MTIME\n"
    "ST_CTIME\n"
    "\n"
    "FILE_ATTRIBUTE_*: Windows file attribute constants\n"
    "                   (only present on Windows)",
    nullptr, &stat_exec};

}  // namespace dz
