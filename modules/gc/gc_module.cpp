// gc: switching automatic collection on and off, running a collection,
// thresholds, counts, statistics, debug flags, gc.garbage and gc.callbacks,
// the permanent generation, and the object queries (get_objects,
// get_referrers, get_referents, is_tracked, is_finalized).
//
// Every function acts on the calling interpreter's collector state, except
// get_count and get_freeze_count (process-wide counts) and the object
// queries. No lock is held while Python code runs: gc.callbacks is called
// from a snapshot of the list.
#include "modules/gc/gc_module.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/gc/collector.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/support/fault.h"
#include "types/containers/list.h"
#include "vm/code/int32_args.h"
#include "vm/eval/frame.h"
#include "vm/eval/traceback.h"

namespace dz {

namespace {

ObjResult none(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }
ObjResult boolean(VirtualMachine& vm, bool v) {
    return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value);
}

// The calling interpreter's collector state.
CallResult<GcState*> state_of(VirtualMachine& vm) {
    // Null means the thread has no interpreter with collector state. The callers below pass the
    // error on, so past this call they can use the pointer without a test.
    GcState* s = gc_state_of(vm);
    if (!s) return new_runtime_error(vm, "gc: this thread runs no interpreter with a collector");
    return s;
}

// Binds no arguments besides the module the functions receive first.
VoidResult bind_none(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // `d.bound` is the number of leading arguments that are not the user's. Using it as both
    // minimum and maximum refuses any extra argument: with a bound of 1, exactly the module is
    // accepted.
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    return b.finish();
}

// The generation argument of collect() and get_objects(): absent (or None
// when `none_ok`) gives `dflt`, which may lie outside the 32-bit range.
CallResult<int64_t> bind_generation(VirtualMachine& vm, FuncArgs& args, const CallDescription& d,
                                    bool none_ok, int64_t dflt) {
    // One optional argument beyond the bound ones, given by position or as `generation`. collect()
    // passes a default of 2, so no argument means generation 2. With `none_ok` false, None is not
    // special and goes to the integer conversion.
    ArgBinder b(vm, args, d, d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef gen = b.pos_or_kw("generation");
    // Binding errors are reported before `gen` is looked at, so a null `gen` below can only mean
    // that the argument was left out.
    DZ_CHECK(b.finish());
    if (!gen || (none_ok && gen.get() == vm.ctx->none_value)) return dflt;
    DZ_TRY(int32_t g, int_to_i32_consume(vm, std::move(gen)));
    return int64_t{g};
}

// get_objects(None): every generation and the permanent list.
constexpr int64_t kAllGenerations = INT64_MIN;

OwnedRef three_tuple(uint32_t a, uint32_t b, uint32_t c) {
    std::vector<OwnedRef> items;
    items.reserve(3);
    items.push_back(new_int_u32(a));
    items.push_back(new_int_u32(b));
    items.push_back(new_int_u32(c));
    return new_tuple_from_vec(std::move(items));
}

// A dict with the four counters and the duration under the given keys, in
// order (the first key names `first`).
ObjResult stats_dict(VirtualMachine& vm, const char* first_key, uint64_t first, uint64_t collected,
                     uint64_t uncollectable, uint64_t candidates, double duration) {
    OwnedRef d = new_dict_object();
    // Pairs are inserted in array order, and that is the order Python sees when it iterates over
    // the dict. Only the first key differs between uses: "generation" for callbacks, "collections"
    // for get_stats.
    const std::pair<const char*, uint64_t> counters[] = {
        {first_key, first}, {"collected", collected}, {"uncollectable", uncollectable}, {"candidates", candidates}};
    for (const auto& [key, value] : counters) {
        OwnedRef v = int_from_i64(static_cast<int64_t>(value));
        DZ_CHECK(dict_set_item(vm, d.get(), intern_str(key), v.get()));
    }
    OwnedRef dur = new_float(duration);
    DZ_CHECK(dict_set_item(vm, d.get(), intern_str("duration"), dur.get()));
    return d;
}

// Calls every entry of gc.callbacks (a snapshot taken under the list's read
// lock) with the phase and one details dict that all of them share. An
// exception from a callback goes to sys.unraisablehook and the next callback
// is called.
void invoke_callbacks(VirtualMachine& vm, GcState& s, const char* phase, int32_t generation,
                      const CollectionResult& r) {
    ObjectHeader* list = gc_callbacks_list(s);
    if (!list) return;
    PyList* l = list_payload(list);
    if (!l) return;
    // The snapshot holds its own references. A callback may add or remove entries, itself
    // included, without disturbing this loop; such changes take effect in the next round.
    std::vector<OwnedRef> callbacks = list_snapshot(*l);
    // Leaves before the details dict is built, so a collection without callbacks does not pay for
    // it.
    if (callbacks.empty()) return;
    ObjResult details = stats_dict(vm, "generation", static_cast<uint64_t>(generation), r.collected,
                                   r.uncollectable, r.candidates, r.duration);
    // Without the details no callback can be called, so the whole round is skipped. The error is
    // reported and does not stop the collection, since this function returns nothing.
    if (details.is_err()) {
        write_unraisable(vm, details.take_err().take(), "Exception ignored while building GC callback details",
                         nullptr);
        return;
    }
    OwnedRef info = details.take();
    OwnedRef phase_str = new_str(phase);
    // Borrowed pointers: `phase_str` and `info` must outlive the loop. As the dict is shared, a
    // change one callback makes to it is seen by the callbacks after it.
    ObjectHeader* argv[2] = {phase_str.get(), info.get()};
    for (OwnedRef& cb : callbacks) {
        ObjResult res = call_object(vm, cb.get(), argv, 2, nullptr);
        if (res.ok()) continue;
        OwnedRef exc = res.take_err().take();
        std::optional<std::string> msg;
        // The repr runs Python code and can fail too. Then `msg` stays empty, the repr's own error
        // is dropped, and the callback's exception is still reported.
        ObjResult repr = object_repr(vm, cb.get());
        if (repr.ok()) msg = "Exception ignored while calling GC callback " + std::string(as_wtf8(repr.value()));
        write_unraisable(vm, std::move(exc), std::move(msg), nullptr);
    }
}

// ---- switching, thresholds, debug flags -------------------------------------------------

ObjResult gc_enable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    gc_set_enabled(*s, true);
    return none(vm);
}

ObjResult gc_disable(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    gc_set_enabled(*s, false);
    return none(vm);
}

ObjResult gc_isenabled(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    return boolean(vm, gc_is_enabled(*s));
}

ObjResult gc_get_threshold(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    return three_tuple(gc_threshold(*s, 0), gc_threshold(*s, 1), gc_threshold(*s, 2));
}

ObjResult gc_set_threshold_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // One to three arguments after the bound ones, all by position.
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    // threshold0 is required; the others are converted only when given.
    uint32_t present = args.npos();  // what is left after the module
    uint32_t values[3] = {0, 0, 0};
    bool given[3] = {false, false, false};
    for (uint32_t g = 0; g < 3; ++g) {
        // The first value is always read, so a missing one is left to the binder to report. For
        // set_threshold(700, 10), `present` is 2: the loop fills 700 and 10 and stops at the
        // third, whose `given` stays false.
        if (g > 0 && g >= present) break;
        values[g] = b.u32();
        given[g] = true;
    }
    // All values are converted and checked before any is stored, so a bad second argument leaves
    // the first threshold unchanged too.
    DZ_CHECK(b.finish());
    DZ_TRY(GcState * s, state_of(vm));
    // `given` separates an omitted threshold from an explicit zero. After set_threshold(700, 10)
    // the third keeps its earlier value, while set_threshold(700, 10, 0) sets it to zero.
    for (int g = 0; g < 3; ++g)
        if (given[g]) gc_set_threshold(*s, g, values[g]);
    return none(vm);
}

