// The grp and pwd modules: the group and user databases through the C
// library's reentrant lookups and its enumeration calls. Every lookup runs
// detached from the interpreter (the name service may block on files or the
// network) and copies the record into native strings before attaching again.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

using services::skip_bound;

// ---- result classes ----------------------------------------------------------------------

const char* const kGroupFields[] = {"gr_name", "gr_passwd", "gr_gid", "gr_mem"};
// The 4 must equal the number of names in kGroupFields, and their order must match the order in
// which group_object pushes its items, because fields are matched by position.
const StructSequenceSpec kGroupSpec = {
    "grp.struct_group", kGroupFields, 4, 0, nullptr, 0,
    "grp.struct_group: one entry of the group database.\n\n"
    "A tuple (gr_name, gr_passwd, gr_gid, gr_mem) whose items are also\n"
    "attributes of those names."};

const char* const kPasswdFields[] = {"pw_name", "pw_passwd", "pw_uid", "pw_gid", "pw_gecos", "pw_dir", "pw_shell"};
// Seven fields, in the order passwd_object pushes them. Swapping two names here without swapping
// the pushes would mislabel values with no error.
const StructSequenceSpec kPasswdSpec = {
    "pwd.struct_passwd", kPasswdFields, 7, 0, nullptr, 0,
    "pwd.struct_passwd: one entry of the password database.\n\n"
    "A tuple (pw_name, pw_passwd, pw_uid, pw_gid, pw_gecos, pw_dir, pw_shell)\n"
    "whose items are also attributes of those names."};

ObjectHeader* group_class() {
    static ObjectHeader* const cls = new_struct_sequence_class(kGroupSpec);
    return cls;
}

// Shared in the same way by pwd.struct_passwd and by each record that passwd_object builds.
ObjectHeader* passwd_class() {
    static ObjectHeader* const cls = new_struct_sequence_class(kPasswdSpec);
    return cls;
}

// ---- owned copies of the C library's records ------------------------------------------------

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

// Holds native strings only, so it can be filled while detached and stays valid after the C
// library's buffer has gone.
struct GroupEntry {
    std::string name, passwd;
    uint32_t gid = 0;
    std::vector<std::string> members;
};

// The user database's counterpart of GroupEntry, with the same purpose: to carry a record from the
// detached lookup to the code that builds objects.
struct PasswdEntry {
    std::string name, passwd, gecos, dir, shell;
    uint32_t uid = 0, gid = 0;
};

// Deep-copies the record, since its pointers lead into the lookup's buffer or, during enumeration,
// into storage that the next getgrent call may reuse.
GroupEntry copy_group(const struct group& g) {
    GroupEntry e;
    e.name = text_of(g.gr_name);
    e.passwd = text_of(g.gr_passwd);
    e.gid = static_cast<uint32_t>(g.gr_gid);
    // The member list is an array of pointers ended by a null one. A null array is taken as a
    // group without members.
    if (g.gr_mem)
        for (char** m = g.gr_mem; *m; ++m) e.members.emplace_back(*m);
    return e;
}

// Null text fields become empty strings through text_of, so a script sees '' for them and not
// None.
PasswdEntry copy_passwd(const struct passwd& p) {
    PasswdEntry e;
    e.name = text_of(p.pw_name);
    e.passwd = text_of(p.pw_passwd);
    e.gecos = text_of(p.pw_gecos);
    e.dir = text_of(p.pw_dir);
    e.shell = text_of(p.pw_shell);
    e.uid = static_cast<uint32_t>(p.pw_uid);
    e.gid = static_cast<uint32_t>(p.pw_gid);
    return e;
}

// Database text is bytes in no guaranteed encoding, so it is converted before becoming a str. That
// way an odd byte in one entry need not spoil a whole listing.
OwnedRef text_obj(const std::string& s) { return new_str(services::utf8_lossy(s)); }

