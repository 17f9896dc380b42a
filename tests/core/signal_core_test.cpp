// The signal core: marks recorded by the OS-level handler, the pending bit
// of the evaluation loop, the wakeup descriptor, and the servicing of marks
// through the handler table at a safe point.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/native_function.h"
#include "runtime/object/core_api.h"
#include "runtime/signals/signals.h"
#include "tests/core/type_test_util.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

// What the recording handlers saw: (signum, frame is None) in call order.
std::vector<std::pair<int64_t, bool>> g_calls;
// Signal the recording handler raises for (0: never), and one it sends
// itself while running (0: none).
int g_raise_on = 0;
int g_nested = 0;

// Each call is logged in g_calls before anything else can go wrong, so a run that raises still
// counts. Tests rely on this when they expect an error and one recorded call. The nested signal is
// sent before the raise check.
ObjResult record_handler(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 2);
    OwnedRef num = b.required();
    OwnedRef frame = b.required();
    DZ_CHECK(b.finish());
    int64_t n = 0;
    (void)int_to_i64(num.get(), n);
    g_calls.emplace_back(n, frame.get() == vm.ctx->none_value);
    if (g_nested) {
        int s = g_nested;
        // Cleared before the signal is sent, so the handler's later run for that nested signal
        // finds 0 and does not send another.
        g_nested = 0;
        on_os_signal(s);
        // A nested service only re-arms the pending bit.
        VoidResult r = check_signals(vm);
        if (r.is_err()) return r.take_err();
    }
    // Signal 0 is ignored by on_os_signal, so the default of 0 in g_raise_on matches no delivered
    // signal.
    if (n == g_raise_on) return new_runtime_error(vm, "handler raised");
    return OwnedRef::borrow(vm.ctx->none_value);
}

const PyMethodDef kRecordDef = {"record", &record_handler, methflags::FASTCALL, nullptr};

// The marks, pending flags, wakeup descriptor and g_ variables are globals that outlive a single
// test, so the fixture resets the signal state on both sides of each one. The table belongs to the
// fixture, and the thread holds just a pointer to it. Tests fill the table themselves, because the
// constructor creates the handler without registering it.
class SignalCoreTest : public testing::TypesTest {
protected:
    SignalCoreTest() {
        reset_signal_state_after_fork();
        g_calls.clear();
        g_raise_on = 0;
        g_nested = 0;
        set_thread_signal_handlers(&table);
        handler = new_builtin_function(vm, &kRecordDef, OwnedRef());
    }
    ~SignalCoreTest() override {
        // The destructor body runs before the members are destroyed, so the thread lets go of the
        // table while it still exists.
        set_thread_signal_handlers(nullptr);
        reset_signal_state_after_fork();
    }
    // Masks out one bit, so other kinds of pending work in the same flags do not affect the
    // answer.
    bool pending() const { return pending_work_flags.load() & kPendingSignal; }
    SignalHandlerTable table;
    OwnedRef handler;
};

TEST_F(SignalCoreTest, OsHandlerMarksTheSignalAndSetsThePendingBit) {
    on_os_signal(SIGUSR1);
    EXPECT_EQ(signal_triggers[SIGUSR1].load(), 1);
    EXPECT_EQ(signal_triggers[SIGUSR2].load(), 0);
    EXPECT_TRUE(pending());
    // Out-of-range numbers are ignored, not written outside the table.
    on_os_signal(0);
    on_os_signal(kSignalCount);
    EXPECT_EQ(signal_triggers[0].load(), 0);
}

TEST_F(SignalCoreTest, RealSignalReachesTheTableThroughSigaction) {
    table.exchange(SIGUSR2, OwnedRef::borrow(handler.get()));
    struct sigaction sa {}, old{};
    sa.sa_handler = &on_os_signal;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
    // raise() returns after the handler has run on the calling thread, so the mark can be checked
    // at once without waiting.
    ASSERT_EQ(raise(SIGUSR2), 0);
    sigaction(SIGUSR2, &old, nullptr);
    EXPECT_TRUE(pending());
    ASSERT_TRUE(check_signals(vm).ok());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].first, SIGUSR2);
    EXPECT_TRUE(g_calls[0].second);
    EXPECT_FALSE(pending());
    EXPECT_EQ(signal_triggers[SIGUSR2].load(), 0);
}

