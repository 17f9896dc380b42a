// The sys module: its definition and method table, the struct-sequence
// classes of its values, the bootstrap standard error stream, and the exec
// step that stores the data attributes from the interpreter's settings and
// path configuration.
#include "modules/sys/sys_module.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "modules/registry.h"
#include "modules/sys/sys_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/call/native_function.h"
#include "runtime/core_types/core_types.h"
#include "runtime/core_types/struct_sequence.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/support/fault.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "runtime/types/type_services.h"
#include "types/numbers/int.h"

namespace dz {

namespace sysmod {

// Hands out the context's one None object as an OwnedRef made with borrow, so no new object is
// created. Being an ObjResult, it can be returned directly by a native function that has nothing
// to report.
ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
// Picks one of the two shared bool objects in the context. Use it where Python code should see
// True or False, and i64 below where it should see 0 or 1.
OwnedRef boolean(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

// Both limits given to the binder are d.bound, because the module counts as an argument when it is
// bound. With d.bound = 1 the binder expects exactly one argument, skip_self consumes it, and an
// extra argument from the caller makes finish report the error.
VoidResult bind_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    skip_self(b, d);
    return b.finish();
}

// Same scheme as bind_none with room for one more. With d.bound = 1 the limits are 2 and 2:
// skip_self takes the module and the next required() yields the caller's argument. With d.bound =
// 0 the limits are 1 and 1.
ObjResult bind_one(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_self(b, d);
    OwnedRef v = b.required();
    // Binding errors surface here, so v must not be used or returned before this check has passed.
    DZ_CHECK(b.finish());
    return v;
}

namespace {

// ---- Struct-sequence classes ------------------------------------------------------------

const char* const kHashInfoFields[] = {"width", "modulus", "inf", "nan", "imag",
                                       "algorithm", "hash_bits", "seed_bits", "cutoff"};
// The order of the names is a contract with new_float_info, which pushes its eleven values by
// position. Adding, removing or moving a name here needs the same change there, or values appear
// under the wrong attribute.
const char* const kFloatInfoFields[] = {"max", "max_exp", "max_10_exp", "min", "min_exp", "min_10_exp",
                                        "dig", "mant_dig", "epsilon", "radix", "rounds"};
// Three positions, filled by new_thread_info, which puts None in the last one.
const char* const kThreadInfoFields[] = {"name", "lock", "version"};
// These five positions are filled by new_version_info and correspond to the parts packed into
// sys.hexversion, from the highest byte down to the last hex digit.
const char* const kVersionInfoFields[] = {"major", "minor", "micro", "releaselevel", "serial"};
const char* const kAsyncgenHooksFields[] = {"firstiter", "finalizer"};
// Used by unraisable_hook_args_class near the end of the file. Code that builds such a value has
// to supply the five items in this order.
const char* const kUnraisableFields[] = {"exc_type", "exc_value", "exc_traceback", "err_msg", "object"};
// Eighteen names, matched by position with the pushes in new_flags_value. The two further
// attributes thread_inherit_context and context_aware_warnings are deliberately not listed:
// flags_class adds them as descriptors, so they take up no place in the sequence.
const char* const kFlagsFields[] = {"debug", "inspect", "interactive", "optimize", "dont_write_bytecode",
                                    "no_user_site", "no_site", "ignore_environment", "verbose",
                                    "bytes_warning", "quiet", "hash_randomization", "isolated", "dev_mode",
                                    "utf8_mode", "int_max_str_digits", "safe_path", "warn_default_encoding"};
// Matched by position with the four pushes in new_int_info.
const char* const kIntInfoFields[] = {"bits_per_digit", "sizeof_digit", "default_max_str_digits",
                                      "str_digits_check_threshold"};

// The field count comes from std::size, so it follows the name table by itself. This works only
// while fields is a real array: a plain pointer would not compile. The specs keep pointers to the
// tables and texts, which have static storage and therefore outlive the classes built from them.
#define DZ_SYS_SPEC(var, name, fields, doc) \
    const StructSequenceSpec var = {name, fields, uint32_t(std::size(fields)), 0, nullptr, 0, doc};
DZ_SYS_SPEC(kHashInfoSpec, "sys.hash_info", kHashInfoFields,
            "hash_info\n\nA named tuple providing parameters used for computing\nhashes. The attributes are read only.")
DZ_SYS_SPEC(kFloatInfoSpec, "sys.float_info", kFloatInfoFields,
            "sys.float_info\n\nA named tuple holding information about the float type. It contains low level\n"
            "information about the precision and internal representation. Please study\nyour system's "
            ":file:`float.h` for more information.")
DZ_SYS_SPEC(kThreadInfoSpec, "sys.thread_info", kThreadInfoFields,
            "sys.thread_info\n\nA named tuple holding information about the thread implementation.")
DZ_SYS_SPEC(kVersionInfoSpec, "sys.version_info", kVersionInfoFields,
            "sys.version_info\n\nVersion information as a named tuple.")
DZ_SYS_SPEC(kAsyncgenHooksSpec, "sys.asyncgen_hooks", kAsyncgenHooksFields,
            "asyncgen_hooks\n\nA named tuple providing information about asynchronous\ngenerators hooks.  "
            "The attributes are read only.")
DZ_SYS_SPEC(kUnraisableSpec, "sys.UnraisableHookArgs", kUnraisableFields,
            "UnraisableHookArgs\n\nType used to pass arguments to sys.unraisablehook.")
DZ_SYS_SPEC(kFlagsSpec, "sys.flags", kFlagsFields, "sys.flags\n\nFlags provided through command line arguments or environment vars.")
DZ_SYS_SPEC(kIntInfoSpec, "sys.int_info", kIntInfoFields,
            "sys.int_info\n\nA named tuple that holds information about Python's\ninternal representation of integers.  "
            "The attributes are read only.")
#undef DZ_SYS_SPEC

const StartupFlags& settings_flags(VirtualMachine& vm);

// Reads the flag from the interpreter's configuration at the moment of access, not from obj, which
// serves only for the type check. The pointer to member chooses the flag, so one body serves both
// getters below. An object of another class gets a downcast type error.
ObjResult flags_bool_getter(VirtualMachine& vm, ObjectHeader* obj, bool StartupFlags::*field) {
    if (!object_is_instance_of_type(obj, flags_class())) return new_downcast_type_error(vm, flags_class(), obj);
    return boolean(vm, settings_flags(vm).*field);
}
// A DescrGetter receives just the VM and the object, so each attribute needs a small function of
// its own that fixes which flag is read.
ObjResult flags_thread_inherit_context(VirtualMachine& vm, ObjectHeader* obj) {
    return flags_bool_getter(vm, obj, &StartupFlags::thread_inherit_context);
}
ObjResult flags_context_aware_warnings(VirtualMachine& vm, ObjectHeader* obj) {
    return flags_bool_getter(vm, obj, &StartupFlags::context_aware_warnings);
}

// The classes whose values only the interpreter makes refuse construction.
template <const char* Message>
ObjResult refuse_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    // The arguments are dropped before the error is made, since the call goes no further and
    // nothing here looks at them.
    args.clear();
    return new_type_error(vm, Message);
}
// The messages are named constexpr arrays because a string literal cannot be a template argument,
// while an array with static storage can. Each message thus yields its own refuse_new function,
// which fits in the plain function pointer that the slot takes.
constexpr char kNoVersionInfo[] = "cannot create 'sys.version_info' instances";
constexpr char kNoFlags[] = "cannot create 'sys.flags' instances";

// Replaces construction in both places where it can be found: the tp_new slot and the __new__
// attribute of the class. Changing just one would leave the two disagreeing. The interpreter makes
// its own values through new_struct_sequence instead of calling the class.
void make_unconstructible(ObjectHeader* cls, NewFunc refuse) {
    slot_set(type_payload(cls)->slots.tp_new, refuse);
    type_set_attr(cls, global_context().names.__new__, new_tp_new_method(cls));
}

}  // namespace

// This and the class functions after it share one pattern: a function-local static is initialised
// on the first call, once even if threads race, and later calls return the same pointer. The
// caller gets a raw pointer, and wraps it with OwnedRef::borrow where an owned reference is
// needed.
ObjectHeader* hash_info_class() {
    static ObjectHeader* const c = new_struct_sequence_class(kHashInfoSpec);
    return c;
}
ObjectHeader* float_info_class() {
    static ObjectHeader* const c = new_struct_sequence_class(kFloatInfoSpec);
    return c;
}
ObjectHeader* thread_info_class() {
    static ObjectHeader* const c = new_struct_sequence_class(kThreadInfoSpec);
    return c;
}
// Unlike the other struct-sequence classes, this one is also stored as a sys attribute under its
// own name by init_sys_module.
ObjectHeader* asyncgen_hooks_class() {
    static ObjectHeader* const c = new_struct_sequence_class(kAsyncgenHooksSpec);
    return c;
}
ObjectHeader* int_info_class() {
    static ObjectHeader* const c = new_struct_sequence_class(kIntInfoSpec);
    return c;
}
ObjectHeader* version_info_class() {
    // The refusal is installed inside the initialiser, so no caller can obtain the class before
    // its construction has been closed off.
    static ObjectHeader* const c = [] {
        ObjectHeader* cls = new_struct_sequence_class(kVersionInfoSpec);
        make_unconstructible(cls, &refuse_new<kNoVersionInfo>);
        return cls;
    }();
    return c;
}
// Besides refusing construction, this class carries two attributes that are not part of the
// sequence. They are computed on access by the getters above, which call flags_class again; that
// is fine at access time, but calling it from within this initialiser would re-enter a static that
// is still being initialised.
ObjectHeader* flags_class() {
    static ObjectHeader* const c = [] {
        ObjectHeader* cls = new_struct_sequence_class(kFlagsSpec);
        make_unconstructible(cls, &refuse_new<kNoFlags>);
        TypeServices& svc = type_services();
        // The descriptor factory is an optional service. The static is built once, so if the
        // factory is not yet set at the first call, the class stays without these two attributes
        // for the rest of the process. The type services therefore have to be set up before sys
        // is.
        if (svc.new_getset_descriptor) {
            // The list pairs each attribute name with its getter. A further live flag needs a
            // getter function and one more pair here, and no change to kFlagsFields or
            // new_flags_value. A descriptor that comes back empty is skipped without an error.
            for (auto [name, get] : {std::pair<const char*, DescrGetter>{"thread_inherit_context",
                                                                         &flags_thread_inherit_context},
                                     {"context_aware_warnings", &flags_context_aware_warnings}})
                if (OwnedRef g = svc.new_getset_descriptor(cls, name, get, nullptr))
                    type_set_attr(cls, intern_str(name), std::move(g));
        }
        return cls;
    }();
    return c;
}

namespace {

// ---- sys._BootstrapStderr ---------------------------------------------------------------

struct PyBootstrapStderr {
    // The payload has no data members: an instance carries no state, and its class alone says what
    // it does. Every instance therefore writes to the same process-wide stream.
    static const ObjectVTable vtable;
};

}  // namespace
}  // namespace sysmod

