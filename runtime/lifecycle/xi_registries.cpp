// The cross-interpreter registries: queues, channels and the queue-types
// registry, and what the end of an interpreter removes from them.
//
// Every removed item is moved into a local vector while the mutex is held
// and released when that vector goes, after the mutexes; handles to queues
// and channels are dropped the same way, since dropping the last one frees
// the remaining items.
#include "runtime/lifecycle/xi_registries.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/object/object.h"
#include "runtime/sync/locks.h"
#include "runtime/sync/park.h"

namespace dz::xi {
namespace {

// A registry: built on first use and never freed (threads still running at
// exit may reach it). The end of an interpreter skips one never built.
template <class R>
class Lazy {
public:
    R& get() {
        once_.call_once([&] { ptr_.store(new R, std::memory_order_release); });
        return *ptr_.load(std::memory_order_acquire);
    }
    R* if_built() const { return ptr_.load(std::memory_order_acquire); }

private:
    std::atomic<R*> ptr_{nullptr};
    OnceFlag once_;
};

// A growing ring buffer of move-only items (capacity a power of two).
template <class T>
class Ring {
public:
    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() { delete[] buf_; }

    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    T& at(size_t i) { return buf_[(head_ + i) & (cap_ - 1)]; }

    void push_back(T&& v) {
        if (len_ == cap_) grow();
        at(len_) = std::move(v);
        ++len_;
    }
    T pop_front() {
        T v = std::move(buf_[head_]);
        head_ = (head_ + 1) & (cap_ - 1);
        --len_;
        return v;
    }
    // Keeps the items for which keep(item) is true, in order; the others
    // close up. keep may move parts of an item out first.
    template <class Keep>
    void retain(Keep&& keep) {
        size_t w = 0;
        for (size_t i = 0; i < len_; ++i) {
            if (!keep(at(i))) continue;
            if (w != i) at(w) = std::move(at(i));
            ++w;
        }
        for (size_t i = w; i < len_; ++i) at(i) = T{};
        len_ = w;
    }

private:
    void grow() {
        size_t cap = cap_ ? cap_ * 2 : 4;
        T* nb = new T[cap];
        for (size_t i = 0; i < len_; ++i) nb[i] = std::move(at(i));
        delete[] buf_;
        buf_ = nb;
        cap_ = cap;
        head_ = 0;
    }
    T* buf_ = nullptr;
    size_t head_ = 0, len_ = 0, cap_ = 0;
};

// Moves the data of `interp_id`'s items out of `items`: items with unbound
// operation 1 leave the buffer (whole, into `removed`), the others stay in
// place without data (the data goes into `stripped`).
template <class Item>
void strip_items_of(Ring<Item>& items, uint64_t interp_id, std::vector<Item>& removed,
                    std::vector<XiOwnedData>& stripped) {
    items.retain([&](Item& it) {
        if (it.interp_id != interp_id || !it.data.has_data()) return true;
        if (it.unboundop == kUnboundRemove) {
            removed.push_back(std::move(it));
            return false;
        }
        stripped.push_back(std::move(it.data));
        return true;
    });
}

}  // namespace

// ---- send waiters ------------------------------------------------------------

struct SendWaiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool received = false;
};

SendWaiterRef new_send_waiter() { return std::make_shared<SendWaiter>(); }

void release_send_waiter(SendWaiter& w, bool received) {
    {
        std::lock_guard<std::mutex> g(w.mu);
        if (w.done) return;
        w.done = true;
        w.received = received;
    }
    w.cv.notify_all();
}

void release_send_waiters(std::vector<SendWaiterRef>& waiters, bool received) {
    for (SendWaiterRef& w : waiters)
        if (w) release_send_waiter(*w, received);
    waiters.clear();
}

WaitOutcome send_waiter_state(SendWaiter& w) {
    std::lock_guard<std::mutex> g(w.mu);
    if (!w.done) return WaitOutcome::TimedOut;
    return w.received ? WaitOutcome::Received : WaitOutcome::NotReceived;
}