ObjResult gc_get_debug(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    return new_int_u32(gc_debug_flags(*s) & kGcDebugMask);
}

ObjResult gc_set_debug(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    uint32_t flags = b.u32();
    DZ_CHECK(b.finish());
    DZ_TRY(GcState * s, state_of(vm));
    // Bits outside the mask are dropped without an error, so get_debug may return fewer bits than
    // were passed in.
    gc_set_debug_flags(*s, flags & kGcDebugMask);
    return none(vm);
}

// ---- collecting, counts, statistics -----------------------------------------------------

ObjResult gc_collect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t generation, bind_generation(vm, args, d, false, 2));
    // Checked while still 64 bits wide and before any callback runs, so the narrowing casts below
    // cannot change the value and a refused call has no effects.
    if (generation < 0 || generation > 2) return new_value_error(vm, "invalid generation");
    DZ_TRY(GcState * s, state_of(vm));
    // The "start" callbacks run before the collection, so they are given a default-constructed
    // result; the real figures come with "stop".
    invoke_callbacks(vm, *s, "start", static_cast<int32_t>(generation), CollectionResult());
    CollectionResult result;
    collect_cycles_forced(result, *s, static_cast<uint32_t>(generation));
    // Done before the "stop" callbacks, so that they run only after the saved garbage has been
    // moved.
    gc_move_saved_garbage(*s);
    invoke_callbacks(vm, *s, "stop", static_cast<int32_t>(generation), result);
    // Counts both the objects freed and those found unreachable but not freed: 5 collected and 2
    // uncollectable return 7. The first operand is widened so that the sum is formed in 64 bits.
    return int_from_i64(static_cast<int64_t>(result.collected) + result.uncollectable);
}