// Needs the interpreter attached, so it runs only after the lookup or enumeration has returned.
OwnedRef group_object(VirtualMachine& vm, const GroupEntry& e) {
    std::vector<OwnedRef> members;
    members.reserve(e.members.size());
    for (const std::string& m : e.members) members.push_back(text_obj(m));
    std::vector<OwnedRef> items;
    items.reserve(4);
    // The position of each push decides the field it fills: name, password, ID, then members as in
    // kGroupFields.
    items.push_back(text_obj(e.name));
    items.push_back(text_obj(e.passwd));
    items.push_back(new_int_u32(e.gid));
    items.push_back(new_list_object(std::move(members)));
    return new_struct_sequence(vm, group_class(), std::move(items));
}

// The pushes follow kPasswdFields, not the member order of PasswdEntry, in which the text fields
// come first.
OwnedRef passwd_object(VirtualMachine& vm, const PasswdEntry& e) {
    std::vector<OwnedRef> items;
    items.reserve(7);
    items.push_back(text_obj(e.name));
    items.push_back(text_obj(e.passwd));
    items.push_back(new_int_u32(e.uid));
    items.push_back(new_int_u32(e.gid));
    items.push_back(text_obj(e.gecos));
    items.push_back(text_obj(e.dir));
    items.push_back(text_obj(e.shell));
    return new_struct_sequence(vm, passwd_class(), std::move(items));
}

// ---- one entry -------------------------------------------------------------------------------

constexpr size_t kDefaultBuffer = 16384;
// The limit for growth after ERANGE. From the default of 16384 the buffer doubles six times to
// reach 1048576, so at most seven calls are made before the lookup gives up.
constexpr size_t kMaxBuffer = 1048576;

// Found means the entry was filled, and Failed means the error number was set. NotFound leaves
// both as they were.
enum class Outcome : uint8_t { Found, NotFound, Failed };

// Runs a reentrant lookup `call(record, buffer, size, &result)` (which
// returns 0 or an error number), growing the buffer on ERANGE up to 1 MiB,
// and copies a found record with `copy`. Runs detached: it touches no
// interpreter object.
template <class Rec, class Entry, class Call, class Copy>
Outcome lookup_entry(int sysconf_name, Call call, Copy copy, Entry& entry, int& err) {
    // The lambda's outcome is passed back through detached, while entry and err are filled by
    // reference. Call and copy must therefore stay free of interpreter objects too.
    return services::detached([&] {
        long suggested = ::sysconf(sysconf_name);
        // sysconf returns -1 when it has no suggestion, and then the default applies. A positive
        // value is only a starting size, so the ERANGE loop is needed either way.
        size_t cap = suggested > 0 ? static_cast<size_t>(suggested) : kDefaultBuffer;
        std::vector<char> buf(cap);
        while (true) {
            Rec rec;
            Rec* result = nullptr;
            int rc = call(&rec, buf.data(), buf.size(), &result);
            // The reentrant calls return 0 for a missing entry as well and tell the two cases
            // apart by the null result pointer, so rc alone does not prove success.
            if (rc == 0) {
                if (!result) return Outcome::NotFound;
                // The record's strings lie in buf, which is destroyed when the lambda returns, so
                // the copy has to happen here.
                entry = copy(*result);
                return Outcome::Found;
            }
            // A buffer already at or above the limit, for instance from a large sysconf value, is
            // not grown, and ERANGE is then reported as a failure.
            if (rc == ERANGE && buf.size() < kMaxBuffer) {
                // The min keeps the last step at the limit: 700000 would double to 1400000 but
                // becomes 1048576.
                buf.resize(std::min(buf.size() * 2, kMaxBuffer));
                continue;
            }
            // These functions return the error number, so it is taken from rc and not from errno,
            // and it survives whatever runs while attaching again.
            err = rc;
            return Outcome::Failed;
        }
    });
}