// The macro is used at dz scope and names the payload by its sysmod path, which is why the
// namespace is closed just above and reopened just below.
DZ_DEFINE_PAYLOAD(sysmod::PyBootstrapStderr, nullptr, nullptr);

namespace sysmod {
namespace {

// Writes the text straight to the process's standard error, without a Python file object, so
// messages can be shown before the real streams exist. Self is an ordinary first argument here,
// hence the limits 2 and 2 and no use of skip_self.
ObjResult bootstrap_stderr_write(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef self = b.required();
    OwnedRef text = b.str();
    DZ_CHECK(b.finish());
    // The function can be reached through the class with a foreign object as self, so the payload
    // type is tested before anything is written. The test follows finish, because self is valid
    // only once binding has succeeded.
    if (!payload_of<PyBootstrapStderr>(self.get()))
        return new_downcast_type_error(vm, bootstrap_stderr_class(), self.get());
    std::string_view bytes = as_wtf8(text.get());
    write_text_to_stderr_file(vm, bytes, nullptr);
    // The result counts bytes of the encoded text, not characters: writing a single "é", which
    // takes two bytes, returns 2.
    return int_from_i64(int64_t(bytes.size()));
}

// Takes self alone and repeats the type check of write. The outcome of fflush is not examined, so
// the answer is None whether or not the stream could be flushed.
ObjResult bootstrap_stderr_flush(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 1);
    OwnedRef self = b.required();
    DZ_CHECK(b.finish());
    if (!payload_of<PyBootstrapStderr>(self.get()))
        return new_downcast_type_error(vm, bootstrap_stderr_class(), self.get());
    std::fflush(stderr);
    return none(vm);
}

// The text before the "--" line is the signature in the form used for built-in functions, with
// $self marking the bound object. The flags state the calling form: one argument besides self for
// write, none for flush.
const PyMethodDef kBootstrapStderrMethods[] = {
    {"write", &bootstrap_stderr_write, methflags::METHOD | methflags::O, "write($self, s, /)\n--\n\n"},
    {"flush", &bootstrap_stderr_flush, methflags::METHOD | methflags::NOARGS, "flush($self, /)\n--\n\n"},
};

}  // namespace

