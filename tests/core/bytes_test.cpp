// bytes objects, buffer views, the bytes constructor's argument forms, the
// built-in encoders with their error handlers, and the MemoryError pool.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/containers/slice.h"
#include "types/numbers/int.h"
#include "types/numbers/number_ops.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

// Exercises bytes objects from creation through comparison, slicing, buffer export and encoding,
// then the pool that recycles MemoryError objects. Most checks turn a result into text with the
// fixture's helpers: a success becomes its repr, a failure becomes "!" plus the exception type and
// its first string argument, so one string comparison covers both outcomes. The pool is shared by
// the whole process, so the tests that expect exactly sixteen objects in it depend on earlier code
// having given back what it took. The last test uses no fixture and gives each of its threads a VM
// of its own.
class BytesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this call is repeated on the same global
    // context and must tolerate that. Members are constructed before the body runs, so tvm_
    // already exists here.
    BytesTest() { init_container_singletons(global_context()); }
    // Lives as long as the fixture, so the references a test body holds in local variables are
    // dropped while the VM still exists.
    ScopedTestVm tvm_;
    VirtualMachine& vm() { return tvm_.vm(); }
    CoreContext& ctx() { return *vm().ctx; }

    OwnedRef B(std::string_view s) { return new_bytes(std::string(s)); }

    // Appends the first argument only when it is a str; with no arguments, or another type in
    // front, the text is the bare type name. A UnicodeEncodeError has the encoding as its first
    // argument, so it reads "UnicodeEncodeError: ascii" and not as a full message.
    static std::string exc_text(ObjectHeader* exc) {
        std::string out = type_short_name(exc->type_obj());
        OwnedRef args = exception_args(exc);
        if (args && tuple_len(args.get()) > 0 && is_str(tuple_item(args.get(), 0))) {
            out += ": ";
            out += as_wtf8(tuple_item(args.get(), 0));
        }
        return out;
    }
    // The text is copied into a std::string before r goes out of scope, so the result does not
    // depend on the str object that repr produced.
    std::string repr(ObjectHeader* o) {
        ObjResult r = object_repr(vm(), o);
        return r.ok() ? std::string(as_wtf8(r.value())) : "!" + exc_text(r.err());
    }
    std::string show(ObjResult r) {
        if (r.is_err()) return "!" + exc_text(r.err());
        return repr(r.value());
    }
    template <class T>
    std::string show_vec(CallResult<T> r) {
        if (r.is_err()) return "!" + exc_text(r.err());
        OwnedRef b = new_bytes(std::string(r.value()));
        return repr(b.get());
    }
};

// Single quotes are the default. Data with only a single quote switches to double quotes, and data
// with both kinds keeps single quotes and escapes the inner one. Tab, CR and LF get their short
// escapes, while 0x7f, NUL and 0xff become \x forms. The third case passes a length of 3 because
// its data contains a NUL, which would otherwise end the literal early.
TEST_F(BytesTest, ReprChoosesQuotesAndEscapes) {
    struct Case {
        std::string data;
        const char* expected;
    } cases[] = {
        {"'", R"(b"'")"},
        {"'\"", R"(b'\'"')"},
        {std::string("\x7f\x00\t", 3), R"(b'\x7f\x00\t')"},
        {"a\\b\r\n\xff", R"(b'a\\b\r\n\xff')"},
        {"", "b''"},
    };
    for (const Case& c : cases) {
        OwnedRef b = B(c.data);
        EXPECT_EQ(repr(b.get()), c.expected);
    }
}

// Compares addresses, not contents: creating empty bytes directly and calling the constructor
// without a source must both give the context's empty_bytes.
TEST_F(BytesTest, EmptyResultsShareOneObject) {
    OwnedRef a = new_bytes(std::string()), b = new_bytes(std::string());
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), ctx().empty_bytes);
    EXPECT_EQ(object_hash(vm(), a.get()).value(), 0);
    ObjResult n = bytes_new_core(vm(), ctx().bytes_type, nullptr, nullptr, nullptr);
    EXPECT_EQ(n.value(), ctx().empty_bytes);
}

