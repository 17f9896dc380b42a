// Code read from marshal data keeps only its location table and expands the
// per-unit locations on first use: the expansion must equal the locations
// the compiler gave, in object mode and in constant mode, and threads that
// ask for them at the same moment must all see the one finished expansion.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/containers/tuple.h"
#include "vm/code/code_object.h"

namespace dz {
namespace {

// Several lines, a multi-line expression, a nested function and a loop:
// locations of every kind of table entry.
constexpr const char* kSource =
    "import sys\n"
    "def f(a,\n"
    "      b=2):\n"
    "    x = (a +\n"
    "         b)\n"
    "    for i in range(3):\n"
    "        x += i\n"
    "    return x\n"
    "\n\n\n"
    "y = [f(n) for n in (1, 2)]\n"
    "z = {'k': y}\n"
    "g = lambda q: (q,\n"
    "               q * 2)\n";

// Every code object reachable from `code` through its constants.
void collect(ObjectHeader* code, std::vector<ObjectHeader*>& out) {
    out.push_back(code);
    for (const OwnedRef& c : code_payload(code)->co_consts)
        if (is_code(c.get())) collect(c.get(), out);
}

class MarshalLocationsTest : public testing::Test {
protected:
    VirtualMachine& vm() { return scoped_.vm(); }
    OwnedRef compiled() {
        CompileResult c = compile_source_with_defaults(vm(), kSource, CompileMode::Exec, "m.py");
        EXPECT_TRUE(c.ok());
        return std::move(c.code);
    }
    // `code` written by marshal and read back in object mode.
    OwnedRef read_back(ObjectHeader* code) {
        CallResult<std::string> data = marshal_value(vm(), code);
        EXPECT_TRUE(data.ok());
        ObjResult back = unmarshal_value(vm(), data.ok() ? std::string_view(data.value()) : std::string_view());
        EXPECT_TRUE(back.ok());
        return back.ok() ? back.take() : OwnedRef();
    }
    // Both trees hold the same code objects in the same order; each read
    // one answers with the compiler's locations.
    static void expect_same_locations(ObjectHeader* original, ObjectHeader* read) {
        std::vector<ObjectHeader*> a, b;
        collect(original, a);
        collect(read, b);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GE(a.size(), 3u);
        for (size_t i = 0; i < a.size(); ++i) {
            const CodeObject* ca = code_payload(a[i]);
            const CodeObject* cb = code_payload(b[i]);
            EXPECT_FALSE(cb->locations_ready.is_done()) << "code " << i << " expanded while read";
            EXPECT_EQ(cb->locations(), ca->locations()) << "code " << i;
            EXPECT_EQ(cb->locations().size(), cb->units.size);
        }
    }
    ScopedTestVm scoped_;
};

TEST_F(MarshalLocationsTest, ExpandedOnFirstUseAsCompiled) {
    OwnedRef code = compiled();
    // Object mode (marshal.loads, cached files).
    OwnedRef back = read_back(code.get());
    ASSERT_TRUE(back);
    expect_same_locations(code.get(), back.get());
    // Constant mode (frozen payloads).
    CallResult<std::string> rec = marshal_frozen_code_record(vm(), code.get());
    ASSERT_TRUE(rec.ok());
    DecodeError err;
    OwnedRef frozen = read_frozen_code(vm(), rec.value(), err);
    ASSERT_TRUE(frozen);
    expect_same_locations(code.get(), frozen.get());
}

TEST_F(MarshalLocationsTest, ReplaceOfReadCodeKeepsItsLocations) {
    OwnedRef code = compiled();
    OwnedRef back = read_back(code.get());
    ASSERT_TRUE(back);
    ObjResult replace = get_attr_str(vm(), back.get(), "replace");
    ASSERT_TRUE(replace.ok());
    ObjResult copy = call_object(vm(), replace.value(), nullptr, 0);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(code_payload(copy.value())->locations(), code_payload(code.get())->locations());
}

using MarshalLocationsThreadTest = MarshalLocationsTest;

TEST_F(MarshalLocationsThreadTest, ConcurrentFirstUse) {
    OwnedRef code = compiled();
    const std::vector<CodeLocation> expected = code_payload(code.get())->locations();
    CallResult<std::string> data = marshal_value(vm(), code.get());
    ASSERT_TRUE(data.ok());
    for (int round = 0; round < 50; ++round) {
        ObjResult back = unmarshal_value(vm(), data.value());
        ASSERT_TRUE(back.ok());
        const CodeObject* c = code_payload(back.value());
        std::atomic<int> ready{0};
        std::vector<const std::vector<CodeLocation>*> seen(4, nullptr);
        std::vector<char> equal(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                const std::vector<CodeLocation>& locs = c->locations();
                seen[t] = &locs;
                equal[t] = locs == expected;
            });
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < 4; ++t) {
            EXPECT_TRUE(equal[t]) << "round " << round << " thread " << t;
            EXPECT_EQ(seen[t], seen[0]);
        }
    }
}

}  // namespace
}  // namespace dz