// An ID argument: an int instance (bool included, no __index__). An ID
// outside 0..2^32-1 is reported as not found, so `fits` says whether it is
// a real ID.
struct IdArg {
    // Kept beside the number because the not-found message prints the ID as given, including one
    // too large for the id field.
    OwnedRef obj;
    uint32_t id = 0;
    bool fits = false;
};

// Parses the single ID argument for both getgrgid and getpwuid. Binding finishes before the class
// check, so a wrong number of arguments is reported ahead of a wrong type.
CallResult<IdArg> bind_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef o = b.required();
    DZ_CHECK(b.finish());
    if (!is_int(o.get())) return new_downcast_type_error(vm, vm.ctx->int_type, o.get());
    IdArg a;
    int64_t v;
    // get_i64 fails for integers beyond 64 bits, and the comparisons drop the rest that do not
    // fit. 4294967295 passes; 4294967296 and -1 leave fits false without raising an error.
    if (int_value(o.get()).get_i64(v) && v >= 0 && v <= int64_t(UINT32_MAX)) {
        a.id = static_cast<uint32_t>(v);
        a.fits = true;
    }
    // Moved last, since the checks above still read the object through o.
    a.obj = std::move(o);
    return a;
}

// Gives the name as native text, which the lookup can use while detached. An argument that
// str_to_cstring refuses ends the call before any database access.
CallResult<std::string> bind_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef o = b.required();
    DZ_CHECK(b.finish());
    return services::str_to_cstring(vm, o.get());
}

// KeyError(prefix + decimal text of the ID + suffix).
PyErr id_not_found(VirtualMachine& vm, const char* prefix, ObjectHeader* id, const char* suffix) {
    // Reduced to a plain int first, so that an instance of a subclass such as bool is shown by its
    // number.
    OwnedRef exact = int_as_exact(id);
    ObjResult text = int_repr(vm, exact.get());
    if (text.is_err()) return text.take_err();
    // The text is copied into the message while the str that holds it is still alive.
    OwnedRef msg = new_str(std::string(prefix) + std::string(as_wtf8(text.value())) + suffix);
    return new_key_error(vm, msg.get());
}

// Takes the finished message, not just the name; each caller adds its own wording.
PyErr name_not_found(VirtualMachine& vm, const std::string& text) {
    OwnedRef msg = new_str(services::utf8_lossy(text));
    return new_key_error(vm, msg.get());
}

ObjResult grp_getgrgid(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(IdArg a, bind_id(vm, args, d));
    GroupEntry e;
    int err = 0;
    Outcome r = Outcome::NotFound;
    // An ID that does not fit skips the lookup and keeps the NotFound set above. Casting it would
    // wrap: 4294967296 would become 0 and return the entry of group 0.
    if (a.fits) {
        gid_t gid = static_cast<gid_t>(a.id);
        r = lookup_entry<struct group>(
            _SC_GETGR_R_SIZE_MAX,
            [gid](struct group* g, char* b, size_t n, struct group** res) { return ::getgrgid_r(gid, g, b, n, res); },
            copy_group, e, err);
    }
    if (r == Outcome::Found) return group_object(vm, e);
    // Uses the number saved by lookup_entry, because errno may have changed since the call.
    if (r == Outcome::Failed) return os_error_from_errno(vm, err);
    return id_not_found(vm, "getgrgid: group id ", a.obj.get(), " not found");
}

ObjResult grp_getgrnam(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string name, bind_name(vm, args, d));
    GroupEntry e;
    int err = 0;
    // The lambda holds name by reference. That is sound because lookup_entry finishes before it
    // returns, while name is still in scope.
    Outcome r = lookup_entry<struct group>(
        _SC_GETGR_R_SIZE_MAX,
        [&name](struct group* g, char* b, size_t n, struct group** res) {
            return ::getgrnam_r(name.c_str(), g, b, n, res);
        },
        copy_group, e, err);
    if (r == Outcome::Found) return group_object(vm, e);
    if (r == Outcome::Failed) return os_error_from_errno(vm, err);
    // Only a lookup that completed without a match gets here; a failed one has already become an
    // OSError.
    return name_not_found(vm, "getgrnam: group name " + name + " not found");
}

