// The properties of classes: __name__, __qualname__, __module__, __doc__,
// __annotations__ / __annotate__ and __type_params__.
#include "runtime/types/type_class.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {
using ClassAttrs = testing::TypesTest;
using testing::make_class;

// Null and non-str objects become the marker "<not str>", so a getter that yields the wrong kind
// of object fails the comparison instead of being read as text.
std::string text(ObjectHeader* o) { return o && is_str(o) ? std::string(as_wtf8(o)) : "<not str>"; }

// Each row runs one setter through a common function pointer type, where a null value asks for
// deletion, and compares the whole message. K is shared by the rows and named in several messages,
// so the table relies on each call failing: a rename that went through could change the text a
// later row expects.
TEST_F(ClassAttrs, SetterErrors) {
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type});
    OwnedRef five = int_from_i64(5);
    // The explicit length of 3 keeps the embedded null byte and the "b" after it; a view made from
    // the bare literal would end after "a".
    OwnedRef nul = new_str_copy(std::string_view("a\0b", 3));
    OwnedRef s = new_str("N");
    ObjectHeader* int_cls = vm.ctx->int_type;
    using Setter = VoidResult (*)(VirtualMachine&, ObjectHeader*, ObjectHeader*);
    struct Case {
        Setter set;
        ObjectHeader* cls;
        ObjectHeader* value;
        const char* error;
    } cases[] = {
        {&type_set_name, k.get(), nullptr, "can't delete attribute"},
        {&type_set_name, k.get(), five.get(), "can only assign string to K.__name__, not 'int'"},
        {&type_set_name, k.get(), nul.get(), "type name must not contain null characters"},
        {&type_set_name, int_cls, s.get(), "cannot set '__name__' attribute of immutable type 'int'"},
        {&type_set_qualname, k.get(), nullptr, "cannot delete '__qualname__' attribute of immutable type 'K'"},
        {&type_set_qualname, k.get(), five.get(), "type __qualname__ must be a str, not int"},
        {&type_set_module, k.get(), nullptr, "can't delete attribute"},
        {&type_set_module, int_cls, s.get(), "cannot set '__module__' attribute of immutable type 'int'"},
        {&type_set_doc, k.get(), nullptr, "cannot delete '__doc__' attribute of immutable type 'K'"},
        {&type_set_dict, k.get(), s.get(), "attribute '__dict__' of 'K' objects is not writable"},
        {&type_set_annotate, k.get(), nullptr, "cannot delete __annotate__ attribute"},
        {&type_set_annotate, k.get(), five.get(), "__annotate__ must be callable or None"},
        {&type_set_annotations, int_cls, nullptr,
         "cannot set '__annotations__' attribute of immutable type 'int'"},
        {&type_set_annotations, k.get(), nullptr, "__annotations__"},
        {&type_set_type_params, k.get(), nullptr, "cannot delete '__type_params__'"},
    };
    for (Case& c : cases) {
        VoidResult r = c.set(vm, c.cls, c.value);
        EXPECT_EQ(testing::error_of(vm, r), c.error);
    }
}

TEST_F(ClassAttrs, NameModuleAndAnnotations) {
    OwnedRef k = make_class(vm, "K", {vm.ctx->object_type},
                            {{"__module__", new_str("geo")}, {"__firstlineno__", int_from_i64(3)}});
    // The temporary string lives until the end of the full statement, so passing its raw pointer
    // is enough for the call.
    ASSERT_TRUE(type_set_name(vm, k.get(), new_str("Renamed").get()).ok());
    EXPECT_EQ(text(type_get_name(vm, k.get()).value()), "Renamed");
    EXPECT_EQ(text(type_get_qualname(vm, k.get()).value()), "K") << "the qualified name stays";
    // The repr is built from the module and the qualified name, so it still ends in K and not in
    // Renamed.
    EXPECT_EQ(text(type_repr(vm, k.get()).value()), "<class 'geo.K'>");

    // Changing the module also removes __firstlineno__, which the namespace above had set to 3.
    ASSERT_TRUE(type_set_module(vm, k.get(), new_str("other").get()).ok());
    EXPECT_FALSE(type_own_attr_contains(k.get(), intern_str("__firstlineno__")));
    EXPECT_EQ(text(type_get_module(vm, k.get()).value()), "other");
    EXPECT_EQ(text(type_get_module(vm, vm.ctx->int_type).value()), "builtins");
    EXPECT_EQ(text(type_get_name(vm, vm.ctx->int_type).value()), "int");

    // First read of __annotations__ without __annotate__: an empty dict,
    // cached; __annotate__ reads as None.
    ObjResult ann = type_get_annotations(vm, k.get());
    ASSERT_TRUE(ann.ok()) << testing::error_of(vm, ann);
    EXPECT_EQ(ann.value()->type_obj(), vm.ctx->dict_type);
    EXPECT_EQ(dict_len(ann.value()), 0);
    // Comparing pointers shows that the dict handed out is the one stored in the class, not a copy
    // of it.
    EXPECT_EQ(type_own_attr_get(k.get(), intern_str("__annotations_cache__")).get(), ann.value());
    EXPECT_EQ(type_get_annotate(vm, k.get()).value(), vm.ctx->none_value);
    // Assigning a callable __annotate__ drops the cache.
    OwnedRef fn = testing::make_fn([](VirtualMachine&, std::vector<ObjectHeader*>&) -> ObjResult {
        return new_dict_object();
    });
    // A callable is accepted here, whereas SetterErrors shows null and an int being refused.
    ASSERT_TRUE(type_set_annotate(vm, k.get(), fn.get()).ok());
    EXPECT_FALSE(type_own_attr_contains(k.get(), intern_str("__annotations_cache__")));

    // Without type parameters the getter answers with the shared empty tuple, which is why
    // identity can be compared.
    EXPECT_EQ(type_get_type_params(vm, k.get()).value(), vm.ctx->empty_tuple);
    // The root class has no base, and the getter reports that as None rather than as a null
    // result. Its resolution order accordingly has a single entry.
    EXPECT_EQ(type_get_base(vm, vm.ctx->object_type).value(), vm.ctx->none_value);
    ObjResult mro = type_get_mro(vm, vm.ctx->object_type);
    EXPECT_EQ(tuple_len(mro.value()), 1u);
}

}  // namespace
}  // namespace dz
