// The native import entry (sys.modules fast path, __import__ slow path,
// import-machinery frames removed from tracebacks) and the reporting of
// unraisable exceptions.
#include <gtest/gtest.h>

#include "runtime/core_types/core_types.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/attr_lookup.h"
#include "tests/core/type_test_util.h"

namespace dz {
namespace {

using testing::make_fn;

// Exercises native imports and the reporting of exceptions that cannot be raised, against a small
// hand-built sys, builtins and sys.modules. The fixture installs an __import__ that counts its
// calls and returns Ellipsis, so a test can tell from the result which path an import took.
// Traceback trimming runs on plain namespaces reached through hook functions, and unraisable
// reports are observed through a hook or captured standard error. The hooks and the finalizing
// flag are set without naming a VM, so TearDown puts them back after each test.
template <class R>
std::string err_of(R&& r) {
    if (r.ok()) return "<no error>";
    return testing::err_text(*current_vm(), r.err());
}

class ImportTest : public testing::TypesTest {
protected:
    CoreContext& ctx = *vm.ctx;
    OwnedRef sys, builtins, modules;
    int import_calls = 0;
    OwnedRef import_fn;

    void SetUp() override {
        sys = new_module_object(vm, "sys").take();
        builtins = new_module_object(vm, "builtins").take();
        modules = new_dict_object();
        ASSERT_TRUE(set_attr_str(vm, sys.get(), "modules", modules.get()).ok());
        // Ellipsis differs from the modules the tests store, so getting it back proves that
        // __import__ ran. The five arguments are those of Python's __import__: name, globals,
        // locals, fromlist and level. The lambda captures the fixture, so it must not be called
        // after the fixture is gone.
        import_fn = make_fn([this](VirtualMachine& v, std::vector<ObjectHeader*>& args) -> ObjResult {
            ++import_calls;
            EXPECT_EQ(args.size(), 5u);
            return OwnedRef::borrow(v.ctx->ellipsis_value);
        }, false);
        ASSERT_TRUE(set_attr_str(vm, builtins.get(), "__import__", import_fn.get()).ok());
        // The VM is handed plain pointers while the fixture's members keep their own references.
        // TearDown clears the pointers before those members are destroyed.
        vm.sys_module = sys.get();
        vm.builtins = builtins.get();
    }
    void TearDown() override {
        vm.sys_module = nullptr;
        vm.builtins = nullptr;
        // Hooks left installed could reach into a destroyed fixture: FastAndSlowPaths installs one
        // that clones this object's import_fn.
        set_import_hooks(ImportHooks());
        set_unraisable_finalizing(false);
    }
    // The dict is the same object that sys.modules names, so an entry is visible to the next
    // import. A failed assertion here leaves the helper but does not stop the calling test.
    void put_module(const char* name, ObjectHeader* m) {
        OwnedRef k = new_str(name);
        ASSERT_TRUE(set_item(vm, modules.get(), k.get(), m).ok());
    }
};

TEST_F(ImportTest, FastAndSlowPaths) {
    OwnedRef os = new_module_object(vm, "os").take();
    OwnedRef path = new_module_object(vm, "os.path").take();
    put_module("os", os.get());
    put_module("os.path", path.get());
    put_module("gone", ctx.none_value);

    EXPECT_EQ(import_module_str(vm, "os").value(), os.get());
    EXPECT_EQ(import_module_str(vm, "os.path").value(), os.get());  // the top-level module
    // No calls means both results came straight from sys.modules.
    EXPECT_EQ(import_calls, 0);

    // None in sys.modules, a missing module, a relative import: __import__.
    EXPECT_EQ(import_module_str(vm, "gone").value(), ctx.ellipsis_value);
    EXPECT_EQ(import_module_str(vm, "missing").value(), ctx.ellipsis_value);
    // "os" is present in sys.modules, so it is the level of 1 that sends this import to
    // __import__.
    EXPECT_EQ(import_module(vm, intern_str("os"), nullptr, 1).value(), ctx.ellipsis_value);
    EXPECT_EQ(import_calls, 3);

    // A module being initialised goes through __import__ every time.
    OwnedRef spec = new_simple_namespace(vm).take();
    ASSERT_TRUE(set_attr_str(vm, spec.get(), "_initializing", ctx.true_value).ok());
    OwnedRef busy = new_module_object(vm, "busy").take();
    ASSERT_TRUE(set_attr_str(vm, busy.get(), "__spec__", spec.get()).ok());
    put_module("busy", busy.get());
    EXPECT_EQ(import_module_str(vm, "busy").value(), ctx.ellipsis_value);
    EXPECT_EQ(import_calls, 4);

    // A replaced builtins.__import__ sees every import.
    ImportHooks hooks;
    // Being static, it can be used by a lambda that captures nothing.
    static OwnedRef* original = nullptr;
    OwnedRef other = make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        return OwnedRef::borrow(v.ctx->true_value);
    }, false);
    original = &import_fn;
    // Tells the import code which function counts as the original __import__, so that a different
    // one in builtins is noticed.
    hooks.import_function = [](VirtualMachine&) { return original->clone(); };
    set_import_hooks(hooks);
    ASSERT_TRUE(set_attr_str(vm, builtins.get(), "__import__", other.get()).ok());
    // "os" is still in sys.modules. Getting True rather than the module shows that the replacement
    // was called and the fast path skipped.
    EXPECT_EQ(import_module_str(vm, "os").value(), ctx.true_value);

