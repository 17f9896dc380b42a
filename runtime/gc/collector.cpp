// The collection pass.
//
// Marking runs with every thread of the interpreters stopped and the
// generation lists read-locked: each candidate starts with its reference
// count, every reference from one candidate to another is subtracted, the
// candidates left with a positive count are referenced from outside (roots),
// and everything a root reaches is reachable. The rest is unreachable: with
// the world running again its weak references are detached and their
// callbacks run, finalisers run, whatever they made reachable again is
// spared, and the remaining objects are cleared, which breaks their cycles.
//
// Nothing recurses natively: marking walks an explicit worklist over the
// candidates' recorded edges, and the deallocations that clearing causes are
// queued and run one after another (dealloc_defer_begin / _end).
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

// The references traverse_object reports, appended to `out` (not counted:
// the pass only compares them with its own objects).
void append_children(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    traverse_object(
        obj, [](ObjectHeader* child, void* ctx) { static_cast<std::vector<ObjectHeader*>*>(ctx)->push_back(child); },
        &out);
}

// Identity map from objects to positions, built once with a known size
// (open addressing, linear probing).
class PositionMap {
public:
    static constexpr uint32_t kAbsent = 0xFFFFFFFFu;
    explicit PositionMap(size_t n) {
        size_t cap = 16;
        while (cap < n * 2) cap <<= 1;
        keys_.assign(cap, nullptr);
        values_.resize(cap);
        mask_ = cap - 1;
    }
    void insert(ObjectHeader* key, uint32_t value) {
        size_t i = slot(key);
        while (keys_[i] && keys_[i] != key) i = (i + 1) & mask_;
        keys_[i] = key;
        values_[i] = value;
    }
    uint32_t find(ObjectHeader* key) const {
        for (size_t i = slot(key);; i = (i + 1) & mask_) {
            if (keys_[i] == key) return values_[i];
            if (!keys_[i]) return kAbsent;
        }
    }

private:
    size_t slot(ObjectHeader* key) const {
        uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & mask_;
    }
    std::vector<ObjectHeader*> keys_;
    std::vector<uint32_t> values_;
    size_t mask_ = 0;
};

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

private:
    void add(InterpreterState* s) {
        if (s && std::find(stopped_.begin(), stopped_.end(), s) == stopped_.end()) stopped_.push_back(s);
    }
    std::vector<InterpreterState*> stopped_;
    std::vector<std::shared_ptr<InterpreterState>> kept_;
    bool held_ = false;
};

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
    // Counted references taken after the split.
    std::vector<ObjectHeader*> survivors_;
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

struct SubtractContext {
    std::vector<ObjectHeader*>* edges;
};

void subtract_visit(ObjectHeader* child, void* ctx) {
    if (!(child->gc_flags.load(std::memory_order_relaxed) & kGcCandidate)) return;
    // Saturates at 0: a traversal may report more references than the
    // count holds.
    if (gc_links(child)->scratch != 0 && gc_links(child)->scratch != kGcReachable) --gc_links(child)->scratch;
    static_cast<SubtractContext*>(ctx)->edges->push_back(child);
}

