// Native modules from their definitions and the importer over the registry.
#include <gtest/gtest.h>

#include "modules/registry.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/builtins/builtins_fixture.h"

namespace dz {
namespace {

// Imports native modules and checks the entries they leave in sys.modules, the modules built from
// definitions, and the errors. The base fixture sets up builtins and sys, and the tests reach
// sys.modules through the sys module's attribute. Some tests import real modules by name; others
// use the small definitions below, with a method that does nothing and, in one, an exec step that
// fails.
struct RegistryTest : testing::BuiltinsFixture {
    OwnedRef modules() { return get_attr_str(vm, sys.get(), "modules").take(); }
    std::string error_text(ObjResult r) {
        if (r.ok()) return "no error";
        OwnedRef e = r.take_err().take();
        ObjResult s = object_str(vm, e.get());
        return type_short_name(e->type_obj()) + ": " + std::string(s.ok() ? as_wtf8(s.value()) : "?");
    }
};

ObjResult noop(VirtualMachine& vm, FuncArgs&, const CallDescription&) { return OwnedRef::borrow(vm.ctx->none_value); }
const PyMethodDef kNoop[] = {{"noop", &noop, methflags::NOARGS, nullptr}};
VoidResult failing_exec(VirtualMachine& vm, ObjectHeader*) { return new_value_error(vm, "exec failed"); }
// Differs from kPlain only in its name and its last field, the exec step, so the failure can come
// from nothing else.
const PyModuleDef kFailing = {"failing", kNoop, 1, nullptr, nullptr, &failing_exec};
const PyModuleDef kPlain = {"plain", kNoop, 1, nullptr, nullptr, nullptr};

TEST_F(RegistryTest, ImportsOnceAndRunsTheExecStep) {
    ObjResult m = import_builtin_module(vm, "_weakref");
    ASSERT_TRUE(m.ok()) << error_text(std::move(m));
    ObjResult ref = get_attr_str(vm, m.value(), "ref");
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(ref.value(), vm.ctx->weakref_type);
    ObjResult again = import_builtin_module(vm, "_weakref");
    ASSERT_TRUE(again.ok());
    // Pointer equality: the second import returns the very object that the first one gave. m still
    // holds it, so a new module could not sit at the same address.
    EXPECT_EQ(again.value(), m.value());
}

TEST_F(RegistryTest, ExistingEntryWinsEvenWhenNotAModule) {
    OwnedRef five = new_int_i32(5);
    // The temporaries for the dict and the key live until the end of this statement, so the
    // pointers passed stay valid during the call.
    ASSERT_TRUE(set_item(vm, modules().get(), new_str("_weakref").get(), five.get()).ok());
    ObjResult m = import_builtin_module(vm, "_weakref");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value(), five.get());
}

TEST_F(RegistryTest, UnknownNameGivesImportErrorWithName) {
    ObjResult r = import_builtin_module(vm, "nosuch");
    ASSERT_TRUE(r.is_err());
    OwnedRef e = r.take_err().take();
    // An exact type check: this importer raises plain ImportError, while import_class_from_module
    // gives ModuleNotFoundError for an unknown module.
    EXPECT_EQ(e->type_obj(), vm.ctx->exc_ImportError);
    EXPECT_EQ(as_wtf8(object_str(vm, e.get()).take().get()), "Cannot import builtin module nosuch");
    EXPECT_EQ(as_wtf8(get_attr_str(vm, e.get(), "name").take().get()), "nosuch");
}

TEST_F(RegistryTest, FailedExecLeavesNoEntry) {
    const PyModuleDef* const registry[] = {&kFailing};
    // The registry passed here holds just kFailing, and the exec step's own ValueError comes
    // through unwrapped.
    EXPECT_EQ(error_text(import_builtin_module_from(vm, "failing", registry)), "ValueError: exec failed");
    OwnedRef key = new_str("failing");
    ObjResult found = get_item_obj(vm, modules().get(), key.get());
    // A lookup error means the key is absent. A half-made module left there would be returned by
    // the next import as an existing entry.
    EXPECT_TRUE(found.is_err());
}

TEST_F(RegistryTest, ModuleFromDefinitionHasStandardEntriesFirst) {
    ObjResult m = module_from_def(vm, kPlain);
    ASSERT_TRUE(m.ok());
    OwnedRef d = object_instance_dict_opt(m.value());
    ASSERT_TRUE(d);
    ObjResult keys = object_repr(vm, call_method0(vm, d.get(), "keys").take().get());
    // The order is checked too: dict keys keep insertion order, so the five standard names were
    // stored before the method.
    EXPECT_EQ(as_wtf8(keys.value()),
              "dict_keys(['__name__', '__doc__', '__package__', '__loader__', '__spec__', 'noop'])");
    EXPECT_EQ(get_attr_str(vm, m.value(), "__doc__").take().get(), vm.ctx->none_value);
}

// A class reached by module and class name (the native modules' way to their
// own exception classes), with the error of whichever step fails.
TEST_F(RegistryTest, ClassFromModule) {
    ObjResult ok = import_class_from_module(vm, "_weakref", "ReferenceType");
    ASSERT_TRUE(ok.ok()) << error_text(std::move(ok));
    EXPECT_EQ(ok.value(), vm.ctx->weakref_type);
    // The attribute exists but is a function, so the error is TypeError and not AttributeError.
    EXPECT_EQ(error_text(import_class_from_module(vm, "_weakref", "getweakrefcount")),
              "TypeError: _weakref.getweakrefcount is not a class");
    EXPECT_EQ(error_text(import_class_from_module(vm, "_weakref", "nothing")),
              "AttributeError: module '_weakref' has no attribute 'nothing'");
    EXPECT_EQ(error_text(import_class_from_module(vm, "no_such_module_here", "X")),
              "ModuleNotFoundError: No module named 'no_such_module_here'");
}

}  // namespace
}  // namespace dz
