// Code objects built from the code generator's records: constants (code,
// slice and frozenset ones included), interned names, the slot split, and
// objects looked at as constants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/codegen/bytecode/compiled_code.h"
#include "compiler/codegen/bytecode/opcode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "tests/core/call_test_support.h"
#include "tests/core/type_test_util.h"
#include "types/bytes/bytes.h"
#include "types/containers/set.h"
#include "types/containers/set_table.h"
#include "types/containers/slice.h"
#include "types/numbers/complex.h"
#include "types/numbers/int.h"
#include "vm/code/code_constants.h"
#include "vm/code/code_object.h"

namespace dz {
namespace {

using CC = CompileConstant;
using K = CompileConstant::Kind;
using testing_support::error_of;
using testing_support::num;
using testing_support::str;

// Wraps a small integer in the BigInt that integer constants are stored as.
CC int_const(int64_t v) { return CC::of_int(BigInt(v)); }
// Builds one code unit from an opcode and an argument that fits a byte. In co_code the opcode byte
// comes first: RESUME with 0 reads as 80 00 in hex.
uint16_t unit(Opcode op, uint8_t arg = 0) { return make_unit(uint8_t(op), arg); }

// def outer(a, b, /, *args): with `b` a cell, one inner function (a code
// constant) and a free variable: RESUME, LOAD_CONST 0, RETURN_VALUE with a
// POP_EXCEPT handler tail.
std::shared_ptr<CompiledCode> sample_record() {
    // The inner function has one free variable, b, which is the name that outer holds as a cell.
    auto inner = std::make_shared<CompiledCode>();
    inner->code = {unit(Opcode::RESUME), unit(Opcode::RETURN_VALUE)};
    // There is one location for each code unit, two here and four in the outer record.
    inner->locations = {CodeLocation{5, 1, 5, 2}, CodeLocation{5, 3, 5, 9}};
    inner->flags = 0x13;
    inner->name = "inner";
    inner->qualname = "outer.<locals>.inner";
    inner->filename = "m.py";
    inner->firstlineno = 5;
    inner->localsplusnames = {"b"};
    inner->localspluskinds = {0x80};

    auto r = std::make_shared<CompiledCode>();
    r->code = {unit(Opcode::RESUME), unit(Opcode::LOAD_CONST), unit(Opcode::RETURN_VALUE), unit(Opcode::POP_EXCEPT)};
    r->locations.assign(4, CodeLocation{3, 1, 3, 20});
    // Together these make 0x47. The finished code object reports 7, because the 0x40 bit is
    // removed on the way.
    r->flags = 0x1 | 0x2 | 0x4 | 0x40;
    // Counts a and b; the name args is not included, since it is announced by the 0x4 flag
    // instead.
    r->argcount = 2;
    r->posonlyargcount = 2;
    // Zero on purpose: the code object is expected to report 1, so the conversion raises the size
    // to at least one.
    r->stacksize = 0;
    r->firstlineno = 3;
    r->name = "outer";
    r->qualname = "outer";
    r->filename = "m.py";
    r->consts.push_back(CC::of_code(inner));
    r->consts.push_back(CC::of_str("doc string"));
    r->consts.push_back(CC::of_tuple({int_const(1), CC::none()}));
    r->names = {"print", "len"};
    r->localsplusnames = {"a", "b", "args", "x", "c", "f"};
    // One kind byte for each name above. Bit 0x20 marks a local, 0x40 a cell and 0x80 a free
    // variable. With 0x62, b is both a local and a cell, so it appears in co_varnames and in
    // co_cellvars. The four bytes with 0x20 set give co_nlocals its value of 4.
    r->localspluskinds = {0x22, 0x62, 0x2A, 0x20, 0x40, 0x80};
    r->linetable = "\x01\x02";
    r->exceptiontable = "\x03";
    return r;
}

// Gives each test its own virtual machine and two helpers that turn objects into text for
// comparison.
class CodeBuildTest : public ::testing::Test {
protected:
    CodeBuildTest() { testing::ensure_core_classes_ready(); }
    // Must stay ahead of vm, which is a reference obtained from it: members are initialised in the
    // order of their declaration.
    ScopedTestVm tvm_;
    VirtualMachine& vm = tvm_.vm();