// Builds the class once from a slot record. The record itself is a local and may go away
// afterwards, but the method table it points to is static. The class derives directly from object
// and is marked immutable, so Python code cannot patch its methods.
ObjectHeader* bootstrap_stderr_class() {
    static ObjectHeader* const cls = [] {
        CoreContext& ctx = global_context();
        TypeSlotRecord rec;
        rec.name = "sys._BootstrapStderr";
        rec.flags = tpflags::IMMUTABLETYPE;
        rec.basic_size = sizeof(PyBootstrapStderr);
        rec.methods = kBootstrapStderrMethods;
        rec.method_count = uint32_t(std::size(kBootstrapStderrMethods));
        ObjectHeader* c = create_static_class(ctx, ctx.object_type, rec);
        // Completes the class and gives it "sys" as its module, which has to happen before the
        // pointer is published through the static.
        finish_type_init(c, "sys");
        return c;
    }();
    return cls;
}

// ---- Values ------------------------------------------------------------------------------

OwnedRef new_version_info(VirtualMachine& vm) {
    // The items follow kVersionInfoFields and read 3, 14, 0, "alpha", 0. sys.hexversion states the
    // same version as a separate literal in init_sys_module, so a version change has to be made in
    // both places.
    std::vector<OwnedRef> items;
    items.push_back(new_int_i32(3));
    items.push_back(new_int_i32(14));
    items.push_back(new_int_i32(0));
    items.push_back(OwnedRef::borrow(intern_str("alpha")));
    items.push_back(new_int_i32(0));
    // Each call makes a new value. sys.version_info and sys.implementation.version are therefore
    // equal but distinct objects.
    return new_struct_sequence(vm, version_info_class(), std::move(items));
}

namespace {

// A default-constructed configuration for a VM that has no interpreter attached yet. It is static
// because config_of returns a reference, which must stay valid after the call.
const PyConfig& default_config() {
    static const PyConfig c;
    return c;
}
// The single place that decides between the interpreter's configuration and the defaults. The
// result refers to the live object, not a copy, so it must not be kept longer than the interpreter
// it came from.
const PyConfig& config_of(VirtualMachine& vm) { return vm.interp ? vm.interp->config : default_config(); }
// Declared ahead of the flag getters near the top of the file, which need it before config_of is
// defined.
const StartupFlags& settings_flags(VirtualMachine& vm) { return config_of(vm).settings.flags; }

// Short name for the value builders below. A C++ bool passed to it converts to 0 or 1, so the
// Python side gets an int and not a bool.
OwnedRef i64(int64_t v) { return int_from_i64(v); }

}  // namespace

// Takes a snapshot: the configuration is read once and the numbers are stored in the sequence, so
// later changes to the configuration do not show in them. The two descriptor attributes of
// flags_class differ in this, as they read the configuration on each access.
OwnedRef new_flags_value(VirtualMachine& vm) {
    const Settings& s = config_of(vm).settings;
    const StartupFlags& f = s.flags;
    std::vector<OwnedRef> items;
    items.push_back(i64(f.debug));
    items.push_back(i64(f.inspect));
    items.push_back(i64(f.interactive));
    items.push_back(i64(f.optimize));
    // This flag and the next two are stated negatively in Python but positively in the
    // configuration, so they are inverted. For example, write_bytecode = true gives
    // dont_write_bytecode = 0, and import_site = false gives no_site = 1.
    items.push_back(i64(f.write_bytecode ? 0 : 1));
    items.push_back(i64(f.user_site ? 0 : 1));
    items.push_back(i64(f.import_site ? 0 : 1));
    items.push_back(i64(f.ignore_environment));
    items.push_back(i64(f.verbose));
    items.push_back(i64(f.bytes_warning));
    items.push_back(i64(f.quiet));
    // Randomization is reported as on when no seed is configured: hash_seed testing false gives 1,
    // and a fixed seed gives 0.
    items.push_back(i64(s.hash_seed ? 0 : 1));
    items.push_back(i64(f.isolated));
    // dev_mode, and safe_path below, are shown as real bool objects, while the other flags in this
    // list are ints. Repr and type checks in Python code can tell the two apart.
    items.push_back(boolean(vm, f.dev_mode));
    // A negative utf8_mode means that no explicit choice was recorded, and it is reported as on:
    // -1 becomes 1, while 0 and 1 pass through unchanged.
    items.push_back(i64(f.utf8_mode < 0 ? 1 : f.utf8_mode));
    items.push_back(i64(s.int_max_str_digits));
    items.push_back(boolean(vm, f.safe_path));
    items.push_back(i64(f.warn_default_encoding));
    return new_struct_sequence(vm, flags_class(), std::move(items));
}

namespace {

// Describes the numeric hash scheme with fixed values, in the order of kHashInfoFields. They have
// to agree with what the interpreter's hash functions really compute, because Python code uses
// them to write matching __hash__ methods for its own number types.
OwnedRef new_hash_info(VirtualMachine& vm) {
    std::vector<OwnedRef> items;
    items.push_back(i64(64));
    // The modulus is the prime 2 to the power 61 minus 1, which is 2305843009213693951. The cast
    // is needed because shifting a plain 32-bit int by 61 is undefined.
    items.push_back(i64((int64_t(1) << 61) - 1));
    items.push_back(i64(314159));
    items.push_back(i64(0));
    items.push_back(i64(1000003));
    items.push_back(OwnedRef::borrow(intern_str("siphash24")));
    items.push_back(i64(64));
    items.push_back(i64(128));
    items.push_back(i64(0));
    return new_struct_sequence(vm, hash_info_class(), std::move(items));
}

// The limits of an IEEE 754 double, written out as literals in the order of kFloatInfoFields. The
// values depend on each other: with radix 2 and 53 mantissa bits, epsilon is 2 to the power 1 -
// 53, or about 2.22e-16, and 15 decimal digits survive a round trip.
OwnedRef new_float_info(VirtualMachine& vm) {
    std::vector<OwnedRef> items;
    items.push_back(new_float(1.7976931348623157e+308));
    items.push_back(i64(1024));
    items.push_back(i64(308));
    items.push_back(new_float(2.2250738585072014e-308));
    items.push_back(i64(-1021));
    items.push_back(i64(-307));
    items.push_back(i64(15));
    items.push_back(i64(53));
    items.push_back(new_float(2.220446049250313e-16));
    items.push_back(i64(2));
    items.push_back(i64(1));
    return new_struct_sequence(vm, float_info_class(), std::move(items));
}

// A digit of 30 bits is held in 4 bytes, which leaves two bits spare. The 4300 is the built-in
// default for the string conversion limit; the configured limit is reported by
// sys.flags.int_max_str_digits, and the two can differ.
OwnedRef new_int_info(VirtualMachine& vm) {
    std::vector<OwnedRef> items;
    items.push_back(i64(30));
    items.push_back(i64(4));
    items.push_back(i64(4300));
    items.push_back(i64(640));
    return new_struct_sequence(vm, int_info_class(), std::move(items));
}

OwnedRef new_thread_info(VirtualMachine& vm) {
    std::vector<OwnedRef> items;
    items.push_back(new_str("pthread"));
    items.push_back(new_str("mutex+cond"));
    // None stands for a version that is not known; the position still has to be filled, since
    // values are matched to names by order.
    items.push_back(OwnedRef::borrow(vm.ctx->none_value));
    return new_struct_sequence(vm, thread_info_class(), std::move(items));
}

// Makes a new list with the texts in the same order, and an empty list for no texts. Python code
// may change the list afterwards, as is usual with sys.argv and sys.path, without touching the
// configuration it was filled from.
OwnedRef str_list(const std::vector<std::string>& texts) {
    std::vector<OwnedRef> items;
    items.reserve(texts.size());
    for (const std::string& t : texts) items.push_back(new_str(t));
    return new_list_object(std::move(items));
}

}  // namespace
}  // namespace sysmod

