// The code class: the constructor's binding, conversions and checks, the
// slot layout, the properties, replace, equality and hash, repr,
// _varname_from_oparg and the signed 32-bit argument conversion.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/codegen/bytecode/code_units.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"
#include "vm/code/int32_args.h"

namespace dz {
namespace {

using testing_support::call;
using testing_support::error_of;
using testing_support::num;
using testing_support::str;

// Opcodes used by the fixtures (byte values 29, 35, 44, 69, 82, 85, 128, 129).
constexpr uint8_t kPopExcept = uint8_t(Opcode::POP_EXCEPT);
constexpr uint8_t kReturnValue = uint8_t(Opcode::RETURN_VALUE);
constexpr uint8_t kBinaryOp = uint8_t(Opcode::BINARY_OP);
constexpr uint8_t kExtendedArg = uint8_t(Opcode::EXTENDED_ARG);
constexpr uint8_t kLoadConst = uint8_t(Opcode::LOAD_CONST);
constexpr uint8_t kLoadFastAndClear = uint8_t(Opcode::LOAD_FAST_AND_CLEAR);
constexpr uint8_t kResume = uint8_t(Opcode::RESUME);
constexpr uint8_t kBinaryOpAddFloat = uint8_t(Opcode::BINARY_OP_ADD_FLOAT);

// Packs raw bytes into a string, where each instruction is an opcode byte followed by its argument
// byte. Building from iterators keeps zero bytes; a C string constructor would stop at the first
// one.
std::string units(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

OwnedRef tuple_of(std::vector<OwnedRef> items) { return new_tuple_from_vec(std::move(items)); }
// The comma fold pushes the arguments from left to right, so the tuple's items keep the order of
// the call.
template <class... T>
OwnedRef tup(T... items) {
    std::vector<OwnedRef> v;
    (v.push_back(std::move(items)), ...);
    return tuple_of(std::move(v));
}
OwnedRef names_tuple(std::initializer_list<const char*> names) {
    std::vector<OwnedRef> v;
    for (const char* n : names) v.push_back(str(n));
    return tuple_of(std::move(v));
}
// Builds an int from decimal text, used here for values around and past the 32-bit limits. The
// parse result is dropped, so pass well-formed decimal digits with at most a leading minus.
OwnedRef big(const char* decimal) {
    BigInt v;
    (void)int_from_text(decimal, 10, 0, v);
    return new_int_object(std::move(v));
}

// The eighteen constructor arguments, in signature order, with values that
// make a valid code object; tests change the ones they look at.
struct CodeArgs {
    OwnedRef argcount = num(0), posonlyargcount = num(0), kwonlyargcount = num(0), nlocals = num(0),
             stacksize = num(1), flags = num(0);
    // Three units: RESUME 0, LOAD_CONST 0, RETURN_VALUE 0. The constants tuple below is empty
    // although the code loads constant 0; the tests build and inspect code objects and don't run
    // them.
    OwnedRef code = new_bytes(units({kResume, 0, kLoadConst, 0, kReturnValue, 0}));
    OwnedRef consts = tuple_of({});
    OwnedRef names = tuple_of({}), varnames = tuple_of({});
    OwnedRef filename = str("f.py"), name = str("f"), qualname = str("f");
    OwnedRef firstlineno = num(3);
    OwnedRef linetable = new_bytes(""), exceptiontable = new_bytes("");
    OwnedRef freevars = tuple_of({}), cellvars = tuple_of({});

    // Returns raw pointers borrowed from the fields, so this object must outlive the vector, and
    // replacing a field afterwards leaves a stale entry. The order is the positional order of the
    // constructor; ConstructorTakesKeywords relies on it when it splits the list at index 6.
    std::vector<ObjectHeader*> all() const {
        return {argcount.get(), posonlyargcount.get(), kwonlyargcount.get(), nlocals.get(), stacksize.get(),
                flags.get(),    code.get(),            consts.get(),         names.get(),   varnames.get(),
                filename.get(), name.get(),            qualname.get(),       firstlineno.get(), linetable.get(),
                exceptiontable.get(), freevars.get(),  cellvars.get()};
    }
};

class CodeTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the virtual machine already exists when
    // the core classes are made ready.
    CodeTest() { testing::ensure_core_classes_ready(); }
    // Declared before the reference below, which is bound from it; swapping the two would read an
    // object that is not yet constructed.
    ScopedTestVm tvm_;
    VirtualMachine& vm = tvm_.vm();

    // Hands back the raw result, so that error tests can look at the exception; make_ok is the
    // variant for arguments that should be accepted.
    ObjResult make(const CodeArgs& a) { return call(vm, vm.ctx->code_type, a.all()); }
    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. On
    // failure the caller gets an empty reference, hence the ASSERT_TRUE before a test reads the
    // payload.
    OwnedRef make_ok(const CodeArgs& a) {
        ObjResult r = make(a);
        EXPECT_TRUE(r.ok()) << error_of(r);
        return r.ok() ? r.take() : OwnedRef();
    }
    ObjResult attr(ObjectHeader* o, const char* name) { return get_attr_str(vm, o, name); }
    // Turns a failure into "<error ...>" text, so one table column can hold both expected values
    // and expected errors.
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error " + error_of(r) + ">";
    }
    std::string attr_repr(ObjectHeader* o, const char* name) {
        ObjResult r = attr(o, name);
        return r.ok() ? repr(r.value()) : "<error " + error_of(r) + ">";
    }
    // Looks the method up on the object and calls what it finds, so `pos` must not contain the
    // object itself. A failed lookup is returned unchanged as the result.
    ObjResult method(ObjectHeader* o, const char* name, std::vector<ObjectHeader*> pos,
                     std::vector<std::pair<const char*, ObjectHeader*>> kw = {}) {
        ObjResult fn = attr(o, name);
        if (fn.is_err()) return fn;
        return call(vm, fn.value(), std::move(pos), std::move(kw));
    }
    // A comparison that raises records a test failure and returns false, so
    // EXPECT_FALSE(equal(...)) cannot pass quietly on an error.
    bool equal(ObjectHeader* a, ObjectHeader* b) {
        CallResult<bool> r = objects_equal(vm, a, b);
        EXPECT_TRUE(r.ok());
        return r.ok() && r.value();
    }
    int64_t hash(ObjectHeader* o) {
        CallResult<int64_t> r = object_hash(vm, o);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : 0;
    }
};

TEST_F(CodeTest, PropertiesReadBackTheConstructorArguments) {
    CodeArgs a;
    a.argcount = num(2);
    a.posonlyargcount = num(1);
    a.kwonlyargcount = num(1);
    // Must equal the number of varnames. The positional-only parameter is already counted in
    // argcount, so the parameters need 2 + 1 = 3 of the four slots and "d" is left as an ordinary
    // local.
    a.nlocals = num(4);
    a.stacksize = num(7);
    a.flags = num(0x3);
    a.consts = tup(num(5), str("two words"));
    a.names = names_tuple({"print"});
    a.varnames = names_tuple({"a", "b", "c", "d"});
    a.freevars = names_tuple({"free"});
    a.cellvars = names_tuple({"cell"});
    a.linetable = new_bytes(std::string("\x01\x02", 2));
    a.exceptiontable = new_bytes("\x07");
    a.firstlineno = num(12);
    OwnedRef c = make_ok(a);
    ASSERT_TRUE(c);

    struct Case { const char* attr; std::string repr; };
    // In the bytes reprs RESUME (128) prints as \x80, LOAD_CONST (82) as R and RETURN_VALUE (35)
    // as #. This code has no caches and nothing has specialised it, so co_code and
    // _co_code_adaptive agree.
    const Case cases[] = {
        {"co_argcount", "2"},
        {"co_posonlyargcount", "1"},
        {"co_kwonlyargcount", "1"},
        {"co_nlocals", "4"},
        {"co_stacksize", "7"},
        {"co_flags", "3"},
        {"co_firstlineno", "12"},
        {"co_consts", "(5, 'two words')"},
        {"co_names", "('print',)"},
        {"co_varnames", "('a', 'b', 'c', 'd')"},
        {"co_freevars", "('free',)"},
        {"co_cellvars", "('cell',)"},
        {"co_filename", "'f.py'"},
        {"co_name", "'f'"},
        {"co_qualname", "'f'"},
        {"co_code", "b'\\x80\\x00R\\x00#\\x00'"},
        {"_co_code_adaptive", "b'\\x80\\x00R\\x00#\\x00'"},
        {"co_linetable", "b'\\x01\\x02'"},
        {"co_exceptiontable", "b'\\x07'"},
    };
    for (const Case& k : cases) EXPECT_EQ(attr_repr(c.get(), k.attr), k.repr) << k.attr;

    // Names are interned; sequences are new objects on every access, except
    // the shared empty tuple.
    EXPECT_EQ(attr(c.get(), "co_filename").value(), intern_str("f.py"));
    OwnedRef v = attr(c.get(), "co_varnames").take();
    EXPECT_EQ(tuple_item(v.get(), 0), intern_str("a"));
    // Both tuples are held at the same time; if the first were released before the second access,
    // the new tuple could land at the same address and the pointer check would mean nothing.
    OwnedRef k1 = attr(c.get(), "co_consts").take(), k2 = attr(c.get(), "co_consts").take();
    EXPECT_NE(k1.get(), k2.get());
    // Both name tuples are empty here, so two different properties must return the very same
    // object.
    OwnedRef plain = make_ok(CodeArgs());
    EXPECT_EQ(attr(plain.get(), "co_names").value(), attr(plain.get(), "co_varnames").value());
}

TEST_F(CodeTest, StoredValuesAreNormalised) {
    CodeArgs a;
    a.stacksize = num(0);
    a.firstlineno = num(-5);
    a.flags = big("4294967295");  // every bit: undefined ones, CO_NOFREE and 0x2000000 are dropped
    // CO_VARARGS and CO_VARKEYWORDS among them take a parameter slot each.
    a.varnames = names_tuple({"args", "kwargs"});
    // The two flags need one slot each and the counts are zero, so 0 + 2 slots fit exactly in two
    // locals.
    a.nlocals = num(2);
    OwnedRef c = make_ok(a);
    ASSERT_TRUE(c);
    EXPECT_EQ(attr_repr(c.get(), "co_stacksize"), "1");
    EXPECT_EQ(attr_repr(c.get(), "co_firstlineno"), "0");
    // The kept mask is bits 0 to 9 and 17 to 27, less bit 6 (0x40) and bit 25 (0x2000000): 0x3FF
    // becomes 0x3BF and 0x0FFE0000 becomes 0x0DFE0000.
    EXPECT_EQ(attr_repr(c.get(), "co_flags"), std::to_string(0x0DFE03BF));
    // A first line stored as 0 reads back as 0 from the property but prints as -1 in the repr. The
    // address changes from run to run, so the expected text is built from the object's own
    // pointer.
    EXPECT_EQ(repr(c.get()), fmt::format("<code object f at {:#x}, file \"f.py\", line -1>",
                                         reinterpret_cast<uintptr_t>(c.get())));
    // Only dropped bits are set this time, so nothing remains. The two varnames stay from above
    // and are now plain locals.
    a.flags = num(0x40 | 0x2000000);
    a.firstlineno = num(3);
    OwnedRef d = make_ok(a);
    EXPECT_EQ(attr_repr(d.get(), "co_flags"), "0");
    EXPECT_EQ(repr(d.get()), fmt::format("<code object f at {:#x}, file \"f.py\", line 3>",
                                         reinterpret_cast<uintptr_t>(d.get())));
}

TEST_F(CodeTest, ConstructorTakesKeywords) {
    CodeArgs a;
    const char* keys[] = {"argcount", "posonlyargcount", "kwonlyargcount", "nlocals", "stacksize", "flags",
                          "co_code", "consts", "names", "varnames", "filename", "name", "qualname",
                          "firstlineno", "linetable", "exceptiontable", "freevars", "cellvars"};
    std::vector<ObjectHeader*> values = a.all();
    std::vector<std::pair<const char*, ObjectHeader*>> kw;
    // The first six arguments go by position and the other twelve by keyword. The bytecode keyword
    // is spelled "co_code", while the others have no prefix.
    for (size_t i = 6; i < 18; ++i) kw.emplace_back(keys[i], values[i]);
    ObjResult r = call(vm, vm.ctx->code_type, {values.begin(), values.begin() + 6}, kw);
    ASSERT_TRUE(r.ok()) << error_of(r);
    // The temporary made from the same arguments lives until the end of the full expression, long
    // enough for the comparison.
    EXPECT_TRUE(equal(r.value(), make_ok(a).get()));
}

TEST_F(CodeTest, ConstructorErrors) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one edits
        // the arguments it is given.
        void (*change)(CodeArgs&);
        const char* error;
    };
    // Flags convert as unsigned 32-bit, so 4294967296 is the first value too large; the first line
    // converts as signed, so its limit is 2147483647. The table also fixes the order of checks:
    // conversions report the first bad argument, and the name tuples are checked before nlocals is
    // compared with varnames.
    const Case cases[] = {
        {"float count", [](CodeArgs& a) { a.argcount = new_float(1.0); },
         "TypeError: Expected type 'int' but 'float' found."},
        {"negative count", [](CodeArgs& a) { a.stacksize = num(-1); },
         "OverflowError: can't convert negative number to unsigned"},
        {"count too large", [](CodeArgs& a) { a.flags = big("4294967296"); },
         "OverflowError: Python int too large to convert to type 'u32'"},
        {"first line too large", [](CodeArgs& a) { a.firstlineno = big("2147483648"); },
         "OverflowError: Python int too large to convert to type 'i32'"},
        {"str code", [](CodeArgs& a) { a.code = str("x"); }, "TypeError: Expected type 'bytes' but 'str' found."},
        {"list consts", [](CodeArgs& a) { a.consts = new_list_object({}); },
         "TypeError: Expected type 'tuple' but 'list' found."},
        {"bytes name", [](CodeArgs& a) { a.name = new_bytes("f"); },
         "TypeError: Expected type 'str' but 'bytes' found."},
        // The first failing argument is reported.
        {"two bad", [](CodeArgs& a) { a.kwonlyargcount = str("1"); a.code = str("x"); },
         "TypeError: Expected type 'int' but 'str' found."},
        {"names", [](CodeArgs& a) { a.names = tup(num(1)); },
         "TypeError: names must be tuple of strings"},
        {"varnames", [](CodeArgs& a) { a.varnames = tup(num(1)); },
         "TypeError: varnames must be tuple of strings"},
        {"cellvars", [](CodeArgs& a) { a.cellvars = tup(num(1)); },
         "TypeError: cellvars must be tuple of strings"},
        {"freevars", [](CodeArgs& a) { a.freevars = tup(num(1)); },
         "TypeError: freevars must be tuple of strings"},
        {"names before nlocals", [](CodeArgs& a) { a.nlocals = num(5); a.freevars = tup(num(1)); },
         "TypeError: freevars must be tuple of strings"},
        {"nlocals", [](CodeArgs& a) { a.nlocals = num(2); a.varnames = names_tuple({"x"}); },
         "ValueError: nlocals (2) != len(varnames) (1)"},
        {"odd code", [](CodeArgs& a) { a.code = new_bytes(units({kResume, 0, kReturnValue})); },
         "ValueError: invalid bytecode: invalid bytecode"},
        {"unassigned opcode", [](CodeArgs& a) { a.code = new_bytes(units({kResume, 0, 125, 0})); },
         "ValueError: invalid bytecode: invalid bytecode"},
        {"unassigned opcode 233", [](CodeArgs& a) { a.code = new_bytes(units({233, 0})); },
         "ValueError: invalid bytecode: invalid bytecode"},
        {"hidden slot out of range",
         [](CodeArgs& a) {
             // One local means only slot 0 exists, so oparg 1 is the first one out of range. In
             // the next case EXTENDED_ARG supplies the high byte: (1 << 8) | 0 = 256.
             a.nlocals = num(1);
             a.varnames = names_tuple({"x"});
             a.code = new_bytes(units({kLoadFastAndClear, 1}));
         },
         "ValueError: code: LOAD_FAST_AND_CLEAR oparg 1 out of range"},
        {"hidden slot with extended argument",
         [](CodeArgs& a) { a.code = new_bytes(units({kExtendedArg, 1, kLoadFastAndClear, 0})); },
         "ValueError: code: LOAD_FAST_AND_CLEAR oparg 256 out of range"},
    };
    for (const Case& k : cases) {
        // Fresh valid arguments for each row, so the error can only come from that row's change.
        CodeArgs a;
        k.change(a);
        EXPECT_EQ(error_of(make(a)), k.error) << k.what;
    }

    CodeArgs a;
    std::vector<ObjectHeader*> args = a.all();
    // Seventeen arguments remain, so the last parameter, number 18, is the one reported missing.
    args.pop_back();
    EXPECT_EQ(error_of(call(vm, vm.ctx->code_type, args)),
              "TypeError: code() missing required argument 'cellvars' (pos 18)");
    args = a.all();
    // Repeating the last pointer gives 19 arguments of acceptable types, which leaves the count as
    // the only thing to complain about.
    args.push_back(args.back());
    EXPECT_EQ(error_of(call(vm, vm.ctx->code_type, args)), "TypeError: code expected 18 arguments, got 19");
    OwnedRef one = num(1);
    // The eighteen positions are already filled, so the unknown keyword is reported rather than a
    // missing argument.
    EXPECT_EQ(error_of(call(vm, vm.ctx->code_type, a.all(), {{"spam", one.get()}})),
              "TypeError: code() got an unexpected keyword argument 'spam'");
}