WaitOutcome wait_send_waiter(SendWaiter& w, int64_t timeout_ns) {
    if (WaitOutcome o = send_waiter_state(w); o != WaitOutcome::TimedOut) return o;
    // The sleep counts as detached from the interpreter (the lock library's
    // wait hooks), so stop-the-world and finalisation go on meanwhile; the
    // hooks run without the waiter's mutex, since attaching again may park.
    bool entered = sync_detail::enter_wait();
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lk(w.mu);
        Clock::time_point now = Clock::now();
        // A deadline past the clock's range is no deadline.
        if (timeout_ns < 0 || std::chrono::nanoseconds(timeout_ns) >= Clock::time_point::max() - now)
            w.cv.wait(lk, [&] { return w.done; });
        else
            w.cv.wait_until(lk, now + std::chrono::nanoseconds(timeout_ns), [&] { return w.done; });
    }
    sync_detail::leave_wait(entered);
    return send_waiter_state(w);
}

// ---- queues ------------------------------------------------------------------

namespace {

struct SharedQueue {
    RawMutex mu;
    Ring<QueueItem> items;
    int32_t maxsize = 0;
    QueueDefaults defaults;
    bool alive = true;
    // Threads blocked in queue_wait. Whoever changes the items or kills the
    // queue wakes them after releasing `mu`, when there are any, so puts and
    // gets with nobody waiting pay one atomic load. A sleeper counts itself
    // under `sleep_mu` before it checks the queue, and a changer notifies
    // under `sleep_mu`, so no change slips between the check and the sleep.
    std::atomic<uint32_t> sleepers{0};
    std::mutex sleep_mu;
    std::condition_variable wake;

    bool has_item() const { return !items.empty(); }
    bool has_room() const { return maxsize <= 0 || items.size() < size_t(maxsize); }
};
using QueueHandle = std::shared_ptr<SharedQueue>;

struct QueueRef {
    QueueHandle queue;
    uint32_t binds = 0;
};

struct QueueRegistry {
    RawMutex mu;
    int64_t next_id = 1;  // -1 once the last ID has been handed out
    std::map<int64_t, QueueRef> entries;
};

Lazy<QueueRegistry> g_queues;
QueueRegistry& queue_registry() { return g_queues.get(); }

QueueHandle lookup_queue(int64_t id) {
    QueueRegistry& reg = queue_registry();
    MutexGuard g(reg.mu);
    auto it = reg.entries.find(id);
    return it == reg.entries.end() ? nullptr : it->second.queue;
}

// Wakes the threads waiting on the queue; called with `q.mu` released.
void wake_queue_sleepers(SharedQueue& q) {
    if (q.sleepers.load() == 0) return;
    std::lock_guard<std::mutex> g(q.sleep_mu);
    q.wake.notify_all();
}

void mark_queue_dead(SharedQueue& q) {
    {
        MutexGuard g(q.mu);
        q.alive = false;
    }
    wake_queue_sleepers(q);
}

// Runs read(queue) under the queue's mutex when the queue is live.
template <class Read>
QueueStatus read_queue(int64_t id, Read&& read) {
    QueueHandle q = lookup_queue(id);
    if (!q) return QueueStatus::NotFound;
    MutexGuard g(q->mu);
    if (!q->alive) return QueueStatus::NotFound;
    read(*q);
    return QueueStatus::Ok;
}

}  // namespace

QueueStatus queue_create(int32_t maxsize, QueueDefaults defaults, int64_t* id_out) {
    auto q = std::make_shared<SharedQueue>();
    q->maxsize = maxsize;
    q->defaults = defaults;
    QueueRegistry& reg = queue_registry();
    MutexGuard g(reg.mu);
    if (reg.next_id < 0) return QueueStatus::OutOfIds;
    int64_t id = reg.next_id;
    reg.next_id = id == INT64_MAX ? -1 : id + 1;
    reg.entries.emplace(id, QueueRef{std::move(q), 0});
    *id_out = id;
    return QueueStatus::Ok;
}

