// The syslog module: openlog, syslog, closelog and setlogmask of the C
// library, each preceded by its audit event, and the mask helpers. One
// process-wide record says whether the log is open and keeps the identity
// text the C library goes on reading while it is.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "runtime/sync/locks.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

using services::skip_bound;

// openlog and closelog take the lock exclusively, syslog shares it, so the
// identity text is never freed while a message is being sent.
struct SyslogState {
    // Guards the two fields below and is also held across the openlog, syslog and closelog calls,
    // so the record and the C library's own state change together. It must not be held while
    // Python code runs, since an audit hook may call back into this module.
    RwLock lock;
    // Kept apart from ident because an open log can have a null ident, when there is no default
    // identity to give it.
    bool log_open = false;
    char* ident = nullptr;  // malloc'd; the C library may keep reading it
};
SyslogState g_syslog;

// Calls sys.audit(event, *args); a sys without audit raises no event.
VoidResult syslog_audit(VirtualMachine& vm, const char* event, std::initializer_list<ObjectHeader*> args) {
    // With no sys module there is no hook to look up, and the call counts as audited.
    if (!vm.sys_module) return {};
    ObjResult hook = get_attr_str(vm, vm.sys_module, "audit");
    // A failed lookup is dropped and means no event. An error raised by the hook itself is
    // different: it goes back to the caller, which then stops before its C library call.
    if (hook.is_err()) return {};
    OwnedRef name = new_str(event);
    // Four slots hold the event name and up to three arguments. openlog fills them all, so an
    // event with more arguments needs a larger array.
    ObjectHeader* argv[4] = {name.get()};
    size_t n = 1;
    for (ObjectHeader* a : args) argv[n++] = a;
    DZ_TRY(OwnedRef r, call_object(vm, hook.value(), argv, n));
    return {};
}

// The default identity: the configured first argument, without anything
// up to its last backslash; none when there are no arguments.
std::optional<std::string> default_ident(VirtualMachine& vm) {
    if (!vm.interp) return std::nullopt;
    const std::vector<std::string>& argv = vm.interp->config.settings.argv;
    if (argv.empty()) return std::nullopt;
    std::string s = argv[0];
    if (size_t slash = s.rfind('\\'); slash != std::string::npos) s.erase(0, slash + 1);
    return s;
}

// openlog with already converted arguments (ident: a str, None or null).
ObjResult open_log(VirtualMachine& vm, ObjectHeader* ident, int32_t logoption, int32_t facility) {
    // Optional, so that an empty identity stays distinct from no identity: the first is passed on
    // as an empty string, the second as a null pointer.
    std::optional<std::string> text;
    OwnedRef ident_obj;
    if (ident && ident != vm.ctx->none_value) {
        DZ_TRY(std::string t, services::str_to_cstring(vm, ident));
        text = std::move(t);
        // ident_obj is what the audit hook sees: here the caller's own str, in the other branch
        // the default text or None.
        ident_obj = OwnedRef::borrow(ident);
    } else {
        text = default_ident(vm);
        // The configured argument may hold bytes that are not UTF-8. The hook gets a readable str
        // with those replaced, while text keeps the original bytes for the C library.
        ident_obj = text ? new_str(services::utf8_lossy(*text)) : OwnedRef::borrow(vm.ctx->none_value);
    }
    OwnedRef opt = new_int_i32(logoption), fac = new_int_i32(facility);
    // Audited before anything is allocated or locked: a hook that raises leaves the open log as it
    // was with nothing to free, and one that calls openlog or syslog itself finds the lock free.
    DZ_CHECK(syslog_audit(vm, "syslog.openlog", {ident_obj.get(), opt.get(), fac.get()}));
    char* kept = nullptr;
    if (text) {
        // The C library may hold on to the pointer it is given instead of copying the text, so the
        // identity needs a buffer that outlives this call. The extra byte is the terminating NUL.
        kept = static_cast<char*>(std::malloc(text->size() + 1));
        if (!kept) return new_memory_error(vm);
        std::memcpy(kept, text->c_str(), text->size() + 1);
    }
    char* previous;
    {
        // Exclusive, so no message is being sent while the identity is swapped.
        WriteGuard g(g_syslog.lock);
        ::openlog(kept, logoption, facility);
        previous = g_syslog.ident;
        g_syslog.ident = kept;
        // From here syslog() skips its implicit opening, until closelog clears the flag.
        g_syslog.log_open = true;
    }
    std::free(previous);
    return OwnedRef::borrow(vm.ctx->none_value);
}