// Turns arbitrary system bytes into text that can be turned back without loss. Well-formed UTF-8
// is copied as it is, and each byte that is not part of a well-formed sequence becomes a lone
// surrogate from U+DC80 to U+DCFF, the scheme Python calls surrogateescape. The result is WTF-8,
// since strict UTF-8 does not allow surrogates.
std::string surrogateescape_text(std::string_view bytes) {
    std::string out;
    size_t i = 0, n = bytes.size();
    // Tests for a continuation byte, of the form 10xxxxxx. The bounds test comes first, so a
    // sequence cut off by the end of the input counts as malformed instead of being read past the
    // end.
    auto cont = [&](size_t k) { return k < n && (uint8_t(bytes[k]) & 0xC0) == 0x80; };
    while (i < n) {
        uint8_t c = uint8_t(bytes[i]);
        // Zero stays in place when no branch accepts the byte, and marks it as one to escape.
        size_t len = 0;
        // Leads 0xC0 and 0xC1 are left out of the two-byte range because they could only encode
        // ASCII in an overlong form. A continuation byte found in lead position, 0x80 to 0xBF,
        // matches no branch either and is escaped.
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) len = 2;
        else if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
            uint8_t c1 = uint8_t(bytes[i + 1]);
            // After 0xE0, a second byte below 0xA0 would be an overlong form. After 0xED, one from
            // 0xA0 up would encode a surrogate. Refusing the latter keeps the conversion
            // reversible: input ED B2 80 is escaped byte by byte as U+DCED, U+DCB2, U+DC80, so it
            // cannot be confused with an escaped single byte 0x80.
            bool ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
            if (ok) len = 3;
        } else if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            uint8_t c1 = uint8_t(bytes[i + 1]);
            // After 0xF0, a second byte below 0x90 would be an overlong form of a code point under
            // U+10000. After 0xF4, one from 0x90 up would lie beyond U+10FFFF, the end of Unicode.
            bool ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            if (ok) len = 4;
        }
        if (len) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        // The code point is written by hand as three bytes. For c = 0xFF it is 0xDCFF, which gives
        // 0xED, 0xB3, 0xBF.
        uint32_t cp = 0xDC00 + c;  // c >= 0x80 here
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
        // Advances by one byte even if the lead announced a longer sequence, so the bytes after it
        // get their own test. In E2 28 A1 the first byte is escaped, 28 is kept as "(", and A1 is
        // escaped.
        ++i;
    }
    return out;
}

namespace sysmod {
namespace {

// The process's own arguments, as the system passed them.
OwnedRef orig_argv_list() {
    // Collects the raw bytes first and splits them afterwards, since an argument may straddle two
    // reads. If the file cannot be opened, data stays empty and the result is an empty list, not
    // an error.
    std::string data;
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            // A read interrupted by a signal is simply repeated. It has to be told apart from the
            // other failures before the next test, which ends the loop both at the end of the file
            // and on an error, keeping what was read so far.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            data.append(buf, size_t(r));
        }
        ::close(fd);
    }
    std::vector<OwnedRef> items;
    size_t start = 0;
    // Each argument ends with a NUL byte. The data a, NUL, NUL, b, NUL gives "a", "" and "b": an
    // empty argument is kept, while the final NUL leaves start equal to the size and adds no extra
    // item.
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        // Without a closing NUL the last argument runs to the end of the data. Start then becomes
        // size + 1, which also ends the loop.
        if (end == std::string::npos) end = data.size();
        // Arguments can hold bytes that are not UTF-8, so they are escaped first, and the string
        // is made by the WTF-8 constructor, which accepts the resulting surrogates.
        items.push_back(str_object_from_wtf8(surrogateescape_text(std::string_view(data).substr(start, end - start))));
        start = end + 1;
    }
    return new_list_object(std::move(items));
}