namespace {

// Takes the entry of `id` out of the registry (by_binding: only when this
// drops its last binding) and marks the queue dead after the registry mutex.
QueueStatus remove_queue_entry(int64_t id, bool by_binding) {
    QueueHandle q;
    {
        QueueRegistry& reg = queue_registry();
        MutexGuard g(reg.mu);
        auto it = reg.entries.find(id);
        if (it == reg.entries.end()) return QueueStatus::NotFound;
        if (by_binding) {
            if (it->second.binds == 0) return QueueStatus::NeverBound;
            if (--it->second.binds != 0) return QueueStatus::Ok;
        }
        q = std::move(it->second.queue);
        reg.entries.erase(it);
    }
    mark_queue_dead(*q);
    return QueueStatus::Ok;
}

}  // namespace

QueueStatus queue_destroy(int64_t id) { return remove_queue_entry(id, false); }

QueueStatus queue_bind(int64_t id) {
    QueueRegistry& reg = queue_registry();
    MutexGuard g(reg.mu);
    auto it = reg.entries.find(id);
    if (it == reg.entries.end()) return QueueStatus::NotFound;
    ++it->second.binds;
    return QueueStatus::Ok;
}

QueueStatus queue_release_binding(int64_t id) { return remove_queue_entry(id, true); }

QueueStatus queue_put(int64_t id, XiOwnedData& data, uint64_t interp_id, int32_t unboundop) {
    QueueHandle q = lookup_queue(id);
    if (!q) return QueueStatus::NotFound;
    {
        MutexGuard g(q->mu);
        if (!q->alive) return QueueStatus::NotFound;
        if (!q->has_room()) return QueueStatus::Full;
        q->items.push_back(QueueItem{std::move(data), interp_id, unboundop});
    }
    wake_queue_sleepers(*q);
    return QueueStatus::Ok;
}

QueueStatus queue_get(int64_t id, QueueItem* out) {
    QueueHandle q = lookup_queue(id);
    if (!q) return QueueStatus::NotFound;
    QueueItem popped;
    {
        MutexGuard g(q->mu);
        if (!q->alive) return QueueStatus::NotFound;
        if (q->items.empty()) return QueueStatus::Empty;
        popped = q->items.pop_front();
    }
    wake_queue_sleepers(*q);
    // Moved out after the mutex: assigning drops what *out held.
    *out = std::move(popped);
    return QueueStatus::Ok;
}

QueueStatus queue_wait(int64_t id, bool for_room, int64_t timeout_ns) {
    QueueHandle q = lookup_queue(id);
    if (!q) return QueueStatus::NotFound;
    // A queue that went away counts as ready: the caller's retry reports it.
    auto ready = [&] {
        MutexGuard g(q->mu);
        return !q->alive || (for_room ? q->has_room() : q->has_item());
    };
    if (ready()) return QueueStatus::Ok;
    bool met;
    // Detached while asleep, like every other blocking wait, so stops of
    // the world and finalisation go on; the hooks run with no mutex held.
    bool entered = sync_detail::enter_wait();
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lk(q->sleep_mu);
        q->sleepers.fetch_add(1);
        Clock::time_point now = Clock::now();
        // A deadline past the clock's range is no deadline.
        if (timeout_ns < 0 || std::chrono::nanoseconds(timeout_ns) >= Clock::time_point::max() - now) {
            q->wake.wait(lk, ready);
            met = true;
        } else {
            met = q->wake.wait_until(lk, now + std::chrono::nanoseconds(timeout_ns), ready);
        }
        q->sleepers.fetch_sub(1);
    }
    sync_detail::leave_wait(entered);
    if (met) return QueueStatus::Ok;
    return for_room ? QueueStatus::Full : QueueStatus::Empty;
}