// Follows the same path as getgrgid, with the user database's size hint, call and copy function.
ObjResult pwd_getpwuid(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(IdArg a, bind_id(vm, args, d));
    PasswdEntry e;
    int err = 0;
    Outcome r = Outcome::NotFound;
    // As with groups, an ID outside the range goes straight to the KeyError, so it can never wrap
    // round to another user's ID.
    if (a.fits) {
        uid_t uid = static_cast<uid_t>(a.id);
        r = lookup_entry<struct passwd>(
            _SC_GETPW_R_SIZE_MAX,
            [uid](struct passwd* p, char* b, size_t n, struct passwd** res) {
                return ::getpwuid_r(uid, p, b, n, res);
            },
            copy_passwd, e, err);
    }
    if (r == Outcome::Found) return passwd_object(vm, e);
    if (r == Outcome::Failed) return os_error_from_errno(vm, err);
    return id_not_found(vm, "getpwuid(): uid not found: ", a.obj.get(), "");
}

// Binds the name, looks it up while detached, then builds the record once attached again.
ObjResult pwd_getpwnam(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(std::string name, bind_name(vm, args, d));
    PasswdEntry e;
    int err = 0;
    Outcome r = lookup_entry<struct passwd>(
        _SC_GETPW_R_SIZE_MAX,
        [&name](struct passwd* p, char* b, size_t n, struct passwd** res) {
            return ::getpwnam_r(name.c_str(), p, b, n, res);
        },
        copy_passwd, e, err);
    if (r == Outcome::Found) return passwd_object(vm, e);
    // A failed lookup reads as a missing name.
    return name_not_found(vm, "getpwnam(): name not found: " + name);
}

// ---- the whole database -----------------------------------------------------------------------

// The enumeration calls share one cursor per database: each module
// serialises its passes so that two threads never interleave.
std::mutex g_group_enum_lock;
// Kept apart from the group lock because the two databases have separate cursors, so a pass over
// one need not wait for a pass over the other.
std::mutex g_passwd_enum_lock;

// Accepts no arguments beyond the bound ones and reports any that are given.
VoidResult bind_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    return b.finish();
}

// Reads the whole database into native entries while detached, then builds the objects in a second
// loop. An empty database gives an empty list.
ObjResult grp_getgrall(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    std::vector<GroupEntry> entries = services::detached([] {
        std::vector<GroupEntry> out;
        // Taken after detaching, so a thread that waits here for another's pass is not attached to
        // the interpreter meanwhile. It covers the whole rewind, read and close sequence, since a
        // second setgrent in the middle would move the shared cursor.
        std::lock_guard<std::mutex> g(g_group_enum_lock);
        ::setgrent();
        while (struct group* gr = ::getgrent()) out.push_back(copy_group(*gr));
        ::endgrent();
        return out;
    });
    std::vector<OwnedRef> items;
    items.reserve(entries.size());
    // Runs after detached has returned, because making objects needs the interpreter.
    for (const GroupEntry& e : entries) items.push_back(group_object(vm, e));
    return new_list_object(std::move(items));
}

// The same two steps for users, under the user database's own lock.
ObjResult pwd_getpwall(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    std::vector<PasswdEntry> entries = services::detached([] {
        std::vector<PasswdEntry> out;
        // Held until the lambda ends, so endpwent runs before another thread can start its own
        // pass.
        std::lock_guard<std::mutex> g(g_passwd_enum_lock);
        ::setpwent();
        while (struct passwd* pw = ::getpwent()) out.push_back(copy_passwd(*pw));
        ::endpwent();
        return out;
    });
    std::vector<OwnedRef> items;
    items.reserve(entries.size());
    for (const PasswdEntry& e : entries) items.push_back(passwd_object(vm, e));
    return new_list_object(std::move(items));
}