ObjResult gc_get_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    // The counts are read one after the other, so with other threads running the three need not
    // belong to the same instant.
    uint32_t c0 = gc_generation_count(0);
    uint32_t c1 = gc_generation_count(1);
    uint32_t c2 = gc_generation_count(2);
    return three_tuple(c0, c1, c2);
}

ObjResult gc_get_stats(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    // All three generations are copied before any dict is made. Building the dicts allocates
    // objects, and a collection set off by that would otherwise change the figures halfway
    // through.
    GenerationStatsSnapshot snaps[3];
    for (int g = 0; g < 3; ++g) snaps[g] = gc_generation_stats(*s, g);
    std::vector<OwnedRef> dicts;
    dicts.reserve(3);
    for (const GenerationStatsSnapshot& st : snaps) {
        DZ_TRY(OwnedRef dict, stats_dict(vm, "collections", st.collections, st.collected, st.uncollectable,
                                          st.candidates, st.duration));
        dicts.push_back(std::move(dict));
    }
    return new_list_object(std::move(dicts));
}

// ---- the object queries -------------------------------------------------------------------

ObjResult gc_get_objects(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(int64_t generation, bind_generation(vm, args, d, true, kAllGenerations));
    if (generation != kAllGenerations && (generation < 0 || generation > 2))
        return new_value_error(vm, "generation must be in range(0, 3), not " + std::to_string(generation));
    DZ_TRY(GcState * s, state_of(vm));
    std::vector<ObjectHeader*> objects;
    // The sentinel becomes the -1 that the walk takes for all generations. The pointers it appends
    // each carry a reference, which gc_get_referrers shows by adopting them; here the new list
    // takes those references over.
    collect_tracked_objects(*s, generation == kAllGenerations ? -1 : static_cast<int>(generation), objects);
    // Made after the walk, so the list is never one of its own items.
    return new_list_from_raw(std::move(objects));
}

void append_visited(ObjectHeader* child, void* ctx) {
    if (!child) return;
    // Takes a reference and releases it from its wrapper, so the raw pointer in the vector owns
    // one count. new_list_from_raw takes that count over. A vector that was simply discarded would
    // leak the objects.
    static_cast<std::vector<ObjectHeader*>*>(ctx)->push_back(OwnedRef::borrow(child).release());
}

// The positional arguments after the module; keywords are accepted and
// dropped.
std::vector<OwnedRef> bind_objects(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // No upper limit on the number of arguments; calling with none is fine and gives an empty
    // vector.
    ArgBinder b(vm, args, d, d.bound, UINT32_MAX);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    std::vector<OwnedRef> objs = b.rest();
    // The keywords are taken from the binder and destroyed with this local.
    KwargsMap dropped = b.rest_keywords();
    (void)b.finish();
    return objs;
}

// The other threads of the interpreter held at safe points while objects
// are walked: a traverse reads fields their owners change without a lock
// (a frame object's variables as its frame ends, say), so it runs with the
// world stopped, as the collector's own passes do. Nothing done meanwhile
// waits for a lock or runs Python code; counts are only ever taken.
class HeldWorld {
public:
    explicit HeldWorld(VirtualMachine& vm) : interp_(vm.interp) {
        // With no interpreter there are no other threads to hold, and both the constructor and the
        // destructor do nothing.
        if (interp_) stop_the_world(*interp_);
    }
    // A copy would start the world a second time, while the first holder still relies on it being
    // stopped.
    HeldWorld(const HeldWorld&) = delete;
    // Restarting in the destructor covers every way out of the scope. Keep that scope small: a
    // lock owned by a stopped thread cannot be released until this runs.
    ~HeldWorld() {
        if (interp_) start_the_world(*interp_);
    }

private:
    InterpreterState* interp_;
};

