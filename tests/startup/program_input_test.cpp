// Reading the program from a descriptor (the 64 MiB bound) and telling
// source text from marshalled data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "main/startup.h"

namespace dz {
namespace {

// Feeds `n` bytes of `fill` through a pipe and reads them as the program.
ProgramRead read_through_pipe(size_t n, std::string& out) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([fd = fds[1], n] {
        std::string chunk(1 << 16, '#');
        size_t left = n;
        while (left > 0) {
            ssize_t w = ::write(fd, chunk.data(), std::min(left, chunk.size()));
            if (w <= 0) break;  // the reader stopped early
            left -= static_cast<size_t>(w);
        }
        ::close(fd);
    });
    ProgramRead r = read_program(fds[0], out);
    ::close(fds[0]);
    writer.join();
    return r;
}

TEST(ProgramInputTest, SizeLimits) {
    std::string out;
    EXPECT_EQ(read_through_pipe(0, out), ProgramRead::Empty);
    EXPECT_EQ(read_through_pipe(5, out), ProgramRead::Ok);
    EXPECT_EQ(out, "#####");
    EXPECT_EQ(read_through_pipe(kMaxProgramBytes, out), ProgramRead::Ok);
    EXPECT_EQ(out.size(), size_t(64) << 20);
    EXPECT_EQ(read_through_pipe(kMaxProgramBytes + 1, out), ProgramRead::TooLong);
    EXPECT_TRUE(out.empty());
}

TEST(ProgramInputTest, PayloadKinds) {
    struct Case {
        std::string bytes;
        PayloadKind kind;
    } cases[] = {
        {"print(1)\n", PayloadKind::Source},
        {"class C: pass\n", PayloadKind::Source},          // 'c' without the flag is text
        {"\xEF\xBB\xBFprint(1)\n", PayloadKind::Source},   // byte-order mark
        {"\xE3\x81\x82 = 1\n", PayloadKind::Source},       // a UTF-8 identifier starting with 0xE3
        {std::string("\xE3\x00\x00\x00\x00", 5), PayloadKind::Marshalled},  // code object
        {std::string("\xE9\x05\x00\x00\x00", 5), PayloadKind::Marshalled},  // int 5
        {"\xFF\xFE", PayloadKind::Neither},
        {"\xC0\x80", PayloadKind::Neither},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_payload(c.bytes), c.kind) << c.bytes;
}

}  // namespace
}  // namespace dz
