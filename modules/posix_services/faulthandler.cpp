// The faulthandler module: plain-text reports of the Python call stack,
// written straight to a descriptor when the process receives a fatal signal
// (enable), on request (dump_traceback), after a timeout (the watchdog of
// dump_traceback_later) or when a chosen signal arrives (register).
//
// The reports of the signal handlers are produced inside the handler: no
// allocation, no lock, no Python object; the frames are read from the
// receiving thread's own frame chain and written with write(2) alone. The
// other reports are formatted into a buffer first and written once the
// threads they describe run again.
//
// The module's state is process-wide, shared by every interpreter and
// thread, and lives until the process ends. Where a report goes is kept as
// the descriptor number together with a reference to the file object it
// came from, so the descriptor cannot be closed and reused behind the
// handler's back while it is in force.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "modules/posix_services/services.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame.h"

namespace dz {

namespace {

using services::skip_bound;

constexpr uint32_t kMaxFrames = 100;
constexpr size_t kMaxTextBytes = 500;

// ---- the report writer ------------------------------------------------------------

// write(2) until done or failed; async-signal-safe. A failed or closed
// descriptor only loses the report.
void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (w == 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Collects a report in a fixed buffer on the stack and hands it on, either
// to a descriptor (the signal handlers: nothing here allocates) or to a
// string (the reports written after the threads run again).
class ReportOut {
public:
    explicit ReportOut(int fd) : fd_(fd) {}
    explicit ReportOut(std::string* sink) : sink_(sink) {}
    ReportOut(const ReportOut&) = delete;
    ReportOut& operator=(const ReportOut&) = delete;
    ~ReportOut() { flush(); }

    void put(const char* p, size_t n) {
        while (n > 0) {
            if (len_ == sizeof buf_) flush();
            size_t k = sizeof buf_ - len_;
            if (k > n) k = n;
            for (size_t i = 0; i < k; ++i) buf_[len_ + i] = p[i];
            len_ += k;
            p += k;
            n -= k;
        }
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put_decimal(uint64_t v) {
        char t[24];
        size_t i = sizeof t;
        do {
            t[--i] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        put(t + i, sizeof t - i);
    }
    void put_hex8(uint32_t v) {
        static const char digits[] = "0123456789abcdef";
        char t[8];
        for (int i = 7; i >= 0; --i) {
            t[i] = digits[v & 0xF];
            v >>= 4;
        }
        put(t, 8);
    }
    void flush() {
        if (len_ == 0) return;
        if (sink_) sink_->append(buf_, len_);
        else write_all(fd_, buf_, len_);
        len_ = 0;
    }

private:
    int fd_ = -1;
    std::string* sink_ = nullptr;
    char buf_[512];
    size_t len_ = 0;
};

// A file or function name, cut to 500 bytes at a character boundary.
void put_cut_text(ReportOut& out, ObjectHeader* s) {
    if (!s || !has_payload<PyStr>(s)) {
        out.put("???");
        return;
    }
    std::string_view v = payload_unchecked<PyStr>(s)->text.view();
    if (v.size() <= kMaxTextBytes) {
        out.put(v.data(), v.size());
        return;
    }
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<uint8_t>(v[cut]) & 0xC0) == 0x80) --cut;
    out.put(v.data(), cut);
    out.put("...");
}

// The line a frame is at. `may_expand`: the code object's location list
// may be built now if it was not yet (never in a signal handler, nor while
// other threads are stopped: a stopped thread may be building it).
uint32_t frame_line(const InterpreterFrame* f, bool may_expand) {
    const CodeObject* code = f->code_payload();
    const uint32_t first = static_cast<uint32_t>(code->co_firstlineno);
    const uint32_t next = f->lasti;
    if (next == 0) return first ? first : 1;
    const std::vector<CodeLocation>* locations = nullptr;
    if (may_expand) locations = &code->locations();
    else if (code->locations_ready.is_done()) locations = &code->locations_;
    if (!locations || next - 1 >= locations->size()) return first;
    int32_t line = (*locations)[next - 1].line;
    // An instruction with no line of its own (-1) shows as line 0.
    return line < 0 ? 0 : static_cast<uint32_t>(line);
}

void write_frame_line(ReportOut& out, const InterpreterFrame* f, bool may_expand) {
    const CodeObject* code = f->code_payload();
    out.put("  File \"");
    put_cut_text(out, code->source_path.get());
    out.put("\", line ");
    out.put_decimal(frame_line(f, may_expand));
    out.put(" in ");
    put_cut_text(out, code->co_name.get());
    out.put("\n");
}

// The frames from the innermost one outwards, at most 100 lines.
void write_frames(ReportOut& out, const InterpreterFrame* f, bool may_expand) {
    if (!f) {
        out.put("  <no Python frame>\n");
        return;
    }
    uint32_t depth = 0;
    for (; f; f = f->previous) {
        if (depth == kMaxFrames) {
            out.put("  ...\n");
            return;
        }
        write_frame_line(out, f, may_expand);
        ++depth;
    }
}

void write_thread_header(ReportOut& out, uint64_t ident, bool current) {
    out.put(current ? "Current thread 0x" : "Thread 0x");
    out.put_hex8(static_cast<uint32_t>(ident));
    out.put(" (most recent call first):\n");
}

uint64_t self_ident() { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()))); }