    // A failure becomes a text with the error in it, so a mismatch in a table row shows the reason
    // directly.
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "<error " + error_of(r) + ">";
    }
    // Goes through normal attribute lookup, so it checks the values as a program would read them
    // and not the payload fields.
    std::string attr_repr(ObjectHeader* o, const char* name) {
        ObjResult r = get_attr_str(vm, o, name);
        return r.ok() ? repr(r.value()) : "<error " + error_of(r) + ">";
    }
};

TEST_F(CodeBuildTest, CodeObjectFromRecord) {
    std::shared_ptr<CompiledCode> rec = sample_record();
    OwnedRef c = make_code_object(vm, *rec);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->type_obj(), vm.ctx->code_type);

    struct Case { const char* attr; const char* repr; };
    const Case cases[] = {
        {"co_name", "'outer'"},
        {"co_argcount", "2"},
        {"co_posonlyargcount", "2"},
        {"co_flags", "7"},  // CO_NOFREE dropped
        {"co_stacksize", "1"},
        {"co_firstlineno", "3"},
        {"co_nlocals", "4"},
        {"co_varnames", "('a', 'b', 'args', 'x')"},
        {"co_cellvars", "('b', 'c')"},
        {"co_freevars", "('f',)"},
        {"co_names", "('print', 'len')"},
        {"co_code", "b'\\x80\\x00R\\x00#\\x00\\x1d\\x00'"},
        {"co_linetable", "b'\\x01\\x02'"},
        {"co_exceptiontable", "b'\\x03'"},
    };
    // In the co_code row, bytes that are printable appear as characters: R is 0x52 and # is 0x23,
    // each followed by a zero argument.
    for (const Case& k : cases) EXPECT_EQ(attr_repr(c.get(), k.attr), k.repr) << k.attr;

    CodeObject* p = code_payload(c.get());
    EXPECT_EQ(p->localsplus_kinds, rec->localspluskinds);
    ASSERT_EQ(p->localsplus_names.size(), 6u);
    // Comparing with the interned string by pointer shows that names are interned and not merely
    // equal.
    EXPECT_EQ(p->localsplus_names[4].get(), intern_str("c"));
    EXPECT_EQ(p->co_names[1].get(), intern_str("len"));
    EXPECT_EQ(p->source_path.get(), intern_str("m.py"));
    EXPECT_EQ(p->co_qualname.get(), intern_str("outer"));
    EXPECT_EQ(p->locations(), rec->locations);
    // Set because of the POP_EXCEPT in the handler tail. The inner code has just RESUME and
    // RETURN_VALUE and is expected to give 0 below.
    EXPECT_EQ(p->has_exception_opcodes, 1);

    // The constants: a nested code object, a str with a blank (not
    // interned), a tuple.
    ASSERT_EQ(p->co_consts.size(), 3u);
    ObjectHeader* inner = p->co_consts[0].get();
    ASSERT_TRUE(is_code(inner));
    EXPECT_EQ(attr_repr(inner, "co_qualname"), "'outer.<locals>.inner'");
    EXPECT_EQ(attr_repr(inner, "co_freevars"), "('b',)");
    EXPECT_EQ(code_payload(inner)->has_exception_opcodes, 0);
    EXPECT_EQ(code_payload(inner)->locations()[1], (CodeLocation{5, 3, 5, 9}));
    EXPECT_FALSE(p->co_consts[1]->refcount.load() & refbits::kInterned);
    EXPECT_EQ(repr(p->co_consts[2].get()), "(1, None)");

    // The same record converted without a VirtualMachine gives an equal
    // code object.
    auto copy = std::make_unique<const CompiledCode>(*rec);
    // The conversion takes ownership of the record it is given, so it receives a copy and leaves
    // the shared one untouched.
    OwnedRef converted = convert_compiled_code(*vm.ctx, std::move(copy));
    ASSERT_TRUE(converted);
    // The two code objects were built separately, so they can only be equal by content.
    CallResult<bool> eq = objects_equal(vm, c.get(), converted.get());
    ASSERT_TRUE(eq.ok());
    EXPECT_TRUE(eq.value());
}

