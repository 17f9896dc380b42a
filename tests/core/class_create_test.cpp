// Class creation through type.__new__'s native path: namespace handling,
// __slots__ (layout, member numbering, conflicts), metaclass choice,
// __set_name__, __class__ assignment and the X.__new__(S) checks.
#include <map>

#include "runtime/types/attr_lookup.h"
#include "runtime/types/mro.h"
#include "runtime/types/type_class.h"
#include "runtime/types/type_services.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {
using ClassAssign = testing::TypesTest;
using ClassCreate = testing::TypesTest;
using ClassNew = testing::TypesTest;
using testing::make_class;
using testing::make_class_r;

// Records the member descriptors class creation asks for.
struct MemberLog {
    // Static because make is installed as a plain function pointer and can't carry state of its
    // own. The map therefore outlives a test and has to be cleared before a new set of classes is
    // checked.
    static inline std::map<std::string, uint32_t> members;
    // Returns the index as an int object in place of a real descriptor, so that class creation has
    // something to store under the name. Recording the same name twice keeps the later index.
    static OwnedRef make(ObjectHeader*, ObjectHeader* name, uint32_t index) {
        members[std::string(as_wtf8(name))] = index;
        return int_from_i64(index);
    }
};

// Copies the service table on entry and writes it back on exit, so a hook replaced by one test
// can't reach the next. The destructor also runs when an ASSERT leaves the test early. It must be
// declared before a hook is replaced, or the replacement itself would be saved.
struct ServicesScope {
    TypeServices saved = type_services();
    ~ServicesScope() { type_services() = saved; }
};

std::string slots_names(ObjectHeader* cls) {
    HeapTypeExtra* e = type_payload(cls)->heap;
    if (!e || !e->slots) return "<none>";
    std::string out;
    for (size_t i = 0; i < tuple_len(e->slots.get()); ++i) {
        if (i) out += ",";
        out += as_wtf8(tuple_item(e->slots.get(), i));
    }
    return out;
}

// Covers what creation adds or takes out by itself. With no bases given the class gets object as
// its one base, and with no docstring it gets a __doc__ of None.
TEST_F(ClassCreate, NamespaceIsCopiedWithItsImplicitEntries) {
    OwnedRef a = make_class(vm, "A", {}, {{"__qualname__", new_str("outer.A")}, {"v", int_from_i64(1)}});
    ASSERT_TRUE(a);
    OwnedRef bases = type_bases(a.get());
    ASSERT_EQ(tuple_len(bases.get()), 1u);
    EXPECT_EQ(tuple_item(bases.get(), 0), vm.ctx->object_type);
    EXPECT_EQ(as_wtf8(type_qualname_str(a.get()).get()), "outer.A");
    // The qualified name is taken out of the namespace and kept apart from the attributes: it
    // reads back as outer.A above, yet no attribute of that name is left in the class.
    EXPECT_FALSE(type_own_attr_contains(a.get(), vm.ctx->names.__qualname__));
    EXPECT_EQ(type_own_attr_get(a.get(), vm.ctx->names.__doc__).get(), vm.ctx->none_value);
    EXPECT_TRUE(type_payload(a.get())->has_flag(tpflags::HEAPTYPE | tpflags::BASETYPE));
    EXPECT_TRUE(type_payload(a.get())->has_flag(tpflags::HAS_DICT));
    EXPECT_TRUE(type_payload(a.get())->has_flag(tpflags::HAS_WEAKREF));

    // Non-string keys are skipped, with one warning per class.
    ServicesScope scope;
    // Static so that the captureless lambda below can count into it, and reset on the next line
    // because its value survives a repeated run of the test.
    static int warnings = 0;
    warnings = 0;
    type_services().warn = [](VirtualMachine&, ObjectHeader*, std::string_view msg, int) -> VoidResult {
        EXPECT_EQ(msg, "non-string key in the __dict__ of class W");
        ++warnings;
        return VoidResult();
    };
    OwnedRef ns = new_dict_object();
    // Two int keys are needed here: with a single one, a warning per key and a warning per class
    // would both count 1.
    ASSERT_TRUE(dict_set_item(vm, ns.get(), int_from_i64(1).get(), int_from_i64(1).get()).ok());
    ASSERT_TRUE(dict_set_item(vm, ns.get(), int_from_i64(2).get(), int_from_i64(2).get()).ok());
    ASSERT_TRUE(dict_set_item(vm, ns.get(), intern_str("ok"), int_from_i64(3).get()).ok());
    OwnedRef name = new_str("W");
    // Called directly with a prepared dict, since the helper's attribute lists are written with
    // string names and this namespace needs int keys.
    ObjResult w = type_new_parts(vm, vm.ctx->type_type, name.get(), vm.ctx->empty_tuple, ns.get(), {});
    ASSERT_TRUE(w.ok()) << testing::error_of(vm, w);
    EXPECT_EQ(warnings, 1);
    // What remains is the "ok" entry and names that creation may add. A leftover int key would
    // show up here as an entry that is none of the four.
    for (auto& [k, v] : type_own_attrs_snapshot(w.value())) {
        std::string_view s = as_wtf8(k.get());
        EXPECT_TRUE(s == "ok" || s == "__doc__" || s == "__dict__" || s == "__weakref__") << s;
    }
    EXPECT_TRUE(type_own_attr_contains(w.value(), intern_str("ok")));
}

