// The built class graph against the published class descriptions: names,
// bases, flags and method-resolution orders of every builtin class and
// exception class; the interned-name table; the caches and singletons.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

// Expected class graph, written out from the class descriptions (not read
// from the builder's tables). Flags: S SEQUENCE, M MAPPING, D
// DISALLOW_INSTANTIATION, I IMMUTABLETYPE, B BASETYPE, P METHOD_DESCRIPTOR,
// X MATCH_SELF, h HAS_DICT, w HAS_WEAKREF.
struct Expected {
    // The full declared name, including a module prefix where there is one, as in "typing.Union".
    // It is the lookup key and is also compared with the name stored in the class.
    const char* name;
    const char* base;  // declared name of the base; "" for object
    // Letters that flags_of turns into bits; an empty text means that none of the described flags
    // may be set.
    const char* flags;
};
// Rows are found by name, so their order does not matter, but each base named here needs a row of
// its own, because the expected resolution order is built by following the bases from row to row.
const Expected kClasses[] = {
    {"type", "object", "IBhw"},
    {"object", "", "IB"},
    {"int", "object", "IBX"},
    {"bool", "int", "IX"},
    {"float", "object", "IBX"},
    {"complex", "object", "IB"},
    {"NoneType", "object", ""},
    {"NotImplementedType", "object", "I"},
    {"ellipsis", "object", "I"},
    {"typing.NoDefaultType", "object", "I"},
    {"HeapMethodDef", "object", ""},
    {"str", "object", "IBX"},
    {"bytes", "object", "IBX"},
    {"bytearray", "object", "IBX"},
    {"memoryview", "object", "SIw"},
    {"tuple", "object", "SIBX"},
    {"list", "object", "SIBX"},
    {"dict", "object", "MIBX"},
    {"dict_keys", "object", "DI"},
    {"dict_items", "object", "DI"},
    {"dict_values", "object", "DI"},
    {"set", "object", "IBXw"},
    {"frozenset", "object", "IBXw"},
    {"range", "object", "SI"},
    {"slice", "object", ""},
    {"mappingproxy", "object", ""},
    {"types.SimpleNamespace", "object", "IBhw"},
    {"list_iterator", "object", "DI"},
    {"list_reverseiterator", "object", "DI"},
    {"set_iterator", "object", "DI"},
    {"tuple_iterator", "object", "DI"},
    {"dict_keyiterator", "object", "DI"},
    {"dict_reversekeyiterator", "object", "DI"},
    {"dict_valueiterator", "object", "DI"},
    {"dict_reversevalueiterator", "object", "DI"},
    {"dict_itemiterator", "object", "DI"},
    {"dict_reverseitemiterator", "object", "DI"},
    {"bytes_iterator", "object", "DI"},
    {"bytearray_iterator", "object", "DI"},
    {"memory_iterator", "object", "DI"},
    {"str_iterator", "object", "DI"},
    {"longrange_iterator", "object", "DI"},
    {"range_iterator", "object", "DI"},
    {"iterator", "object", ""},
    {"callable_iterator", "object", ""},
    {"enumerate", "object", "IB"},
    {"reversed", "object", ""},
    {"filter", "object", "IB"},
    {"map", "object", "IB"},
    {"zip", "object", "IB"},
    {"builtin_function_or_method", "object", "DIw"},
    {"function", "object", "IPhw"},
    {"method", "object", "Iw"},
    {"classmethod", "object", "IBhw"},
    {"staticmethod", "object", "IBhw"},
    {"property", "object", "IBw"},
    {"super", "object", "IB"},
    {"cell", "object", ""},
    {"getset_descriptor", "object", "DI"},
    {"member_descriptor", "object", "DI"},
    {"method_descriptor", "object", "DIP"},
    {"wrapper_descriptor", "object", "DI"},
    {"method-wrapper", "object", "DI"},
    {"module", "object", "IBhw"},
    {"weakref", "object", "IB"},
    {"weakproxy", "object", ""},
    {"weakcallableproxy", "weakproxy", ""},
    {"code", "object", "Iw"},
    {"frame", "object", "DI"},
    {"FrameLocalsProxy", "object", ""},
    {"traceback", "object", ""},
    {"PyCapsule", "object", "DI"},
    {"generator", "object", "DIw"},
    {"coroutine", "object", "DIw"},
    {"coroutine_wrapper", "object", ""},
    {"async_generator", "object", "DIw"},
    {"async_generator_asend", "object", ""},
    {"async_generator_athrow", "object", ""},
    {"async_generator_wrapped_value", "object", ""},
    {"anext_awaitable", "object", ""},
    {"types.GenericAlias", "object", "IBw"},
    {"types.generic_alias_iterator", "object", ""},
    {"typing.Union", "object", "DIw"},
    {"typing.TypeVar", "object", "Ihw"},
    {"typing.ParamSpec", "object", "Ihw"},
    {"typing.TypeVarTuple", "object", "Ihw"},
    {"typing.TypeAliasType", "object", "Iw"},
    {"string.templatelib.Interpolation", "object", ""},
    {"string.templatelib.Template", "object", ""},
    {"string.templatelib.TemplateIter", "object", ""},
    {"unicodedata.UCD", "object", "DI"},
};

