// What the start-up sees of sys before the standard streams exist: the
// bootstrap standard error writes UTF-8 bytes straight to descriptor 2,
// sys_stderr reports a missing stream, and a sys module can be made without
// an interpreter record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modules/sys/sys_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

// Runs `body` with descriptor 2 sent into a pipe; returns what was written.
template <class F>
std::string capture_fd2(F&& body) {
    int p[2];
    if (::pipe(p) != 0) return "<pipe failed>";
    int saved = ::dup(2);
    ::dup2(p[1], 2);
    // Nothing reads the pipe until body returns, so body may write no more than the pipe holds; a
    // blocking write beyond that would never finish.
    body();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(p[1]);
    // Both write ends, p[1] and its copy on descriptor 2, are closed by now. While one stayed
    // open, the read loop would wait for more instead of getting 0 at the end.
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    ::close(p[0]);
    return out;
}

TEST(SysBootstrap, StderrWritesUtf8BytesAndCountsThem) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    OwnedRef err = new_bootstrap_stderr(vm);
    EXPECT_EQ(type_short_name(err->type_obj()), "_BootstrapStderr");
    int64_t count = -1;
    std::string written = capture_fd2([&] {
        // A failed ASSERT returns from the lambda only, so capture_fd2 still restores descriptor
        // 2, and count stays -1 and fails the check below.
        ObjResult r = write_to_file(vm, err.get(), "\xc3\xa9");  // one two-byte character
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(int_to_i64(r.value(), count));
    });
    // The result counts bytes; a count of characters would be 1.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(written, "\xc3\xa9");
    // Anything but a str is refused.
    OwnedRef n = new_int_i32(5);
    ObjectHeader* argv[1] = {n.get()};
    EXPECT_TRUE(call_method_by_name(vm, err.get(), "write", argv, 1).is_err());
}

TEST(SysBootstrap, SysModuleWithoutInterpreterAndLostStderr) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    EXPECT_TRUE(sys_stderr(vm).is_err());  // no sys module at all
    OwnedRef sys = make_sys_module(vm);
    vm.sys_module = sys.get();
    OwnedRef modules = new_dict_object();
    ASSERT_TRUE(set_attr(vm, sys.get(), intern_str("modules"), modules.get()).ok());
    // make_sys_module has already put a stream in sys.stderr, which is why the attribute can be
    // deleted further down.
    ObjResult err = sys_stderr(vm);
    ASSERT_TRUE(err.ok());
    EXPECT_EQ(type_short_name(err.value()->type_obj()), "_BootstrapStderr");
    ObjResult maxsize = get_attr_str(vm, sys.get(), "maxsize");
    int64_t v = 0;
    ASSERT_TRUE(maxsize.ok() && int_to_i64(maxsize.value(), v));
    EXPECT_EQ(v, 2147483647);
    // Removes the attribute but leaves the module, a different case from the call made before sys
    // existed.
    ASSERT_TRUE(del_attr(vm, sys.get(), intern_str("stderr")).ok());
    ObjResult lost = sys_stderr(vm);
    ASSERT_TRUE(lost.is_err());
    OwnedRef exc = lost.take_err().take();
    EXPECT_TRUE(exception_matches(exc.get(), vm.ctx->exc_RuntimeError));
    ObjResult text = object_str(vm, exc.get());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(as_wtf8(text.value()), "lost sys.stderr");
    // sys is released before scoped when the test ends, so the VM's pointer is cleared first.
    vm.sys_module = nullptr;
}

// A method call on `obj` by name with positional arguments.
ObjResult call(VirtualMachine& vm, ObjectHeader* obj, const char* name, std::vector<ObjectHeader*> argv = {}) {
    return call_method_by_name(vm, obj, name, argv.data(), argv.size());
}