TEST_F(BytesTest, ComparisonAndHash) {
    // ff and zz show that bytes compare as unsigned values: 0xff is 255 and beats 0x00, while as a
    // signed char it would be -1 and lose. They also show that the first differing byte decides
    // before length does, since the one-byte ff is greater than the two-byte zz.
    OwnedRef ab = B("ab"), ab2 = B("ab"), abc = B("abc"), ff = B("\xff"), zz = B(std::string(2, '\0'));
    auto cmp = [&](ObjectHeader* a, ObjectHeader* b, PyComparisonOp op) {
        ObjResult r = object_rich_compare(vm(), a, b, op);
        EXPECT_TRUE(r.ok());
        return r.value() == ctx().true_value;
    };
    EXPECT_TRUE(cmp(ab.get(), ab2.get(), PyComparisonOp::Equal));
    EXPECT_TRUE(cmp(ab.get(), abc.get(), PyComparisonOp::Less));
    EXPECT_TRUE(cmp(ff.get(), zz.get(), PyComparisonOp::Greater));
    EXPECT_EQ(object_hash(vm(), ab.get()).value(), object_hash(vm(), ab2.get()).value());
    OwnedRef s = new_str("ab");
    // Equality with a str is simply false, but ordering the same pair raises a TypeError.
    EXPECT_FALSE(cmp(ab.get(), s.get(), PyComparisonOp::Equal));
    EXPECT_EQ(show(object_rich_compare(vm(), ab.get(), s.get(), PyComparisonOp::Less)),
              "!TypeError: '<' not supported between instances of 'bytes' and 'str'");
}

TEST_F(BytesTest, SequenceOperations) {
    OwnedRef abc = B("abc"), six = B("abcdef");
    EXPECT_EQ(show(number_add(vm(), abc.get(), six.get())), "b'abcabcdef'");
    OwnedRef s = new_str("x");
    EXPECT_EQ(show(number_add(vm(), abc.get(), s.get())),
              "!TypeError: a bytes-like object is required, not 'str'");
    OwnedRef two = int_from_i64(2), zero = int_from_i64(0), one = int_from_i64(1);
    EXPECT_EQ(show(number_multiply(vm(), abc.get(), two.get())), "b'abcabc'");
    EXPECT_EQ(show(number_multiply(vm(), abc.get(), zero.get())), "b''");
    // Repeating once returns the operand itself, hence the pointer comparison instead of a repr.
    EXPECT_EQ(number_multiply(vm(), abc.get(), one.get()).value(), abc.get());

    OwnedRef m1 = int_from_i64(-1), three = int_from_i64(3);
    // Index -1 counts from the end and reaches 'c'. A single index yields an int, so the repr is
    // 99 and not b'c'. Index 3 is the first one past the end.
    EXPECT_EQ(show(get_item_obj(vm(), abc.get(), m1.get())), "99");
    EXPECT_EQ(show(get_item_obj(vm(), abc.get(), three.get())), "!IndexError: index out of range");
    EXPECT_EQ(show(get_item_obj(vm(), abc.get(), s.get())),
              "!TypeError: byte indices must be integers or slices, not str");

    // Slices: step -2 over six bytes takes the sixth, fourth and second.
    auto slice = [&](OwnedRef a, OwnedRef b, OwnedRef c) {
        OwnedRef sl = new_slice(std::move(a), std::move(b), std::move(c));
        return show(get_item_obj(vm(), six.get(), sl.get()));
    };
    OwnedRef none = OwnedRef::borrow(ctx().none_value);
    EXPECT_EQ(slice(none.clone(), none.clone(), int_from_i64(-2)), "b'fdb'");
    EXPECT_EQ(slice(int_from_i64(1), int_from_i64(4), none.clone()), "b'bcd'");
    // Starts at index 4 ('e'), steps to 1 ('b'), and the next position, -2, is past the stop of 0.
    // In the case after it the start lies beyond the stop with a positive step, so the result is
    // empty and no error.
    EXPECT_EQ(slice(int_from_i64(4), int_from_i64(0), int_from_i64(-3)), "b'eb'");
    EXPECT_EQ(slice(int_from_i64(5), int_from_i64(2), none.clone()), "b''");
    EXPECT_EQ(slice(none.clone(), none.clone(), int_from_i64(0)),
              "!ValueError: slice step cannot be zero");

    PyType* t = type_of(abc.get());
    // Calls the type's slot directly, so an error from the containment check arrives as a
    // CallResult to inspect.
    auto contains = [&](ObjectHeader* needle) { return t->slots.as_sequence.sq_contains(vm(), abc.get(), needle); };
    // An int needle is looked up as one byte value and a bytes needle as a substring, with the
    // empty one found as well. An int of 256 is an error, not a plain "not found".
    OwnedRef c = int_from_i64('c'), big = int_from_i64(256), empty = B(""), bc = B("bc");
    EXPECT_TRUE(contains(c.get()).value());
    EXPECT_TRUE(contains(empty.get()).value());
    EXPECT_TRUE(contains(bc.get()).value());
    CallResult<bool> bad = contains(big.get());
    ASSERT_TRUE(bad.is_err());
    EXPECT_EQ(exc_text(bad.err()), "ValueError: byte must be in range(0, 256)");
    OwnedRef f = new_float(1.0);
    CallResult<bool> fr = contains(f.get());
    ASSERT_TRUE(fr.is_err());
    EXPECT_EQ(exc_text(fr.err()), "TypeError: a bytes-like object is required, not 'float'");
}

