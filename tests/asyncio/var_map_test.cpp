// The context variable map against a plain model: insertion order, the
// last entry moving into a removed one's place, lookups after many
// removals (the index closes its probe runs), copies that stay independent,
// and the references the map holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "modules/asyncio/context.h"
#include "modules/asyncio/context_map.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

// Checks VarMap with real context variables as keys, which new_var makes by calling the class in a
// scoped test VM. One test applies the same random operations to the map and to a vector of pairs
// and compares the two; the other follows reference counts through copy and take_all. Values that
// put, erase and take_all hand back belong to the caller, so the tests release them.
class VarMapTest : public ::testing::Test {
public:
    VirtualMachine& vm() { return tvm_.vm(); }
    OwnedRef new_var(int i) {
        OwnedRef name = new_str("v" + std::to_string(i));
        ObjectHeader* arg = name.get();
        ObjResult r = call_object(vm(), context_var_class(), &arg, 1);
        EXPECT_TRUE(r.ok());
        return r.take();
    }
    ScopedTestVm tvm_;
};

TEST_F(VarMapTest, FollowsTheModelThroughInsertsReplacementsAndRemovals) {
    // `vars` and `values` own the objects for the whole test; the model holds bare pointers to
    // them.
    std::vector<OwnedRef> vars;
    for (int i = 0; i < 200; ++i) vars.push_back(new_var(i));
    std::vector<OwnedRef> values;
    for (int i = 0; i < 1000; ++i) values.push_back(new_int_i64(i));

    VarMap map;
    std::vector<std::pair<ObjectHeader*, ObjectHeader*>> model;  // entry order
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        ObjectHeader* key = vars[rng() % vars.size()].get();
        auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
        // About one step in three removes. A key's state depends on its last operation, so roughly
        // 133 of the 200 keys are present once the map has settled.
        if (rng() % 3 == 0) {
            std::vector<ObjectHeader*> dropped;
            ObjectHeader* old = map.erase(key, dropped);
            if (it == model.end()) {
                ASSERT_EQ(old, nullptr);
            } else {
                // The model copies the map's removal: erasing a from [a, b, c] leaves [c, b].
                ASSERT_EQ(old, it->second);
                *it = model.back();
                model.pop_back();
            }
            xdecref(old);
            drop_object_vec(dropped);
        } else {
            ObjectHeader* v = values[rng() % values.size()].get();
            ObjectHeader* old = map.put(key, v);
            if (it == model.end()) {
                ASSERT_EQ(old, nullptr);
                model.emplace_back(key, v);
            } else {
                // Replacing a value keeps the entry's position.
                ASSERT_EQ(old, it->second);
                it->second = v;
            }
            xdecref(old);
        }
        // Compares everything at steps 0, 997, up to 19940, 21 times in all.
        if (step % 997 == 0) {
            ASSERT_EQ(map.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) {
                ASSERT_EQ(map.entries()[i].key, model[i].first);
                ASSERT_EQ(map.find(model[i].first), model[i].second);
            }
        }
    }
    // Covers absent keys too, which must give null.
    for (const OwnedRef& v : vars) {
        auto it = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == v.get(); });
        EXPECT_EQ(map.find(v.get()), it == model.end() ? nullptr : it->second);
    }
}

TEST_F(VarMapTest, CopiesAreIndependentAndHoldTheirOwnReferences) {
    OwnedRef a = new_var(1), b = new_var(2);
    OwnedRef x = new_int_i64(100000), y = new_int_i64(200000);
    uint32_t before = ref_count(x.get());
    VarMap map;
    xdecref(map.put(a.get(), x.get()));
    xdecref(map.put(b.get(), y.get()));
    EXPECT_EQ(ref_count(x.get()), before + 1);
    {
        VarMap copy = map.copy();
        EXPECT_EQ(ref_count(x.get()), before + 2);
        // The copy gives up its reference to x here, so the count falls from before + 2 to before
        // + 1 and stays there when the copy is destroyed.
        xdecref(copy.put(a.get(), y.get()));
        EXPECT_EQ(map.find(a.get()), x.get());
        EXPECT_EQ(copy.find(a.get()), y.get());
        EXPECT_EQ(copy.entries()[0].key, a.get());
    }
    EXPECT_EQ(ref_count(x.get()), before + 1);
    std::vector<ObjectHeader*> out;
    map.take_all(out);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(a.get()), nullptr);
    // Two entries, each with a key and a value.
    EXPECT_EQ(out.size(), 4u);
    drop_object_vec(out);
    EXPECT_EQ(ref_count(x.get()), before);
}

}  // namespace
}  // namespace dz