    // No __import__ at all.
    ASSERT_TRUE(del_attr(vm, builtins.get(), intern_str("__import__")).ok());
    ObjResult nf = import_module_str(vm, "x");
    EXPECT_EQ(err_of(nf), "__import__ not found");
    EXPECT_TRUE(nf.is_err() && exception_matches(nf.err(), ctx.exc_ImportError));
}

// Traceback entries modelled as namespaces with file, name and next.
OwnedRef tb_next(ObjectHeader* tb) {
    VirtualMachine& vm = *current_vm();
    OwnedRef n = get_attr_str(vm, tb, "next").take();
    // None marks the end of a chain and becomes an empty reference, which is what stops the loop
    // in names.
    return n.get() == vm.ctx->none_value ? OwnedRef() : std::move(n);
}
TracebackEntryInfo tb_info(ObjectHeader* tb) {
    VirtualMachine& vm = *current_vm();
    TracebackEntryInfo i;
    // The text is copied into the entry info because the attribute result is a temporary that ends
    // with this statement.
    i.filename = std::string(as_wtf8(get_attr_str(vm, tb, "file").value()));
    i.co_name = std::string(as_wtf8(get_attr_str(vm, tb, "name").value()));
    return i;
}
// Builds a new entry and leaves tb as it was. An empty next is stored as None, the reverse of what
// tb_next does.
OwnedRef tb_copy(VirtualMachine& vm, ObjectHeader* tb, OwnedRef next) {
    OwnedRef c = new_simple_namespace(vm).take();
    (void)set_attr_str(vm, c.get(), "file", get_attr_str(vm, tb, "file").value());
    (void)set_attr_str(vm, c.get(), "name", get_attr_str(vm, tb, "name").value());
    (void)set_attr_str(vm, c.get(), "next", next ? next.get() : vm.ctx->none_value);
    return c;
}

TEST_F(ImportTest, ImportMachineryFramesRemoved) {
    ImportHooks hooks;
    hooks.traceback = {&tb_next, &tb_info, &tb_copy};
    set_import_hooks(hooks);
    auto chain = [&](std::vector<std::pair<const char*, const char*>> entries) {
        OwnedRef next;
        // Goes from the last entry to the first, so that each new entry can be given its finished
        // successor. The test before the decrement keeps the unsigned index from wrapping, and an
        // empty list yields an empty reference.
        for (size_t i = entries.size(); i-- > 0;) {
            // The inner namespace supplies just file and name; tb_copy then makes the real entry
            // with its link. The temporary lives until the whole statement ends.
            next = tb_copy(vm, [&] {
                OwnedRef n = new_simple_namespace(vm).take();
                (void)set_attr_str(vm, n.get(), "file", new_str(entries[i].first).get());
                (void)set_attr_str(vm, n.get(), "name", new_str(entries[i].second).get());
                return n;
            }().get(), std::move(next));
        }
        return next;
    };
    auto names = [&](ObjectHeader* tb) {
        std::string out;
        for (OwnedRef cur = OwnedRef::borrow(tb); cur; cur = tb_next(cur.get())) out += tb_info(cur.get()).co_name + " ";
        return out;
    };
    OwnedRef tb = chain({{"main.py", "main"}, {"_frozen_importlib", "_find_and_load"},
                         {"_frozen_importlib_external", "exec_module"},
                         {"_frozen_importlib", "_call_with_frames_removed"}, {"mod.py", "top"},
                         {"_frozen_importlib", "inner"}});
    // The run from _find_and_load to _call_with_frames_removed is dropped in both modes. "inner"
    // is an importlib frame with no such closing frame after it, so it stays with false and goes
    // with true.
    EXPECT_EQ(names(remove_importlib_frames(vm, tb.get(), false).get()), "main top inner ");
    EXPECT_EQ(names(remove_importlib_frames(vm, tb.get(), true).get()), "main top ");
    // Trimming works on copies, so the original chain still has its six entries.
    EXPECT_EQ(names(tb.get()), "main _find_and_load exec_module _call_with_frames_removed top inner ");

    // A very long chain is processed without deep native recursion.
    std::vector<std::pair<const char*, const char*>> many(100000, {"x.py", "f"});
    OwnedRef long_tb = chain(many);
    OwnedRef trimmed = remove_importlib_frames(vm, long_tb.get(), true);
    EXPECT_TRUE(trimmed);
}

