// Slot inheritance, readiness of native classes, slot wrappers, and the
// slots that special methods defined on a class drive.
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/slot_table.h"
#include "runtime/types/slot_update.h"
#include "runtime/types/type_class.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {
using TypeSlotInherit = testing::TypesTest;
using TypeSlotUpdate = testing::TypesTest;
using TypeSlotWrappers = testing::TypesTest;
using testing::make_class;

// The tests compare the addresses of these three functions with slot values, which shows whether a
// class received the very same native entry and not merely one that behaves alike.
CallResult<int64_t> hash_42(VirtualMachine&, ObjectHeader*) { return int64_t(42); }
VoidResult init_a(VirtualMachine&, ObjectHeader*, FuncArgs&) { return VoidResult(); }
ObjResult add_native(VirtualMachine&, ObjectHeader*, ObjectHeader*) { return int_from_i64(1000); }

int64_t iv(ObjectHeader* o) {
    int64_t v = -999;
    // The null check comes first, so a missing object is never converted. On failure the test is
    // marked as failed and the caller still gets a value, -999 unless the conversion wrote
    // another.
    EXPECT_TRUE(o && int_to_i64(o, v));
    return v;
}

// A function that returns a fixed object.
OwnedRef returning(OwnedRef value) {
    // std::function needs a callable that can be copied. The shared pointer provides that, and all
    // copies of the lambda keep the same object alive. Each call hands out a new reference, so the
    // function can be called repeatedly; its arguments are ignored.
    auto shared = std::make_shared<OwnedRef>(std::move(value));
    return testing::make_fn(
        [shared](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult { return shared->clone(); });
}

TEST_F(TypeSlotInherit, HashIsInheritedWithoutAnOwnAttribute) {
    TypeSlotRecord rec;
    rec.flags = tpflags::BASETYPE;
    rec.tp_hash = &hash_42;
    OwnedRef base = testing::native_class("test.Hashed", rec);
    // Readiness gives the base a visible __hash__ attribute for the slot that its record fills.
    finish_type_init(base.get(), "test");
    EXPECT_TRUE(type_own_attr_contains(base.get(), intern_str("__hash__")));

    TypeSlotRecord sub_rec;
    sub_rec.flags = tpflags::BASETYPE;
    OwnedRef sub = testing::native_class("test.Sub", sub_rec, base.get());
    finish_type_init(sub.get(), "test");
    // The subclass receives the function pointer itself but no __hash__ entry of its own, because
    // its record left the slot empty.
    EXPECT_EQ(type_payload(sub.get())->slots.tp_hash, &hash_42);
    EXPECT_FALSE(type_own_attr_contains(sub.get(), intern_str("__hash__")));

    // The same pointer must also reach a class made through type.__new__, two levels below the
    // class that defined it.
    OwnedRef heap = make_class(vm, "H", {sub.get()});
    EXPECT_EQ(type_payload(heap.get())->slots.tp_hash, &hash_42);
    OwnedRef obj = alloc_plain_instance(heap.clone());
    CallResult<int64_t> h = object_hash(vm, obj.get());
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value(), 42);
}