// The names of the modules of the standard library this interpreter knows.
// The names of the standard library's modules, in alphabetical order (291).
const char* const kStdlibModuleNames[] = {
    "__future__", "_abc", "_aix_support", "_android_support", "_apple_support", "_ast", "_asyncio", "_bisect",
    "_blake2", "_bz2", "_codecs", "_codecs_cn", "_codecs_hk", "_codecs_iso2022", "_codecs_jp", "_codecs_kr",
    "_codecs_tw", "_collections", "_collections_abc", "_colorize", "_compat_pickle", "_compression", "_contextvars",
    "_csv", "_ctypes", "_curses", "_curses_panel", "_datetime", "_dbm", "_decimal", "_elementtree",
    "_frozen_importlib", "_frozen_importlib_external", "_functools", "_gdbm", "_hashlib", "_heapq", "_imp",
    "_interpchannels", "_interpqueues", "_interpreters", "_io", "_ios_support", "_json", "_locale", "_lsprof",
    "_lzma", "_markupbase", "_md5", "_multibytecodec", "_multiprocessing", "_opcode", "_opcode_metadata",
    "_operator", "_osx_support", "_overlapped", "_pickle", "_posixshmem", "_posixsubprocess", "_py_abc",
    "_pydatetime", "_pydecimal", "_pyio", "_pylong", "_pyrepl", "_queue", "_random", "_scproxy", "_sha1", "_sha2",
    "_sha3", "_signal", "_sitebuiltins", "_socket", "_sqlite3", "_sre", "_ssl", "_stat", "_statistics", "_string",
    "_strptime", "_struct", "_suggestions", "_symtable", "_sysconfig", "_testinternalcapi", "_thread",
    "_threading_local", "_tkinter", "_tokenize", "_tracemalloc", "_typing", "_uuid", "_warnings", "_weakref",
    "_weakrefset", "_winapi", "_wmi", "_zoneinfo", "abc", "antigravity", "argparse", "array", "ast", "asyncio",
    "atexit", "base64", "bdb", "binascii", "bisect", "builtins", "bz2", "cProfile", "calendar", "cmath", "cmd",
    "code", "codecs", "codeop", "collections", "colorsys", "compileall", "concurrent", "configparser", "contextlib",
    "contextvars", "copy", "copyreg", "csv", "ctypes", "curses", "dataclasses", "datetime", "dbm", "decimal",
    "difflib", "dis", "doctest", "email", "encodings", "ensurepip", "enum", "errno", "faulthandler", "fcntl",
    "filecmp", "fileinput", "fnmatch", "fractions", "ftplib", "functools", "gc", "genericpath", "getopt", "getpass",
    "gettext", "glob", "graphlib", "grp", "gzip", "hashlib", "heapq", "hmac", "html", "http", "idlelib", "imaplib",
    "importlib", "inspect", "io", "ipaddress", "itertools", "json", "keyword", "linecache", "locale", "logging",
    "lzma", "mailbox", "marshal", "math", "mimetypes", "mmap", "modulefinder", "msvcrt", "multiprocessing", "netrc",
    "nt", "ntpath", "nturl2path", "numbers", "opcode", "operator", "optparse", "os", "pathlib", "pdb", "pickle",
    "pickletools", "pkgutil", "platform", "plistlib", "poplib", "posix", "posixpath", "pprint", "profile", "pstats",
    "pty", "pwd", "py_compile", "pyclbr", "pydoc", "pydoc_data", "pyexpat", "queue", "quopri", "random", "re",
    "readline", "reprlib", "resource", "rlcompleter", "runpy", "sched", "secrets", "select", "selectors", "shelve",
    "shlex", "shutil", "signal", "site", "smtplib", "socket", "socketserver", "sqlite3", "sre_compile",
    "sre_constants", "sre_parse", "ssl", "stat", "statistics", "string", "stringprep", "struct", "subprocess",
    "symtable", "sys", "sysconfig", "syslog", "tabnanny", "tarfile", "tempfile", "termios", "textwrap", "this",
    "threading", "time", "timeit", "tkinter", "token", "tokenize", "tomllib", "trace", "traceback", "tracemalloc",
    "tty", "turtle", "turtledemo", "types", "typing", "unicodedata", "unittest", "urllib", "uuid", "venv",
    "warnings", "wave", "weakref", "webbrowser", "winreg", "winsound", "wsgiref", "xml", "xmlrpc", "zipapp",
    "zipfile", "zipimport", "zlib", "zoneinfo"
};

// The frozenset is made on the first call, with that call's VM, and the same object is returned
// from then on. Capturing vm by reference is fine because the lambda runs at once and is not kept.
OwnedRef stdlib_module_names(VirtualMachine& vm) {
    static ObjectHeader* const names = [&vm] {
        std::vector<OwnedRef> items;
        for (const char* n : kStdlibModuleNames) items.push_back(OwnedRef::borrow(intern_str(n)));
        // The list is a temporary: the frozenset constructor takes one iterable, and the list is
        // dropped when the lambda ends.
        OwnedRef list = new_list_object(std::move(items));
        ObjResult fs = call_one_arg(vm, vm.ctx->frozenset_type, list.get());
        if (fs.is_err()) fatal_fault("sys: stdlib_module_names");
        OwnedRef r = fs.take();
        // The static pointer keeps the object for the rest of the process, so it is made immortal,
        // and release then hands over the raw pointer. Without the release, r would give up its
        // reference at the end of the lambda.
        make_immortal(r.get());
        return r.release();
    }();
    return OwnedRef::borrow(names);
}

// Lists the registry's modules plus the two names added by hand, and gives a new tuple on each
// call.
OwnedRef builtin_module_names_tuple() {
    std::vector<std::string> names;
    for (const PyModuleDef* def : builtin_module_registry()) names.emplace_back(def->name);
    names.emplace_back("sys");
    names.emplace_back("builtins");
    // Sorting has to come before unique, which removes only neighbouring duplicates. It also means
    // that "sys" or "builtins" may be in the registry already and will still appear once. The
    // order is by byte value, so names starting with an underscore come before lower-case ones.
    std::stable_sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<OwnedRef> items;
    for (const std::string& n : names) items.push_back(OwnedRef::borrow(intern_str(n)));
    return new_tuple_from_vec(std::move(items));
}

// Separates an absent text from an empty one: no value gives None, while an empty string gives an
// empty str.
OwnedRef opt_str(VirtualMachine& vm, const std::optional<std::string>& s) {
    return s ? new_str(*s) : OwnedRef::borrow(vm.ctx->none_value);
}

}  // namespace
}  // namespace sysmod

using namespace sysmod;

