// OSError: construction picks the subclass for an errno, the errno /
// strerror / filename / filename2 / characters_written attributes, and str().
#include <cerrno>

#include <fmt/format.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/class_slots.h"
#include "runtime/call/binding.h"
#include "runtime/call/func_args.h"
#include "runtime/call/method_def.h"
#include "runtime/object/alloc.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "vm/exceptions/exception.h"
#include "vm/exceptions/exception_class.h"

namespace dz {

namespace {

// The subclass of OSError for an errno value (null: OSError itself).
ObjectHeader* subclass_for_errno(CoreContext& c, int64_t e) {
    switch (e) {
        // Where EWOULDBLOCK has the same value as EAGAIN, a second label would be a duplicate case
        // and fail to compile, hence the preprocessor test.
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

// Declared ahead because os_error_use_init compares slots with the addresses of these two
// functions.
ObjResult os_error_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args);
VoidResult os_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args);

// A class whose own __init__ (not OSError's) does the initialisation: a
// Python subclass defining __init__ but not __new__.
bool os_error_use_init(ObjectHeader* cls) {
    const TypeSlotRecord& s = type_payload(cls)->slots;
    InitFunc init = slot_get(s.tp_init);
    // An empty tp_init slot counts as a foreign initialiser too. The answer decides which of
    // os_error_new and os_error_init fills the instance, so both must ask this same question;
    // otherwise the fields would be filled twice or not at all.
    return (!init || init != &os_error_init) && slot_get(s.tp_new) == &os_error_new;
}

PyErr no_keywords_error(VirtualMachine& vm, ObjectHeader* cls) {
    return new_type_error(vm, fmt::format("{}() takes no keyword arguments", type_short_name(cls)));
}

// A value BlockingIOError takes as characters_written: anything with a
// number conversion slot or an int payload.
bool number_like(ObjectHeader* o) {
    // This is only a filter. The caller still converts the value and checks its range, and treats
    // it as a file name if the conversion fails.
    if (is_int(o)) return true;
    const TypeSlotRecord& s = type_payload(o->type_obj())->slots;
    return slot_get(s.as_number.nb_index) || slot_get(s.as_number.nb_int) || slot_get(s.as_number.nb_float);
}

// Fills the fields from the positional arguments and sets args: with a file
// name the arguments shown are (errno, strerror).
VoidResult os_error_init_body(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    auto* p = payload_of<PyBaseException>(self);
    if (!p) return new_type_error(vm, "unexpected payload for __init__");
    uint32_t n = args.npos();
    std::vector<OwnedRef> a;
    for (uint32_t i = 0; i < n; ++i) a.push_back(OwnedRef::borrow(args.args[i]));
    // With fewer than two or more than five arguments only args is set: OSError('x') leaves errno
    // and strerror untouched.
    bool fields = n >= 2 && n <= 5;
    int64_t written = -1;
    bool has_filename = false;
    if (fields && n >= 3) {
        ObjectHeader* f = a[2].get();
        bool took_written = false;
        // The test is for the exact class, so in a subclass of BlockingIOError the third argument
        // is a file name even when it is a number.
        if (self->type_obj() == vm.ctx->exc_BlockingIOError && f != vm.ctx->none_value && number_like(f)) {
            // The conversion may run Python code, so it is done before the lock is taken. Its
            // error is dropped, and the value then stays a file name.
            ObjResult idx = to_index_int(vm, f);
            int64_t w;
            if (idx.ok() && int_to_i64(idx.value(), w) && w >= INT32_MIN && w <= INT32_MAX) {
                written = w;
                took_written = true;
            }
        }
        has_filename = !took_written && f != vm.ctx->none_value;
    }
    // Declared outside the guarded block so that the old values outlive the guard. Dropping a last
    // reference can run a finaliser, which might read this same exception and need the lock.
    OwnedRef displaced[5];  // released after the lock
    if (fields) {
        WriteGuard g(p->lock);
        displaced[0] = exchange_field(p->os_errno, a[0].get());
        displaced[1] = exchange_field(p->os_strerror, a[1].get());
        if (n >= 3) {
            bool took_written = written >= 0;
            displaced[2] = exchange_field(p->os_filename, took_written ? nullptr : a[2].get());
            if (took_written) displaced[3] = exchange_field(p->os_filename2, nullptr);
        }
        // The second file name is the fifth argument and counts only beside a first one. No field
        // takes the fourth argument; os_error_reduce puts None in that place.
        if (has_filename && n == 5 && a[4].get() != vm.ctx->none_value)
            displaced[4] = exchange_field(p->os_filename2, a[4].get());
        // Stored even when no count was given, so that running the initialiser again with two to
        // five arguments clears an earlier count. written_get reports a negative value as a
        // missing attribute.
        p->os_written = written;
    }
    // For example, (2, 'No such file', 'a.txt') leaves args as (2, 'No such file') and 'a.txt' in
    // the filename field. BlockingIOError with a count of 5 as third argument, or a file name of
    // None, keeps all its arguments in args.
    if (has_filename) {
        exception_replace_args(*p, new_tuple_pair(a[0].clone(), a[1].clone()));
        return {};
    }
    exception_replace_args(*p, new_tuple_from_vec(std::move(a)));
    return {};
}

ObjResult os_error_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    // The object is made empty here, and the arguments, keywords included, are left for the
    // subclass's __init__ to interpret. The fields are filled when that method calls up to
    // os_error_init.
    if (os_error_use_init(cls)) {
        FuncArgs none;
        return exception_new(vm, cls, none);
    }
    if (!args.kwargs.empty()) return no_keywords_error(vm, cls);
    CoreContext& c = *vm.ctx;
    uint32_t n = args.npos();
    int64_t e;
    // Only a class with this short name is redirected, which also ends the recursion: OSError(2,
    // 'x') maps ENOENT to FileNotFoundError, and the nested call, seeing that other name, builds
    // the object directly. An errno that is no int, or lies outside 32 bits, keeps the requested
    // class.
    if (type_short_name(cls) == "OSError" && n >= 2 && n <= 5 && is_int(args.args[0]) &&
        int_to_i64(args.args[0], e) && e >= INT32_MIN && e <= INT32_MAX)
        if (ObjectHeader* sub = subclass_for_errno(c, e)) {
            DZ_TRY(OwnedRef o, os_error_new(vm, sub, args));
            if (!payload_of<PyBaseException>(o.get()))
                return new_type_error(vm, fmt::format("payload constructor returned '{}'",
                                                      type_short_name(o->type_obj())));
            // Fills the object only if os_error_use_init holds for its class, in which case the
            // nested call returned it empty. Otherwise the nested call has already filled it and
            // this does nothing.
            DZ_CHECK(os_error_init(vm, o.get(), args));
            return o;
        }
    FuncArgs none;
    DZ_TRY(OwnedRef o, exception_new(vm, cls, none));
    DZ_CHECK(os_error_init_body(vm, o.get(), args));
    return o;
}

// Only classes initialised by __init__ do anything here: __new__ already
// filled every other instance.
VoidResult os_error_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    if (!os_error_use_init(self->type_obj())) return {};
    // Keywords are refused only when this method does the filling. A subclass that takes keywords
    // in its own __new__ has already left through the return above.
    if (!args.kwargs.empty()) return no_keywords_error(vm, self->type_obj());
    return os_error_init_body(vm, self, args);
}