TEST_F(BytesTest, BufferExportIsReadOnlyAndContiguous) {
    OwnedRef b = B("hello");
    PyBuffer view;
    ASSERT_TRUE(get_buffer(vm(), b.get(), pybuf::SIMPLE, view).ok());
    std::string_view data;
    ASSERT_TRUE(view.contiguous_bytes(data));
    EXPECT_EQ(data, "hello");
    EXPECT_TRUE(view.desc.readonly);
    PyBuffer w;
    VoidResult wr = get_buffer(vm(), b.get(), pybuf::WRITABLE, w);
    ASSERT_TRUE(wr.is_err());
    EXPECT_EQ(exc_text(wr.err()), "BufferError: Object is not writable.");
    // READ and WRITE are refused as request flags with a SystemError, unlike WRITABLE, which is a
    // valid request that this object cannot satisfy and so gives a BufferError.
    for (int flags : {pybuf::READ, pybuf::WRITE}) {
        PyBuffer x;
        VoidResult r = get_buffer(vm(), b.get(), flags, x);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(exc_text(r.err()), "SystemError: bad argument to internal function");
    }
    PyBuffer i;
    OwnedRef one = int_from_i64(1);
    VoidResult ir = get_buffer(vm(), one.get(), pybuf::SIMPLE, i);
    ASSERT_TRUE(ir.is_err());
    EXPECT_EQ(exc_text(ir.err()), "TypeError: a bytes-like object is required, not 'int'");

    BufferDescriptor d;
    d.len = 3;
    // Each entry starts with a length and a stride. A dimension of length 1 is never stepped over,
    // so its stride of 99 does not matter. The later {3, 2, 0} leaves a gap after each byte and is
    // not contiguous, until len becomes 0: with no bytes to place, both orders hold whatever the
    // strides say.
    d.dim_desc = {{3, 1, 0}, {1, 99, 0}};
    EXPECT_TRUE(is_c_contiguous(d));
    d.dim_desc = {{3, 2, 0}};
    EXPECT_FALSE(is_c_contiguous(d));
    d.len = 0;
    EXPECT_TRUE(is_c_contiguous(d) && is_f_contiguous(d));
}

// An exporter that counts retain and release calls.
int g_retains = 0, g_releases = 0;
std::string_view counting_bytes(const PyBuffer& v) { return bytes_view(v.obj); }
void counting_retain(const PyBuffer&) { ++g_retains; }
void counting_release(const PyBuffer&) { ++g_releases; }
// The entries are positional, with release ahead of retain. Both functions have the same
// signature, so swapping them would still compile.
const BufferMethods kCounting = {&counting_bytes, nullptr, nullptr, &counting_release,
                                 &counting_retain};

TEST_F(BytesTest, SharesOfOneExportReleaseOnce) {
    OwnedRef b = B("abcdef");
    // The counters are globals that keep their values between runs of the test, so they start from
    // zero here.
    g_retains = g_releases = 0;
    {
        PyBuffer v1;
        buffer_view_new(v1, b.get(), BufferDescriptor::simple(6, true), &kCounting);
        PyBuffer v2;
        buffer_clone(v1, v2);
        buffer_release_share(v1);
        // Releasing v1 again must do nothing. If it counted, it would use up the share v2 still
        // holds, and g_releases would already be 1 at the next check.
        buffer_release_share(v1);
        EXPECT_EQ(g_releases, 0);
        // A strided view: every other byte.
        v2.desc.len = 3;
        // Three items with a stride of 2 sit at offsets 0, 2 and 4 of "abcdef", which gives "ace".
        // The length set above has to match this shape.
        v2.desc.dim_desc = {{3, 2, 0}};
        std::string out;
        append_buffer_bytes(v2, out);
        EXPECT_EQ(out, "ace");
    }
    // Checked after the scope closes, when v2's destructor has given up the last share. Cloning
    // adds a share without a second retain, so both counts are 1.
    EXPECT_EQ(g_retains, 1);
    EXPECT_EQ(g_releases, 1);
}

