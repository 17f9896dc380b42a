// The core classes: object's constructor and initialiser rules, module
// objects, SimpleNamespace with the repr guard, and mappingproxy.
#include <gtest/gtest.h>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/call/func_args.h"
#include "runtime/core_types/core_types.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {

using testing::Attrs;
using testing::make_class;
using testing::make_fn;

// Works with any result type that offers ok() and err(), so one EXPECT_EQ can check both outcomes:
// success turns into a fixed marker and failure into its message. The VM comes from current_vm(),
// so a current VM must exist when a failed result is passed in.
template <class R>
std::string err_of(R&& r) {
    if (r.ok()) return "<no error>";
    return testing::err_text(*current_vm(), r.err());
}

class ObjectClassTest : public testing::TypesTest {
protected:
    // Bound while the fixture is being built, after the TypesTest base, so vm.ctx must already be
    // set by that base. The core types and singletons used for pointer comparisons below are read
    // through this reference.
    CoreContext& ctx = *vm.ctx;
    // A failed repr becomes text with an "error: " prefix, so the comparison in the test fails
    // with the message in view instead of reading the value of a failed result.
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm, o);
        if (r.is_err()) return "error: " + err_of(r);
        return std::string(as_wtf8(r.value()));
    }
    // Builds a new argument pack holding one positional argument. The tests use a separate pack
    // for each slot call, so no expectation depends on whether a slot takes entries out of the
    // pack it is given.
    FuncArgs one_arg(ObjectHeader* a) {
        std::vector<OwnedRef> v;
        v.push_back(OwnedRef::borrow(a));
        return call_args_from_vec(std::move(v));
    }
};

TEST_F(ObjectClassTest, SurplusArgumentRules) {
    OwnedRef one = int_from_i64(1);
    // The same function serves as __init__ in one class and as __new__ in another. It returns
    // None, which would be no instance of the class, but object_slot_new is called directly, so
    // the WithNew case still reaches object's own argument check.
    OwnedRef init_fn = make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        return OwnedRef::borrow(v.ctx->none_value);
    });
    OwnedRef plain = make_class(vm, "Point", {});
    OwnedRef with_init = make_class(vm, "WithInit", {}, Attrs{{"__init__", init_fn.clone()}});
    OwnedRef with_new = make_class(vm, "WithNew", {}, Attrs{{"__new__", init_fn.clone()}});

    struct Case {
        ObjectHeader* cls;
        const char* new_error;
    };
    // Which override exists decides the outcome of a surplus argument. Point overrides neither
    // method and is refused by class name; WithInit passes, since its __init__ may want the
    // argument; WithNew is refused with the object.__new__ wording, because an override that
    // forwards extras to object is at fault.
    for (Case c : {Case{plain.get(), "Point() takes no arguments"}, {with_init.get(), "<no error>"},
                   {with_new.get(), "object.__new__() takes exactly one argument (the type to instantiate)"}}) {
        FuncArgs a = one_arg(one.get());
        EXPECT_EQ(err_of(object_slot_new(vm, c.cls, a)), c.new_error);
    }
    FuncArgs none;
    // Without a surplus argument even a class that overrides nothing constructs, so the refusal of
    // Point above is about the argument and not about the class.
    ASSERT_TRUE(object_slot_new(vm, plain.get(), none).ok());

    // __init__ with a surplus argument.
    OwnedRef p = new_plain_instance(plain.get());
    // object_init mirrors the rule for construction. Point overrides neither method, so nobody
    // could have wanted the extra argument and it is an error here too.
    FuncArgs a1 = one_arg(one.get());
    EXPECT_EQ(err_of(object_init(vm, p.get(), a1)),
              "Point.__init__() takes exactly one argument (the instance to initialize)");
    // WithNew overrides __new__ but not __init__, so the extra argument counts as meant for
    // __new__ and object_init lets it pass. The same argument was refused for Point, which shows
    // that the class decides and not the argument.
    OwnedRef n = new_plain_instance(with_new.get());
    FuncArgs a2 = one_arg(one.get());
    EXPECT_TRUE(object_init(vm, n.get(), a2).ok());
    OwnedRef o = new_plain_instance(ctx.object_type);
    FuncArgs a3;
    EXPECT_TRUE(object_init(vm, o.get(), a3).ok());
}