// A named attribute that reads as a value other than None (a failing read
// counts as absent, its error dropped).
OwnedRef attr_or_absent(VirtualMachine& vm, ObjectHeader* o, std::string_view name) {
    ObjResult r = get_attr_str(vm, o, name);
    // None and a failed read both become a null reference, so callers need a single test for "not
    // set".
    if (r.is_err() || r.value() == vm.ctx->none_value) return OwnedRef();
    return r.take();
}

// The fields are read as attributes by name, so values in the instance dict
// and properties of subclasses take part.
ObjResult os_error_str(VirtualMachine& vm, ObjectHeader* self) {
    if (!payload_of<PyBaseException>(self)) return new_type_error(vm, "unexpected payload for __str__");
    OwnedRef eno = attr_or_absent(vm, self, "errno");
    OwnedRef msg = attr_or_absent(vm, self, "strerror");
    OwnedRef f1 = attr_or_absent(vm, self, "filename");
    OwnedRef f2 = attr_or_absent(vm, self, "filename2");
    // A null reference prints as None, which restores the text of a value that attr_or_absent
    // folded away. File names are shown by repr, the other parts by str.
    auto text = [&](ObjectHeader* o, bool repr) -> CallResult<std::string> {
        if (!o) return std::string("None");
        DZ_TRY(OwnedRef s, repr ? object_repr(vm, o) : object_str(vm, o));
        return std::string(as_wtf8(s.get()));
    };
    // A file name alone is enough for this form, with None standing in for a missing errno or
    // strerror. Errno 2, 'No such file' and 'a.txt' give: [Errno 2] No such file: 'a.txt'.
    if (f1) {
        DZ_TRY(std::string e, text(eno.get(), false));
        DZ_TRY(std::string m, text(msg.get(), false));
        DZ_TRY(std::string a, text(f1.get(), true));
        if (f2) {
            DZ_TRY(std::string b, text(f2.get(), true));
            return str_object_from_wtf8(fmt::format("[Errno {}] {}: {} -> {}", e, m, a, b));
        }
        return str_object_from_wtf8(fmt::format("[Errno {}] {}: {}", e, m, a));
    }
    // Without a file name both parts must be present; if either is missing, the general exception
    // text is used.
    if (eno && msg) {
        DZ_TRY(std::string e, text(eno.get(), false));
        DZ_TRY(std::string m, text(msg.get(), false));
        return str_object_from_wtf8(fmt::format("[Errno {}] {}", e, m));
    }
    return exception_str(vm, self);
}