ObjResult gc_get_referents(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    std::vector<OwnedRef> objs = bind_objects(vm, args, d);
    std::vector<ObjectHeader*> out;
    {
        HeldWorld held(vm);
        // The visitor does not remove duplicates, so a child reached twice, say as both items of
        // the tuple (x, x), is listed as often as the traverse visits it.
        for (OwnedRef& o : objs) traverse_object(o.get(), &append_visited, &out);
    }
    return new_list_from_raw(std::move(out));
}

struct ReferrerSearch {
    // Borrowed from the caller, and must outlive the search. It is a set so that each visited
    // child costs one lookup however many arguments were passed.
    const std::unordered_set<ObjectHeader*>* targets;
    bool found = false;
};

void note_target(ObjectHeader* child, void* ctx) {
    auto* search = static_cast<ReferrerSearch*>(ctx);
    // A visitor returns nothing and so cannot stop the traverse; once a target is found, the
    // remaining visits skip the lookup.
    if (!search->found && child && search->targets->count(child)) search->found = true;
}

bool refers_to_any(ObjectHeader* obj, const std::unordered_set<ObjectHeader*>& targets) {
    ReferrerSearch search{&targets};
    traverse_object(obj, &note_target, &search);
    return search.found;
}

ObjResult gc_get_referrers(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    std::vector<OwnedRef> objs = bind_objects(vm, args, d);
    DZ_TRY(GcState * s, state_of(vm));
    // Raw pointers are enough, since `objs` keeps the targets alive. Passing the same object twice
    // leaves one entry, and an object referring to several targets is still tested once.
    std::unordered_set<ObjectHeader*> targets;
    for (OwnedRef& o : objs) targets.insert(o.get());
    // The frame objects of the frames running on this thread: they hold the
    // caller's own variables and are never reported.
    std::unordered_set<ObjectHeader*> excluded;
    // Follows the chain from the current frame outwards. Frames without a frame object are passed
    // over, as there is nothing to exclude for them.
    for (InterpreterFrame* f = vm.current_frame.load(std::memory_order_acquire); f; f = f->previous)
        if (f->frame_object) excluded.insert(f->frame_object);
    std::vector<ObjectHeader*> all;
    // Gathered before the world is stopped, so the walk over the collector's lists does not happen
    // while other threads are held. Objects made after this point are not looked at.
    collect_tracked_objects(*s, -1, all);
    // Owns the references that the walk took. It is declared outside the held scope on purpose:
    // they are dropped only after the threads run again, since dropping a last reference can free
    // an object and run Python code.
    std::vector<OwnedRef> tracked;
    tracked.reserve(all.size());
    for (ObjectHeader* o : all) tracked.push_back(OwnedRef::adopt(o));
    // Only forgets the raw pointers; their counts now belong to `tracked`.
    all.clear();
    std::vector<ObjectHeader*> out;
    {
        HeldWorld held(vm);
        for (OwnedRef& o : tracked) {
            ObjectHeader* obj = o.get();
            if (PyFrameObject* fo = payload_of<PyFrameObject>(obj)) {
                // A generator's frame stands for its generator: the owner is
                // reported in its place (not at all while the generator is being
                // freed, which ends the frame). With the world held, a frame
                // running on another thread cannot end meanwhile.
                InterpreterFrame* live = frame_object_live(fo);
                if (ObjectHeader* owner = live ? live->generator : nullptr) {
                    // A generator being freed has no count left to add to, so try_incref fails and
                    // it is left out instead of being revived. A success takes the count that the
                    // result list will own.
                    if (refers_to_any(obj, targets) && try_incref(owner)) out.push_back(owner);
                    // The frame itself is never reported when it has a generator, whether or not
                    // it refers to a target. This comes before the `excluded` test, so a generator
                    // running on this thread can still be reported though its frame object is
                    // excluded.
                    continue;
                }
            }
            if (excluded.count(obj)) continue;
            // The extra reference goes to the result list; the one in `tracked` is dropped
            // separately later.
            if (refers_to_any(obj, targets)) out.push_back(OwnedRef::borrow(obj).release());
        }
    }
    return new_list_from_raw(std::move(out));
}