TEST_F(ObjectClassTest, AbstractMethodsBlockConstruction) {
    // The order of the names matters: the message lists them as they stand in the tuple, 'f'
    // before 'g'. Two names give the plural "methods", one name the singular "method".
    OwnedRef f = new_str("f"), g = new_str("g");
    OwnedRef two = testing::tuple_of({f.get(), g.get()});
    OwnedRef one = testing::tuple_of({f.get()});
    OwnedRef shape2 = make_class(vm, "Shape", {}, Attrs{{"__abstractmethods__", two.clone()}});
    OwnedRef shape1 = make_class(vm, "Shape", {}, Attrs{{"__abstractmethods__", one.clone()}});
    // An empty __abstractmethods__ means nothing is left to implement, so the attribute's mere
    // presence must not block construction.
    OwnedRef ok = make_class(vm, "Shape", {}, Attrs{{"__abstractmethods__", OwnedRef::borrow(ctx.empty_tuple)}});
    // The packs stay empty so that the surplus-argument rule cannot be the source of an error;
    // what fails below fails because of the abstract methods.
    FuncArgs a, b, c;
    EXPECT_EQ(err_of(object_slot_new(vm, shape2.get(), a)),
              "Can't instantiate abstract class Shape without an implementation for abstract methods 'f', 'g'");
    EXPECT_EQ(err_of(object_slot_new(vm, shape1.get(), b)),
              "Can't instantiate abstract class Shape without an implementation for abstract method 'f'");
    EXPECT_TRUE(object_slot_new(vm, ok.get(), c).ok());
}

TEST_F(ObjectClassTest, ModuleObjects) {
    ObjResult r = new_module_object(vm, "m");
    ASSERT_TRUE(r.ok());
    OwnedRef m = r.take();
    // The lookup may give an empty reference when an object has no instance dict, so the result is
    // asserted before it is iterated.
    OwnedRef dict = object_instance_dict_opt(m.get());
    ASSERT_TRUE(dict);
    OwnedRef it = get_iter(vm, dict.get()).take();
    // Iteration ends on a successful result with an empty value, which makes the loop condition
    // false. The vector keeps the order of iteration, so the check below fixes the order of the
    // five initial keys as well as their names.
    std::vector<std::string> keys;
    while (OwnedRef k = iter_next(vm, it.get()).take()) keys.emplace_back(as_wtf8(k.get()));
    EXPECT_EQ(keys, (std::vector<std::string>{"__name__", "__doc__", "__package__", "__loader__", "__spec__"}));
    EXPECT_EQ(dict_get_str(dict.get(), "__doc__").get(), ctx.none_value);
    EXPECT_EQ(repr(m.get()), "<module 'm'>");

    // __init__: name must be a str, doc None or a str.
    OwnedRef five = int_from_i64(5);
    // The slot is called directly on the existing module, so its argument checks can be tested one
    // at a time without creating a new module for each.
    InitFunc init = type_payload(ctx.module_type)->slots.tp_init;
    FuncArgs bad_name = one_arg(five.get());
    EXPECT_EQ(err_of(init(vm, m.get(), bad_name)), "Expected type 'str' but 'int' found.");
    FuncArgs missing;
    EXPECT_EQ(err_of(init(vm, m.get(), missing)), "module() missing required argument 'name' (pos 1)");
    OwnedRef nm = new_str("n");
    // The name 'n' is valid here, so the type error can only come from the second argument, the
    // doc. The later lookup still expects "module 'm'", which means that this failed call must not
    // have renamed the module on its way to the error.
    std::vector<OwnedRef> v;
    v.push_back(nm.clone());
    v.push_back(five.clone());
    FuncArgs bad_doc = call_args_from_vec(std::move(v));
    EXPECT_EQ(err_of(init(vm, m.get(), bad_doc)), "Expected type 'str' but 'int' found.");

    // Attribute lookup: a missing name names the module; a module __getattr__ answers.
    ObjResult miss = get_attr_str(vm, m.get(), "nope");
    EXPECT_EQ(err_of(miss), "module 'm' has no attribute 'nope'");
    // The hook returns its first argument. The lookup below gives back "anything", so a module's
    // __getattr__ receives the missing name first and not the module itself.
    OwnedRef hook = make_fn([](VirtualMachine&, std::vector<ObjectHeader*>& args) -> ObjResult {
        return OwnedRef::borrow(args.at(0));
    }, false);
    // The hook is set on this one module object and not on the module type. It is installed after
    // the "nope" check, because from here on a missing name is answered instead of raising.
    ASSERT_TRUE(set_attr_str(vm, m.get(), "__getattr__", hook.get()).ok());
    ObjResult via = get_attr_str(vm, m.get(), "anything");
    ASSERT_TRUE(via.ok()) << err_of(via);
    EXPECT_EQ(as_wtf8(via.value()), "anything");
}

