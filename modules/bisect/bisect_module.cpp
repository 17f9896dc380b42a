// The _bisect module. It works on any object with a length and integer item
// access: items are read through the object's own item operation, compared
// with `<` only, and insertion calls the object's own `insert` method. No
// lock is taken here; each access locks what it touches.
#include "modules/bisect/bisect_module.h"

#include <cstdint>
#include <iterator>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

// Searches a sorted sequence for an insertion point and, for the insort forms, inserts there. The
// four entry points share two drivers, one binding step and one search loop, and differ only in
// how ties are resolved. A call binds its arguments, applies the key to x in the insort case
// alone, runs the search, and then returns the index or hands it to insert. The bound arguments
// are owned references, so they stay alive while comparisons, key calls and item reads run Python
// code.
struct BisectArgs {
    OwnedRef a, x, lo, hi, key;  // lo, hi, key null when absent
};

// a, x, lo, hi by position or keyword; key keyword only (None = absent).
CallResult<BisectArgs> bisect_bind_args(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    BisectArgs r;
    // The limits count the leading values skipped below as well: with d.bound equal to 1 they are
    // 3 and 5.
    ArgBinder b(vm, args, d, 2 + d.bound, 4 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    r.a = b.pos_or_kw("a", true, 1);
    r.x = b.pos_or_kw("x", true, 2);
    r.lo = b.pos_or_kw("lo");
    r.hi = b.pos_or_kw("hi");
    r.key = b.keyword_only("key");
    // A binding failure already recorded wins, so no __index__ method runs for a call that will be
    // refused anyway.
    if (!b.failed()) {
        // lo and hi pass through __index__ during binding; None is refused.
        for (OwnedRef* bound : {&r.lo, &r.hi}) {
            // An absent bound stays null, which bisect_search reads as 0 for lo and the length for
            // hi.
            if (!*bound) continue;
            ObjResult i = to_index_int(vm, bound->get());
            if (i.is_err()) {
                // The error is handed to the binder so that finish() reports it; leaving the loop
                // keeps hi unconverted once lo has failed.
                b.raise(i.take_err());
                break;
            }
            *bound = i.take();
        }
    }
    DZ_CHECK(b.finish());
    // key=None becomes null here, so later code needs one null test and never calls None.
    if (r.key && r.key.get() == vm.ctx->none_value) r.key = OwnedRef();
    return r;
}

// a < b, then its truth (True and False taken directly).
CallResult<bool> less_than(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b) {
    DZ_TRY(OwnedRef r, object_rich_compare(vm, a, b, PyComparisonOp::Less));
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    // A rich comparison may return any object; its truth test can run Python code and fail, and
    // that failure goes to the caller.
    return object_is_true(vm, r.get());
}

// The binary search; `right` chooses bisect_right's comparison (x < item)
// over bisect_left's (item < x). The length is taken first, always.
CallResult<int64_t> bisect_search(VirtualMachine& vm, const BisectArgs& p, ObjectHeader* x, bool right) {
    // Because this runs even when hi is given, an object without a length is refused whatever the
    // bounds.
    DZ_TRY(int64_t n, object_len(vm, p.a.get()));
    int64_t lo = 0, hi = n;
    if (p.lo) {
        DZ_TRY(int32_t v, int_to_isize_checked(vm, p.lo.get()));
        if (v < 0) return new_value_error(vm, "lo must be non-negative");
        lo = v;
    }
    if (p.hi) {
        DZ_TRY(int32_t v, int_to_isize_checked(vm, p.hi.get()));
        // A negative hi gives an empty range, not an offset from the end. A hi beyond the length
        // is not clipped: with 3 items and hi=10 the first read is index 5, and the object's own
        // item access decides what happens.
        hi = v < 0 ? 0 : v;
    }
    // The answer stays within lo..hi and each pass narrows that range. For [1, 3, 3, 5] and x=3,
    // the right search reads index 2 (lo=3), then index 3 (hi=3), and returns 3; the left search
    // reads indexes 2, 1 and 0 and returns 1.
    while (lo < hi) {
        // Both bounds are non-negative 32-bit values: the unsigned sum cannot overflow.
        uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + static_cast<uint64_t>(hi)) / 2);
        DZ_TRY(OwnedRef item, get_item_index(vm, p.a.get(), mid));
        // The key is applied to items only; x must arrive in the form the keyed items are compared
        // with.
        if (p.key) {
            DZ_TRY(OwnedRef k, call_one_arg(vm, p.key.get(), item.get()));
            item = std::move(k);
        }
        if (right) {
            DZ_TRY(bool less, less_than(vm, x, item.get()));
            if (less) hi = mid;
            else lo = static_cast<int64_t>(mid) + 1;
        } else {
            DZ_TRY(bool less, less_than(vm, item.get(), x));
            if (less) lo = static_cast<int64_t>(mid) + 1;
            else hi = mid;
        }
    }
    // If lo starts at or above hi, no item is read and lo is returned as given, so lo=7 on a
    // 3-item list yields 7.
    return lo;
}