void Pass::mark(WorldStop& world) {
    CollectorGlobals& cg = collector_globals();
    world.stop();
    // With the world stopped no writer holds a list, but a writer that
    // waited for one may have left its writer-waiting mark and be parked
    // until the world restarts: try_lock_shared ignores that mark.
    for (uint32_t i = 0; i <= g_; ++i)
        while (!cg.lists[i].lock.try_lock_shared()) sched_yield();
    std::vector<uint16_t> released = released_owner_ids_snapshot();
    const uint16_t owner = state_.owner_id;

    // Candidates: generation 0 from its head (newest) to its tail, then the
    // older ones.
    std::vector<ObjectHeader*> cands;
    try {
        {
            // The counts may be lower than the lists' lengths (a pass resets
            // them), but they are the best guess without a walk.
            size_t hint = 0;
            for (uint32_t gen = 0; gen <= g_; ++gen) hint += cg.counts[gen].load(std::memory_order_relaxed);
            cands.reserve(hint + hint / 8);
        }
        for (uint32_t gen = 0; gen <= g_; ++gen) {
            for (ObjectHeader* o = cg.lists[gen].head; o; o = gc_links(o)->next) {
                if (!released.empty() && std::binary_search(released.begin(), released.end(), o->gc_stamp))
                    o->gc_stamp = 0;
                uint32_t count = ref_count(o);
                if (count == 0) continue;  // being destroyed
                if (o->gc_stamp != owner && o->gc_stamp != 0) continue;
                if (o->gc_flags.load(std::memory_order_relaxed) & kGcCandidate) continue;
                cands.push_back(o);
                gc_links(o)->scratch = count;
                o->gc_flags.fetch_or(kGcCandidate, std::memory_order_relaxed);
            }
        }
        if (requested_ >= 2 && !released.empty()) {
            {
                ReadGuard guard(cg.lists[kGcPermanent].lock);
                for (ObjectHeader* o = cg.lists[kGcPermanent].head; o; o = gc_links(o)->next)
                    if (std::binary_search(released.begin(), released.end(), o->gc_stamp)) o->gc_stamp = 0;
            }
            forget_released_owner_ids(released);
        }
        const uint32_t n = static_cast<uint32_t>(cands.size());
        candidates_ = n;
        if (n != 0) {
            if (debug_ & kGcDebugStats) debug_line(fmt::format("gc: collecting {} objects from generations 0..={}", n, g_));

            // Subtract the references among candidates, recording each
            // candidate's edges to other candidates.
            std::vector<ObjectHeader*> edges;
            edges.reserve(n + n / 2);
            std::vector<uint32_t> starts(n + 1);
            SubtractContext sc{&edges};
            for (uint32_t i = 0; i < n; ++i) {
                starts[i] = static_cast<uint32_t>(edges.size());
                if (ref_count(cands[i]) != 0) traverse_object(cands[i], &subtract_visit, &sc);
            }
            starts[n] = static_cast<uint32_t>(edges.size());

            // Roots: what is still referenced from outside (immortal objects
            // always are). Every other candidate keeps its position in gc_refs
            // until it is found reachable, so propagation needs no map.
            std::vector<uint32_t> work;
            for (uint32_t i = 0; i < n; ++i) {
                ObjectHeader* c = cands[i];
                if (gc_links(c)->scratch != 0 || is_immortal(c)) {
                    gc_links(c)->scratch = kGcReachable;
                    work.push_back(i);
                } else {
                    gc_links(c)->scratch = i;
                }
            }
            while (!work.empty()) {
                uint32_t i = work.back();
                work.pop_back();
                if (!(cands[i]->gc_flags.load(std::memory_order_relaxed) & kGcTracked)) continue;
                for (uint32_t e = starts[i]; e < starts[i + 1]; ++e) {
                    ObjectHeader* child = edges[e];
                    if (gc_links(child)->scratch == kGcReachable) continue;
                    uint32_t j = gc_links(child)->scratch;
                    gc_links(child)->scratch = kGcReachable;
                    work.push_back(j);
                }
            }

            // Split, and take counted references while nothing can drop them.
            uint32_t reachable = 0;
            for (ObjectHeader* c : cands) reachable += gc_links(c)->scratch == kGcReachable;
            survivors_.reserve(reachable);
            unreachable_.reserve(n - reachable);
            for (ObjectHeader* c : cands) {
                bool live = gc_links(c)->scratch == kGcReachable;
                c->gc_flags.fetch_and(static_cast<uint8_t>(~kGcCandidate), std::memory_order_relaxed);
                if (live) {
                    if (try_incref(c)) survivors_.push_back(c);
                } else {
                    if (try_incref(c)) unreachable_.push_back(c);
                }
            }
            if (debug_ & kGcDebugStats)
                debug_line(fmt::format("gc: {} reachable, {} unreachable", reachable, n - reachable));
        }
    } catch (const std::bad_alloc&) {
        // No memory for the working vectors: the pass is given up and every
        // object left as it was (the references taken are released: each
        // object had more, so nothing is freed here).
        for (ObjectHeader* c : cands)
            c->gc_flags.fetch_and(static_cast<uint8_t>(~kGcCandidate), std::memory_order_relaxed);
        for (ObjectHeader* o : survivors_) decref(o);
        for (ObjectHeader* o : unreachable_) decref(o);
        survivors_.clear();
        unreachable_.clear();
        candidates_ = 0;
    }
    for (uint32_t i = g_ + 1; i-- > 0;) cg.lists[i].lock.unlock_shared();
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
    if (unreachable_.empty()) {
        promote_survivors(g_, survivors_);
        drop_object_vec(survivors_);
        return finish(0, candidates_);
    }
    return handle_unreachable(candidates_);
}

