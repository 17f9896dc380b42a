// The _pickle module definition: the module functions, the exception
// classes and the exec step that adds the classes of the pickler
// (pickle_writer.cpp) and the unpickler (pickle_reader.cpp).
#include "modules/serialize/pickle_module.h"

#include <iterator>
#include <mutex>

#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/object.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/types/class_create.h"
#include "types/text/str.h"

namespace dz {

namespace {

// Assembles what Python code sees as _pickle: a table of four functions, five classes, two
// protocol constants and three exceptions. kPickleModuleDef ties the table to pickle_module_exec,
// which stores the rest on a module object as attributes and treats a failure there as fatal. The
// exception classes are built on first request and then shared, so an error can be made through
// new_pickling_error or new_unpickling_error whether or not the exec step has run. The last helper
// turns a dict copy of a memo into the tuple that __reduce__ returns.
constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

// A row holds the Python name, the function, its calling flags and the docstring. The docstring
// opens with a signature closed by "--" and a blank line, the form that CPython splits off as
// __text_signature__, so that separator has to survive edits to the text. The length is taken with
// std::size in kPickleModuleDef, so a new row needs no count to be changed.
const PyMethodDef kPickleMethods[] = {
    {"loads", &pickle_fn_loads, kFastKw,
     "loads(args, /)\n--\n\n"
     "Read and return an object from the given pickle data.\n\n"
     "data is a bytes-like object holding a pickle stream.  The stream\n"
     "names its own protocol, so none is passed in, and whatever follows\n"
     "the STOP opcode that ends the pickle is not looked at.\n\n"
     "The keyword arguments matter only for streams written by Python 2.\n"
     "fix_imports (true by default) turns the module and class names that\n"
     "Python 2 used into the names they have now.  encoding and errors,\n"
     "'ASCII' and 'strict' by default, say how the 8-bit strings of such a\n"
     "stream become str objects; the encoding 'bytes' keeps them as bytes\n"
     "objects, left undecoded.  buffers, when given, is an iterable that\n"
     "supplies, in order, the buffers that the writer handed out of band to\n"
     "its buffer_callback."},
    {"load", &pickle_fn_load, kFastKw,
     "load(args, /)\n--\n\n"
     "Read and return an object from the pickle data stored in a file.\n\n"
     "Calling this function has the same effect as creating an Unpickler on\n"
     "file and calling its load() method once.\n\n"
     "file is read through two of its methods: read(n), which returns up to n\n"
     "bytes, and readline(), which returns the bytes up to and including the\n"
     "next line feed; peek() is used too when file has it.  Binary files\n"
     "open for reading, io.BytesIO objects and objects of your own with\n"
     "these methods all qualify.  The stream states its own protocol, so none\n"
     "is passed in; reading stops just after the STOP opcode that closes\n"
     "the pickle, and the rest of the file is left unread.\n\n"
     "The keyword arguments matter only for streams written by Python 2.\n"
     "fix_imports (true by default) turns the module and class names that\n"
     "Python 2 used into the names they have now.  encoding and errors,\n"
     "'ASCII' and 'strict' by default, say how the 8-bit strings of such a\n"
     "stream become str objects; the encoding 'bytes' keeps them as bytes\n"
     "objects, left undecoded.  buffers, when given, is an iterable that\n"
     "supplies, in order, the buffers that the writer handed out of band to\n"
     "its buffer_callback."},
    {"dump", &pickle_fn_dump, kFastKw,
     "dump(args, /)\n--\n\n"
     "Write a pickled representation of obj to the open file object file.\n\n"
     "Calling this function has the same effect as creating a Pickler on file\n"
     "with the same arguments and calling its dump() method once.\n\n"
     "protocol picks the format: protocols 0 to 5 are known, and None stands\n"
     "for 5, the default.  Any negative number asks for the highest protocol\n"
     "this module knows, which is also 5.  Older protocols give bigger and\n"
     "slower pickles but can be read by older versions of Python.\n\n"
     "file receives the pickle through its write() method, called with one\n"
     "bytes-like object at a time: binary files opened for writing,\n"
     "io.BytesIO objects and objects of your own with such a method all\n"
     "qualify.  If a later step fails, part of the pickle may have been\n"
     "written already.\n\n"
     "fix_imports matters only for protocols 0, 1 and 2 (it is ignored from\n"
     "protocol 3 on), which Python 2 can read: when it is true, the default,\n"
     "modules and classes that Python 2 knew under other names get those old\n"
     "names.\n\n"
     "buffer_callback, when not None, is called once with each PickleBuffer\n"
     "that the pickle refers to; a false result sends the buffer out of band\n"
     "and the stream only notes its place, otherwise its bytes go into the\n"
     "stream.  It needs protocol 5 (or None)."},
    {"dumps", &pickle_fn_dumps, kFastKw,
     "dumps(args, /)\n--\n\n"
     "Return the pickled representation of the object as a bytes object.\n\n"
     "This is the in-memory form of dump(): the pickle is built in a buffer\n"
     "of its own and returned whole instead of being written to a file.\n\n"
     "protocol picks the format: protocols 0 to 5 are known, and None stands\n"
     "for 5, the default.  A negative number asks for the highest protocol\n"
     "this module knows, which is 5 as well.  Older protocols give bigger\n"
     "and slower pickles, but can be read by older versions of Python.\n\n"
     "fix_imports matters only for protocols 0, 1 and 2, which Python 2 can\n"
     "read: when it is true (the default), modules and classes that Python 2\n"
     "knew under other names are written under those old names.\n\n"
     "buffer_callback, when not None, is called once with each PickleBuffer\n"
     "that the pickle refers to; a false result sends the buffer out of band\n"
     "and the stream only notes its place, otherwise its bytes go in the\n"
     "stream.  It needs protocol 5."},
};

// Sets module.<name> to `cls` (each class is built with the full name
// "_pickle.<name>", which gives it its __module__).
void add_class(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* cls, const char* name) {
    // The function returns nothing, so a failed set_attr cannot travel on as a Python error and
    // goes to fatal_fault instead.
    if (set_attr(vm, module, intern_str(name), cls).is_err()) fatal_fault("_pickle: the module could not be set up");
}

// Fills a module object. The exception getters and the unpickler's class getters hand back
// process-wide objects, so running this for another module object stores the same ones again and
// does not create new types.
VoidResult pickle_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    add_class(vm, module, pickle_buffer_class(), "PickleBuffer");
    add_class(vm, module, unpickler_memo_proxy_class(), "UnpicklerMemoProxy");
    add_class(vm, module, unpickler_class(), "Unpickler");
    add_class(vm, module, pickler_memo_proxy_class(), "PicklerMemoProxy");
    add_class(vm, module, pickler_class(), "Pickler");
    // The conditions are joined with ||, so the first set_attr that fails ends the chain. The int
    // objects are temporaries that live until the whole condition has been evaluated, which keeps
    // the pointers from get() valid during the calls.
    if (set_attr(vm, module, intern_str("HIGHEST_PROTOCOL"), int_from_i64(kPickleHighestProtocol).get()).is_err() ||
        set_attr(vm, module, intern_str("DEFAULT_PROTOCOL"), int_from_i64(kPickleDefaultProtocol).get()).is_err() ||
        set_attr(vm, module, intern_str("PickleError"), pickle_error_class(vm)).is_err() ||
        set_attr(vm, module, intern_str("PicklingError"), pickling_error_class(vm)).is_err() ||
        set_attr(vm, module, intern_str("UnpicklingError"), unpickling_error_class(vm)).is_err())
        fatal_fault("_pickle: the module could not be set up");
    return {};
}

}  // namespace