QueueStatus queue_count(int64_t id, size_t* out) {
    return read_queue(id, [&](SharedQueue& q) { *out = q.items.size(); });
}

QueueStatus queue_maxsize(int64_t id, int32_t* out) {
    return read_queue(id, [&](SharedQueue& q) { *out = q.maxsize; });
}

QueueStatus queue_defaults(int64_t id, QueueDefaults* out) {
    return read_queue(id, [&](SharedQueue& q) { *out = q.defaults; });
}

QueueStatus queue_is_full(int64_t id, bool* out) {
    return read_queue(id, [&](SharedQueue& q) {
        *out = !q.has_room();
    });
}

std::vector<QueueListing> queue_list_all() {
    std::vector<std::pair<int64_t, QueueHandle>> all;
    {
        QueueRegistry& reg = queue_registry();
        MutexGuard g(reg.mu);
        all.reserve(reg.entries.size());
        for (auto& [id, ref] : reg.entries) all.emplace_back(id, ref.queue);
    }
    std::vector<QueueListing> out;
    for (auto& [id, q] : all) {
        MutexGuard g(q->mu);
        if (q->alive) out.push_back(QueueListing{id, q->defaults});
    }
    return out;
}

// ---- the queue-types registry ------------------------------------------------

namespace {

struct QueueTypesRegistry {
    RawMutex mu;
    std::map<uint64_t, QueueTypes> entries;
};

Lazy<QueueTypesRegistry> g_queue_types;
QueueTypesRegistry& queue_types_registry() { return g_queue_types.get(); }

void drop_queue_types(QueueTypes& t) {
    for (ObjectHeader* o : {t.queue_type, t.empty_error, t.full_error})
        if (o) decref(o);
    t = QueueTypes{};
}

}  // namespace

void queue_types_register(uint64_t interp_id, QueueTypes types) {
    QueueTypes old;
    {
        QueueTypesRegistry& reg = queue_types_registry();
        MutexGuard g(reg.mu);
        QueueTypes& slot = reg.entries[interp_id];
        old = slot;
        slot = types;
    }
    drop_queue_types(old);
}

bool queue_types_lookup(uint64_t interp_id, QueueTypes* out) {
    QueueTypesRegistry& reg = queue_types_registry();
    MutexGuard g(reg.mu);
    auto it = reg.entries.find(interp_id);
    if (it == reg.entries.end()) return false;
    *out = it->second;
    for (ObjectHeader* o : {out->queue_type, out->empty_error, out->full_error})
        if (o) incref(o);
    return true;
}

void queue_types_remove(uint64_t interp_id) {
    QueueTypes old;
    {
        QueueTypesRegistry* reg = g_queue_types.if_built();
        if (!reg) return;
        MutexGuard g(reg->mu);
        auto it = reg->entries.find(interp_id);
        if (it == reg->entries.end()) return;
        old = it->second;
        reg->entries.erase(it);
    }
    drop_queue_types(old);
}

// ---- channels ----------------------------------------------------------------

