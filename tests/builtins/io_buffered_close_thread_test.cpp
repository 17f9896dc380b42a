// close() of a buffered stream, or of a text wrapper over one, while another
// thread holds the stream in a raw write that does not return (a pipe nobody
// reads): close gives up after its bound with TimeoutError, closes nothing
// and loses nothing; once the write can finish, a second close flushes the
// rest and closes.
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

ObjResult call1(VirtualMachine& vm, ObjectHeader* o, const char* name, ObjectHeader* arg) {
    ObjectHeader* argv[] = {arg};
    return call_method_by_name(vm, o, name, argv, 1);
}

// A BufferedWriter (64-byte buffer) over a FileIO on the write end of a
// pipe, a thread stuck in a write of more than the pipe holds, and a drain
// that reads the pipe to its end once the test has made its checks (or
// after 20 s, so that a close that never returns fails the test instead of
// hanging it).
class StuckWriter {
public:
    explicit StuckWriter(VirtualMachine& vm) : vm_(vm) {
        io::set_buffered_close_wait(300ms);
        EXPECT_EQ(::pipe(fds_), 0);
        pipe_size_ = ::fcntl(fds_[0], F_GETPIPE_SZ);
        OwnedRef fd = int_from_i64(fds_[1]);
        OwnedRef mode = new_str("w");
        ObjectHeader* raw_argv[] = {fd.get(), mode.get()};
        ObjResult raw = call_object(vm, io::io_classes().fileio, raw_argv, 2, nullptr);
        EXPECT_TRUE(raw.ok());
        raw_ = raw.take();
        OwnedRef size = int_from_i64(64);
        ObjectHeader* buf_argv[] = {raw_.get(), size.get()};
        ObjResult made = call_object(vm, io::io_classes().buffered_writer, buf_argv, 2, nullptr);
        EXPECT_TRUE(made.ok());
        buffered_ = made.take();
        big_.assign(4 * static_cast<size_t>(pipe_size_) + 10, 'x');
        for (size_t i = 0; i < big_.size(); i += 1000) big_[i] = static_cast<char>('a' + i / 1000 % 26);
    }
    ~StuckWriter() { io::set_buffered_close_wait(10s); }

    ObjectHeader* buffered() const { return buffered_.get(); }
    ObjectHeader* raw() const { return raw_.get(); }
    const std::string& big() const { return big_; }

    // Starts the stuck write and returns once the pipe is full: its content
    // stops growing near its capacity (a small first write leaves part of
    // one page unused).
    void start() {
        writer_ = std::thread([this] {
            ScopedTestVm t;
            OwnedRef data = new_bytes(big_);
            ObjResult r = call1(t.vm(), buffered_.get(), "write", data.get());
            int64_t n = -1;
            write_ok_ = r.ok() && int_to_i64(r.value(), n) && n == static_cast<int64_t>(big_.size());
        });
        drain_ = std::thread([this] {
            for (int i = 0; i < 2000 && !checked_.load(); ++i) std::this_thread::sleep_for(10ms);
            char chunk[65536];
            for (;;) {
                ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
                if (n <= 0) break;
                received_.append(chunk, static_cast<size_t>(n));
            }
        });
        int queued = 0, before = -1;
        for (int i = 0; i < 1000 && !(queued == before && queued > pipe_size_ - 8192); ++i) {
            before = queued;
            std::this_thread::sleep_for(10ms);
            if (::ioctl(fds_[0], FIONREAD, &queued) != 0) break;
        }
        EXPECT_GT(queued, pipe_size_ - 8192);
    }
    // Lets the stuck write finish; true when it wrote everything.
    bool unblock() {
        checked_ = true;
        writer_.join();
        return write_ok_.load();
    }
    // Everything that went through the pipe, once the write end is closed.
    std::string received() {
        drain_.join();
        ::close(fds_[0]);
        return received_;
    }

private:
    VirtualMachine& vm_;
    int fds_[2] = {-1, -1};
    int pipe_size_ = 0;
    OwnedRef raw_, buffered_;
    std::string big_, received_;
    std::thread writer_, drain_;
    std::atomic<bool> write_ok_{false}, checked_{false};
};

// Runs close on `stream`, expecting TimeoutError after the bound.
void expect_close_times_out(VirtualMachine& vm, ObjectHeader* stream) {
    auto start = std::chrono::steady_clock::now();
    ObjResult closed = call_method0(vm, stream, "close");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(closed.is_err() && exception_matches(closed.err(), vm.ctx->exc_TimeoutError));
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);
    EXPECT_FALSE(attr_is_true(vm, stream, "closed"));
}

TEST(BufferedCloseThread, CloseGivesUpOnAWriteThatNeverReturnsAndLosesNothing) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    StuckWriter pipe(vm);
    // "head" waits in the buffer; the stuck write sends it first.
    OwnedRef head = new_bytes("head");
    ASSERT_TRUE(call1(vm, pipe.buffered(), "write", head.get()).ok());
    pipe.start();
    expect_close_times_out(vm, pipe.buffered());
    EXPECT_FALSE(attr_is_true(vm, pipe.raw(), "closed"));
    EXPECT_TRUE(pipe.unblock());
    // The lock is free now: close flushes the tail and closes the pipe.
    EXPECT_TRUE(call_method0(vm, pipe.buffered(), "close").ok());
    EXPECT_TRUE(attr_is_true(vm, pipe.buffered(), "closed"));
    EXPECT_TRUE(pipe.received() == "head" + pipe.big());
}

TEST(BufferedCloseThread, TextCloseKeepsItsPendingTextWhenTheBufferStaysBusy) {
    ScopedTestVm scoped;
    VirtualMachine& vm = scoped.vm();
    StuckWriter pipe(vm);
    OwnedRef encoding = new_str("utf-8");
    ObjectHeader* argv[] = {pipe.buffered(), encoding.get()};
    ObjResult made = call_object(vm, io::io_classes().textiowrapper, argv, 2, nullptr);
    ASSERT_TRUE(made.ok());
    OwnedRef text = made.take();
    OwnedRef tail = new_str("tail\u00e9");
    ASSERT_TRUE(call1(vm, text.get(), "write", tail.get()).ok());
    pipe.start();
    expect_close_times_out(vm, text.get());
    EXPECT_TRUE(pipe.unblock());
    EXPECT_TRUE(call_method0(vm, text.get(), "close").ok());
    EXPECT_TRUE(attr_is_true(vm, pipe.raw(), "closed"));
    EXPECT_TRUE(pipe.received() == pipe.big() + "tail\xc3\xa9");
}

}  // namespace
}  // namespace dz