// All three arguments may be left out. Type errors are handed to the binder and come back from
// finish(), so nothing is opened unless every argument was accepted.
ObjResult syslog_openlog(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 3 + d.bound);
    skip_bound(b, d);
    OwnedRef ident = b.pos_or_kw("ident");
    OwnedRef opt = b.pos_or_kw("logoption");
    OwnedRef fac = b.pos_or_kw("facility");
    int32_t logoption = 0, facility = LOG_USER;
    // Checked here although open_log converts the text again, so that a wrong type is reported
    // along with the other binding errors, before the audit event.
    if (ident && ident.get() != vm.ctx->none_value && !is_str(ident.get()))
        b.raise(new_downcast_type_error(vm, vm.ctx->str_type, ident.get()));
    if (opt) {
        CallResult<int32_t> v = services::int_instance_i32(vm, opt.get());
        if (v.is_err()) b.raise(v.take_err());
        else logoption = v.value();
    }
    if (fac) {
        CallResult<int32_t> v = services::int_instance_i32(vm, fac.get());
        if (v.is_err()) b.raise(v.take_err());
        else facility = v.value();
    }
    DZ_CHECK(b.finish());
    // A missing ident arrives as null, which open_log treats like None.
    return open_log(vm, ident.get(), logoption, facility);
}

ObjResult syslog_syslog(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef first = b.required();
    OwnedRef second = b.optional();
    int32_t priority = LOG_INFO;
    OwnedRef message;
    // The second argument decides what the first one means. syslog("hi") sends "hi" at LOG_INFO,
    // syslog(3, "hi") sends it at priority 3, and syslog("hi", None) is the same as the first
    // form.
    if (second && second.get() != vm.ctx->none_value) {
        CallResult<int32_t> p = services::int_instance_i32(vm, first.get());
        if (p.is_err()) b.raise(p.take_err());
        else priority = p.value();
        message = std::move(second);
    } else {
        message = std::move(first);
    }
    // message is null when the required argument was missing; that error is left to finish().
    if (message && !is_str(message.get())) b.raise(new_downcast_type_error(vm, vm.ctx->str_type, message.get()));
    DZ_CHECK(b.finish());
    OwnedRef pri = new_int_i32(priority);
    DZ_CHECK(syslog_audit(vm, "syslog.syslog", {pri.get(), message.get()}));
    bool open;
    {
        // The flag is copied and the shared lock released before open_log, which needs the same
        // lock exclusively and would otherwise wait for this thread itself.
        ReadGuard g(g_syslog.lock);
        open = g_syslog.log_open;
    }
    if (!open) {
        // Same as openlog() without arguments. It raises its own syslog.openlog event, after the
        // syslog.syslog one, and an error from it means the message is not sent.
        DZ_TRY(OwnedRef r, open_log(vm, nullptr, 0, LOG_USER));
    }
    // The stored text, a lone surrogate as its three-byte form.
    std::string text(as_wtf8(message.get()));
    // c_str() would end at the first NUL and the rest of the message would be lost. The check
    // comes after the implicit opening, so a rejected message can still leave the log open.
    if (text.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    {
        // Shared, so several threads can send at once. The message goes through "%s", which keeps
        // a percent sign in it from being read as a format.
        ReadGuard g(g_syslog.lock);
        ::syslog(priority, "%s", text.c_str());
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult syslog_closelog(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    // The event is raised even when the log turns out not to be open.
    DZ_CHECK(syslog_audit(vm, "syslog.closelog", {}));
    char* previous = nullptr;
    {
        WriteGuard g(g_syslog.lock);
        // Closing a log that is not open changes nothing; previous then stays null, which free
        // accepts.
        if (g_syslog.log_open) {
            ::closelog();
            previous = g_syslog.ident;
            g_syslog.ident = nullptr;
            g_syslog.log_open = false;
        }
    }
    std::free(previous);
    return OwnedRef::borrow(vm.ctx->none_value);
}

// Argument binding shared by the three mask functions: exactly one 32-bit integer, handed out
// after finish() has confirmed it.
CallResult<int32_t> bind_one_i32(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    int32_t v = b.i32();
    DZ_CHECK(b.finish());
    return v;
}

ObjResult syslog_setlogmask(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t mask, bind_one_i32(vm, args, d));
    OwnedRef m = new_int_i32(mask);
    DZ_CHECK(syslog_audit(vm, "syslog.setlogmask", {m.get()}));
    // Returns the mask that was in force before. By POSIX a mask of 0 changes nothing, so
    // setlogmask(0) just reads the current one.
    return new_int_i32(::setlogmask(mask));
}

ObjResult syslog_log_mask(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t pri, bind_one_i32(vm, args, d));
    // Masking with 31 keeps the shift within the width of the type, beyond which it would be
    // undefined. Priority 3 gives 1 << 3 = 8.
    return new_int_i32(static_cast<int32_t>(uint32_t{1} << (static_cast<uint32_t>(pri) & 31)));
}

ObjResult syslog_log_upto(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int32_t pri, bind_one_i32(vm, args, d));
    // The sum is done unsigned, so the largest int32 does not overflow. For priority 3 the shift
    // is 4; ~0 << 4 clears the low four bits, and inverting that leaves 15, the bits of priorities
    // 0 to 3.
    uint32_t shift = (static_cast<uint32_t>(pri) + 1) & 31;
    return new_int_i32(static_cast<int32_t>(~(~uint32_t{0} << shift)));
}

