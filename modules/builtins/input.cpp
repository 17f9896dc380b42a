// input(): one line from sys.stdin, or from the terminal when both standard
// streams are the process's terminal descriptors.
//
// On the terminal path the line editor (libedit, when the build has it)
// shows the prompt and edits the line in raw mode, with a history of the
// lines entered; without it, or on a terminal it cannot drive (TERM dumb,
// cons25, emacs), the prompt goes to descriptor 1 and one line is read from
// descriptor 0 with the terminal driver's own editing. The program's pending
// output is flushed first, so the prompt never appears before text printed
// earlier.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "modules/builtins/builtins.h"
#include "modules/builtins/builtins_internal.h"
#include "modules/posix/os_call.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/signals/signals.h"
#include "types/bytes/bytes.h"
#include "types/text/wtf8.h"

#ifdef DZ_HAVE_LIBEDIT
#include <histedit.h>

#include <cstdio>
#include <mutex>
#endif

namespace dz {

namespace {

// The attribute of sys, or RuntimeError "lost sys.<name>".
ObjResult sys_stream(VirtualMachine& vm, const char* name) {
    if (vm.sys_module) {
        ObjResult r = get_attr_str(vm, vm.sys_module, name);
        if (r.ok()) return r;
    }
    return new_runtime_error(vm, std::string("lost sys.") + name);
}

PyErr eof_error_without_arguments(VirtualMachine& vm) {
    ObjResult e = call_no_args(vm, vm.ctx->exc_EOFError);
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

// Whether stream.fileno() is the descriptor `fd`; any failure counts as no.
bool fd_matches(VirtualMachine& vm, ObjectHeader* stream, int64_t fd) {
    ObjResult r = call_method0(vm, stream, "fileno");
    if (r.is_err()) return false;
    int64_t v = 0;
    return is_int(r.value()) && int_to_i64(r.value(), v) && v == fd;
}

void flush_dropping_errors(VirtualMachine& vm, ObjectHeader* stream) {
    ObjResult r = call_method0(vm, stream, "flush");
    (void)r;
}

// A blocking call with the thread counted as quiescent; errno survives.
template <class F>
auto detached_call(F&& call) {
    quiescent_detach();
    auto r = call();
    int saved = errno;
    quiescent_attach();
    errno = saved;
    return r;
}

bool write_all_fd(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t w = ::write(fd, s.data(), s.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        s.remove_prefix(static_cast<size_t>(w));
    }
    return true;
}

// One line from descriptor 0 (its line end kept), read a byte at a time so
// nothing after the line is consumed. Empty at end of input. Signal
// handlers run between interrupted reads (SIGINT's raises KeyboardInterrupt).
CallResult<std::string> read_fd0_line(VirtualMachine& vm) {
    std::string line;
    for (;;) {
        char c;
        int err = 0;
        DZ_TRY(ssize_t got, retry_on_eintr(vm, [&] { return detached_call([&] { return ::read(0, &c, 1); }); }, err));
        if (got < 0) return os_error_from_errno(vm, err);
        if (got == 0) return line;
        line.push_back(c);
        if (c == '\n') return line;
    }
}

// The line's text: UTF-8, with undecodable bytes kept as lone surrogates.
ObjResult line_text(VirtualMachine& vm, std::string bytes) {
    if (utf8_valid_prefix(bytes) == bytes.size()) return new_str(bytes);
    OwnedRef raw = new_bytes(std::move(bytes));
    OwnedRef enc = new_str("utf-8");
    OwnedRef errors = new_str("surrogateescape");
    ObjectHeader* argv[2] = {enc.get(), errors.get()};
    return call_method_by_name(vm, raw.get(), "decode", argv, 2);
}

bool has_lone_surrogate(std::string_view wtf8) { return utf8_valid_prefix(wtf8) != wtf8.size(); }

// A terminal the line editor cannot drive (TERM, ignoring case).
bool unsupported_terminal() {
    const char* term = std::getenv("TERM");
    if (!term) return false;
    std::string t(term);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return t == "dumb" || t == "cons25" || t == "emacs";
}

#ifdef DZ_HAVE_LIBEDIT
// The line editor: one per process, made on first use, with its history.
// Only one thread at a time reads the terminal through it.
std::mutex g_editor_lock;
EditLine* g_editor = nullptr;
History* g_history = nullptr;
std::string g_editor_prompt;

char* editor_prompt(EditLine*) { return const_cast<char*>(g_editor_prompt.c_str()); }

bool editor_ready() {
    if (g_editor) return true;
    g_editor = el_init("diduzad", stdin, stdout, stderr);
    if (!g_editor) return false;
    g_history = history_init();
    if (g_history) {
        HistEvent ev;
        history(g_history, &ev, H_SETSIZE, 1000);
        el_set(g_editor, EL_HIST, history, g_history);
    }
    el_set(g_editor, EL_EDITOR, "emacs");
    // While a line is edited the terminal keeps line feeds as they are:
    // the editor's default maps them to carriage returns (INLCR), and lines
    // typed ahead reach the queue in that mode, so a later read of
    // sys.stdin would get them ending in "\r" instead of "\n".
    el_set(g_editor, EL_SETTY, "-d", "-inlcr", nullptr);
    el_set(g_editor, EL_PROMPT, &editor_prompt);
    return true;
}

// One edited line (without its line end); null result: end of input. The
// editor switches the terminal to raw mode for the read and restores it.
CallResult<std::optional<std::string>> edited_line(VirtualMachine& vm, ObjectHeader* prompt) {
    // Another thread may hold the terminal: wait for it detached.
    std::unique_lock<std::mutex> g(g_editor_lock, std::defer_lock);
    if (!g.try_lock()) detached_call([&] {
        g.lock();
        return 0;
    });
    if (!editor_ready()) return new_exception_msg(vm, vm.ctx->exc_OSError, "line editor unavailable");
    g_editor_prompt = prompt ? std::string(as_wtf8(prompt)) : std::string();
    for (;;) {
        int count = 0;
        const char* line = detached_call([&] { return el_gets(g_editor, &count); });
        int err = errno;
        if (line && count > 0) {
            std::string text(line, static_cast<size_t>(count));
            if (!text.empty() && text.back() == '\n') text.pop_back();
            if (!text.empty() && g_history) {
                HistEvent ev;
                history(g_history, &ev, H_ENTER, text.c_str());
            }
            return std::optional<std::string>(std::move(text));
        }
        if (count == 0) return std::optional<std::string>();
        if (err == EINTR) {
            // The interrupt key runs SIGINT's handler (KeyboardInterrupt);
            // a handler that returns lets the read start again.
            std::fputs("\n", stdout);
            std::fflush(stdout);
            DZ_CHECK(check_signals(vm));
            continue;
        }
        return new_exception_msg(vm, vm.ctx->exc_OSError, std::strerror(err));
    }
}
#endif

// The terminal path: prompt on descriptor 1, one line from descriptor 0.
ObjResult terminal_input(VirtualMachine& vm, ObjectHeader* prompt) {
#ifdef DZ_HAVE_LIBEDIT
    if (!unsupported_terminal()) {
        DZ_TRY(std::optional<std::string> edited, edited_line(vm, prompt));
        if (!edited) return eof_error_without_arguments(vm);
        return line_text(vm, std::move(*edited));
    }
#endif
    if (prompt && !write_all_fd(1, as_wtf8(prompt))) return os_error_from_errno(vm, errno);
    DZ_TRY(std::string line, read_fd0_line(vm));
    if (line.empty()) return eof_error_without_arguments(vm);
    if (line.back() == '\n') line.pop_back();
    return line_text(vm, std::move(line));
}

// The stand-in entry has no sys.stdin: the line comes from descriptor 0.
ObjResult descriptor_input(VirtualMachine& vm, ObjectHeader* prompt) {
    if (prompt) {
        DZ_TRY(OwnedRef out, sys_stream(vm, "stdout"));
        ObjectHeader* argv[1] = {prompt};
        DZ_TRY(OwnedRef ignored, call_method_by_name(vm, out.get(), "write", argv, 1));
    }
    if (ObjResult out = sys_stream(vm, "stdout"); out.ok()) flush_dropping_errors(vm, out.value());
    DZ_TRY(std::string line, read_fd0_line(vm));
    if (line.empty()) return new_exception_msg(vm, vm.ctx->exc_EOFError, "EOF when reading a line");
    if (line.back() == '\n') line.pop_back();
    return line_text(vm, std::move(line));
}

}  // namespace

ObjResult builtin_input(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef prompt = b.optional();
    DZ_CHECK(b.finish());
    if (prompt && !is_str(prompt.get())) return new_downcast_type_error(vm, vm.ctx->str_type, prompt.get());

    ObjResult in = sys_stream(vm, "stdin");
    // The stand-in sys of the provisional entry has no stdin.
    if (in.is_err() && !vm.bootstrapped) return descriptor_input(vm, prompt.get());
    DZ_TRY(OwnedRef stdin_stream, std::move(in));
    DZ_TRY(OwnedRef stdout_stream, sys_stream(vm, "stdout"));
    DZ_TRY(OwnedRef stderr_stream, sys_stream(vm, "stderr"));
    flush_dropping_errors(vm, stderr_stream.get());

    bool terminal = fd_matches(vm, stdin_stream.get(), 0) && fd_matches(vm, stdout_stream.get(), 1) &&
                    ::isatty(0) == 1 && ::getsid(0) != ::getpid();
    if (terminal && (!prompt || !has_lone_surrogate(as_wtf8(prompt.get())))) {
        // Text the program wrote before must show before the prompt.
        flush_dropping_errors(vm, stdout_stream.get());
        return terminal_input(vm, prompt.get());
    }

    if (prompt) {
        ObjectHeader* argv[1] = {prompt.get()};
        DZ_TRY(OwnedRef ignored, call_method_by_name(vm, stdout_stream.get(), "write", argv, 1));
    }
    flush_dropping_errors(vm, stdout_stream.get());
    DZ_TRY(OwnedRef line, call_method0(vm, stdin_stream.get(), "readline"));
    if (is_str(line.get())) {
        std::string_view text = as_wtf8(line.get());
        if (text.empty()) return new_exception_msg(vm, vm.ctx->exc_EOFError, "EOF when reading a line");
        if (text.back() != '\n') return line;
        return str_object_from_wtf8(std::string(text.substr(0, text.size() - 1)));
    }
    if (is_bytes(line.get())) {
        std::string_view raw = bytes_view(line.get());
        if (raw.empty()) return new_exception_msg(vm, vm.ctx->exc_EOFError, "EOF when reading a line");
        if (raw.back() != '\n') return line;
        return new_bytes(std::string(raw.substr(0, raw.size() - 1)));
    }
    return new_type_error(vm, "object.readline() returned non-string");
}

}  // namespace dz