// Each call spoils one argument and leaves the others valid, so the message can be traced to that
// argument.
TEST_F(ClassCreate, ArgumentAndNamespaceErrors) {
    OwnedRef ns = new_dict_object();
    OwnedRef good = new_str("K");
    // Built with an explicit length so that the null byte stays inside the name.
    OwnedRef nul = new_str_copy(std::string_view("A\0B", 3));
    OwnedRef one = int_from_i64(1);
    struct Case {
        ObjectHeader* name;
        ObjectHeader* bases;
        const char* error;
    } cases[] = {
        {one.get(), vm.ctx->empty_tuple, "Expected type 'str' but 'int' found."},
        {good.get(), one.get(), "Expected type 'tuple' but 'int' found."},
        {nul.get(), vm.ctx->empty_tuple, "type name must not contain null characters"},
    };
    for (Case& c : cases) {
        ObjResult r = type_new_parts(vm, vm.ctx->type_type, c.name, c.bases, ns.get(), {});
        EXPECT_EQ(testing::error_of(vm, r), c.error);
    }
    // The int now takes the place of the namespace, while the name and bases are good ones.
    ObjResult r = type_new_parts(vm, vm.ctx->type_type, good.get(), vm.ctx->empty_tuple, one.get(), {});
    EXPECT_EQ(testing::error_of(vm, r), "Expected type 'dict' but 'int' found.");
    // A tuple passes the check on the bases argument itself; the int inside it is then refused by
    // the check on its items.
    OwnedRef not_a_class = testing::tuple_of({one.get()});
    ObjResult r2 = type_new_parts(vm, vm.ctx->type_type, good.get(), not_a_class.get(), ns.get(), {});
    EXPECT_EQ(testing::error_of(vm, r2), "bases must be types");
    // This error comes from a namespace entry rather than an argument, so it goes through the
    // helper that builds the namespace.
    ObjResult r3 = make_class_r(vm, "Q", {}, {{"__qualname__", int_from_i64(3)}});
    EXPECT_EQ(testing::error_of(vm, r3), "type __qualname__ must be a str, not int");
}