// The one object argument of is_tracked and is_finalized.
CallResult<OwnedRef> bind_object(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Exactly one argument after the bound ones.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef obj = b.required();
    DZ_CHECK(b.finish());
    return obj;
}

ObjResult gc_is_tracked_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_object(vm, args, d));
    return boolean(vm, gc_is_tracked(obj.get()));
}

ObjResult gc_is_finalized(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef obj, bind_object(vm, args, d));
    // Only this one flag is tested and no other data is read on the strength of it, so relaxed
    // ordering is enough.
    return boolean(vm, obj->gc_flags.load(std::memory_order_relaxed) & kGcFinalized);
}

// ---- the permanent generation -------------------------------------------------------------

ObjResult gc_freeze_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    (void)gc_freeze(*s);
    return none(vm);
}

ObjResult gc_unfreeze_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    DZ_TRY(GcState * s, state_of(vm));
    (void)gc_unfreeze(*s);
    return none(vm);
}

ObjResult gc_get_freeze_count(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_CHECK(bind_none(vm, args, d));
    return new_int_u32(gc_freeze_count());
}

const PyMethodDef kGcMethods[] = {
    {"enable", &gc_enable, methflags::NOARGS, "enable($module, /)\n--\n\nEnable automatic garbage collection."},
    {"disable", &gc_disable, methflags::NOARGS, "disable($module, /)\n--\n\nDisable automatic garbage collection."},
    {"isenabled", &gc_isenabled, methflags::NOARGS,
     "isenabled($module, /)\n--\n\nReturn true if automatic gc is enabled."},
    {"collect", &gc_collect, methflags::FASTCALL | methflags::KEYWORDS,
     "collect($module, /, generation=2)\n--\n\n"
     "Run the garbage collector.\n\n"
     "With no arguments, run a full collection.  The optional argument\n"
     "may be an integer specifying which generation to collect.  A ValueError\n"
     "is raised if the generation number is invalid.\n\n"
     "The number of unreachable objects is returned."},
    {"get_threshold", &gc_get_threshold, methflags::NOARGS,
     "get_threshold($module, /)\n--\n\nReturn the current collection thresholds as a tuple."},
    {"set_threshold", &gc_set_threshold_fn, methflags::FASTCALL,
     "set_threshold($module, threshold0, threshold1=<unrepresentable>, threshold2=<unrepresentable>, /)\n--\n\n"
     "Set the collection thresholds."},
    {"get_count", &gc_get_count, methflags::NOARGS,
     "get_count($module, /)\n--\n\nReturn the current collection counts as a tuple."},
    {"get_debug", &gc_get_debug, methflags::NOARGS,
     "get_debug($module, /)\n--\n\nReturn the current debugging flags."},
    {"set_debug", &gc_set_debug, methflags::O, "set_debug($module, flags, /)\n--\n\nSet the debugging flags."},
    {"get_stats", &gc_get_stats, methflags::NOARGS,
     "get_stats($module, /)\n--\n\nReturn a list of per-generation gc stats."},
    {"get_objects", &gc_get_objects, methflags::FASTCALL | methflags::KEYWORDS,
     "get_objects($module, /, generation=None)\n--\n\n"
     "Return a list of objects tracked by the collector (excluding the list returned).\n\n"
     "  generation\n"
     "    Generation to extract the objects from.\n\n"
     "If generation is not None, return only the objects tracked by the\n"
     "collector that are in that generation."},
    {"get_referents", &gc_get_referents, methflags::FASTCALL | methflags::KEYWORDS,
     "get_referents($module, /, *objs)\n--\n\n"
     "Return the list of objects directly referred to by any of the arguments."},
    {"get_referrers", &gc_get_referrers, methflags::FASTCALL | methflags::KEYWORDS,
     "get_referrers($module, /, *objs)\n--\n\n"
     "Return the list of objects that directly refer to any of the arguments."},
    {"is_tracked", &gc_is_tracked_fn, methflags::O,
     "is_tracked($module, obj, /)\n--\n\nReturn True if the object is tracked by the garbage collector."},
    {"is_finalized", &gc_is_finalized, methflags::O,
     "is_finalized($module, obj, /)\n--\n\nReturn True if the object has been finalized by the garbage collector."},
    {"freeze", &gc_freeze_fn, methflags::NOARGS, "freeze($module, /)\n--\n\nFreeze all objects tracked by gc."},
    {"unfreeze", &gc_unfreeze_fn, methflags::NOARGS,
     "unfreeze($module, /)\n--\n\nUnfreeze all objects in the permanent generation."},
    {"get_freeze_count", &gc_get_freeze_count, methflags::NOARGS,
     "get_freeze_count($module, /)\n--\n\nReturn the number of objects in the permanent generation."},
};
// kGcModuleDef states the table's length as a literal, 18. Adding or removing an entry stops the
// build here until both numbers have been updated.
static_assert(sizeof kGcMethods / sizeof kGcMethods[0] == 18);

