// The collection pass.
//
// Marking runs with every thread of the interpreters stopped and the
// generation lists it examines held exclusively: each candidate starts with
// its reference count, every reference from one candidate to another is
// subtracted, the candidates left with a positive count are referenced from
// outside (roots), and everything a root reaches is reachable. The rest is
// unreachable: with the world running again its weak references are
// detached and their callbacks run, finalisers run, whatever they made
// reachable again is spared, and the remaining objects are cleared, which
// breaks their cycles.
//
// The pass keeps its per-object state in the objects' own collector links
// and header flag, and walks their references again whenever a phase needs
// them: beside the objects it holds one pointer per unreachable object, and
// a stack only for what finalisers resurrected. Nothing recurses natively:
// marking's worklist is threaded through the candidates' back links, and the
// deallocations that clearing causes are queued and run one after another
// (dealloc_defer_begin / _end).
#include "runtime/gc/collector.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "runtime/gc/gc_internal.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/memory_reserve.h"
#include "runtime/object/vm.h"
#include "runtime/types/attr_cache.h"
#include "runtime/types/type.h"
#include "runtime/weakref/weakref.h"

namespace dz {

// ---- walking an object's references ----------------------------------------------

void traverse_object(ObjectHeader* obj, VisitFn visit, void* ctx) {
    ObjectHeader* cls = obj->type_obj();
    PyType* t = type_payload(cls);
    if (t->is_heap()) visit(cls, ctx);
    if (t->has_flag(tpflags::HAS_DICT) || t->slots.member_count != 0) {
        if (InstanceExtra* extra = instance_extra(obj)) {
            // Only what can be read without waiting: a holder may be a
            // thread stopped for this very pass. A reference left out only
            // makes its target look referenced from outside.
            if (extra->has_dict && extra->dict_lock.try_lock_shared()) {
                if (ObjectHeader* d = extra->dict_ref) visit(d, ctx);
                extra->dict_lock.unlock_shared();
            }
            SlotCells* sc = slot_cells(extra);
            for (uint32_t i = 0; sc && i < sc->count; ++i) {
                SlotCell& cell = sc->cells[i];
                if (!cell.lock.try_lock()) continue;
                ObjectHeader* v = cell.value;
                cell.lock.unlock();
                if (v) visit(v, ctx);
            }
        }
    }
    if (obj->vtable->traverse) obj->vtable->traverse(obj, visit, ctx);
}

namespace {

// Lines of the debug flags go to the process's standard error descriptor.
void debug_line(const std::string& text) {
    std::string line = text + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(2, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Serialises stopping the world with its other users.
RawMutex g_stop_the_world_mutex;

// Stops every thread of the process's interpreters but the calling one, in
// increasing interpreter id order, and starts them again in reverse order,
// once. Every registered interpreter is stopped, not only the pass's own:
// the objects with no owner (tracked while no interpreter's collector state
// was current, or left by an interpreter already gone) are candidates of
// every pass, and a thread of any interpreter that reaches one may be
// changing what the pass reads. The records are kept alive until the
// restart. The calling thread's own interpreter is among them even when the
// thread has entered none: no thread marks while others run.
class WorldStop {
public:
    WorldStop() = default;
    WorldStop(const WorldStop&) = delete;
    WorldStop& operator=(const WorldStop&) = delete;
    ~WorldStop() { restart(); }

    void stop() {
        // Taken before the stop mutex: the registry's lock is a plain one.
        std::vector<std::shared_ptr<InterpreterState>> all = registered_interpreters();
        g_stop_the_world_mutex.lock();
        held_ = true;
        kept_ = std::move(all);
        for (const std::shared_ptr<InterpreterState>& s : kept_) add(s.get());
        add(main_interpreter_state());
        if (VirtualMachine* vm = current_vm()) add(vm->interp);
        std::sort(stopped_.begin(), stopped_.end(),
                  [](InterpreterState* a, InterpreterState* b) { return a->id < b->id; });
        for (InterpreterState* i : stopped_) stop_the_world(*i);
    }
    void restart() {
        if (!held_) return;
        for (size_t i = stopped_.size(); i-- > 0;) start_the_world(*stopped_[i]);
        stopped_.clear();
        held_ = false;
        g_stop_the_world_mutex.unlock();
        kept_.clear();
    }
    // In a forked child, where the thread registries are made anew and the
    // mutex is reset: the stop is over without a restart.
    void forget_in_child() {
        stopped_.clear();
        held_ = false;
        kept_.clear();
    }

private:
    void add(InterpreterState* s) {
        if (s && std::find(stopped_.begin(), stopped_.end(), s) == stopped_.end()) stopped_.push_back(s);
    }
    std::vector<InterpreterState*> stopped_;
    std::vector<std::shared_ptr<InterpreterState>> kept_;
    bool held_ = false;
};

// The stop a fork makes: one at a time, like a pass's (the two share the mutex).
WorldStop g_fork_stop;

using Clock = std::chrono::steady_clock;

class Pass {
public:
    Pass(GcState& state, uint32_t requested, uint32_t debug)
        : state_(state), requested_(requested), g_(std::min<uint32_t>(requested, 2)), debug_(debug),
          start_(Clock::now()) {}

    CollectionResult run();

private:
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    CollectionResult finish(uint32_t collected, uint32_t candidates);
    void mark(WorldStop& world);
    CollectionResult handle_unreachable(uint32_t n);

    GcState& state_;
    uint32_t requested_;
    uint32_t g_;
    uint32_t debug_;
    Clock::time_point start_;
    // The unreachable objects, each with a counted reference taken while
    // the world was stopped.
    std::vector<ObjectHeader*> unreachable_;
    uint32_t candidates_ = 0;
};

// The end of a pass that collected `collected` objects out of `candidates`:
// promotion already done; counts reset, statistics recorded.
CollectionResult Pass::finish(uint32_t collected, uint32_t candidates) {
    reset_generation_counts(requested_);
    double d = elapsed();
    record_generation_stats(state_, g_, d, collected, candidates);
    CollectionResult r;
    r.duration = d;
    r.collected = collected;
    r.candidates = candidates;
    return r;
}

// ---- marking: the world stopped, lists 0..g (and g + 1) held exclusively ----------
//
// A candidate's state lives in its own links, so the marking needs no table
// beside the objects: `scratch` holds its count less the references from
// other candidates, then kGcReachable once it is found reachable; `prev`
// links the propagation stack (the lists are walked forward only while it
// is in use, and their back links are rebuilt before the locks go).

inline GcLinks* links_of(ObjectHeader* o) { return gc_links(o); }
inline bool is_candidate(ObjectHeader* o) {
    return (o->gc_flags.load(std::memory_order_relaxed) & kGcCandidate) != 0;
}
inline void clear_candidate(ObjectHeader* o) {
    o->gc_flags.fetch_and(static_cast<uint8_t>(~kGcCandidate), std::memory_order_relaxed);
}

void subtract_visit(ObjectHeader* child, void*) {
    if (!is_candidate(child)) return;
    // Saturates at 0: a traversal may report more references than the
    // count holds.
    uint32_t& s = links_of(child)->scratch;
    if (s != 0) --s;
}

// The propagation stack, threaded through the `prev` links of its members.
struct ReachStack {
    ObjectHeader* top = nullptr;
    uint32_t reached = 0;
    void reach(ObjectHeader* o) {
        GcLinks* l = links_of(o);
        l->scratch = kGcReachable;
        l->prev = top;
        top = o;
        ++reached;
    }
};

void reach_visit(ObjectHeader* child, void* ctx) {
    if (!is_candidate(child) || links_of(child)->scratch == kGcReachable) return;
    static_cast<ReachStack*>(ctx)->reach(child);
}

void Pass::mark(WorldStop& world) {
    CollectorGlobals& cg = collector_globals();
    world.stop();
    // Exclusively: the pass rewrites the links of the lists it examines and
    // moves the survivors to the next generation's list. With the world
    // stopped no thread holds a list, but a writer that waited for one may
    // have left its writer-waiting mark and be parked until the world
    // restarts: try_lock ignores that mark. Lock order: the younger first.
    const uint32_t held = g_ < 2 ? g_ + 1 : g_;
    for (uint32_t i = 0; i <= held; ++i)
        while (!cg.lists[i].lock.try_lock()) sched_yield();
    // Every thread's young list joins generation 0 (their threads are
    // stopped, so their locks are free or about to be).
    merge_young_lists(true);
    std::vector<uint16_t> released;
    try {
        released = released_owner_ids_snapshot();
    } catch (const std::bad_alloc&) {
        // Without the snapshot, objects of vanished interpreters are only
        // left out of this pass.
    }
    const uint16_t owner = state_.owner_id;

    // Candidates: each starts with its count.
    uint32_t n = 0;
    for (uint32_t gen = 0; gen <= g_; ++gen) {
        for (ObjectHeader* o = cg.lists[gen].head; o; o = links_of(o)->next) {
            if (!released.empty() && std::binary_search(released.begin(), released.end(), o->gc_stamp))
                o->gc_stamp = 0;
            uint32_t count = ref_count(o);
            if (count == 0) continue;  // being destroyed
            if (o->gc_stamp != owner && o->gc_stamp != 0) continue;
            links_of(o)->scratch = count;
            o->gc_flags.fetch_or(kGcCandidate, std::memory_order_relaxed);
            ++n;
        }
    }
    if (requested_ >= 2 && !released.empty()) {
        {
            ReadGuard guard(cg.lists[kGcPermanent].lock);
            for (ObjectHeader* o = cg.lists[kGcPermanent].head; o; o = links_of(o)->next)
                if (std::binary_search(released.begin(), released.end(), o->gc_stamp)) o->gc_stamp = 0;
        }
        forget_released_owner_ids(released);
    }
    candidates_ = n;
    if (n != 0 && (debug_ & kGcDebugStats))
        debug_line(fmt::format("gc: collecting {} objects from generations 0..={}", n, g_));

    // Subtract the references among candidates.
    if (n != 0)
        for (uint32_t gen = 0; gen <= g_; ++gen)
            for (ObjectHeader* o = cg.lists[gen].head; o; o = links_of(o)->next)
                if (is_candidate(o)) traverse_object(o, &subtract_visit, nullptr);

    // Roots: what is still referenced from outside (immortal objects always
    // are); each one's reach is followed before the walk goes on.
    ReachStack stack;
    if (n != 0)
        for (uint32_t gen = 0; gen <= g_; ++gen)
            for (ObjectHeader* o = cg.lists[gen].head; o; o = links_of(o)->next) {
                if (!is_candidate(o)) continue;
                uint32_t s = links_of(o)->scratch;
                if (s == kGcReachable || (s == 0 && !is_immortal(o))) continue;
                stack.reach(o);
                while (ObjectHeader* r = stack.top) {
                    stack.top = links_of(r)->prev;
                    traverse_object(r, &reach_visit, &stack);
                }
            }
    const uint32_t reachable = stack.reached;
    if (n != 0 && (debug_ & kGcDebugStats))
        debug_line(fmt::format("gc: {} reachable, {} unreachable", reachable, n - reachable));

    // The pass keeps a counted reference to each unreachable object, and
    // its count now in the scratch word, for when the world runs again.
    bool hold = true;
    try {
        unreachable_.reserve(n - reachable);
    } catch (const std::bad_alloc&) {
        // No memory to hold them: the unreachable objects wait, untouched,
        // for a later pass.
        hold = false;
        candidates_ = 0;
    }

    // Split, rebuilding each list's links: survivors of a young pass go, in
    // their order, to the front of the next generation's list.
    ObjectHeader* moved_head = nullptr;
    ObjectHeader* moved_tail = nullptr;
    uint32_t moved_total = 0;
    const bool promote = g_ < 2;
    for (uint32_t gen = 0; gen <= g_; ++gen) {
        GenerationList& list = cg.lists[gen];
        ObjectHeader* o = list.head;
        ObjectHeader* kept_tail = nullptr;
        list.head = nullptr;
        uint32_t moved = 0;
        while (o) {
            GcLinks* l = links_of(o);
            ObjectHeader* next = l->next;
            bool move = false;
            if (is_candidate(o)) {
                if (l->scratch == kGcReachable) {
                    clear_candidate(o);
                    move = promote;
                } else if (hold && try_incref(o)) {
                    unreachable_.push_back(o);
                    l->scratch = ref_count(o);
                } else {
                    clear_candidate(o);
                }
            }
            l->next = nullptr;
            if (move) {
                l->prev = moved_tail;
                if (moved_tail)
                    links_of(moved_tail)->next = o;
                else
                    moved_head = o;
                moved_tail = o;
                generation_byte(o).store(static_cast<uint8_t>(g_ + 1), std::memory_order_release);
                ++moved;
            } else {
                l->prev = kept_tail;
                if (kept_tail)
                    links_of(kept_tail)->next = o;
                else
                    list.head = o;
                kept_tail = o;
            }
            o = next;
        }
        if (moved != 0) {
            uint32_t c = cg.counts[gen].load(std::memory_order_relaxed);
            cg.counts[gen].store(c > moved ? c - moved : 0, std::memory_order_relaxed);
            moved_total += moved;
        }
    }
    if (moved_head) {
        GenerationList& older = cg.lists[g_ + 1];
        links_of(moved_tail)->next = older.head;
        if (older.head) links_of(older.head)->prev = moved_tail;
        older.head = moved_head;
        cg.counts[g_ + 1].fetch_add(moved_total, std::memory_order_relaxed);
    }
    for (uint32_t i = held + 1; i-- > 0;) cg.lists[i].lock.unlock();
    world.restart();
}

CollectionResult Pass::run() {
    // Cached attribute values hold references of their own; drop them, and
    // free what waits for quiescent states, before looking at counts.
    attribute_cache_clear_all();
    process_deferred_frees();
    {
        WorldStop world;
        mark(world);
    }
    if (candidates_ == 0) return finish(0, 0);
    if (unreachable_.empty()) return finish(0, candidates_);
    return handle_unreachable(candidates_);
}

// ---- the unreachable objects, with the world running ------------------------------
//
// Every object of unreachable_ carries kGcCandidate and the pass's counted
// reference; only this pass touches its scratch word: the count it had
// when the world stopped, later the count of references expected among the
// dead, with kSpared for one that is to live on.

constexpr uint32_t kSpared = 0x80000000u;
constexpr uint32_t kExpectedMask = 0x7FFFFFFFu;

// Marks a held object as spared and queues it so that what it reaches is
// spared too.
struct SpareContext {
    std::vector<ObjectHeader*>* work;
};
void spare_visit(ObjectHeader* child, void* ctx) {
    if (!is_candidate(child)) return;
    uint32_t& s = links_of(child)->scratch;
    if (s & kSpared) return;
    s |= kSpared;
    static_cast<SpareContext*>(ctx)->work->push_back(child);
}
void spare_reach(std::vector<ObjectHeader*>& work) {
    SpareContext ctx{&work};
    while (!work.empty()) {
        ObjectHeader* o = work.back();
        work.pop_back();
        traverse_object(o, &spare_visit, &ctx);
    }
}

void expect_visit(ObjectHeader* child, void*) {
    if (!is_candidate(child)) return;
    uint32_t& s = links_of(child)->scratch;
    if ((s & kExpectedMask) != kExpectedMask) ++s;
}

CollectionResult Pass::handle_unreachable(uint32_t n) {
    std::vector<ObjectHeader*>& held = unreachable_;

    // Weak references: all detached before the first callback runs.
    {
        std::vector<WeakCallback> callbacks;
        for (ObjectHeader* o : held)
            if (type_of(o)->has_flag(tpflags::HAS_WEAKREF)) {
                WeakListHead* head = weak_list_head(o);
                detach_weak_references(head, o, callbacks);
            }
        run_weak_callbacks(callbacks);
    }
    // Finalisers, each at most once in the object's life.
    for (ObjectHeader* o : held) run_finalizer_once(o);

    // What callbacks and finalisers made reachable again (a count above the
    // one the world stopped with), with everything of the set it reaches.
    // The stack holds only what they resurrected.
    std::vector<ObjectHeader*> work;
    for (ObjectHeader* o : held) {
        uint32_t& s = links_of(o)->scratch;
        if (ref_count(o) > s) {
            s = kSpared;
            work.push_back(o);
        } else {
            s = 0;
        }
    }
    spare_reach(work);
    // The spared leave the set (their references go at once); the dead
    // keep their order.
    size_t dead_count = 0;
    size_t spared_count = 0;
    for (ObjectHeader* o : held) {
        if (links_of(o)->scratch & kSpared) {
            clear_candidate(o);
            decref(o);
            ++spared_count;
        } else {
            held[dead_count++] = o;
        }
    }
    held.resize(dead_count);
    if (debug_ & kGcDebugStats)
        debug_line(fmt::format("gc: {} resurrected, {} truly dead", spared_count, dead_count));

    // Instance dicts that die with their instance are not counted apart.
    uint32_t dead_dicts = 0;
    for (ObjectHeader* o : held) {
        PyType* t = type_of(o);
        if (!(t->has_flag(tpflags::HAS_DICT) || t->slots.member_count != 0)) continue;
        InstanceExtra* extra = instance_extra(o);
        if (!extra || !extra->has_dict) continue;
        ObjectHeader* d;
        {
            ReadGuard guard(extra->dict_lock);
            d = extra->dict_ref;
        }
        if (d && is_candidate(d)) ++dead_dicts;
    }

    if (debug_ & kGcDebugCollectable)
        for (ObjectHeader* o : held)
            debug_line(fmt::format("gc: collectable <{} {}>", type_short_name(o->type_obj()),
                                   fmt::ptr(static_cast<void*>(o))));

    uint32_t defer = dealloc_defer_begin();
    if (debug_ & kGcDebugSaveAll) {
        MutexGuard guard(state_.saved_lock);
        for (ObjectHeader* o : held) {
            incref(o);
            state_.saved_garbage.push_back(o);
        }
    } else {
        // Untrack; expect the pass's own reference plus one per reference
        // from another dead object.
        for (ObjectHeader* o : held) {
            if (gc_is_tracked(o)) gc_untrack(o);
            links_of(o)->scratch = 1;
        }
        for (ObjectHeader* o : held) traverse_object(o, &expect_visit, nullptr);

        // A reference taken meanwhile (another thread, a finaliser's
        // leftovers) spares the object and what it reaches among the dead
        // (walked again: nothing of the set has been cleared yet).
        for (ObjectHeader* o : held) {
            uint32_t& s = links_of(o)->scratch;
            if (ref_count(o) > (s & kExpectedMask)) {
                s |= kSpared;
                work.push_back(o);
            }
        }
        spare_reach(work);
        for (ObjectHeader* o : held)
            if (links_of(o)->scratch & kSpared) gc_retrack(o, o->gc_stamp);

        // Clear: each dead object gives up the references it holds.
        std::vector<ObjectHeader*> refs;
        for (ObjectHeader* o : held) {
            if (links_of(o)->scratch & kSpared) continue;
            refs.clear();
            if (o->vtable->clear) o->vtable->clear(o, refs);
            take_instance_references(o, refs);
            for (ObjectHeader* r : refs)
                if (r) decref(r);
        }
    }
    // The pass's references to the dead objects go last; the resurrected
    // ones were released above.
    for (ObjectHeader* o : held) clear_candidate(o);
    for (ObjectHeader* o : held) decref(o);
    held.clear();
    held.shrink_to_fit();
    dealloc_defer_end(defer);

    uint32_t collected = static_cast<uint32_t>(dead_count) - dead_dicts;
    return finish(collected, n);
}

}  // namespace

void collect_cycles(CollectionResult& out, GcState& state, uint32_t generation, bool force) {
    out = CollectionResult();
    // A reserve given back to a failed allocation returns once memory is free.
    refill_memory_reserve();
    if (!force && !state.enabled.load(std::memory_order_relaxed)) return;
    CollectorGlobals& cg = collector_globals();
    uint8_t expected = 0;
    if (!cg.collecting.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    uint32_t debug = state.debug.load(std::memory_order_relaxed);
    {
        Pass pass(state, generation, debug);
        out = pass.run();
    }
    cg.collecting.store(0, std::memory_order_release);
}

void collect_cycles_forced(CollectionResult& out, GcState& state, uint32_t generation) {
    collect_cycles(out, state, generation, true);
}

// An automatic pass collects generation 0, or generation 1 instead once
// threshold1 generation-0 passes have run since the last older one; that one
// becomes a full pass when generation 2 has grown by more than a quarter over
// what the last automatic full pass left in it. Without the older passes a
// cycle that outlived one young pass would never be reclaimed automatically
// (memory of cyclic programs would grow without bound); the quarter keeps the
// cost of full passes proportional to allocation.
void collect_wanted(VirtualMachine& vm) {
    GcState* s = gc_state_of(vm);
    if (!s) return;
    uint32_t gen = 0;
    uint32_t every = s->stats[1].threshold.load(std::memory_order_relaxed);
    if (every != 0 && s->young_passes.load(std::memory_order_relaxed) + 1 >= every) {
        gen = 1;
        uint32_t base = s->long_lived_total.load(std::memory_order_relaxed);
        uint32_t now = gc_generation_count(2);
        if (now > base && now - base > base / 4) gen = 2;
    }
    CollectionResult r;
    collect_cycles(r, *s, gen, false);
    if (gen == 0)
        s->young_passes.fetch_add(1, std::memory_order_relaxed);
    else
        s->young_passes.store(0, std::memory_order_relaxed);
    if (gen == 2) s->long_lived_total.store(gc_generation_count(2), std::memory_order_relaxed);
}

}  // namespace dz

namespace dz {

void stop_every_world() { g_fork_stop.stop(); }
void start_every_world() { g_fork_stop.restart(); }

void gc_after_fork() {
    CollectorGlobals& cg = collector_globals();
    // A pass of a vanished thread may have held the stop mutex; a fork
    // holds it and its stop record across fork().
    new (&g_stop_the_world_mutex) RawMutex();
    g_fork_stop.forget_in_child();
    new (&cg.released_lock) RawMutex();
    for (GenerationList& l : cg.lists) new (&l.lock) RwLock();
    // The young lists of the threads that did not come along join the shared
    // generation 0 and their records become free; this thread keeps its own
    // (emptied too: what it held is shared now).
    new (&cg.young_registry_lock) RawMutex();
    gc_after_fork_young_lists();
    cg.collecting.store(0, std::memory_order_relaxed);
}

}  // namespace dz