namespace {

struct SharedChannel {
    RawMutex mu;
    Ring<ChannelItem> items;
    std::vector<EndAssociation> send_ends, recv_ends;
    uint32_t open_send = 0, open_recv = 0;
    ChannelDefaults defaults;
    uint8_t state = 1;  // 1 open, 0 closed
    uint8_t closing = 0;
    // Items still here when the last handle goes were never received.
    ~SharedChannel() {
        std::vector<SendWaiterRef> waiters;
        while (!items.empty()) {
            ChannelItem it = items.pop_front();
            if (it.waiter) waiters.push_back(std::move(it.waiter));
        }
        release_send_waiters(waiters, false);
    }
};
using ChannelHandle = std::shared_ptr<SharedChannel>;

struct ChannelRef {
    ChannelHandle channel;  // null once closed and detached
    uint32_t id_count = 0;
};

struct ChannelRegistry {
    RawMutex mu;
    uint64_t next_id = 0;
    std::map<uint64_t, ChannelRef> entries;
};

Lazy<ChannelRegistry> g_channels;
ChannelRegistry& channel_registry() { return g_channels.get(); }

// ---- ends, all under the channel mutex

std::vector<EndAssociation>& end_list(SharedChannel& ch, bool send) {
    return send ? ch.send_ends : ch.recv_ends;
}
uint32_t& open_count(SharedChannel& ch, bool send) { return send ? ch.open_send : ch.open_recv; }

EndAssociation* find_end(SharedChannel& ch, uint64_t interp_id, bool send) {
    for (EndAssociation& e : end_list(ch, send))
        if (e.interp_id == interp_id) return &e;
    return nullptr;
}

EndAssociation* add_end(SharedChannel& ch, uint64_t interp_id, bool send) {
    std::vector<EndAssociation>& list = end_list(ch, send);
    list.push_back(EndAssociation{interp_id, true});
    ++open_count(ch, send);
    return &list.back();
}

void release_end(SharedChannel& ch, EndAssociation& e, bool send) {
    if (!e.open) return;
    e.open = false;
    --open_count(ch, send);
}

// The interpreter's association with the end, made when missing: whether it
// is open.
bool associate_end(SharedChannel& ch, uint64_t interp_id, bool send) {
    EndAssociation* e = find_end(ch, interp_id, send);
    return e ? e->open : add_end(ch, interp_id, send)->open;
}

// A channel nobody has associated with yet counts as open.
bool ends_open(const SharedChannel& ch) {
    return ch.open_send != 0 || ch.open_recv != 0 || (ch.send_ends.empty() && ch.recv_ends.empty());
}

// Takes every item out (front to back) into `drained`, collecting the
// waiters of the items that had one.
void drain_items(SharedChannel& ch, std::vector<ChannelItem>& drained,
                 std::vector<SendWaiterRef>& waiters) {
    while (!ch.items.empty()) {
        drained.push_back(ch.items.pop_front());
        if (drained.back().waiter) waiters.push_back(std::move(drained.back().waiter));
    }
}

// Runs fn(entry, channel) with the registry mutex held and, when the entry
// of `cid` holds a channel, that channel's mutex too; `entry` is null when
// there is no entry, `channel` null when the entry holds none. The channel
// mutex is only try-locked under the registry mutex: when it is busy the
// registry mutex is released, the channel mutex waited for alone, and the
// lookup starts over. A lock wait detaches the thread from its interpreter,
// and a thread whose interpreter ends meanwhile never runs again: it must
// not sleep holding the registry mutex, which every interpreter's channel
// operations and the end of every interpreter need.
template <class Fn>
auto with_channel_entry(uint64_t cid, Fn&& fn) {
    ChannelRegistry& reg = channel_registry();
    for (;;) {
        ChannelHandle keep;  // goes after the guards: the channel may go with it
        {
            MutexGuard g(reg.mu);
            auto it = reg.entries.find(cid);
            ChannelRef* entry = it == reg.entries.end() ? nullptr : &it->second;
            keep = entry ? entry->channel : nullptr;
            if (!keep || keep->mu.try_lock()) {
                struct Unlock {
                    SharedChannel* ch;
                    ~Unlock() {
                        if (ch) ch->mu.unlock();
                    }
                } unlock{keep.get()};
                return fn(entry, keep.get());
            }
        }
        keep->mu.lock();
        keep->mu.unlock();
    }
}

// The channel of a registry entry whose state is open, or the status.
ChannelHandle lookup_open_channel(uint64_t cid, ChannelStatus* status) {
    return with_channel_entry(cid, [&](ChannelRef* entry, SharedChannel* ch) -> ChannelHandle {
        *status = !entry                    ? ChannelStatus::NotFound
                  : !ch || ch->state != 1 ? ChannelStatus::Closed
                                          : ChannelStatus::Ok;
        return *status == ChannelStatus::Ok ? entry->channel : nullptr;
    });
}

// A closing channel with no item left becomes closed and leaves its entry.
void finish_closing_if_drained(uint64_t cid) {
    ChannelHandle dropped;  // goes after the mutexes
    with_channel_entry(cid, [&](ChannelRef* entry, SharedChannel* ch) {
        if (!ch || !ch->closing || !ch->items.empty()) return;
        ch->state = 0;
        ch->closing = 0;
        dropped = std::move(entry->channel);
    });
}

// Runs read(channel) under the mutex of an open channel.
template <class Read>
ChannelStatus read_open_channel(uint64_t cid, Read&& read) {
    ChannelStatus st;
    ChannelHandle ch = lookup_open_channel(cid, &st);
    if (!ch) return st;
    MutexGuard g(ch->mu);
    if (ch->state != 1) return ChannelStatus::Closed;  // closed since the lookup
    return read(*ch);
}

// Removes the entry of `cid`, or (by_id_count) lowers its ID count and
// removes it when that was the last; the channel it held is drained.
// Returns false when there was no entry.
bool remove_channel_entry(uint64_t cid, bool by_id_count) {
    std::vector<ChannelItem> drained;
    std::vector<SendWaiterRef> waiters;
    ChannelHandle removed;
    bool found = with_channel_entry(cid, [&](ChannelRef* entry, SharedChannel* ch) {
        if (!entry) return false;
        if (by_id_count && entry->id_count > 1) {
            --entry->id_count;
            return true;
        }
        if (ch) drain_items(*ch, drained, waiters);
        removed = std::move(entry->channel);
        channel_registry().entries.erase(cid);
        return true;
    });
    release_send_waiters(waiters, false);
    return found;
}

}  // namespace

