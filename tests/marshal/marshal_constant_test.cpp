// The constant mode of the marshal reader (frozen payloads): constants are
// built as the compiler's constants are, values that are no constants are
// refused, and a record round-trips through the frozen-record writer.
#include <gtest/gtest.h>

#include <string>

#include "compiler/driver/compile.h"
#include "runtime/bootstrap/context.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/object.h"
#include "runtime/object/vm.h"
#include "vm/code/code_object.h"

namespace dz {
namespace {

class ConstantModeTest : public testing::Test {
protected:
    VirtualMachine& vm() { return scoped_.vm(); }

    // The frozen record of `source` compiled in eval mode.
    std::string record_of(const char* source) {
        CompileResult c = compile_source_with_defaults(vm(), source, CompileMode::Eval, "m");
        EXPECT_TRUE(c.ok());
        CallResult<std::string> r = marshal_frozen_code_record(vm(), c.code.get());
        EXPECT_TRUE(r.ok());
        return r.take();
    }
    // The record of `source` with its constants replaced by `consts` (the
    // bytes of one tuple value).
    std::string with_consts(const char* source, std::string_view consts) {
        std::string rec = record_of(source);
        // Five u32 fields, then `s`, the u32 length and the code bytes.
        size_t code_len = uint8_t(rec[21]) | uint8_t(rec[22]) << 8;
        size_t at = 20 + 5 + code_len;
        // The original constants: `(` with a u32 count of simple items.
        EXPECT_EQ(rec[at], '(');
        size_t end = at + 5;
        for (int i = 0; i < uint8_t(rec[at + 1]); ++i) end = skip_simple(rec, end);
        return rec.substr(0, at) + std::string(consts) + rec.substr(end);
    }
    static size_t skip_simple(const std::string& rec, size_t at) {
        switch (rec[at] & 0x7F) {
        case 'N': return at + 1;
        case 'i': return at + 5;
        case 'z': case 'Z': return at + 2 + uint8_t(rec[at + 1]);
        default: ADD_FAILURE() << "unexpected constant code " << rec[at]; return rec.size();
        }
    }

    ScopedTestVm scoped_;
};

TEST_F(ConstantModeTest, FrozenRecordRoundTrip) {
    std::string rec = record_of("(lambda x, *a: (x, a, 'a b', 1.5, -7, 2**70, b'q', None, ...))");
    EXPECT_NE(rec[0], 'c');  // no type byte in front
    DecodeError err;
    OwnedRef code = read_frozen_code(vm(), rec, err);
    ASSERT_TRUE(code) << decode_error_text(err);
    CodeObject* c = code_payload(code.get());
    EXPECT_EQ(as_wtf8(c->co_name.get()), "<module>");
    EXPECT_EQ(as_wtf8(c->source_path.get()), "m");
    // The lambda is a nested code constant, built at once.
    bool found = false;
    for (const OwnedRef& k : c->co_consts) {
        if (CodeObject* inner = code_payload(k.get())) {
            found = true;
            EXPECT_EQ(inner->co_argcount, 1u);
            EXPECT_EQ(inner->co_flags & coflags::VARARGS, coflags::VARARGS);
            ASSERT_EQ(inner->co_varnames.size(), 2u);
            EXPECT_EQ(as_wtf8(inner->co_varnames[1].get()), "a");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ConstantModeTest, StrConstantsAreInternedWhenIdentifierLike) {
    // ("abc", "a b", "") written with the not-interned code `z`.
    std::string consts = std::string(")\x03", 2) + "z\x03" "abc" + "z\x03" "a b" + std::string("z\x00", 2);
    DecodeError err;
    OwnedRef code = read_frozen_code(vm(), with_consts("None", consts), err);
    ASSERT_TRUE(code) << decode_error_text(err);
    CodeObject* c = code_payload(code.get());
    ASSERT_EQ(c->co_consts.size(), 3u);
    EXPECT_EQ(c->co_consts[0].get(), intern_str("abc"));
    EXPECT_FALSE(c->co_consts[1]->refcount.load() & refbits::kInterned);
    EXPECT_EQ(as_wtf8(c->co_consts[1].get()), "a b");
    EXPECT_EQ(c->co_consts[2].get(), intern_str(""));
}

TEST_F(ConstantModeTest, NonConstantsAreRefused) {
    struct Case {
        const char* what;
        std::string consts;
        DecodeErrorKind kind;
    } cases[] = {
        {"a dict", std::string(")\x01{0", 4), DecodeErrorKind::BadTypeMarker},
        {"a list", std::string(")\x01[\x00\x00\x00\x00", 7), DecodeErrorKind::BadTypeMarker},
        {"a set", std::string(")\x01<\x00\x00\x00\x00", 7), DecodeErrorKind::BadTypeMarker},
        {"StopIteration", std::string(")\x01S", 3), DecodeErrorKind::BadTypeMarker},
        {"a NULL", std::string(")\x01" "0", 3), DecodeErrorKind::NullObject},
        {"an unknown code", std::string(")\x01?", 3), DecodeErrorKind::UnknownTypeCode},
        {"a dangling reference", std::string(")\x01r\x05\x00\x00\x00", 7), DecodeErrorKind::InvalidReference},
        {"constants that are no tuple", std::string("N", 1), DecodeErrorKind::BadTypeMarker},
    };
    for (const Case& c : cases) {
        DecodeError err;
        OwnedRef code = read_frozen_code(vm(), with_consts("None", c.consts), err);
        EXPECT_FALSE(code) << c.what;
        EXPECT_EQ(int(err.kind), int(c.kind)) << c.what;
    }
    // A record cut anywhere fails without a fault.
    std::string rec = record_of("[1, 'x', (2, 3)]");
    for (size_t n = 0; n < rec.size(); ++n) {
        DecodeError err;
        EXPECT_FALSE(read_frozen_code(vm(), rec.substr(0, n), err)) << n;
    }
}

}  // namespace
}  // namespace dz
