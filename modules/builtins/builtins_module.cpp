// The builtins module: the method table, the module description and the
// filler of the namespace.
#include "modules/builtins/builtins.h"

#include "modules/builtins/builtins_internal.h"
#include "modules/io/io_module.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/support/fault.h"
#include "types/containers/list.h"
#include "types/containers/seq_common.h"
#include "vm/eval/names.h"
#include "vm/exceptions/exception_group.h"

namespace dz {

namespace {

using namespace methflags;
// Shorthands for the two call forms that many rows of the table use, so that a row stays readable.
// FK adds KEYWORDS to the same fast form.
constexpr uint32_t F = FASTCALL;
constexpr uint32_t FK = FASTCALL | KEYWORDS;

// A row holds the Python name, the function, the call flags and the doc text. A fifth value gives
// a direct entry, which takes the plain argument array and so needs no ArgBinder; the rows for
// isinstance and len have one, and the others leave that field at its default. The flags must
// agree with how the function reads its arguments, since nothing here checks one against the
// other. In CPython's convention, the text before "\n--\n\n" in a doc is the signature, so that
// marker must stay intact where a row has it.
const PyMethodDef kBuiltinMethods[] = {
    {"abs", &builtin_abs, O, "abs(x, /)\n--\n\nReturn the absolute value of the argument."},
    {"all", &builtin_all, O,
     "all(iterable, /)\n--\n\nReturn True if bool(x) is True for all values x in the iterable.\n\n"
     "If the iterable is empty, return True."},
    {"any", &builtin_any, O,
     "any(iterable, /)\n--\n\nReturn True if bool(x) is True for any x in the iterable.\n\n"
     "If the iterable is empty, return False."},
    {"ascii", &builtin_ascii, O,
     "ascii(obj, /)\n--\n\nReturn an ASCII-only representation of an object."},
    {"bin", &builtin_bin, O,
     "bin(number, /)\n--\n\nReturn the binary representation of an integer.\n\n   >>> bin(2796202)\n"
     "   '0b1010101010101010101010'"},
    {"callable", &builtin_callable, O,
     "callable(obj, /)\n--\n\nReturn whether the object is callable (i.e., some kind of function)."},
    {"chr", &builtin_chr, O,
     "chr(i, /)\n--\n\nReturn a Unicode string of one character with ordinal i; 0 <= i <= 0x10ffff."},
    {"compile", &builtin_compile, O,
     "compile(source, filename, mode, flags=0, dont_inherit=False, optimize=-1, *, _feature_version=-1)"
     "\n--\n\nCompile source into a code object that can be executed by exec() or eval()."},
    {"delattr", &builtin_delattr, F,
     "delattr(obj, name, /)\n--\n\nDeletes the named attribute from the given object."},
    {"dir", &builtin_dir, F,
     "dir([object]) -> list of strings\n\nIf called without an argument, return the names in the current "
     "scope."},
    {"divmod", &builtin_divmod, F,
     "divmod(x, y, /)\n--\n\nReturn the tuple (x//y, x%y).  Invariant: div*y + mod == x."},
    {"eval", &builtin_eval, F,
     "eval(source, /, globals=None, locals=None)\n--\n\nEvaluate the given source in the context of "
     "globals and locals."},
    {"exec", &builtin_exec, O,
     "exec(source, /, globals=None, locals=None, *, closure=None)\n--\n\nExecute the given source in "
     "the context of globals and locals."},
    {"format", &builtin_format, F,
     "format(value, format_spec='', /)\n--\n\nReturn type(value).__format__(value, format_spec)"},
    {"getattr", &builtin_getattr, F,
     "getattr(object, name[, default]) -> value\n\nGet a named attribute from an object."},
    {"globals", &builtin_globals, NOARGS,
     "globals()\n--\n\nReturn the dictionary containing the current scope's global variables."},
    {"hasattr", &builtin_hasattr, F,
     "hasattr(obj, name, /)\n--\n\nReturn whether the object has an attribute with the given name."},
    {"hash", &builtin_hash, O, "hash(obj, /)\n--\n\nReturn the hash value for the given object."},
    {"breakpoint", &builtin_breakpoint, FK,
     "breakpoint(*args, **kws)\n--\n\nCall sys.breakpointhook(*args, **kws)."},
    {"hex", &builtin_hex, O,
     "hex(number, /)\n--\n\nReturn the hexadecimal representation of an integer.\n\n   >>> hex(12648430)\n"
     "   '0xc0ffee'"},
    {"id", &builtin_id, O, "id(obj, /)\n--\n\nReturn the identity of an object."},
    {"input", &builtin_input, F,
     "input(prompt='', /)\n--\n\nRead a string from standard input.  The trailing newline is stripped."},
    {"isinstance", &builtin_isinstance, F,
     "isinstance(obj, class_or_tuple, /)\n--\n\nReturn whether an object is an instance of a class or "
     "of a subclass thereof.", &builtin_isinstance_direct},
    {"issubclass", &builtin_issubclass, F,
     "issubclass(cls, class_or_tuple, /)\n--\n\nReturn whether 'cls' is derived from another class or "
     "is the same class."},
    {"iter", &builtin_iter, F,
     "iter(iterable) -> iterator\niter(callable, sentinel) -> iterator\n\nGet an iterator from an "
     "object."},
    {"aiter", &builtin_aiter, O,
     "aiter(async_iterable, /)\n--\n\nReturn an AsyncIterator for an AsyncIterable object."},
    {"anext", &builtin_anext, F,
     "anext(aiterator, default=<unrepresentable>, /)\n--\n\nReturn the next item from the async "
     "iterator."},
    {"len", &builtin_len, O, "len(obj, /)\n--\n\nReturn the number of items in a container.", &builtin_len_direct},
    {"locals", &builtin_locals, NOARGS,
     "locals()\n--\n\nReturn a dictionary containing the current scope's local variables."},
    {"max", &builtin_max, FK,
     "max(iterable, *[, default=obj, key=func]) -> value\nmax(arg1, arg2, *args, *[, key=func]) -> "
     "value\n\nWith a single iterable argument, return its biggest item."},
    {"min", &builtin_min, FK,
     "min(iterable, *[, default=obj, key=func]) -> value\nmin(arg1, arg2, *args, *[, key=func]) -> "
     "value\n\nWith a single iterable argument, return its smallest item."},
    {"next", &builtin_next, F,
     "next(iterator[, default])\n\nReturn the next item from the iterator."},
    {"oct", &builtin_oct, O,
     "oct(number, /)\n--\n\nReturn the octal representation of an integer.\n\n   >>> oct(342391)\n"
     "   '0o1234567'"},
    {"open", &io_open_function, FK,
     "open(file, mode='r', buffering=-1, encoding=None, errors=None, newline=None, closefd=True, "
     "opener=None)\n--\n\nOpen file and return a stream.  Raise OSError upon failure."},
    {"ord", &builtin_ord, O,
     "ord(character, /)\n--\n\nReturn the ordinal value of a character."},
    {"pow", &builtin_pow, O,
     "pow(base, exp, mod=None)\n--\n\nEquivalent to base**exp with 2 arguments or base**exp % mod with "
     "3 arguments"},
    {"exit", &builtin_exit, F, "exit(code=None, /)\n--\n\n"},
    {"print", &builtin_print, F,
     "print(*args, sep=' ', end='\\n', file=None, flush=False)\n--\n\nPrints the values to a stream, "
     "or to sys.stdout by default."},
    {"repr", &builtin_repr, O,
     "repr(obj, /)\n--\n\nReturn the canonical string representation of the object."},
    {"reversed", &builtin_reversed, O,
     "reversed(obj, /)\n--\n\nReturn a reverse iterator over the values of the given sequence."},
    {"round", &builtin_round, O,
     "Round a number to a given precision in decimal digits.\n\nThe return value is an integer if "
     "ndigits is omitted or None.  Otherwise the return value has the same type as the number."},
    {"setattr", &builtin_setattr, F,
     "setattr(obj, name, value, /)\n--\n\nSets the named attribute on the given object to the specified "
     "value."},
    {"sorted", &builtin_sorted, F,
     "sorted(iterable, /, *, key=None, reverse=False)\n--\n\nReturn a new list containing all items "
     "from the iterable in ascending order."},
    {"sum", &builtin_sum, O,
     "Return the sum of a 'start' value (default: 0) plus an iterable of numbers\n\nWhen the iterable "
     "is empty, return the start value."},
    {"__import__", &builtin_import, FK,
     "__import__(name, globals=None, locals=None, fromlist=(), level=0)\n--\n\nImport a module."},
    {"vars", &builtin_vars, F,
     "vars([object]) -> dictionary\n\nWithout arguments, equivalent to locals().\nWith an argument, "
     "equivalent to object.__dict__."},
    {"__build_class__", &builtin_build_class, FK,
     "__build_class__(func, name, /, *bases, [metaclass], **kwds) -> class\n--\n\nInternal helper "
     "function used by the class statement."},
};

// Plain text with no signature marker, since it describes the module and not a function.
constexpr const char kBuiltinsDoc[] =
    "Built-in functions, types, exceptions, and other objects.\n\nThis module provides direct access to "
    "all 'built-in'\nidentifiers of Python; for example, builtins.len is\nthe full name for the built-in "
    "function len().\n\nThis module is not normally accessed explicitly by most\napplications, but can be "
    "useful in modules that provide\nobjects with the same name as a built-in value, but in\nwhich the "
    "built-in of that name is also needed.";

// The method count is derived from the array, so a row added to or removed from the table needs no
// change here. The array and the doc have static storage and can be pointed to for the whole run.
const PyModuleDef kBuiltinsModuleDef = {
    "builtins", kBuiltinMethods, sizeof(kBuiltinMethods) / sizeof(kBuiltinMethods[0]), kBuiltinsDoc,
    nullptr, nullptr};

// Sets one attribute on the module under an interned name. Both failures stop the process instead
// of raising a Python exception, because a builtins module with a hole in it is of no use to the
// code that would have to handle the error.
void store(VirtualMachine& vm, ObjectHeader* module, const char* name, ObjectHeader* value) {
    // A null value means that the slot of the core context was not filled yet, so this catches a
    // filler that runs too early in startup. The test comes before set_attr so that a null is
    // reported as a missing object and not as a failed store.
    if (!value) fatal_fault("builtins: a namespace entry has no object");
    if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("builtins: namespace store failed");
}

}  // namespace

// The reference is to a constant of this file, so it stays valid for the whole run.
// make_builtins_module() builds from the same object.
const PyModuleDef& builtins_module_def() { return kBuiltinsModuleDef; }

// d.bound is the number of values the call put in front of the caller's arguments: with 1 a single
// skip is made, with 0 nothing happens. It must run before the first required() or pos_or_kw(), or
// the module would be bound as the first real argument. The limits given to the ArgBinder have to
// include d.bound as well, as they do in bind_single().
void skip_module(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// Walks the iterator protocol by hand: one get_iter, then iter_next until it gives an empty
// reference. An empty iterable gives an empty vector. When the iterator raises, the items gathered
// so far are released with the vector and the error goes to the caller. An endless iterator keeps
// this loop running and the vector growing.
CallResult<std::vector<OwnedRef>> collect_iterable(VirtualMachine& vm, ObjectHeader* iterable) {
    DZ_TRY(OwnedRef it, get_iter(vm, iterable));
    std::vector<OwnedRef> items;
    for (;;) {
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        // An empty reference in a successful result means that the iterator is exhausted. A raised
        // error has already left through DZ_TRY on the line above, so the two endings cannot be
        // confused.
        if (!item) return items;
        items.push_back(std::move(item));
    }
}

// The items go into a fresh list which is then sorted in place, so the order of the caller's own
// iterable is left alone. For [3, 1, 2] the new list starts as 3, 1, 2 and is returned as 1, 2, 3,
// or as 3, 2, 1 with reverse.
ObjResult sorted_list(VirtualMachine& vm, ObjectHeader* iterable, ObjectHeader* key, bool reverse) {
    DZ_TRY(std::vector<OwnedRef> items, iterable_into_vector(vm, iterable));
    OwnedRef list = new_list_object(std::move(items));
    // Sorting can run Python code, through the key function or through comparisons, and so can
    // fail. The half-finished list is then dropped and the error is returned in its place.
    DZ_CHECK(list_sort(vm, *list_payload(list.get()), key, reverse));
    return list;
}

ObjResult bind_single(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Minimum and maximum are the same number, so exactly one argument is accepted after the bound
    // ones. With d.bound equal to 1 both limits are 2.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    skip_module(b, d);
    OwnedRef v = b.required();
    // required() returns a bare reference and has no way to report an error, so a binding failure
    // shows up here. The value must not be used or returned before this check has passed.
    DZ_CHECK(b.finish());
    return v;
}

// Reads the objects straight from the core context, so the core types, singletons and exception
// classes must exist before the call. The functions are not stored here: they come from the method
// table when the module is made.
void fill_builtins_namespace(VirtualMachine& vm, ObjectHeader* module) {
    CoreContext& c = *vm.ctx;
    // The optimisation level is fixed at 0 until the interpreter settings exist.
    store(vm, module, "__debug__", c.true_value);
    // Despite its name the array also carries the singletons None, True, False, NotImplemented and
    // Ellipsis. The pointers are read from the context when this line runs, so a slot that is
    // filled later would be seen as null and stop the process in store().
    const std::pair<const char*, ObjectHeader*> classes[] = {
        {"bool", c.bool_type},           {"bytearray", c.bytearray_type}, {"bytes", c.bytes_type},
        {"classmethod", c.classmethod_type}, {"complex", c.complex_type}, {"dict", c.dict_type},
        {"enumerate", c.enumerate_type}, {"float", c.float_type},         {"frozenset", c.frozenset_type},
        {"filter", c.filter_type},       {"int", c.int_type},             {"list", c.list_type},
        {"map", c.map_type},             {"memoryview", c.memoryview_type}, {"object", c.object_type},
        {"property", c.property_type},   {"range", c.range_type},         {"set", c.set_type},
        {"slice", c.slice_type},         {"staticmethod", c.staticmethod_type}, {"str", c.str_type},
        {"super", c.super_type},         {"tuple", c.tuple_type},         {"type", c.type_type},
        {"zip", c.zip_type},
        {"None", c.none_value},          {"True", c.true_value},          {"False", c.false_value},
        {"NotImplemented", c.not_implemented_value}, {"Ellipsis", c.ellipsis_value},
    };
    for (const auto& [name, obj] : classes) store(vm, module, name, obj);
// The included list is expanded with this macro, so a line for a name X becomes store(vm, module,
// "X", c.exc_X). The base is not needed here and is ignored. An exception added to the list
// appears in the namespace without a change in this function, provided that its context slot is
// filled.
#define DZ_EXCEPTION(name, base) store(vm, module, #name, c.exc_##name);
#include "runtime/bootstrap/exceptions.def"
#undef DZ_EXCEPTION
    // Both old names are bound to the very same class object as OSError, so an except clause that
    // names IOError catches what one naming OSError does, and an identity test between them is
    // true.
    store(vm, module, "IOError", c.exc_OSError);
    store(vm, module, "EnvironmentError", c.exc_OSError);
    // This class is fetched through a function and not from a context slot, so it has its own
    // line. A null from it is fatal in store() like the others.
    store(vm, module, "ExceptionGroup", exception_group_type());
}

// Makes the module with its functions from the static description, then adds the remaining names.
// A caller sees either a complete module or a stopped process, so there is no error to check. The
// new module is not put into vm.builtins here.
OwnedRef make_builtins_module(VirtualMachine& vm) {
    ObjResult m = module_from_def(vm, kBuiltinsModuleDef);
    if (m.is_err()) fatal_fault("builtins: module creation failed");
    OwnedRef module = m.take();
    fill_builtins_namespace(vm, module.get());
    return module;
}

}  // namespace dz
