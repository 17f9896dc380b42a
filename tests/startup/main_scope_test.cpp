// The pieces of running __main__ that a program cannot reach directly: the
// sys.path reorder and the restricted builtins namespace.
#include <gtest/gtest.h>

#include "main/startup.h"
#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/attr_lookup.h"
#include "types/containers/dict.h"

namespace dz {
namespace {

// Checks two steps of preparing __main__ on a hand-built machine rather than a started
// interpreter. The fixture gives a scoped test VM a new sys module and a bare interpreter record;
// a test then fills in sys.path or the builtins, calls the function under test and reads the
// result back. The record's stdlib_paths decide which sys.path entries move. The VM holds plain
// pointers to objects owned by the fixture or the test body, so those owners must outlive the
// calls.
struct MainScopeTest : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    InterpreterState state;
    OwnedRef sys;
    void SetUp() override {
        sys = new_module_object(vm, "sys").take();
        vm.sys_module = sys.get();
        vm.interp = &state;
    }
    void TearDown() override {
        // scoped is declared first and so destroyed last; with the pointers cleared here, its
        // teardown cannot follow them to the freed sys module or record.
        vm.sys_module = nullptr;
        vm.interp = nullptr;
        vm.builtins = nullptr;
    }
    void set_path(std::vector<OwnedRef> items) {
        OwnedRef l = new_list_object(std::move(items));
        ASSERT_TRUE(set_attr(vm, sys.get(), intern_str("path"), l.get()).ok());
    }
    std::string path_text() {
        // The repr shows order, item types and the kind of container in one string.
        OwnedRef l = get_attr_str(vm, sys.get(), "path").take();
        return std::string(as_wtf8(object_repr(vm, l.get()).take().get()));
    }
};

TEST_F(MainScopeTest, StandardLibraryEntriesMoveToTheFrontInTheirOrder) {
    state.config.paths.stdlib_paths = {"/s1", "/s2"};
    std::vector<OwnedRef> items;
    for (const char* p : {"/a", "/s2", "/b", "/s1", "/s2"}) items.push_back(new_str(p));
    items.push_back(new_int_i32(7));  // not a str: stays with the others
    set_path(std::move(items));
    reorder_sys_path(vm);
    EXPECT_EQ(path_text(), "['/s2', '/s1', '/s2', '/a', '/b', 7]");
}

TEST_F(MainScopeTest, PathThatIsNotAListIsLeftAlone) {
    state.config.paths.stdlib_paths = {"/s"};
    OwnedRef t = new_tuple_from_vec([] {
        std::vector<OwnedRef> v;
        v.push_back(new_str("/a"));
        v.push_back(new_str("/s"));
        return v;
    }());
    ASSERT_TRUE(set_attr(vm, sys.get(), intern_str("path"), t.get()).ok());
    reorder_sys_path(vm);
    EXPECT_EQ(path_text(), "('/a', '/s')");
}

TEST_F(MainScopeTest, RestrictedBuiltinsLackExecEvalAndCompileOnly) {
    OwnedRef builtins = make_builtins_module(vm);
    vm.builtins = builtins.get();
    OwnedRef globals = new_dict_object();
    restrict_main_builtins(vm, globals.get());
    OwnedRef b = dict_get_str(globals.get(), "__builtins__");
    ASSERT_TRUE(b && is_dict(b.get()));
    OwnedRef module_dict = object_instance_dict_opt(builtins.get());
    EXPECT_NE(b.get(), module_dict.get());
    // Exactly three fewer entries than the module's own dict, so nothing else was dropped.
    EXPECT_EQ(dict_len(b.get()), dict_len(module_dict.get()) - 3);
    for (const char* gone : {"exec", "eval", "compile"}) EXPECT_FALSE(dict_get_str(b.get(), gone)) << gone;
    for (const char* kept : {"len", "print", "__import__", "open"}) EXPECT_TRUE(dict_get_str(b.get(), kept)) << kept;
    // The restriction works on a copy: the module itself keeps exec.
    EXPECT_TRUE(dict_get_str(module_dict.get(), "exec"));
}

}  // namespace
}  // namespace dz