// The calling thread's innermost frame, read without locks (signal
// handlers): through the thread's current thread state and the machine it
// runs with, both plain per-thread words.
const InterpreterFrame* signal_safe_current_frame() {
    ThreadState* ts = current_thread_state();
    VirtualMachine* vm = ts ? ts->vm : nullptr;
    if (!vm) vm = current_vm();
    return vm ? vm->current_frame.load(std::memory_order_acquire) : nullptr;
}

// ---- process-wide state ------------------------------------------------------------

// Set while a signal handler writes a report: of two that overlap, on any
// threads, the second writes nothing.
std::atomic<uint8_t> g_dump_in_progress{0};

void dump_traceback_signal_safe(int fd, bool all_threads) {
    if (g_dump_in_progress.exchange(1, std::memory_order_acquire)) return;
    {
        ReportOut out(fd);
        if (all_threads) write_thread_header(out, self_ident(), true);
        else out.put("Stack (most recent call first):\n");
        write_frames(out, signal_safe_current_frame(), false);
    }
    g_dump_in_progress.store(0, std::memory_order_release);
}

struct FatalSignalEntry {
    const char* text;
    int signum;
    struct sigaction previous;
    std::atomic<uint8_t> installed;
};

FatalSignalEntry g_fatal[] = {
    {"Bus error", SIGBUS, {}, {0}},
    {"Illegal instruction", SIGILL, {}, {0}},
    {"Floating-point exception", SIGFPE, {}, {0}},
    {"Aborted", SIGABRT, {}, {0}},
    {"Segmentation fault", SIGSEGV, {}, {0}},
};

std::atomic<int32_t> g_fatal_fd{2};
std::atomic<uint8_t> g_fatal_all_threads{1};
std::atomic<uint8_t> g_enabled{0};

// Serialises enable and disable with each other and guards the file kept
// for the fatal reports.
std::mutex& state_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
ObjectHeader* g_fatal_file = nullptr;  // owned; under state_mutex

bool is_fatal_signal(int s) {
    for (const FatalSignalEntry& e : g_fatal)
        if (e.signum == s) return true;
    return false;
}

// The fatal-signal handler. It first puts back every disposition it had
// replaced, so that what follows goes to the process's own fault handling
// and never here again: a fault while the report is written (a damaged
// frame chain), the interpreter's fault handler reached through the chain,
// and the abort that one ends with. Then it writes the report and passes
// the signal on:
//  - a fault raised by the processor (si_code > 0): returning re-runs the
//    faulting instruction, which faults again into the restored handler
//    (the interpreter's own, which reports the internal fault and aborts);
//  - a signal sent by kill() or raise(): raised again at once under the
//    restored disposition (installed with SA_NODEFER, so it is delivered
//    now). Whatever that disposition does, if it returns the process still
//    ends by the signal's default action.
void fatal_signal_handler(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (!g_enabled.exchange(0, std::memory_order_acq_rel)) {
        errno = saved_errno;
        return;
    }
    const FatalSignalEntry* found = nullptr;
    for (FatalSignalEntry& e : g_fatal) {
        if (e.signum == sig) found = &e;
        if (e.installed.exchange(0, std::memory_order_acq_rel)) ::sigaction(e.signum, &e.previous, nullptr);
    }
    const int fd = g_fatal_fd.load(std::memory_order_relaxed);
    {
        ReportOut out(fd);
        if (found) {
            out.put("Fatal Python error: ");
            out.put(found->text);
        } else {
            out.put("Fatal Python error from unexpected signum: ");
            out.put_decimal(static_cast<uint32_t>(sig));
        }
        out.put("\n\n");
    }
    dump_traceback_signal_safe(fd, g_fatal_all_threads.load(std::memory_order_relaxed) != 0);
    errno = saved_errno;
    if (info && info->si_code > 0 && sig != SIGABRT) return;
    ::raise(sig);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(1);
}

