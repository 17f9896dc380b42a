// Running programs: execv and execve replace the process image,
// posix_spawn and posix_spawnp start a new process through the C library.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/posix/posix_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// NUL-terminated strings and the null-ended pointer array over them.
struct CStringArray {
    // The strings own the text and the pointers point into them. A short string may store its
    // characters inside the string object itself, so growing this vector can move them and leave
    // old pointers dangling.
    std::vector<std::string> strings;
    std::vector<char*> pointers;
    // Call this after the last string is added. The result is valid until either vector changes or
    // the struct goes away. A second call rebuilds the pointers from scratch.
    char* const* finish() {
        pointers.clear();
        pointers.reserve(strings.size() + 1);
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

CallResult<int32_t> i32_of(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    return int_to_native32(vm, int_value(o));
}

// Every item of an iterable, in order.
CallResult<std::vector<OwnedRef>> items_of(VirtualMachine& vm, ObjectHeader* o) {
    std::vector<OwnedRef> out;
    // Only an exact tuple is read by index. A subclass may define its own __iter__, so it takes
    // the iterator path below.
    if (is_tuple(o) && o->type_obj() == vm.ctx->tuple_type) {
        for (size_t i = 0, n = tuple_len(o); i < n; ++i) out.push_back(OwnedRef::borrow(tuple_item(o, i)));
        return out;
    }
    DZ_TRY(OwnedRef it, get_iter(vm, o));
    for (;;) {
        DZ_TRY(OwnedRef x, iter_next(vm, it.get()));
        // An empty reference marks the end of the iteration; an error has already returned through
        // DZ_TRY.
        if (!x) break;
        out.push_back(std::move(x));
    }
    return out;
}

// The argument vector: each item converted like a path.
VoidResult convert_argv(VirtualMachine& vm, ObjectHeader* argv, CStringArray& out) {
    // All items are taken before the first one is converted, so a conversion cannot disturb the
    // iteration.
    DZ_TRY(std::vector<OwnedRef> items, items_of(vm, argv));
    for (OwnedRef& x : items) {
        DZ_TRY(PathArgument p, os_path_arg(vm, x.get()));
        out.strings.push_back(std::move(p.bytes));
    }
    return {};
}

// The dict whose entries are execve's environment: an exact dict itself,
// an object's `_data` dict (os.environ), else a copy made through keys().
ObjResult exec_env_dict(VirtualMachine& vm, ObjectHeader* env) {
    // A dict subclass does not pass here, as it may override keys() or __getitem__; it goes on to
    // the lookups below.
    if (env->type_obj() == vm.ctx->dict_type) return OwnedRef::borrow(env);
    // This lookup is only a probe. If `__dict__` is missing, or `_data` is absent or not an exact
    // dict, the error is dropped and the object is treated as a plain mapping.
    ObjResult inst = get_attr_str(vm, env, "__dict__");
    if (inst.ok() && inst.value() && is_dict(inst.value())) {
        OwnedRef data = dict_get_str(inst.value(), "_data");
        if (data && data->type_obj() == vm.ctx->dict_type) return data;
    } else if (inst.is_err()) {
        (void)inst.take_err();
    }
    DZ_TRY(OwnedRef keys_fn, get_attr_str(vm, env, "keys"));
    DZ_TRY(OwnedRef keys, call_no_args(vm, keys_fn.get()));
    OwnedRef copy = new_dict_object();
    DZ_TRY(OwnedRef it, get_iter(vm, keys.get()));
    for (;;) {
        DZ_TRY(OwnedRef k, iter_next(vm, it.get()));
        if (!k) break;
        // Values are read as env[key], so the mapping's own __getitem__ decides what the new
        // program sees. An error from it ends the exec before anything is replaced.
        DZ_TRY(OwnedRef v, get_item_obj(vm, env, k.get()));
        DZ_CHECK(dict_set_item(vm, copy.get(), k.get(), v.get()));
    }
    return copy;
}

// Does all binding, checking and conversion before the system call, because a successful exec
// never returns. Every return from this function is therefore an error, and until the exec
// succeeds the calling program is still intact.
ObjResult exec_common(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool with_env) {
    const char* fname = with_env ? "execve" : "execv";
    // The counts include the leading argument that skip() passes over: 3 stands for path and argv,
    // 4 for path, argv and env.
    ArgBinder b(vm, args, d, with_env ? 4 : 3, with_env ? 4 : 3);
    b.skip();
    OwnedRef patho = b.required();
    OwnedRef argvo = b.required();
    OwnedRef envo = with_env ? b.required() : OwnedRef();
    DZ_CHECK(b.finish());
    DZ_TRY(PathArgument path, os_path_arg(vm, patho.get()));
    // Other iterables, such as a generator, are refused here even though items_of could read them.
    if (!is_list(argvo.get()) && !is_tuple(argvo.get()))
        return new_type_error(vm, "unexpected type " + type_short_name(argvo->type_obj()));
    if (with_env) DZ_CHECK(require_mapping(vm, envo.get()));
    // Without an interpreter state there is no configuration to consult, and the exec goes ahead.
    if (vm.interp && !vm.interp->interp_config.allow_exec)
        return new_runtime_error(vm, "exec not supported for isolated subinterpreters");
    CStringArray argv;
    DZ_CHECK(convert_argv(vm, argvo.get(), argv));
    // Emptiness is tested on the converted strings, so an item that fails to convert is reported
    // before an empty vector or an empty first element. The second test reads strings[0] and
    // relies on this one.
    if (argv.strings.empty()) return new_value_error(vm, std::string(fname) + "() arg 2 must not be empty");
    if (argv.strings[0].empty())
        return new_value_error(vm, std::string(fname) + "() arg 2 first element cannot be empty");
    if (!with_env) {
        ::execv(path.bytes.c_str(), argv.finish());
        // Reached only when execv failed, so errno holds the reason.
        return os_error_from_errno(vm, errno);
    }
    DZ_TRY(OwnedRef envd, exec_env_dict(vm, envo.get()));
    CStringArray envp;
    uint32_t pos = 0;
    OwnedRef k, v;
    while (dict_next(envd.get(), pos, k, v)) {
        DZ_TRY(PathArgument kp, os_path_arg(vm, k.get()));
        DZ_TRY(PathArgument vp, os_path_arg(vm, v.get()));
        // The entry is joined with '=', so a name holding one would be split in the wrong place:
        // name "A=B" with value "c" would be read by the new program as "A" set to "B=c".
        if (kp.bytes.empty() || kp.bytes.find('=') != std::string::npos)
            return new_value_error(vm, "illegal environment variable name");
        envp.strings.push_back(kp.bytes + "=" + vp.bytes);
    }
    ::execve(path.bytes.c_str(), argv.finish(), envp.finish());
    return os_error_from_errno(vm, errno);
}

// ---- posix_spawn -------------------------------------------------------------------------

struct SpawnFileAction {
    // The code selects which fields count: 0 opens path with flags and mode as fd, 1 closes fd, 2
    // duplicates fd onto newfd. Fields an action does not use keep their defaults.
    int code = 0;
    int32_t fd = 0, newfd = 0, flags = 0;
    int mode = 0;
    std::string path;
};

// An iterable keyword: the class can be iterated (an iterator slot or
// __getitem__); otherwise the not-iterable TypeError.
VoidResult require_iterable(VirtualMachine& vm, ObjectHeader* o) {
    PyType* t = type_of(o);
    // Only the class is asked, never the instance, and no iterator is created, so the check
    // consumes nothing from the object.
    if (slot_get(t->slots.tp_iter)) return {};
    ObjResult gi = get_attr_str(vm, o->type_obj(), "__getitem__");
    if (gi.ok() && gi.value()) return {};
    // A failed lookup of __getitem__ is dropped and replaced by the usual "not iterable"
    // TypeError.
    if (gi.is_err()) (void)gi.take_err();
    return new_type_error(vm, "'" + type_short_name(o->type_obj()) + "' object is not iterable");
}

CallResult<std::vector<int>> signal_list(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(std::vector<OwnedRef> items, items_of(vm, o));
    std::vector<int> out;
    for (OwnedRef& x : items) {
        DZ_TRY(int32_t s, i32_of(vm, x.get()));
        // Only numbers 1 to 31 are accepted, so 0 and the real-time signals above 31 raise
        // ValueError.
        if (s < 1 || s > 31) return new_value_error(vm, "signal number " + std::to_string(s) + " out of range");
        bool seen = false;
        // Duplicates are dropped and the first occurrence keeps its place: 2, 15, 2 gives 2, 15.
        // The list cannot grow past 31 entries, so a linear scan is enough.
        for (int e : out) seen = seen || e == s;
        if (!seen) out.push_back(s);
    }
    return out;
}

// The positional elements of one file action after its code.
CallResult<SpawnFileAction> file_action(VirtualMachine& vm, ObjectHeader* item) {
    if (!is_tuple(item)) return new_downcast_type_error(vm, vm.ctx->tuple_type, item);
    size_t n = tuple_len(item);
    if (n == 0) return new_type_error(vm, "Each file_actions element must be a non-empty tuple");
    DZ_TRY(int32_t code, i32_of(vm, tuple_item(item, 0)));
    SpawnFileAction a;
    a.code = code;
    // The number of elements that must follow the code. An open action is (0, fd, path, flags,
    // mode), five elements in all, so want is 4.
    size_t want;
    const char* name;
    switch (code) {
        case 0: want = 4; name = "open"; break;
        case 1: want = 1; name = "close"; break;
        case 2: want = 2; name = "dup2"; break;
        default: return new_type_error(vm, "Unknown file_actions identifier");
    }
    // This check also protects the tuple_item calls below, which index by position. The tuple (1,
    // 3, 4) gives "close() takes exactly 1 argument (2 given)".
    if (n - 1 != want) {
        return new_type_error(vm, std::string(name) + "() takes exactly " + std::to_string(want) + " argument" +
                                      (want == 1 ? "" : "s") + " (" + std::to_string(n - 1) + " given)");
    }
    // All three actions have a descriptor as their first argument, so it is read before the code
    // is looked at again.
    DZ_TRY(a.fd, i32_of(vm, tuple_item(item, 1)));
    if (code == 0) {
        DZ_TRY(PathArgument p, os_path_arg(vm, tuple_item(item, 2)));
        a.path = std::move(p.bytes);
        DZ_TRY(a.flags, i32_of(vm, tuple_item(item, 3)));
        DZ_TRY(a.mode, i32_of(vm, tuple_item(item, 4)));
    } else if (code == 2) {
        DZ_TRY(a.newfd, i32_of(vm, tuple_item(item, 2)));
    }
    return a;
}

// The environment strings of a spawn: env's items() (or the process
// environment when absent), each key + "=" + value.
VoidResult spawn_env(VirtualMachine& vm, ObjectHeader* env, CStringArray& out) {
    // A null env means the caller passed None. The snapshot copies the strings under the
    // environment lock, so a later putenv in another thread cannot change what the child receives.
    if (!env) {
        out.strings = environ_snapshot();
        return {};
    }
    std::vector<OwnedRef> items;
    // An exact dict is read directly; anything else, dict subclasses included, goes through its
    // own items() method.
    if (env->type_obj() == vm.ctx->dict_type) {
        items = dict_items_vec(env);
    } else {
        DZ_TRY(OwnedRef fn, get_attr_str(vm, env, "items"));
        DZ_TRY(OwnedRef res, call_no_args(vm, fn.get()));
        ObjResult it = get_iter(vm, res.get());
        // The original error is replaced by a TypeError that names both the mapping's class and
        // the type its items() returned.
        if (it.is_err()) {
            (void)it.take_err();
            return new_type_error(vm, type_short_name(env->type_obj()) + ".items() returned a non-iterable (type " +
                                          type_short_name(res->type_obj()) + ")");
        }
        for (;;) {
            DZ_TRY(OwnedRef x, iter_next(vm, it.value()));
            if (!x) break;
            items.push_back(std::move(x));
        }
    }
    for (OwnedRef& kv : items) {
        // A two-element list is refused as well: each item has to be a tuple, and a tuple of the
        // wrong length is a ValueError instead of a TypeError.
        if (!is_tuple(kv.get())) return new_type_error(vm, "items() should return tuples");
        if (tuple_len(kv.get()) != 2) return new_value_error(vm, "items() tuples should have exactly 2 elements");
        DZ_TRY(PathArgument k, os_path_arg(vm, tuple_item(kv.get(), 0)));
        DZ_TRY(PathArgument v, os_path_arg(vm, tuple_item(kv.get(), 1)));
        // The key ends at the first '=' of the joined entry, so a key that contains one could not
        // be told apart from its value.
        if (k.bytes.find('=') != std::string::npos)
            return new_value_error(vm, "envp dict key cannot contain a '=' character");
        out.strings.push_back(k.bytes + "=" + v.bytes);
    }
    return {};
}

// Works in two phases. First every argument is bound, checked and converted, where any error may
// simply return. Then the C spawn objects are built, used and destroyed; there rc carries the
// first failure down to the cleanup. A new step that can return early belongs in the first phase,
// or it would leak acts and attr.
ObjResult spawn_common(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool search_path) {
    const char* fname = search_path ? "posix_spawnp" : "posix_spawn";
    ArgBinder b(vm, args, d, 4, 4);
    b.skip();
    OwnedRef patho = b.required();
    OwnedRef argvo = b.required();
    OwnedRef envo = b.required();
    OwnedRef fa = b.keyword_only("file_actions");
    OwnedRef sigdef = b.keyword_only("setsigdef");
    OwnedRef pgroup = b.keyword_only("setpgroup");
    OwnedRef resetids_o = b.keyword_only("resetids");
    OwnedRef setsid_o = b.keyword_only("setsid");
    OwnedRef sigmask = b.keyword_only("setsigmask");
    OwnedRef sched = b.keyword_only("scheduler");
    DZ_CHECK(b.finish());
    ObjectHeader* none = vm.ctx->none_value;
    // For most keywords None means the same as leaving the argument out.
    auto present = [&](const OwnedRef& o) { return o && o.get() != none; };
    DZ_TRY(PathArgument path, os_path_arg(vm, patho.get()));
    ObjectHeader* env = envo.get() == none ? nullptr : envo.get();
    if (env) DZ_CHECK(require_mapping(vm, env));
    // The three iterables are checked before any of them is read, so a bad setsigmask is reported
    // before file_actions has been consumed.
    for (const OwnedRef* o : {&fa, &sigdef, &sigmask})
        if (present(*o)) DZ_CHECK(require_iterable(vm, o->get()));
    // The optional keeps "not given" apart from 0, which is a real request: it puts the child in a
    // new process group whose id is its own pid.
    std::optional<int32_t> pgid;
    if (present(pgroup)) {
        DZ_TRY(int32_t g, i32_of(vm, pgroup.get()));
        pgid = g;
    }
    bool resetids = false, setsid = false;
    for (auto [o, out] : {std::pair{&resetids_o, &resetids}, std::pair{&setsid_o, &setsid}}) {
        // This tests for a missing argument only, not with present(), so an explicit None goes on
        // to the int check and raises TypeError.
        if (!*o) continue;
        if (!is_int(o->get())) return new_downcast_type_error(vm, vm.ctx->int_type, o->get());
        DZ_TRY(bool t, object_is_true(vm, o->get()));
        *out = t;
    }
    if (!is_list(argvo.get()) && !is_tuple(argvo.get()))
        return new_type_error(vm, std::string(fname) + ": argv must be a tuple or list");
    std::vector<SpawnFileAction> actions;
    if (present(fa)) {
        DZ_TRY(std::vector<OwnedRef> items, items_of(vm, fa.get()));
        for (OwnedRef& x : items) {
            DZ_TRY(SpawnFileAction a, file_action(vm, x.get()));
            actions.push_back(std::move(a));
        }
    }
    std::vector<int> sigdefs, sigmasks;
    if (present(sigdef)) {
        DZ_TRY(std::vector<int> l, signal_list(vm, sigdef.get()));
        sigdefs = std::move(l);
    }
    if (present(sched)) {
        // The shape is checked first, so a malformed value gives TypeError and a well-formed one
        // NotImplementedError. No scheduler value other than None gets past this block.
        if (!is_tuple(sched.get())) return new_type_error(vm, "scheduler must be a tuple or None");
        if (tuple_len(sched.get()) != 2) return new_type_error(vm, "A scheduler tuple must have two elements");
        return new_exception_msg(vm, vm.ctx->exc_NotImplementedError,
                                 "The scheduler option is not supported in this system.");
    }
    if (present(sigmask)) {
        DZ_TRY(std::vector<int> l, signal_list(vm, sigmask.get()));
        sigmasks = std::move(l);
    }
    CStringArray argv;
    DZ_CHECK(convert_argv(vm, argvo.get(), argv));
    CStringArray envp;
    DZ_CHECK(spawn_env(vm, env, envp));

    // From here to the destroy calls nothing returns early, except when an init fails, which
    // cleans up what was already initialised.
    posix_spawn_file_actions_t acts;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&acts);
    if (rc != 0) return os_error_with_path(vm, rc, path);
    rc = posix_spawnattr_init(&attr);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&acts);
        return os_error_with_path(vm, rc, path);
    }
    // Actions are added in the caller's order and the child carries them out in that order, so an
    // open followed by a dup2 of the same descriptor works. The first failure stops the loop.
    for (SpawnFileAction& a : actions) {
        if (rc != 0) break;
        switch (a.code) {
            case 0: rc = posix_spawn_file_actions_addopen(&acts, a.fd, a.path.c_str(), a.flags, a.mode); break;
            case 1: rc = posix_spawn_file_actions_addclose(&acts, a.fd); break;
            // Only code 2 can reach the default, since file_action rejects everything except 0, 1
            // and 2.
            default: rc = posix_spawn_file_actions_adddup2(&acts, a.fd, a.newfd); break;
        }
    }
    short flags = 0;
    if (rc == 0 && present(sigdef)) {
        sigset_t set;
        sigemptyset(&set);
        for (int s : sigdefs) sigaddset(&set, s);
        rc = posix_spawnattr_setsigdefault(&attr, &set);
        // The setter only stores the set; the child applies it only if the matching flag is also
        // set. The same holds for the process group and the signal mask.
        flags |= POSIX_SPAWN_SETSIGDEF;
    }
    if (rc == 0 && pgid) {
        rc = posix_spawnattr_setpgroup(&attr, *pgid);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // These two options have no stored value, so the flag alone turns them on.
    if (resetids) flags |= POSIX_SPAWN_RESETIDS;
    if (setsid) flags |= POSIX_SPAWN_SETSID;
    // The test is on the argument, not on the list: an empty setsigmask still counts and starts
    // the child with no signal blocked.
    if (rc == 0 && present(sigmask)) {
        sigset_t set;
        sigemptyset(&set);
        for (int s : sigmasks) sigaddset(&set, s);
        rc = posix_spawnattr_setsigmask(&attr, &set);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
    if (rc == 0 && (present(sigmask) || flags != 0)) rc = posix_spawnattr_setflags(&attr, flags);
    pid_t pid = 0;
    if (rc == 0) {
        // Both arrays were filled above and are not touched again, so the pointers stay valid
        // throughout the call.
        char* const* av = argv.finish();
        char* const* ev = envp.finish();
        // Starting the child may take a while (the exec of a big program):
        // other threads go on meanwhile.
        quiescent_detach();
        // These functions return the error number instead of setting errno, so nothing needs
        // saving across the reattach. The p variant searches PATH when the file name has no slash.
        rc = search_path ? ::posix_spawnp(&pid, path.bytes.c_str(), &acts, &attr, av, ev)
                         : ::posix_spawn(&pid, path.bytes.c_str(), &acts, &attr, av, ev);
        quiescent_attach();
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&acts);
    // Tested only after both objects are destroyed, so failure and success share one cleanup.
    if (rc != 0) return os_error_with_path(vm, rc, path);
    return new_int_i32(pid);
}

}  // namespace

// The last argument selects the variant. Without an env argument the new program keeps the current
// process environment.
DZ_POSIX_FN(execv) { return exec_common(vm, args, d, false); }
DZ_POSIX_FN(execve) { return exec_common(vm, args, d, true); }
DZ_POSIX_FN(posix_spawn) { return spawn_common(vm, args, d, false); }
DZ_POSIX_FN(posix_spawnp) { return spawn_common(vm, args, d, true); }

}  // namespace dz
