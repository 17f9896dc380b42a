// The _heapq module. The heap is a list worked on through its storage (a
// list subclass's overridden methods are not called). Each read, swap,
// append and pop holds the list's lock for that access only; comparisons
// run Python code and so run with no lock held, on items held by new
// references. A comparison that changed the list's length is reported
// afterwards; a position that another thread made vanish between accesses
// is reported the same way, never read past the end. Comparisons of exact
// ints, floats or strs of one class run no Python code: while every
// comparison of a sift is such a one, the whole sift runs in one hold of the
// write lock.
#include "modules/heapq/heapq_module.h"

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/containers/list.h"
#include "types/numbers/int.h"

namespace dz {
namespace {

PyErr changed_size(VirtualMachine& vm) { return new_runtime_error(vm, "list changed size during iteration"); }
PyErr out_of_range(VirtualMachine& vm) { return new_index_error(vm, "index out of range"); }

size_t heap_length(PyList& l) {
    l.lock.lock_shared();
    size_t n = l.items.size();
    l.lock.unlock_shared();
    return n;
}

// A new reference to the item at pos, or null when the list is shorter now.
OwnedRef heap_read(PyList& l, size_t pos) {
    l.lock.lock_shared();
    OwnedRef r = pos < l.items.size() ? OwnedRef::borrow(l.items[pos]) : OwnedRef();
    l.lock.unlock_shared();
    return r;
}

// Swaps the entries at i and j, whatever they hold now; false when either
// position is gone.
bool heap_swap(PyList& l, size_t i, size_t j) {
    list_write_lock(l);
    bool ok = i < l.items.size() && j < l.items.size();
    if (ok) std::swap(l.items[i], l.items[j]);
    l.lock.unlock();
    return ok;
}

// The heap order: a before b. Min heaps ask a < b, max heaps b < a.
CallResult<bool> before(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, bool max) {
    DZ_TRY(OwnedRef r, max ? object_rich_compare(vm, b, a, PyComparisonOp::Less)
                           : object_rich_compare(vm, a, b, PyComparisonOp::Less));
    if (r.get() == vm.ctx->true_value) return true;
    if (r.get() == vm.ctx->false_value) return false;
    return object_is_true(vm, r.get());
}

// The sifts as the general algorithm, one item read at a time with no lock
// held across a comparison. Each goes on from `pos`; the sift toward the
// leaves ends with the sift toward the root from `startpos`.
VoidResult general_sift_toward_root(VirtualMachine& vm, PyList& l, size_t startpos, size_t pos, bool max) {
    size_t size = heap_length(l);
    OwnedRef newitem = heap_read(l, pos);
    if (!newitem) return out_of_range(vm);
    while (pos > startpos) {
        size_t parentpos = (pos - 1) >> 1;
        OwnedRef parent = heap_read(l, parentpos);
        if (!parent) return changed_size(vm);
        DZ_TRY(bool move, before(vm, newitem.get(), parent.get(), max));
        if (heap_length(l) != size) return changed_size(vm);
        if (!move) break;
        if (!heap_swap(l, pos, parentpos)) return changed_size(vm);
        pos = parentpos;
    }
    return {};
}

VoidResult general_sift_toward_leaves(VirtualMachine& vm, PyList& l, size_t startpos, size_t pos, bool max) {
    size_t endpos = heap_length(l);
    if (pos >= endpos) return out_of_range(vm);
    size_t limit = endpos >> 1;
    while (pos < limit) {
        size_t child = 2 * pos + 1;
        if (child + 1 < endpos) {
            OwnedRef left = heap_read(l, child);
            OwnedRef right = heap_read(l, child + 1);
            if (!left || !right) return changed_size(vm);
            // A tie picks the right child.
            DZ_TRY(bool left_first, before(vm, left.get(), right.get(), max));
            if (!left_first) ++child;
            if (heap_length(l) != endpos) return changed_size(vm);
        }
        if (!heap_swap(l, pos, child)) return changed_size(vm);
        pos = child;
    }
    return general_sift_toward_root(vm, l, startpos, pos, max);
}

// a before b in the heap order, decided without Python code when both are
// exact ints, exact floats or exact strs: 1 or 0; -1 when the general
// comparison must run.
int plain_before(VirtualMachine& vm, ObjectHeader* a, ObjectHeader* b, bool max) {
    if (max) std::swap(a, b);
    ObjectHeader* cls = a->type_obj();
    if (cls != b->type_obj()) return -1;
    if (cls == vm.ctx->int_type) return compare(int_value(a), int_value(b)) < 0;
    if (cls == vm.ctx->float_type) return float_value(a) < float_value(b);
    if (cls == vm.ctx->str_type) return as_wtf8(a) < as_wtf8(b);  // byte order is code-point order
    return -1;
}

constexpr size_t kSifted = SIZE_MAX;

// With the list's write lock held: the sift toward the root while every
// comparison is plain; kSifted when done, else the position from which the
// general sift must go on.
size_t plain_sift_toward_root(VirtualMachine& vm, PyList& l, size_t startpos, size_t pos, bool max) {
    std::vector<ObjectHeader*>& items = l.items;
    while (pos > startpos) {
        size_t parentpos = (pos - 1) >> 1;
        int move = plain_before(vm, items[pos], items[parentpos], max);
        if (move < 0) return pos;
        if (!move) break;
        std::swap(items[pos], items[parentpos]);
        pos = parentpos;
    }
    return kSifted;
}

// Heaps of plain items (ints, floats or strs of one class) are sifted in one
// hold of the list's write lock, with no reference taken per item; the
// first comparison that needs Python code hands the rest to the general sift.
VoidResult sift_toward_root(VirtualMachine& vm, PyList& l, size_t startpos, size_t pos, bool max) {
    list_write_lock(l);
    size_t stop = pos < l.items.size() ? plain_sift_toward_root(vm, l, startpos, pos, max) : pos;
    l.lock.unlock();
    if (stop == kSifted) return {};
    return general_sift_toward_root(vm, l, startpos, stop, max);
}

VoidResult sift_toward_leaves(VirtualMachine& vm, PyList& l, size_t pos, bool max) {
    const size_t startpos = pos;
    list_write_lock(l);
    std::vector<ObjectHeader*>& items = l.items;
    const size_t endpos = items.size();
    if (pos >= endpos) {
        l.lock.unlock();
        return out_of_range(vm);
    }
    const size_t limit = endpos >> 1;
    bool plain = true;
    while (pos < limit) {
        size_t child = 2 * pos + 1;
        if (child + 1 < endpos) {
            int left_first = plain_before(vm, items[child], items[child + 1], max);
            if (left_first < 0) {
                plain = false;
                break;
            }
            if (!left_first) ++child;
        }
        std::swap(items[pos], items[child]);
        pos = child;
    }
    size_t stop = plain ? plain_sift_toward_root(vm, l, startpos, pos, max) : kSifted;
    l.lock.unlock();
    if (!plain) return general_sift_toward_leaves(vm, l, startpos, pos, max);
    if (stop == kSifted) return {};
    return general_sift_toward_root(vm, l, startpos, stop, max);
}

// Binds the module, the heap (a list or subclass) and `extra` more
// positional arguments.
CallResult<OwnedRef> bind_heap(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, OwnedRef* item) {
    uint32_t n = item ? 2 : 1;
    ArgBinder b(vm, args, d, n + d.bound, n + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef heap = b.required();
    if (item) *item = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(downcast_list(vm, heap.get()));
    return heap;
}

ObjResult heap_push(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool max) {
    OwnedRef item;
    DZ_TRY(OwnedRef heap, bind_heap(vm, args, d, &item));
    PyList& l = *list_payload(heap.get());
    DZ_CHECK(list_append_checked(vm, l, std::move(item)));
    size_t n = heap_length(l);
    if (n == 0) return changed_size(vm);
    DZ_CHECK(sift_toward_root(vm, l, 0, n - 1, max));
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult heap_pop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool max) {
    DZ_TRY(OwnedRef heap, bind_heap(vm, args, d, nullptr));
    PyList& l = *list_payload(heap.get());
    list_write_lock(l);
    if (l.items.empty()) {
        l.lock.unlock();
        return out_of_range(vm);
    }
    OwnedRef lastelt = OwnedRef::adopt(l.items.back());
    l.items.pop_back();
    if (l.items.empty()) {
        l.lock.unlock();
        return lastelt;
    }
    OwnedRef returnitem = OwnedRef::adopt(l.items[0]);
    l.items[0] = lastelt.release();
    l.lock.unlock();
    DZ_CHECK(sift_toward_leaves(vm, l, 0, max));
    return returnitem;
}

// Puts item in place of the top and sifts it down; the former top, or
// IndexError for an empty heap.
ObjResult replace_top(VirtualMachine& vm, PyList& l, OwnedRef item, bool max) {
    list_write_lock(l);
    if (l.items.empty()) {
        l.lock.unlock();
        return out_of_range(vm);
    }
    OwnedRef returnitem = OwnedRef::adopt(l.items[0]);
    l.items[0] = item.release();
    l.lock.unlock();
    DZ_CHECK(sift_toward_leaves(vm, l, 0, max));
    return returnitem;
}

ObjResult heap_replace(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool max) {
    OwnedRef item;
    DZ_TRY(OwnedRef heap, bind_heap(vm, args, d, &item));
    return replace_top(vm, *list_payload(heap.get()), std::move(item), max);
}

ObjResult heap_pushpop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool max) {
    OwnedRef item;
    DZ_TRY(OwnedRef heap, bind_heap(vm, args, d, &item));
    PyList& l = *list_payload(heap.get());
    OwnedRef top = heap_read(l, 0);
    if (!top) return item;
    DZ_TRY(bool top_first, before(vm, top.get(), item.get(), max));
    if (!top_first) return item;
    return replace_top(vm, l, std::move(item), max);
}

size_t highest_power_of_two_at_most(size_t x) {
    size_t p = 1;
    while (p <= x / 2) p <<= 1;
    return p;
}

ObjResult heap_heapify(VirtualMachine& vm, FuncArgs& args, const CallDescription& d, bool max) {
    DZ_TRY(OwnedRef heap, bind_heap(vm, args, d, nullptr));
    PyList& l = *list_payload(heap.get());
    size_t n = heap_length(l);
    if (n <= 2500) {
        for (size_t i = n / 2; i-- > 0;) DZ_CHECK(sift_toward_leaves(vm, l, i, max));
    } else {
        // Sift each parent as soon as both its subtrees are done, so the
        // children are still in cache; the same sifts as the plain order.
        size_t m = n >> 1;
        size_t leftmost = highest_power_of_two_at_most(m + 1) - 1;
        size_t mhalf = n >> 2;
        auto run_from = [&](size_t i) -> VoidResult {
            for (size_t j = i;; j >>= 1) {
                DZ_CHECK(sift_toward_leaves(vm, l, j, max));
                if (j % 2 == 0) break;
            }
            return {};
        };
        for (size_t i = leftmost; i-- > mhalf;) DZ_CHECK(run_from(i));
        for (size_t i = m; i-- > leftmost;) DZ_CHECK(run_from(i));
    }
    return OwnedRef::borrow(vm.ctx->none_value);
}

#define DZ_HEAP_FN(name, body, max)                                                        \
    ObjResult name(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) { \
        return body(vm, args, d, max);                                                     \
    }
DZ_HEAP_FN(fn_heappush, heap_push, false)
DZ_HEAP_FN(fn_heappop, heap_pop, false)
DZ_HEAP_FN(fn_heapreplace, heap_replace, false)
DZ_HEAP_FN(fn_heappushpop, heap_pushpop, false)
DZ_HEAP_FN(fn_heapify, heap_heapify, false)
DZ_HEAP_FN(fn_heappush_max, heap_push, true)
DZ_HEAP_FN(fn_heappop_max, heap_pop, true)
DZ_HEAP_FN(fn_heapreplace_max, heap_replace, true)
DZ_HEAP_FN(fn_heappushpop_max, heap_pushpop, true)
DZ_HEAP_FN(fn_heapify_max, heap_heapify, true)
#undef DZ_HEAP_FN

constexpr uint32_t kFast = methflags::FASTCALL;

const PyMethodDef kHeapqMethods[] = {
    {"heappush", &fn_heappush, kFast,
     "heappush(heap, item, /)\n--\n\nPush item onto heap, maintaining the heap invariant."},
    {"heappushpop", &fn_heappushpop, kFast,
     "heappushpop(heap, item, /)\n--\n\n"
     "Push item on the heap, then pop and return the smallest item from the heap.\n\n"
     "The combined action runs more efficiently than heappush() followed by\n"
     "a separate call to heappop()."},
    {"heappop", &fn_heappop, kFast,
     "heappop(heap, /)\n--\n\nPop the smallest item off the heap, maintaining the heap invariant."},
    {"heapreplace", &fn_heapreplace, kFast,
     "heapreplace(heap, item, /)\n--\n\n"
     "Pop and return the current smallest value, and add the new item.\n\n"
     "This is more efficient than heappop() followed by heappush(), and can be\n"
     "more appropriate when using a fixed-size heap.  Note that the value\n"
     "returned may be larger than item!  That constrains reasonable uses of\n"
     "this routine unless written as part of a conditional replacement:\n\n"
     "    if item > heap[0]:\n"
     "        item = heapreplace(heap, item)"},
    {"heapify", &fn_heapify, kFast,
     "heapify(heap, /)\n--\n\nTransform list into a heap, in-place, in O(len(heap)) time."},
    {"heappush_max", &fn_heappush_max, kFast,
     "heappush_max(heap, item, /)\n--\n\nPush item onto max heap, maintaining the heap invariant."},
    {"heappushpop_max", &fn_heappushpop_max, kFast,
     "heappushpop_max(heap, item, /)\n--\n\n"
     "Maxheap variant of heappushpop.\n\n"
     "The combined action runs more efficiently than heappush_max()\n"
     "followed by a separate call to heappop_max()."},
    {"heappop_max", &fn_heappop_max, kFast, "heappop_max(heap, /)\n--\n\nMaxheap variant of heappop."},
    {"heapreplace_max", &fn_heapreplace_max, kFast,
     "heapreplace_max(heap, item, /)\n--\n\nMaxheap variant of heapreplace."},
    {"heapify_max", &fn_heapify_max, kFast, "heapify_max(heap, /)\n--\n\nMaxheap variant of heapify."},
};

VoidResult heapq_module_exec(VirtualMachine&, ObjectHeader*) { return {}; }

}  // namespace

const PyModuleDef kHeapqModuleDef = {
    "_heapq", kHeapqMethods, static_cast<uint32_t>(std::size(kHeapqMethods)),
    "Heap queue algorithm (a.k.a. priority queue).\n\n"
    "Heaps are arrays for which a[k] <= a[2*k+1] and a[k] <= a[2*k+2] for\n"
    "all k, counting elements from 0.  For the sake of comparison,\n"
    "non-existing elements are considered to be infinite.  The interesting\n"
    "property of a heap is that a[0] is always its smallest element.\n\n"
    "Usage:\n\n"
    "heap = []            # creates an empty heap\n"
    "heappush(heap, item) # pushes a new item on the heap\n"
    "item = heappop(heap) # pops the smallest item from the heap\n"
    "item = heap[0]       # smallest item on the heap without popping it\n"
    "heapify(x)           # transforms list into a heap, in-place, in linear time\n"
    "item = heapreplace(heap, item) # pops and returns smallest item, and adds\n"
    "                               # new item; the heap size is unchanged\n\n"
    "Our API differs from textbook heap algorithms as follows:\n\n"
    "- We use 0-based indexing.  This makes the relationship between the\n"
    "  index for a node and the indexes for its children slightly less\n"
    "  obvious, but is more suitable since Python uses 0-based indexing.\n\n"
    "- Our heappop() method returns the smallest item, not the largest.\n\n"
    "These two make it possible to view the heap as a regular Python list\n"
    "without surprises: heap[0] is the smallest item, and heap.sort()\n"
    "maintains the heap invariant!",
    nullptr, &heapq_module_exec};

}  // namespace dz