// ---- where reports go ------------------------------------------------------------

struct OutputTarget {
    int32_t fd;
    OwnedRef file;  // the object the descriptor came from (null for a number)
};

// The `file` argument as a descriptor: None or absent is sys.stderr (flushed),
// an int in the 32-bit range is the descriptor itself, anything else is
// asked for fileno() and then flushed.
CallResult<OutputTarget> get_output_fd(VirtualMachine& vm, ObjectHeader* file) {
    if (!file || file == vm.ctx->none_value) {
        if (!vm.sys_module) return new_runtime_error(vm, "sys.stderr is None");
        DZ_TRY(OwnedRef err, get_attr_str(vm, vm.sys_module, "stderr"));
        if (err.get() == vm.ctx->none_value) return new_runtime_error(vm, "sys.stderr is None");
        DZ_TRY(OwnedRef no, call_method_by_name(vm, err.get(), "fileno", nullptr, 0));
        DZ_TRY(int32_t fd, services::int_instance_i32(vm, no.get()));
        (void)call_method_by_name(vm, err.get(), "flush", nullptr, 0);
        return OutputTarget{fd, std::move(err)};
    }
    if (is_int(file)) {
        CallResult<int32_t> n = services::int_instance_i32(vm, file);
        if (n.ok()) {
            if (n.value() < 0) return new_value_error(vm, "file is not a valid file descriptor");
            return OutputTarget{n.value(), OwnedRef()};
        }
    }
    DZ_TRY(OwnedRef no, call_method_by_name(vm, file, "fileno", nullptr, 0));
    DZ_TRY(int32_t fd, services::int_instance_i32(vm, no.get()));
    if (fd < 0) return new_value_error(vm, "file is not a valid file descriptor");
    (void)call_method_by_name(vm, file, "flush", nullptr, 0);
    return OutputTarget{fd, OwnedRef::borrow(file)};
}

