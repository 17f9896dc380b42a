// What the bootstrap leaves behind that programs cannot see directly: the
// MemoryError pool, the callable cache, the codecs registered by name, the
// registry of interpreters, the blocking hook and the TLS provider hook.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "main/startup.h"
#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/core_api.h"
#include "runtime/sync/locks.h"
#include "runtime/types/attr_lookup.h"
#include "tests/startup/startup_test_util.h"
#include "types/bytes/bytes.h"
#include "types/text/codecs/codecs.h"

namespace dz {
namespace {

ObjectHeader* attr(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    ObjResult r = get_attr_str(vm, o, name);
    EXPECT_TRUE(r.ok()) << name;
    return r.ok() ? r.value() : nullptr;  // borrowed: the owner keeps it
}

TEST(BootstrapState, MemoryErrorPoolAndCallableCache) {
    VirtualMachine& vm = interpreter_vm();
    EXPECT_EQ(memory_error_pool_count(), 16u);

    const VirtualMachine::CallableCache& c = vm.callable_cache;
    EXPECT_EQ(c.len, attr(vm, vm.builtins, "len"));
    EXPECT_EQ(c.isinstance, attr(vm, vm.builtins, "isinstance"));
    EXPECT_EQ(c.all, attr(vm, vm.builtins, "all"));
    EXPECT_EQ(c.any, attr(vm, vm.builtins, "any"));
    OwnedRef append = class_attr_lookup(vm.ctx->list_type, intern_str("append"));
    EXPECT_EQ(c.list_append, append.get());
    // Replacing a builtin cannot free what the cache holds.
    for (ObjectHeader* o : {c.len, c.isinstance, c.list_append, c.all, c.any})
        EXPECT_TRUE(o && is_immortal(o));
}

TEST(BootstrapState, FrozenCodecsAnswerTheirNames) {
    VirtualMachine& vm = interpreter_vm();
    ObjectHeader* modules = attr(vm, vm.sys_module, "modules");
    ObjResult ascii = get_item_obj(vm, modules, intern_str("encodings_ascii"));
    ObjResult utf8 = get_item_obj(vm, modules, intern_str("encodings_utf_8"));
    ASSERT_TRUE(ascii.ok() && utf8.ok());
    // The ascii record hands out the native decoder itself; the utf-8
    // record hands out its frozen module's function.
    ObjResult codecs = get_item_obj(vm, modules, intern_str("_codecs"));
    ASSERT_TRUE(codecs.ok());
    ObjectHeader* ascii_decode = attr(vm, codecs.value(), "ascii_decode");
    ObjectHeader* utf8_decode = attr(vm, utf8.value(), "decode");
    for (auto [name, decode] : {std::pair{"ascii", ascii_decode}, std::pair{"utf-8", utf8_decode},
                                std::pair{"utf8", utf8_decode}, std::pair{"UTF8", utf8_decode}}) {
        ObjResult info = lookup_codec(vm, name);
        ASSERT_TRUE(info.ok()) << name;
        EXPECT_EQ(tuple_item(info.value(), 1), decode) << name;
    }
}

TEST(BootstrapState, InterpreterRegistry) {
    Interpreter& it = test_interpreter();
    EXPECT_EQ(main_interpreter_id(), int64_t(it.state->id));
    EXPECT_EQ(registered_interpreter(it.state->id), it.state);

    // An interpreter that is gone leaves the registry at the next
    // registration; a live one replaces an entry of its identifier.
    auto gone = std::make_shared<InterpreterState>();
    gone->id = 1001;
    register_interpreter(gone);
    EXPECT_EQ(registered_interpreter(1001), gone);
    gone.reset();
    EXPECT_EQ(registered_interpreter(1001), nullptr);
    size_t before = registered_interpreter_count();
    auto live = std::make_shared<InterpreterState>();
    live->id = 1002;
    register_interpreter(live);
    EXPECT_EQ(registered_interpreter_count(), before);  // 1001 purged, 1002 added
    auto again = std::make_shared<InterpreterState>();
    again->id = 1002;
    register_interpreter(again);
    EXPECT_EQ(registered_interpreter(1002), again);
    EXPECT_EQ(registered_interpreter_count(), before);
    uint64_t first = next_interpreter_id();
    EXPECT_GT(first, it.state->id);
    EXPECT_EQ(next_interpreter_id(), first + 1);
}

TEST(BootstrapState, BlockingHookDetachesOnlyAnEnteredThread) {
    interpreter_vm();  // entered and attached on this thread
    ASSERT_TRUE(thread_is_attached());
    bool inside = true;
    run_blocking([](void* a) { *static_cast<bool*>(a) = thread_is_attached(); }, &inside);
    EXPECT_FALSE(inside);
    EXPECT_TRUE(thread_is_attached());

    // The lock library's wait hooks are the blocking hook's two halves.
    const LockWaitHooks& hooks = lock_wait_hooks();
    ASSERT_TRUE(hooks.before_wait && hooks.after_wait);
    hooks.before_wait();
    EXPECT_FALSE(thread_is_attached());
    hooks.after_wait();
    EXPECT_TRUE(thread_is_attached());

    // A thread that entered no interpreter runs the closure directly, and
    // the wait hooks leave it alone.
    std::thread other([] {
        bool ran = false;
        run_blocking([](void* a) { *static_cast<bool*>(a) = true; }, &ran);
        EXPECT_TRUE(ran);
        lock_wait_hooks().before_wait();
        lock_wait_hooks().after_wait();
    });
    other.join();
    EXPECT_TRUE(thread_is_attached());
}

TEST(BootstrapState, TlsProviderHookAndSubinterpreterTable) {
    VirtualMachine& vm = interpreter_vm();
    tls_provider_hook(vm);
    EXPECT_TRUE(tls_default_provider_loaded());
    tls_provider_hook(vm);  // a second run changes nothing
    EXPECT_TRUE(tls_default_provider_loaded());

    EXPECT_TRUE(list_other_subinterpreters(test_interpreter().state->id).empty());
    EXPECT_FALSE(close_subinterpreter(424242));
}

}  // namespace
}  // namespace dz
