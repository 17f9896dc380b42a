// Anonymous maps across fork: a shared map (the default flags) is the same
// memory in the child, a private one is the child's own copy.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "modules/registry.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "tests/builtins/builtins_fixture.h"
#include "types/bytes/buffer.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

struct MmapForkTest : testing::BuiltinsFixture {
    // mmap.mmap(-1, 16[, flags]).
    OwnedRef anonymous_map(int flags) {
        OwnedRef module = import_builtin_module(vm, "mmap").take();
        OwnedRef cls = get_attr_str(vm, module.get(), "mmap").take();
        OwnedRef fileno = new_int_i32(-1), length = new_int_i32(16), f = new_int_i32(flags);
        ObjectHeader* args[] = {fileno.get(), length.get(), f.get()};
        ObjResult m = call_object(vm, cls.get(), args, 3);
        EXPECT_TRUE(m.ok());
        return m.take();
    }

    // Byte 3 of the map as the parent sees it after a child wrote 42 there
    // through the map's buffer.
    int64_t byte_after_child_write(ObjectHeader* m) {
        PyBuffer view;
        EXPECT_TRUE(get_buffer(vm, m, pybuf::WRITABLE, view).ok());
        size_t len = 0;
        char* p = view.methods->obj_bytes_mut(view, &len);
        EXPECT_EQ(len, 16u);
        pid_t pid = ::fork();
        if (pid == 0) {
            p[3] = 42;
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        view = PyBuffer();
        OwnedRef three = new_int_i32(3);
        OwnedRef b = get_item_obj(vm, m, three.get()).take();
        int64_t v = -1;
        EXPECT_TRUE(int_to_i64(b.get(), v));
        return v;
    }
};

TEST_F(MmapForkTest, SharedAnonymousMapIsSeenByTheParent) {
    OwnedRef m = anonymous_map(MAP_SHARED);
    EXPECT_EQ(byte_after_child_write(m.get()), 42);
}

TEST_F(MmapForkTest, PrivateAnonymousMapStaysTheParents) {
    OwnedRef m = anonymous_map(MAP_PRIVATE);
    EXPECT_EQ(byte_after_child_write(m.get()), 0);
}

}  // namespace
}  // namespace dz