ObjResult bool_result(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

// Whether a call, its receiver already taken, has no positional argument
// left and a keyword of this name (a positional-only parameter named by
// keyword).
bool positional_only_by_keyword(const FuncArgs& args, std::string_view name) {
    if (args.npos() != 0) return false;
    for (const KwargsMap::Entry& e : args.kwargs.entries())
        if (std::string_view(e.key) == name) return true;
    return false;
}

ObjResult none_result(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

// A bool parameter (any int instance) taken from a bound value.
bool take_bool(ArgBinder& b, VirtualMachine& vm, ObjectHeader* v, bool absent) {
    if (!v) return absent;
    CallResult<bool> r = arg_to_bool(vm, v);
    if (r.is_err()) {
        b.raise(r.take_err());
        return absent;
    }
    return r.value();
}

// ---- enable, disable, is_enabled, dump_traceback ----------------------------------

ObjResult fh_enable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef file = b.pos_or_kw("file");
    OwnedRef all = b.pos_or_kw("all_threads");
    bool all_threads = take_bool(b, vm, all.get(), true);
    DZ_CHECK(b.finish());
    DZ_TRY(OutputTarget target, get_output_fd(vm, file.get()));
    // The handler runs on the thread that faults; this one gets its
    // alternate stack here (threads the interpreter starts have theirs).
    install_fault_signal_stack();
    OwnedRef old_file;
    bool failed = false;
    {
        std::lock_guard<std::mutex> g(state_mutex());
        g_fatal_fd.store(target.fd, std::memory_order_relaxed);
        g_fatal_all_threads.store(all_threads ? 1 : 0, std::memory_order_relaxed);
        old_file = OwnedRef::adopt(g_fatal_file);
        g_fatal_file = target.file.release();
        if (!g_enabled.load(std::memory_order_acquire)) {
            struct sigaction sa {};
            sa.sa_sigaction = &fatal_signal_handler;
            sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
            sigemptyset(&sa.sa_mask);
            std::vector<FatalSignalEntry*> done;
            for (FatalSignalEntry& e : g_fatal) {
                if (e.installed.load(std::memory_order_acquire)) continue;
                if (::sigaction(e.signum, &sa, &e.previous) != 0) {
                    failed = true;
                    break;
                }
                e.installed.store(1, std::memory_order_release);
                done.push_back(&e);
            }
            if (failed) {
                for (FatalSignalEntry* e : done) {
                    e->installed.store(0, std::memory_order_release);
                    ::sigaction(e->signum, &e->previous, nullptr);
                }
            } else {
                g_enabled.store(1, std::memory_order_release);
            }
        }
    }
    old_file.reset();
    if (failed) return new_runtime_error(vm, "Failed to enable faulthandler");
    return none_result(vm);
}

ObjResult fh_disable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    bool was;
    OwnedRef old_file;
    {
        std::lock_guard<std::mutex> g(state_mutex());
        was = g_enabled.exchange(0, std::memory_order_acq_rel) != 0;
        if (was) {
            for (FatalSignalEntry& e : g_fatal)
                if (e.installed.exchange(0, std::memory_order_acq_rel)) ::sigaction(e.signum, &e.previous, nullptr);
            old_file = OwnedRef::adopt(g_fatal_file);
            g_fatal_file = nullptr;
        }
    }
    old_file.reset();
    return bool_result(vm, was);
}

ObjResult fh_is_enabled(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    return bool_result(vm, g_enabled.load(std::memory_order_acquire) != 0);
}

// The other threads of `interp` with the world stopped: their frame chains
// cannot change (nor their frames be freed) while they are read. The
// report is only formatted here; it is written after the world restarts,
// so that a reader among the stopped threads cannot block the write.
void format_other_threads(ReportOut& out, InterpreterState& interp, uint64_t self) {
    stop_the_world(interp);
    {
        std::lock_guard<std::mutex> g(interp.threads.mutex);
        for (const std::shared_ptr<ThreadState>& ts : interp.threads.states) {
            if (ts->ident == self) continue;
            write_thread_header(out, ts->ident, false);
            write_frames(out, ts->vm ? ts->vm->current_frame.load(std::memory_order_acquire) : nullptr, false);
            out.put("\n");
        }
        out.flush();
    }
    start_the_world(interp);
}

ObjResult fh_dump_traceback(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 2 + d.bound);
    skip_bound(b, d);
    OwnedRef file = b.pos_or_kw("file");
    OwnedRef all = b.pos_or_kw("all_threads");
    bool all_threads = take_bool(b, vm, all.get(), true);
    DZ_CHECK(b.finish());
    DZ_TRY(OutputTarget target, get_output_fd(vm, file.get()));
    std::string text;
    {
        ReportOut out(&text);
        if (!all_threads) {
            out.put("Stack (most recent call first):\n");
        } else {
            const uint64_t self = self_ident();
            if (vm.interp) format_other_threads(out, *vm.interp, self);
            write_thread_header(out, self, true);
        }
        write_frames(out, vm.current_frame.load(std::memory_order_acquire), true);
    }
    write_all(target.fd, text.data(), text.size());
    return none_result(vm);
}

// ---- the watchdog -----------------------------------------------------------------

struct WatchdogState {
    std::mutex mutex;
    std::condition_variable cond;
    uint64_t timeout_us = 0;
    std::string header;
    // The threads to report, taken when the watchdog was armed.
    std::vector<std::shared_ptr<ThreadState>> threads;
    // Their interpreter: stopped while their frames are read.
    std::weak_ptr<InterpreterState> interp;
    int32_t fd = 2;
    bool cancelled = false;
    bool repeat = false;
    bool exit = false;
};