// ---- modules -----------------------------------------------------------------------------------

constexpr uint32_t kFast = methflags::FASTCALL;

// All functions here take positional arguments only, so FASTCALL without keywords is enough.
const PyMethodDef kGrpMethods[] = {
    {"getgrgid", &grp_getgrgid, kFast,
     "getgrgid(gid, /)\n--\n\nReturn the group database entry for the given numeric group ID.\n\n"
     "If id is not valid, raise KeyError."},
    {"getgrnam", &grp_getgrnam, kFast,
     "getgrnam(name, /)\n--\n\nReturn the group database entry for the given group name.\n\n"
     "If name is not valid, raise KeyError."},
    {"getgrall", &grp_getgrall, kFast,
     "getgrall()\n--\n\nReturn a list of all available group entries, in arbitrary order.\n\n"
     "An entry whose name starts with '+' or '-' represents an instruction\n"
     "to use YP/NIS and may not be accessible via getgrnam or getgrgid."},
};

const PyMethodDef kPwdMethods[] = {
    {"getpwnam", &pwd_getpwnam, kFast,
     "getpwnam(name, /)\n--\n\nReturn the password database entry for the given user name.\n\n"
     "See `help(pwd)` for more on password database entries."},
    {"getpwuid", &pwd_getpwuid, kFast,
     "getpwuid(uid, /)\n--\n\nReturn the password database entry for the given numeric user ID.\n\n"
     "See `help(pwd)` for more on password database entries."},
    {"getpwall", &pwd_getpwall, kFast,
     "getpwall()\n--\n\nReturn a list of all available password database entries, in arbitrary order.\n\n"
     "See help(pwd) for more on password database entries."},
};

// Publishes the class so that scripts can name the type of the records. It is also the point at
// which the class is first built, unless a lookup came earlier.
VoidResult grp_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (set_attr(vm, module, intern_str("struct_group"), group_class()).is_err())
        fatal_fault("grp: struct_group store failed");
    return {};
}

// Passes the shared class from passwd_class, not a new one, so records and the attribute agree.
VoidResult pwd_exec(VirtualMachine& vm, ObjectHeader* module) {
    if (set_attr(vm, module, intern_str("struct_passwd"), passwd_class()).is_err())
        fatal_fault("pwd: struct_passwd store failed");
    return {};
}

}  // namespace

// The field list in this text repeats kGroupFields by hand, so change both together.
const PyModuleDef kGrpModuleDef = {
    "grp", kGrpMethods, static_cast<uint32_t>(std::size(kGrpMethods)),
    "Access to the Unix group database.\n\n"
    "Group entries are reported as 4-tuples containing the following fields\n"
    "from the group database, in order:\n\n"
    "  gr_name   - name of the group\n"
    "  gr_passwd - group password (encrypted); often empty\n"
    "  gr_gid    - numeric ID of the group\n"
    "  gr_mem    - list of members\n\n"
    "The gid is an integer, name and password are strings.  (Note that most\n"
    "users are not explicitly listed as members of the groups they are in\n"
    "according to the password database.  Check both databases to get\n"
    "complete membership information.)",
    nullptr, &grp_exec};

// The order of fields given here has to stay in step with kPasswdFields and passwd_object.
const PyModuleDef kPwdModuleDef = {
    "pwd", kPwdMethods, static_cast<uint32_t>(std::size(kPwdMethods)),
    "This module provides access to the Unix password database.\n"
    "It is available on all Unix versions.\n\n"
    "Password database entries are reported as 7-tuples containing the following\n"
    "items from the password database (see `<pwd.h>'), in order:\n"
    "pw_name, pw_passwd, pw_uid, pw_gid, pw_gecos, pw_dir, pw_shell.\n"
    "The uid and gid items are integers, all others are strings. An\n"
    "exception is raised if the entry asked for cannot be found.",
    nullptr, &pwd_exec};

}  // namespace dz
