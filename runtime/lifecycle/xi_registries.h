// The process-wide cross-interpreter registries: queues, channels and the
// per-interpreter queue-types registry.
//
// This is the data layer under `_interpqueues` and `_interpchannels`: it
// keeps the queues and channels every interpreter of the process reaches by
// a numeric ID, with their items, and answers each operation with a status
// that the modules turn into their exceptions. It holds no Python object of
// any interpreter except the queue-types registry's classes: an item's data
// is an opaque owned payload with its release function (the modules put
// their cross-interpreter records there).
//
// Locks: each registry has its mutex, each queue and channel its own. The
// queue registry mutex is never held while a queue mutex is taken; the
// channel registry mutex may be held while a channel mutex is taken (registry
// first). Item data and send waiters are released, and class references
// dropped, only with none of these mutexes held.
//
// When an interpreter ends, finalisation calls
// release_interpreter_from_registries with its identifier.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace dz {

struct ObjectHeader;

namespace xi {

// An owned payload: released exactly once, by reset() or the destructor,
// unless take() hands it over first. Empty (no payload) means an unbound
// item.
class XiOwnedData {
public:
    using ReleaseFn = void (*)(void* payload) noexcept;
    XiOwnedData() = default;
    XiOwnedData(void* payload, ReleaseFn release) noexcept : payload_(payload), release_(release) {}
    XiOwnedData(XiOwnedData&& o) noexcept : payload_(o.payload_), release_(o.release_) {
        o.payload_ = nullptr;
    }
    XiOwnedData& operator=(XiOwnedData&& o) noexcept {
        if (this != &o) {
            reset();
            payload_ = o.payload_;
            release_ = o.release_;
            o.payload_ = nullptr;
        }
        return *this;
    }
    XiOwnedData(const XiOwnedData&) = delete;
    XiOwnedData& operator=(const XiOwnedData&) = delete;
    ~XiOwnedData() { reset(); }