// The exception block: name and base, in block order.
const std::pair<const char*, const char*> kExceptions[] = {
    {"BaseException", "object"}, {"BaseExceptionGroup", "BaseException"},
    {"SystemExit", "BaseException"}, {"KeyboardInterrupt", "BaseException"},
    {"GeneratorExit", "BaseException"}, {"Exception", "BaseException"},
    {"StopIteration", "Exception"}, {"StopAsyncIteration", "Exception"},
    {"ArithmeticError", "Exception"}, {"FloatingPointError", "ArithmeticError"},
    {"OverflowError", "ArithmeticError"}, {"ZeroDivisionError", "ArithmeticError"},
    {"AssertionError", "Exception"}, {"AttributeError", "Exception"},
    {"BufferError", "Exception"}, {"EOFError", "Exception"}, {"ImportError", "Exception"},
    {"ModuleNotFoundError", "ImportError"}, {"LookupError", "Exception"},
    {"IndexError", "LookupError"}, {"KeyError", "LookupError"}, {"MemoryError", "Exception"},
    {"NameError", "Exception"}, {"UnboundLocalError", "NameError"}, {"OSError", "Exception"},
    {"BlockingIOError", "OSError"}, {"ChildProcessError", "OSError"},
    {"ConnectionError", "OSError"}, {"BrokenPipeError", "ConnectionError"},
    {"ConnectionAbortedError", "ConnectionError"}, {"ConnectionRefusedError", "ConnectionError"},
    {"ConnectionResetError", "ConnectionError"}, {"FileExistsError", "OSError"},
    {"FileNotFoundError", "OSError"}, {"InterruptedError", "OSError"},
    {"IsADirectoryError", "OSError"}, {"NotADirectoryError", "OSError"},
    {"PermissionError", "OSError"}, {"ProcessLookupError", "OSError"},
    {"TimeoutError", "OSError"}, {"ReferenceError", "Exception"}, {"RuntimeError", "Exception"},
    {"NotImplementedError", "RuntimeError"}, {"RecursionError", "RuntimeError"},
    {"PythonFinalizationError", "RuntimeError"}, {"SyntaxError", "Exception"},
    {"_IncompleteInputError", "SyntaxError"}, {"IndentationError", "SyntaxError"},
    {"TabError", "IndentationError"}, {"SystemError", "Exception"}, {"TypeError", "Exception"},
    {"ValueError", "Exception"}, {"UnicodeError", "ValueError"},
    {"UnicodeDecodeError", "UnicodeError"}, {"UnicodeEncodeError", "UnicodeError"},
    {"UnicodeTranslateError", "UnicodeError"}, {"Warning", "Exception"},
    {"DeprecationWarning", "Warning"}, {"PendingDeprecationWarning", "Warning"},
    {"RuntimeWarning", "Warning"}, {"SyntaxWarning", "Warning"}, {"UserWarning", "Warning"},
    {"FutureWarning", "Warning"}, {"ImportWarning", "Warning"}, {"UnicodeWarning", "Warning"},
    {"BytesWarning", "Warning"}, {"ResourceWarning", "Warning"}, {"EncodingWarning", "Warning"},
};