TEST_F(ObjectClassTest, SimpleNamespaceReprAndEquality) {
    ObjResult r = new_simple_namespace(vm);
    ASSERT_TRUE(r.ok());
    OwnedRef ns = r.take();
    OwnedRef one = int_from_i64(1), x = new_str("x");
    ASSERT_TRUE(set_attr_str(vm, ns.get(), "a", one.get()).ok());
    ASSERT_TRUE(set_attr_str(vm, ns.get(), "b", x.get()).ok());
    // Attributes print in the order they were set, and each value prints by its own repr, which is
    // why x appears with quotes.
    EXPECT_EQ(repr(ns.get()), "namespace(a=1, b='x')");

    // A namespace holding itself prints "..." for the inner occurrence.
    OwnedRef self_ns = new_simple_namespace(vm).take();
    // The namespace becomes the value of its own attribute a. Printing it enters the repr a second
    // time for the same object, and the guard must cut that inner call short, or the printing
    // would not end.
    ASSERT_TRUE(set_attr_str(vm, self_ns.get(), "a", self_ns.get()).ok());
    EXPECT_EQ(repr(self_ns.get()), "namespace(a=namespace(...))");
    // Break the cycle so the objects can go.
    ASSERT_TRUE(set_attr_str(vm, self_ns.get(), "a", ctx.none_value).ok());

    // Keys that are not identifiers-as-str are left out.
    OwnedRef dict = object_instance_dict_opt(ns.get());
    OwnedRef empty = new_str("");
    // The entries go straight into the instance dict, since setting an attribute by name could not
    // produce an int key. They stay stored, but the repr is expected to be the same as before.
    ASSERT_TRUE(dict_set_item(vm, dict.get(), one.get(), one.get()).ok());
    ASSERT_TRUE(dict_set_item(vm, dict.get(), empty.get(), one.get()).ok());
    EXPECT_EQ(repr(ns.get()), "namespace(a=1, b='x')");

    // Equality by dicts; ordering unsupported.
    OwnedRef n1 = new_simple_namespace(vm).take(), n2 = new_simple_namespace(vm).take();
    ASSERT_TRUE(set_attr_str(vm, n1.get(), "a", one.get()).ok());
    // The dicts are {'a': 1} and {} at this point, so the namespaces differ. Once n2 gets the same
    // attribute they are equal, although they remain two separate objects.
    EXPECT_FALSE(objects_equal(vm, n1.get(), n2.get()).value());
    ASSERT_TRUE(set_attr_str(vm, n2.get(), "a", one.get()).ok());
    EXPECT_TRUE(objects_equal(vm, n1.get(), n2.get()).value());
    ObjResult lt = object_rich_compare(vm, n1.get(), n2.get(), PyComparisonOp::Less);
    EXPECT_EQ(err_of(lt), "'<' not supported between instances of 'SimpleNamespace' and 'SimpleNamespace'");

    // __init__ with a mapping and keywords; too many positionals.
    InitFunc init = type_payload(ctx.types_SimpleNamespace_type)->slots.tp_init;
    // Two positional arguments exceed the limit of one, and the message reports the number
    // received. The arguments are ints and not mappings, yet the count is what gets reported.
    std::vector<OwnedRef> two;
    two.push_back(one.clone());
    two.push_back(one.clone());
    FuncArgs too_many = call_args_from_vec(std::move(two));
    EXPECT_EQ(err_of(init(vm, n1.get(), too_many)), "SimpleNamespace expected at most 1 positional argument, got 2");
    // A single mapping is an allowed argument, so this call passes the count check and fails on
    // the key: {1: 1} has an int key, which cannot become an attribute name.
    OwnedRef src = new_dict_object();
    ASSERT_TRUE(dict_set_item(vm, src.get(), one.get(), one.get()).ok());
    FuncArgs bad_key = one_arg(src.get());
    EXPECT_EQ(err_of(init(vm, n1.get(), bad_key)), "keywords must be strings, not 'int'");
}

