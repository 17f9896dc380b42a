// Releases of memoryviews that share one export, from several threads at
// once: the exporter learns of the export's end exactly once, and a view
// released by two threads gives up its share once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/bytes/memoryview.h"

namespace dz {
namespace {

TEST(MemoryViewThreadTest, SharedExportEndsOnceUnderConcurrentReleases) {
    init_container_singletons(global_context());
    ScopedTestVm tvm;
    VirtualMachine& vm = tvm.vm();
    OwnedRef ba = new_bytearray(std::string("abcdef"));
    PyByteArray* p = payload_of<PyByteArray>(ba.get());
    for (int round = 0; round < 20; ++round) {
        ObjResult first = memoryview_of(vm, ba.get());
        ASSERT_TRUE(first.ok());
        std::vector<OwnedRef> views;
        views.push_back(first.take());
        for (int i = 0; i < 15; ++i) {
            ObjResult v = memoryview_of(vm, views[0].get());
            ASSERT_TRUE(v.ok());
            views.push_back(v.take());
        }
        ASSERT_EQ(p->exports.load(), 1u);
        // Every view is released by two threads.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&views, t] {
                for (size_t i = 0; i < views.size(); ++i)
                    memoryview_release(*as_memoryview(views[(i + size_t(t) * 4) % views.size()].get()));
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(p->exports.load(), 0u);
    }
}

}  // namespace
}  // namespace dz