// Follows member numbers through a base and a derived class. The recording hook must be in place
// before Base is created, because Base's own member is part of the numbering that is checked.
TEST_F(ClassCreate, SlotsLayoutAndMembers) {
    ServicesScope scope;
    type_services().new_member_descriptor = &MemberLog::make;
    MemberLog::members.clear();

    OwnedRef base = make_class(vm, "Base", {vm.ctx->object_type},
                               {{"__slots__", testing::iter_of({intern_str("p")})}});
    ASSERT_TRUE(base);
    EXPECT_EQ(type_payload(base.get())->slots.member_count, 1u);
    // The slots name neither __dict__ nor __weakref__, so Base has neither, unlike class A in the
    // namespace test, which declares no slots.
    EXPECT_FALSE(type_payload(base.get())->has_flag(tpflags::HAS_DICT));
    EXPECT_FALSE(type_payload(base.get())->has_flag(tpflags::HAS_WEAKREF));

    // The class name starts with an underscore on purpose: mangling strips leading underscores and
    // puts one back, so __x becomes _Foo__x and not __Foo__x. The name __y__ also ends in two
    // underscores and is left as it is.
    OwnedRef k = make_class(vm, "_Foo", {base.get()},
                            {{"__slots__", testing::iter_of({intern_str("b"), intern_str("a"),
                                                              intern_str("__x"), intern_str("__y__")})}});
    ASSERT_TRUE(k);
    // The recorded names are sorted but not mangled. The underscore sorts before the lower-case
    // letters, so b, a, __x, __y__ becomes __x, __y__, a, b.
    EXPECT_EQ(slots_names(k.get()), "__x,__y__,a,b");
    // The count includes inherited cells: one from Base and four of its own make 5.
    EXPECT_EQ(type_payload(k.get())->slots.member_count, 5u);
    // Members are numbered after the bases' cells, in sorted order; private
    // names are mangled with the class name.
    std::map<std::string, uint32_t> expect = {{"p", 0}, {"_Foo__x", 1}, {"__y__", 2}, {"a", 3}, {"b", 4}};
    // The log was not cleared after Base, so p is still there with index 0, and the derived
    // class's members follow from 1 to 4.
    EXPECT_EQ(MemberLog::members, expect);
    // The attribute is stored under the mangled name, although the slots tuple keeps the plain
    // one.
    EXPECT_TRUE(type_own_attr_contains(k.get(), intern_str("_Foo__x")));

    // Cleared so that the count below can come only from the next class.
    MemberLog::members.clear();
    OwnedRef u = make_class(vm, "__", {vm.ctx->object_type},
                            {{"__slots__", testing::iter_of({intern_str("__z")})}});
    // Stripping the underscores from the class name "__" leaves nothing, and the prefix is still
    // added: "_" + "" + "__z" gives "___z", with three underscores.
    EXPECT_EQ(MemberLog::members.count("___z"), 1u);

    // A str is one name; __dict__ and __weakref__ give the prefixes.
    OwnedRef s = make_class(vm, "S", {vm.ctx->object_type}, {{"__slots__", new_str("only")}});
    // The string is taken whole; iterating over it would have given the four names l, n, o and y.
    EXPECT_EQ(slots_names(s.get()), "only");
    OwnedRef dw = make_class(vm, "DW", {vm.ctx->object_type},
                             {{"__slots__", testing::iter_of({intern_str("__dict__"), intern_str("__weakref__")})}});
    EXPECT_TRUE(type_payload(dw.get())->has_flag(tpflags::HAS_DICT | tpflags::HAS_WEAKREF));
    // These two names ask for instance features and take no member cell, so the count stays at 0.
    EXPECT_EQ(type_payload(dw.get())->slots.member_count, 0u);
    OwnedRef dw_obj = alloc_plain_instance(dw.clone());
    // The name "free" is declared nowhere, so storing it depends on the instance dict that the
    // __dict__ slot brought in.
    ASSERT_TRUE(set_attr_str(vm, dw_obj.get(), "free", int_from_i64(1).get()).ok());
}