// The armed watchdog and the file its reports go to. The file reference is
// kept here, on the side of the Python threads, rather than in the state
// the watchdog thread shares: only a Python thread releases it.
struct WatchdogSlot {
    std::mutex mutex;
    std::shared_ptr<WatchdogState> state;
    ObjectHeader* file = nullptr;  // owned
};

WatchdogSlot& watchdog_slot() {
    static WatchdogSlot* slot = new WatchdogSlot;
    return *slot;
}

// The frames of the watched threads as they are now.
//
// The watchdog never reads a frame chain while its thread runs: it stops
// every thread of the interpreter (stop_the_world; threads in a blocking
// call stay there and cannot come back to Python code meanwhile), reads the
// chains under the registry lock, which also keeps each thread's machine
// from going away, and formats them into `text`. Only then does the world
// restart and the report get written. A thread that has ended since the
// watchdog was armed has no machine any more and shows no frame; an
// interpreter that has gone shows none for all of them.
void format_watched_threads(std::string& text, const WatchdogState& copy) {
    ReportOut out(&text);
    std::shared_ptr<InterpreterState> interp = copy.interp.lock();
    if (!interp || interp->finalizing.load(std::memory_order_acquire)) {
        for (const std::shared_ptr<ThreadState>& ts : copy.threads) {
            write_thread_header(out, ts->ident, false);
            write_frames(out, nullptr, false);
        }
        return;
    }
    stop_the_world(*interp);
    {
        std::lock_guard<std::mutex> g(interp->threads.mutex);
        for (const std::shared_ptr<ThreadState>& ts : copy.threads) {
            write_thread_header(out, ts->ident, false);
            VirtualMachine* tvm = ts->interp == interp.get() ? ts->vm : nullptr;
            write_frames(out, tvm ? tvm->current_frame.load(std::memory_order_acquire) : nullptr, false);
        }
        out.flush();
    }
    start_the_world(*interp);
}

void* watchdog_main(void* arg) {
    std::shared_ptr<WatchdogState> st(std::move(*static_cast<std::shared_ptr<WatchdogState>*>(arg)));
    delete static_cast<std::shared_ptr<WatchdogState>*>(arg);
    for (;;) {
        WatchdogState copy;
        {
            std::unique_lock<std::mutex> lk(st->mutex);
            if (st->cancelled) return nullptr;
            const int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
            const uint64_t room_us = static_cast<uint64_t>(INT64_MAX - now_ns) / 1000;
            if (st->timeout_us < room_us) {
                auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(
                    now_ns + static_cast<int64_t>(st->timeout_us) * 1000));
                st->cond.wait_until(lk, deadline);
            } else {
                st->cond.wait(lk);
            }
            if (st->cancelled) return nullptr;
            copy.header = st->header;
            copy.threads = st->threads;
            copy.interp = st->interp;
            copy.fd = st->fd;
            copy.repeat = st->repeat;
            copy.exit = st->exit;
        }
        std::string text = copy.header;
        format_watched_threads(text, copy);
        write_all(copy.fd, text.data(), text.size());
        if (copy.exit) ::_exit(1);
        if (!copy.repeat) return nullptr;
    }
}

// Takes the armed watchdog out of the slot and tells it to stop; does not
// wait for its thread. Returns the file reference the slot kept.
OwnedRef cancel_watchdog() {
    std::shared_ptr<WatchdogState> st;
    OwnedRef file;
    {
        WatchdogSlot& slot = watchdog_slot();
        std::lock_guard<std::mutex> g(slot.mutex);
        st = std::move(slot.state);
        slot.state.reset();
        file = OwnedRef::adopt(slot.file);
        slot.file = nullptr;
    }
    if (st) {
        {
            std::lock_guard<std::mutex> g(st->mutex);
            st->cancelled = true;
        }
        st->cond.notify_all();
    }
    return file;
}

