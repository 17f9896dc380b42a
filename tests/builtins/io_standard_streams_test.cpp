// The standard streams that the start-up installs in sys: their layers,
// names, modes, error handlers and buffering, and that closing them leaves
// descriptors 0, 1 and 2 open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "modules/io/io_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"

namespace dz {
namespace {

// Makes the three standard streams and reads their settings back through Python attributes, then
// closes them and checks that the descriptors survive. The helper follows a dotted attribute path
// and returns the repr of the last object, so strings compare with their quotes and flags as True
// or False. A failed lookup or repr gives an error marker, which fails the comparison instead of
// stopping the test.
std::string attr_text(VirtualMachine& vm, ObjectHeader* o, const char* path) {
    OwnedRef cur = OwnedRef::borrow(o);
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        // For buffer.raw.name the dot is found at 6, then at 10, and start moves 0, 7, 11; the
        // third search finds none, so the rest of the string is the last name and the loop ends.
        size_t dot = p.find('.', start);
        std::string name = p.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        ObjResult next = get_attr_str(vm, cur.get(), name);
        if (!next.ok()) return "<error>";
        cur = next.take();
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    ObjResult r = object_repr(vm, cur.get());
    return r.ok() ? std::string(as_wtf8(r.value())) : "<error>";
}

TEST(IoStandardStreams, LayersNamesAndSettings) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    CallResult<StandardStreams> made = make_standard_streams(vm);
    ASSERT_TRUE(made.ok());
    // s owns the streams for the whole test; the cases hold plain pointers to them.
    StandardStreams s = made.take();
    struct Case {
        ObjectHeader* stream;
        const char* raw_name;
        const char* mode;
        const char* errors;
        const char* buffer_class;
        int fd;
    } cases[] = {
        {s.stdin_stream.get(), "'<stdin>'", "'r'", "'surrogateescape'", "BufferedReader", 0},
        {s.stdout_stream.get(), "'<stdout>'", "'w'", "'surrogateescape'", "BufferedWriter", 1},
        {s.stderr_stream.get(), "'<stderr>'", "'w'", "'backslashreplace'", "BufferedWriter", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fd);
        EXPECT_EQ(type_short_name(c.stream->type_obj()), "TextIOWrapper");
        EXPECT_EQ(attr_text(vm, c.stream, "buffer.raw.name"), c.raw_name);
        EXPECT_EQ(attr_text(vm, c.stream, "name"), c.raw_name);
        EXPECT_EQ(attr_text(vm, c.stream, "mode"), c.mode);
        EXPECT_EQ(attr_text(vm, c.stream, "errors"), c.errors);
        EXPECT_EQ(attr_text(vm, c.stream, "encoding"), "'utf-8'");
        EXPECT_EQ(attr_text(vm, c.stream, "write_through"), "False");
        EXPECT_EQ(attr_text(vm, c.stream, "buffer.raw.closefd"), "False");
        ObjResult buf = get_attr_str(vm, c.stream, "buffer");
        ASSERT_TRUE(buf.ok());
        EXPECT_EQ(type_short_name(buf.value()->type_obj()), c.buffer_class);
        bool tty = ::isatty(c.fd) == 1;
        // Standard error is line buffered even into a pipe or file; the other two only when their
        // descriptor is a terminal, so the expected value depends on how the test is run.
        EXPECT_EQ(attr_text(vm, c.stream, "line_buffering"), (tty || c.fd == 2) ? "True" : "False");
    }
    // Closing the streams leaves the descriptors open.
    for (const Case& c : cases) {
        ObjResult r = call_method0(vm, c.stream, "close");
        EXPECT_TRUE(r.ok());
        // F_GETFD returns -1 for a closed descriptor, so another result shows it is still open.
        EXPECT_NE(::fcntl(c.fd, F_GETFD), -1) << c.fd;
    }
}

}  // namespace
}  // namespace dz
