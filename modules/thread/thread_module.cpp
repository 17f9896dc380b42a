// The _thread module: its definition, exec step and service functions.
#include "modules/thread/thread_module.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "modules/thread/thread_internal.h"
#include "modules/thread/thread_state.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/core_api.h"
#include "runtime/signals/signals.h"
#include "runtime/support/fault.h"
#include "runtime/support/wtf8.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codecs.h"
#include "types/numbers/int.h"

namespace dz {

// Gives Python code the service calls for threads: identity, counters, stack size, OS thread
// names, simulated signals and the lock hand-over behind a condition wait. The method table binds
// these functions, and those that start, join and describe threads elsewhere, to their Python
// names. The exec step then fills a new module with classes and constants and records the main
// thread. The functions share state through threads_shared(), whose atomics are read and written
// here without a mutex. Each function checks its arguments first and returns either an object or a
// Python error.
ObjectHeader* local_class();
ObjectHeader* excepthook_args_class();
ObjResult thread_excepthook(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

namespace {

// Smallest non-zero size that thread_stack_size accepts. create_os_thread applies its own,
// separate floor when a thread is created.
constexpr uint32_t kMinStackSize = 28672;

// The singletons belong to the shared context; wrapping them in an OwnedRef lets a service
// function hand them back as its result.
OwnedRef none_obj(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
OwnedRef bool_obj(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

// The module object arrives as the first argument of these functions, so "no arguments" still
// means one entry in args.
ObjResult thread_get_ident(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return ident_to_int(current_thread_ident());
}

// This is the kernel's thread id, a different number from get_ident, which thread handles carry
// and which join compares.
ObjResult thread_get_native_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return int_from_i64(static_cast<int64_t>(::syscall(SYS_gettid)));
}

// The counter is raised and lowered by the thread mains around the callable. Relaxed order is
// enough because no other data is published through it; the number may be out of date once it is
// returned.
ObjResult thread_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return new_int_u32(threads_shared().thread_count.load(std::memory_order_relaxed));
}

ObjResult thread_daemon_allowed(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return bool_obj(vm, true);
}

ObjResult thread_is_main_interpreter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return bool_obj(vm, true);
}

// The value is set by the first exec of the module and replaced in a forked child by
// thread_module_after_fork.
ObjResult thread_main_ident(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return ident_to_int(threads_shared().main_thread_ident.load(std::memory_order_relaxed));
}

ObjResult thread_allocate_lock(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    return new_lock_object();
}

// Condition.wait's release, sleep and re-acquire as one native step. The
// sleep on the gate can be interrupted by a signal (its handler's exception
// is the result), but the lock is always taken back first, by a wait that
// runs no handler (a _thread.lock natively, an RLock through its
// _acquire_restore): wait() never leaves without the lock (and its `with`
// never releases a lock it does not hold). Only a lock written in Python
// runs code here; when its acquire raises (a handler's exception, say) and
// it reports that it does not hold the lock, the acquire is asked again, and
// the first exception is raised once the lock is held.
ObjResult thread_condition_wait(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Five entries: the module and the four arguments, none of them optional.
    ArgBinder b(vm, args, d, 5, 5);
    b.skip();  // the module
    OwnedRef lock = b.required();
    OwnedRef gate = b.required();
    OwnedRef blocking = b.required();
    OwnedRef timeout = b.required();
    DZ_CHECK(b.finish());
    // Everything looked up before the lock is let go.
    DZ_TRY(OwnedRef save, get_attribute_opt(vm, lock.get(), intern_str("_release_save")));
    // Both lookups accept a missing attribute, so a plain lock without these methods gives null
    // here and not an error.
    DZ_TRY(OwnedRef restore, get_attribute_opt(vm, lock.get(), intern_str("_acquire_restore")));
    // The two are used as a pair: the state that _release_save returns has meaning only for
    // _acquire_restore. If one of them is missing, both are dropped and plain release and acquire
    // are used.
    const bool with_state = save && restore;
    if (!with_state) {
        save.reset();
        restore.reset();
        DZ_TRY(save, get_attr_str(vm, lock.get(), "release"));
        DZ_TRY(restore, get_attr_str(vm, lock.get(), "acquire"));
    }
    // May stay null. The retry loop below then has no way to ask whether the lock is held and
    // stops at the first failed acquire.
    DZ_TRY(OwnedRef owned_probe, get_attribute_opt(vm, lock.get(), intern_str("_is_owned")));
    DZ_TRY(OwnedRef gate_acquire, get_attr_str(vm, gate.get(), "acquire"));
    // Turning point of the function: up to and including this call an error returns at once, and
    // after it each path must first try to take the lock back. With plain release the returned
    // state is not used.
    DZ_TRY(OwnedRef state, call_no_args(vm, save.get()));
    ObjectHeader* argv[2] = {blocking.get(), timeout.get()};
    // The result is kept and not tested here, because an early return on an error (a signal
    // handler's exception, say) would leave without the lock.
    ObjResult woken = call_object(vm, gate_acquire.get(), argv, 2);
    // Without saved state the native way is tried first. When it reports success the gate's result
    // goes out unchanged, be it a value or an error. Otherwise the loop calls the lock's own
    // acquire.
    if (!with_state && relock_uninterrupted(lock.get())) return woken;
    // Holds the exception of the first failed acquire; those of later attempts are dropped.
    std::optional<PyErr> first;
    for (uint32_t attempts = 0;; ++attempts) {
        // An attempt that succeeds ends the loop even after earlier failures, and the first
        // failure is still raised afterwards.
        ObjResult r = with_state ? call_one_arg(vm, restore.get(), state.get()) : call_no_args(vm, restore.get());
        if (r.ok()) break;
        if (!first) first.emplace(r.take_err());
        // Not asked again: a lock that cannot tell whether it is held or says
        // it is, and one whose acquire keeps raising (after 64 tries).
        if (!owned_probe || attempts >= 64) break;
        // Three answers end the loop: the probe raises, its result has no truth value, or the lock
        // says it is held. Only a clear "not held" leads to another acquire, since asking again
        // for a lock that is already held could block for good.
        ObjResult owned = call_no_args(vm, owned_probe.get());
        if (owned.is_err()) break;
        CallResult<bool> held = object_is_true(vm, owned.value());
        if (held.is_err() || held.value()) break;
    }
    // An exception from taking the lock back wins over the gate's result, even when the gate
    // raised as well.
    if (first) return std::move(*first);
    return woken;
}

// Builds a SystemExit and returns it as the error. When it reaches the top of a started thread,
// run_callable drops it without a report.
ObjResult thread_exit(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    DZ_TRY(OwnedRef exc, call_no_args(vm, vm.ctx->exc_SystemExit));
    return PyErr(std::move(exc));
}

// Returns the previous size and stores the new one. Without an argument size stays 0, so the call
// also puts the default back: create_os_thread reads 0 as kDefaultStackSize.
ObjResult thread_stack_size(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    b.skip();
    OwnedRef size_obj = b.optional();
    DZ_CHECK(b.finish());
    uint32_t size = 0;
    if (size_obj) {
        if (!is_int(size_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, size_obj.get());
        int64_t v;
        // int_to_i64 comes first, so v is not read when the integer does not fit. The upper bound
        // is there because the setting is stored in 32 bits. For example 0 and 28672 pass, while
        // -1, 28671 and 4294967296 raise ValueError.
        bool ok = int_to_i64(size_obj.get(), v) && v >= 0 && v <= int64_t(UINT32_MAX) &&
                  (v == 0 || v >= kMinStackSize);
        if (!ok)
            return new_value_error(vm, "size must be at least " + std::to_string(kMinStackSize) + " bytes");
        size = static_cast<uint32_t>(v);
    }
    // One atomic exchange, so of two threads that set the size at once each gets back the value it
    // really replaced.
    return new_int_u32(threads_shared().stack_size.exchange(size, std::memory_order_relaxed));
}

ObjResult thread_set_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef name, module_one_arg(vm, args, d));
    if (!is_str(name.get())) return new_downcast_type_error(vm, vm.ctx->str_type, name.get());
    // Lone surrogates go through the file-system encoding (UTF-8 with
    // surrogateescape), whose error is raised.
    std::string bytes;
    // Filled by as_str only when the text is plain UTF-8; a str with lone surrogates takes the
    // encoder branch.
    std::string_view utf8;
    if (as_str(name.get(), utf8)) {
        bytes = std::string(utf8);
    } else {
        OwnedRef errors = new_str("surrogateescape");
        DZ_TRY(OwnedRef encoded, codec_registry_encode(vm, name.get(), "utf-8", errors.get()));
        std::string_view data;
        // The encoder is found through the codec registry, so the type of its result is checked
        // before its bytes are read.
        if (!bytes_data(encoded.get(), data)) return new_type_error(vm, "encoder did not return bytes");
        bytes = std::string(data);
    }
    // The OS call takes a C string, so the name ends at the first NUL: "ab\0cd" becomes "ab". This
    // is done before the length cut so that the cut counts bytes of the real name.
    if (size_t nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
    // Linux allows 16 bytes with the terminator and refuses a longer name outright, so a long one
    // is shortened and not lost. The cut counts bytes, not characters.
    if (bytes.size() > 15) bytes.resize(15);
    (void)pthread_setname_np(pthread_self(), bytes.c_str());
    return none_obj(vm);
}

// Length of the well-formed UTF-8 sequence at p (at most n bytes), or 0.
size_t utf8_sequence_length(const unsigned char* p, size_t n) {
    // The caller must pass n of at least 1, as the first byte is read unconditionally.
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t len;
    // Limits for the second byte, narrowed below for four lead bytes. E0 needs A0 or more and F0
    // needs 90 or more, which shuts out overlong forms; ED stops at 9F, which shuts out
    // surrogates; F4 stops at 8F, which keeps code points up to U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only start overlong forms, so they fall through to 0 like stray continuation
    // bytes and F5 to FF.
    if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    else return 0;
    // The length test comes first, so p[1] and the later bytes are read only when they lie inside
    // the buffer.
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

// The file-system decoding: UTF-8, each undecodable byte kept as a lone
// surrogate U+DC80..U+DCFF.
OwnedRef fs_decode(std::string_view bytes) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        size_t len = utf8_sequence_length(p + i, n - i);
        if (len == 0) {
            // Only a byte of 0x80 or more gets here, because ASCII bytes have length 1. A lone C3
            // becomes U+DCC3.
            push_code_point(out, 0xDC00u + p[i]);
            // One byte is consumed, not a whole sequence, so decoding resumes at the next byte. ED
            // A0 80 gives three code points: U+DCED, U+DCA0 and U+DC80.
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return str_object_from_wtf8(std::move(out));
}

ObjResult thread_get_name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    // Sixteen bytes hold the longest Linux name and its terminator; a smaller buffer would make
    // the call fail.
    char buf[16] = {};
    if (int rc = pthread_getname_np(pthread_self(), buf, sizeof buf); rc != 0)
        return new_exception_msg(vm, vm.ctx->exc_OSError, std::strerror(rc));
    return fs_decode(std::string_view(buf, strnlen(buf, sizeof buf)));
}

ObjResult thread_interrupt_main(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    b.skip();
    OwnedRef signum_obj = b.optional();
    DZ_CHECK(b.finish());
    // SIGINT, used when no argument is given.
    int64_t signum = 2;
    if (signum_obj) {
        if (!is_int(signum_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, signum_obj.get());
        // Checked against the C int range before the narrowing cast further down. A value that
        // fits an int but names no signal is left to check_signal_number.
        if (!int_to_i64(signum_obj.get(), signum) || signum < INT32_MIN || signum > INT32_MAX)
            return new_overflow_error(vm, "Python int too large to convert to C int");
    }
    DZ_CHECK(check_signal_number(vm, signum));
    // 1 passes the range check and simulates nothing.
    if (signum >= 2) record_signal(static_cast<int>(signum));
    return none_obj(vm);
}

ObjResult thread_stw_stats(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    OwnedRef dict = new_dict_object();
    // Without an interpreter the counters are reported as zeros, so the dictionary has the same
    // keys in both cases.
    StopTheWorldStats s = vm.interp ? stop_the_world_stats(*vm.interp) : StopTheWorldStats{};
    const std::pair<const char*, uint64_t> counters[] = {
        {"stop_calls", s.stop_calls},
        {"last_wait_ns", s.last_wait_ns},
        {"total_wait_ns", s.total_wait_ns},
        {"max_wait_ns", s.max_wait_ns},
        {"poll_loops", s.poll_loops},
        {"attached_seen", s.attached_seen},
        {"forced_parks", s.forced_parks},
        {"suspend_notifications", s.suspend_notifications},
        {"attach_wait_yields", s.attach_wait_yields},
        {"suspend_wait_yields", s.suspend_wait_yields},
    };
    for (const auto& [k, v] : counters) {
        // Held in a local so that the integer stays alive during dict_set_item.
        OwnedRef n = new_int_u64(v);
        DZ_CHECK(dict_set_item(vm, dict.get(), intern_str(k), n.get()));
    }
    DZ_CHECK(dict_set_item(vm, dict.get(), intern_str("world_stopped"),
                           s.world_stopped ? vm.ctx->true_value : vm.ctx->false_value));
    return dict;
}

ObjResult thread_stw_reset(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(module_no_args(vm, args, d));
    if (vm.interp) reset_stop_the_world_stats(*vm.interp);
    return none_obj(vm);
}

constexpr uint32_t kNo = methflags::FASTCALL;
// The two start functions get keywords passed through: start_joinable_thread binds them to
// parameters, and start_new_thread refuses them with its own message.
constexpr uint32_t kKw = methflags::FASTCALL | methflags::KEYWORDS;

// The text before the "--" line in each doc string is the signature, in the form CPython uses for
// built-in functions. The entry count in the module definition comes from std::size, so a new row
// needs no other edit.
const PyMethodDef kThreadMethods[] = {
    {"get_ident", &thread_get_ident, kNo,
     "get_ident()\n--\n\nGet thread identity - uses pthread_self() on Unix for fork compatibility"},
    {"get_native_id", &thread_get_native_id, kNo,
     "get_native_id()\n--\n\nReturn a non-negative integer identifying the thread as reported\nby the OS "
     "(kernel). This may be used to uniquely identify a\nparticular thread within a system."},
    {"_stop_the_world_stats", &thread_stw_stats, kNo, "_stop_the_world_stats()\n--\n\n"},
    {"_stop_the_world_reset_stats", &thread_stw_reset, kNo, "_stop_the_world_reset_stats()\n--\n\n"},
    {"set_name", &thread_set_name, kNo, "set_name(name, /)\n--\n\nSet the name of the current thread."},
    {"_get_name", &thread_get_name, kNo, "_get_name()\n--\n\nGet the name of the current thread."},
    {"_condition_wait", &thread_condition_wait, kNo,
     "_condition_wait(lock, gate, blocking, timeout, /)\n--\n\nInternal only. Let lock go, acquire gate (blocking, timeout) and take lock\nback, with no Python code run between (for threading.Condition.wait)."},
    {"allocate_lock", &thread_allocate_lock, kNo,
     "allocate_lock()\n--\n\nCreate a new lock object. See help(type(threading.Lock())) for\ninformation "
     "about locks."},
    {"start_new_thread", &thread_start_new, kKw,
     "start_new_thread(*args, **kwargs)\n--\n\nStart a new thread and return its identifier.\n\nThe thread "
     "will call the function with positional arguments from the\ntuple args and keyword arguments taken from "
     "the optional dictionary\nkwargs.  The thread exits when the function returns; the return\nvalue is "
     "ignored.  The thread will also exit when the function raises\nan unhandled exception; a stack trace "
     "will be printed unless the\nexception is SystemExit."},
    {"interrupt_main", &thread_interrupt_main, kNo,
     "interrupt_main(signum, /)\n--\n\nSimulate the arrival of the given signal in the main thread,\nwhere "
     "the corresponding signal handler will be executed.\nIf *signum* is omitted, SIGINT is assumed.\nA "
     "subthread can use this function to interrupt the main thread.\n\nNote: the default signal handler for "
     "SIGINT raises ``KeyboardInterrupt``."},
    {"exit", &thread_exit, kNo,
     "exit()\n--\n\nThis is synonymous to ``raise SystemExit''.  It will cause the current\nthread to exit "
     "silently unless the exception is caught."},
    {"_set_sentinel", &thread_set_sentinel, kNo, "_set_sentinel()\n--\n\n"},
    {"stack_size", &thread_stack_size, kNo,
     "stack_size(size, /)\n--\n\nReturn the thread stack size used when creating new threads.  The\n"
     "optional size argument specifies the stack size (in bytes) to be used\nfor subsequently created "
     "threads, and must be 0 (use platform or\nconfigured default) or a positive integer value of at least "
     "32,768 (32k)."},
    {"_count", &thread_count, kNo,
     "_count()\n--\n\nReturn the number of currently running Python threads, excluding\nthe main thread. The "
     "returned number comprises all threads created\nthrough `start_new_thread()` as well as "
     "`threading.Thread`, and not\nyet finished."},
    {"daemon_threads_allowed", &thread_daemon_allowed, kNo,
     "daemon_threads_allowed()\n--\n\nReturn True if daemon threads are allowed in the current "
     "interpreter,\nand False otherwise."},
    {"_shutdown", &thread_shutdown, kNo,
     "_shutdown()\n--\n\nWait for all non-daemon threads (other than the calling thread) to stop."},
    {"_make_thread_handle", &thread_make_handle, kNo,
     "_make_thread_handle(ident, /)\n--\n\nInternal only. Make a thread handle for threads not spawned\nby "
     "the _thread or threading module."},
    {"_get_main_thread_ident", &thread_main_ident, kNo,
     "_get_main_thread_ident()\n--\n\nInternal only. Return a non-zero integer that uniquely identifies the "
     "main thread\nof the main interpreter."},
    {"_is_main_interpreter", &thread_is_main_interpreter, kNo,
     "_is_main_interpreter()\n--\n\nReturn True if the current interpreter is the main Python interpreter."},
    {"_excepthook", &thread_excepthook, kNo,
     "_excepthook(args, /)\n--\n\nHandle uncaught exception in Thread.run()"},
    {"start_joinable_thread", &thread_start_joinable, kKw,
     "start_joinable_thread(*args, **kwargs)\n--\n\n*For internal use only*: start a new thread.\n\nLike "
     "start_new_thread(), this starts a new thread calling the given function.\nUnlike start_new_thread(), "
     "this returns a handle object with methods to join\nor detach the given thread.\nThis function is not "
     "for third-party code, please use the\n`threading` module instead. During finalization the daemon "
     "parameter\ndetermines if the thread is a daemon thread or not."},
};

// Used for the module's own set-up, where a half-filled module is not a state to go on from; a
// failure ends the process.
void must(VoidResult r) {
    if (r.is_err()) fatal_fault("_thread: exec step failed");
}

VoidResult thread_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    // The thread that first imports the module is taken as the main thread.
    uint64_t none = 0;
    // Stored only while the value is still 0, so a second exec, on another thread for instance,
    // leaves the first ident in place.
    threads_shared().main_thread_ident.compare_exchange_strong(none, current_thread_ident());
    must(set_attr(vm, module, intern_str("lock"), lock_class()));
    must(set_attr(vm, module, intern_str("LockType"), lock_class()));
    must(set_attr(vm, module, intern_str("RLock"), rlock_class()));
    must(set_attr(vm, module, intern_str("_ExceptHookArgs"), excepthook_args_class()));
    must(set_attr(vm, module, intern_str("_local"), local_class()));
    must(set_attr(vm, module, intern_str("_ThreadHandle"), thread_handle_class()));
    // The temporary float lives until the end of the full statement, so the pointer stays valid
    // during set_attr. The value is the same bound that join_deadline puts on a time-out.
    must(set_attr(vm, module, intern_str("TIMEOUT_MAX"), new_float(9223372036.0).get()));
    must(set_attr(vm, module, intern_str("error"), vm.ctx->exc_RuntimeError));
    // Matches the cut to 15 bytes in thread_set_name; the two must change together.
    must(set_attr(vm, module, intern_str("_NAME_MAXLEN"), int_from_i64(15).get()));
    return {};
}

}  // namespace

const PyModuleDef kThreadModuleDef = {
    "_thread", kThreadMethods, static_cast<uint32_t>(std::size(kThreadMethods)),
    "This module provides primitive operations to write multi-threaded programs.\n"
    "The 'threading' module provides a more convenient interface.",
    nullptr, &thread_module_exec};

}  // namespace dz
