// The process-wide records of the _thread module: running-thread count,
// stack size, thread handles and the shutdown list.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "modules/thread/thread_internal.h"
#include "runtime/object/result.h"

namespace dz {

constexpr uint32_t kDefaultStackSize = 0x200000;
// The least stack an OS thread is created with, whatever stack_size says.
constexpr uint32_t kMinOsStackSize = 1024 * 1024;

enum class HandleState : uint8_t { NotStarted = 0, Starting = 1, Running = 2, Done = 3 };

// The state of one thread handle, shared by the handle object and the
// running thread.
struct ThreadHandleInner {
    std::mutex m;
    uint64_t ident = 0;
    std::optional<pthread_t> join_handle;
    HandleState state = HandleState::NotStarted;
    bool joining = false;
    bool joined = false;
    ~ThreadHandleInner();  // detaches a thread nobody joined
};

// Set once the thread has finished; joiners wait on it.
struct DoneEvent {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The signal-handling thread sleeps on its wake word for this event.
    bool handler_waiting = false;
};

struct ShutdownEntry {
    std::weak_ptr<ThreadHandleInner> inner;
    std::weak_ptr<DoneEvent> done;
    // The interpreter that started the thread (its finalisation waits for it).
    uint64_t interp_id = 0;
};

struct ThreadsShared {
    std::atomic<uint32_t> thread_count{0};
    std::atomic<uint32_t> stack_size{0};  // 0: kDefaultStackSize
    std::atomic<bool> finalizing{false};
    std::atomic<uint64_t> main_thread_ident{0};
    std::mutex all_lock;
    std::vector<ShutdownEntry> all_handles;
    std::mutex shutdown_lock;
    std::vector<ShutdownEntry> shutdown_handles;  // non-daemon threads
};
ThreadsShared& threads_shared();

OwnedRef ident_to_int(uint64_t ident);
VoidResult thread_handle_join(VirtualMachine& vm, ThreadHandleInner& inner, DoneEvent& ev,
                              const Deadline& deadline);
ObjectHeader* thread_handle_class();
// Drops the calling thread's _local dicts.
void clear_thread_locals();

struct FuncArgs;
struct CallDescription;
ObjResult thread_start_joinable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult thread_start_new(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult thread_make_handle(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult thread_shutdown(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);
ObjResult thread_set_sentinel(VirtualMachine& vm, FuncArgs& args, const CallDescription& d);

}  // namespace dz
