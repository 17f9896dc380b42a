// A std::bad_alloc thrown while a native body holds one of its own locks:
// the call ends in MemoryError and the lock is free again, so the next call
// on the same object goes through instead of waiting for ever.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "tests/memfail/failing_allocator.h"
#include "tests/startup/startup_test_util.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

ObjResult call_with_int(VirtualMachine& vm, ObjectHeader* obj, const char* method, int64_t v) {
    OwnedRef arg = int_from_i64(v);
    ObjectHeader* argv[1] = {arg.get()};
    return call_method_by_name(vm, obj, method, argv, 1);
}

// select.poll keeps its descriptors in a vector under a mutex: 512 of them
// fill the vector's storage, so the next register must grow it (8 KiB) and
// fails while allocations above 4 KiB fail.
TEST(HeldLockAfterBadAlloc, PollRegisterThatCannotGrowLeavesThePollUsable) {
    VirtualMachine& vm = interpreter_vm();
    ObjResult select = import_module_str(vm, "select");
    ASSERT_TRUE(select.ok());
    ObjResult poll = call_method_by_name(vm, select.value(), "poll", nullptr, 0);
    ASSERT_TRUE(poll.ok());
    for (int64_t fd = 0; fd < 512; ++fd) ASSERT_TRUE(call_with_int(vm, poll.value(), "register", fd).ok());
    {
        FailingAllocations fail(4096);
        ObjResult r = call_with_int(vm, poll.value(), "register", 1000);
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(exception_matches(r.err(), vm.ctx->exc_MemoryError));
    }
    // The reserve spent on the way marks a MemoryError for the next Python
    // code of this thread; no Python code is meant to see it here.
    (void)take_pending_memory_error();
    // Before the lock was released on unwinding, these waited for ever.
    EXPECT_TRUE(call_with_int(vm, poll.value(), "register", 1001).ok());
    EXPECT_TRUE(call_with_int(vm, poll.value(), "unregister", 1001).ok());
}

// del l[::2] on a list of 4000 items needs room for the 2000 references it
// takes out (more than 4 KiB): without it, MemoryError with the list as it
// was and its lock free.
TEST(HeldLockAfterBadAlloc, ListSliceDeletionWithoutRoomLeavesTheListUsable) {
    VirtualMachine& vm = interpreter_vm();
    std::vector<OwnedRef> items;
    for (int64_t i = 0; i < 4000; ++i) items.push_back(int_from_i64(i));
    OwnedRef list = new_list_object(std::move(items));
    OwnedRef none = OwnedRef::borrow(vm.ctx->none_value);
    OwnedRef every_other = new_slice(none.clone(), none.clone(), int_from_i64(2));
    {
        FailingAllocations fail(4096);
        VoidResult r = del_item(vm, list.get(), every_other.get());
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(exception_matches(r.err(), vm.ctx->exc_MemoryError));
    }
    (void)take_pending_memory_error();
    EXPECT_TRUE(del_item(vm, list.get(), every_other.get()).ok());
    CallResult<int64_t> left = object_len(vm, list.get());
    ASSERT_TRUE(left.ok());
    EXPECT_EQ(left.value(), 2000);
}

}  // namespace
}  // namespace dz
