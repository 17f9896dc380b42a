// Writing containers that another thread changes at the same time: each is
// read under its own lock (a snapshot of a list, set or bytearray, one entry
// of a dict at a time), so every write ends in a record that reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/containers/list.h"

namespace dz {
namespace {

TEST(MarshalThreadTest, ContainersChangedWhileWritten) {
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    OwnedRef list = new_list_object({});
    OwnedRef dict = new_dict_object();
    OwnedRef outer = new_list_object({});
    {
        PyList& o = *list_payload(outer.get());
        ASSERT_TRUE(list_append_checked(vm, o, list.clone()).ok());
        ASSERT_TRUE(list_append_checked(vm, o, dict.clone()).ok());
    }
    std::atomic<bool> stop{false};
    std::thread mutator([&] {
        ScopedTestVm tv;
        PyList& l = *list_payload(list.get());
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            OwnedRef value = new_float(i + 0.5);
            (void)list_append_checked(tv.vm(), l, value.clone());
            OwnedRef key = new_int_i32(i % 64);
            (void)dict_set_item(tv.vm(), dict.get(), key.get(), value.get());
            if (list_length(l) > 40) (void)list_pop(tv.vm(), l, true, 0);
            if (i % 3 == 0) (void)dict_del_item(tv.vm(), dict.get(), key.get());
        }
    });
    for (int round = 0; round < 1500; ++round) {
        CallResult<std::string> data = marshal_value(vm, outer.get());
        ASSERT_TRUE(data.ok());
        ObjResult back = unmarshal_value(vm, data.value());
        ASSERT_TRUE(back.ok());
        ASSERT_TRUE(is_list(back.value()));
    }
    stop.store(true);
    mutator.join();
}

}  // namespace
}  // namespace dz