TEST_F(TypeSlotInherit, EqWithoutHashMakesInstancesUnhashable) {
    TypeSlotRecord rec;
    rec.flags = tpflags::BASETYPE;
    rec.tp_hash = &hash_42;
    OwnedRef base = testing::native_class("test.Hashed", rec);
    // The base can hash, yet a class body with __eq__ and no __hash__ must not inherit that. The
    // class gets None under __hash__ and a slot that refuses, so the attribute and the slot agree.
    OwnedRef k = make_class(vm, "K", {base.get()}, {{"__eq__", returning(OwnedRef::borrow(vm.ctx->true_value))}});
    OwnedRef own_hash = type_own_attr_get(k.get(), intern_str("__hash__"));
    EXPECT_EQ(own_hash.get(), vm.ctx->none_value);
    EXPECT_EQ(type_payload(k.get())->slots.tp_hash, static_cast<HashFunc>(&hash_not_implemented));
    OwnedRef obj = alloc_plain_instance(k.clone());
    CallResult<int64_t> h = object_hash(vm, obj.get());
    EXPECT_EQ(testing::error_of(vm, h), "unhashable type: 'K'");

    // A subclass inherits the refusal; defining __hash__ again restores hashing.
    OwnedRef sub = make_class(vm, "S", {k.get()});
    EXPECT_EQ(type_payload(sub.get())->slots.tp_hash, static_cast<HashFunc>(&hash_not_implemented));
    // The parent's slot refuses hashing, so a successful hash here can only come from the __hash__
    // in this class's own namespace.
    OwnedRef again = make_class(vm, "T", {k.get()}, {{"__hash__", returning(int_from_i64(-1))}});
    OwnedRef t_obj = alloc_plain_instance(again.clone());
    CallResult<int64_t> th = object_hash(vm, t_obj.get());
    ASSERT_TRUE(th.ok()) << testing::error_of(vm, th);
    EXPECT_EQ(th.value(), -2) << "a __hash__ of -1 becomes -2";
}

TEST_F(TypeSlotInherit, InitPassesOnlyFromTheClassThatDefinesIt) {
    TypeSlotRecord a_rec;
    a_rec.flags = tpflags::BASETYPE;
    a_rec.tp_init = &init_a;
    OwnedRef a = testing::native_class("test.A", a_rec);
    // This record can serve several classes because native_class takes it by value and sets the
    // name on its own copy.
    TypeSlotRecord plain;
    plain.flags = tpflags::BASETYPE;
    OwnedRef b = testing::native_class("test.B", plain, a.get());
    finish_type_init(b.get(), nullptr);
    // A's own record filled tp_init, so its direct subclass receives the pointer.
    EXPECT_EQ(type_payload(b.get())->slots.tp_init, &init_a);
    // B merely inherited it: a native class made ready from B alone gets none.
    OwnedRef c = testing::native_class("test.C", plain, b.get());
    finish_type_init(c.get(), nullptr);
    // The chain is A, B, C. The slot in B is filled, but only by inheritance, so looking at B's
    // slot alone would not explain why C stays empty.
    EXPECT_EQ(type_payload(c.get())->slots.tp_init, nullptr);
    // Right forms are never copied by readiness.
    TypeSlotRecord num;
    num.flags = tpflags::BASETYPE;
    num.as_number.nb_add = &add_native;
    num.as_number.nb_add_right = &add_native;
    OwnedRef n = testing::native_class("test.N", num);
    OwnedRef m = testing::native_class("test.M", plain, n.get());
    finish_type_init(m.get(), nullptr);
    // Both forms are filled in N with the same function, so the different results in M come from
    // the choice of slot and not from the value in it.
    EXPECT_EQ(type_payload(m.get())->slots.as_number.nb_add, &add_native);
    EXPECT_EQ(type_payload(m.get())->slots.as_number.nb_add_right, nullptr);
}

