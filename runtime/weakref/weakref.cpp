// Weak references: the per-referent list, creation and sharing, clearing at
// the referent's death, and the `weakref` class.
//
// The list of one referent is guarded by one of 64 striped one-byte spin
// locks chosen by the referent's address. The lock is never held while
// Python code runs or while an object is released.
#include "runtime/weakref/weakref.h"

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "runtime/bootstrap/class_slots.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/type.h"

namespace dz {

// ---- stripe locks ---------------------------------------------------------------------

namespace {
std::atomic<uint8_t> g_stripes[64];
}

uint32_t weak_stripe_lock(const void* referent) {
    uint32_t i = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(referent) >> 4) & 63);
    for (;;) {
        uint8_t expected = 0;
        if (g_stripes[i].compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed))
            break;
        while (g_stripes[i].load(std::memory_order_relaxed) != 0) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
            asm volatile("yield");
#endif
        }
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return i;
}

void weak_stripes_after_fork() {
    for (auto& s : g_stripes) s.store(0, std::memory_order_relaxed);
}

void weak_stripe_unlock(uint32_t index) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    g_stripes[index].store(0, std::memory_order_release);
}

namespace {

class StripeGuard {
public:
    explicit StripeGuard(const void* referent) : i_(weak_stripe_lock(referent)) {}
    ~StripeGuard() { weak_stripe_unlock(i_); }
    StripeGuard(const StripeGuard&) = delete;
    StripeGuard& operator=(const StripeGuard&) = delete;

private:
    uint32_t i_;
};

inline PyWeak* weak_of(ObjectHeader* o) { return payload_unchecked<PyWeak>(o); }

bool is_basic_proxy(VirtualMachine& vm, ObjectHeader* w) {
    ObjectHeader* c = w->type_obj();
    return (c == vm.ctx->weakproxy_type || c == vm.ctx->weakcallableproxy_type) &&
           !weak_of(w)->callback;
}

// The basic proxy of a list: the element after generic_ref (or the head).
ObjectHeader* basic_proxy(VirtualMachine& vm, WeakListHead* h) {
    ObjectHeader* cand = h->basic_ref ? weak_of(h->basic_ref)->next : h->first_ref;
    return cand && is_basic_proxy(vm, cand) ? cand : nullptr;
}

void insert_front(WeakListHead* h, ObjectHeader* w) {
    PyWeak* p = weak_of(w);
    p->prev = nullptr;
    p->next = h->first_ref;
    if (h->first_ref) weak_of(h->first_ref)->prev = w;
    h->first_ref = w;
}

void insert_after(ObjectHeader* node, ObjectHeader* w) {
    PyWeak* n = weak_of(node);
    PyWeak* p = weak_of(w);
    p->prev = node;
    p->next = n->next;
    if (n->next) weak_of(n->next)->prev = w;
    n->next = w;
}

// Unlinks `self` from its referent's list, under the stripe lock. The
// referent may be dying on another thread, which reads the list head
// without the lock and frees the object once it finds the head empty: so
// the head is written atomically, and emptying `first_ref` is the last
// access to the referent.
void weak_list_unlink(ObjectHeader* self, PyWeak* p) {
    ObjectHeader* ref = p->wr_object.load(std::memory_order_acquire);
    if (!ref) return;
    StripeGuard g(ref);
    ref = p->wr_object.load(std::memory_order_relaxed);
    if (!ref) return;
    WeakListHead* h = weak_list_head(ref);
    if (h->basic_ref == self)
        std::atomic_ref<ObjectHeader*>(h->basic_ref).store(nullptr, std::memory_order_relaxed);
    if (p->next) weak_of(p->next)->prev = p->prev;
    if (p->prev)
        weak_of(p->prev)->next = p->next;
    else if (h->first_ref == self)
        std::atomic_ref<ObjectHeader*>(h->first_ref).store(p->next, std::memory_order_release);
    p->prev = p->next = nullptr;
    p->wr_object.store(nullptr, std::memory_order_release);
}

// Runs at the referent's deallocation: every reference dies first, then the
// callbacks run, newest reference first, on the thread's interpreter.
void clear_weakrefs_on_dealloc(WeakListHead* h, ObjectHeader* obj) {
    std::vector<WeakCallback> pending;
    detach_weak_references(h, obj, pending);
    run_weak_callbacks(pending);
}

}  // namespace