void set_module_attr(VirtualMachine& vm, ObjectHeader* module, const char* name, ObjectHeader* value) {
    // Failing to store an attribute ends the process; it is not turned into a Python error, so
    // gc_exec needs no check after each store.
    if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("gc: module attribute store failed");
}

VoidResult gc_exec(VirtualMachine& vm, ObjectHeader* module) {
    // DEBUG_LEAK is no flag of its own but the union of three others, so setting it and reading it
    // back gives those three bits.
    const std::pair<const char*, uint32_t> flags[] = {
        {"DEBUG_STATS", kGcDebugStats},
        {"DEBUG_COLLECTABLE", kGcDebugCollectable},
        {"DEBUG_UNCOLLECTABLE", kGcDebugUncollectable},
        {"DEBUG_SAVEALL", kGcDebugSaveAll},
        {"DEBUG_LEAK", kGcDebugCollectable | kGcDebugUncollectable | kGcDebugSaveAll},
    };
    for (const auto& [name, value] : flags) {
        OwnedRef v = new_int_u32(value);
        set_module_attr(vm, module, name, v.get());
    }
    // The very lists the collector uses. A thread without an interpreter
    // (no collector state) gets empty lists that nothing else sees.
    GcState* s = gc_state_of(vm);
    // The two lists are tested separately, and a fallback is created only for the one that is
    // missing. The fallbacks are locals that keep the new list alive until the module has stored
    // it.
    ObjectHeader* garbage = s ? gc_garbage_list(*s) : nullptr;
    ObjectHeader* callbacks = s ? gc_callbacks_list(*s) : nullptr;
    OwnedRef fallback_garbage = garbage ? OwnedRef() : new_list_object({});
    OwnedRef fallback_callbacks = callbacks ? OwnedRef() : new_list_object({});
    set_module_attr(vm, module, "garbage", garbage ? garbage : fallback_garbage.get());
    // invoke_callbacks asks the collector state for its list, not the module. Appending to
    // gc.callbacks in Python therefore works, while assigning a new list to that name leaves the
    // collector with the old one.
    set_module_attr(vm, module, "callbacks", callbacks ? callbacks : fallback_callbacks.get());
    return VoidResult();
}

}  // namespace

const PyModuleDef kGcModuleDef = {
    "gc",
    kGcMethods,
    18,
    "This module provides access to the garbage collector for reference cycles.\n\n"
    "enable() -- Enable automatic garbage collection.\n"
    "disable() -- Disable automatic garbage collection.\n"
    "isenabled() -- Returns true if automatic collection is enabled.\n"
    "collect() -- Do a full collection right now.\n"
    "get_count() -- Return the current collection counts.\n"
    "get_stats() -- Return list of dictionaries containing per-generation stats.\n"
    "set_debug() -- Set debugging flags.\n"
    "get_debug() -- Get debugging flags.\n"
    "set_threshold() -- Set the collection thresholds.\n"
    "get_threshold() -- Return the current collection thresholds.\n"
    "get_objects() -- Return a list of all objects tracked by the collector.\n"
    "is_tracked() -- Returns true if a given object is tracked.\n"
    "is_finalized() -- Returns true if a given object has been already finalized.\n"
    "get_referrers() -- Return the list of objects that refer to an object.\n"
    "get_referents() -- Return the list of objects that an object refers to.\n"
    "freeze() -- Freeze all tracked objects and ignore them for future collections.\n"
    "unfreeze() -- Unfreeze all objects in the permanent generation.\n"
    "get_freeze_count() -- Return the number of objects in the permanent generation.",
    nullptr,
    &gc_exec,
};

}  // namespace dz