// Turns the letters into a bit set, so "IBhw" gives five bits: one each for I, B and h, and two
// for w. A letter without a case adds nothing.
uint64_t flags_of(const char* letters) {
    uint64_t f = 0;
    for (const char* p = letters; *p; ++p) {
        switch (*p) {
            case 'S': f |= tpflags::SEQUENCE; break;
            case 'M': f |= tpflags::MAPPING; break;
            case 'D': f |= tpflags::DISALLOW_INSTANTIATION; break;
            case 'I': f |= tpflags::IMMUTABLETYPE; break;
            case 'B': f |= tpflags::BASETYPE; break;
            case 'P': f |= tpflags::METHOD_DESCRIPTOR; break;
            case 'X': f |= tpflags::MATCH_SELF; break;
            case 'h': f |= tpflags::HAS_DICT; break;
            // Classes with weak-reference support carry two bits, so the one letter has to set
            // both for the exact comparison to hold.
            case 'w': f |= tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF; break;
        }
    }
    return f;
}

// Every builtin class of the record, by declared name.
std::map<std::string, ObjectHeader*> classes_by_name(CoreContext& ctx) {
    std::map<std::string, ObjectHeader*> out;
// The macro is expanded once for each entry of the included list, which fills the map from the
// same record that defines the context's fields. Two entries with one name would share a slot, and
// the total checked later would come out too small.
#define DZ_BUILTIN_CLASS(field, name) out[name] = ctx.field;
#include "runtime/bootstrap/builtin_classes.def"
// The name is used both as text and as part of a field: TabError becomes out["TabError"] =
// ctx.exc_TabError. This macro is defined again later with another body, which works only because
// the list undefines it after use.
#define DZ_EXCEPTION(name, base) out[#name] = ctx.exc_##name;
#include "runtime/bootstrap/exceptions.def"
    return out;
}

// Turns the resolution order into declared names, so that a mismatch prints readable lists and not
// addresses.
std::vector<std::string> mro_names(ObjectHeader* cls) {
    std::vector<std::string> out;
    for (const OwnedRef& c : type_mro_vec(cls)) out.push_back(type_payload(c.get())->slots.name);
    return out;
}

// Classes may carry other flag bits than the table describes. Masking with this set first allows
// an exact comparison, which finds an unexpected described flag as well as a missing one.
constexpr uint64_t kDescribedFlags = tpflags::SEQUENCE | tpflags::MAPPING |
                                     tpflags::DISALLOW_INSTANTIATION | tpflags::IMMUTABLETYPE |
                                     tpflags::BASETYPE | tpflags::METHOD_DESCRIPTOR |
                                     tpflags::MATCH_SELF | tpflags::HAS_DICT |
                                     tpflags::HAS_WEAKREF | tpflags::MANAGED_WEAKREF;

// Each row is compared with the class that start-up built. The row count is compared at the end,
// because going through the rows alone could not reveal a builtin class that has no row.
TEST(BootClassGraph, BuiltinClassesMatchTheirDescriptions) {
    ScopedTestVm t;
    auto by_name = classes_by_name(*t.vm().ctx);
    std::map<std::string, const Expected*> expected;
    // The index is complete before the first check, since following a base chain needs rows other
    // than the current one, wherever they stand. The pointers stay valid because the table is a
    // constant with static lifetime.
    for (const Expected& e : kClasses) expected[e.name] = &e;
    for (const Expected& e : kClasses) {
        SCOPED_TRACE(e.name);
        ObjectHeader* cls = by_name.at(e.name);
        ASSERT_NE(cls, nullptr);
        PyType* t = type_payload(cls);
        EXPECT_EQ(cls->type_obj(), by_name.at("type"));
        EXPECT_STREQ(t->slots.name, e.name);
        EXPECT_EQ(t->flags() & kDescribedFlags, flags_of(e.flags));
        // The MRO follows the base chain of the table.
        std::vector<std::string> want;
        // The walk goes from base to base and stops at the empty base of object. For bool it
        // collects bool, int and object. This works because each class in the table has a single
        // base.
        for (const char* n = e.name; *n; n = expected.at(n)->base) want.push_back(n);
        EXPECT_EQ(mro_names(cls), want);
        // object alone has an empty base text, and its base pointer must be null.
        if (*e.base) {
            EXPECT_EQ(t->base, by_name.at(e.base));
        } else {
            EXPECT_EQ(t->base, nullptr);
        }
    }
    // The map holds ordinary and exception classes together, so its size must be the sum of both
    // tables.
    EXPECT_EQ(by_name.size(), std::size(kClasses) + std::size(kExceptions));
}

