// The collector entries of the regular-expression objects: a pattern, a
// scanner, a match and a replacement template each report the references
// they own, clear moves those out, and the cleared objects stay usable
// (a cleared scanner finds nothing, a cleared pattern still has a repr).
#include <gtest/gtest.h>

#include <vector>

#include "modules/sre/sre_objects.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "tests/core/gc_test_util.h"

namespace dz {
namespace {

using testing::clear_of;
using testing::Reports;
using testing::traverse_of;

class SrePayloadTest : public ::testing::Test {
public:
    VirtualMachine& vm() { return tvm_.vm(); }

    // A pattern of the code SUCCESS (matches the empty string) over a
    // source object and a groupindex dict.
    OwnedRef pattern(ObjectHeader* source, ObjectHeader* groupindex) {
        SrePattern p;
        p.pattern = OwnedRef::borrow(source);
        p.code = {sre::OP_SUCCESS};
        p.groupindex = OwnedRef::borrow(groupindex);
        p.indexgroup.emplace_back();
        OwnedRef obj = alloc_instance(std::move(p), OwnedRef::borrow(sre_pattern_class()));
        gc_track(obj.get());
        return obj;
    }

    ScopedTestVm tvm_;
};

TEST_F(SrePayloadTest, PatternReportsSourceAndGroupindexAndClearsThem) {
    OwnedRef source = new_str("a");
    OwnedRef index = new_dict_object();
    OwnedRef p = pattern(source.get(), index.get());
    EXPECT_TRUE(gc_is_tracked(p.get()));
    Reports r = traverse_of(p.get());
    EXPECT_EQ(r.of(source.get()), 1);
    EXPECT_EQ(r.of(index.get()), 1);
    EXPECT_EQ(r.total, 2);
    std::vector<OwnedRef> out = clear_of(p.get());
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(traverse_of(p.get()).total, 0);
    ObjResult repr = object_repr(vm(), p.get());
    ASSERT_TRUE(repr.ok());
    EXPECT_EQ(as_wtf8(repr.value()), "re.compile(None)");
}

TEST_F(SrePayloadTest, ScannerAndMatchReportPatternAndSubject) {
    OwnedRef source = new_str("a");
    OwnedRef index = new_dict_object();
    OwnedRef p = pattern(source.get(), index.get());
    OwnedRef subject = new_str("xyz");

    OwnedRef scanner = sre_new_scanner(p.get(), subject.get(), 0, sre::kDefaultEnd);
    EXPECT_TRUE(gc_is_tracked(scanner.get()));
    Reports r = traverse_of(scanner.get());
    EXPECT_EQ(r.of(p.get()), 1);
    EXPECT_EQ(r.of(subject.get()), 1);
    EXPECT_EQ(r.total, 2);

    sre::MatchState st;
    st.start = 1;
    st.cursor.pos = 2;
    ObjResult m = sre_new_match(vm(), st, 0, 3, p.get(), subject.get());
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(gc_is_tracked(m.value()));
    Reports rm = traverse_of(m.value());
    EXPECT_EQ(rm.of(p.get()), 1);
    EXPECT_EQ(rm.of(subject.get()), 1);
    EXPECT_EQ(rm.total, 2);
    EXPECT_EQ(clear_of(m.value()).size(), 2u);

    // A cleared scanner answers None.
    EXPECT_EQ(clear_of(scanner.get()).size(), 2u);
    EXPECT_EQ(traverse_of(scanner.get()).total, 0);
    ObjResult search = call_method_by_name(vm(), scanner.get(), "search", nullptr, 0);
    ASSERT_TRUE(search.ok());
    EXPECT_EQ(search.value(), vm().ctx->none_value);
}

TEST_F(SrePayloadTest, TemplateReportsEachLiteral) {
    OwnedRef lit = new_str("-");
    SreTemplate t;
    t.literal = OwnedRef::borrow(lit.get());
    t.items.push_back({1, OwnedRef::borrow(lit.get())});
    t.items.push_back({2, OwnedRef()});
    OwnedRef obj = alloc_instance(std::move(t), OwnedRef::borrow(sre_template_class()));
    Reports r = traverse_of(obj.get());
    EXPECT_EQ(r.of(lit.get()), 2);
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(clear_of(obj.get()).size(), 2u);
    EXPECT_EQ(traverse_of(obj.get()).total, 0);
}

}  // namespace
}  // namespace dz