// Each row creates a class K with one base and a list of slots. The two __dict__ and __weakref__
// conflicts arise in two ways: the name is listed twice, or the base already provides the feature.
// A base with variable-sized items refuses a real member such as "a" but accepts __dict__, which
// needs no cell.
TEST_F(ClassCreate, SlotsErrors) {
    OwnedRef with_dict = make_class(vm, "WithDict", {vm.ctx->object_type});
    TypeSlotRecord var;
    var.flags = tpflags::BASETYPE;
    // A nonzero item size is what makes the native base variable-sized for the rows that use it.
    var.item_size = 4;
    OwnedRef varsize = testing::native_class("test.VarSize", var);
    OwnedRef one = int_from_i64(1);
    OwnedRef bytes_slots = OwnedRef::borrow(vm.ctx->empty_bytes);
    struct Case {
        ObjectHeader* base;
        std::vector<std::string> items;  // "" entries: replaced by `odd`
        ObjectHeader* odd;
        // Adds x = 0 to the namespace, so that the slot x meets an existing class variable of the
        // same name.
        bool class_var_x;
        // Null means that the class must be created without an error.
        const char* error;
    } cases[] = {
        {vm.ctx->object_type, {"1abc"}, nullptr, false, "__slots__ must be identifiers"},
        {vm.ctx->object_type, {"__dict__", "__dict__"}, nullptr, false, "__dict__ slot disallowed: we already got one"},
        {vm.ctx->object_type, {"__weakref__", "__weakref__"}, nullptr, false, "__weakref__ slot disallowed: we already got one"},
        {with_dict.get(), {"__dict__"}, nullptr, false, "__dict__ slot disallowed: we already got one"},
        {with_dict.get(), {"__weakref__"}, nullptr, false, "__weakref__ slot disallowed: we already got one"},
        {vm.ctx->object_type, {"x"}, nullptr, true, "'x' in __slots__ conflicts with class variable"},
        {vm.ctx->object_type, {""}, one.get(), false, "Expected type 'str' but 'int' found."},
        {varsize.get(), {"a"}, nullptr, false, "nonempty __slots__ not supported for subtype of 'VarSize'"},
        {varsize.get(), {"__dict__"}, nullptr, false, nullptr},
        {vm.ctx->object_type, {"__qualname__"}, nullptr, false, nullptr},
    };
    for (Case& c : cases) {
        std::vector<ObjectHeader*> items;
        // An empty string in the table stands for the row's odd object, which lets a list of
        // strings carry an int item.
        for (auto& s : c.items) items.push_back(s.empty() ? c.odd : intern_str(s));
        // Built anew for each row because the list is moved into the helper below.
        testing::Attrs attrs = {{"__slots__", testing::iter_of(items)}};
        if (c.class_var_x) attrs.push_back({"x", int_from_i64(0)});
        ObjResult r = make_class_r(vm, "K", {c.base}, std::move(attrs));
        if (c.error)
            EXPECT_EQ(testing::error_of(vm, r), c.error);
        else
            EXPECT_TRUE(r.ok()) << testing::error_of(vm, r);
    }
    // The bytes case runs only if the context holds an empty bytes object. It is refused even
    // though it has no items, so the check concerns the slots value itself.
    if (vm.ctx->empty_bytes) {
        ObjResult r = make_class_r(vm, "K", {}, {{"__slots__", bytes_slots.clone()}});
        EXPECT_EQ(testing::error_of(vm, r), "__slots__ items must be strings, not 'bytes'");
    }
}

// Meta1 and Meta2 are unrelated siblings under type, while Meta3 derives from Meta1. That gives
// one pair of bases without a winner and one pair with a clear winner.
TEST_F(ClassCreate, MetaclassConflictAndWinner) {
    OwnedRef meta1 = make_class(vm, "Meta1", {vm.ctx->type_type});
    OwnedRef meta2 = make_class(vm, "Meta2", {vm.ctx->type_type});
    OwnedRef meta3 = make_class(vm, "Meta3", {meta1.get()});
    OwnedRef left = make_class(vm, "Left", {}, {}, meta1.get());
    OwnedRef right = make_class(vm, "Right", {}, {}, meta2.get());
    OwnedRef derived = make_class(vm, "Derived", {}, {}, meta3.get());
    ASSERT_TRUE(left && right && derived);

    // Neither Meta1 nor Meta2 is a subclass of the other, so no metaclass fits both bases.
    ObjResult both = make_class_r(vm, "Both", {left.get(), right.get()});
    EXPECT_EQ(testing::error_of(vm, both),
              "metaclass conflict: the metaclass of a derived class must be a (non-strict) subclass "
              "of the metaclasses of all its bases");
    // The most derived metaclass wins, whatever the called one was.
    ObjResult k = make_class_r(vm, "K", {left.get(), derived.get()});
    ASSERT_TRUE(k.ok()) << testing::error_of(vm, k);
    EXPECT_EQ(k.value()->type_obj(), meta3.get());
}