// openlog is the one function here that accepts keyword arguments, hence the second flag set.
constexpr uint32_t kFast = methflags::FASTCALL, kFK = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kSyslogMethods[] = {
    {"openlog", &syslog_openlog, kFK,
     "openlog(args, /)\n--\n\nSet logging options of subsequent syslog() calls."},
    {"syslog", &syslog_syslog, kFast,
     "syslog(args, /)\n--\n\nsyslog([priority=LOG_INFO,] message)\nSend the string message to the system logger."},
    {"closelog", &syslog_closelog, kFast,
     "closelog()\n--\n\nReset the syslog module values and call the system library closelog()."},
    {"setlogmask", &syslog_setlogmask, kFast,
     "setlogmask(maskpri, /)\n--\n\nSet the priority mask to maskpri and return the previous mask value."},
    {"LOG_MASK", &syslog_log_mask, kFast,
     "LOG_MASK(pri, /)\n--\n\nCalculates the mask for the individual priority pri."},
    {"LOG_UPTO", &syslog_log_upto, kFast,
     "LOG_UPTO(pri, /)\n--\n\nCalculates the mask for all priorities up to and including pri."},
};

struct SyslogConstant {
    const char* name;
    int32_t value;
};

const SyslogConstant kSyslogConstants[] = {
    {"LOG_ALERT", LOG_ALERT},   {"LOG_AUTH", LOG_AUTH},       {"LOG_CONS", LOG_CONS},
    {"LOG_CRIT", LOG_CRIT},     {"LOG_DAEMON", LOG_DAEMON},   {"LOG_DEBUG", LOG_DEBUG},
    {"LOG_EMERG", LOG_EMERG},   {"LOG_ERR", LOG_ERR},         {"LOG_INFO", LOG_INFO},
    {"LOG_KERN", LOG_KERN},     {"LOG_LOCAL0", LOG_LOCAL0},   {"LOG_LOCAL1", LOG_LOCAL1},
    {"LOG_LOCAL2", LOG_LOCAL2}, {"LOG_LOCAL3", LOG_LOCAL3},   {"LOG_LOCAL4", LOG_LOCAL4},
    {"LOG_LOCAL5", LOG_LOCAL5}, {"LOG_LOCAL6", LOG_LOCAL6},   {"LOG_LOCAL7", LOG_LOCAL7},
    {"LOG_LPR", LOG_LPR},       {"LOG_MAIL", LOG_MAIL},       {"LOG_NDELAY", LOG_NDELAY},
    {"LOG_NEWS", LOG_NEWS},     {"LOG_NOTICE", LOG_NOTICE},   {"LOG_NOWAIT", LOG_NOWAIT},
    {"LOG_ODELAY", LOG_ODELAY}, {"LOG_PID", LOG_PID},         {"LOG_SYSLOG", LOG_SYSLOG},
    {"LOG_USER", LOG_USER},     {"LOG_UUCP", LOG_UUCP},       {"LOG_WARNING", LOG_WARNING},
    {"LOG_AUTHPRIV", LOG_AUTHPRIV}, {"LOG_CRON", LOG_CRON},   {"LOG_PERROR", LOG_PERROR},
};
// Adding or losing a row stops the build until this count is changed as well.
static_assert(std::size(kSyslogConstants) == 33);

VoidResult syslog_exec(VirtualMachine& vm, ObjectHeader* module) {
    for (const SyslogConstant& c : kSyslogConstants) {
        OwnedRef v = new_int_i32(c.value);
        // A constant that cannot be stored ends the process instead of raising, so a half-filled
        // module is not handed out.
        if (set_attr(vm, module, intern_str(c.name), v.get()).is_err()) fatal_fault("syslog: constant store failed");
    }
    return {};
}

}  // namespace

// The null after the method count is the place of the module docstring, which this module does not
// have.
const PyModuleDef kSyslogModuleDef = {
    "syslog", kSyslogMethods, static_cast<uint32_t>(std::size(kSyslogMethods)), nullptr, nullptr, &syslog_exec};

}  // namespace dz