// Fills the module's data attributes, and is reached both from the exec step and from
// make_sys_module. The context must exist already, but the interpreter may still be absent, in
// which case config_of supplies defaults. Running it again replaces the stored values. The stderr
// attributes are not set here but in make_sys_module.
void init_sys_module(VirtualMachine& vm, ObjectHeader* module) {
    CoreContext& ctx = *vm.ctx;
    const PyConfig& cfg = config_of(vm);
    const Paths& p = cfg.paths;
    // Owns the value for the length of the store, so callers can pass a freshly made object. There
    // is no way to carry on with an incomplete sys module, so a failed store is fatal and the
    // callers need no error path.
    auto store = [&](const char* name, OwnedRef v) {
        if (set_attr(vm, module, intern_str(name), v.get()).is_err()) fatal_fault("sys: attribute store failed");
    };
    // Class preparation: every class of sys says it lives there.
    (void)bootstrap_stderr_class();
    (void)sandbox_stdio_class();
    store("asyncgen_hooks", OwnedRef::borrow(asyncgen_hooks_class()));
    (void)flags_class();
    (void)thread_info_class();
    (void)float_info_class();
    (void)hash_info_class();
    (void)int_info_class();
    (void)version_info_class();
    // This class is handed to the runtime through a setter and is not stored as a sys attribute,
    // which makes it part of the start-up work here.
    set_unraisable_hook_args_class(unraisable_hook_args_class());

    store("_intbuild", OwnedRef::borrow(ctx.false_value));
    store("abiflags", new_str("t"));
    store("api_version", new_int_i32(0));
    store("copyright", new_str("Copyright (c) 2026 The diduzad authors.\nAll Rights Reserved."));
    store("float_repr_style", new_str("short"));
    store("_framework", new_str(""));
    // One byte each for 3, 14 (0x0E) and 0, then the digit A for alpha and 0 for the serial. It
    // has to say the same as new_version_info.
    store("hexversion", new_int_i32(0x030E00A0));
    store("maxsize", new_int_i32(0x7FFFFFFF));
    // The highest Unicode code point, 1114111 in decimal, and the same upper bound that
    // surrogateescape_text enforces for four-byte sequences.
    store("maxunicode", new_int_i32(0x10FFFF));
    store("platform", new_str("linux"));
    store("ps1", new_str(">>>>> "));
    store("ps2", new_str("..... "));
    store("prefix", new_str(p.prefix));
    store("base_prefix", new_str(p.base_prefix));
    store("exec_prefix", new_str(p.exec_prefix));
    store("base_exec_prefix", new_str(p.base_exec_prefix));
    store("platlibdir", new_str("lib"));
    // The one path here that may be missing from the configuration; Python code then sees None.
    store("_stdlib_dir", opt_str(vm, p.stdlib_dir));
    store("argv", str_list(cfg.settings.argv));
    store("builtin_module_names", builtin_module_names_tuple());
    store("stdlib_module_names", stdlib_module_names(vm));
    store("byteorder", OwnedRef::borrow(intern_str("little")));
    store("_base_executable", new_str(p.base_executable));
    // The same inversion as in new_flags_value, but given as a bool, and independent of it:
    // assigning to sys.dont_write_bytecode later does not alter the number in sys.flags.
    store("dont_write_bytecode", boolean(vm, !cfg.settings.flags.write_bytecode));
    store("executable", new_str(p.executable));
    store("_git", new_tuple_from_vec([] {
              std::vector<OwnedRef> v;
              v.push_back(new_str("DIduzad"));
              v.push_back(new_str(""));
              v.push_back(new_str(""));
              return v;
          }()));

    // The implementation details go on a namespace object of their own, which is completed first
    // and stored in the module at the end, so a half-filled one is not visible through sys.
    ObjResult ns = new_simple_namespace(vm);
    if (ns.is_err()) fatal_fault("sys: implementation namespace");
    OwnedRef impl = ns.take();
    // The counterpart of store for the namespace, with the same ownership and the same fatal end
    // on failure.
    auto impl_set = [&](const char* name, OwnedRef v) {
        if (set_attr(vm, impl.get(), intern_str(name), v.get()).is_err()) fatal_fault("sys: implementation");
    };
    impl_set("name", new_str("diduzad"));
    impl_set("cache_tag", new_str("diduzad-314"));
    impl_set("_multiarch", new_str(""));
    impl_set("version", new_version_info(vm));
    impl_set("hexversion", new_int_i32(0x000600A0));
    impl_set("supports_isolated_interpreters", OwnedRef::borrow(ctx.true_value));
    store("implementation", std::move(impl));

    // The import hooks and the importer cache start out as new, empty containers, to be filled by
    // whatever sets up importing.
    store("meta_path", new_list_object({}));
    store("orig_argv", orig_argv_list());
    store("path", str_list(p.module_search_paths));
    store("path_hooks", new_list_object({}));
    store("path_importer_cache", new_dict_object());
    store("pycache_prefix", OwnedRef::borrow(ctx.none_value));
    store("version", new_str("3.14.0 (main, Oct  7 2025, 12:00:00) [GCC 13.2.0]"));
    OwnedRef xoptions = new_dict_object();
    for (const auto& [key, value] : cfg.settings.xoptions) {
        OwnedRef k = new_str(key);
        // An option without a value is recorded as True. For example, -X dev gives {'dev': True},
        // while -X name=text gives {'name': 'text'}. If a key comes up twice, the later entry
        // replaces the earlier one.
        OwnedRef v = value ? new_str(*value) : OwnedRef::borrow(ctx.true_value);
        if (dict_set_item(vm, xoptions.get(), k.get(), v.get()).is_err()) fatal_fault("sys: _xoptions");
    }
    store("_xoptions", std::move(xoptions));
    store("warnoptions", str_list(cfg.settings.warnoptions));
    // Built from the same configuration as the attributes above, and at a point where flags_class
    // has already been prepared.
    store("flags", new_flags_value(vm));
    store("monitoring", new_monitoring_module(vm));
    store("float_info", new_float_info(vm));
    store("hash_info", new_hash_info(vm));
    store("int_info", new_int_info(vm));
    store("thread_info", new_thread_info(vm));
    store("version_info", new_version_info(vm));
}

namespace {

// Adapts init_sys_module to the signature of a module exec step. It reports success
// unconditionally, because failures inside end in fatal_fault instead of coming back as errors.
VoidResult sys_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    init_sys_module(vm, module);
    return VoidResult();
}