// Checks which attributes get the hook, in which order and with which arguments, and then what
// happens when the hook fails.
TEST_F(ClassCreate, SetNameIsCalledWithClassAndName) {
    // Static so that the captureless lambda can append to it; cleared first because it keeps its
    // content between runs.
    static std::vector<std::string> calls;
    calls.clear();
    OwnedRef set_name = testing::make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>& a) -> ObjResult {
        // self, owner class, name
        EXPECT_EQ(a.size(), 3u);
        // Joins the owner and the attribute name, for example "Owner.first", so one string checks
        // both arguments.
        calls.push_back(type_short_name(a[1]) + "." + std::string(as_wtf8(a[2])));
        return OwnedRef::borrow(v.ctx->none_value);
    });
    // The hook is an attribute of the class Descr, so it is found through the type of the value
    // stored in Owner and not on the instance itself.
    OwnedRef descr_cls = make_class(vm, "Descr", {vm.ctx->object_type}, {{"__set_name__", set_name.clone()}});
    OwnedRef k = make_class(vm, "Owner", {vm.ctx->object_type},
                            {{"first", alloc_plain_instance(descr_cls.clone())},
                             {"plain", int_from_i64(1)},
                             {"second", alloc_plain_instance(descr_cls.clone())}});
    ASSERT_TRUE(k);
    // The calls follow the order of the namespace, and the int under "plain" has no hook and
    // leaves no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"Owner.first", "Owner.second"}));

    OwnedRef failing = testing::make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        return new_value_error(v, "boom");
    });
    OwnedRef bad_cls = make_class(vm, "Bad", {vm.ctx->object_type}, {{"__set_name__", failing.clone()}});
    ObjResult r = make_class_r(vm, "Owner2", {vm.ctx->object_type}, {{"attr", alloc_plain_instance(bad_cls.clone())}});
    ASSERT_TRUE(r.is_err());
    // The failure ends class creation and comes out with its own type and text, not wrapped in
    // another error.
    EXPECT_EQ(r.err()->type_obj(), vm.ctx->exc_ValueError);
    EXPECT_EQ(testing::error_of(vm, r), "boom");
}

// Two classes can be exchanged when their instances have the same layout, and slot names count as
// part of it. SA and SB each have one cell but differ in its name, so they are refused; SA and SA2
// agree and are accepted. P and SA differ because P declares no slots and its instances have a
// dict.
TEST_F(ClassAssign, LayoutChecks) {
    OwnedRef p = make_class(vm, "P", {vm.ctx->object_type});
    OwnedRef q = make_class(vm, "Q", {vm.ctx->object_type});
    // Builds a class directly under object with the given slots, so the slotted classes differ in
    // nothing but their names and slots.
    auto slotted = [&](const char* name, std::vector<const char*> names) {
        std::vector<ObjectHeader*> items;
        for (const char* n : names) items.push_back(intern_str(n));
        return make_class(vm, name, {vm.ctx->object_type}, {{"__slots__", testing::iter_of(items)}});
    };
    OwnedRef sa = slotted("SA", {"a"});
    OwnedRef sa2 = slotted("SA2", {"a"});
    OwnedRef sb = slotted("SB", {"b"});
    OwnedRef sab = slotted("SAB", {"a", "b"});
    OwnedRef five = int_from_i64(5);
    struct Case {
        ObjectHeader* from;
        ObjectHeader* to;  // null: delete
        const char* error;
    } cases[] = {
        {p.get(), q.get(), nullptr},
        {sa.get(), sa2.get(), nullptr},
        {sa.get(), sb.get(), "__class__ assignment: 'SB' object layout differs from 'SA'"},
        {sa.get(), sab.get(), "__class__ assignment: 'SAB' object layout differs from 'SA'"},
        {p.get(), sa.get(), "__class__ assignment: 'SA' object layout differs from 'P'"},
        {p.get(), vm.ctx->int_type,
         "__class__ assignment only supported for mutable types or ModuleType subclasses"},
        {p.get(), five.get(), "__class__ must be set to a class, not 'int' object"},
        {p.get(), nullptr, "can't delete attribute"},
    };
    for (Case& c : cases) {
        // A new instance for each row, so that a class changed by a successful row doesn't become
        // the starting point of the next.
        OwnedRef obj = alloc_plain_instance(OwnedRef::borrow(c.from));
        VoidResult r = object_set_class(vm, obj.get(), c.to);
        if (c.error) {
            EXPECT_EQ(testing::error_of(vm, r), c.error);
            // A refused assignment must leave the object with the class it had.
            EXPECT_EQ(obj->type_obj(), c.from);
        } else {
            ASSERT_TRUE(r.ok()) << testing::error_of(vm, r);
            EXPECT_EQ(obj->type_obj(), c.to);
        }
    }
}

