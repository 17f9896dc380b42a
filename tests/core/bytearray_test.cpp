// bytearray internals a program cannot reach: views and resizing racing on
// two threads, the exclusive borrow of a writable view, and the debug forms of
// the bytes, frozenset and bool payloads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytearray.h"
#include "types/bytes/bytes.h"
#include "types/containers/set.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

TEST(BytesDebug, DebugFormListsTheByteValues) {
    init_container_singletons(global_context());
    OwnedRef hi = new_bytes_direct("hi");
    std::string out;
    hi->vtable->debug(hi.get(), out);
    EXPECT_EQ(out, "[PyObject PyBytes { inner: PyBytesInner { elements: [104, 105] } }]");
    OwnedRef empty = new_bytes_direct("");
    out.clear();
    empty->vtable->debug(empty.get(), out);
    EXPECT_EQ(out, "[PyObject PyBytes { inner: PyBytesInner { elements: [] } }]");
}

TEST(PayloadDebug, FrozensetAndBoolForms) {
    CoreContext& ctx = global_context();
    init_container_singletons(ctx);
    ScopedTestVm tvm;
    auto debug = [](ObjectHeader* o) {
        std::string out;
        o->vtable->debug(o, out);
        return out;
    };
    EXPECT_EQ(debug(ctx.true_value), "[PyObject PyBool(true)]");
    EXPECT_EQ(debug(ctx.false_value), "[PyObject PyBool(false)]");
    EXPECT_NE(payload_of<PyInt>(ctx.true_value), nullptr);  // still an int payload
    EXPECT_EQ(debug(ctx.empty_frozenset), "[PyObject PyFrozenSet {}]");
    TableRef t = TableRef::adopt(new_shared_dict_table());
    OwnedRef hi = new_bytes_direct("hi");
    ASSERT_TRUE(set_add(t.get(), hi.get(), tvm.vm()).ok());
    OwnedRef fs = new_frozenset(std::move(t), ctx);
    EXPECT_EQ(debug(fs.get()),
              "[PyObject PyFrozenSet {[PyObject PyBytes { inner: PyBytesInner { elements: [104, 105] } }]}]");
}

// A writable view borrows the storage under the exclusive lock; ending the
// borrow releases it, so readers and writers can go on.
TEST(ByteArrayBuffer, MutableBorrowHoldsTheExclusiveLock) {
    init_container_singletons(global_context());
    ScopedTestVm tvm;
    OwnedRef ba = new_bytearray("abc");
    PyBuffer view;
    ASSERT_TRUE(get_buffer(tvm.vm(), ba.get(), pybuf::WRITABLE, view).ok());
    EXPECT_FALSE(view.desc.readonly);
    auto* p = payload_of<PyByteArray>(ba.get());
    EXPECT_EQ(p->exports.load(), 1u);
    size_t len = 0;
    char* w = view.methods->obj_bytes_mut(view, &len);
    EXPECT_TRUE(p->lock.is_locked_exclusive());
    w[0] = 'X';
    view.end_borrow();
    EXPECT_FALSE(p->lock.is_locked());
    EXPECT_EQ(bytearray_copy(ba.get()), "Xbc");
    view = PyBuffer();
    EXPECT_EQ(p->exports.load(), 0u);
}

// One thread takes views of a bytearray and reads all of them through the
// view's storage access while another keeps growing and emptying it. Every
// view sees a length that stays valid for its whole life: its bytes are all
// 'x', never memory that a resize moved or freed.
TEST(ByteArrayThread, ViewsAndResizesNeverOverlap) {
    init_container_singletons(global_context());
    OwnedRef ba = new_bytearray(std::string(64, 'x'));
    OwnedRef chunk = new_bytes_direct(std::string(64, 'x'));
    ObjectHeader* cls = ba->type_obj();
    auto iconcat = type_payload(cls)->slots.as_sequence.sq_inplace_concat;
    auto ass = type_payload(cls)->slots.as_mapping.mp_ass_subscript;
    std::atomic<bool> stop{false};
    std::atomic<int> resized{0}, refused{0}, viewed{0};
    std::thread resizer([&] {
        ScopedTestVm tvm;
        OwnedRef all = new_slice(OwnedRef(), OwnedRef(), OwnedRef());
        while (viewed.load() == 0) std::this_thread::yield();
        for (int i = 0; i < 2000000 && resized.load() < 500; ++i) {
            ObjResult r = iconcat(tvm.vm(), ba.get(), chunk.get());
            r.is_err() ? ++refused : ++resized;
            if (i % 8 == 7) {
                VoidResult d = ass(tvm.vm(), ba.get(), all.get(), nullptr);
                d.is_err() ? ++refused : ++resized;
            }
        }
        stop = true;
    });
    std::thread reader([&] {
        ScopedTestVm tvm;
        while (!stop.load()) {
            PyBuffer view;
            ASSERT_TRUE(get_buffer(tvm.vm(), ba.get(), pybuf::SIMPLE, view).ok());
            for (int k = 0; k < 3; ++k) {
                std::string_view all = view.methods->obj_bytes(view);
                ASSERT_EQ(all.size(), view.desc.len);
                for (char c : all) ASSERT_EQ(c, 'x');
                view.end_borrow();
            }
            ++viewed;
            view = PyBuffer();
            std::this_thread::yield();
        }
    });
    resizer.join();
    reader.join();
    EXPECT_GT(resized.load(), 0);
    EXPECT_GT(viewed.load(), 0);
    EXPECT_EQ(payload_of<PyByteArray>(ba.get())->exports.load(), 0u);
}

// Comparisons of two bytearrays in both orders, while a third thread grows
// and empties both: the shared locks are taken in one order, so nothing waits
// forever, and every comparison sees whole contents.
TEST(ByteArrayThread, CrossComparisonsWithWriters) {
    init_container_singletons(global_context());
    OwnedRef a = new_bytearray(std::string(16, 'a'));
    OwnedRef b = new_bytearray(std::string(16, 'a'));
    OwnedRef chunk = new_bytes_direct(std::string(16, 'a'));
    ObjectHeader* cls = a->type_obj();
    auto cmp = type_payload(cls)->slots.tp_richcompare;
    auto iconcat = type_payload(cls)->slots.as_sequence.sq_inplace_concat;
    auto ass = type_payload(cls)->slots.as_mapping.mp_ass_subscript;
    std::atomic<bool> stop{false};
    auto comparer = [&](ObjectHeader* x, ObjectHeader* y) {
        ScopedTestVm tvm;
        while (!stop.load()) {
            ObjResult r = cmp(tvm.vm(), x, y, PyComparisonOp::LessOrEqual);
            ASSERT_TRUE(r.ok());
            ObjResult e = cmp(tvm.vm(), x, x, PyComparisonOp::Less);
            ASSERT_TRUE(e.ok());
            ASSERT_EQ(e.value(), tvm.vm().ctx->false_value);
        }
    };
    std::thread t1(comparer, a.get(), b.get());
    std::thread t2(comparer, b.get(), a.get());
    std::thread writer([&] {
        ScopedTestVm tvm;
        OwnedRef all = new_slice(OwnedRef(), OwnedRef(), OwnedRef());
        for (int i = 0; i < 20000; ++i) {
            ObjectHeader* target = (i & 1) ? a.get() : b.get();
            EXPECT_TRUE(iconcat(tvm.vm(), target, chunk.get()).ok());
            if (i % 16 == 15) EXPECT_TRUE(ass(tvm.vm(), target, all.get(), nullptr).ok());
        }
        stop = true;
    });
    writer.join();
    t1.join();
    t2.join();
}

}  // namespace
}  // namespace dz