std::string format_timeout_header(uint64_t us) {
    char buf[96];
    const uint64_t h = us / 3600000000ull, m = (us / 60000000ull) % 60, s = (us / 1000000ull) % 60,
                   u = us % 1000000ull;
    int n;
    if (u != 0)
        n = std::snprintf(buf, sizeof buf, "Timeout (%llu:%02llu:%02llu.%06llu)!\n", static_cast<unsigned long long>(h),
                          static_cast<unsigned long long>(m), static_cast<unsigned long long>(s),
                          static_cast<unsigned long long>(u));
    else
        n = std::snprintf(buf, sizeof buf, "Timeout (%llu:%02llu:%02llu)!\n", static_cast<unsigned long long>(h),
                          static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

ObjResult fh_dump_traceback_later(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 4 + d.bound);
    skip_bound(b, d);
    // timeout is positional only: given by keyword it is an unexpected one.
    if (positional_only_by_keyword(args, "timeout"))
        return unexpected_keyword(vm, d, "timeout");
    OwnedRef timeout_obj = b.required();
    double timeout = 0;
    if (timeout_obj) {
        ObjResult f = to_float_object(vm, timeout_obj.get());
        if (f.is_err()) b.raise(new_type_error(vm, "timeout must be a number (int or float)"));
        else timeout = float_value(f.value());
    }
    OwnedRef repeat_obj = b.pos_or_kw("repeat");
    OwnedRef file = b.pos_or_kw("file");
    OwnedRef exit_obj = b.pos_or_kw("exit");
    bool repeat = take_bool(b, vm, repeat_obj.get(), false);
    bool exit = take_bool(b, vm, exit_obj.get(), false);
    DZ_CHECK(b.finish());
    if (timeout <= 0) return new_value_error(vm, "timeout must be greater than 0");
    DZ_TRY(OutputTarget target, get_output_fd(vm, file.get()));
    const double product = timeout * 1e6;
    uint64_t timeout_us;
    if (!(product > 0)) timeout_us = 0;
    else if (product >= 18446744073709551616.0) timeout_us = ~uint64_t{0};
    else timeout_us = static_cast<uint64_t>(product);
    if (timeout_us == 0) return new_value_error(vm, "timeout must be greater than 0");

    auto st = std::make_shared<WatchdogState>();
    st->timeout_us = timeout_us;
    st->header = format_timeout_header(timeout_us);
    st->fd = target.fd;
    st->repeat = repeat;
    st->exit = exit;
    if (vm.interp) {
        st->interp = registered_interpreter(vm.interp->id);
        std::lock_guard<std::mutex> g(vm.interp->threads.mutex);
        st->threads = vm.interp->threads.states;
    }

    OwnedRef old_file = cancel_watchdog();
    old_file.reset();

    auto* arg = new std::shared_ptr<WatchdogState>(st);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 2u * 1024u * 1024u);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, &watchdog_main, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return new_runtime_error(vm, "unable to start watchdog thread");
    }
    {
        WatchdogSlot& slot = watchdog_slot();
        std::lock_guard<std::mutex> g(slot.mutex);
        // Nothing else arms in between here but another dump_traceback_later
        // racing this one; the later store wins and the other is cancelled.
        if (slot.state) {
            std::lock_guard<std::mutex> g2(slot.state->mutex);
            slot.state->cancelled = true;
            slot.state->cond.notify_all();
        }
        old_file = OwnedRef::adopt(slot.file);
        slot.state = st;
        slot.file = target.file.release();
    }
    old_file.reset();
    return none_result(vm);
}

ObjResult fh_cancel_dump_traceback_later(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    OwnedRef file = cancel_watchdog();
    file.reset();
    return none_result(vm);
}

// ---- user signals ------------------------------------------------------------------

// What the handler of one registered signal reads. A record is never
// changed once published and never freed: register publishes a new one
// (release) before the signal action that can reach it is installed, and a
// handler running on any thread (the one holding the table's mutex
// included) reads it with acquire, so it always sees a whole record.
struct UserSignalRecord {
    int32_t fd;
    bool all_threads;
    bool chain;
    struct sigaction previous;
};

struct UserSignalSlot {
    std::atomic<const UserSignalRecord*> record{nullptr};
    ObjectHeader* file = nullptr;  // owned; under the table mutex
};

UserSignalSlot g_user[64];

std::mutex& user_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void user_signal_handler(int sig);

void install_user_handler(int sig, bool chain, struct sigaction* previous, int* rc) {
    struct sigaction sa {};
    sa.sa_handler = &user_signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = (chain ? SA_NODEFER : SA_RESTART) | SA_ONSTACK;
    *rc = ::sigaction(sig, &sa, previous);
}