TEST_F(CodeTest, SlotLayoutAndHiddenVariables) {
    constexpr uint8_t CELL = kLocalCell, FREE = kLocalFree;
    CodeArgs a;
    a.posonlyargcount = num(1);
    // Includes the positional-only parameter: "p" and "b" together make the two.
    a.argcount = num(2);
    a.kwonlyargcount = num(1);
    // 0x4 and 0x8 add the slots for "args" and "kwargs", so the parameters take 2 + 1 + 1 + 1 = 5
    // slots and "x" is the one plain local.
    a.flags = num(0x1 | 0x4 | 0x8);
    a.varnames = names_tuple({"p", "b", "k", "args", "kwargs", "x"});
    a.nlocals = num(6);
    // "b" is also a parameter, so it keeps its slot and gains the cell bit; "z" is not a local and
    // gets a slot of its own after the locals.
    a.cellvars = names_tuple({"b", "z"});
    a.freevars = names_tuple({"y"});
    OwnedRef c = make_ok(a);
    ASSERT_TRUE(c);
    CodeObject* p = code_payload(c.get());
    // Each local carries 0x20. Bit 0x02 means passed by position and 0x04 by keyword, so "p" is
    // 0x22, "k" is 0x24 and "b" has both, 0x26, plus the cell bit 0x40 for 0x66. Bit 0x08 marks
    // the collecting parameters: 0x2A for "args" and 0x2C for "kwargs".
    EXPECT_EQ(p->localsplus_kinds,
              (std::vector<uint8_t>{0x22, 0x66, 0x24, 0x2A, 0x2C, 0x20, CELL, FREE}));
    std::vector<std::string> slots;
    for (const OwnedRef& n : p->localsplus_names) slots.emplace_back(as_wtf8(n.get()));
    // Six locals, then the one cell that is not a local, then the free variable: eight slots, with
    // "b" listed once.
    EXPECT_EQ(slots, (std::vector<std::string>{"p", "b", "k", "args", "kwargs", "x", "z", "y"}));

    // Counts that need more parameter slots than there are variables are
    // refused: a call would bind past the frame.
    CodeArgs short_args;
    // Five positional parameters plus one slot for the 0x4 flag make the 6 in the message, against
    // a single local.
    short_args.argcount = num(5);
    short_args.flags = num(0x4);
    short_args.varnames = names_tuple({"a"});
    short_args.nlocals = num(1);
    EXPECT_EQ(error_of(make(short_args)), "ValueError: code: parameter slots (6) exceed local names (1)");

    // Module code: LOAD_FAST_AND_CLEAR marks its slot hidden (an extended
    // argument counts); optimised code is not scanned at all.
    CodeArgs m;
    m.varnames = names_tuple({"a", "b"});
    m.nlocals = num(2);
    m.code = new_bytes(units({kLoadFastAndClear, 1, kLoadConst, 0}));
    OwnedRef module = make_ok(m);
    // Slot 1 gains the hidden bit, 0x20 | 0x10 = 0x30, while slot 0 is untouched.
    EXPECT_EQ(code_payload(module.get())->localsplus_kinds, (std::vector<uint8_t>{0x20, 0x30}));
    m.flags = num(0x1);
    // With two locals, oparg 2 would be refused in unoptimised code; acceptance here shows that
    // flag 0x1 turns the scan off.
    m.code = new_bytes(units({kLoadFastAndClear, 2}));
    OwnedRef optimised = make_ok(m);
    EXPECT_EQ(code_payload(optimised.get())->localsplus_kinds, (std::vector<uint8_t>{0x20, 0x20}));
}