TEST_F(ImportTest, UnraisableGoesToTheHook) {
    std::vector<std::vector<OwnedRef>> seen;
    // Returns its first argument unchanged, so the hook receives the plain tuple of fields instead
    // of an instance of a class.
    OwnedRef hook_args_cls = make_fn([](VirtualMachine&, std::vector<ObjectHeader*>& a) -> ObjResult {
        return OwnedRef::borrow(a.at(0));
    }, false);
    OwnedRef hook = make_fn([&](VirtualMachine& v, std::vector<ObjectHeader*>& a) -> ObjResult {
        ObjectHeader* t = a.at(0);
        std::vector<OwnedRef> fields;
        // Owned references keep the fields alive for the checks after the hook has returned.
        for (size_t i = 0; i < tuple_len(t); ++i) fields.push_back(OwnedRef::borrow(tuple_item(t, i)));
        seen.push_back(std::move(fields));
        return OwnedRef::borrow(v.ctx->none_value);
    }, false);
    ASSERT_TRUE(set_attr_str(vm, sys.get(), "unraisablehook", hook.get()).ok());
    ASSERT_TRUE(set_attr_str(vm, sys.get(), "UnraisableHookArgs", hook_args_cls.get()).ok());
    OwnedRef exc = new_simple_exception(ctx.exc_ValueError, testing::tuple_of({}));
    // The call takes over the reference it is given, so a clone is passed and exc remains for the
    // identity check below.
    write_unraisable(vm, exc.clone(), std::string("Exception ignored in atexit callback "), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 5u);
    // The fields are type, value, traceback, message and object. The exception was never raised,
    // so its traceback is None, and the null object arrives as None too.
    EXPECT_EQ(seen[0][0].get(), ctx.exc_ValueError);
    EXPECT_EQ(seen[0][1].get(), exc.get());
    EXPECT_EQ(seen[0][2].get(), ctx.none_value);
    EXPECT_EQ(as_wtf8(seen[0][3].get()), "Exception ignored in atexit callback ");
    EXPECT_EQ(seen[0][4].get(), ctx.none_value);

    // A failing hook: its exception's repr goes to standard error only.
    OwnedRef bad = make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        return new_runtime_error(v, "hook broke");
    }, false);
    ASSERT_TRUE(set_attr_str(vm, sys.get(), "unraisablehook", bad.get()).ok());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    write_unraisable(vm, exc.clone(), std::nullopt, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    // The ValueError being reported leaves no text of its own here.
    EXPECT_EQ(err, "RuntimeError('hook broke')\n");
}

TEST_F(ImportTest, DirectReportWhileFinalizing) {
    set_unraisable_finalizing(true);
    OwnedRef msg = new_str("bad value");
    OwnedRef exc = new_simple_exception(ctx.exc_ValueError, testing::tuple_of({msg.get()}));
    OwnedRef empty = new_simple_exception(ctx.exc_KeyboardInterrupt, testing::tuple_of({}));
    ::testing::internal::CaptureStderr();
    // The three calls cover no context, a message and an object. With neither message nor object
    // there is no heading line; a message gets a colon and a line break; an object is shown by its
    // repr after "Exception ignored in: ". The exception without arguments prints as its bare type
    // name.
    write_unraisable(vm, exc.clone(), std::nullopt, nullptr);
    write_unraisable(vm, empty.clone(), std::string("Exception ignored while closing generator x"), nullptr);
    write_unraisable(vm, exc.clone(), std::nullopt, ctx.ellipsis_value);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ValueError: bad value\n"
              "Exception ignored while closing generator x:\nKeyboardInterrupt\n"
              "Exception ignored in: Ellipsis\nValueError: bad value\n");
}

}  // namespace
}  // namespace dz