TEST_F(SignalCoreTest, HandlersRunLowestNumberFirstAndSkipNonCallables) {
    table.exchange(SIGTERM, OwnedRef::borrow(handler.get()));
    table.exchange(SIGHUP, OwnedRef::borrow(handler.get()));
    table.exchange(SIGUSR1, new_int_i32(1));  // SIG_IGN: not called
    // Sent in an order unlike the expected one: SIGTERM (15) goes first and SIGHUP (1) third, yet
    // SIGHUP must be handled first.
    for (int s : {SIGTERM, SIGUSR1, SIGHUP, SIGUSR2}) on_os_signal(s);  // SIGUSR2: empty entry
    ASSERT_TRUE(check_signals(vm).ok());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].first, SIGHUP);
    EXPECT_EQ(g_calls[1].first, SIGTERM);
    // Marks whose entry is an int or empty are consumed as well, though no handler ran for them.
    for (int s : {SIGTERM, SIGUSR1, SIGHUP, SIGUSR2}) EXPECT_EQ(signal_triggers[s].load(), 0) << s;
    // Nothing pending: a second safe point does nothing.
    ASSERT_TRUE(check_signals(vm).ok());
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(SignalCoreTest, RaisingHandlerLeavesLaterMarksForTheNextSafePoint) {
    table.exchange(SIGHUP, OwnedRef::borrow(handler.get()));
    table.exchange(SIGTERM, OwnedRef::borrow(handler.get()));
    // SIGHUP (1) is served before SIGTERM (15), so the raise happens while the SIGTERM mark is
    // still waiting. The second check_signals call then runs SIGTERM, which does not match
    // g_raise_on and succeeds.
    g_raise_on = SIGHUP;
    on_os_signal(SIGTERM);
    on_os_signal(SIGHUP);
    VoidResult r = check_signals(vm);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(testing::err_text(vm, r.err()), "handler raised");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(pending());
    EXPECT_EQ(signal_triggers[SIGTERM].load(), 1);
    ASSERT_TRUE(check_signals(vm).ok());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].first, SIGTERM);
}

TEST_F(SignalCoreTest, SignalDuringAHandlerRunsAfterItNotInsideIt) {
    table.exchange(SIGHUP, OwnedRef::borrow(handler.get()));
    table.exchange(SIGINT, OwnedRef::borrow(handler.get()));
    g_nested = SIGHUP;  // lower than SIGINT: the running loop has passed it
    on_os_signal(SIGINT);
    // The handler for SIGINT (2) marks SIGHUP (1) and calls check_signals itself. That inner call
    // returns ok without running anything, so one call is recorded here, and the pending bit makes
    // the next check_signals run SIGHUP.
    ASSERT_TRUE(check_signals(vm).ok());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].first, SIGINT);
    EXPECT_TRUE(pending());
    ASSERT_TRUE(check_signals(vm).ok());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].first, SIGHUP);
}

TEST_F(SignalCoreTest, ThreadWithoutATableLeavesThePendingBit) {
    set_thread_signal_handlers(nullptr);
    // The entry is filled in, but the thread no longer points at this table, so check_signals does
    // not find the handler.
    table.exchange(SIGHUP, OwnedRef::borrow(handler.get()));
    on_os_signal(SIGHUP);
    ASSERT_TRUE(check_signals(vm).ok());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(pending());
}

