// Releases of memoryviews that share one export, from several threads at
// once: the exporter learns of the export's end exactly once, and a view
// released by two threads gives up its share once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/bytes/memoryview.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

// Runs memoryviews of one bytearray on four threads at a time and reads the bytearray's export
// count once the threads are joined. The first test builds a group of views that share an export
// and has the threads release them in overlapping order. The second keeps one view open while the
// threads open, use and release their own, then checks the bytes left behind as well as the count.
// Both end with the count back at zero.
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
        // Views made from views[0] join its export, so sixteen views still count as one below.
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
                // Each thread walks all sixteen views but starts four further on than the one
                // before: thread 3 visits 12 to 15, then 0 to 11. Repeated releases of a view must
                // not lower the count again.
                for (size_t i = 0; i < views.size(); ++i)
                    memoryview_release(*as_memoryview(views[(i + size_t(t) * 4) % views.size()].get()));
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(p->exports.load(), 0u);
    }
}

TEST(MemoryViewThreadTest, ItemWritesAndReadsThroughViewsOfOneByteArray) {
    init_container_singletons(global_context());
    ScopedTestVm tvm;
    OwnedRef ba = new_bytearray(std::string(64, '\0'));
    PyByteArray* p = payload_of<PyByteArray>(ba.get());
    ObjResult first = memoryview_of(tvm.vm(), ba.get());
    ASSERT_TRUE(first.ok());
    OwnedRef keep = first.take();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Thread t writes just the sixteen bytes from t * 16, so writes never overlap and the final
    // contents are predictable.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            ScopedTestVm tv;
            VirtualMachine& vm = tv.vm();
            for (int round = 0; round < 50; ++round) {
                ObjResult mv = memoryview_of(vm, ba.get());
                if (mv.is_err()) {
                    ++failures;
                    return;
                }
                for (int i = 0; i < 16; ++i) {
                    OwnedRef key = int_from_i64(t * 16 + i);
                    OwnedRef value = int_from_i64((round + i) % 256);
                    if (set_item(vm, mv.value(), key.get(), value.get()).is_err()) ++failures;
                    // Reads of another thread's part race with its writes.
                    OwnedRef other = int_from_i64(((t + 1) % 4) * 16 + i);
                    if (get_item_obj(vm, mv.value(), other.get()).is_err()) ++failures;
                }
                memoryview_release(*as_memoryview(mv.value()));
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // The view in keep still holds its export, while those opened by the threads have ended.
    EXPECT_EQ(p->exports.load(), 1u);
    std::string want;
    // The last round is 49, so each thread's part ends up holding 49 to 64.
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 16; ++i) want.push_back(char((49 + i) % 256));
    EXPECT_EQ(bytearray_copy(ba.get()), want);
    memoryview_release(*as_memoryview(keep.get()));
    EXPECT_EQ(p->exports.load(), 0u);
}

}  // namespace
}  // namespace dz
