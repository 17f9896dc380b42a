// close() of a buffered stream while another thread holds the stream in a
// raw write that does not return (a pipe nobody reads): close gives up
// after its bound with TimeoutError, closes nothing and loses nothing; once
// the write can finish, a second close flushes the rest and closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/bootstrap/context.h"
#include "runtime/call/call.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "types/bytes/bytes.h"
#include "types/io/io_internal.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

using namespace std::chrono_literals;

bool attr_is_true(VirtualMachine& vm, ObjectHeader* o, const char* name) {
    ObjResult r = get_attr_str(vm, o, name);
    return r.ok() && r.value() == vm.ctx->true_value;
}

TEST(BufferedCloseThread, CloseGivesUpOnAWriteThatNeverReturnsAndLosesNothing) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    io::set_buffered_close_wait(300ms);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int pipe_size = ::fcntl(fds[0], F_GETPIPE_SZ);
    ASSERT_GT(pipe_size, 0);

    OwnedRef fd = int_from_i64(fds[1]);
    OwnedRef mode = new_str("w");
    ObjectHeader* raw_argv[] = {fd.get(), mode.get()};
    ObjResult raw = call_object(vm, io::io_classes().fileio, raw_argv, 2, nullptr);
    ASSERT_TRUE(raw.ok());
    OwnedRef size = int_from_i64(64);
    ObjectHeader* buf_argv[] = {raw.value(), size.get()};
    ObjResult made = call_object(vm, io::io_classes().buffered_writer, buf_argv, 2, nullptr);
    ASSERT_TRUE(made.ok());
    OwnedRef stream = made.take();

    // "head" waits in the buffer; the other thread's write sends it and then
    // more than the pipe holds, so it blocks holding the stream's lock.
    const std::string head = "head";
    std::string big(4 * static_cast<size_t>(pipe_size) + 10, 'x');
    for (size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>('a' + i / 1000 % 26);
    OwnedRef head_bytes = new_bytes(head);
    ObjectHeader* head_argv[] = {head_bytes.get()};
    ASSERT_TRUE(call_method_by_name(vm, stream.get(), "write", head_argv, 1).ok());

    std::atomic<bool> write_ok{false};
    std::thread writer([&] {
        ScopedTestVm t;
        OwnedRef data = new_bytes(big);
        ObjectHeader* argv[] = {data.get()};
        ObjResult r = call_method_by_name(t.vm(), stream.get(), "write", argv, 1);
        int64_t n = -1;
        write_ok = r.ok() && int_to_i64(r.value(), n) && n == static_cast<int64_t>(big.size());
    });
    // The drain starts once the close has been checked, or after 20 s so that
    // a close that never returns fails the test instead of hanging it.
    std::atomic<bool> checked{false};
    std::string received;
    std::thread drain([&] {
        for (int i = 0; i < 2000 && !checked.load(); ++i) std::this_thread::sleep_for(10ms);
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0) break;
            received.append(chunk, static_cast<size_t>(n));
        }
    });
    // The pipe is full when its content stops growing near its capacity (the
    // small first write leaves part of one page unused).
    int queued = 0, before = -1;
    for (int i = 0; i < 1000 && !(queued == before && queued > pipe_size - 8192); ++i) {
        before = queued;
        std::this_thread::sleep_for(10ms);
        if (::ioctl(fds[0], FIONREAD, &queued) != 0) break;
    }
    EXPECT_GT(queued, pipe_size - 8192);

    auto start = std::chrono::steady_clock::now();
    ObjResult closed = call_method0(vm, stream.get(), "close");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed.is_err() && exception_matches(closed.err(), vm.ctx->exc_TimeoutError));
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);
    EXPECT_FALSE(attr_is_true(vm, stream.get(), "closed"));
    EXPECT_FALSE(attr_is_true(vm, raw.value(), "closed"));
    checked = true;

    writer.join();
    EXPECT_TRUE(write_ok.load());
    // Now the lock is free: close flushes the tail and closes the pipe, which
    // ends the drain.
    EXPECT_TRUE(call_method0(vm, stream.get(), "close").ok());
    EXPECT_TRUE(attr_is_true(vm, stream.get(), "closed"));
    drain.join();
    ::close(fds[0]);
    EXPECT_EQ(received.size(), head.size() + big.size());
    EXPECT_TRUE(received == head + big);
    io::set_buffered_close_wait(10s);
}

}  // namespace
}  // namespace dz