TEST_F(BytesTest, ConstructorArgumentForms) {
    // A null pointer stands for an argument that was not passed, which differs from passing None.
    auto mk = [&](ObjectHeader* src, ObjectHeader* enc, ObjectHeader* err) {
        return show(bytes_new_core(vm(), ctx().bytes_type, src, enc, err));
    };
    OwnedRef three = int_from_i64(3), neg = int_from_i64(-1), zero = int_from_i64(0);
    OwnedRef huge = new_int_u64(uint64_t(1) << 40);
    OwnedRef abc = new_str("abc"), ascii = new_str("ascii"), strict = new_str("strict");
    EXPECT_EQ(mk(three.get(), nullptr, nullptr), R"(b'\x00\x00\x00')");
    EXPECT_EQ(mk(neg.get(), nullptr, nullptr), "!ValueError: negative count");
    EXPECT_EQ(mk(huge.get(), nullptr, nullptr),
              "!OverflowError: cannot fit 'int' into an index-sized integer");
    EXPECT_EQ(bytes_new_core(vm(), ctx().bytes_type, zero.get(), nullptr, nullptr).value(),
              ctx().empty_bytes);
    EXPECT_EQ(mk(abc.get(), nullptr, nullptr), "!TypeError: string argument without an encoding");
    EXPECT_EQ(mk(abc.get(), ascii.get(), nullptr), "b'abc'");
    EXPECT_EQ(mk(three.get(), ascii.get(), nullptr),
              "!TypeError: encoding without a string argument");
    // With a source and errors but no encoding, the message speaks of a string argument even
    // though the source is an int. Without any source, as in the case below, the complaint is
    // about errors instead.
    EXPECT_EQ(mk(three.get(), nullptr, strict.get()),
              "!TypeError: string argument without an encoding");
    EXPECT_EQ(mk(nullptr, nullptr, strict.get()), "!TypeError: errors without a string argument");
    std::vector<OwnedRef> items;
    items.push_back(int_from_i64(1));
    items.push_back(int_from_i64(2));
    // 256 is the first value that does not fit in a byte, so the two valid items before it do not
    // save the call.
    items.push_back(int_from_i64(256));
    OwnedRef bad = new_tuple_from_vec(std::move(items));
    EXPECT_EQ(mk(bad.get(), nullptr, nullptr), "!ValueError: bytes must be in range(0, 256)");
    std::vector<OwnedRef> items2;
    items2.push_back(int_from_i64(104));
    items2.push_back(int_from_i64(105));
    OwnedRef ok = new_tuple_from_vec(std::move(items2));
    EXPECT_EQ(mk(ok.get(), nullptr, nullptr), "b'hi'");
    OwnedRef fl = new_float(1.5);
    EXPECT_EQ(mk(fl.get(), nullptr, nullptr), "!TypeError: cannot convert 'float' object to bytes");
    OwnedRef same = B("xy");
    // An existing bytes object passed to the bytes type itself comes back as the same object, not
    // as a copy.
    EXPECT_EQ(bytes_new_core(vm(), ctx().bytes_type, same.get(), nullptr, nullptr).value(),
              same.get());
}