TEST_F(CodeTest, ExceptionStateFlagAndLiveUnits) {
    OwnedRef plain = make_ok(CodeArgs());
    EXPECT_EQ(code_payload(plain.get())->has_exception_opcodes, 0);
    CodeArgs h;
    // The flag is derived from the bytecode during construction: POP_EXCEPT sets it, while the
    // default code above leaves it 0.
    h.code = new_bytes(units({kResume, 0, kPopExcept, 0, kReturnValue, 0}));
    EXPECT_EQ(code_payload(make_ok(h).get())->has_exception_opcodes, 1);

    // A specialised instruction with a filled cache: co_code shows the base
    // opcode with zero caches, _co_code_adaptive the live units.
    CodeArgs a;
    // BINARY_OP is followed by five cache units, so the instruction takes 12 bytes and
    // RETURN_VALUE is unit 6. Leaving out cache units would shift the unit indexes used below.
    a.code = new_bytes(units({kBinaryOp, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kReturnValue, 0}));
    OwnedRef c = make_ok(a);
    CodeObject* p = code_payload(c.get());
    // Writes into the live units directly, standing in for what specialisation does at run time.
    store_code_unit(p->units, 0, make_unit(kBinaryOpAddFloat, 0));
    // Unit 2 is the second cache unit, bytes 4 and 5. The low byte comes first, so 0x1234 shows up
    // as 0x34, printed as "4", followed by \x12.
    store_code_unit(p->units, 2, 0x1234);
    EXPECT_EQ(attr_repr(c.get(), "co_code"),
              "b',\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00#\\x00'");
    EXPECT_EQ(attr_repr(c.get(), "_co_code_adaptive"),
              "b'\\x81\\x00\\x00\\x004\\x12\\x00\\x00\\x00\\x00\\x00\\x00#\\x00'");
}