// Joins signature and text with the "--" separator line, so that the signature can be split off
// the docstring. It relies on adjacent string literals being merged, so both arguments must be
// literals.
#define DZ_DOC(sig, text) sig "\n--\n\n" text
// Several natives appear under two names. The dunder forms such as __displayhook__ give Python
// code a way back to the built-in hook after the plain name has been reassigned. sys_false serves
// two unrelated queries with the same fixed answer. The flags must fit how the native binds its
// arguments, as they decide what the caller may pass.
const PyMethodDef kSysMethods[] = {
    {"_baserepl", &sys_baserepl, methflags::NOARGS, DZ_DOC("_baserepl()", "Private function for getting the base REPL")},
    {"_is_gil_enabled", &sys_false, methflags::NOARGS,
     DZ_DOC("_is_gil_enabled()", "Return True if the GIL is currently enabled and False otherwise.")},
    {"is_remote_debug_enabled", &sys_false, methflags::NOARGS,
     DZ_DOC("is_remote_debug_enabled()", "Return True if remote debugging is enabled, False otherwise.")},
    {"exit", &sys_exit, methflags::FASTCALL, DZ_DOC("exit(status=None, /)", "Exit the interpreter by raising SystemExit(status).")},
    {"call_tracing", &sys_call_tracing, methflags::FASTCALL,
     DZ_DOC("call_tracing(func, args, /)", "Call func(*args), while tracing is enabled.")},
    {"exception", &sys_exception, methflags::NOARGS,
     DZ_DOC("exception()", "Return the current exception.")},
    {"displayhook", &sys_displayhook, methflags::O,
     DZ_DOC("displayhook(object, /)", "Print an object to sys.stdout and also save it in builtins._")},
    {"__displayhook__", &sys_displayhook, methflags::O,
     DZ_DOC("__displayhook__(object, /)", "Print an object to sys.stdout and also save it in builtins._")},
    {"excepthook", &sys_excepthook, methflags::FASTCALL,
     DZ_DOC("excepthook(exctype, value, traceback, /)", "Handle an exception by displaying it with a traceback on sys.stderr.")},
    {"__excepthook__", &sys_excepthook, methflags::FASTCALL,
     DZ_DOC("__excepthook__(exctype, value, traceback, /)", "Handle an exception by displaying it with a traceback on sys.stderr.")},
    {"breakpointhook", &sys_breakpointhook, methflags::FASTCALL | methflags::KEYWORDS,
     DZ_DOC("breakpointhook(*args, **kwargs)", "This hook function is called by built-in breakpoint().")},
    {"__breakpointhook__", &sys_breakpointhook, methflags::FASTCALL | methflags::KEYWORDS,
     DZ_DOC("__breakpointhook__(*args, **kwargs)", "This hook function is called by built-in breakpoint().")},
    {"exc_info", &sys_exc_info, methflags::NOARGS,
     DZ_DOC("exc_info()", "Return current exception information: (type, value, traceback).")},
    {"getdefaultencoding", &sys_getdefaultencoding, methflags::NOARGS,
     DZ_DOC("getdefaultencoding()", "Return the current default encoding used by the Unicode implementation.")},
    {"getrefcount", &sys_getrefcount, methflags::O,
     DZ_DOC("getrefcount(object, /)", "Return the reference count of object.")},
    {"getrecursionlimit", &sys_getrecursionlimit, methflags::NOARGS,
     DZ_DOC("getrecursionlimit()", "Return the current value of the recursion limit.")},
    {"getsizeof", &sys_getsizeof, methflags::O, DZ_DOC("getsizeof(object [, default]) -> int", "Return the size of object in bytes.")},
    {"getfilesystemencoding", &sys_getfilesystemencoding, methflags::NOARGS,
     DZ_DOC("getfilesystemencoding()", "Return the encoding used to convert Unicode filenames to OS filenames.")},
    {"getfilesystemencodeerrors", &sys_getfilesystemencodeerrors, methflags::NOARGS,
     DZ_DOC("getfilesystemencodeerrors()", "Return the error mode used Unicode to OS filename conversion.")},
    {"getprofile", &sys_getprofile, methflags::NOARGS,
     DZ_DOC("getprofile()", "Return the profiling function set with sys.setprofile.")},
    {"_getframe", &sys_getframe, methflags::FASTCALL,
     DZ_DOC("_getframe(depth=0, /)", "Return a frame object from the call stack.")},
    {"_getframemodulename", &sys_getframemodulename, methflags::FASTCALL,
     DZ_DOC("_getframemodulename(depth=0)", "Return the name of the module for a calling frame.")},
    {"_current_frames", &sys_current_frames, methflags::NOARGS,
     DZ_DOC("_current_frames()", "Return a dict mapping each thread's thread id to its current stack frame.")},
    {"_current_exceptions", &sys_current_exceptions, methflags::NOARGS,
     DZ_DOC("_current_exceptions()", "Return a dict mapping each thread's identifier to its current raised exception.")},
    {"gettrace", &sys_gettrace, methflags::NOARGS,
     DZ_DOC("gettrace()", "Return the global debug tracing function set with sys.settrace.")},
    {"__unraisablehook__", &sys_unraisablehook, methflags::O,
     DZ_DOC("__unraisablehook__(unraisable, /)", "Handle an unraisable exception.")},
    {"unraisablehook", &sys_unraisablehook, methflags::O,
     DZ_DOC("__unraisablehook__(unraisable, /)", "Handle an unraisable exception.")},
    {"intern", &sys_intern, methflags::O, DZ_DOC("intern(string, /)", "``Intern'' the given string.")},
    {"_get_cpu_count_config", &sys_get_cpu_count_config, methflags::NOARGS,
     DZ_DOC("_get_cpu_count_config()", "Private function for getting PyConfig.cpu_count")},
    {"get_int_max_str_digits", &sys_get_int_max_str_digits, methflags::NOARGS,
     DZ_DOC("get_int_max_str_digits()", "Return the maximum string digits limit for non-binary int<->str conversions.")},
    {"set_int_max_str_digits", &sys_set_int_max_str_digits, methflags::O,
     DZ_DOC("set_int_max_str_digits(maxdigits)", "Set the maximum string digits limit for non-binary int<->str conversions.")},
    {"is_finalizing", &sys_is_finalizing, methflags::NOARGS,
     DZ_DOC("is_finalizing()", "Return True if Python is exiting.")},
    {"setprofile", &sys_setprofile, methflags::O,
     DZ_DOC("setprofile(function, /)", "Set the profiling function.")},
    {"setrecursionlimit", &sys_setrecursionlimit, methflags::O,
     DZ_DOC("setrecursionlimit(limit, /)", "Set the maximum depth of the Python interpreter stack to n.")},
    {"settrace", &sys_settrace, methflags::O,
     DZ_DOC("settrace(function, /)", "Set the global debug tracing function.")},
    {"_settraceallthreads", &sys_settraceallthreads, methflags::O,
     DZ_DOC("_settraceallthreads(function, /)", "Set the global debug tracing function in all running threads belonging to the current interpreter.")},
    {"_setprofileallthreads", &sys_setprofileallthreads, methflags::O,
     DZ_DOC("_setprofileallthreads(function, /)", "Set the profiling function in all running threads belonging to the current interpreter.")},
    {"set_coroutine_origin_tracking_depth", &sys_set_coroutine_origin_tracking_depth, methflags::O,
     DZ_DOC("set_coroutine_origin_tracking_depth(depth)", "Enable or disable origin tracking for coroutine objects in this thread.")},
    {"get_coroutine_origin_tracking_depth", &sys_get_coroutine_origin_tracking_depth, methflags::NOARGS,
     DZ_DOC("get_coroutine_origin_tracking_depth()", "Check status of origin tracking for coroutine objects in this thread.")},
    {"_clear_type_descriptors", &sys_clear_type_descriptors, methflags::O,
     DZ_DOC("_clear_type_descriptors(type, /)", "Private function for clearing certain descriptors from a type's dictionary.")},
    {"getswitchinterval", &sys_getswitchinterval, methflags::NOARGS,
     DZ_DOC("getswitchinterval()", "Return the current thread switch interval; see sys.setswitchinterval().")},
    {"setswitchinterval", &sys_setswitchinterval, methflags::O,
     DZ_DOC("setswitchinterval(interval, /)", "Set the ideal thread switching delay inside the Python interpreter.")},
    {"set_asyncgen_hooks", &sys_set_asyncgen_hooks, methflags::O,
     DZ_DOC("set_asyncgen_hooks([firstiter] [, finalizer])", "Set a finalizer for async generators objects.")},
    {"get_asyncgen_hooks", &sys_get_asyncgen_hooks, methflags::NOARGS,
     DZ_DOC("get_asyncgen_hooks()", "Return the installed asynchronous generators hooks.")},
    {"audit", &sys_audit, methflags::FASTCALL,
     DZ_DOC("audit(event, /, *args)", "Passes the event to any audit hooks that are attached.")},
    {"addaudithook", &sys_addaudithook, methflags::O,
     DZ_DOC("addaudithook(hook)", "Adds a new audit hook callback.")},
    {"_exception_report", &sys_exception_report, methflags::O,
     DZ_DOC("_exception_report(exc, /)", "The interpreter's report of an exception, as printed for an uncaught one.")},
};
#undef DZ_DOC