// Handlers work per code point: the nine UTF-8 bytes of U+00E9, U+20AC and U+1F600 give three
// question marks. surrogateescape turns U+DCFF back into byte 0xff, but cannot handle U+D800. A
// handler name is looked up only once something fails to encode, so "bogus" passes with "abc".
// Encoding names are normalized first, which is why " Utf 8 " works and the failed lookup reports
// no_such_codec.
TEST_F(BytesTest, EncodersWithErrorHandlers) {
    // Some literals are split before a 'b' because a \x escape takes in every hex digit that
    // follows. The \? escapes keep two question marks and a quote from being read as a trigraph.
    struct Case {
        const char* text;  // UTF-8, "\xed\xb3\xbf" style for lone surrogates (WTF-8)
        const char* encoding;
        const char* errors;
        const char* expected;
    } cases[] = {
        {"abc", "UTF-8", nullptr, "b'abc'"},
        {"abc", " Utf 8 ", nullptr, "b'abc'"},
        {"\xc3\xa9", "latin-1", nullptr, R"(b'\xe9')"},
        {"\xe2\x82\xac", "latin-1", "replace", "b'?'"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "ascii", "backslashreplace",
         R"(b'\\xe9\\u20ac\\U0001f600')"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "ascii", "xmlcharrefreplace",
         "b'&#233;&#8364;&#128512;'"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "ascii", "replace", "b'\?\?\?'"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "ascii", "ignore", "b''"},
        {"a\xc3\xa9" "b\xc3\xa9", "ascii", "replace", "b'a?b?'"},
        {"a\xed\xb3\xbf" "b", "utf-8", "surrogateescape", R"(b'a\xffb')"},
        {"a\xed\xa0\x80" "b", "utf-8", "surrogatepass", R"(b'a\xed\xa0\x80b')"},
        {"a\xed\xa0\x80" "b", "utf-8", "replace", "b'a?b'"},
        {"\xc3\xa9", "ascii", nullptr, "!UnicodeEncodeError: ascii"},
        {"\xed\xa0\x80", "ascii", "surrogatepass", "!UnicodeEncodeError: ascii"},
        {"\xed\xb2\x80\xed\xa0\x80", "utf-8", "surrogateescape", "!UnicodeEncodeError: utf-8"},
        {"\xc3\xa9", "ascii", "bogus", "!LookupError: unknown error handler name 'bogus'"},
        {"abc", "ascii", "bogus", "b'abc'"},
        {"abc", "no such codec", nullptr, "!LookupError: unknown encoding: no_such_codec"},
    };
    for (const Case& c : cases) {
        OwnedRef s = str_object_from_wtf8(std::string(c.text));
        // A null handler behaves as strict: the cases without one expect a UnicodeEncodeError as
        // soon as a character does not fit.
        OwnedRef errors = c.errors ? new_str(c.errors) : OwnedRef();
        EXPECT_EQ(show(str_encode(vm(), s.get(), c.encoding, errors.get())), c.expected)
            << c.text << " " << c.encoding << " " << (c.errors ? c.errors : "");
    }
}

TEST_F(BytesTest, EncodeErrorCarriesTheRun) {
    // "x", U+DC80, U+D800: surrogateescape encodes the first surrogate and
    // fails on the second, which starts a run of its own.
    OwnedRef s = str_object_from_wtf8(std::string("x\xed\xb2\x80\xed\xa0\x80"));
    OwnedRef errors = new_str("surrogateescape");
    ObjResult r = str_encode(vm(), s.get(), "utf-8", errors.get());
    ASSERT_TRUE(r.is_err());
    OwnedRef args = exception_args(r.err());
    // The five arguments are the encoding, the source object, the start, the end and the reason.
    ASSERT_EQ(tuple_len(args.get()), 5u);
    EXPECT_EQ(as_wtf8(tuple_item(args.get(), 0)), "utf-8");
    EXPECT_EQ(tuple_item(args.get(), 1), s.get());
    int64_t start = -1, end = -1;
    ASSERT_TRUE(int_to_i64(tuple_item(args.get(), 2), start));
    ASSERT_TRUE(int_to_i64(tuple_item(args.get(), 3), end));
    // Positions count code points, not bytes: 'x' is 0, U+DC80 is 1 and U+D800 is 2, although
    // U+D800 begins at byte 4 of the stored text. The end is exclusive.
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(as_wtf8(tuple_item(args.get(), 4)), "surrogates not allowed");

    OwnedRef e = str_object_from_wtf8(std::string("ab\xc3\xa9"));
    ObjResult a = str_encode(vm(), e.get(), "ASCII", nullptr);
    ASSERT_TRUE(a.is_err());
    OwnedRef aargs = exception_args(a.err());
    // The error carries the normalized encoding name, not the "ASCII" the caller passed.
    EXPECT_EQ(as_wtf8(tuple_item(aargs.get(), 0)), "ascii");
    EXPECT_EQ(as_wtf8(tuple_item(aargs.get(), 4)), "ordinal not in range(128)");
}

