// Method-resolution order: C3 results, every MRO error message, best base
// and layout conflicts, and custom mro() of metaclasses.
#include <map>

#include "runtime/types/mro.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {
using MroBestBase = testing::TypesTest;
using MroC3 = testing::TypesTest;
using MroCustom = testing::TypesTest;
using testing::make_class;
using testing::make_class_r;

// Joins the short names of the MRO entries with single spaces, so that a whole order compares as
// one string such as "D B C A object". An empty MRO gives an empty string.
std::string mro_names(ObjectHeader* cls) {
    std::string out;
    for (OwnedRef& c : type_mro_vec(cls)) {
        if (!out.empty()) out += " ";
        out += type_short_name(c.get());
    }
    return out;
}

// One class statement of a hierarchy: name, bases (earlier names or "object"),
// then either the expected MRO or the expected error message.
struct ClassCase {
    // Serves twice: as the name of the new class and as the key by which later rows of the same
    // hierarchy name it as a base.
    const char* name;
    std::vector<const char*> bases;
    // The expected order starts with the class itself. A null here, not a non-null error, is what
    // selects the error branch of the test.
    const char* mro;    // null: an error is expected
    const char* error;
};

// The classes are made from first to last, so a row may name only classes of earlier rows. Names
// are local to one hierarchy, which is why each can start again at A.
struct Hierarchy {
    const char* title;
    std::vector<ClassCase> classes;
};

// In the classic example Z merges K1 A B C, K2 D B E and K3 D A. After K1, A is blocked because it
// still stands behind K3 and D, so K2 is taken; D is then blocked behind K3, so K3 goes next,
// followed by D, A, B, C and E. In the last hierarchy X wants A before B and Y wants B before A.
// Once X and Y are taken neither head is free, and the message names those heads, not the bases X
// and Y.
const Hierarchy kHierarchies[] = {
    {"single chain",
     {{"A", {"object"}, "A object", nullptr},
      {"B", {"A"}, "B A object", nullptr},
      {"C", {"B"}, "C B A object", nullptr}}},
    {"diamond",
     {{"A", {"object"}, "A object", nullptr},
      {"B", {"A"}, "B A object", nullptr},
      {"C", {"A"}, "C A object", nullptr},
      {"D", {"B", "C"}, "D B C A object", nullptr}}},
    {"classic C3 example",
     {{"A", {"object"}, "A object", nullptr},
      {"B", {"object"}, "B object", nullptr},
      {"C", {"object"}, "C object", nullptr},
      {"D", {"object"}, "D object", nullptr},
      {"E", {"object"}, "E object", nullptr},
      {"K1", {"A", "B", "C"}, "K1 A B C object", nullptr},
      {"K2", {"D", "B", "E"}, "K2 D B E object", nullptr},
      {"K3", {"D", "A"}, "K3 D A object", nullptr},
      {"Z", {"K1", "K2", "K3"}, "Z K1 K2 K3 D A B C E object", nullptr}}},
    {"duplicate base",
     {{"A", {"object"}, "A object", nullptr}, {"K", {"A", "A"}, nullptr, "duplicate base class A"}}},
    {"base order contradicts a base's MRO",
     {{"A", {"object"}, "A object", nullptr},
      {"B", {"A"}, "B A object", nullptr},
      {"K", {"A", "B"}, nullptr,
       "Cannot create a consistent method resolution order (MRO) for bases A, B"}}},
    {"merge loop fails on the remaining heads",
     {{"A", {"object"}, "A object", nullptr},
      {"B", {"object"}, "B object", nullptr},
      {"X", {"A", "B"}, "X A B object", nullptr},
      {"Y", {"B", "A"}, "Y B A object", nullptr},
      {"Z", {"X", "Y"}, nullptr,
       "Cannot create a consistent method resolution order (MRO) for bases A, B"}}},
};

TEST_F(MroC3, HierarchiesGiveTheirLinearisationOrError) {
    for (const Hierarchy& h : kHierarchies) {
        // Owns the classes made so far, which keeps the raw base pointers below valid. A fresh map
        // for each hierarchy lets the names repeat.
        std::map<std::string, OwnedRef> made;
        for (const ClassCase& c : h.classes) {
            std::vector<ObjectHeader*> bases;
            // Indexing the map with a name that was not made yet inserts an empty reference
            // instead of failing, so the order of the rows matters.
            for (const char* b : c.bases)
                bases.push_back(std::string(b) == "object" ? vm.ctx->object_type : made[b].get());
            ObjResult r = make_class_r(vm, c.name, bases);
            if (c.mro) {
                // An ASSERT, because the later rows need this class as a base and would fail for a
                // misleading reason without it.
                ASSERT_TRUE(r.ok()) << h.title << ": " << c.name << ": " << testing::error_of(vm, r);
                EXPECT_EQ(mro_names(r.value()), c.mro) << h.title;
                // take() moves the reference out of the result, so the MRO has to be read from r
                // before this step.
                made[c.name] = r.take();
            } else {
                ASSERT_TRUE(r.is_err()) << h.title << ": " << c.name;
                // The exception class is compared by identity, apart from the text checked next.
                EXPECT_EQ(r.err()->type_obj(), vm.ctx->exc_TypeError);
                EXPECT_EQ(testing::error_of(vm, r), c.error) << h.title;
            }
        }
    }
}