uint64_t channel_create(ChannelDefaults defaults) {
    auto ch = std::make_shared<SharedChannel>();
    ch->defaults = defaults;
    ChannelRegistry& reg = channel_registry();
    MutexGuard g(reg.mu);
    uint64_t id = reg.next_id++;
    reg.entries.emplace(id, ChannelRef{std::move(ch), 0});
    return id;
}

bool channel_id_acquire(uint64_t cid) {
    ChannelRegistry& reg = channel_registry();
    MutexGuard g(reg.mu);
    auto it = reg.entries.find(cid);
    if (it == reg.entries.end()) return false;
    ++it->second.id_count;
    return true;
}

void channel_id_release(uint64_t cid) { (void)remove_channel_entry(cid, true); }

ChannelStatus channel_destroy(uint64_t cid) {
    return remove_channel_entry(cid, false) ? ChannelStatus::Ok : ChannelStatus::NotFound;
}

ChannelStatus channel_close(uint64_t cid, bool send, bool recv, bool force) {
    std::vector<ChannelItem> drained;
    std::vector<SendWaiterRef> waiters;
    ChannelHandle detached;
    ChannelStatus st = with_channel_entry(cid, [&](ChannelRef* entry, SharedChannel* ch) {
        if (!entry) return ChannelStatus::NotFound;
        if (!ch) return ChannelStatus::Closed;
        bool close_now = false;
        if (force) {
            if (ch->state != 1) return ChannelStatus::Closed;
            close_now = true;
        } else if ((send && !recv && ch->closing) || ch->state != 1) {
            return ChannelStatus::Closed;
        } else if (ch->items.empty()) {
            close_now = true;
        } else if (send && !recv) {
            ch->closing = 1;
        } else {
            return ChannelStatus::NotEmpty;
        }
        if (close_now) {
            drain_items(*ch, drained, waiters);
            ch->state = 0;
            for (EndAssociation& e : ch->send_ends) release_end(*ch, e, true);
            for (EndAssociation& e : ch->recv_ends) release_end(*ch, e, false);
            detached = std::move(entry->channel);
        }
        return ChannelStatus::Ok;
    });
    release_send_waiters(waiters, false);
    return st;
}