ObjResult do_bisect(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool right) {
    DZ_TRY(BisectArgs p, bisect_bind_args(vm, args, d));
    // x is compared as passed, without the key: with key=len the caller gives a length such as 3,
    // not a string.
    DZ_TRY(int64_t i, bisect_search(vm, p, p.x.get(), right));
    return new_int_i64(i);
}

// Unlike do_bisect, this takes x as an ordinary item, computes its key once before the search, and
// still inserts x itself rather than the key.
ObjResult do_insort(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool right) {
    DZ_TRY(BisectArgs p, bisect_bind_args(vm, args, d));
    OwnedRef kx = p.x.clone();
    if (p.key) {
        DZ_TRY(OwnedRef k, call_one_arg(vm, p.key.get(), p.x.get()));
        kx = std::move(k);
    }
    DZ_TRY(int64_t i, bisect_search(vm, p, kx.get(), right));
    OwnedRef index = new_int_i64(i);
    // These are plain pointers; index and p hold the references until the insert call returns.
    ObjectHeader* call_args[2] = {index.get(), p.x.get()};
    return call_method_by_name(vm, p.a.get(), "insert", call_args, 2);
}

ObjResult bisect_right_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return do_bisect(vm, args, d, true);
}
ObjResult bisect_left_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return do_bisect(vm, args, d, false);
}
ObjResult insort_right_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return do_insort(vm, args, d, true);
}
ObjResult insort_left_fn(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return do_insort(vm, args, d, false);
}

// A macro, so that the text joins the adjacent string literals in the table below at compile time.
#define BISECT_BOUNDS_DOC                                              \
    "Optional args lo (default 0) and hi (default len(a)) bound the\n" \
    "slice of a to be searched.\n\n"                                   \
    "A custom key function can be supplied to customize the sort order."

constexpr uint32_t kFastKw = methflags::FASTCALL | methflags::KEYWORDS;

const PyMethodDef kBisectMethods[] = {
    {"bisect_right", &bisect_right_fn, kFastKw,
     "Return the index where to insert item x in list a, assuming a is sorted.\n\n"
     "The return value i is such that all e in a[:i] have e <= x, and all e in\n"
     "a[i:] have e > x.  So if x already appears in the list, a.insert(i, x)\n"
     "will insert just after the rightmost x already there.\n\n" BISECT_BOUNDS_DOC},
    {"insort_right", &insort_right_fn, kFastKw,
     "Insert item x in list a, and keep it sorted assuming a is sorted.\n\n"
     "If x is already in a, insert it to the right of the rightmost x.\n\n" BISECT_BOUNDS_DOC},
    {"bisect_left", &bisect_left_fn, kFastKw,
     "Return the index where to insert item x in list a, assuming a is sorted.\n\n"
     "The return value i is such that all e in a[:i] have e < x, and all e in\n"
     "a[i:] have e >= x.  So if x already appears in the list, a.insert(i, x)\n"
     "will insert just before the leftmost x already there.\n\n" BISECT_BOUNDS_DOC},
    {"insort_left", &insort_left_fn, kFastKw,
     "Insert item x in list a, and keep it sorted assuming a is sorted.\n\n"
     "If x is already in a, insert it to the left of the leftmost x.\n\n" BISECT_BOUNDS_DOC},
};

// There is nothing to set up, and the empty result reports success.
VoidResult bisect_module_exec(VirtualMachine&, ObjectHeader*) { return {}; }

}  // namespace

const PyModuleDef kBisectModuleDef = {
    "_bisect", kBisectMethods, static_cast<uint32_t>(std::size(kBisectMethods)),
    "Bisection algorithms.\n\n"
    "This module provides support for maintaining a list in sorted order without\n"
    "having to sort the list after each insertion. For long lists of items with\n"
    "expensive comparison operations, this can be an improvement over the more\n"
    "common approach.",
    nullptr, &bisect_module_exec};

}  // namespace dz
