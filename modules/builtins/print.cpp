// print and the stand-in standard streams the process entry installs
// in sys until the io stack exists.
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "modules/builtins/builtins.h"
#include "modules/builtins/builtins_internal.h"
#include "modules/registry.h"
#include "modules/sys/sys_module.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "types/text/str.h"
#include "vm/exceptions/display.h"

namespace dz {

// Sends text to stream objects through their write method and supplies simple streams for
// descriptors 1 and 2. builtin_print sorts out the keywords and the target, then print_to_file
// writes piece by piece. For a stream made here those calls land in stream_write, which collects
// output for descriptor 1 in one process-wide string and sends the rest straight out.
// g_stdout_lock guards that string: flush_stdout_locked expects it to be held, while
// flush_standard_streams takes it. make_standard_stream_module puts the streams into the sys
// module.
ObjResult sys_stdout(VirtualMachine& vm) {
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.stdout");
    ObjResult r = get_attr_str(vm, vm.sys_module, "stdout");
    if (r.is_err()) return new_runtime_error(vm, "lost sys.stdout");
    return r;
}

// write is looked up once and called for each piece: two objects make four calls, for the first
// object, sep, the second object and end. With n == 0 only end is written. A null sep or end
// stands for a space or a newline.
VoidResult print_to_file(VirtualMachine& vm, ObjectHeader* stream, ObjectHeader* const* objects, size_t n,
                         ObjectHeader* sep, ObjectHeader* end, bool flush) {
    DZ_TRY(OwnedRef write, get_attr_str(vm, stream, "write"));
    OwnedRef sep_str = sep ? OwnedRef::borrow(sep) : OwnedRef::borrow(vm.ctx->latin1_char_cache[' ']);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            DZ_TRY(OwnedRef ignored, call_one_arg(vm, write.get(), sep_str.get()));
        }
        // str() runs just before its own write, so when it fails, the earlier objects and the
        // separator have already been written.
        DZ_TRY(OwnedRef s, object_str(vm, objects[i]));
        DZ_TRY(OwnedRef ignored, call_one_arg(vm, write.get(), s.get()));
    }
    OwnedRef end_str = end ? OwnedRef::borrow(end) : OwnedRef::borrow(vm.ctx->latin1_char_cache['\n']);
    DZ_TRY(OwnedRef ignored, call_one_arg(vm, write.get(), end_str.get()));
    if (flush) {
        DZ_TRY(OwnedRef ignored, call_method0(vm, stream, "flush"));
    }
    return {};
}

ObjResult builtin_print(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) args.args.drop_front();
    std::vector<OwnedRef> objects = args.args.take_all();
    OwnedRef sep = args.kwargs.take("sep");
    OwnedRef end = args.kwargs.take("end");
    OwnedRef file = args.kwargs.take("file");
    OwnedRef flush = args.kwargs.take("flush");
    // The four known names have been taken out, so a keyword still present is an error.
    DZ_CHECK(unexpected_keyword_error(vm, args.kwargs, d));
    ObjectHeader* none = vm.ctx->none_value;
    // None selects the default for sep, end and file, which a null reference marks from here on.
    // flush needs no such case, as None is false anyway.
    if (sep.get() == none) sep = OwnedRef();
    if (end.get() == none) end = OwnedRef();
    if (file.get() == none) file = OwnedRef();
    if (sep && !is_str(sep.get())) return new_downcast_type_error(vm, vm.ctx->str_type, sep.get());
    if (end && !is_str(end.get())) return new_downcast_type_error(vm, vm.ctx->str_type, end.get());
    bool do_flush = false;
    if (flush) {
        DZ_TRY(do_flush, object_is_true(vm, flush.get()));
    }
    // sys.stdout is looked up on each call without a file, so a replaced stream takes effect with
    // the next print.
    if (!file) {
        DZ_TRY(file, sys_stdout(vm));
    }
    // Plain pointers for print_to_file; objects keeps the references alive until the call is over.
    std::vector<ObjectHeader*> raw;
    raw.reserve(objects.size());
    for (auto& o : objects) raw.push_back(o.get());
    DZ_CHECK(print_to_file(vm, file.get(), raw.data(), raw.size(), sep.get(), end.get(), do_flush));
    return none_result(vm);
}