// One slot can stand behind several special methods: tp_richcompare yields six wrappers that
// differ in their stored operator, and tp_setattro yields one for setting and one for deleting.
TEST_F(TypeSlotWrappers, RowsOfTheSlotsAClassDefines) {
    TypeSlotRecord rec;
    rec.tp_richcompare = [](VirtualMachine& v, ObjectHeader*, ObjectHeader*, PyComparisonOp) -> ObjResult {
        return OwnedRef::borrow(v.ctx->not_implemented_value);
    };
    rec.tp_setattro = &object_generic_setattro;
    rec.tp_hash = &hash_not_implemented;
    OwnedRef cls = testing::native_class("test.Cmp", rec);
    add_slot_wrappers(cls.get());
    // The operator counts only for RichCompare rows. The two attribute rows carry Less as a
    // filler, and the loop does not compare it.
    struct Row {
        const char* name;
        SlotFuncKind kind;
        PyComparisonOp op;
    } rows[] = {
        {"__lt__", SlotFuncKind::RichCompare, PyComparisonOp::Less},
        {"__le__", SlotFuncKind::RichCompare, PyComparisonOp::LessOrEqual},
        {"__eq__", SlotFuncKind::RichCompare, PyComparisonOp::Equal},
        {"__ne__", SlotFuncKind::RichCompare, PyComparisonOp::NotEqual},
        {"__gt__", SlotFuncKind::RichCompare, PyComparisonOp::Greater},
        {"__ge__", SlotFuncKind::RichCompare, PyComparisonOp::GreaterOrEqual},
        {"__setattr__", SlotFuncKind::SetAttro, PyComparisonOp::Less},
        {"__delattr__", SlotFuncKind::DelAttro, PyComparisonOp::Less},
    };
    for (Row& r : rows) {
        // The wrapper pointer refers into the object held by w, so w has to stay in scope while p
        // is used.
        OwnedRef w = type_own_attr_get(cls.get(), intern_str(r.name));
        PyWrapper* p = w ? as_slot_wrapper(w.get()) : nullptr;
        // A fatal check is needed here, since the lines below read through p.
        ASSERT_TRUE(p) << r.name;
        EXPECT_EQ(p->wrapped.kind, r.kind) << r.name;
        if (r.kind == SlotFuncKind::RichCompare) {
            EXPECT_EQ(p->wrapped.op, r.op) << r.name;
        }
        EXPECT_EQ(p->typ, cls.get());
    }
    // The refusing hash function is shown as None instead of being wrapped as a callable __hash__.
    EXPECT_EQ(type_own_attr_get(cls.get(), intern_str("__hash__")).get(), vm.ctx->none_value);
    // The record fills no slot for these names, so the class must not list them as its own even
    // where its base offers them.
    for (const char* absent : {"__getattr__", "__new__", "__getattribute__", "__repr__"})
        EXPECT_FALSE(type_own_attr_contains(cls.get(), intern_str(absent))) << absent;
    std::string dbg;
    // The lookup returns a temporary owner. Formatting within the same expression keeps the
    // wrapper alive while it is read.
    slot_func_debug(as_slot_wrapper(type_own_attr_get(cls.get(), intern_str("__ge__")).get())->wrapped, dbg);
    EXPECT_EQ(dbg, "SlotFunc::RichCompare(..., GreaterOrEqual)");
}

TEST_F(TypeSlotUpdate, LengthAndBoolResultsAreChecked) {
    struct Case {
        const char* dunder;
        OwnedRef result;
        const char* error;  // null: success
    };
    // Each bad length fails for a different reason: -1 is an integer but negative, 2**40 is too
    // large for an index, and "x" is no integer at all. For __bool__, the integer 1 is refused
    // although it is true in a condition.
    Case cases[] = {
        {"__len__", int_from_i64(3), nullptr},
        {"__len__", int_from_i64(-1), "__len__() should return >= 0"},
        {"__len__", int_from_i64(int64_t(1) << 40), "cannot fit 'int' into an index-sized integer"},
        {"__len__", new_str("x"), "'str' object cannot be interpreted as an integer"},
        {"__bool__", OwnedRef::borrow(vm.ctx->true_value), nullptr},
        {"__bool__", int_from_i64(1), "__bool__ should return bool, returned int"},
    };
    for (Case& c : cases) {
        // Every case gets a new class, so no slot carries over from the case before.
        OwnedRef k = make_class(vm, "K", {vm.ctx->object_type}, {{c.dunder, returning(c.result.clone())}});
        OwnedRef obj = alloc_plain_instance(k.clone());
        PyType* t = type_payload(k.get());
        if (std::string(c.dunder) == "__len__") {
            // A single __len__ must fill both the mapping and the sequence slot. The result checks
            // then go through the mapping one.
            ASSERT_TRUE(t->slots.as_mapping.mp_length && t->slots.as_sequence.sq_length);
            CallResult<int64_t> r = t->slots.as_mapping.mp_length(vm, obj.get());
            if (c.error) EXPECT_EQ(testing::error_of(vm, r), c.error);
            else EXPECT_EQ(r.value(), 3);
        } else {
            ASSERT_TRUE(t->slots.as_number.nb_bool);
            CallResult<bool> r = t->slots.as_number.nb_bool(vm, obj.get());
            if (c.error) EXPECT_EQ(testing::error_of(vm, r), c.error);
            else EXPECT_TRUE(r.value());
        }
    }
}

