// sys._SandboxStdio: a text stream over one of the process's three
// standard descriptors without the file layer (UTF-8, no buffering of its
// own). Python code cannot construct one; the interpreter makes them with
// new_sandbox_stdio.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "modules/sys/sys_internal.h"
#include "modules/sys/sys_module.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/text/wtf8.h"

namespace dz {
namespace sysmod {

// Gives Python code a minimal text stream over a standard descriptor, with reads and writes going
// straight to the system calls. new_sandbox_stdio moves the names and the descriptor number into
// an instance of a class built on first use. Methods go through bind_self and properties through
// receiver, which rejects objects of another class before the payload is used. The descriptor
// number alone decides the direction: 0 can be read, other values can be written.
struct PySandboxStdio {
    static const ObjectVTable vtable;
    std::string name;
    std::string mode;
    int fd = 0;
};

}  // namespace sysmod

DZ_DEFINE_PAYLOAD(sysmod::PySandboxStdio, nullptr, nullptr);

namespace sysmod {
namespace {

// Declared early because receiver names the class in its error, while the class itself needs the
// methods defined below.
ObjectHeader* sandbox_class();

// One lock for the process, not one per stream, since different instances can read the same
// descriptor 0. It is held for a whole line, so two threads cannot split one between them.
std::mutex g_stdin_lock;

CallResult<PySandboxStdio*> receiver(VirtualMachine& vm, ObjectHeader* self) {
    if (auto* p = payload_of<PySandboxStdio>(self)) return p;
    return new_downcast_type_error(vm, sandbox_class(), self);
}

PyErr os_error(VirtualMachine& vm, std::string_view text) {
    return new_exception_msg(vm, vm.ctx->exc_OSError, text);
}

// Binds the receiver and `extra` more positional arguments.
CallResult<PySandboxStdio*> bind_self(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef* arg,
                                      bool optional) {
    // The three call shapes give these bounds: no argument 1 to 1, a required one 2 to 2, an
    // optional one 1 to 2, with the receiver counted. A required argument must be a str; an
    // omitted optional one leaves `*arg` null.
    ArgBinder b(vm, args, d, optional || !arg ? 1 : 2, arg ? 2 : 1);
    OwnedRef self = b.required();
    if (arg) *arg = optional ? b.optional() : b.str();
    DZ_CHECK(b.finish());
    return receiver(vm, self.get());
}

ObjResult sandbox_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef text;
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, &text, false));
    if (p->fd == 0) return os_error(vm, "not writable");
    // The view points into the str, which `text` keeps alive until the loop is done.
    std::string_view bytes = as_wtf8(text.get());
    const char* at = bytes.data();
    size_t left = bytes.size();
    // write may take fewer bytes than asked: of 10 bytes it may accept 4, and the loop goes on
    // with the remaining 6. A signal that interrupts the call leads to a retry, and empty text
    // makes no system call.
    while (left > 0) {
        ssize_t w = ::write(p->fd, at, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return os_error(vm, std::strerror(errno));
        }
        at += w;
        left -= size_t(w);
    }
    return int_from_i64(int64_t(bytes.size()));
}

ObjResult sandbox_readline(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    OwnedRef size_obj;
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, &size_obj, true));
    int64_t limit = -1;
    // An omitted size and None both leave the limit at -1, which means the whole line. A size that
    // is not an int, or does not fit 64 bits, is refused before the descriptor is looked at.
    if (size_obj && size_obj.get() != vm.ctx->none_value) {
        if (!is_int(size_obj.get()) || !int_to_i64(size_obj.get(), limit))
            return new_downcast_type_error(vm, vm.ctx->int_type, size_obj.get());
    }
    if (p->fd != 0) return os_error(vm, "not readable");
    std::string line;
    {
        std::lock_guard<std::mutex> g(g_stdin_lock);
        for (;;) {
            char c;
            // Reads one byte at a time so that nothing after the newline is consumed; later input
            // stays in the descriptor for the next reader.
            ssize_t n = ::read(0, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return os_error(vm, std::strerror(errno));
            // End of input ends the line without an error: a last line lacking its newline is
            // returned as it is, and with nothing read the result is an empty str.
            if (n == 0) break;
            line += c;
            if (c == '\n') break;
        }
    }
    // Checked on the whole line, as a single byte may be part of a character, and before the cut
    // below, which relies on well-formed UTF-8.
    if (utf8_valid_prefix(line) != line.size()) return os_error(vm, "stream did not contain valid UTF-8");
    // The line is longer than the limit inside this branch, so line[cut] is in range. For the
    // bytes 61 C3 A9 0A and limit 2, line[2] is the continuation byte A9, so the cut moves to 1
    // and leaves "a".
    if (limit >= 1 && size_t(limit) < line.size()) {
        // Cut at the byte limit, moved back to the start of a character.
        size_t cut = size_t(limit);
        while (cut > 0 && (uint8_t(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return new_str(line);
}

ObjResult sandbox_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // There is no buffer to empty, but the binding still rejects extra arguments and a wrong
    // receiver.
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, nullptr, false));
    (void)p;  // descriptors 1 and 2 are written unbuffered
    return none(vm);
}

ObjResult sandbox_fileno(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, nullptr, false));
    return new_int_i32(p->fd);
}