// ---- Stand-in standard streams ------------------------------------------------------------
// Until the io stack exists, sys.stdout and sys.stderr are namespaces with
// a write and a flush function bound to the descriptor number. Output to
// descriptor 1 is buffered: up to the end of a line on a terminal, else in
// blocks of 8 KiB (one system call per line would make printing to a pipe
// hundreds of times slower); it is also written out on flush, before
// anything goes to descriptor 2, and at exit. Threads print through one lock.
namespace {

std::mutex g_stdout_lock;
// Bytes accepted for descriptor 1 and not yet written. Read and changed only while g_stdout_lock
// is held.
std::string g_stdout_buffer;
constexpr size_t kStdoutBlock = 8192;

bool stdout_is_terminal() {
    // Asked once and remembered, so redirecting descriptor 1 later does not change the way of
    // buffering.
    static const bool tty = ::isatty(1) == 1;
    return tty;
}

// The caller must hold g_stdout_lock. Declared ahead because stream_write uses it before its
// definition.
bool flush_stdout_locked();

// write may accept a part only: when 4 of 10 bytes are taken, the next round starts at p + 4 with
// n = 6. A call interrupted by a signal is repeated; any other error returns false, with the
// earlier parts already out.
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// self is the descriptor number that make_stream bound to the function.
int stream_fd(ObjectHeader* self) {
    int64_t fd = 1;
    int_to_i64(self, fd);
    return static_cast<int>(fd);
}

PyErr write_failed(VirtualMachine& vm) {
    return new_exception_msg(vm, vm.ctx->exc_OSError, "write to a standard stream failed");
}

ObjResult stream_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    // A view into text, which therefore has to stay alive until the bytes are buffered or written.
    std::string_view bytes = as_wtf8(text.get());
    int fd = stream_fd(self.get());
    if (fd == 1) {
        std::lock_guard<std::mutex> g(g_stdout_lock);
        g_stdout_buffer.append(bytes);
        // On a terminal a newline anywhere in the new text sends the whole buffer, also what
        // follows the newline. Otherwise the size decides: with 8000 bytes held, 300 more make
        // 8300 >= 8192, and all 8300 go out.
        bool full = stdout_is_terminal() ? bytes.find('\n') != std::string_view::npos
                                         : g_stdout_buffer.size() >= kStdoutBlock;
        // The lock is held at this point; flush_standard_streams would try to lock the same mutex
        // again.
        if (full && !flush_stdout_locked()) return write_failed(vm);
    } else {
        // Pending standard output goes first, which keeps the order when both descriptors lead to
        // the same place. If that flush fails, the new text is not written.
        if (!flush_standard_streams() || !write_all(fd, bytes.data(), bytes.size())) return write_failed(vm);
    }
    // Counts code points, not bytes: an "é" and a newline give 2 although three bytes were sent.
    return int_from_i64(text_char_len(str_payload(text.get())->text));
}

ObjResult stream_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    // The flush of either stream empties the one shared buffer; descriptor 2 has none of its own.
    if (!flush_standard_streams()) return write_failed(vm);
    return none_result(vm);
}

const PyMethodDef kStreamWrite = {"write", &stream_write, methflags::O, "write(text, /)\n--\n\n"};
const PyMethodDef kStreamFlush = {"flush", &stream_flush, methflags::NOARGS, "flush()\n--\n\n"};

// A failure goes to fatal_fault, so the caller has no error to handle.
OwnedRef make_stream(VirtualMachine& vm, int fd) {
    ObjResult ns = new_simple_namespace(vm);
    if (ns.is_err()) fatal_fault("standard streams: namespace creation failed");
    OwnedRef stream = ns.take();
    OwnedRef fdobj = new_int_i32(fd);
    // Each function gets its own reference to the descriptor number through clone.
    OwnedRef w = new_builtin_function(vm, &kStreamWrite, fdobj.clone());
    OwnedRef f = new_builtin_function(vm, &kStreamFlush, fdobj.clone());
    if (set_attr(vm, stream.get(), intern_str("write"), w.get()).is_err() ||
        set_attr(vm, stream.get(), intern_str("flush"), f.get()).is_err())
        fatal_fault("standard streams: attribute store failed");
    return stream;
}

}  // namespace

namespace {
bool flush_stdout_locked() {
    bool ok = write_all(1, g_stdout_buffer.data(), g_stdout_buffer.size());
    // Cleared after a failed write too, so the next flush does not send the same bytes again.
    g_stdout_buffer.clear();
    return ok;
}
}  // namespace

// Takes the lock itself, so it must not be called with g_stdout_lock held: one thread cannot lock
// a std::mutex twice.
bool flush_standard_streams() {
    std::lock_guard<std::mutex> g(g_stdout_lock);
    return flush_stdout_locked();
}

OwnedRef make_standard_stream_module(VirtualMachine& vm, ObjectHeader* builtins) {
    OwnedRef sys = make_sys_module(vm);
    OwnedRef out = make_stream(vm, 1);
    OwnedRef err = make_stream(vm, 2);
    // Each stream is stored under two names, so a program that replaces sys.stdout can restore it
    // from sys.__stdout__. The plain pointers are kept valid by out and err.
    const std::pair<const char*, ObjectHeader*> attrs[] = {
        {"stdout", out.get()}, {"stderr", err.get()}, {"__stdout__", out.get()}, {"__stderr__", err.get()}};
    for (const auto& [name, v] : attrs)
        if (set_attr(vm, sys.get(), intern_str(name), v).is_err()) fatal_fault("standard streams: store failed");
    OwnedRef hook = new_sys_excepthook(vm, sys.get());
    if (set_attr(vm, sys.get(), intern_str("excepthook"), hook.get()).is_err() ||
        set_attr(vm, sys.get(), intern_str("__excepthook__"), hook.get()).is_err())
        fatal_fault("standard streams: store failed");
    // sys.modules holds the two modules that exist, so importing them works.
    OwnedRef modules = new_dict_object();
    if (dict_set_item(vm, modules.get(), intern_str("sys"), sys.get()).is_err() ||
        dict_set_item(vm, modules.get(), intern_str("builtins"), builtins).is_err() ||
        set_attr(vm, sys.get(), intern_str("modules"), modules.get()).is_err())
        fatal_fault("standard streams: store failed");
    return sys;
}

}  // namespace dz
