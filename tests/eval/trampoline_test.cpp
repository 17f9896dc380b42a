// The trampoline's bookkeeping, which programs cannot see: after flat calls
// and flat generator resumptions end (returning, raising, caught or not) the
// continuation stack, the hand-over slots, the recursion depth, the current
// frame and the data stack are back where they were.
#include <gtest/gtest.h>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/native_function.h"
#include "runtime/object/core_api.h"
#include "runtime/types/type.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"
#include "vm/eval/invoke.h"

namespace dz {
namespace {

ObjResult get_item_str(VirtualMachine& vm, ObjectHeader* d, const char* key) {
    return get_item_obj(vm, d, intern_str(key));
}

struct TrampolineFixture : ::testing::Test {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();

    // Runs a module-style program in fresh globals; the value of `result`
    // afterwards, or the exception's class name.
    std::string run(const char* src) {
        CompileResult c = compile_source(vm, src, CompileMode::Exec, "<test>", CompileOptions{});
        EXPECT_TRUE(c.ok()) << src;
        if (!c.ok()) return "compile error";
        OwnedRef globals = new_empty_dict();
        EXPECT_TRUE(set_item(vm, globals.get(), intern_str("__name__"), intern_str("m")).ok());
        OwnedRef builtins = new_empty_dict();
        for (auto [name, cls] : {std::pair{"KeyError", vm.ctx->exc_KeyError}, {"ValueError", vm.ctx->exc_ValueError},
                                  {"StopIteration", vm.ctx->exc_StopIteration}})
            EXPECT_TRUE(set_item(vm, builtins.get(), intern_str(name), cls).ok());
        EXPECT_TRUE(set_item(vm, globals.get(), intern_str("__builtins__"), builtins.get()).ok());
        ObjResult r = run_code_object(vm, c.code.get(), globals.get(), globals.get());
        if (r.is_err()) return "raised " + type_short_name(r.take_err().take()->type_obj());
        ObjResult v = get_item_str(vm, globals.get(), "result");
        if (v.is_err()) return "no result";
        ObjResult s = object_repr(vm, v.value());
        return s.ok() ? std::string(as_wtf8(s.value())) : "repr failed";
    }

    void expect_back_at_rest(char* top_before, size_t handled_before) {
        EXPECT_EQ(vm.continuations_len, 0u);
        EXPECT_EQ(vm.pending_frame, nullptr);
        EXPECT_EQ(vm.pending_owner, 0u);
        EXPECT_EQ(vm.parked.generator, nullptr);
        EXPECT_EQ(vm.parked.value, nullptr);
        EXPECT_EQ(vm.recursion_depth, 0u);
        EXPECT_EQ(vm.current_frame.load(), nullptr);
        EXPECT_EQ(vm.handled_exceptions.size(), handled_before);
        if (top_before) {
            EXPECT_EQ(vm.datastack.top, top_before);
        }
    }
};

TEST_F(TrampolineFixture, EveryEndLeavesTheTrampolineAtRest) {
    vm.recursion_limit = 100000;
    // Warm the data stack (its first chunk) and the handled-exception
    // stack (its base level, made by the first handler).
    EXPECT_EQ(run("def w():\n    try:\n        raise KeyError(0)\n    except KeyError:\n        return 1\nresult = w()\n"), "1");
    char* top = vm.datastack.top;
    const size_t handled = vm.handled_exceptions.size();
    struct Case {
        const char* src;
        const char* expected;
    } cases[] = {
        // A deep flat recursion (many data-stack chunks) returning.
        {"def d(n):\n    return 0 if n == 0 else d(n - 1) + 1\nresult = d(20000)\n", "20000"},
        // Raised three flat frames down, caught by the bottom frame.
        {"def a():\n    raise KeyError(1)\ndef b():\n    return a()\ndef c():\n    return b()\n"
         "def main():\n    try:\n        c()\n    except KeyError:\n        return 'caught'\nresult = main()\n",
         "'caught'"},
        // Caught by a flat frame in the middle, which handles it in an
        // except block of its own (handled-exception levels).
        {"def a():\n    raise KeyError(1)\ndef b():\n    try:\n        return a()\n    except KeyError:\n"
         "        return 'handled'\nresult = b()\n",
         "'handled'"},
        // Not caught at all.
        {"def a():\n    raise ValueError(1)\ndef b():\n    return a()\nb()\n", "raised ValueError"},
        // The recursion limit reached by flat calls.
        {"def f():\n    return f()\nf()\n", "raised RecursionError"},
        // A delegation chain resumed flat, to its end.
        {"def i():\n    yield 1\n    yield 2\n    return 3\ndef m():\n    return (yield from i())\n"
         "def o():\n    return (yield from m())\ndef main():\n    g = o()\n    r = [g.__next__(), g.__next__()]\n"
         "    try:\n        g.__next__()\n    except StopIteration as e:\n        r.append(e.value)\n    return r\nresult = main()\n",
         "[1, 2, 3]"},
        // A generator of the chain raising while resumed flat.
        {"def i():\n    yield 1\n    raise KeyError(2)\ndef m():\n    yield from i()\n"
         "def o():\n    yield from m()\ng = o()\ng.__next__()\ng.__next__()\n",
         "raised KeyError"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.src), c.expected) << c.src;
        expect_back_at_rest(top, handled);
    }
    vm.recursion_limit = 1000;
}

}  // namespace
}  // namespace dz