TEST_F(CodeTest, VarnameFromOparg) {
    CodeArgs a;
    a.varnames = names_tuple({"a"});
    a.nlocals = num(1);
    // "a" is both local and cell and shares slot 0, so "b" is slot 1 and the free variable "f" is
    // slot 2. An oparg indexes this merged list, not varnames alone.
    a.cellvars = names_tuple({"a", "b"});
    a.freevars = names_tuple({"f"});
    OwnedRef c = make_ok(a);
    ASSERT_TRUE(c);
    struct Case { OwnedRef arg; const char* result; };
    // Three slots make 3 the first index out of range, and -1 is refused instead of counting from
    // the end. True is accepted as the int 1.
    Case cases[] = {
        {num(0), "'a'"},
        {num(1), "'b'"},
        {OwnedRef::borrow(vm.ctx->true_value), "'b'"},
        {num(2), "'f'"},
        {num(3), "<error IndexError: tuple index out of range>"},
        {num(-1), "<error IndexError: tuple index out of range>"},
        {big("2147483648"), "<error OverflowError: Python int too large to convert to type 'i32'>"},
        {str("0"), "<error TypeError: Expected type 'int' but 'str' found.>"},
    };
    for (Case& k : cases) {
        ObjResult r = method(c.get(), "_varname_from_oparg", {k.arg.get()});
        EXPECT_EQ(r.ok() ? repr(r.value()) : "<error " + error_of(r) + ">", k.result) << repr(k.arg.get());
    }
    OwnedRef zero = num(0);
    // The argument is positional only: passing it by keyword leaves the positional count at 0,
    // which is what the message reports.
    EXPECT_EQ(error_of(method(c.get(), "_varname_from_oparg", {}, {{"oparg", zero.get()}})),
              "TypeError: _varname_from_oparg expected 1 argument, got 0");
    EXPECT_EQ(error_of(method(c.get(), "_varname_from_oparg", {zero.get(), zero.get()})),
              "TypeError: _varname_from_oparg expected 1 argument, got 2");
}

