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

constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kPickleMethods[] = {
    {"loads", &pickle_fn_loads, kFastKw,
     "loads(args, /)\n--\n\n"
     "Read and return an object from the given pickle data.\n\n"
     "The protocol version of the pickle is detected automatically, so no\n"
     "protocol argument is needed.  Bytes past the pickled object's\n"
     "representation are ignored.\n\n"
     "Optional keyword arguments are fix_imports, encoding and errors, which\n"
     "are used to control compatibility support for pickle stream generated\n"
     "by Python 2.  If fix_imports is True, pickle will try to map the old\n"
     "Python 2 names to the new names used in Python 3.  The encoding and\n"
     "errors tell pickle how to decode 8-bit string instances pickled by\n"
     "Python 2; these default to 'ASCII' and 'strict', respectively.  The\n"
     "encoding can be 'bytes' to read these 8-bit string instances as bytes\n"
     "objects."},
    {"load", &pickle_fn_load, kFastKw,
     "load(args, /)\n--\n\n"
     "Read and return an object from the pickle data stored in a file.\n\n"
     "This is equivalent to ``Unpickler(file).load()``, but may be more\n"
     "efficient.\n\n"
     "The protocol version of the pickle is detected automatically, so no\n"
     "protocol argument is needed.  Bytes past the pickled object's\n"
     "representation are ignored.\n\n"
     "The argument *file* must have two methods, a read() method that takes\n"
     "an integer argument, and a readline() method that requires no\n"
     "arguments.  Both methods should return bytes.  Thus *file* can be a\n"
     "binary file object opened for reading, an io.BytesIO object, or any\n"
     "other custom object that meets this interface.\n\n"
     "Optional keyword arguments are fix_imports, encoding and errors, which\n"
     "are used to control compatibility support for pickle stream generated\n"
     "by Python 2.  If fix_imports is True, pickle will try to map the old\n"
     "Python 2 names to the new names used in Python 3.  The encoding and\n"
     "errors tell pickle how to decode 8-bit string instances pickled by\n"
     "Python 2; these default to 'ASCII' and 'strict', respectively.  The\n"
     "encoding can be 'bytes' to read these 8-bit string instances as bytes\n"
     "objects."},
    {"dump", &pickle_fn_dump, kFastKw,
     "dump(args, /)\n--\n\n"
     "Write a pickled representation of obj to the open file object file.\n\n"
     "This is equivalent to ``Pickler(file, protocol).dump(obj)``, but may\n"
     "be more efficient.\n\n"
     "The optional *protocol* argument tells the pickler to use the given\n"
     "protocol; supported protocols are 0, 1, 2, 3, 4 and 5.  The default\n"
     "protocol is 5.  Specifying a negative protocol version selects the\n"
     "highest protocol version supported.  The higher the protocol used,\n"
     "the more recent the version of Python needed to read the pickle\n"
     "produced.\n\n"
     "The *file* argument must have a write() method that accepts a single\n"
     "bytes argument.  It can thus be a file object opened for binary\n"
     "writing, an io.BytesIO instance, or any other custom object that meets\n"
     "this interface.\n\n"
     "If *fix_imports* is True and protocol is less than 3, pickle will try\n"
     "to map the new Python 3 names to the old module names used in Python\n"
     "2, so that the pickle data stream is readable with Python 2.\n\n"
     "If *buffer_callback* is None (the default), buffer views are serialized\n"
     "into *file* as part of the pickle stream.  It is an error if\n"
     "*buffer_callback* is not None and *protocol* is None or smaller than 5."},
    {"dumps", &pickle_fn_dumps, kFastKw,
     "dumps(args, /)\n--\n\n"
     "Return the pickled representation of the object as a bytes object.\n\n"
     "The optional *protocol* argument tells the pickler to use the given\n"
     "protocol; supported protocols are 0, 1, 2, 3, 4 and 5.  The default\n"
     "protocol is 5.  Specifying a negative protocol version selects the\n"
     "highest protocol version supported.  The higher the protocol used,\n"
     "the more recent the version of Python needed to read the pickle\n"
     "produced.\n\n"
     "If *fix_imports* is True and *protocol* is less than 3, pickle will\n"
     "try to map the new Python 3 names to the old module names used in\n"
     "Python 2, so that the pickle data stream is readable with Python 2.\n\n"
     "If *buffer_callback* is None (the default), buffer views are serialized\n"
     "into *file* as part of the pickle stream.  It is an error if\n"
     "*buffer_callback* is not None and *protocol* is None or smaller than 5."},
};