ChannelStatus channel_release_ends(uint64_t cid, uint64_t interp_id, bool send, bool recv) {
    if (!send && !recv) send = recv = true;
    return read_open_channel(cid, [&](SharedChannel& ch) {
        for (bool end : {true, false}) {
            if (end ? !send : !recv) continue;
            EndAssociation* e = find_end(ch, interp_id, end);
            if (!e) e = add_end(ch, interp_id, end);
            release_end(ch, *e, end);
        }
        ch.state = ends_open(ch) ? 1 : 0;
        return ChannelStatus::Ok;
    });
}

ChannelStatus channel_check_sendable(uint64_t cid) {
    return read_open_channel(cid, [](SharedChannel& ch) {
        return ch.closing ? ChannelStatus::Closed : ChannelStatus::Ok;
    });
}

ChannelStatus channel_send(uint64_t cid, XiOwnedData& data, uint64_t interp_id, int32_t unboundop,
                           SendWaiterRef waiter) {
    return read_open_channel(cid, [&](SharedChannel& ch) {
        if (!associate_end(ch, interp_id, true)) return ChannelStatus::AlreadyClosed;
        ch.items.push_back(ChannelItem{std::move(data), interp_id, unboundop, std::move(waiter)});
        return ChannelStatus::Ok;
    });
}

void channel_withdraw_send(uint64_t cid, const SendWaiter* waiter) {
    std::vector<ChannelItem> removed;
    ChannelHandle ch;
    {
        ChannelRegistry& reg = channel_registry();
        MutexGuard g(reg.mu);
        auto it = reg.entries.find(cid);
        if (it != reg.entries.end()) ch = it->second.channel;
    }
    if (ch) {
        MutexGuard g(ch->mu);
        ch->items.retain([&](ChannelItem& it) {
            if (it.waiter.get() != waiter) return true;
            removed.push_back(std::move(it));
            return false;
        });
    }
    finish_closing_if_drained(cid);
}

ChannelStatus channel_recv(uint64_t cid, uint64_t interp_id, ChannelItem* out) {
    ChannelStatus st;
    ChannelItem popped;
    if (ChannelHandle ch = lookup_open_channel(cid, &st)) {
        MutexGuard g(ch->mu);
        if (ch->state != 1) {
            st = ChannelStatus::Closed;
        } else if (!associate_end(*ch, interp_id, false)) {
            st = ChannelStatus::AlreadyClosed;
        } else if (!ch->items.empty()) {
            popped = ch->items.pop_front();
        } else {
            st = ChannelStatus::Empty;
            if (ch->closing) ch->state = 0;
        }
    }
    finish_closing_if_drained(cid);
    if (st == ChannelStatus::Ok) *out = std::move(popped);
    return st;
}

ChannelStatus channel_count(uint64_t cid, size_t* out) {
    return read_open_channel(cid, [&](SharedChannel& ch) {
        *out = ch.items.size();
        return ChannelStatus::Ok;
    });
}

ChannelStatus channel_defaults(uint64_t cid, ChannelDefaults* out) {
    return read_open_channel(cid, [&](SharedChannel& ch) {
        *out = ch.defaults;
        return ChannelStatus::Ok;
    });
}

ChannelStatus channel_list_interpreters(uint64_t cid, bool send, std::vector<uint64_t>* out) {
    return read_open_channel(cid, [&](SharedChannel& ch) {
        if (send && ch.closing) return ChannelStatus::Closed;
        for (const EndAssociation& e : end_list(ch, send))
            if (e.open) out->push_back(e.interp_id);
        return ChannelStatus::Ok;
    });
}

ChannelStatus channel_snapshot(uint64_t cid, ChannelSnapshot* out) {
    return with_channel_entry(cid, [&](ChannelRef* entry, SharedChannel* ch) {
        if (!entry) return ChannelStatus::NotFound;
        *out = ChannelSnapshot{};
        if (ch) {
            out->has_channel = true;
            out->open = ch->state == 1;
            out->closing = ch->closing != 0;
            out->count = ch->items.size();
            out->open_send = ch->open_send;
            out->open_recv = ch->open_recv;
            out->send_ends = ch->send_ends;
            out->recv_ends = ch->recv_ends;
            out->defaults = ch->defaults;
        }
        return ChannelStatus::Ok;
    });
}

