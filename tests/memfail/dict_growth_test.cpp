// Table growth that finds no memory: a store reports MemoryError and leaves
// the dict or set as it was, never ends the process.
//
// Every allocation above a size fails (failing_allocator.h), as it does on
// the 32-bit target when a table outgrows the address space.
#include <gtest/gtest.h>

#include <new>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "tests/memfail/failing_allocator.h"
#include "types/containers/set_table.h"

namespace dz {
namespace {

bool is_memory_error(VirtualMachine& vm, const VoidResult& r) {
    return r.is_err() && r.err()->type_obj() == vm.ctx->exc_MemoryError;
}

TEST(DictGrowthMemory, FailedGrowthRaisesAndKeepsEveryEntry) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef d = new_dict_object();
    int64_t stored = 0;
    {
        // Tables of a few hundred entries need more than 2 KiB at the next
        // growth: stores go on until one is refused.
        FailingAllocations fail(2048);
        for (;; ++stored) {
            OwnedRef k = int_from_i64(stored);
            VoidResult r = dict_set_item(vm, d.get(), k.get(), k.get());
            if (r.is_err()) {
                ASSERT_TRUE(is_memory_error(vm, r));
                break;
            }
            ASSERT_LT(stored, 100000) << "no store was refused";
        }
    }
    ASSERT_GT(stored, 8);
    EXPECT_EQ(dict_len(d.get()), stored);
    for (int64_t i = 0; i < stored; ++i) {
        OwnedRef k = int_from_i64(i);
        ObjResult v = dict_get_item(vm, d.get(), k.get());
        ASSERT_TRUE(v.ok() && v.value()) << i;
    }
    // With memory back, the same dict grows on.
    for (int64_t i = stored; i < stored + 1000; ++i) {
        OwnedRef k = int_from_i64(i);
        ASSERT_TRUE(dict_set_item(vm, d.get(), k.get(), k.get()).ok());
    }
    EXPECT_EQ(dict_len(d.get()), stored + 1000);
}

TEST(DictGrowthMemory, ReplacingAValueNeedsNoMemory) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef d = new_dict_object();
    OwnedRef k = int_from_i64(7);
    ASSERT_TRUE(dict_set_item(vm, d.get(), k.get(), k.get()).ok());
    FailingAllocations fail(1);
    EXPECT_TRUE(dict_set_item(vm, d.get(), k.get(), vm.ctx->none_value).ok());
}

TEST(DictGrowthMemory, SetAddRefusedWhenTheTableCannotGrow) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    TableRef s = TableRef::adopt(new_shared_dict_table());
    int64_t added = 0;
    {
        FailingAllocations fail(2048);
        for (;; ++added) {
            OwnedRef k = int_from_i64(added);
            VoidResult r = set_add(s.get(), k.get(), vm);
            if (r.is_err()) {
                ASSERT_TRUE(is_memory_error(vm, r));
                break;
            }
            ASSERT_LT(added, 100000) << "no add was refused";
        }
    }
    for (int64_t i = 0; i < added; ++i) {
        OwnedRef k = int_from_i64(i);
        CallResult<bool> r = set_contains(s.get(), k.get(), vm);
        ASSERT_TRUE(r.ok() && r.value()) << i;
    }
}

}  // namespace
}  // namespace dz