ObjResult sandbox_isatty(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, nullptr, false));
    // isatty returns 0 for a failure as well as for a non-terminal, so both give False.
    return boolean(vm, ::isatty(p->fd) == 1);
}

ObjResult sandbox_readable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, nullptr, false));
    return boolean(vm, p->fd == 0);
}

ObjResult sandbox_writable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(PySandboxStdio * p, bind_self(vm, args, d, nullptr, false));
    return boolean(vm, p->fd != 0);
}

ObjResult prop_name(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySandboxStdio * p, receiver(vm, o));
    return new_str(p->name);
}
ObjResult prop_mode(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySandboxStdio * p, receiver(vm, o));
    return new_str(p->mode);
}
ObjResult prop_encoding(VirtualMachine& vm, ObjectHeader* o) {
    // The answer is constant, yet the receiver is still checked so that the getter fails on
    // objects of another class.
    DZ_CHECK(receiver(vm, o));
    return new_str("utf-8");
}
ObjResult prop_errors(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(PySandboxStdio * p, receiver(vm, o));
    return new_str(p->fd == 2 ? "backslashreplace" : "strict");
}
ObjResult prop_closed(VirtualMachine& vm, ObjectHeader* o) {
    DZ_CHECK(receiver(vm, o));
    // The class has no close method, so a stream cannot become closed.
    return boolean(vm, false);
}

const PyMethodDef kSandboxMethods[] = {
    {"write", &sandbox_write, methflags::METHOD | methflags::O, "write($self, s, /)\n--\n\n"},
    {"readline", &sandbox_readline, methflags::METHOD | methflags::FASTCALL, "readline($self, size=-1, /)\n--\n\n"},
    {"flush", &sandbox_flush, methflags::METHOD | methflags::NOARGS, "flush($self, /)\n--\n\n"},
    {"fileno", &sandbox_fileno, methflags::METHOD | methflags::NOARGS, "fileno($self, /)\n--\n\n"},
    {"isatty", &sandbox_isatty, methflags::METHOD | methflags::NOARGS, "isatty($self, /)\n--\n\n"},
    {"readable", &sandbox_readable, methflags::METHOD | methflags::NOARGS, "readable($self, /)\n--\n\n"},
    {"writable", &sandbox_writable, methflags::METHOD | methflags::NOARGS, "writable($self, /)\n--\n\n"},
};

ObjectHeader* sandbox_class() {
    // Built on the first call and shared from then on; the initialisation of a local static runs
    // once even when threads race.
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "sys._SandboxStdio";
        rec.doc = "A text stream over a standard descriptor, without the file layer.";
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(PySandboxStdio);
        rec.methods = kSandboxMethods;
        rec.method_count = uint32_t(std::size(kSandboxMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        // The descriptor factory is a hook that can be unset, in which case the class is built
        // without these properties.
        if (auto make = type_services().new_getset_descriptor) {
            const std::pair<const char*, DescrGetter> props[] = {{"name", &prop_name},
                                                                 {"mode", &prop_mode},
                                                                 {"encoding", &prop_encoding},
                                                                 {"errors", &prop_errors},
                                                                 {"closed", &prop_closed}};
            for (const auto& [name, get] : props)
                if (OwnedRef g = make(c, name, get, nullptr)) type_set_attr(c, intern_str(name), std::move(g));
        }
        // Comes last, after the methods and properties have been put on the class.
        finish_type_init(c, "sys");
        return c;
    }();
    return cls;
}

}  // namespace
}  // namespace sysmod

// Gives other source files access to the class, whose builder has internal linkage.
ObjectHeader* sandbox_stdio_class() { return sysmod::sandbox_class(); }

OwnedRef new_sandbox_stdio(VirtualMachine& vm, int fd, std::string_view name, std::string_view mode) {
    (void)vm;
    // The strings are copied, so the caller's views need not outlive the call. The descriptor is
    // stored unchecked and is not closed by this type; passing 0, 1 or 2 is up to the caller.
    sysmod::PySandboxStdio s;
    s.name = std::string(name);
    s.mode = std::string(mode);
    s.fd = fd;
    return alloc_instance(std::move(s), OwnedRef::borrow(sysmod::sandbox_class()));
}

}  // namespace dz