// Becomes the docstring of the module through sys_module_def. It is plain text with no link to the
// tables, so changes to the functions or attributes have to be carried over by hand.
const char kSysDoc[] =
    "This module provides access to some objects used or maintained by the\n"
    "interpreter and to functions that interact strongly with the interpreter.\n"
    "\n"
    "Dynamic objects:\n"
    "\n"
    "argv -- command line arguments; argv[0] is the script pathname if known\n"
    "path -- module search path; path[0] is the script directory, else ''\n"
    "modules -- dictionary of loaded modules\n"
    "\n"
    "displayhook -- called to show results in an interactive session\n"
    "excepthook -- called to handle any uncaught exception other than SystemExit\n"
    "  To customize printing in an interactive session or to install a custom\n"
    "  top-level exception handler, assign other functions to replace these.\n"
    "\n"
    "stdin -- standard input file object; used by input()\n"
    "stdout -- standard output file object; used by print()\n"
    "stderr -- standard error object; used for error messages\n"
    "  By assigning other file objects (or objects that behave like files)\n"
    "  to these, it is possible to redirect all of the interpreter's I/O.\n"
    "\n"
    "last_exc - the last uncaught exception\n"
    "\n"
    "Static objects:\n"
    "\n"
    "builtin_module_names -- tuple of module names built into this interpreter\n"
    "copyright -- copyright notice pertaining to this interpreter\n"
    "exec_prefix -- prefix used to find the machine-specific Python library\n"
    "executable -- absolute path of the executable binary of the Python interpreter\n"
    "float_info -- a named tuple with information about the float implementation.\n"
    "float_repr_style -- string indicating the style of repr() output for floats\n"
    "hash_info -- a named tuple with information about the hash algorithm.\n"
    "hexversion -- version information encoded as a single integer\n"
    "implementation -- Python implementation information.\n"
    "int_info -- a named tuple with information about the int implementation.\n"
    "maxsize -- the largest supported length of containers.\n"
    "maxunicode -- the value of the largest Unicode code point\n"
    "platform -- platform identifier\n"
    "prefix -- prefix used to find the Python library\n"
    "thread_info -- a named tuple with information about the thread implementation.\n"
    "version -- the version of this interpreter as a string\n"
    "version_info -- version information as a named tuple\n"
    "__stdin__ -- the original stdin; don't touch!\n"
    "__stdout__ -- the original stdout; don't touch!\n"
    "__stderr__ -- the original stderr; don't touch!\n"
    "__displayhook__ -- the original displayhook; don't touch!\n"
    "__excepthook__ -- the original excepthook; don't touch!\n"
    "\n"
    "Functions:\n"
    "\n"
    "displayhook() -- print an object to the screen, and save it in builtins._\n"
    "excepthook() -- print an exception and its traceback to sys.stderr\n"
    "exception() -- return the current thread's active exception\n"
    "exc_info() -- return information about the current thread's active exception\n"
    "exit() -- exit the interpreter by raising SystemExit\n"
    "getrecursionlimit() -- return the max recursion depth for the interpreter\n"
    "getrefcount() -- return the reference count for an object (plus one :-)\n"
    "getsizeof() -- return the size of an object in bytes\n"
    "gettrace() -- get the global debug tracing function\n"
    "setrecursionlimit() -- set the max recursion depth for the interpreter\n"
    "settrace() -- set the global debug tracing function\n";

}  // namespace

// The definition is a static, and so are the tables and the text it points to, so the reference
// may be kept for the life of the process. The method count follows the table by std::size.
const PyModuleDef& sys_module_def() {
    static const PyModuleDef def = {"sys", kSysMethods, uint32_t(std::size(kSysMethods)), kSysDoc, nullptr,
                                    &sys_module_exec};
    return def;
}

// Lives outside sysmod, unlike the other class functions, and reaches the spec through the using
// directive above.
ObjectHeader* unraisable_hook_args_class() {
    static ObjectHeader* const c = new_struct_sequence_class(kUnraisableSpec);
    return c;
}

// Makes a new object on each call, though without any state the instances behave alike. The VM is
// not needed, because the class comes from a process-wide static.
OwnedRef new_bootstrap_stderr(VirtualMachine& vm) {
    (void)vm;
    return alloc_emplace<PyBootstrapStderr>(OwnedRef::borrow(bootstrap_stderr_class()), OwnedRef());
}

// Creates the module, fills it, and adds the bootstrap stream last. The module is returned to the
// caller and not recorded in vm.sys_module here; until that field is set, sys_stderr reports the
// stream as lost.
OwnedRef make_sys_module(VirtualMachine& vm) {
    ObjResult m = module_from_def(vm, sys_module_def());
    if (m.is_err()) fatal_fault("sys: module creation failed");
    OwnedRef module = m.take();
    init_sys_module(vm, module.get());
    OwnedRef err = new_bootstrap_stderr(vm);
    // One object goes under both names, so that __stderr__ still leads to the original after a
    // program has assigned something else to stderr.
    if (set_attr(vm, module.get(), intern_str("stderr"), err.get()).is_err() ||
        set_attr(vm, module.get(), intern_str("__stderr__"), err.get()).is_err())
        fatal_fault("sys: stderr store failed");
    return module;
}

// Looks the attribute up anew on each call, so a replacement assigned by Python code takes effect
// at once. The value can be whatever was assigned, None included, and the caller has to be
// prepared for that.
ObjResult sys_stderr(VirtualMachine& vm) {
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.stderr");
    ObjResult r = get_attribute_opt(vm, vm.sys_module, intern_str("stderr"));
    if (r.is_err()) return r;
    // A missing attribute is not an error for the optional lookup: it comes back as an empty
    // value. It is turned into the same "lost sys.stderr" error as a missing module, while a real
    // lookup error has already been passed on unchanged.
    if (!r.value()) return new_runtime_error(vm, "lost sys.stderr");
    return r;
}

// Calls write by name, so it works with the bootstrap stream as well as with a file-like object
// written in Python. The result, error or not, goes back to the caller, who has to check it.
ObjResult write_to_file(VirtualMachine& vm, ObjectHeader* file, std::string_view text) {
    OwnedRef s = new_str(text);
    // The array holds a raw pointer, so s has to stay alive until the call has returned.
    ObjectHeader* argv[] = {s.get()};
    return call_method_by_name(vm, file, "write", argv, 1);
}

}  // namespace dz