TEST_F(CodeBuildTest, ConstantObjects) {
    // Interning: identifier-like texts and the empty text only.
    EXPECT_EQ(make_vm_constant(vm, CC::of_str("abc_1")).get(), intern_str("abc_1"));
    EXPECT_EQ(make_vm_constant(vm, CC::of_str("")).get(), intern_str(""));
    OwnedRef spaced = make_vm_constant(vm, CC::of_str("a b"));
    EXPECT_FALSE(spaced->refcount.load() & refbits::kInterned);

    // Three values of different kinds, none equal to another, so the resulting set keeps all
    // three.
    OwnedRef fs = make_vm_constant(vm, CC::of_frozenset({int_const(1), CC::of_str("x"), CC::of_float(2.5)}));
    EXPECT_EQ(fs->type_obj(), vm.ctx->frozenset_type);
    EXPECT_EQ(object_len(vm, fs.get()).value(), 3);

    OwnedRef sl = make_vm_constant(vm, CC::of_slice(int_const(1), CC::none(), CC::none()));
    PySlice* s = payload_of<PySlice>(sl.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(repr(s->start), "1");
    // A none constant turns into the None object and not a null pointer, for both stop and step.
    EXPECT_EQ(s->stop, vm.ctx->none_value);
    EXPECT_EQ(s->step, vm.ctx->none_value);
}

TEST(CodeBuildNoVmTest, FrozensetNeedsAVirtualMachine) {
    testing::ensure_core_classes_ready();
    // The test means something only on a thread without a current virtual machine, so this is
    // checked before anything else.
    ASSERT_EQ(current_vm(), nullptr);
    CoreContext& ctx = global_context();
    // The frozenset sits inside a tuple on purpose: when one item can't be made, the whole
    // constant comes back as null and not as a tuple with a gap.
    EXPECT_FALSE(make_constant(ctx, CC::of_tuple({int_const(1), CC::of_frozenset({int_const(2)})})));
    // A tuple without a frozenset works in the same setting, so the failure above is due to the
    // frozenset.
    OwnedRef t = make_constant(ctx, CC::of_tuple({int_const(1), CC::of_str("x")}));
    ASSERT_TRUE(t);
    EXPECT_EQ(tuple_len(t.get()), 2u);
}

// Goes the other way, from object to constant. The view carries a kind and, depending on it, text
// data or item pointers.
TEST_F(CodeBuildTest, ObjectsSeenAsConstants) {
    CoreContext& ctx = *vm.ctx;
    // In Python bool is a subclass of int, so True must be recognised as Bool before it could pass
    // for an Integer.
    EXPECT_EQ(borrow_constant(ctx.true_value).kind, K::Bool);
    EXPECT_TRUE(borrow_constant(ctx.true_value).boolean);
    EXPECT_FALSE(borrow_constant(ctx.false_value).boolean);
    OwnedRef one = num(1), f = new_float(1.5), z = new_complex(1, 2), b = new_bytes("by"), s = str("st");
    EXPECT_EQ(borrow_constant(one.get()).kind, K::Integer);
    EXPECT_EQ(borrow_constant(f.get()).kind, K::Float);
    EXPECT_EQ(borrow_constant(z.get()).kind, K::Complex);
    EXPECT_EQ(borrow_constant(b.get()).data, "by");
    EXPECT_EQ(borrow_constant(s.get()).kind, K::Str);
    EXPECT_EQ(borrow_constant(s.get()).data, "st");
    EXPECT_EQ(borrow_constant(ctx.none_value).kind, K::None);
    EXPECT_EQ(borrow_constant(ctx.ellipsis_value).kind, K::Ellipsis);

    std::vector<OwnedRef> items;
    items.push_back(num(7));
    items.push_back(str("q"));
    OwnedRef t = new_tuple_from_vec(std::move(items));
    ConstantView tv = borrow_constant(t.get());
    EXPECT_EQ(tv.kind, K::Tuple);
    // The view lists the tuple's own item pointers in order, so identity can be compared here.
    EXPECT_EQ(tv.items, (std::vector<ObjectHeader*>{tuple_item(t.get(), 0), tuple_item(t.get(), 1)}));

    OwnedRef fs = make_vm_constant(vm, CC::of_frozenset({int_const(4), int_const(5)}));
    ConstantView fv = borrow_constant(fs.get());
    EXPECT_EQ(fv.kind, K::Frozenset);
    // The size alone is compared, since the order of a set's items is not something to rely on.
    EXPECT_EQ(fv.items.size(), 2u);

    // A slice with absent parts reads them as None.
    OwnedRef sl = new_slice(OwnedRef(), num(3), OwnedRef());
    ConstantView sv = borrow_constant(sl.get());
    EXPECT_EQ(sv.kind, K::Slice);
    EXPECT_EQ(sv.items, (std::vector<ObjectHeader*>{ctx.none_value, payload_of<PySlice>(sl.get())->stop,
                                                    ctx.none_value}));

    // Nested constants and a full record make no difference here: the code object as a whole is
    // one constant of its own kind.
    OwnedRef code = make_code_object(vm, *sample_record());
    EXPECT_EQ(borrow_constant(code.get()).kind, K::Code);
}

TEST(CodeSplitTest, SplitLocalsPlus) {
    // a, b arguments (b also a cell), x a plain local, c a cell, f free;
    // e a cell local that is no argument.
    std::optional<SplitLocals> s = split_localsplus({"a", "b", "x", "e", "c", "f"},
                                                    {0x26, 0x66, 0x20, 0x60, 0x40, 0x80}, 2, 0, 0);
    ASSERT_TRUE(s);
    // Names with the 0x20 bit, in their original order; b and e stay here although they are cells
    // as well.
    EXPECT_EQ(s->varnames, (std::vector<std::string>{"a", "b", "x", "e"}));
    EXPECT_EQ(s->cellvars, (std::vector<std::string>{"b", "e", "c"}));
    EXPECT_EQ(s->freevars, (std::vector<std::string>{"f"}));
    // One entry for each cell, giving the argument it comes from: b is argument 1, while e and c
    // are no arguments and get -1.
    EXPECT_EQ(s->cell_to_arg, (std::vector<int32_t>{1, -1, -1}));
    // One entry for each name: cells are numbered first (b 0, e 1, c 2), the free variable f
    // follows with 3, and plain locals get -1.
    EXPECT_EQ(s->cell_free_slot, (std::vector<int32_t>{-1, 0, -1, 1, 2, 3}));

    // *args counts among the arguments; a cell past them gives no map.
    std::optional<SplitLocals> v = split_localsplus({"args", "y"}, {0x6A, 0x60}, 0, 0, 0x4);
    ASSERT_TRUE(v);
    // Both argument counts are 0, but the 0x4 flag adds one argument, so the cell args maps to
    // argument 0. The cell y lies past it and gets -1.
    EXPECT_EQ(v->cell_to_arg, (std::vector<int32_t>{0, -1}));
    std::optional<SplitLocals> none = split_localsplus({"y"}, {0x60}, 0, 0, 0);
    ASSERT_TRUE(none);
    // If no cell is an argument, the map is left empty and not filled with -1.
    EXPECT_TRUE(none->cell_to_arg.empty());

    // Two names with one kind byte don't match up, and the split gives no result.
    EXPECT_FALSE(split_localsplus({"a", "b"}, {0x20}, 0, 0, 0));
}

// The list keeps its order and its duplicates: zeta comes back twice, and both entries point to
// the same interned string.
TEST(CodeSplitTest, InternNameList) {
    std::vector<OwnedRef> names = intern_name_list({"zeta", "alpha", "zeta"});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].get(), intern_str("zeta"));
    EXPECT_EQ(names[1].get(), intern_str("alpha"));
    EXPECT_EQ(names[2].get(), names[0].get());
}

}  // namespace
}  // namespace dz