void detach_weak_references(WeakListHead* h, ObjectHeader* obj, std::vector<WeakCallback>& pending) {
    std::vector<ObjectHeader*> drop;
    // References that find no room in `pending` or `drop` (memory exhausted
    // while the referent is dropped) are chained through their own `next`
    // instead and released after the lock, their callbacks dropped uncalled:
    // every reference is detached whatever memory is left.
    ObjectHeader* unrecorded = nullptr;
    {
        StripeGuard g(obj);
        h->basic_ref = nullptr;
        ObjectHeader* e = h->first_ref;
        while (e) {
            PyWeak* p = weak_of(e);
            ObjectHeader* next = p->next;
            p->wr_object.store(nullptr, std::memory_order_release);
            p->prev = p->next = nullptr;
            // A reference already being destroyed gets no callback.
            if (try_incref(e)) {
                bool recorded = true;
                try {
                    if (p->callback) {
                        pending.push_back({e, p->callback});
                        p->callback = nullptr;
                    } else {
                        drop.push_back(e);
                    }
                } catch (const std::bad_alloc&) {
                    recorded = false;
                } catch (const std::length_error&) {
                    recorded = false;
                }
                if (!recorded) {
                    p->next = unrecorded;
                    unrecorded = e;
                }
            }
            e = next;
        }
        h->first_ref = nullptr;
    }
    for (ObjectHeader* e : drop) decref(e);
    while (ObjectHeader* e = unrecorded) {
        PyWeak* p = weak_of(e);
        unrecorded = p->next;
        p->next = nullptr;
        if (ObjectHeader* cb = std::exchange(p->callback, nullptr)) decref(cb);
        decref(e);
    }
}

void run_weak_callbacks(std::vector<WeakCallback>& pending) {
    VirtualMachine* vm = current_vm();
    for (WeakCallback& p : pending) {
        if (vm) {
            // A callback's error cannot propagate: it is reported. One that
            // finds no memory to be called with (or reported) is given up.
            (void)unless_out_of_memory([&] {
                ObjResult r = call_one_arg(*vm, p.callback, p.ref);
                if (r.is_err()) write_unraisable(*vm, r.take_err().take(), "weakref callback", p.callback);
            });
        }
        decref(p.callback);
        decref(p.ref);
    }
    pending.clear();
}

PyWeak::~PyWeak() {
    weak_list_unlink(header_of_payload(this), this);
    if (ObjectHeader* cb = callback) {
        callback = nullptr;
        decref(cb);
    }
}

namespace {
// A weak reference owns its callback, never its referent. No clear entry:
// the callback field belongs to the referent's stripe lock, and a cycle
// through a callback always passes an object that clears (a cell, a dict,
// a function's defaults).
void weak_traverse(ObjectHeader* obj, VisitFn visit, void* ctx) {
    if (ObjectHeader* cb = payload_unchecked<PyWeak>(obj)->callback) visit(cb, ctx);
}
}  // namespace

DZ_DEFINE_PAYLOAD(PyWeak, &weak_traverse, nullptr);

void install_weakref_hooks() { set_clear_weakrefs_hook(&clear_weakrefs_on_dealloc); }

OwnedRef weakref_upgrade(ObjectHeader* weak) {
    PyWeak* p = weak_of(weak);
    ObjectHeader* ref = p->wr_object.load(std::memory_order_acquire);
    if (!ref) return OwnedRef();
    StripeGuard g(ref);
    ref = p->wr_object.load(std::memory_order_relaxed);
    if (!ref || !try_incref(ref)) return OwnedRef();
    return OwnedRef::adopt(ref);
}

