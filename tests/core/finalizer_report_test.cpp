// A finaliser that raises in a native class whose del slot has no __del__
// attribute: the unraisable report names the object as the deallocator in
// its message. Without a sys module the report is the short one written to
// standard error.
#include <gtest/gtest.h>

#include <string>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/protocol/protocol.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {

using FinalizerReport = testing::TypesTest;

VoidResult raising_del_slot(VirtualMachine& vm, ObjectHeader*) { return new_value_error(vm, "from the del slot"); }
ObjResult fixed_repr(VirtualMachine&, ObjectHeader*) { return new_str("<NativeDel>"); }

TEST_F(FinalizerReport, NativeDelSlotWithoutDelAttribute) {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "NativeDel";
    rec.tp_del = &raising_del_slot;
    rec.tp_repr = &fixed_repr;
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    ASSERT_FALSE(type_lookup(cls, ctx.names.__del__));
    OwnedRef obj = alloc_plain_instance(OwnedRef::borrow(cls));
    ::testing::internal::CaptureStderr();
    obj.reset();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Exception ignored while calling deallocator <NativeDel>:\nValueError: from the del slot\n");
}

}  // namespace
}  // namespace dz
