// OSError: construction picks the subclass for an errno, the errno /
// strerror / filename / filename2 / characters_written attributes, and str().
#include <cerrno>

#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/func_args.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_class.h"

namespace dz {

namespace {

// The subclass of OSError for an errno value (null: OSError itself).
ObjectHeader* subclass_for_errno(CoreContext& c, int64_t e) {
    switch (e) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EALREADY:
        case EINPROGRESS: return c.exc_BlockingIOError;
        case ECHILD: return c.exc_ChildProcessError;
        case EPIPE:
        case ESHUTDOWN: return c.exc_BrokenPipeError;
        case ECONNABORTED: return c.exc_ConnectionAbortedError;
        case ECONNREFUSED: return c.exc_ConnectionRefusedError;
        case ECONNRESET: return c.exc_ConnectionResetError;
        case EEXIST: return c.exc_FileExistsError;
        case ENOENT: return c.exc_FileNotFoundError;
        case EISDIR: return c.exc_IsADirectoryError;
        case ENOTDIR: return c.exc_NotADirectoryError;
        case EINTR: return c.exc_InterruptedError;
        case EACCES:
        case EPERM: return c.exc_PermissionError;
        case ESRCH: return c.exc_ProcessLookupError;
        case ETIMEDOUT: return c.exc_TimeoutError;
        default: return nullptr;
    }
}

ObjResult os_error_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    CoreContext& c = *vm.ctx;
    ObjectHeader* target = cls;
    int64_t e;
    if (cls == c.exc_OSError && args.npos() >= 2 && is_int(args.args[0]) && int_to_i64(args.args[0], e))
        if (ObjectHeader* sub = subclass_for_errno(c, e)) target = sub;
    return exception_new(vm, target, args);
}

VoidResult os_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyBaseException>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __init__");
    uint32_t n = args.npos();
    std::vector<OwnedRef> a;
    for (uint32_t i = 0; i < n; ++i) a.push_back(OwnedRef::borrow(args.args[i]));
    DZ_CHECK(exception_init(vm, self, args));
    if (n < 2 || n > 5) return {};
    int64_t written = -1;
    if (self->type_obj() == vm.ctx->exc_BlockingIOError && n >= 3) {
        DZ_TRY(int32_t w, to_isize_index(vm, a[2].get()));
        written = w;
    }
    OwnedRef displaced[4];  // released after the lock
    {
        WriteGuard g(p->lock);
        displaced[0] = exchange_field(p->os_errno, a[0].get());
        displaced[1] = exchange_field(p->os_strerror, a[1].get());
        if (n >= 3 && written < 0) displaced[2] = exchange_field(p->os_filename, a[2].get());
        if (n == 5) displaced[3] = exchange_field(p->os_filename2, a[4].get());
        p->os_written = written;
    }
    if (n >= 3 && written < 0) {
        // With a filename the arguments shown are (errno, strerror).
        OwnedRef two = new_tuple_pair(a[0].clone(), a[1].clone());
        exception_replace_args(*p, std::move(two));
    }
    return {};
}

ObjResult os_error_str(VirtualMachine& vm, ObjectHeader* self) {
    auto* p = payload_of<PyBaseException>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __str__");
    OwnedRef eno, msg, f1, f2;
    {
        ReadGuard g(p->lock);
        eno = OwnedRef::borrow(p->os_errno);
        msg = OwnedRef::borrow(p->os_strerror);
        f1 = OwnedRef::borrow(p->os_filename);
        f2 = OwnedRef::borrow(p->os_filename2);
    }
    auto text = [&](ObjectHeader* o, bool repr) -> CallResult<std::string> {
        DZ_TRY(OwnedRef s, repr ? object_repr(vm, o) : object_str(vm, o));
        return std::string(as_wtf8(s.get()));
    };
    ObjectHeader* none = vm.ctx->none_value;
    if (f1 && f1.get() != none && eno && msg) {
        DZ_TRY(std::string e, text(eno.get(), false));
        DZ_TRY(std::string m, text(msg.get(), false));
        DZ_TRY(std::string a, text(f1.get(), true));
        if (f2 && f2.get() != none) {
            DZ_TRY(std::string b, text(f2.get(), true));
            return str_object_from_wtf8(fmt::format("[Errno {}] {}: {} -> {}", e, m, a, b));
        }
        return str_object_from_wtf8(fmt::format("[Errno {}] {}: {}", e, m, a));
    }
    if (eno && msg && eno.get() != none && msg.get() != none) {
        DZ_TRY(std::string e, text(eno.get(), false));
        DZ_TRY(std::string m, text(msg.get(), false));
        return str_object_from_wtf8(fmt::format("[Errno {}] {}", e, m));
    }
    return exception_str(vm, self);
}