ObjResult make_weak_reference(VirtualMachine& vm, ObjectHeader* referent, ObjectHeader* callback,
                              ObjectHeader* cls) {
    if (!type_of(referent)->has_flag(tpflags::HAS_WEAKREF))
        return new_type_error(vm, fmt::format("cannot create weak reference to '{}' object",
                                              type_short_name(referent->type_obj())));
    if (callback == vm.ctx->none_value) callback = nullptr;
    bool plain_ref = cls == vm.ctx->weakref_type && !callback;
    bool plain_proxy =
        (cls == vm.ctx->weakproxy_type || cls == vm.ctx->weakcallableproxy_type) && !callback;
    WeakListHead* h = weak_list_head(referent);
    auto shared = [&]() -> ObjectHeader* {
        ObjectHeader* cand = nullptr;
        if (plain_ref) cand = h->basic_ref;
        if (plain_proxy) cand = basic_proxy(vm, h);
        return cand && try_incref(cand) ? cand : nullptr;
    };
    if (plain_ref || plain_proxy) {
        StripeGuard g(referent);
        if (ObjectHeader* s = shared()) return OwnedRef::adopt(s);
    }
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    bool track = dict || callback || type_payload(cls)->is_heap();
    OwnedRef obj = alloc_emplace<PyWeak>(OwnedRef::borrow(cls), std::move(dict));
    PyWeak* p = weak_of(obj.get());
    p->wr_object.store(referent, std::memory_order_relaxed);
    if (callback) {
        incref(callback);
        p->callback = callback;
    }
    {
        StripeGuard g(referent);
        if (plain_ref || plain_proxy) {
            if (ObjectHeader* s = shared()) {
                // Lost a race with another creator: the new object must not
                // touch the list when it dies.
                p->wr_object.store(nullptr, std::memory_order_relaxed);
                // The guard is released before `obj` (declared outside this
                // scope) is dropped.
                return OwnedRef::adopt(s);
            }
        }
        if (plain_ref) {
            insert_front(h, obj.get());
            h->basic_ref = obj.get();
        } else if (plain_proxy) {
            if (h->basic_ref)
                insert_after(h->basic_ref, obj.get());
            else
                insert_front(h, obj.get());
        } else if (ObjectHeader* bp = basic_proxy(vm, h)) {
            insert_after(bp, obj.get());
        } else if (h->basic_ref) {
            insert_after(h->basic_ref, obj.get());
        } else {
            insert_front(h, obj.get());
        }
    }
    if (track) gc_track(obj.get());
    return obj;
}

ObjResult new_weakref(VirtualMachine& vm, ObjectHeader* referent) {
    return make_weak_reference(vm, referent, nullptr, vm.ctx->weakref_type);
}

int64_t weakref_count(ObjectHeader* obj) {
    if (!type_of(obj)->has_flag(tpflags::HAS_WEAKREF)) return 0;
    WeakListHead* h = weak_list_head(obj);
    int64_t n = 0;
    StripeGuard g(obj);
    for (ObjectHeader* e = h->first_ref; e; e = weak_of(e)->next)
        if (ref_count(e) != 0) ++n;
    return n;
}

std::vector<OwnedRef> weakrefs_of(ObjectHeader* obj) {
    std::vector<OwnedRef> out;
    if (type_of(obj)->has_flag(tpflags::HAS_WEAKREF)) {
        WeakListHead* h = weak_list_head(obj);
        StripeGuard g(obj);
        for (ObjectHeader* e = h->first_ref; e; e = weak_of(e)->next)
            if (try_incref(e)) out.push_back(OwnedRef::adopt(e));
    }
    return out;
}

}  // namespace dz