    bool has_data() const { return payload_ != nullptr; }
    void* payload() const { return payload_; }
    // Hands the payload over to the caller (receiving consumes it).
    [[nodiscard]] void* take() noexcept {
        void* p = payload_;
        payload_ = nullptr;
        return p;
    }
    void reset() noexcept {
        if (void* p = take())
            if (release_) release_(p);
    }

private:
    void* payload_ = nullptr;
    ReleaseFn release_ = nullptr;
};

// Unbound operations: what the end of the putting interpreter does to an
// item. 1 removes it; 2 and 3 leave it in place without data.
inline constexpr int32_t kUnboundRemove = 1;
inline constexpr int32_t kUnboundError = 2;
inline constexpr int32_t kUnboundReplace = 3;

// ---- send waiters ------------------------------------------------------------

// What a blocking channel send waits on: released once, by the receiver
// (received) or by whoever drops the item unreceived.
struct SendWaiter;
using SendWaiterRef = std::shared_ptr<SendWaiter>;

SendWaiterRef new_send_waiter();
// The first release sets the result and wakes the waiting thread; later
// ones change nothing.
void release_send_waiter(SendWaiter& w, bool received);
// Releases each waiter of the list with `received`, then empties the list.
// Must be called with no registry or channel mutex held.
void release_send_waiters(std::vector<SendWaiterRef>& waiters, bool received);
enum class WaitOutcome : uint8_t { Received, NotReceived, TimedOut };
// Waits until the waiter is released, for at most `timeout_ns` nanoseconds
// when that is not negative. The thread counts as detached while it sleeps.
WaitOutcome wait_send_waiter(SendWaiter& w, int64_t timeout_ns);
// The result so far: released (and how) or not (TimedOut).
WaitOutcome send_waiter_state(SendWaiter& w);

// ---- queues ------------------------------------------------------------------

enum class QueueStatus : uint8_t { Ok, OutOfIds, NotFound, NeverBound, Full, Empty };

struct QueueItem {
    XiOwnedData data;  // empty: unbound
    uint64_t interp_id = 0;
    int32_t unboundop = kUnboundReplace;
};

struct QueueDefaults {
    int32_t unboundop = kUnboundReplace;
    uint8_t fallback = 1;
};

struct QueueListing {
    int64_t id;
    QueueDefaults defaults;
};

// A new live queue with bind count 0; IDs start at 1 and are never reused.
QueueStatus queue_create(int32_t maxsize, QueueDefaults defaults, int64_t* id_out);
// Takes the queue out of the registry whatever its bind count.
QueueStatus queue_destroy(int64_t id);
QueueStatus queue_bind(int64_t id);
// NeverBound when the bind count is 0; the last release removes the queue.
QueueStatus queue_release_binding(int64_t id);
// Appends the item at the back. On success `data` is moved into the queue;
// on failure (NotFound, Full) it stays with the caller.
QueueStatus queue_put(int64_t id, XiOwnedData& data, uint64_t interp_id, int32_t unboundop);
// Pops the front item into *out (NotFound, Empty).
QueueStatus queue_get(int64_t id, QueueItem* out);
// Waits until the queue has an item (for_room false) or room for one
// (for_room true), for at most `timeout_ns` nanoseconds when that is not
// negative; the thread counts as detached while it sleeps. Ok once that
// holds or the queue has gone (the caller retries its get or put, which may
// still lose the item or the room to another thread); Empty or Full when
// the time ran out; NotFound when there is no such queue.
QueueStatus queue_wait(int64_t id, bool for_room, int64_t timeout_ns);
QueueStatus queue_count(int64_t id, size_t* out);
QueueStatus queue_maxsize(int64_t id, int32_t* out);
QueueStatus queue_defaults(int64_t id, QueueDefaults* out);
QueueStatus queue_is_full(int64_t id, bool* out);
// The live queues in ascending ID order.
std::vector<QueueListing> queue_list_all();

// ---- the queue-types registry (keyed by interpreter identifier) -------------

// The three classes an interpreter registered: queue class, empty-error
// class, full-error class (owned references).
struct QueueTypes {
    ObjectHeader* queue_type = nullptr;
    ObjectHeader* empty_error = nullptr;
    ObjectHeader* full_error = nullptr;
};
// Stores the classes for `interp_id`, taking over the three references and
// dropping what that interpreter registered before.
void queue_types_register(uint64_t interp_id, QueueTypes types);
// New references to the classes of `interp_id`; false when none.
bool queue_types_lookup(uint64_t interp_id, QueueTypes* out);
// Removes the entry of `interp_id` and drops its classes.
void queue_types_remove(uint64_t interp_id);

// ---- channels ----------------------------------------------------------------

// The values are the channel error statuses the module maps to exceptions.
enum class ChannelStatus : int8_t {
    Ok = -1,
    NotFound = 0,
    Closed = 1,
    HasClosed = 2,
    AlreadyClosed = 3,
    Empty = 4,
    NotEmpty = 5,
};

struct ChannelItem {
    XiOwnedData data;  // empty: unbound
    uint64_t interp_id = 0;
    int32_t unboundop = kUnboundReplace;
    SendWaiterRef waiter;  // the blocking send waiting on this item, if any
};

struct ChannelDefaults {
    int32_t unboundop = kUnboundReplace;
    int32_t fallback = 1;
};

struct EndAssociation {
    uint64_t interp_id;
    bool open;
};

// A copy of a channel's state, read under its mutex.
struct ChannelSnapshot {
    bool has_channel = false;  // false once the entry holds no channel
    bool open = false;         // state 1
    bool closing = false;
    size_t count = 0;
    uint32_t open_send = 0, open_recv = 0;
    std::vector<EndAssociation> send_ends, recv_ends;
    ChannelDefaults defaults;
};

// A new open channel; IDs start at 0. The entry's ID count starts at 0.
uint64_t channel_create(ChannelDefaults defaults);
// The ID count of a `ChannelID` object: acquire is false when the channel
// has no entry. The last release removes the entry and drains the channel;
// its waiters are released (not received) after the mutexes.
bool channel_id_acquire(uint64_t cid);
void channel_id_release(uint64_t cid);
// Removes the entry, drains the channel (waiters released not received).
ChannelStatus channel_destroy(uint64_t cid);
ChannelStatus channel_close(uint64_t cid, bool send, bool recv, bool force);
// Releases `interp_id`'s associations with the chosen ends (both when
// neither is chosen); a channel left with no open association closes.
ChannelStatus channel_release_ends(uint64_t cid, uint64_t interp_id, bool send, bool recv);
// Whether a send may start: open, and not closing.
ChannelStatus channel_check_sendable(uint64_t cid);
// Associates `interp_id` with the send end and appends the item. On success
// `data` is moved into the channel; on failure it stays with the caller.
ChannelStatus channel_send(uint64_t cid, XiOwnedData& data, uint64_t interp_id, int32_t unboundop,
                           SendWaiterRef waiter);
// After a timed-out send: removes the item holding `waiter`, when still
// queued, and finishes a closing channel that it drained.
void channel_withdraw_send(uint64_t cid, const SendWaiter* waiter);
// Associates `interp_id` with the recv end and pops the front item.
ChannelStatus channel_recv(uint64_t cid, uint64_t interp_id, ChannelItem* out);
ChannelStatus channel_count(uint64_t cid, size_t* out);
ChannelStatus channel_defaults(uint64_t cid, ChannelDefaults* out);
// The interpreters with an open association with one end, in list order.
ChannelStatus channel_list_interpreters(uint64_t cid, bool send, std::vector<uint64_t>* out);
// NotFound when there is no entry.
ChannelStatus channel_snapshot(uint64_t cid, ChannelSnapshot* out);
struct ChannelListing {
    uint64_t id;
    ChannelDefaults defaults;
};
// The entries that hold a channel, ascending, with the channel's defaults.
std::vector<ChannelListing> channel_list_all();

}  // namespace xi

// What the registries hold for an interpreter that ends: in every channel its
// items lose their data (those with unbound operation 1 are removed) and its
// associations are released, its queue-types entry goes, and in every queue
// its items lose their data (those with unbound operation 1 are removed).
// The data, classes and waiters are released after every mutex is released.
void release_interpreter_from_registries(uint64_t interp_id);

}  // namespace dz
