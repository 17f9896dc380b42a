// Ownership of cross-interpreter records: a copy owns its own bytes, queue
// binding and buffer export; dropping and receiving each give back exactly
// what the record held.
#include <gtest/gtest.h>

#include <string>

#include "modules/thread/xi_data.h"
#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/xi_registries.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/import.h"
#include "types/bytes/bytes.h"
#include "tests/startup/startup_test_util.h"

namespace dz {
namespace {

// Gives the text appended to a failed assertion: a null error yields an empty string, and a repr
// that itself fails yields "?", so building the message needs no error handling of its own.
std::string why(VirtualMachine& vm, ObjectHeader* exc) {
    if (!exc) return "";
    ObjResult r = object_repr(vm, exc);
    return r.ok() ? std::string(as_wtf8(r.value())) : "?";
}

// Looks the method up, then calls it with one argument, or with none when arg is null. DZ_TRY
// returns early if the lookup fails, so an error result may come from the lookup as well as from
// the call.
ObjResult run_call(VirtualMachine& vm, ObjectHeader* obj, const char* method, ObjectHeader* arg = nullptr) {
    DZ_TRY(OwnedRef fn, get_attr_str(vm, obj, method));
    return arg ? call_one_arg(vm, fn.get(), arg) : call_no_args(vm, fn.get());
}

TEST(XiData, CloneOwnsItsBytesAndReceivingConsumes) {
    VirtualMachine& vm = interpreter_vm();
    // The three bytes after h encode U+D800, which strict UTF-8 refuses, so the string survives
    // only if the record carries its bytes through unchanged.
    OwnedRef text = str_object_from_wtf8("h\xed\xa0\x80");  // a lone surrogate
    // The length 2 is given because the literal starts with a NUL; without it the std::string
    // would be empty.
    OwnedRef tup = new_tuple_pair(new_bytes(std::string("\x00\xff", 2)), std::move(text));
    CallResult<XiData> made = object_to_xidata(vm, tup.get(), false);
    ASSERT_TRUE(made.ok());
    XiData rec = made.take();
    XiData copy = rec.clone();
    ObjResult first = xidata_to_object(vm, std::move(rec));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(rec.kind(), XiKind::None);  // consumed
    // Converted after rec has been consumed, so this works only if the clone does not lean on
    // storage that rec owned.
    ObjResult second = xidata_to_object(vm, std::move(copy));
    ASSERT_TRUE(second.ok());
    CallResult<bool> same = objects_equal(vm, first.value(), second.value());
    ASSERT_TRUE(same.ok());
    EXPECT_TRUE(same.value());
    EXPECT_EQ(as_wtf8(tuple_item(second.value(), 1)), "h\xed\xa0\x80");
}

// The bindings can be counted through the test: the Queue object holds 1, the record and its two
// clones make 4, two drops leave 2, receiving copy2 leaves 1, and the explicit release leaves 0.
TEST(XiData, QueueRecordsEachHoldOneBinding) {
    VirtualMachine& vm = interpreter_vm();
    ObjResult mod = import_module_str(vm, "concurrent.interpreters._queues");
    ASSERT_TRUE(mod.ok());
    // The dotted import hands back the top package, so the submodule is reached by walking down
    // the attributes.
    ObjResult pkg = get_attr_str(vm, mod.value(), "interpreters");
    ASSERT_TRUE(pkg.ok());
    ObjResult queues = get_attr_str(vm, pkg.value(), "_queues");
    ASSERT_TRUE(queues.ok());
    ObjResult q = run_call(vm, queues.value(), "create");
    ASSERT_TRUE(q.ok()) << why(vm, q.err());
    ObjResult idobj = get_attr_str(vm, q.value(), "id");
    ASSERT_TRUE(idobj.ok());
    int64_t qid = 0;
    ASSERT_TRUE(int_to_i64(idobj.value(), qid));

    CallResult<XiData> made = object_to_xidata(vm, q.value(), false);
    ASSERT_TRUE(made.ok());
    XiData rec = made.take();
    EXPECT_EQ(rec.kind(), XiKind::Queue);
    XiData copy = rec.clone();
    XiData copy2 = copy.clone();
    rec.drop();
    copy.drop();
    // Receiving releases the record's binding once the object holds its own.
    ObjResult back = xidata_to_object(vm, std::move(copy2));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), q.value());  // one Queue object per ID
    // Only the object's binding is left: one release removes the queue.
    EXPECT_EQ(xi::queue_release_binding(qid), xi::QueueStatus::Ok);
    size_t n = 0;
    // A binding leaked by any earlier step would keep the queue alive, and this would not be
    // NotFound.
    EXPECT_EQ(xi::queue_count(qid, &n), xi::QueueStatus::NotFound);
}

// Uses extend as a probe: a bytearray refuses to change size while a buffer export on it is open.
TEST(XiData, BufferRecordsHoldTheExportUntilDropped) {
    VirtualMachine& vm = interpreter_vm();
    set_memoryview_shareable();
    ObjResult ba = call_one_arg(vm, vm.ctx->bytearray_type, new_bytes(std::string("abc")).get());
    ASSERT_TRUE(ba.ok());
    ObjResult mv = call_one_arg(vm, vm.ctx->memoryview_type, ba.value());
    ASSERT_TRUE(mv.ok());
    CallResult<XiData> made = object_to_xidata(vm, mv.value(), false);
    ASSERT_TRUE(made.ok());
    XiData rec = made.take();
    EXPECT_EQ(rec.kind(), XiKind::Buffer);
    XiData copy = rec.clone();
    {
        // The memoryview has an export of its own. Releasing it first leaves the two records as
        // the ones that can block extend; otherwise the last extend would fail too.
        ObjResult r = run_call(vm, mv.value(), "release");
        ASSERT_TRUE(r.ok()) << why(vm, r.err());
    }
    OwnedRef more = new_bytes(std::string("x"));
    // Both records keep the bytearray exported.
    EXPECT_TRUE(run_call(vm, ba.value(), "extend", more.get()).is_err());
    rec.drop();
    // Still refused after one drop, which shows that the clone took its own export instead of
    // sharing the one in rec.
    EXPECT_TRUE(run_call(vm, ba.value(), "extend", more.get()).is_err());
    copy.drop();
    // The same call now succeeds, so the two earlier errors came from the exports and not from the
    // lookup or the argument.
    EXPECT_TRUE(run_call(vm, ba.value(), "extend", more.get()).ok());
}

}  // namespace
}  // namespace dz