TEST_F(ObjectClassTest, MappingProxy) {
    OwnedRef d = new_dict_object();
    OwnedRef k = new_str("k"), one = int_from_i64(1);
    // The proxy is made while d is still empty and d is filled afterwards. The lookup and the
    // length through p can therefore only succeed if the proxy reads the dict itself and not a
    // copy taken at creation.
    ObjResult pr = new_mappingproxy(vm, d.get());
    ASSERT_TRUE(pr.ok());
    OwnedRef p = pr.take();
    ASSERT_TRUE(dict_set_item(vm, d.get(), k.get(), one.get()).ok());
    EXPECT_EQ(get_item_obj(vm, p.get(), k.get()).value(), one.get());  // live view
    EXPECT_EQ(object_len(vm, p.get()).value(), 1);
    EXPECT_EQ(repr(p.get()), "mappingproxy({'k': 1})");
    EXPECT_TRUE(objects_equal(vm, p.get(), d.get()).value());
    // Hashing is passed on to the wrapped mapping, which is why the message names 'dict' and not
    // 'mappingproxy'.
    EXPECT_EQ(err_of(object_hash(vm, p.get())), "unhashable type: 'dict'");
    EXPECT_EQ(err_of(set_item(vm, p.get(), k.get(), one.get())),
              "'mappingproxy' object does not support item assignment");
    EXPECT_EQ(err_of(new_mappingproxy(vm, ctx.empty_tuple)),
              "mappingproxy() argument must be a mapping, not tuple");
    // The slot is called directly, so the text checked is the proxy's own refusal and not a
    // general message from operator dispatch.
    BinaryFunc ior = type_payload(ctx.mappingproxy_type)->slots.as_number.nb_inplace_or;
    EXPECT_EQ(err_of(ior(vm, p.get(), d.get())), "'|=' is not supported by mappingproxy; use '|' instead");

    // A class proxy: own attributes only; missing and non-str keys.
    OwnedRef base = make_class(vm, "Base", {}, Attrs{{"inherited", one.clone()}});
    // K defines x itself and gets inherited only from Base. Through the class proxy x is found and
    // inherited raises KeyError, because the proxy shows the class's own attributes and does not
    // walk the bases.
    OwnedRef cls = make_class(vm, "K", {base.get()}, Attrs{{"x", one.clone()}});
    OwnedRef cp = new_class_mappingproxy(cls.get());
    OwnedRef x = new_str("x"), inherited = new_str("inherited");
    EXPECT_EQ(get_item_obj(vm, cp.get(), x.get()).value(), one.get());
    ObjResult miss = get_item_obj(vm, cp.get(), inherited.get());
    EXPECT_TRUE(miss.is_err() && exception_matches(miss.err(), ctx.exc_KeyError));
    // An int can never be an attribute name, so it is treated as a missing key: indexing raises
    // KeyError, and the membership test below answers false instead of failing.
    ObjResult nonstr = get_item_obj(vm, cp.get(), one.get());
    EXPECT_TRUE(nonstr.is_err() && exception_matches(nonstr.err(), ctx.exc_KeyError));
    ObjObjProc contains = type_payload(ctx.mappingproxy_type)->slots.as_sequence.sq_contains;
    EXPECT_TRUE(contains(vm, cp.get(), x.get()).value());
    EXPECT_FALSE(contains(vm, cp.get(), one.get()).value());
}