// The exceptions are checked for their order in the block as well as for bases and flags, so a
// swapped pair fails even if both classes are right in themselves.
TEST(BootClassGraph, ExceptionBlockMatchesItsTable) {
    ScopedTestVm t;
    auto by_name = classes_by_name(*t.vm().ctx);
    std::map<std::string, std::string> base_of;
    for (auto& [name, base] : kExceptions) base_of[name] = base;
    // All exception classes share one set of flags: they can be subclassed, are immutable and have
    // an instance dict. The weak-reference bits are in the mask but not here, so they must be
    // clear.
    const uint64_t want_flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT;
    size_t i = 0;
// Each entry of the list expands to one check and moves i on by one, so entry n is compared with
// row n and i ends as the number of entries.
#define DZ_EXCEPTION(name, base) EXPECT_STREQ(#name, kExceptions[i++].first);
#include "runtime/bootstrap/exceptions.def"
    EXPECT_EQ(i, 68u);
    for (auto& [name, base] : kExceptions) {
        SCOPED_TRACE(name);
        ObjectHeader* cls = by_name.at(name);
        PyType* ty = type_payload(cls);
        EXPECT_EQ(ty->flags() & kDescribedFlags, want_flags);
        std::vector<std::string> want;
        // The walk stops at "object", which has no row of its own in this table, and the name is
        // added afterwards. UnboundLocalError thus gives NameError, Exception, BaseException and
        // object after itself.
        for (std::string n = name; n != "object"; n = base_of.at(n)) want.push_back(n);
        want.push_back("object");
        EXPECT_EQ(mro_names(cls), want);
    }
    // One of the longest chains is also written out by hand, so the result does not rest only on
    // the walk above.
    EXPECT_EQ(mro_names(t.vm().ctx->exc_TabError),
              (std::vector<std::string>{"TabError", "IndentationError", "SyntaxError", "Exception",
                                        "BaseException", "object"}));
}

// The first classes depend on each other: type is an instance of itself and derives from object,
// while object is an instance of type. They cannot be built in the ordinary way, so their links
// are checked one by one.
TEST(BootClassGraph, HandMadeRootClasses) {
    ScopedTestVm t;
    CoreContext& ctx = *t.vm().ctx;
    EXPECT_EQ(ctx.type_type->type_obj(), ctx.type_type);
    // object has no bases, and it must hold the shared empty tuple itself, not just a tuple of
    // length zero.
    EXPECT_EQ(type_payload(ctx.object_type)->bases.get(), ctx.empty_tuple);
    OwnedRef tb = type_bases(ctx.type_type);
    ASSERT_EQ(tuple_len(tb.get()), 1u);
    EXPECT_EQ(tuple_item(tb.get(), 0), ctx.object_type);
    // object's subclass list begins with type, tuple, weakref.
    auto subs = type_live_subclasses(ctx.object_type);
    // Only the first three places are fixed. The list goes on with the other direct subclasses, so
    // the size is just a lower limit that makes the indexing valid.
    ASSERT_GE(subs.size(), 3u);
    EXPECT_EQ(subs[0].get(), ctx.type_type);
    EXPECT_EQ(subs[1].get(), ctx.tuple_type);
    EXPECT_EQ(subs[2].get(), ctx.weakref_type);
    // Two context fields name one and the same class, so code that compares types may use either.
    EXPECT_EQ(ctx.builtin_method_type, ctx.builtin_function_or_method_type);
    EXPECT_EQ(object_static_type(), ctx.object_type);
    EXPECT_EQ(none_static_type(), ctx.NoneType_type);
}

