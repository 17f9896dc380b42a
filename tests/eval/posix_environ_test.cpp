// posix.environ is a snapshot of the process environment array taken when
// the module runs its exec step: bytes names and values, a name may begin
// with "=", entries without a later "=" are skipped, and a repeated name
// keeps its first position with its last value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/posix/posix_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/bytes/bytes.h"

extern char** environ;

namespace dz {
namespace {

TEST(PosixEnviron, SnapshotOfTheEnvironmentArray) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    char e1[] = "=X=1", e2[] = "NOEQ", e3[] = "", e4[] = "A=1", e5[] = "B=", e6[] = "A=2", e7[] = "C=x=y";
    char* fake[] = {e1, e2, e3, e4, e5, e6, e7, nullptr};
    char** saved = environ;
    environ = fake;
    ObjResult m = module_from_def(vm, kPosixModuleDef);
    ASSERT_TRUE(m.ok());
    VoidResult r = kPosixModuleDef.exec(vm, m.value());
    environ = saved;
    ASSERT_TRUE(r.ok());
    ObjResult env = get_attr_str(vm, m.value(), "environ");
    ASSERT_TRUE(env.ok());
    ASSERT_TRUE(is_dict(env.value()));

    std::vector<std::pair<std::string, std::string>> items;
    ObjResult it = get_iter(vm, env.value());
    ASSERT_TRUE(it.ok());
    for (;;) {
        ObjResult k = iter_next(vm, it.value());
        ASSERT_TRUE(k.ok());
        if (!k.value()) break;
        ASSERT_TRUE(is_bytes(k.value()));
        ObjResult v = dict_get_item(vm, env.value(), k.value());
        ASSERT_TRUE(v.ok() && v.value() && is_bytes(v.value()));
        items.emplace_back(std::string(bytes_view(k.value())), std::string(bytes_view(v.value())));
    }
    std::vector<std::pair<std::string, std::string>> want = {{"=X", "1"}, {"A", "2"}, {"B", ""}, {"C", "x=y"}};
    EXPECT_EQ(items, want);
}

}  // namespace
}  // namespace dz