std::vector<ChannelListing> channel_list_all() {
    std::vector<ChannelListing> out;
    ChannelRegistry& reg = channel_registry();
    for (;;) {
        ChannelHandle busy;  // as in with_channel_entry: never sleep on a
                             // channel mutex holding the registry mutex
        {
            MutexGuard g(reg.mu);
            out.clear();
            for (auto& [id, ref] : reg.entries) {
                if (!ref.channel) continue;
                // The push may throw bad_alloc: the channel lock must go with it.
                std::unique_lock<RawMutex> hold(ref.channel->mu, std::try_to_lock);
                if (!hold.owns_lock()) {
                    busy = ref.channel;
                    break;
                }
                out.push_back(ChannelListing{id, ref.channel->defaults});
            }
            if (!busy) return out;
        }
        busy->mu.lock();
        busy->mu.unlock();
    }
}

}  // namespace dz::xi

namespace dz {

using namespace xi;

void release_interpreter_from_registries(uint64_t interp_id) {
    // What is taken out goes when these go, at the end, with no mutex held:
    // the removed items, the stripped data, and the handles (the last
    // handle of a queue or channel frees it with the items left in it).
    std::vector<ChannelItem> removed_channel_items;
    std::vector<QueueItem> removed_queue_items;
    std::vector<XiOwnedData> stripped;
    std::vector<SendWaiterRef> waiters;
    std::vector<ChannelHandle> channels;
    std::vector<QueueHandle> queues;

    // Channels: its items lose their data or leave, its associations are
    // released, and the state follows the ends. A close that was asked for
    // completes when the channel is left empty; a closed channel never
    // reopens.
    if (ChannelRegistry* reg = g_channels.if_built()) {
        MutexGuard g(reg->mu);
        for (auto& [id, ref] : reg->entries)
            if (ref.channel) channels.push_back(ref.channel);
    }
    for (ChannelHandle& ch : channels) {
        MutexGuard g(ch->mu);
        size_t first_removed = removed_channel_items.size();
        strip_items_of(ch->items, interp_id, removed_channel_items, stripped);
        for (size_t i = first_removed; i < removed_channel_items.size(); ++i)
            if (removed_channel_items[i].waiter)
                waiters.push_back(std::move(removed_channel_items[i].waiter));
        // An item left unbound will never be received: its sender stops
        // waiting now rather than when a receiver takes the empty item.
        for (size_t i = 0; i < ch->items.size(); ++i) {
            ChannelItem& it = ch->items.at(i);
            if (it.interp_id == interp_id && !it.data.has_data() && it.waiter)
                waiters.push_back(std::move(it.waiter));
        }
        for (bool send : {true, false})
            if (EndAssociation* e = find_end(*ch, interp_id, send)) release_end(*ch, *e, send);
        if (ch->state == 1 && (!ends_open(*ch) || (ch->closing && ch->items.empty()))) ch->state = 0;
    }
    release_send_waiters(waiters, false);

    queue_types_remove(interp_id);

    // Queues: its items lose their data or leave.
    if (QueueRegistry* reg = g_queues.if_built()) {
        MutexGuard g(reg->mu);
        queues.reserve(reg->entries.size());
        for (auto& [id, ref] : reg->entries) queues.push_back(ref.queue);
    }
    for (QueueHandle& q : queues) {
        size_t before = removed_queue_items.size();
        {
            MutexGuard g(q->mu);
            strip_items_of(q->items, interp_id, removed_queue_items, stripped);
        }
        // Items that left make room for blocked puts.
        if (removed_queue_items.size() != before) wake_queue_sleepers(*q);
    }
}

}  // namespace dz
