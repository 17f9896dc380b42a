// Helpers for the class-machinery tests: heap classes made through the
// type.__new__ path, native test classes, and native callables standing in
// for Python functions.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/class_create.h"
#include "runtime/types/type.h"
#include "vm/exceptions/exception.h"

namespace dz::testing {

// One namespace entry (copyable, so lists of them can be written inline).
struct Attr {
    std::string name;
    std::shared_ptr<OwnedRef> value;
    Attr(std::string n, OwnedRef v) : name(std::move(n)), value(std::make_shared<OwnedRef>(std::move(v))) {}
};
using Attrs = std::vector<Attr>;

inline OwnedRef tuple_of(std::vector<ObjectHeader*> items) {
    std::vector<OwnedRef> v;
    for (ObjectHeader* o : items) v.push_back(OwnedRef::borrow(o));
    return new_tuple_from_vec(std::move(v));
}

// The message (first argument) of an exception.
inline std::string err_text(VirtualMachine& vm, ObjectHeader* exc) {
    (void)vm;
    OwnedRef args = exception_args(exc);
    if (!args || tuple_len(args.get()) == 0) return "<no message>";
    ObjectHeader* first = tuple_item(args.get(), 0);
    if (!is_str(first)) return "<message not a str>";
    return std::string(as_wtf8(first));
}

// type.__new__(meta, name, bases, namespace).
inline ObjResult make_class_r(VirtualMachine& vm, const std::string& name,
                              std::vector<ObjectHeader*> bases, Attrs attrs = {},
                              ObjectHeader* meta = nullptr) {
    OwnedRef ns = new_dict_object();
    for (auto& a : attrs) {
        VoidResult r = dict_set_item(vm, ns.get(), intern_str(a.name), a.value->get());
        EXPECT_TRUE(r.ok());
    }
    OwnedRef n = new_str(name);
    OwnedRef b = tuple_of(std::move(bases));
    return type_new_parts(vm, meta ? meta : vm.ctx->type_type, n.get(), b.get(), ns.get(), {});
}

inline OwnedRef make_class(VirtualMachine& vm, const std::string& name,
                           std::vector<ObjectHeader*> bases, Attrs attrs = {},
                           ObjectHeader* meta = nullptr) {
    ObjResult r = make_class_r(vm, name, std::move(bases), std::move(attrs), meta);
    EXPECT_TRUE(r.ok()) << "class " << name << ": " << (r.ok() ? "" : err_text(vm, r.err()));
    return r.is_err() ? OwnedRef() : r.take();
}


template <class R>
std::string error_of(VirtualMachine& vm, R& r) {
    if (r.ok()) return "<no error>";
    return err_text(vm, r.err());
}


// A native class built for a test (not subclassable unless `flags` says).
inline OwnedRef native_class(const char* name, TypeSlotRecord rec, ObjectHeader* base = nullptr) {
    CoreContext& ctx = global_context();
    rec.name = name;
    return new_static_class(OwnedRef::borrow(base ? base : ctx.object_type), AttrMap(), rec,
                            ctx.type_type);
}

// A native callable: calls `fn` with the positional arguments.
using TestFnBody = std::function<ObjResult(VirtualMachine&, std::vector<ObjectHeader*>&)>;
struct TestFn {
    static const ObjectVTable vtable;
    TestFnBody body;
};

ObjectHeader* test_fn_class(bool method_descriptor);
// method_descriptor: the function is looked up as a method (self passed
// first), like a Python function stored in a class.
OwnedRef make_fn(TestFnBody body, bool method_descriptor = true);

}  // namespace dz::testing

namespace dz::testing {
// An iterable over a fixed list of objects (tuples and lists may not be
// iterable in every build of the core tests).
OwnedRef iter_of(std::vector<ObjectHeader*> items);
}  // namespace dz::testing

namespace dz::testing {
// Makes `type` and `object` usable by these tests in a build whose bootstrap
// does not finish the builtin classes yet: type gets its methods (mro()),
// object the generic attribute slots. No-op once the bootstrap does it.
void ensure_core_classes_ready();

// Every test of this area starts with a VM and ready core classes.
class TypesTest : public ::testing::Test {
protected:
    TypesTest() { ensure_core_classes_ready(); }
    ScopedTestVm tvm_;
    VirtualMachine& vm = tvm_.vm();
};
}  // namespace dz::testing