TEST_F(CodeTest, Replace) {
    CodeArgs a;
    a.varnames = names_tuple({"x"});
    a.nlocals = num(1);
    a.consts = tup(num(1));
    OwnedRef c = make_ok(a);
    ASSERT_TRUE(c);

    // Without changes, replace still builds a new object, equal to the original but not identical
    // to it.
    ObjResult same = method(c.get(), "replace", {});
    ASSERT_TRUE(same.ok()) << error_of(same);
    EXPECT_NE(same.value(), c.get());
    EXPECT_TRUE(equal(same.value(), c.get()));

    // Bit 0x40 is dropped just as in the constructor, so the flags read back as 1 below.
    OwnedRef name = str("g"), lines = num(40), flags = num(0x40 | 0x1);
    // replace accepts an iterable for the constants and stores a tuple, whereas the constructor
    // refuses a list.
    OwnedRef consts = new_list_object([] {
        std::vector<OwnedRef> v;
        v.push_back(str("k"));
        return v;
    }());
    ObjResult r = method(c.get(), "__replace__", {},
                         {{"co_name", name.get()}, {"co_consts", consts.get()}, {"co_firstlineno", lines.get()},
                          {"co_flags", flags.get()}});
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_EQ(attr(r.value(), "co_name").value(), intern_str("g"));
    EXPECT_EQ(attr_repr(r.value(), "co_consts"), "('k',)");
    EXPECT_EQ(attr_repr(r.value(), "co_firstlineno"), "40");
    EXPECT_EQ(attr_repr(r.value(), "co_flags"), "1");
    EXPECT_EQ(attr_repr(r.value(), "co_varnames"), "('x',)");
    // Changing co_name does not touch co_qualname; fields that are not named carry over from the
    // original.
    EXPECT_EQ(attr_repr(r.value(), "co_qualname"), "'f'");

    // A longer co_code keeps the locations and gives the new units the last one.
    OwnedRef longer = new_bytes(units({kResume, 0, kLoadConst, 0, kLoadConst, 0, kReturnValue, 0}));
    ObjResult l = method(c.get(), "replace", {}, {{"co_code", longer.get()}});
    ASSERT_TRUE(l.ok()) << error_of(l);
    // This reference points into the payload of the new object, so `l` has to stay alive while it
    // is used.
    const std::vector<CodeLocation>& locs = code_payload(l.value())->locations();
    // An assertion, because the next line indexes element 3. The original has three units, so its
    // last location is at index 2.
    ASSERT_EQ(locs.size(), 4u);
    EXPECT_EQ(locs[3], code_payload(c.get())->locations()[2]);

    OwnedRef two_names = names_tuple({"a", "b"});
    OwnedRef bad_names = new_list_object([] {
        std::vector<OwnedRef> v;
        v.push_back(str("x"));
        v.push_back(num(1));
        return v;
    }());
    // The table below stores raw pointers, so these owners must outlive it. The single byte in
    // `odd` is half a code unit.
    OwnedRef neg = num(-1), odd = new_bytes("\x80"), one = num(1), empty = tuple_of({});
    struct Case {
        std::vector<std::pair<const char*, ObjectHeader*>> kw;
        const char* error;
    };
    // Omitted fields keep their old values, so new varnames of another length need a matching
    // co_nlocals in the same call. A negative first line is an error here, although the
    // constructor stores it as 0.
    const Case cases[] = {
        {{{"co_varnames", two_names.get()}}, "ValueError: co_nlocals (1) != len(co_varnames) (2)"},
        {{{"co_nlocals", one.get()}, {"co_varnames", empty.get()}},
         "ValueError: co_nlocals (1) != len(co_varnames) (0)"},
        {{{"co_names", bad_names.get()}}, "TypeError: co_names must be a tuple of strings"},
        {{{"co_cellvars", bad_names.get()}}, "TypeError: co_cellvars must be a tuple of strings"},
        {{{"co_firstlineno", neg.get()}}, "OverflowError: can't convert negative number to unsigned"},
        {{{"co_code", odd.get()}}, "ValueError: invalid bytecode: invalid bytecode"},
        {{{"co_name", one.get()}}, "TypeError: Expected type 'str' but 'int' found."},
        {{{"co_consts", one.get()}}, "TypeError: 'int' object is not iterable"},
        {{{"co_spam", one.get()}}, "TypeError: replace() got an unexpected keyword argument 'co_spam'"},
    };
    for (const Case& k : cases) EXPECT_EQ(error_of(method(c.get(), "replace", {}, k.kw)), k.error) << k.error;
    EXPECT_EQ(error_of(method(c.get(), "replace", {one.get()})), "TypeError: replace expected 0 arguments, got 1");
}