// A class that may not be instantiated must not keep a constructor slot inherited from object.
// NoneType has no such flag in the table and serves as the opposite case.
TEST(BootClassGraph, DisallowedInstantiationClearsNew) {
    ScopedTestVm t;
    CoreContext& ctx = *t.vm().ctx;
    for (ObjectHeader* c : {ctx.list_iterator_type, ctx.frame_type, ctx.getset_descriptor_type})
        EXPECT_EQ(type_payload(c)->slots.tp_new, nullptr) << type_payload(c)->slots.name;
    EXPECT_NE(type_payload(ctx.NoneType_type)->slots.tp_new, nullptr);
}

// Class docs: first line and total length in characters.
TEST(BootClassGraph, ClassDocs) {
    ScopedTestVm t;
    auto by_name = classes_by_name(*t.vm().ctx);
    struct Doc {
        const char* cls;
        size_t length;
        const char* first_line;
    };
    // Each row gives the declared class name, the total length and the opening text. The length
    // catches a change further down that the first line would not show.
    const Doc kDocs[] = {
        {"type", 79, "type(object) -> the object's type"},
        {"object", 185, "object()"},
        {"int", 604, "int([x]) -> integer"},
        {"bool", 203, "Returns True when the argument is true, False otherwise."},
        {"complex", 138, "Create a complex number from a real part and an optional imaginary part."},
        {"str", 404, "str(object='') -> str"},
        {"bytes", 458, "bytes(iterable_of_ints) -> bytes"},
        {"bytearray", 512, "bytearray(iterable_of_ints) -> bytearray"},
        {"tuple", 233, "Built-in immutable sequence."},
        {"list", 141, "Built-in mutable sequence."},
        {"dict", 370, "dict() -> new empty dictionary"},
        {"range", 420, "range(stop) -> range object"},
        {"slice", 115, "slice(stop)"},
        {"types.SimpleNamespace", 62, "A simple attribute-based namespace."},
        {"function", 367, "Create a function object."},
        {"classmethod", 645, "classmethod(function) -> method"},
        {"staticmethod", 563, "Convert a function to be a static method."},
        {"property", 750, "Property attribute."},
        {"super", 470, "super() -> same as super(__class__, <first argument>)"},
        {"cell", 203, "Create a new cell object."},
        {"method-wrapper", 101, "method-wrapper: a slot wrapper bound to an instance"},
        {"module", 96, "Create a module object."},
        {"frame", 114, "Python-visible frame object. Currently always wraps an `InterpreterFrame`."},
        {"PyCapsule", 91, "PyCapsule - a container for C pointers."},
        {"anext_awaitable", 134, "Awaitable wrapper for anext() builtin with default value."},
        {"string.templatelib.Interpolation", 110, "Interpolation object for t-strings (PEP 750)."},
        {"string.templatelib.Template", 101, "Template object for t-strings (PEP 750)."},
        {"enumerate", 310, "Return an enumerate object."},
        {"filter", 139, "Return an iterator yielding those items of iterable for which"},
        {"map", 231, "Make an iterator that computes the function using arguments from"},
        {"zip", 441, "The zip object yields n-length tuples, where n is the number of"},
        {"code", 50, "Create a code object.  Not for the faint of heart."},
    };
    for (const Doc& d : kDocs) {
        SCOPED_TRACE(d.cls);
        const char* doc = type_payload(by_name.at(d.cls))->slots.doc;
        ASSERT_NE(doc, nullptr);
        std::string_view text(doc);
        // size() counts the bytes up to the terminating zero.
        EXPECT_EQ(text.size(), d.length);
        // Both texts are cut at the end of the docstring's first line, or left whole when it has
        // no newline. If the real line is longer than the expected one, this comparison fails.
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string_view(d.first_line).substr(0, text.find('\n')));
        // rfind with position 0 tests whether the text starts with the expected line. It covers
        // what the cut above lets through: with "abc" as the real line and "abcd" expected, the
        // cut texts agree but this check fails.
        EXPECT_EQ(text.rfind(d.first_line, 0), 0u);
    }
}