void user_signal_handler(int sig) {
    const int saved_errno = errno;
    if (sig < 1 || sig > 63) return;
    const UserSignalRecord* r = g_user[sig].record.load(std::memory_order_acquire);
    if (!r) {
        errno = saved_errno;
        return;
    }
    dump_traceback_signal_safe(r->fd, r->all_threads);
    errno = saved_errno;
    if (!r->chain) return;
    r = g_user[sig].record.load(std::memory_order_acquire);
    if (!r || !r->chain) return;
    ::sigaction(sig, &r->previous, nullptr);
    errno = saved_errno;
    ::raise(sig);
    int rc;
    install_user_handler(sig, true, nullptr, &rc);
    errno = saved_errno;
}

CallResult<int32_t> check_signum(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(int32_t s, services::int_instance_i32(vm, o));
    if (is_fatal_signal(s))
        return new_runtime_error(vm, "signal " + std::to_string(s) + " cannot be registered, use enable() instead");
    if (s < 1 || s > 63) return new_value_error(vm, "signal number out of range");
    return s;
}

bool same_action(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

ObjResult fh_register(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 4 + d.bound);
    skip_bound(b, d);
    if (positional_only_by_keyword(args, "signum"))
        return unexpected_keyword(vm, d, "signum");
    OwnedRef signum_obj = b.required();
    int32_t signum = 0;
    if (signum_obj) {
        CallResult<int32_t> s = services::int_instance_i32(vm, signum_obj.get());
        if (s.is_err()) b.raise(s.take_err());
        else signum = s.value();
    }
    OwnedRef file = b.pos_or_kw("file");
    OwnedRef all = b.pos_or_kw("all_threads");
    OwnedRef chain_obj = b.pos_or_kw("chain");
    bool all_threads = take_bool(b, vm, all.get(), true);
    bool chain = take_bool(b, vm, chain_obj.get(), false);
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t sig, check_signum(vm, signum_obj.get()));
    (void)signum;
    DZ_TRY(OutputTarget target, get_output_fd(vm, file.get()));
    install_fault_signal_stack();
    OwnedRef old_file;
    bool failed = false;
    {
        std::lock_guard<std::mutex> g(user_mutex());
        UserSignalSlot& slot = g_user[sig];
        const UserSignalRecord* cur = slot.record.load(std::memory_order_acquire);
        if (cur) {
            // Already installed: only the record changes; the action keeps
            // the flags it was installed with.
            slot.record.store(new UserSignalRecord{target.fd, all_threads, chain, cur->previous},
                              std::memory_order_release);
        } else {
            struct sigaction before {};
            ::sigaction(sig, nullptr, &before);
            slot.record.store(new UserSignalRecord{target.fd, all_threads, chain, before}, std::memory_order_release);
            struct sigaction replaced {};
            int rc;
            install_user_handler(sig, chain, &replaced, &rc);
            if (rc != 0) {
                slot.record.store(nullptr, std::memory_order_release);
                failed = true;
            } else if (!same_action(before, replaced)) {
                slot.record.store(new UserSignalRecord{target.fd, all_threads, chain, replaced},
                                  std::memory_order_release);
            }
        }
        if (!failed) {
            old_file = OwnedRef::adopt(slot.file);
            slot.file = target.file.release();
        }
    }
    old_file.reset();
    if (failed)
        return new_exception_msg(vm, vm.ctx->exc_OSError,
                                 "Failed to register signal handler for signal " + std::to_string(sig));
    return none_result(vm);
}

ObjResult fh_unregister(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef signum_obj = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t sig, check_signum(vm, signum_obj.get()));
    bool was = false;
    OwnedRef old_file;
    {
        std::lock_guard<std::mutex> g(user_mutex());
        UserSignalSlot& slot = g_user[sig];
        if (const UserSignalRecord* cur = slot.record.load(std::memory_order_acquire)) {
            // The action first, then the record: a handler already running
            // still finds the record it started with.
            ::sigaction(sig, &cur->previous, nullptr);
            slot.record.store(nullptr, std::memory_order_release);
            old_file = OwnedRef::adopt(slot.file);
            slot.file = nullptr;
            was = true;
        }
    }
    old_file.reset();
    return bool_result(vm, was);
}

// ---- test functions ----------------------------------------------------------------