// Sets module.<name> to `cls` (each class is built with the full name
// "_pickle.<name>", which gives it its __module__).
void add_class(VirtualMachine& vm, ObjectHeader* module, ObjectHeader* cls, const char* name) {
    if (set_attr(vm, module, intern_str(name), cls).is_err()) fatal_fault("_pickle: the module could not be set up");
}

VoidResult pickle_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    add_class(vm, module, pickle_buffer_class(), "PickleBuffer");
    add_class(vm, module, unpickler_memo_proxy_class(), "UnpicklerMemoProxy");
    add_class(vm, module, unpickler_class(), "Unpickler");
    add_class(vm, module, pickler_memo_proxy_class(), "PicklerMemoProxy");
    add_class(vm, module, pickler_class(), "Pickler");
    if (set_attr(vm, module, intern_str("HIGHEST_PROTOCOL"), int_from_i64(kPickleHighestProtocol).get()).is_err() ||
        set_attr(vm, module, intern_str("DEFAULT_PROTOCOL"), int_from_i64(kPickleDefaultProtocol).get()).is_err() ||
        set_attr(vm, module, intern_str("PickleError"), pickle_error_class(vm)).is_err() ||
        set_attr(vm, module, intern_str("PicklingError"), pickling_error_class(vm)).is_err() ||
        set_attr(vm, module, intern_str("UnpicklingError"), unpickling_error_class(vm)).is_err())
        fatal_fault("_pickle: the module could not be set up");
    return {};
}

}  // namespace

ObjectHeader* pickle_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] { cls = make_immortal(new_exception_type(vm, "_pickle", "PickleError").release()); });
    return cls;
}

ObjectHeader* pickling_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(new_exception_type(vm, "_pickle", "PicklingError", {pickle_error_class(vm)}).release());
    });
    return cls;
}

ObjectHeader* unpickling_error_class(VirtualMachine& vm) {
    static std::once_flag once;
    static ObjectHeader* cls = nullptr;
    std::call_once(once, [&] {
        cls = make_immortal(new_exception_type(vm, "_pickle", "UnpicklingError", {pickle_error_class(vm)}).release());
    });
    return cls;
}

PyErr new_pickling_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, pickling_error_class(vm), msg);
}

PyErr new_unpickling_error(VirtualMachine& vm, std::string_view msg) {
    return new_exception_msg(vm, unpickling_error_class(vm), msg);
}

ObjResult memo_proxy_reduce_value(VirtualMachine& vm, ObjectHeader* memo_copy) {
    DZ_TRY(OwnedRef items, call_method0(vm, memo_copy, "items"));
    DZ_TRY(OwnedRef it, get_iter(vm, items.get()));
    std::vector<OwnedRef> parts;
    parts.push_back(OwnedRef::borrow(vm.ctx->dict_type));
    parts.push_back(OwnedRef::borrow(vm.ctx->empty_tuple));
    parts.push_back(OwnedRef::borrow(vm.ctx->none_value));
    parts.push_back(OwnedRef::borrow(vm.ctx->none_value));
    parts.push_back(std::move(it));
    return new_tuple_from_vec(std::move(parts));
}

const PyModuleDef kPickleModuleDef = {
    "_pickle", kPickleMethods, static_cast<uint32_t>(std::size(kPickleMethods)),
    "An optimised native implementation of the pickle module.", nullptr, &pickle_module_exec};

}  // namespace dz