TEST(BootClassGraph, FinishingAddsDocNewAndDict) {
    ScopedTestVm t;
    CoreContext& ctx = *t.vm().ctx;
    // Looks only in the class's own attributes. An ordinary lookup would also find what object
    // provides, and the checks for absence below could never hold.
    auto own = [&](ObjectHeader* cls, const char* name) { return bool(type_own_attr_get(cls, intern_str(name))); };
    EXPECT_TRUE(type_own_attrs_snapshot(ctx.HeapMethodDef_type).empty());
    EXPECT_FALSE(own(ctx.list_iterator_type, "__new__"));
    EXPECT_FALSE(own(ctx.list_iterator_type, "__doc__"));
    for (ObjectHeader* c : {ctx.NoneType_type, ctx.NotImplementedType_type, ctx.ellipsis_type,
                            ctx.typing_NoDefaultType_type})
        EXPECT_TRUE(own(c, "__new__")) << type_payload(c)->slots.name;
    // Each of these classes needs its own three entries, although TabError and KeyboardInterrupt
    // could inherit them from BaseException.
    for (ObjectHeader* c : {ctx.exc_KeyboardInterrupt, ctx.exc_BaseException, ctx.exc_TabError}) {
        SCOPED_TRACE(type_payload(c)->slots.name);
        EXPECT_TRUE(own(c, "__dict__"));
        EXPECT_TRUE(own(c, "__doc__"));
        EXPECT_TRUE(own(c, "__new__"));
    }
    EXPECT_TRUE(own(ctx.exc_BaseException, "__repr__"));
    EXPECT_TRUE(own(ctx.exc_BaseException, "__init__"));
    OwnedRef doc = type_own_attr_get(ctx.exc_SystemError, ctx.names.__doc__);
    ASSERT_TRUE(doc);
    // The sentence has 41 characters and is followed by two newlines, which makes 43, so the check
    // also covers the empty line after the summary.
    EXPECT_EQ(as_wtf8(doc.get()).substr(0, 43), "Internal error in the Python interpreter.\n\n");
    OwnedRef mod = type_own_attr_get(ctx.types_SimpleNamespace_type, ctx.names.__module__);
    // The class is declared as "types.SimpleNamespace", and its __module__ is the part before the
    // dot.
    ASSERT_TRUE(mod && is_str(mod.get()));
    EXPECT_EQ(as_wtf8(mod.get()), "types");
}

// Positions in the table are fixed, so a name inserted or moved in the list is noticed through the
// probes and the total.
TEST(BootInternedNames, TableOrderAndIdentity) {
    ScopedTestVm t;
    CoreContext& ctx = *t.vm().ctx;
    std::vector<ObjectHeader*> table;
// Each entry of the list appends its object, so the index in the vector is the entry's position in
// the list.
#define DZ_INTERNED(field, text) table.push_back(ctx.names.field);
#include "runtime/bootstrap/interned_names.def"
    // This check is fatal because the probes index the vector up to 196, its last position.
    ASSERT_EQ(table.size(), 197u);
    struct Probe {
        size_t pos;
        const char* text;
    };
    // The first element names its type so that the type of the whole braced list can be deduced
    // from it; the others can then be plain pairs.
    for (Probe p : {Probe{0, "True"}, {4, "Ellipsis"}, {47, "__doc__"}, {108, "__new__"},
                    {35, "__complex__"}, {162, "__weakref__"}, {192, "utf-8"},
                    {196, "xmlcharrefreplace"}}) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(as_wtf8(table[p.pos]), p.text);
        // Interning the same text again has to return the table's object, since code compares such
        // names by address.
        EXPECT_EQ(intern_str(p.text), table[p.pos]);
    }
    std::set<ObjectHeader*> distinct(table.begin(), table.end());
    // A set drops repeated addresses, so an equal size proves that no two entries share an object.
    EXPECT_EQ(distinct.size(), 197u);
    for (ObjectHeader* n : table) EXPECT_TRUE(is_immortal(n));
}