void no_core_dumps() {
    struct rlimit64 rl;
    rl.rlim_cur = 0;
    rl.rlim_max = 0;
    (void)::prlimit64(0, RLIMIT_CORE, &rl, nullptr);
}

ObjResult fh_read_null(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    no_core_dumps();
    volatile uintptr_t address = 0;
    volatile uint32_t word = *reinterpret_cast<volatile uint32_t*>(address);
    (void)word;
    return none_result(vm);
}

ObjResult fh_sigsegv(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_bound(b, d);
    OwnedRef rg = b.pos_or_kw("release_gil");
    (void)take_bool(b, vm, rg.get(), false);
    DZ_CHECK(b.finish());
    no_core_dumps();
    volatile uintptr_t address = 0;
    *reinterpret_cast<volatile uint32_t*>(address) = 0;
    return none_result(vm);
}

ObjResult fh_sigabrt(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    no_core_dumps();
    std::abort();
}

ObjResult fh_sigfpe(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    no_core_dumps();
    ::raise(SIGFPE);
    return none_result(vm);
}

void* fatal_error_thread(void*) { fatal_fault("Fatal Python error: in new thread"); }

ObjResult fh_fatal_error_c_thread(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_bound(b, d);
    DZ_CHECK(b.finish());
    no_core_dumps();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 2u * 1024u * 1024u);
    pthread_t tid;
    if (pthread_create(&tid, &attr, &fatal_error_thread, nullptr) != 0) fatal_fault("failed to spawn thread");
    pthread_attr_destroy(&attr);
    pthread_detach(tid);
    // The whole second, also across signals.
    struct timespec left = {1, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return none_result(vm);
}

constexpr uint32_t kFast = methflags::FASTCALL, kFK = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kFaulthandlerMethods[] = {
    {"dump_traceback", &fh_dump_traceback, kFK,
     "dump_traceback(args, /)\n--\n\nDump the traceback of the current thread, or of all threads if all_threads "
     "is True, into file."},
    {"enable", &fh_enable, kFK, "enable(args, /)\n--\n\nEnable the fault handler."},
    {"disable", &fh_disable, kFast, "disable()\n--\n\nDisable the fault handler."},
    {"is_enabled", &fh_is_enabled, kFast, "is_enabled()\n--\n\nCheck if the handler is enabled."},
    {"dump_traceback_later", &fh_dump_traceback_later, kFK,
     "dump_traceback_later(args, /)\n--\n\nDump the traceback of all threads in timeout seconds,\nor each timeout "
     "seconds if repeat is True. If exit is True, call _exit(1) which is not safe."},
    {"cancel_dump_traceback_later", &fh_cancel_dump_traceback_later, kFast,
     "cancel_dump_traceback_later()\n--\n\nCancel the previous call to dump_traceback_later()."},
    {"register", &fh_register, kFK,
     "register(args, /)\n--\n\nRegister a handler for the signal 'signum': dump the traceback of the current "
     "thread, or of all threads if all_threads is True, into file."},
    {"unregister", &fh_unregister, kFast,
     "unregister(signum, /)\n--\n\nUnregister the handler of the signal 'signum' registered by register()."},
    {"_read_null", &fh_read_null, kFast,
     "_read_null()\n--\n\nRead from NULL, raise a SIGSEGV or SIGBUS signal depending on the platform."},
    {"_sigsegv", &fh_sigsegv, kFK, "_sigsegv(args, /)\n--\n\nRaise a SIGSEGV signal."},
    {"_sigabrt", &fh_sigabrt, kFast, "_sigabrt()\n--\n\nRaise a SIGABRT signal."},
    {"_sigfpe", &fh_sigfpe, kFast, "_sigfpe()\n--\n\nRaise a SIGFPE signal."},
    {"_fatal_error_c_thread", &fh_fatal_error_c_thread, kFast,
     "_fatal_error_c_thread()\n--\n\nCall Py_FatalError() in a new C thread."},
};

}  // namespace

const PyModuleDef kFaulthandlerModuleDef = {
    "faulthandler", kFaulthandlerMethods, static_cast<uint32_t>(std::size(kFaulthandlerMethods)),
    "faulthandler module.", nullptr, nullptr};

}  // namespace dz