template <ObjectHeader* PyBaseException::*F>
ObjResult field_get(VirtualMachine& vm, ObjectHeader* o) {
    return exception_field_get(vm, o, F);
}
template <ObjectHeader* PyBaseException::*F>
VoidResult field_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    return exception_field_set(vm, o, F, value);
}
template <ObjectHeader* PyBaseException::*F>
void add_field_property(ObjectHeader* cls, const char* name) {
    add_exception_property(cls, name, &field_get<F>, &field_set<F>);
}

ObjResult written_get(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyBaseException>(o);
    if (!p) return new_type_error(vm, "unexpected payload for __get__");
    int64_t w;
    {
        ReadGuard g(p->lock);
        w = p->os_written;
    }
    if (w < 0) return new_attribute_error(vm, "characters_written");
    return int_from_i64(w);
}
VoidResult written_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    auto* p = payload_of<PyBaseException>(o);
    if (!p) return new_type_error(vm, "unexpected payload for __set__");
    if (!value) {
        WriteGuard g(p->lock);
        if (p->os_written < 0) return new_attribute_error(vm, "characters_written");
        p->os_written = -1;
        return {};
    }
    DZ_TRY(int32_t w, to_isize_index(vm, value));
    WriteGuard g(p->lock);
    p->os_written = w;
    return {};
}

void add_os_error_properties(ObjectHeader* cls) {
    add_field_property<&PyBaseException::os_filename2>(cls, "filename2");
    add_exception_property(cls, "characters_written", &written_get, &written_set);
    add_field_property<&PyBaseException::os_errno>(cls, "errno");
    add_field_property<&PyBaseException::os_strerror>(cls, "strerror");
    add_field_property<&PyBaseException::os_filename>(cls, "filename");
}

void fill_os_error_slots(TypeSlotRecord& r) {
    r.tp_new = &os_error_new;
    r.tp_init = &os_error_init;
    r.tp_str = &os_error_str;
}
// The subclasses set OSError's constructor themselves.
void fill_os_error_subclass_slots(TypeSlotRecord& r) { r.tp_new = &os_error_new; }

}  // namespace


DZ_REGISTER_CLASS_SLOTS(exc_OSError, fill_os_error_slots);
DZ_REGISTER_CLASS_FINISHER(exc_OSError, add_os_error_properties);
#define DZ_OS_SUB(name) DZ_REGISTER_CLASS_SLOTS(exc_##name, fill_os_error_subclass_slots)
DZ_OS_SUB(BlockingIOError);
DZ_OS_SUB(ChildProcessError);
DZ_OS_SUB(ConnectionError);
DZ_OS_SUB(BrokenPipeError);
DZ_OS_SUB(ConnectionAbortedError);
DZ_OS_SUB(ConnectionRefusedError);
DZ_OS_SUB(ConnectionResetError);
DZ_OS_SUB(FileExistsError);
DZ_OS_SUB(FileNotFoundError);
DZ_OS_SUB(InterruptedError);
DZ_OS_SUB(IsADirectoryError);
DZ_OS_SUB(NotADirectoryError);
DZ_OS_SUB(PermissionError);
DZ_OS_SUB(ProcessLookupError);
DZ_OS_SUB(TimeoutError);
#undef DZ_OS_SUB

}  // namespace dz