TEST_F(ObjectClassTest, SuperLookupAndBinding) {
    OwnedRef one = int_from_i64(1), two = int_from_i64(2);
    OwnedRef a = make_class(vm, "A", {}, Attrs{{"f", one.clone()}});
    OwnedRef m = make_class(vm, "M", {}, Attrs{{"f", two.clone()}});
    // The bases make the lookup order B, A, M, object. Both A and M define f with different
    // values, 1 and 2, so the result shows where the search began.
    OwnedRef b = make_class(vm, "B", {a.get(), m.get()});
    OwnedRef inst = new_plain_instance(b.get());

    // super(A, inst).f skips A and finds M's attribute.
    ObjResult s = new_super_object(vm, a.get(), inst.get());
    ASSERT_TRUE(s.ok()) << err_of(s);
    ObjResult f = get_attr_str(vm, s.value(), "f");
    ASSERT_TRUE(f.ok()) << err_of(f);
    EXPECT_EQ(f.value(), two.get());
    // __class__ is the exception to the forwarding: it names the super type itself and not the
    // class found by searching past A.
    EXPECT_EQ(get_attr(vm, s.value(), ctx.names.__class__).value(), ctx.super_type);
    EXPECT_EQ(repr(s.value()), "<super: <class 'A'>, <B object>>");
    EXPECT_EQ(get_attr_str(vm, s.value(), "__thisclass__").value(), a.get());
    EXPECT_EQ(get_attr_str(vm, s.value(), "__self__").value(), inst.get());

    // Unbound forms, and __get__ binding them.
    ObjResult u = new_super_object(vm, a.get(), ctx.none_value);
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(repr(u.value()), "<super: <class 'A'>, NULL>");
    EXPECT_EQ(get_attr_str(vm, u.value(), "__self_class__").value(), ctx.none_value);
    DescrGetFunc get = type_payload(ctx.super_type)->slots.tp_descr_get;
    // Binding an unbound super gives a new object and leaves u as it was. Binding one that already
    // has an object returns that same super, as the last line of this group checks.
    ObjResult bound = get(vm, u.value(), inst.get(), nullptr);
    ASSERT_TRUE(bound.ok());
    EXPECT_NE(bound.value(), u.value());
    EXPECT_EQ(repr(bound.value()), "<super: <class 'A'>, <B object>>");
    EXPECT_EQ(get(vm, bound.value(), inst.get(), nullptr).value(), bound.value());

    // The check of the object against the start class.
    OwnedRef x = new_str("x");
    // The wording depends on what was passed: an instance is described as "instance of str", while
    // a class is described as "type str".
    EXPECT_EQ(err_of(new_super_object(vm, ctx.int_type, x.get())),
              "super(type, obj): obj (instance of str) is not an instance or subtype of type (int).");
    EXPECT_EQ(err_of(new_super_object(vm, ctx.int_type, ctx.str_type)),
              "super(type, obj): obj (type str) is not an instance or subtype of type (int).");

    // __new__ accepts anything and gives an unbound super over object;
    // __init__ without arguments needs a running frame.
    NewFunc snew = type_payload(ctx.super_type)->slots.tp_new;
    // The extra argument is ignored by tp_new; the start class is set to object until __init__
    // fills in the real one.
    FuncArgs junk = one_arg(one.get());
    ObjResult fresh = snew(vm, ctx.super_type, junk);
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(get_attr_str(vm, fresh.value(), "__thisclass__").value(), ctx.object_type);
    InitFunc sinit = type_payload(ctx.super_type)->slots.tp_init;
    // Without arguments the class and instance would have to come from the calling Python frame.
    // This test calls the slot from native code with no frame running, so the call must fail with
    // an error.
    FuncArgs none;
    EXPECT_EQ(err_of(sinit(vm, fresh.value(), none)), "super(): no current frame");
    FuncArgs bad = one_arg(one.get());
    EXPECT_EQ(err_of(sinit(vm, fresh.value(), bad)), "super() argument 1 must be a type");
    OwnedRef doc = type_own_attr_get(ctx.super_type, ctx.names.__doc__);
    ASSERT_TRUE(doc && is_str(doc.get()));
    // The size is counted in bytes of the encoded text. An edit to the docstring that changes its
    // length changes this number too.
    EXPECT_EQ(as_wtf8(doc.get()).size(), 467u);
}

}  // namespace
}  // namespace dz