// call_once makes concurrent first callers wait for one creation and makes the finished pointer
// visible to them, so `cls` needs no lock of its own. release() gives up the owning reference and
// make_immortal keeps the class for good; callers get a plain pointer and must not release it.
ObjectHeader* pickle_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "_pickle", "PickleError").release()); });
    return cls;
}

// The base class is requested inside the once-block, so PickleError exists first whichever getter
// is called first. The nested call uses a different once_flag and does not come back here, so the
// two cannot wait on one another.
ObjectHeader* pickling_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(new_exception_type(vm, "_pickle", "PicklingError", {pickle_error_class(vm)}).release());
    });
    return cls;
}

// Built like PicklingError and a sibling of it: catching PickleError covers both, while catching
// PicklingError does not cover an UnpicklingError.
ObjectHeader* unpickling_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(new_exception_type(vm, "_pickle", "UnpicklingError", {pickle_error_class(vm)}).release());
    });
    return cls;
}

// Returns the exception as a value for the caller to return as its error result. The first such
// error may also be what creates the class.
PyErr new_pickling_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, pickling_error_class(vm), msg);
}

PyErr new_unpickling_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, unpickling_error_class(vm), msg);
}

// Works on the copy it is given, so later changes to the live memo do not reach the iterator.
// Errors from items() or from making the iterator go to the caller. For a copy {0: a, 3: b} the
// iterator yields (0, a) and (3, b), which the rebuilding side stores one by one into an empty
// dict.
ObjResult memo_proxy_reduce_value(VirtualMachine& vm, ObjectHeader* memo_copy) {
    DZ_TRY(OwnedRef items, call_method0(vm, memo_copy, "items"));
    DZ_TRY(OwnedRef it, get_iter(vm, items.get()));
    std::vector<OwnedRef> parts;
    parts.push_back(OwnedRef::borrow(vm.ctx->dict_type));
    // The constructor gets no arguments, because the contents travel as the fifth element.
    parts.push_back(OwnedRef::borrow(vm.ctx->empty_tuple));
    // The reduce protocol tells its elements apart by position: third is the state, fourth the
    // list items, fifth the dict items. Both None entries are needed to put the iterator in fifth
    // place.
    parts.push_back(OwnedRef::borrow(vm.ctx->none_value));
    parts.push_back(OwnedRef::borrow(vm.ctx->none_value));
    parts.push_back(std::move(it));
    return new_tuple_from_vec(std::move(parts));
}

// A const object at namespace scope has internal linkage by default; the extern declaration in the
// header is what lets other sources refer to this one.
const PyModuleDef kPickleModuleDef = {
    "_pickle", kPickleMethods, static_cast<uint32_t>(std::size(kPickleMethods)),
    "An optimised native implementation of the pickle module.", nullptr, &pickle_module_exec};

}  // namespace dz
