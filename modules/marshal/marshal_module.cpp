/*
 * Implements the marshal module as a thin layer that binds Python arguments, converts the options
 * and hands the real encoding and decoding to marshal_dumps_value and unmarshal_value. The writing
 * functions share convert_options, and the reading ones share allow_code_option. The file variants
 * work through the file object's own Python methods, called by name, with the whole encoded data
 * held in memory in between. Errors from binding, conversion or those calls return early through
 * the DZ_ macros, so the order of the steps decides which error the caller sees and how far a file
 * has moved.
 */
#include "modules/marshal/marshal_module.h"

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "vm/code/int32_args.h"

namespace dz {

namespace {

// Module functions receive the module first.
void skip_self(ArgBinder& b, const CallDescription& d) {
    // Steps the binder past the d.bound leading arguments, so the next one bound is the first the
    // caller wrote. The binder limits add d.bound for the same reason: with one bound argument,
    // dumps accepts 2 to 3 instead of 1 to 2.
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// The optional _version and the keyword-only allow_code, converted.
struct WriteOptions {
    // The default is the same constant that the module publishes as its version attribute.
    int32_t version = kMarshalVersion;
    bool allow_code = true;
};

// A null reference means the argument was not passed and keeps its default. A passed None is not
// null, so as a version it goes through the integer conversion like any other object. The version
// is converted first, so its error wins when both options are bad.
CallResult<WriteOptions> convert_options(VirtualMachine& vm, OwnedRef version, OwnedRef allow_code) {
    WriteOptions o;
    if (version) {
        DZ_TRY(o.version, int_to_i32_consume(vm, std::move(version)));
    }
    if (allow_code) {
        DZ_TRY(o.allow_code, arg_to_bool(vm, allow_code.get()));
    }
    return o;
}

// The reading side has no version option, so only this flag is converted. Code objects are allowed
// unless the caller passes something false.
CallResult<bool> allow_code_option(VirtualMachine& vm, const OwnedRef& allow_code) {
    if (!allow_code) return true;
    return arg_to_bool(vm, allow_code.get());
}

ObjResult marshal_dumps(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    skip_self(b, d);
    OwnedRef value = b.pos_or_kw("value", true, 1);
    OwnedRef version = b.pos_or_kw("_version");
    OwnedRef allow_code = b.keyword_only("allow_code");
    // Binding errors are raised here, before the options are converted, since a conversion may
    // fail with an error of its own.
    DZ_CHECK(b.finish());
    DZ_TRY(WriteOptions o, convert_options(vm, std::move(version), std::move(allow_code)));
    return marshal_dumps_value(vm, value.get(), o.version, o.allow_code);
}

ObjResult marshal_dump(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    skip_self(b, d);
    OwnedRef value = b.pos_or_kw("value", true, 1);
    OwnedRef file = b.pos_or_kw("f", true, 2);
    OwnedRef version = b.pos_or_kw("_version");
    OwnedRef allow_code = b.keyword_only("allow_code");
    DZ_CHECK(b.finish());
    DZ_TRY(WriteOptions o, convert_options(vm, std::move(version), std::move(allow_code)));
    // The value is encoded completely before the file is touched. If encoding fails, write is not
    // called at all; otherwise it is called once with all the data.
    DZ_TRY(OwnedRef data, marshal_dumps_value(vm, value.get(), o.version, o.allow_code));
    // The array only borrows the encoded object; data keeps it alive until the call is over.
    ObjectHeader* argv[1] = {data.get()};
    DZ_TRY(OwnedRef written, call_method_by_name(vm, file.get(), "write", argv, 1));
    (void)written;
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult marshal_loads(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef data = b.pos_or_kw("data", true, 1);
    OwnedRef allow_code = b.keyword_only("allow_code");
    DZ_CHECK(b.finish());
    // The flag is converted before the data is looked at, so an error from it comes first.
    DZ_TRY(bool allow, allow_code_option(vm, allow_code));
    DZ_TRY(std::string bytes, bytes_like_to_vec(vm, data.get()));
    // No counter is passed, unlike in marshal_load, because a caller of loads has no position to
    // move.
    return unmarshal_value(vm, bytes, allow);
}

// Reads everything the file has from its position, takes the first value
// and leaves the file just after it.
ObjResult marshal_load(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef file = b.pos_or_kw("f", true, 1);
    OwnedRef allow_code = b.keyword_only("allow_code");
    DZ_CHECK(b.finish());
    DZ_TRY(bool allow, allow_code_option(vm, allow_code));
    // The position must be taken before read() moves it, as the final seek is computed from it.
    // The file object therefore has to support tell, read and seek.
    DZ_TRY(OwnedRef pos_obj, call_method_by_name(vm, file.get(), "tell", nullptr, 0));
    // tell() may be any Python method, so its result is checked before int_value reads it as an
    // int. The conversion below then fails if the position does not fit 64 bits.
    if (!is_int(pos_obj.get())) return new_downcast_type_error(vm, vm.ctx->int_type, pos_obj.get());
    DZ_TRY(int64_t pos, int_to_i64(vm, int_value(pos_obj.get())));
    DZ_TRY(OwnedRef chunk, call_method_by_name(vm, file.get(), "read", nullptr, 0));
    DZ_TRY(std::string bytes, bytes_like_to_vec(vm, chunk.get()));
    size_t consumed = 0;
    // If decoding fails, the function returns before the seek, and the file stays where read()
    // left it.
    DZ_TRY(OwnedRef value, unmarshal_value(vm, bytes, allow, &consumed));
    // With a start position of 100, 50 bytes read and a value that took 12 of them, the target is
    // 112. The next load then begins at the following value, so values written one after another
    // can be read back in turn.
    OwnedRef target = int_from_i64(pos + int64_t(consumed));
    ObjectHeader* argv[1] = {target.get()};
    // A failing seek raises its error and the decoded value is dropped, so a value is returned
    // only once the seek has succeeded.
    DZ_TRY(OwnedRef sought, call_method_by_name(vm, file.get(), "seek", argv, 1));
    (void)sought;
    return value;
}

// KEYWORDS is needed in all four entries because allow_code can be passed only by name.
constexpr uint32_t kArgs = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kMarshalMethods[] = {
    {"dump", &marshal_dump, kArgs,
     "dump(args, /)\n\n"
     "Write the value on the open file.\n\n"
     "  value\n    Must be a supported type.\n"
     "  file\n    Must be a writeable binary file.\n"
     "  version\n    Indicates the data format that dump should use.\n"
     "  allow_code\n    Allow to write code objects.\n\n"
     "If the value has (or contains an object that has) an unsupported type, a\n"
     "ValueError exception is raised - but garbage data will also be written\n"
     "to the file. The object will not be properly read back by load()."},
    {"load", &marshal_load, kArgs,
     "load(args, /)\n\n"
     "Read one value from the open file and return it.\n\n"
     "  file\n    Must be readable binary file.\n"
     "  allow_code\n    Allow to load code objects.\n\n"
     "If no valid value is read (e.g. because the data has a different Python\n"
     "version's incompatible marshal format), raise EOFError, ValueError or\n"
     "TypeError.\n\n"
     "Note: If an object containing an unsupported type was marshalled with\n"
     "dump(), load() will substitute None for the unmarshallable type."},
    {"dumps", &marshal_dumps, kArgs,
     "dumps(args, /)\n\n"
     "Return the bytes object that would be written to a file by dump(value, file).\n\n"
     "  value\n    Must be a supported type.\n"
     "  version\n    Indicates the data format that dumps should use.\n"
     "  allow_code\n    Allow to write code objects.\n\n"
     "Raise a ValueError exception if value has (or contains an object that has) an\n"
     "unsupported type."},
    {"loads", &marshal_loads, kArgs,
     "loads(args, /)\n\n"
     "Convert the bytes-like object to a value.\n\n"
     "  allow_code\n    Allow to load code objects.\n\n"
     "If no valid value is found, raise EOFError, ValueError or TypeError.  Extra\n"
     "bytes in the input are ignored."},
};

// Adds the one attribute that is not a function. As with the itertools module, a failed store is
// fatal and not reported as an exception.
VoidResult marshal_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    OwnedRef version = new_int_i32(kMarshalVersion);
    if (set_attr(vm, module, intern_str("version"), version.get()).is_err())
        fatal_fault("marshal: attribute store failed");
    return {};
}

}  // namespace

// The 4 is the length of kMarshalMethods written by hand, so it must change whenever an entry is
// added to or removed from that table.
const PyModuleDef kMarshalModuleDef = {
    "marshal", kMarshalMethods, 4,
    "This module contains functions that can read and write Python values in\n"
    "a binary format. The format is specific to Python, but independent of\n"
    "machine architecture issues.\n\n"
    "Not all Python object types are supported; in general, only objects\n"
    "whose value is independent from a particular invocation of Python can be\n"
    "written and read by this module. The following types are supported:\n"
    "None, integers, floating-point numbers, strings, bytes, bytearrays,\n"
    "tuples, lists, sets, dictionaries, and code objects, where it\n"
    "should be understood that tuples, lists and dictionaries are only\n"
    "supported as long as the values contained therein are themselves\n"
    "supported; and recursive lists and dictionaries should not be written\n"
    "(they will cause infinite loops).\n\n"
    "Variables:\n\n"
    "version -- indicates the format that the module uses. Version 0 is the\n"
    "    historical format, version 1 shares interned strings and version 2\n"
    "    uses a binary format for floating-point numbers.\n"
    "    Version 3 shares common object references (New in version 3.4).\n"
    "    Version 4 writes short strings and tuples compactly (New in 3.4).\n"
    "    Version 5 writes slices (New in 3.14).\n\n"
    "Functions:\n\n"
    "dump() -- write value to a file\n"
    "load() -- read value from a file\n"
    "dumps() -- marshal value as a bytes object\n"
    "loads() -- read value from a bytes-like object",
    nullptr, &marshal_module_exec};

}  // namespace dz