TEST_F(MroC3, NewClassIsRegisteredWithEachBase) {
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type});
    OwnedRef b = make_class(vm, "B", {vm.ctx->object_type});
    OwnedRef c = make_class(vm, "C", {a.get(), b.get()});
    for (ObjectHeader* base : {a.get(), b.get()}) {
        // The list ends with each round of the loop, so none of its handles is left when c is
        // reset below.
        auto subs = type_live_subclasses(base);
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0].get(), c.get());
    }
    // A freed subclass leaves the list.
    c.reset();
    EXPECT_TRUE(type_live_subclasses(a.get()).empty());
    EXPECT_TRUE(type_live_subclasses(b.get()).empty());
}

TEST_F(MroBestBase, LayoutAndBaseTypeErrors) {
    TypeSlotRecord sized;
    sized.flags = tpflags::BASETYPE;
    sized.basic_size = 64;
    OwnedRef n1 = testing::native_class("test.Wide", sized);
    // Only the size changes, 96 against 64. One class cannot extend both layouts, which the second
    // case expects to be refused.
    sized.basic_size = 96;
    OwnedRef n2 = testing::native_class("test.Wider", sized);
    TypeSlotRecord final_rec;
    // Without BASETYPE in the flags, a class may not be used as a base at all.
    final_rec.flags = 0;
    OwnedRef fin = testing::native_class("test.Final", final_rec);

    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type});
    // A plain string as __slots__ names a single slot. S1 and S2 therefore add one cell each,
    // under different names.
    OwnedRef s1 = make_class(vm, "S1", {vm.ctx->object_type}, {{"__slots__", new_str("a")}});
    OwnedRef s2 = make_class(vm, "S2", {vm.ctx->object_type}, {{"__slots__", new_str("b")}});

    struct Case {
        std::vector<ObjectHeader*> bases;
        const char* error;  // null: succeeds
    } cases[] = {
        {{n1.get(), a.get()}, nullptr},
        {{n1.get(), n2.get()}, "multiple bases have instance layout conflict"},
        {{fin.get()}, "type 'test.Final' is not an acceptable base type"},
        // The base-type check comes first, before any layout comparison.
        {{n1.get(), fin.get(), n2.get()}, "type 'test.Final' is not an acceptable base type"},
        // Two bases that each add __slots__ cells cannot share a layout.
        {{s1.get(), s2.get()}, "multiple bases have instance layout conflict"},
    };
    for (Case& c : cases) {
        ObjResult r = make_class_r(vm, "K", c.bases);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << testing::error_of(vm, r);
            // The expected base is fixed to test.Wide, because the one succeeding row has it.
            // Another succeeding row with other bases would need an expected base of its own.
            EXPECT_EQ(type_payload(r.value())->base, n1.get());
            EXPECT_EQ(type_solid_base(r.value()), n1.get());
        } else {
            EXPECT_EQ(testing::error_of(vm, r), c.error);
        }
    }
    // A subclass that adds nothing keeps its base's solid base.
    EXPECT_EQ(type_solid_base(a.get()), vm.ctx->object_type);
}

TEST_F(MroCustom, MetaclassMroResultIsCheckedAndTakenAsItIs) {
    OwnedRef a = make_class(vm, "A", {vm.ctx->object_type});
    // The lambda below captures this vector by reference, so assigning to it changes what mro()
    // answers without a new metaclass. It holds plain pointers; the objects must be owned
    // elsewhere in the test.
    std::vector<ObjectHeader*> answer;
    OwnedRef mro_fn = testing::make_fn(
        [&](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult { return testing::iter_of(answer); },
        /*method_descriptor=*/false);
    OwnedRef meta = make_class(vm, "Meta", {vm.ctx->type_type}, {{"mro", mro_fn.clone()}});
    ASSERT_TRUE(meta);
    OwnedRef one = int_from_i64(1);

    struct Case {
        std::vector<ObjectHeader*> result;
        const char* error;
    } cases[] = {
        {{}, "type MRO must not be empty"},
        {{one.get()}, "mro() returned a non-class ('int')"},
        {{a.get(), vm.ctx->object_type}, nullptr},
    };
    for (Case& c : cases) {
        // Must be set before the class is made, because mro() runs during creation.
        answer = c.result;
        ObjResult r = make_class_r(vm, "K", {a.get()}, {}, meta.get());
        if (c.error) {
            EXPECT_EQ(testing::error_of(vm, r), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << testing::error_of(vm, r);
            EXPECT_EQ(r.value()->type_obj(), meta.get());
            // The class itself is not inserted.
            EXPECT_EQ(mro_names(r.value()), "A object");
        }
    }
    // A layout foreign to the class is refused.
    TypeSlotRecord wide;
    wide.flags = tpflags::BASETYPE;
    // K derives only from A, so an MRO that names this 64-byte native class would promise a layout
    // that K's instances do not have.
    wide.basic_size = 64;
    OwnedRef w = testing::native_class("test.Wide", wide);
    answer = {w.get()};
    ObjResult r = make_class_r(vm, "K", {a.get()}, {}, meta.get());
    EXPECT_EQ(testing::error_of(vm, r), "mro() returned base with unsuitable layout ('test.Wide')");
}

}  // namespace
}  // namespace dz