TEST(BootCaches, SmallIntsAndCharacters) {
    ScopedTestVm t;
    CoreContext& ctx = *t.vm().ctx;
    // The cache covers -5 to 256, which is 262 values, and the index is the value plus 5: -5 is at
    // 0 and 256 at 261.
    ASSERT_EQ(ctx.small_int_cache.size(), 262u);
    EXPECT_EQ(int_from_i64(-5).get(), ctx.small_int_cache[0]);
    EXPECT_EQ(int_from_i64(256).get(), ctx.small_int_cache[261]);
    // 257 is the first value past the cache. Both temporaries live until the comparison is done,
    // so different addresses mean two separate objects and not one address used twice.
    EXPECT_NE(int_from_i64(257).get(), int_from_i64(257).get());
    ASSERT_EQ(ctx.latin1_char_cache.size(), 256u);
    ASSERT_EQ(ctx.ascii_char_cache.size(), 128u);
    // C3 BF is the UTF-8 form of U+00FF, the last character in the Latin-1 cache. The index is the
    // code point and not a byte of the encoded text.
    EXPECT_EQ(new_str("\xc3\xbf").get(), ctx.latin1_char_cache[0xFF]);
    // The length of 1 is given because a view made from the bare literal would be empty, and the
    // result would be the empty str instead of the character zero.
    EXPECT_EQ(new_str(std::string_view("\0", 1)).get(), ctx.latin1_char_cache[0]);
    // The ASCII cache shares its objects with the Latin-1 cache, so a character has one address
    // whichever of the two is used.
    EXPECT_EQ(ctx.ascii_char_cache[65], ctx.latin1_char_cache[65]);
    // C4 80 is U+0100, the first character beyond the cache, so each call makes a new object.
    EXPECT_NE(new_str("\xc4\x80").get(), new_str("\xc4\x80").get());
    for (ObjectHeader* o : {ctx.none_value, ctx.true_value, ctx.false_value, ctx.ellipsis_value,
                            ctx.not_implemented_value, ctx.no_default_value, ctx.empty_tuple,
                            ctx.empty_str})
        EXPECT_TRUE(is_immortal(o));
    EXPECT_EQ(ctx.none_value->type_obj(), ctx.NoneType_type);
    EXPECT_EQ(ctx.no_default_value->type_obj(), ctx.typing_NoDefaultType_type);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST(BootFastCall, TypeAndConstructionEntries) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    CoreContext& ctx = *vm.ctx;
    // A call of `type` itself has its own fast entry, which must answer type(x) with the class of
    // x and not try to build a new class.
    EXPECT_NE(type_payload(ctx.type_type)->slots.tp_vectorcall, nullptr);
    OwnedRef five = int_from_i64(5);
    ObjectHeader* one[] = {five.get()};
    ObjResult r = call_object(vm, ctx.type_type, one, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), ctx.int_type);
    // With a count of 0 the argument array may be null; the call must report a TypeError through
    // its result.
    ObjResult none = call_object(vm, ctx.type_type, nullptr, 0);
    ASSERT_TRUE(none.is_err());
    EXPECT_TRUE(exception_matches(none.err(), ctx.exc_TypeError));

    OwnedRef ab = new_str("ab");
    ObjectHeader* arg[] = {ab.get()};
    // A str is iterated character by character, so "ab" gives two elements and not a list holding
    // the one str. The tuple call below relies on the same.
    ObjResult l = call_object(vm, ctx.list_type, arg, 1);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l.value()->type_obj(), ctx.list_type);
    EXPECT_EQ(object_len(vm, l.value()).value(), 2);
    ObjResult tup = call_object(vm, ctx.tuple_type, arg, 1);
    ASSERT_TRUE(tup.ok());
    EXPECT_EQ(tuple_len(tup.value()), 2u);
    ObjResult n = call_object(vm, ctx.int_type, nullptr, 0);
    ASSERT_TRUE(n.ok());
    // Starting at -1 shows that the 0 checked below was written by the conversion and was not
    // there before.
    int64_t v = -1;
    ASSERT_TRUE(int_to_i64(n.value(), v));
    EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace dz