TEST_F(CodeTest, EqualityAndHash) {
    CodeArgs a;
    a.consts = tup(num(1), str("s"));
    // One local, so that an argcount of 1 has its slot.
    a.varnames = names_tuple({"a"});
    a.nlocals = num(1);
    OwnedRef base = make_ok(a);
    ASSERT_TRUE(base);

    // Stack size, file name and qualified name take no part; an equal
    // constant of another type does (1 == 1.0).
    CodeArgs b;
    // The float 1.0 stands where the base has the int 1; the code objects are still expected to be
    // equal, since the constants compare equal.
    b.consts = tup(new_float(1.0), str("s"));
    b.varnames = names_tuple({"a"});
    b.nlocals = num(1);
    b.stacksize = num(9);
    b.filename = str("other.py");
    b.qualname = str("C.f");
    OwnedRef same = make_ok(b);
    EXPECT_TRUE(equal(base.get(), same.get()));
    // Equal objects must have equal hashes, so a field that equality ignores must not enter the
    // hash either.
    EXPECT_EQ(hash(base.get()), hash(same.get()));

    struct Case { const char* what; void (*change)(CodeArgs&); };
    // Each row changes one compared field. The flag 0x20 is one that construction keeps; with a
    // dropped bit such as 0x40 the two objects would come out equal.
    const Case differ[] = {
        {"name", [](CodeArgs& x) { x.name = str("g"); }},
        {"argcount", [](CodeArgs& x) { x.argcount = num(1); }},
        {"flags", [](CodeArgs& x) { x.flags = num(0x20); }},
        {"first line", [](CodeArgs& x) { x.firstlineno = num(4); }},
        {"code", [](CodeArgs& x) { x.code = new_bytes(units({kResume, 0, kLoadConst, 1, kReturnValue, 0})); }},
        {"line table", [](CodeArgs& x) { x.linetable = new_bytes("x"); }},
        {"exception table", [](CodeArgs& x) { x.exceptiontable = new_bytes("x"); }},
        {"names", [](CodeArgs& x) { x.names = names_tuple({"n"}); }},
        {"free variables", [](CodeArgs& x) { x.freevars = names_tuple({"n"}); }},
        {"constants", [](CodeArgs& x) { x.consts = tup(num(2), str("s")); }},
        {"constant count", [](CodeArgs& x) { x.consts = tup(num(1)); }},
    };
    for (const Case& k : differ) {
        CodeArgs x;
        // Repeats the arguments of `base`, so the row's change is the only difference.
        x.consts = tup(num(1), str("s"));
        x.varnames = names_tuple({"a"});
        x.nlocals = num(1);
        k.change(x);
        OwnedRef other = make_ok(x);
        EXPECT_FALSE(equal(base.get(), other.get())) << k.what;
        ObjResult ne = object_rich_compare(vm, base.get(), other.get(), PyComparisonOp::NotEqual);
        // An error becomes a null pointer, which cannot match the true object, so a failing
        // comparison also fails the test.
        EXPECT_EQ(ne.ok() ? ne.value() : nullptr, vm.ctx->true_value) << k.what;
    }

    // Other operators and other operands: NotImplemented.
    OwnedRef one = num(1);
    EXPECT_FALSE(equal(base.get(), one.get()));
    // Comparing the object with itself shows that identity does not rescue an unsupported
    // ordering.
    EXPECT_EQ(error_of(object_rich_compare(vm, base.get(), base.get(), PyComparisonOp::Less)),
              "TypeError: '<' not supported between instances of 'code' and 'code'");
    // An unhashable constant makes the code unhashable.
    CodeArgs u;
    // Construction accepts the list as a constant; the failure comes only when the hash reaches
    // it.
    u.consts = tup(new_list_object({}));
    OwnedRef unhashable = make_ok(u);
    EXPECT_EQ(error_of(object_hash(vm, unhashable.get())), "TypeError: unhashable type: 'list'");
}

TEST_F(CodeTest, SignedThirtyTwoBitArguments) {
    struct Case { OwnedRef value; const char* result; };
    // Both ends of the range, -2147483648 and 2147483647, are accepted, and the neighbours one
    // step outside overflow. A bool converts as an int, but a float is refused even when it is a
    // whole number.
    Case cases[] = {
        {OwnedRef::borrow(vm.ctx->true_value), "1"},
        {big("-2147483648"), "-2147483648"},
        {big("2147483647"), "2147483647"},
        {big("2147483648"), "OverflowError: Python int too large to convert to type 'i32'"},
        {big("-2147483649"), "OverflowError: Python int too large to convert to type 'i32'"},
        {new_float(1.0), "TypeError: Expected type 'int' but 'float' found."},
    };
    for (Case& k : cases) {
        // The conversion consumes the reference it is given, so it gets a clone and the table
        // keeps its own.
        CallResult<int32_t> r = int_to_i32_consume(vm, k.value.clone());
        EXPECT_EQ(r.ok() ? std::to_string(r.value()) : error_of(r), k.result) << k.result;
    }
}

}  // namespace
}  // namespace dz