// The loop's safe point runs the handlers on a thread with a table and
// passes a handler's exception on; while no thread holds a table the mark
// cannot be served, and the safe point drops the pending bit.
TEST_F(SignalCoreTest, SafePointRunsHandlersOrDropsAnUnservableMark) {
    table.exchange(SIGTERM, OwnedRef::borrow(handler.get()));
    g_raise_on = SIGTERM;
    on_os_signal(SIGTERM);
    VoidResult r = eval_breaker(vm);
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(testing::err_text(vm, r.err()), "handler raised");
    ASSERT_EQ(g_calls.size(), 1u);

    // With the fixture's table detached, no thread holds one. This is what separates the case from
    // a plain check_signals call, which leaves the bit set.
    set_thread_signal_handlers(nullptr);
    EXPECT_FALSE(signal_handler_tables_held());
    on_os_signal(SIGHUP);
    EXPECT_TRUE(eval_breaker(vm).ok());
    EXPECT_FALSE(pending());
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(SignalCoreTest, WakeupDescriptorReceivesTheSignalNumber) {
    int fds[2];
    // Non-blocking, so a missing wakeup byte makes the read below fail instead of hanging the
    // test.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    wakeup_fd.store(fds[1]);
    on_os_signal(SIGUSR1);
    on_os_signal(SIGALRM);
    unsigned char buf[4] = {};
    // One byte arrives per signal, in order of arrival. The buffer has room for four, so surplus
    // bytes would show up in the count.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 2);
    EXPECT_EQ(buf[0], SIGUSR1);
    EXPECT_EQ(buf[1], SIGALRM);
    // Reset before the pipe is closed, so a later signal cannot write to a closed or reused
    // descriptor number.
    wakeup_fd.store(-1);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(SignalCoreTest, TableEntriesAndNumberChecks) {
    EXPECT_FALSE(table.get(SIGINT));
    OwnedRef prev = table.exchange(SIGINT, new_int_i32(0));
    EXPECT_FALSE(prev);
    prev = table.exchange(SIGINT, OwnedRef::borrow(handler.get()));
    // Starts at -1 so that the 0 expected below must come from the conversion.
    int64_t v = -1;
    ASSERT_TRUE(prev && int_to_i64(prev.get(), v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(table.get(SIGINT).get(), handler.get());
    EXPECT_FALSE(table.get(0));
    EXPECT_FALSE(table.get(kSignalCount));
    // Covers both edges and a negative: 0 and 64 fail, while 1 and 63 below pass, so the accepted
    // range is 1 to 63.
    for (int64_t bad : {int64_t{0}, int64_t{64}, int64_t{-1}}) {
        VoidResult r = check_signal_number(vm, bad);
        ASSERT_TRUE(r.is_err()) << bad;
        EXPECT_TRUE(exception_matches(r.err(), vm.ctx->exc_ValueError));
        EXPECT_EQ(testing::err_text(vm, r.err()), "signal number out of range");
    }
    EXPECT_TRUE(check_signal_number(vm, 1).ok());
    EXPECT_TRUE(check_signal_number(vm, 63).ok());
}

TEST_F(SignalCoreTest, InstallClassifiesHandlersAndReturnsThePreviousEntry) {
    struct sigaction saved {};
    // Installing changes the disposition of the whole process, so the current one is kept and put
    // back at the end.
    sigaction(SIGUSR1, nullptr, &saved);
    OwnedRef ign = new_int_i32(1);
    ObjResult prev = install_signal_handler(vm, SIGUSR1, ign.get());
    ASSERT_TRUE(prev.ok());
    // A successful result holding null means the entry was empty before, which is distinct from an
    // error.
    EXPECT_EQ(prev.value(), nullptr);
    struct sigaction now {};
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    ObjResult prev2 = install_signal_handler(vm, SIGUSR1, handler.get());
    ASSERT_TRUE(prev2.ok());
    EXPECT_EQ(prev2.value(), ign.get());
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &on_os_signal);
    // Without SA_RESTART, an interrupted blocking call returns EINTR, which gives retry_on_eintr
    // the chance to run handlers before trying again.
    EXPECT_EQ(now.sa_flags & SA_RESTART, 0);
    ASSERT_EQ(raise(SIGUSR1), 0);
    ASSERT_TRUE(check_signals(vm).ok());
    ASSERT_EQ(g_calls.size(), 1u);

    // Neither callable nor 0/1: refused, entry unchanged.
    OwnedRef two = new_int_i32(2), text = new_str("x");
    // The 2 has an accepted type but a wrong value, and the string is a wrong type. Both give
    // TypeError.
    for (ObjectHeader* bad : {two.get(), text.get()}) {
        ObjResult r = install_signal_handler(vm, SIGUSR1, bad);
        ASSERT_TRUE(r.is_err());
        EXPECT_TRUE(exception_matches(r.err(), vm.ctx->exc_TypeError));
    }
    EXPECT_EQ(table.get(SIGUSR1).get(), handler.get());
    // The system refuses SIGKILL: OSError EINVAL, nothing stored.
    ObjResult k = install_signal_handler(vm, SIGKILL, handler.get());
    ASSERT_TRUE(k.is_err());
    EXPECT_TRUE(exception_matches(k.err(), vm.ctx->exc_OSError));
    EXPECT_FALSE(table.get(SIGKILL));
    sigaction(SIGUSR1, &saved, nullptr);

    // A thread without a table may not install.
    set_thread_signal_handlers(nullptr);
    ObjResult r = install_signal_handler(vm, SIGUSR1, handler.get());
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(testing::err_text(vm, r.err()), "signal only works in main thread of the main interpreter");
}

TEST_F(SignalCoreTest, DispositionsLoadAsIntsWithoutChangingThem) {
    struct sigaction saved {}, ign {};
    sigaction(SIGUSR2, nullptr, &saved);
    ign.sa_handler = SIG_IGN;
    // Set directly through the system, bypassing the table, so the 1 found later must have been
    // read by load_signal_dispositions.
    sigaction(SIGUSR2, &ign, nullptr);
    load_signal_dispositions(vm);
    int64_t v = -1;
    OwnedRef e = table.get(SIGUSR2);
    ASSERT_TRUE(e && int_to_i64(e.get(), v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(table.get(SIGKILL));
    EXPECT_FALSE(table.get(SIGSTOP));
    struct sigaction now {};
    sigaction(SIGUSR2, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGUSR2, &saved, nullptr);
}

TEST_F(SignalCoreTest, EintrRetryServicesSignalsAndStopsWhenAHandlerRaises) {
    table.exchange(SIGHUP, OwnedRef::borrow(handler.get()));
    int calls = 0, err = 0;
    // Fails twice with EINTR, marking SIGHUP each time, and returns 7 on the third call. That
    // gives three calls and two handler runs. errno is set last, so nothing on_os_signal does can
    // overwrite it.
    auto flaky = [&]() -> int {
        if (++calls < 3) {
            on_os_signal(SIGHUP);
            errno = EINTR;
            return -1;
        }
        return 7;
    };
    CallResult<int> r = retry_on_eintr(vm, flaky, err);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), 7);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(g_calls.size(), 2u);

    // Another error ends the loop with its errno.
    calls = 0;
    CallResult<int> f = retry_on_eintr(vm, [&]() -> int { ++calls; errno = ENOENT; return -1; }, err);
    // A system failure is not turned into an exception here: the result is ok and holds -1, and
    // the caller reads the errno from err.
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.value(), -1);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(calls, 1);

    // A raising handler ends the retry with its exception; no further call.
    g_raise_on = SIGHUP;
    calls = 0;
    // The first attempt returns EINTR, the handler raises while the mark is served, and the loop
    // stops with calls at 1 instead of reaching the third, successful attempt.
    CallResult<int> x = retry_on_eintr(vm, flaky, err);
    ASSERT_TRUE(x.is_err());
    EXPECT_EQ(testing::err_text(vm, x.err()), "handler raised");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace dz