// In each row x is the class whose __new__ is called and s the class to be made. K is unrelated to
// Other, so that pair fails the subtype check. KN is a subtype of object, but it inherits from a
// native class with its own constructor, and object's must not bypass it.
TEST_F(ClassNew, NewMethodChecks) {
    // Gives test.Made a constructor of its own. That sets KN apart from K: object.__new__ is
    // accepted for K and refused for KN. The test calls just the check and not this function.
    NewFunc native_new = [](VirtualMachine&, ObjectHeader*, FuncArgs&) -> ObjResult { return nullptr; };
    TypeSlotRecord rec;
    rec.flags = tpflags::BASETYPE;
    rec.tp_new = native_new;
    OwnedRef n = testing::native_class("test.Made", rec);
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type});
    OwnedRef kn = make_class(vm, "KN", {n.get()});
    OwnedRef other = make_class(vm, "Other", {vm.ctx->object_type});
    ObjectHeader* object_cls = vm.ctx->object_type;
    struct Case {
        ObjectHeader* x;
        ObjectHeader* s;
        const char* error;
    } cases[] = {
        {object_cls, k.get(), nullptr},
        {k.get(), other.get(), "K.__new__(Other): Other is not a subtype of K"},
        {object_cls, kn.get(), "object.__new__(KN) is not safe, use test.Made.__new__()"},
        {n.get(), kn.get(), nullptr},
    };
    for (Case& c : cases) {
        VoidResult r = tp_new_method_check(vm, c.x, c.s);
        if (c.error)
            EXPECT_EQ(testing::error_of(vm, r), c.error);
        else
            EXPECT_TRUE(r.ok()) << testing::error_of(vm, r);
    }
}