// Folds a result into one string to compare: a value gives its repr, so a str comes back in
// quotes, and an error gives a prefix and its message without the exception class.
std::string text_of(VirtualMachine& vm, ObjResult r) {
    if (r.is_err()) {
        OwnedRef e = r.take_err().take();
        ObjResult s = object_str(vm, e.get());
        return std::string("raised: ") + (s.ok() ? std::string(as_wtf8(s.value())) : "?");
    }
    ObjResult s = object_repr(vm, r.value());
    return s.ok() ? std::string(as_wtf8(s.value())) : "?";
}

TEST(SysBootstrap, SandboxStdioStreams) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    OwnedRef in = new_sandbox_stdio(vm, 0, "<stdin>", "r");
    OwnedRef err = new_sandbox_stdio(vm, 2, "<stderr>", "w");
    EXPECT_EQ(type_short_name(in->type_obj()), "_SandboxStdio");
    OwnedRef s = new_str("x");
    // The mode given at creation fixes the direction: the r stream refuses write and the w stream
    // refuses readline.
    EXPECT_EQ(text_of(vm, call(vm, in.get(), "write", {s.get()})), "raised: not writable");
    EXPECT_EQ(text_of(vm, call(vm, err.get(), "readline")), "raised: not readable");
    struct Case {
        ObjectHeader* stream;
        const char* attr;
        const char* want;
    } cases[] = {
        {in.get(), "name", "'<stdin>'"},       {in.get(), "mode", "'r'"},
        {in.get(), "errors", "'strict'"},      {err.get(), "errors", "'backslashreplace'"},
        {err.get(), "encoding", "'utf-8'"},    {err.get(), "closed", "False"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(vm, get_attr_str(vm, c.stream, c.attr)), c.want) << c.attr;
    EXPECT_EQ(text_of(vm, call(vm, in.get(), "readable")), "True");
    EXPECT_EQ(text_of(vm, call(vm, err.get(), "writable")), "True");
    EXPECT_EQ(text_of(vm, call(vm, err.get(), "fileno")), "2");
    int64_t count = -1;
    OwnedRef two = new_str("\xc3\xa9!");
    std::string written = capture_fd2([&] {
        ObjResult r = call(vm, err.get(), "write", {two.get()});
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(int_to_i64(r.value(), count));
    });
    // Three bytes for two characters: two for the accented letter and one for the exclamation
    // mark.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(written, "\xc3\xa9!");
    // Another class's instance is refused by the methods.
    OwnedRef boot = new_bootstrap_stderr(vm);
    // The method is looked up on the class, so boot is passed as the explicit self and the method
    // has to check its type. The temporary vector lives until the call returns.
    ObjResult bad = call_method_by_name(vm, sandbox_stdio_class(), "fileno", std::vector<ObjectHeader*>{boot.get()}.data(), 1);
    EXPECT_TRUE(bad.is_err());
}

TEST(SysBootstrap, ProcessArgumentsDecodeLosslessly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff", "bad\xed\xb3\xbf"},                  // 0xFF -> U+DCFF
        {"\xc3", "\xed\xb3\x83"},                         // truncated sequence
        {"\xed\xa0\x80", "\xed\xb3\xad\xed\xb2\xa0\xed\xb2\x80"},  // an encoded surrogate is not UTF-8
        {"\xf0\x9f\x98\x80x", "\xf0\x9f\x98\x80x"},
    };
    // A byte that cannot be decoded becomes U+DC00 plus its value, three bytes in the output: 0xC3
    // gives U+DCC3, ed b3 83. The encoded surrogate ed a0 80 is refused byte by byte, so it gives
    // three characters. This test has made no VM yet; the conversion works on plain strings.
    for (const Case& c : cases) EXPECT_EQ(surrogateescape_text(c.in), c.out);
    // The result is a str whose characters map back to the bytes.
    ScopedTestVm scoped;
    OwnedRef s = str_object_from_wtf8(surrogateescape_text("a\x80"));
    CallResult<int64_t> len = object_len(scoped.vm(), s.get());
    ASSERT_TRUE(len.ok());
    // The converted text is four bytes long, one for a and three for U+DC80, but the length counts
    // characters.
    EXPECT_EQ(len.value(), 2);
}

}  // namespace
}  // namespace dz