TEST_F(BytesTest, MemoryErrorPoolServesSixteenObjects) {
    // The pool was filled at start-up: sixteen objects come from it, the
    // seventeenth is allocated, and dropping them all refills the pool.
    ASSERT_EQ(memory_error_pool_count(), 16u);
    std::vector<OwnedRef> taken;
    for (int i = 0; i < 17; ++i) taken.push_back(new_memory_error(vm()).take());
    EXPECT_EQ(memory_error_pool_count(), 0u);
    for (auto& e : taken) EXPECT_EQ(e->type_obj(), ctx().exc_MemoryError);
    taken.clear();
    // Seventeen objects are dropped but the pool keeps only sixteen.
    EXPECT_EQ(memory_error_pool_count(), 16u);

    // A reused object has every field of its previous use cleared.
    {
        PyErr e = new_memory_error(vm());
        auto* p = payload_of<PyBaseException>(e.get());
        // Declared after e, so it is destroyed first: the lock is released before the exception is
        // dropped and goes back to the pool.
        WriteGuard g(p->lock);
        p->suppress_context = true;
        // release() hands the reference over to the raw field, so the exception owns the string
        // from here on and has to drop it when it is cleared.
        p->cause = new_str("cause").release();
    }
    PyErr again = new_memory_error(vm());
    auto* p = payload_of<PyBaseException>(again.get());
    OwnedRef args = exception_args(again.get());
    EXPECT_EQ(tuple_len(args.get()), 0u);
    EXPECT_EQ(p->cause, nullptr);
    EXPECT_EQ(p->traceback, nullptr);
    EXPECT_EQ(p->notes, nullptr);
    EXPECT_FALSE(p->suppress_context);

    // A negative size is reported as a MemoryError, while zero succeeds with an empty string.
    CallResult<std::string> neg = alloc_bytes_or_memory_error(vm(), -1);
    ASSERT_TRUE(neg.is_err());
    EXPECT_EQ(neg.err()->type_obj(), ctx().exc_MemoryError);
    CallResult<std::string> none = alloc_bytes_or_memory_error(vm(), 0);
    EXPECT_TRUE(none.ok() && none.value().empty());
}

TEST_F(BytesTest, LongChainOfMemoryErrorsDropsWithoutDeepRecursion) {
    // MemoryErrors have a dropping path of their own (back into the pool):
    // a long __context__ chain of them is released with bounded nesting.
    OwnedRef head;
    // Each new error takes the previous one as its context, and head then moves on to the new one,
    // so in the end head alone keeps all 200000 alive. The first round passes a null context.
    for (int i = 0; i < 200000; ++i) {
        OwnedRef e = new_memory_error(vm()).take();
        exception_set_context(e.get(), head.get());
        head = std::move(e);
    }
    // Dropping the newest error sets off the release of the whole chain. One nested call per link
    // would risk exhausting the stack. Only sixteen of the objects can stay in the pool
    // afterwards.
    head.reset();
    EXPECT_EQ(memory_error_pool_count(), 16u);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Threads taking MemoryError objects from the pool and dropping them again
// at the same time: every object is whole, and the pool never holds more
// than sixteen.
TEST(MemoryErrorPoolThread, ConcurrentTakeAndReturn) {
    CoreContext& ctx = global_context();
    init_container_singletons(ctx);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ctx] {
            ScopedTestVm tvm;
            for (int i = 0; i < 500; ++i) {
                std::vector<OwnedRef> held;
                // Four threads holding six each want up to 24 objects, more than the pool has, so
                // taking from the pool and allocating can happen side by side.
                for (int k = 0; k < 6; ++k) held.push_back(new_memory_error(tvm.vm()).take());
                for (OwnedRef& e : held) {
                    ASSERT_EQ(e->type_obj(), ctx.exc_MemoryError);
                    OwnedRef args = exception_args(e.get());
                    ASSERT_EQ(tuple_len(args.get()), 0u);
                }
            }
        });
    // The counts are read only after every thread has finished, when nothing takes or returns
    // objects any more.
    for (auto& th : threads) th.join();
    EXPECT_LE(memory_error_pool_count(), 16u);
    // After the very last take nothing leaves the pool, and the thread that made it still has six
    // objects to give back, so at least six must be there.
    EXPECT_GE(memory_error_pool_count(), 6u);
}

}  // namespace
}  // namespace dz