// A builtin class prints without its module, other classes print module and qualified name joined
// by a dot. The exception factory takes those two parts as separate arguments.
TEST_F(ClassCreate, ReprAndExceptionFactory) {
    ObjResult r = type_repr(vm, vm.ctx->int_type);
    EXPECT_EQ(as_wtf8(r.value()), "<class 'int'>");
    OwnedRef p = make_class(vm, "Point", {}, {{"__module__", new_str("geo")}, {"__qualname__", new_str("Outer.Point")}});
    EXPECT_EQ(as_wtf8(type_repr(vm, p.get()).value()), "<class 'geo.Outer.Point'>");

    OwnedRef err = new_exception_type(vm, "struct", "error");
    EXPECT_EQ(as_wtf8(type_repr(vm, err.get()).value()), "<class 'struct.error'>");
    std::vector<OwnedRef> mro = type_mro_vec(err.get());
    // The four entries are the new class itself, Exception, BaseException and object, so Exception
    // is the base used when none is named.
    ASSERT_EQ(mro.size(), 4u);
    EXPECT_EQ(mro[1].get(), vm.ctx->exc_Exception);
    EXPECT_EQ(mro[2].get(), vm.ctx->exc_BaseException);
    EXPECT_EQ(mro[3].get(), vm.ctx->object_type);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using ClassCreateHooks = testing::TypesTest;

// Checks that the hook runs for a subclass and not for the class that defines it, and that the
// class keywords reach it.
TEST_F(ClassCreateHooks, InitSubclassReceivesTheClassKeywords) {
    static std::vector<std::string> seen;
    seen.clear();
    OwnedRef fn = testing::make_fn([](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
        // (cls, flag value)
        std::string s = type_short_name(a.at(0));
        for (size_t i = 1; i < a.size(); ++i) {
            int64_t v = 0;
            // An int that fits 64 bits is added as ",value" and anything else as ",?", so an
            // unexpected argument shows up in the compared text.
            s += int_to_i64(a[i], v) ? "," + std::to_string(v) : ",?";
        }
        seen.push_back(s);
        return OwnedRef::borrow(global_context().none_value);
    }, false);
    // Wrapped as a classmethod so that the hook receives the new class as its first argument.
    ObjResult cm = call_one_arg(vm, vm.ctx->classmethod_type, fn.get());
    ASSERT_TRUE(cm.ok()) << testing::error_of(vm, cm);
    OwnedRef base = make_class(vm, "Base", {vm.ctx->object_type}, {{"__init_subclass__", cm.take()}});
    EXPECT_TRUE(seen.empty()) << "the class's own hook is not called for itself";
    OwnedRef ns = new_dict_object();
    OwnedRef name = new_str("Child");
    OwnedRef bases = testing::tuple_of({base.get()});
    ClassKwargs kw;
    kw.emplace_back(new_str("flag"), int_from_i64(1));
    // Uses the native entry point directly because the keywords are passed as its last argument.
    ObjResult child = type_new_parts(vm, vm.ctx->type_type, name.get(), bases.get(), ns.get(), kw);
    ASSERT_TRUE(child.ok()) << testing::error_of(vm, child);
    // One entry shows a single call: the class name Child, followed by the value 1 of the flag
    // keyword.
    EXPECT_EQ(seen, (std::vector<std::string>{"Child,1"}));
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using ClassCall = testing::TypesTest;

// Calling type with one argument asks for an object's type, and with three it creates a class.
// Other counts are errors, and a metaclass derived from type has no one-argument form.
TEST_F(ClassCall, TypeCallForms) {
    OwnedRef meta = make_class(vm, "Meta", {vm.ctx->type_type});
    OwnedRef five = int_from_i64(5);
    OwnedRef name = new_str("Made");
    OwnedRef ns = new_dict_object();
    ObjectHeader* type_cls = vm.ctx->type_type;

    ObjResult one = call_one_arg(vm, type_cls, five.get());
    EXPECT_EQ(one.value(), vm.ctx->int_type);

    // The same three arguments serve both calls below; what differs is the callee, which becomes
    // the type of the new class.
    ObjectHeader* three[3] = {name.get(), vm.ctx->empty_tuple, ns.get()};
    ObjResult made = call_object(vm, type_cls, three, 3);
    ASSERT_TRUE(made.ok()) << testing::error_of(vm, made);
    EXPECT_EQ(type_short_name(made.value()), "Made");
    EXPECT_EQ(made.value()->type_obj(), type_cls);
    ObjResult made_meta = call_object(vm, meta.get(), three, 3);
    ASSERT_TRUE(made_meta.ok()) << testing::error_of(vm, made_meta);
    EXPECT_EQ(made_meta.value()->type_obj(), meta.get());

    struct Case {
        ObjectHeader* callee;
        std::vector<ObjectHeader*> args;
        const char* error;
    } cases[] = {
        {type_cls, {}, "type() takes 1 or 3 arguments"},
        {type_cls, {five.get(), five.get()}, "type() takes 1 or 3 arguments"},
        {meta.get(), {five.get()}, "type.__new__() takes exactly 3 arguments (1 given)"},
    };
    // The last row shows the difference between type and Meta: with one argument Meta goes on to
    // type.__new__, which insists on three.
    for (Case& c : cases) {
        ObjResult r = call_object(vm, c.callee, c.args.data(), c.args.size());
        EXPECT_EQ(testing::error_of(vm, r), c.error);
    }
    // One argument with a keyword.
    OwnedRef kwnames = testing::tuple_of({intern_str("x")});
    // The array holds two values but the call passes a count of 1: that count covers positional
    // arguments, and the second value belongs to the keyword x.
    ObjectHeader* with_kw[2] = {five.get(), five.get()};
    ObjResult kw = call_object(vm, type_cls, with_kw, 1, kwnames.get());
    // A keyword rules out the type query even though there is exactly one positional argument.
    EXPECT_EQ(testing::error_of(vm, kw), "type() takes 1 or 3 arguments");

    // A class whose constructor slot is empty cannot be called.
    TypeSlotRecord rec;
    rec.flags = tpflags::DISALLOW_INSTANTIATION;
    OwnedRef fixed = testing::native_class("test.Fixed", rec);
    ObjResult nf = call_object(vm, fixed.get(), nullptr, 0);
    // The message shows the full dotted name of the native class, whereas the slots error for
    // test.VarSize shows just its last part.
    EXPECT_EQ(testing::error_of(vm, nf), "cannot create 'test.Fixed' instances");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using ClassDescriptors = testing::TypesTest;

// Reads and replaces the instance dict, then checks the values that the two setters refuse.
TEST_F(ClassDescriptors, InstanceDictAndWeakrefAccessors) {
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type});
    OwnedRef obj = alloc_plain_instance(k.clone());
    // K sits directly under object, and for such a class the lookup finds no base and gives null.
    EXPECT_EQ(dict_owner_base(k.get()), nullptr);

    // The read works on a new instance that has had no attribute set, and still yields a dict.
    ObjResult d = heap_dict_get(vm, obj.get());
    ASSERT_TRUE(d.ok()) << testing::error_of(vm, d);
    EXPECT_TRUE(is_dict(d.value()));
    OwnedRef fresh = new_dict_object();
    ASSERT_TRUE(heap_dict_set(vm, obj.get(), fresh.get()).ok());
    // The dict that was assigned becomes the instance's own; it is not copied, so both sides see
    // later changes.
    EXPECT_EQ(heap_dict_get(vm, obj.get()).value(), fresh.get());

    // No weak reference to the object has been made, and that reads as None.
    EXPECT_EQ(heap_weakref_get(vm, obj.get()).value(), vm.ctx->none_value);
    OwnedRef one = int_from_i64(1);
    struct Case {
        VoidResult (*set)(VirtualMachine&, ObjectHeader*, ObjectHeader*);
        ObjectHeader* value;
        const char* error;
    } cases[] = {
        {&heap_weakref_set, nullptr, "can't delete attribute"},
        {&heap_weakref_set, one.get(), "attribute '__weakref__' of 'K' objects is not writable"},
        {&heap_dict_set, one.get(), "__dict__ must be set to a dictionary, not a 'int'"},
    };
    for (Case& c : cases) {
        VoidResult r = c.set(vm, obj.get(), c.value);
        EXPECT_EQ(testing::error_of(vm, r), c.error);
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {
using ClassFinalizer = testing::TypesTest;

// The first object dies normally, the second is kept alive by its own finaliser, and the third has
// a finaliser that fails. The running count shows that each object's __del__ runs once.
TEST_F(ClassFinalizer, DelRunsOnceAndMayResurrect) {
    // These three are static so that the captureless lambda can reach them; the count is reset
    // here because it would carry over to a repeated run.
    static int calls = 0;
    static OwnedRef keep;
    static bool resurrect = false;
    calls = 0;
    OwnedRef del = testing::make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>& a) -> ObjResult {
        ++calls;
        // Taking a new reference during finalisation is what brings the object back: it outlives
        // the drop that started the finaliser.
        if (resurrect) keep = OwnedRef::borrow(a.at(0));
        return OwnedRef::borrow(v.ctx->none_value);
    });
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type}, {{"__del__", del.clone()}});
    // Defining __del__ in the namespace must fill the type's finaliser slot, on which the rest of
    // the test depends.
    ASSERT_NE(type_payload(k.get())->slots.tp_del, nullptr);

    // The temporary holds the sole reference, so resetting it runs the finaliser at once and the
    // count can be read on the next line.
    alloc_plain_instance(k.clone()).reset();
    EXPECT_EQ(calls, 1);

    resurrect = true;
    alloc_plain_instance(k.clone()).reset();
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(keep) << "the finaliser kept the object";
    // Switched off before the last reference goes, so that a wrong second call would raise the
    // count without storing the object again.
    resurrect = false;
    keep.reset();  // freed now, without a second __del__ call
    EXPECT_EQ(calls, 2);

    // A failing __del__ is reported, and the object is still freed.
    OwnedRef bad = testing::make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        ++calls;
        return new_value_error(v, "in __del__");
    });
    OwnedRef kb = make_class(vm, "KB", {vm.ctx->object_type}, {{"__del__", bad.clone()}});
    alloc_plain_instance(kb.clone()).reset();
    // The count rises from 2 to 3 and control returns here normally, so the error does not leave
    // the reset.
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace dz