// A has two branches: B defines nothing, while Own defines __add__ and BelowOwn inherits from it.
// A change on A must reach B and stop at Own.
TEST_F(TypeSlotUpdate, AssigningAndDeletingASpecialMethodReachesSubclasses) {
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type});
    OwnedRef b = make_class(vm, "B", {a.get()});
    OwnedRef own = make_class(vm, "Own", {a.get()}, {{"__add__", returning(int_from_i64(2))}});
    OwnedRef below_own = make_class(vm, "BelowOwn", {own.get()});
    // Reads the slot anew on each call, so the checks before and after an assignment see its
    // current value.
    auto nb_add = [](ObjectHeader* c) { return type_payload(c)->slots.as_number.nb_add; };
    BinaryFunc own_slot = nb_add(own.get());
    ASSERT_NE(own_slot, nullptr);
    EXPECT_EQ(nb_add(a.get()), nullptr);

    ObjectHeader* add = intern_str("__add__");
    // The temporary owner of the function is gone after this statement, so the later call through
    // B works only if the class holds its own reference.
    ASSERT_TRUE(type_setattro(vm, a.get(), add, returning(int_from_i64(1)).get()).ok());
    EXPECT_NE(nb_add(a.get()), nullptr);
    EXPECT_EQ(nb_add(b.get()), nb_add(a.get()));
    OwnedRef obj_b = alloc_plain_instance(b.clone());
    // The slot is called directly on an instance of B; the result 1 identifies the method just
    // assigned to A, as Own's returns 2.
    ObjResult sum = nb_add(b.get())(vm, obj_b.get(), obj_b.get());
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(iv(sum.value()), 1);
    // The subclass that defines __add__ (and its subclass) keep their own.
    OwnedRef obj_own = alloc_plain_instance(below_own.clone());
    ObjResult own_sum = nb_add(below_own.get())(vm, obj_own.get(), obj_own.get());
    ASSERT_TRUE(own_sum.ok());
    EXPECT_EQ(iv(own_sum.value()), 2);

    // A null value deletes the attribute. With no __add__ left above them, A and B fall back to an
    // empty slot.
    ASSERT_TRUE(type_setattro(vm, a.get(), add, nullptr).ok());
    EXPECT_EQ(nb_add(a.get()), nullptr);
    EXPECT_EQ(nb_add(b.get()), nullptr);
    // BelowOwn still finds __add__ in Own, so its slot must survive the deletion on A.
    EXPECT_NE(nb_add(below_own.get()), nullptr);
}

TEST_F(TypeSlotUpdate, NativeWrapperKeepsTheNativeEntry) {
    TypeSlotRecord num;
    num.flags = tpflags::BASETYPE;
    num.as_number.nb_add = &add_native;
    num.as_number.nb_add_right = &add_native;
    OwnedRef n = testing::native_class("test.Num", num);
    // Readiness comes before the subclass is made, because K's slots are worked out from the
    // wrappers that N then holds.
    finish_type_init(n.get(), "test");
    OwnedRef k = make_class(vm, "K", {n.get()});
    PyType* t = type_payload(k.get());
    // K finds N's __add__ wrapper and takes the native function out of it, so an addition need not
    // go through a Python-level call.
    EXPECT_EQ(t->slots.as_number.nb_add, &add_native) << "the wrapper of a base in the MRO";
    // The inherited __radd__ wrapper is a right form: the Python-level slot.
    EXPECT_NE(t->slots.as_number.nb_add_right, nullptr);
    // Both checks are needed: the slot is filled, but not with the native function. Readiness
    // alone left this slot empty for the native subclass in the inheritance test above.
    EXPECT_NE(t->slots.as_number.nb_add_right, &add_native);
}

}  // namespace
}  // namespace dz