ObjResult os_error_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    if (!payload_of<PyBaseException>(self.get())) return new_downcast_type_error(vm, vm.ctx->exc_OSError, self.get());
    OwnedRef a = exception_args(self.get());
    size_t n = tuple_len(a.get());
    if (n >= 2 && n <= 5) {
        // The initialiser cut the file names out of args, so they are put back here for the
        // rebuilt object to receive them.
        if (OwnedRef f1 = attr_or_absent(vm, self.get(), "filename")) {
            std::vector<OwnedRef> items;
            items.push_back(OwnedRef::borrow(tuple_item(a.get(), 0)));
            items.push_back(OwnedRef::borrow(tuple_item(a.get(), 1)));
            items.push_back(std::move(f1));
            if (OwnedRef f2 = attr_or_absent(vm, self.get(), "filename2")) {
                // Keeps the second file name at index 4, where os_error_init_body looks for it:
                // (2, 'x', 'a', None, 'b') is read back as filename 'a' and filename2 'b'.
                items.push_back(OwnedRef::borrow(vm.ctx->none_value));
                items.push_back(std::move(f2));
            }
            a = new_tuple_from_vec(std::move(items));
        }
    }
    std::vector<OwnedRef> out;
    out.push_back(OwnedRef::borrow(self->type_obj()));
    out.push_back(std::move(a));
    OwnedRef dict = object_instance_dict_opt(self.get());
    // The instance dict goes in as the third item, the state in the pickle protocol, and is left
    // out when empty.
    if (dict && dict_len(dict.get()) > 0) out.push_back(std::move(dict));
    return new_tuple_from_vec(std::move(out));
}

const PyMethodDef kOsErrorMethods[] = {
    {"__reduce__", &os_error_reduce, methflags::METHOD | methflags::NOARGS, "__reduce__($self, /)\n--\n\n"},
};
// The native fields belong to OSError and its subclasses only: another
// exception carries them unused, and is refused like any other object.
template <ObjectHeader* PyBaseException::*F>
ObjResult field_get(VirtualMachine& vm, ObjectHeader* o) {
    if (!object_is_instance_of_type(o, vm.ctx->exc_OSError))
        return new_downcast_type_error(vm, vm.ctx->exc_OSError, o);
    return exception_field_get(vm, o, F);
}
template <ObjectHeader* PyBaseException::*F>
VoidResult field_set(VirtualMachine& vm, ObjectHeader* o, ObjectHeader* value) {
    if (!object_is_instance_of_type(o, vm.ctx->exc_OSError))
        return new_downcast_type_error(vm, vm.ctx->exc_OSError, o);
    // A null value means deletion, which these fields refuse, unlike characters_written.
    if (!value) return new_type_error(vm, "can't delete attribute");
    // None is stored as null, so assigning None clears the field.
    if (value == vm.ctx->none_value) value = nullptr;
    return exception_field_set(vm, o, F, value);
}
template <ObjectHeader* PyBaseException::*F>
void add_field_property(ObjectHeader* cls, const char* name, const char* doc) {
    add_exception_property(cls, name, &field_get<F>, &field_set<F>, doc);
}

ObjResult written_get(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyBaseException>(o);
    if (!p) return new_type_error(vm, "unexpected payload for __get__");
    int64_t w;
    {
        // The lock covers just the copy; the error or int object is made after it is released.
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
    // Converted before the lock is taken, since __index__ of the value may run Python code that
    // reads this exception.
    DZ_TRY(OwnedRef idx, to_index_int(vm, value));
    int64_t w;
    if (!int_to_i64(idx.get(), w) || w < INT32_MIN || w > INT32_MAX)
        return new_value_error(vm, "cannot convert characters_written value to isize");
    WriteGuard g(p->lock);
    p->os_written = w;
    return {};
}

void add_os_error_properties(ObjectHeader* cls) {
    add_field_property<&PyBaseException::os_filename2>(cls, "filename2", "second exception filename");
    add_exception_property(cls, "characters_written", &written_get, &written_set);
    add_field_property<&PyBaseException::os_errno>(cls, "errno", "POSIX exception code");
    add_field_property<&PyBaseException::os_strerror>(cls, "strerror", "exception strerror");
    add_field_property<&PyBaseException::os_filename>(cls, "filename", "exception filename");
}

void fill_os_error_slots(TypeSlotRecord& r) {
    r.tp_new = &os_error_new;
    r.tp_init = &os_error_init;
    r.tp_str = &os_error_str;
    r.methods = kOsErrorMethods;
    r.method_count = std::size(kOsErrorMethods);
}
// The subclasses set OSError's constructor themselves.
void fill_os_error_subclass_slots(TypeSlotRecord& r) { r.tp_new = &os_error_new; }

}  // namespace


DZ_REGISTER_CLASS_SLOTS(exc_OSError, fill_os_error_slots);
// The slots are written to a type record, while the properties need the class object itself, hence
// two registrations.
DZ_REGISTER_CLASS_FINISHER(exc_OSError, add_os_error_properties);
#define DZ_OS_SUB(name) DZ_REGISTER_CLASS_SLOTS(exc_##name, fill_os_error_subclass_slots)
DZ_OS_SUB(BlockingIOError);
DZ_OS_SUB(ChildProcessError);
// No errno selects this class; it is registered so that direct construction goes through
// os_error_new as well.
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