CollectionResult Pass::handle_unreachable(uint32_t n) {
    const uint32_t m = static_cast<uint32_t>(unreachable_.size());
    // Positions of the unreachable objects the pass holds (one whose count
    // reached 0 before the pass could take it is being destroyed anyway).
    std::optional<PositionMap> made;
    std::vector<uint32_t> snapshot;
    try {
        made.emplace(m);
        snapshot.resize(m);
    } catch (const std::bad_alloc&) {
        // No memory for the maps: the unreachable objects wait, untouched,
        // for a later pass.
        drop_object_vec(survivors_);
        drop_object_vec(unreachable_);
        return finish(0, n);
    }
    PositionMap& pos = *made;
    for (uint32_t i = 0; i < m; ++i) pos.insert(unreachable_[i], i);
    auto position = [&](ObjectHeader* o) { return pos.find(o); };

    // Counts before any Python code runs (the pass's own reference included).
    for (uint32_t i = 0; i < m; ++i) snapshot[i] = ref_count(unreachable_[i]);

    // Weak references: all detached before the first callback runs.
    {
        std::vector<WeakCallback> callbacks;
        for (ObjectHeader* o : unreachable_)
            if (type_of(o)->has_flag(tpflags::HAS_WEAKREF)) {
                WeakListHead* head = weak_list_head(o);
                detach_weak_references(head, o, callbacks);
            }
        run_weak_callbacks(callbacks);
    }
    // Finalisers, each at most once in the object's life.
    for (ObjectHeader* o : unreachable_) run_finalizer_once(o);

    // What callbacks and finalisers made reachable again, with everything
    // of the unreachable set it reaches.
    std::vector<uint8_t> resurrected(m, 0);
    std::vector<uint32_t> work;
    for (uint32_t i = 0; i < m; ++i)
        if (ref_count(unreachable_[i]) > snapshot[i]) {
            resurrected[i] = 1;
            work.push_back(i);
        }
    {
        std::vector<ObjectHeader*> kids;
        while (!work.empty()) {
            uint32_t i = work.back();
            work.pop_back();
            kids.clear();
            append_children(unreachable_[i], kids);
            for (ObjectHeader* k : kids) {
                uint32_t j = position(k);
                if (j != PositionMap::kAbsent && !resurrected[j]) {
                    resurrected[j] = 1;
                    work.push_back(j);
                }
            }
        }
    }
    std::vector<uint32_t> dead;
    std::vector<ObjectHeader*> spared;
    for (uint32_t i = 0; i < m; ++i) {
        if (resurrected[i])
            spared.push_back(unreachable_[i]);
        else
            dead.push_back(i);
    }
    const uint32_t dead_count = static_cast<uint32_t>(dead.size());
    if (debug_ & kGcDebugStats)
        debug_line(fmt::format("gc: {} resurrected, {} truly dead", spared.size(), dead_count));

    // Instance dicts that die with their instance are not counted apart.
    std::vector<uint8_t> is_dead(m, 0);
    for (uint32_t i : dead) is_dead[i] = 1;
    uint32_t dead_dicts = 0;
    for (uint32_t i : dead) {
        ObjectHeader* o = unreachable_[i];
        PyType* t = type_of(o);
        if (!(t->has_flag(tpflags::HAS_DICT) || t->slots.member_count != 0)) continue;
        InstanceExtra* extra = instance_extra(o);
        if (!extra || !extra->has_dict) continue;
        ObjectHeader* d;
        {
            ReadGuard guard(extra->dict_lock);
            d = extra->dict_ref;
        }
        uint32_t j = d ? position(d) : PositionMap::kAbsent;
        if (j != PositionMap::kAbsent && is_dead[j]) ++dead_dicts;
    }

    promote_survivors(g_, survivors_);
    drop_object_vec(survivors_);
    drop_object_vec(spared);

    if (debug_ & kGcDebugCollectable)
        for (uint32_t i : dead) {
            ObjectHeader* o = unreachable_[i];
            debug_line(fmt::format("gc: collectable <{} {}>", type_short_name(o->type_obj()),
                                   fmt::ptr(static_cast<void*>(o))));
        }

    uint32_t defer = dealloc_defer_begin();
    if (debug_ & kGcDebugSaveAll) {
        MutexGuard guard(state_.saved_lock);
        for (uint32_t i : dead) {
            incref(unreachable_[i]);
            state_.saved_garbage.push_back(unreachable_[i]);
        }
    } else {
        // Untrack; expect the pass's own reference plus one per reference
        // from another dead object.
        std::vector<uint32_t> expected(m, 0);
        for (uint32_t i : dead) {
            ObjectHeader* o = unreachable_[i];
            if (gc_is_tracked(o)) gc_untrack(o);
            expected[i] = 1;
        }
        std::vector<ObjectHeader*> kids;
        std::vector<uint32_t> kid_starts(m + 1, 0);
        std::vector<uint32_t> kid_pos;  // dead children only, as positions
        for (uint32_t i = 0; i < m; ++i) {
            kid_starts[i] = static_cast<uint32_t>(kid_pos.size());
            if (!is_dead[i]) continue;
            kids.clear();
            append_children(unreachable_[i], kids);
            for (ObjectHeader* k : kids) {
                uint32_t j = position(k);
                if (j != PositionMap::kAbsent && is_dead[j]) {
                    ++expected[j];
                    kid_pos.push_back(j);
                }
            }
        }
        kid_starts[m] = static_cast<uint32_t>(kid_pos.size());

        // A reference taken meanwhile (another thread, a finaliser's
        // leftovers) spares the object and what it reaches among the dead.
        std::vector<uint8_t> again(m, 0);
        for (uint32_t i : dead)
            if (ref_count(unreachable_[i]) > expected[i]) {
                again[i] = 1;
                work.push_back(i);
            }
        while (!work.empty()) {
            uint32_t i = work.back();
            work.pop_back();
            for (uint32_t e = kid_starts[i]; e < kid_starts[i + 1]; ++e) {
                uint32_t j = kid_pos[e];
                if (!again[j]) {
                    again[j] = 1;
                    work.push_back(j);
                }
            }
        }
        for (uint32_t i : dead)
            if (again[i]) gc_retrack(unreachable_[i], unreachable_[i]->gc_stamp);

        // Clear: each dead object gives up the references it holds.
        std::vector<ObjectHeader*> refs;
        for (uint32_t i : dead) {
            if (again[i]) continue;
            ObjectHeader* o = unreachable_[i];
            refs.clear();
            if (o->vtable->clear) o->vtable->clear(o, refs);
            take_instance_references(o, refs);
            for (ObjectHeader* r : refs)
                if (r) decref(r);
        }
    }
    // The pass's references to the dead objects go last; the resurrected
    // ones were released above.
    for (uint32_t i : dead) decref(unreachable_[i]);
    unreachable_.clear();
    dealloc_defer_end(defer);

    uint32_t collected = dead_count - dead_dicts;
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

void gc_after_fork() {
    CollectorGlobals& cg = collector_globals();
    new (&cg.released_lock) RawMutex();
    for (GenerationList& l : cg.lists) new (&l.lock) RwLock();
    cg.collecting.store(0, std::memory_order_relaxed);
}

}  // namespace dz
