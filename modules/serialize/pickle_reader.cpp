// The unpickler side of _pickle: the Unpickler class (constructor, input
// layer, memo, find_class), UnpicklerMemoProxy, and the module functions
// load and loads. The opcode loop itself is in pickle_load.cpp.
//
// Locking: `state_lock` is taken with a non-waiting try for __init__ and for
// a whole load, so re-entry from a callback or a second thread fails at once
// with "called recursively". The memo and the settings have reader-writer
// locks held for one access each, never while Python code runs; values
// displaced from the memo are released after its lock is dropped.
#include "modules/serialize/pickle_module.h"
#include "modules/serialize/pickle_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/containers/dict.h"
#include "types/numbers/int.h"
#include "vm/exceptions/exception.h"

namespace dz {

// Feeds a pickle stream to the load loop in pieces and keeps the memo that the loop fills. load,
// loads and Unpickler.__init__ turn their arguments into an input and a config, then
// unpickler_load_locked runs with the state lock held. Bytes come from a private copy or from a
// file's peek, read and readline, with positions counted inside the current chunk. The memo is a
// dense array with a sparse map for far indexes; this proxy type shows it to Python by holding a
// reference to its unpickler. Displaced objects are carried out of the memo and config locks
// before they are released.
struct PyUnpicklerMemoProxy {
    static const ObjectVTable vtable;
    // Guards `unpickler` between proxy_target, which clones it, and the collector entries, which
    // visit it or take it away.
    RawMutex lock;
    OwnedRef unpickler;  // null only after the collector cleared the proxy
    PyUnpicklerMemoProxy() = default;
    explicit PyUnpicklerMemoProxy(OwnedRef u) : unpickler(std::move(u)) {}
    // A mutex cannot be moved, so the new proxy starts with a fresh, unlocked one and just the
    // reference is carried over. Moving is meant for construction, before the proxy is shared.
    PyUnpicklerMemoProxy(PyUnpicklerMemoProxy&& o) noexcept : unpickler(std::move(o.unpickler)) {}
};

namespace {

// ---- collector entries ---------------------------------------------------------------------

void unpickler_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    // Locks are tried and not waited for: a load holds the state lock while it calls the file's
    // Python methods, and a collection started from there would wait on its own thread. A part
    // whose lock is busy is passed over in this traversal.
    auto* u = payload_unchecked<PyUnpickler>(obj);
    if (u->state_lock.try_lock()) {
        for (const OwnedRef* r : {&u->input.read, &u->input.readline, &u->input.peek, &u->input.chunk})
            if (*r) visit(r->get(), c);
        u->state_lock.unlock();
    }
    if (u->memo_lock.try_lock_shared()) {
        // Dense slots can be null where an index was skipped. Sparse entries get their value under
        // the same write lock that creates them, so they are visited without a test.
        for (ObjectHeader* v : u->memo.dense)
            if (v) visit(v, c);
        for (const auto& kv : u->memo.sparse) visit(kv.second, c);
        u->memo_lock.unlock_shared();
    }
    if (u->config_lock.try_lock_shared()) {
        if (u->config.buffers) visit(u->config.buffers.get(), c);
        u->config_lock.unlock_shared();
    }
}

// Moves references into `out` and does not drop them here, so no finalizer runs while one of these
// locks is held.
void unpickler_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* u = payload_unchecked<PyUnpickler>(obj);
    // A load in progress holds the state lock; its input stays (it is live).
    if (u->state_lock.try_lock()) {
        // `chunk` is not in this list, because input.data may point into its bytes. Once `read` is
        // gone the input acts like one held in memory: running past the chunk is reported as
        // truncation.
        for (OwnedRef* r : {&u->input.read, &u->input.readline, &u->input.peek})
            if (*r) out.push_back(r->release());
        u->state_lock.unlock();
    }
    {
        // Waiting is acceptable here, unlike for the state lock, because the memo lock is held for
        // single accesses and not while Python code runs.
        WriteGuard g(u->memo_lock);
        u->memo.drain(out);
    }
    {
        WriteGuard g(u->config_lock);
        if (u->config.buffers) out.push_back(u->config.buffers.release());
    }
}

void proxy_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* p = payload_unchecked<PyUnpicklerMemoProxy>(obj);
    if (p->lock.try_lock()) {
        if (p->unpickler) visit(p->unpickler.get(), c);
        p->lock.unlock();
    }
}

void proxy_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& out) {
    auto* p = payload_unchecked<PyUnpicklerMemoProxy>(obj);
    // The lock is held just long enough to clone or move one reference, so waiting is short. A
    // cleared proxy then acts as an empty memo: copy() gives {} and clear() does nothing.
    MutexGuard g(p->lock);
    if (p->unpickler) out.push_back(p->unpickler.release());
}

}  // namespace

// Ties the payloads to their collector entries. Both types need them: a memo may hold a proxy that
// refers back to the same unpickler, a cycle that reference counts alone would not free.
DZ_DEFINE_PAYLOAD(PyUnpickler, &unpickler_traverse, &unpickler_clear);
DZ_DEFINE_PAYLOAD(PyUnpicklerMemoProxy, &proxy_traverse, &proxy_clear);

// ---- the memo --------------------------------------------------------------------------------

namespace {
// The dense part grows to cover an index only when that costs at most this
// many slots beyond doubling it; farther indices go to the sparse map.
constexpr uint64_t kDenseReach = 1u << 16;
}  // namespace

// Callers hold the memo lock; the reference is taken under it, so a later put cannot free the
// value being returned.
OwnedRef UnpicklerMemo::get(uint64_t index) const {
    // An index the dense part covers is not in the sparse map, so one lookup settles it. The
    // comparison is done in 64 bits before the cast, which therefore cannot cut the index short.
    if (index < dense.size()) return OwnedRef::borrow(dense[static_cast<size_t>(index)]);
    auto it = sparse.find(index);
    if (it == sparse.end()) return OwnedRef();
    return OwnedRef::borrow(it->second);
}

// Takes over `value` and runs under the caller's write lock. `old` lets a replaced object leave
// the function alive, to be released after unlocking. False means that memory ran out; the memo is
// then as it was and `value` is dropped with the parameter.
bool UnpicklerMemo::put(uint64_t index, OwnedRef value, OwnedRef& old) {
    if (index < dense.size()) {
        old = OwnedRef::adopt(std::exchange(dense[static_cast<size_t>(index)], value.release()));
        return true;
    }
    try {
        uint64_t n = dense.size();
        // With an empty memo, index 65535 still grows the dense part to 65536 slots, while 65536
        // goes to the sparse map. With 100 slots the limit is 2 * 100 + 65536 = 65736. One far
        // index from a stream thus costs a map node and not a huge array.
        if (index < 2 * n + kDenseReach) {
            // The one step in this branch that can throw, and it comes before the entries are
            // touched. The slots between the old end and the index become null.
            dense.resize(static_cast<size_t>(index) + 1, nullptr);
            // Entries the dense part now covers leave the sparse map.
            while (!sparse.empty() && sparse.begin()->first < dense.size()) {
                // The map is ordered, so the lowest key comes first and the loop can stop at the
                // first key beyond the dense part. The pointer changes place without a change to
                // its reference count.
                auto first = sparse.begin();
                dense[static_cast<size_t>(first->first)] = first->second;
                sparse.erase(first);
            }
            dense[static_cast<size_t>(index)] = value.release();
            return true;
        }
        // The node is created with null first: if that allocation throws, `value` still owns its
        // reference. For a new key the exchange then puts null into `old`, for a known key the
        // replaced object.
        auto [it, inserted] = sparse.try_emplace(index, nullptr);
        old = OwnedRef::adopt(std::exchange(it->second, value.release()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        // resize reports a size beyond the vector's maximum this way; it is treated like memory
        // running out.
        return false;
    }
}

void UnpicklerMemo::drain(std::vector<ObjectHeader*>& out) {
    // Without room in `out` the references stay here, for release_all.
    size_t n = sparse.size();
    // The comparison adds 1 for a filled slot and 0 for a gap: dense [a, null, b] with one sparse
    // entry gives n = 3. The room is reserved up front, so the transfer is not cut off halfway.
    for (ObjectHeader* v : dense) n += v != nullptr;
    if (!reserve_children(out, n)) return;
    for (ObjectHeader* v : dense)
        if (v) out.push_back(v);
    for (auto& kv : sparse) out.push_back(kv.second);
    // The references now belong to `out`, so the containers are emptied without a decref.
    dense.clear();
    sparse.clear();
}

void UnpicklerMemo::release_all() {
    // Taken out whole and released: a memo dropped for want of memory needs
    // none.
    std::vector<ObjectHeader*> slots = std::move(dense);
    std::map<uint64_t, ObjectHeader*> rest = std::move(sparse);
    // A moved-from container may have unspecified contents, so both are emptied explicitly. That
    // happens before the first decref, since a decref can run code that looks at this memo again.
    dense.clear();
    sparse.clear();
    for (ObjectHeader* v : slots)
        if (v) decref(v);
    for (auto& kv : rest) decref(kv.second);
}

// Returns owned references, so the caller can drop the lock before working with them. Gaps are
// left out and indexes ascend, as the sparse keys lie beyond the dense part: dense [a, null, b]
// and sparse {70000: c} give (0, a), (2, b), (70000, c).
std::vector<std::pair<uint64_t, OwnedRef>> UnpicklerMemo::snapshot() const {
    std::vector<std::pair<uint64_t, OwnedRef>> v;
    for (size_t i = 0; i < dense.size(); ++i)
        if (dense[i]) v.emplace_back(i, OwnedRef::borrow(dense[i]));
    for (const auto& kv : sparse) v.emplace_back(kv.first, OwnedRef::borrow(kv.second));
    return v;
}

UnpicklerMemo UnpicklerMemo::copy() const {
    UnpicklerMemo m;
    // With the room reserved, the push_back below cannot throw between taking a reference and
    // storing it.
    m.dense.reserve(dense.size());
    // Gaps are copied as null, because a value's position is its memo index. borrow().release()
    // leaves one counted reference that the copy owns.
    for (ObjectHeader* v : dense) m.dense.push_back(v ? OwnedRef::borrow(v).release() : nullptr);
    for (const auto& kv : sparse) m.sparse.emplace(kv.first, OwnedRef::borrow(kv.second).release());
    return m;
}

OwnedRef unpickler_memo_get(PyUnpickler& u, uint64_t index) {
    ReadGuard g(u.memo_lock);
    return u.memo.get(index);
}

VoidResult unpickler_memo_put(VirtualMachine& vm, PyUnpickler& u, uint64_t index, ObjectHeader* value) {
    // Declared outside the locked block, so what put hands back is released after the lock is
    // dropped; its finalizer may use this memo.
    OwnedRef old;
    bool ok;
    {
        WriteGuard g(u.memo_lock);
        ok = u.memo.put(index, OwnedRef::borrow(value), old);
    }
    if (!ok) return new_memory_error(vm);
    return {};
}

VoidResult unpickler_memoize(VirtualMachine& vm, PyUnpickler& u, ObjectHeader* value) {
    OwnedRef old;
    bool ok;
    {
        WriteGuard g(u.memo_lock);
        // The next index is read and used under one write lock, so two writers cannot both choose
        // the same index.
        ok = u.memo.put(u.memo.length(), OwnedRef::borrow(value), old);
    }
    if (!ok) return new_memory_error(vm);
    return {};
}

namespace {

void replace_memo(PyUnpickler& u, UnpicklerMemo fresh) {
    {
        WriteGuard g(u.memo_lock);
        // Swapping exchanges the containers' insides without copying entries, which keeps the
        // locked time short whatever the memo's size. Callers must not hold the memo lock
        // themselves.
        std::swap(u.memo, fresh);
    }
    // `fresh` now holds the old entries and releases them here, unlocked.
}

void clear_memo(PyUnpickler& u) { replace_memo(u, UnpicklerMemo()); }

}  // namespace

// ---- the input layer ---------------------------------------------------------------------

namespace {

PyErr truncated(VirtualMachine& vm) { return new_unpickling_error(vm, "pickle data was truncated"); }
// Differs from truncation: the bytes may well be there, but the request would cross the end of the
// current frame.
PyErr frame_exhausted(VirtualMachine& vm) {
    return new_unpickling_error(vm, "pickle exhausted before end of frame");
}

// Requires a bytes object, which callers check first. Replacing the chunk ends the life of the old
// one, so views returned by earlier reads must not be used after this.
void take_chunk(UnpicklerInput& in, OwnedRef bytes, bool consumed) {
    std::string_view v = bytes_view(bytes.get());
    in.chunk = std::move(bytes);
    in.own.clear();
    in.data = v.data();
    in.len = v.size();
    in.pos = 0;
    // `prefetched` is the offset in the chunk up to which the file itself has moved. Bytes from
    // read() or readline() are already behind the file position; bytes from peek() are not, so
    // counting starts at 0.
    in.prefetched = consumed ? v.size() : 0;
}

}  // namespace

// Moves the file past bytes that were served out of a peeked chunk. If a peek gave 8192 bytes and
// 300 were used, pos is 300 and prefetched 0, so read(300) is called and its result dropped. A
// second call then finds nothing to do, and neither in-memory input nor a chunk from read() causes
// a call.
VoidResult unpickler_sync(VirtualMachine& vm, UnpicklerInput& in) {
    if (in.read && in.pos > in.prefetched) {
        OwnedRef n = new_int_u64(in.pos - in.prefetched);
        DZ_TRY(OwnedRef dropped, call_one_arg(vm, in.read.get(), n.get()));
        in.prefetched = in.pos;
    }
    return {};
}

// Returns a view into the current chunk, not a copy, so the caller has to use it before the next
// read that may fetch a new chunk. A request for 0 bytes succeeds with an empty view.
CallResult<std::string_view> unpickler_read(VirtualMachine& vm, UnpicklerInput& in, size_t n) {
    if (in.in_frame) {
        // With frame_end at 100 and pos at 96, 4 bytes may be read but 5 are refused. At pos 100
        // the frame is simply over and reading goes on with the bytes after it.
        if (in.pos >= in.frame_end)
            in.in_frame = false;
        else if (n > in.frame_end - in.pos)
            return frame_exhausted(vm);
    }
    if (in.len - in.pos >= n) {
        std::string_view v(in.data + in.pos, n);
        in.pos += n;
        return v;
    }
    // Input from loads has no read(), so what the buffer holds is all there is.
    if (!in.read) return truncated(vm);
    // Has to come before the chunk is replaced, since pos and prefetched refer to it. The file
    // then stands right after the last byte used, and an unused peeked tail is fetched again with
    // the next request.
    DZ_CHECK(unpickler_sync(vm, in));
    // frame_end is an offset into the chunk about to be replaced and would mean nothing in the
    // next one.
    in.in_frame = false;
    // Peeking lets small requests share one chunk without moving the file past the end of the
    // pickle. Requests of 8192 bytes or more go straight to read().
    if (n < 8192 && in.peek) {
        OwnedRef want = int_from_i64(8192);
        ObjResult r = call_one_arg(vm, in.peek.get(), want.get());
        if (r.is_err()) {
            // A failing peek is not the load's failure: read() serves from now on.
            (void)r.take_err();
            in.peek = OwnedRef();
        } else {
            OwnedRef got = r.take();
            if (!is_bytes(got.get()))
                return new_type_error(vm, "peek() from the underlying stream did not return bytes");
            take_chunk(in, std::move(got), false);
            // peek() may return fewer bytes than asked. If it gives 4 when 10 are needed, nothing
            // has been used and the file has not moved, so read(10) below delivers the 4 again
            // together with the rest.
            if (in.len >= n) {
                in.pos = n;
                return std::string_view(in.data, n);
            }
        }
    }
    OwnedRef want = new_int_u64(n);
    DZ_TRY(OwnedRef got, call_one_arg(vm, in.read.get(), want.get()));
    if (!is_bytes(got.get())) return new_type_error(vm, "read() from the underlying stream did not return bytes");
    take_chunk(in, std::move(got), true);
    // read() is called once and not repeated: a short answer counts as the end of the data.
    if (in.len < n) {
        in.pos = in.len;
        return truncated(vm);
    }
    in.pos = n;
    return std::string_view(in.data, n);
}

// Looks for a line in the current frame, then in the rest of the chunk, then asks the file. The
// returned view includes the newline and lasts as long as the chunk does.
CallResult<std::string_view> unpickler_readline(VirtualMachine& vm, UnpicklerInput& in) {
    if (in.in_frame) {
        if (in.pos < in.frame_end) {
            // The search stops at the frame's end, so a line that would run over it is an error
            // even if a newline follows later.
            const void* nl = std::memchr(in.data + in.pos, '\n', in.frame_end - in.pos);
            if (!nl) return frame_exhausted(vm);
            // The 1 takes the newline in: for "12\n." at pos 0 the newline is at offset 2, so end
            // is 3, the view is "12\n" and the next read starts at the dot.
            size_t end = static_cast<size_t>(static_cast<const char*>(nl) - in.data) + 1;
            std::string_view v(in.data + in.pos, end - in.pos);
            in.pos = end;
            return v;
        }
        in.in_frame = false;
    }
    if (in.pos < in.len) {
        if (const void* nl = std::memchr(in.data + in.pos, '\n', in.len - in.pos)) {
            size_t end = static_cast<size_t>(static_cast<const char*>(nl) - in.data) + 1;
            std::string_view v(in.data + in.pos, end - in.pos);
            in.pos = end;
            return v;
        }
    }
    if (!in.read) return truncated(vm);
    // A line that begins in a peeked chunk but has no newline there is read again whole: the file
    // is moved to the line's start, and readline() returns it from there.
    DZ_CHECK(unpickler_sync(vm, in));
    DZ_TRY(OwnedRef got, call_no_args(vm, in.readline.get()));
    if (!is_bytes(got.get()))
        return new_type_error(vm, "readline() from the underlying stream did not return bytes");
    take_chunk(in, std::move(got), true);
    in.pos = in.len;
    // The length is tested first, because an empty result has no last byte to look at. A final
    // line without its newline counts as cut off.
    if (in.len == 0 || in.data[in.len - 1] != '\n') return truncated(vm);
    return std::string_view(in.data, in.len);
}

// ---- find_class ------------------------------------------------------------------------------

namespace {

// mapping[key] for a dict by a plain lookup, for another mapping by its
// item lookup with KeyError meaning absent; null when absent.
ObjResult mapping_lookup(VirtualMachine& vm, ObjectHeader* mapping, ObjectHeader* key) {
    if (is_dict(mapping)) return dict_get_item(vm, mapping, key);
    ObjResult r = get_item_obj(vm, mapping, key);
    // Only a KeyError means absent; other exceptions from a custom mapping go to the caller.
    if (r.is_err() && exception_matches(r.err(), vm.ctx->exc_KeyError)) return OwnedRef();
    return r;
}

// Serves error messages, so a failing repr becomes "?" and does not replace the error being
// reported.
std::string repr_or_question(VirtualMachine& vm, ObjectHeader* o) {
    ObjResult r = object_repr(vm, o);
    if (r.is_err()) return "?";
    return std::string(as_wtf8(r.value()));
}

}  // namespace

// Reports the lookup to the audit hook, translates Python 2 names if the stream calls for it,
// imports the module and fetches the attribute. It does not take the state lock, so an overriding
// find_class can call it in the middle of a load.
ObjResult unpickler_find_class(VirtualMachine& vm, PyUnpickler& u, ObjectHeader* module, ObjectHeader* name) {
    uint8_t proto;
    bool fix;
    {
        // The settings are copied out because the steps below run Python code, during which the
        // lock must not be held.
        ReadGuard g(u.config_lock);
        proto = u.config.proto;
        fix = u.config.fix_imports;
    }
    if (vm.sys_module) {
        ObjResult audit = get_attribute_opt(vm, vm.sys_module, intern_str("audit"));
        if (audit.ok() && audit.value()) {
            // The hook gets the names as they were passed in, before the type checks and the
            // translation below. An error it raises ends the lookup before the module is imported.
            OwnedRef event = OwnedRef::borrow(intern_str("pickle.find_class"));
            ObjectHeader* a[3] = {event.get(), module, name};
            DZ_TRY(OwnedRef ignored, call_object(vm, audit.value(), a, 3));
        }
    }
    if (!is_str(module)) return new_type_error(vm, "module name must be a string");
    if (!is_str(name)) return new_type_error(vm, "global name must be a string");
    OwnedRef mod = OwnedRef::borrow(module), nm = OwnedRef::borrow(name);
    if (proto < 3 && fix) {
        DZ_TRY(OwnedRef compat, import_module_str(vm, "_compat_pickle"));
        DZ_TRY(OwnedRef names, get_attr_str(vm, compat.get(), "NAME_MAPPING"));
        // The (module, name) pair is tried first because it can change both parts; the module
        // table is the fallback. `__builtin__.xrange` becomes `builtins.range` through the pair,
        // while `__builtin__.len` has no pair and becomes `builtins.len` through the module table.
        OwnedRef key = new_tuple_pair(mod.clone(), nm.clone());
        DZ_TRY(OwnedRef pair, mapping_lookup(vm, names.get(), key.get()));
        if (pair) {
            // The tables are ordinary Python objects that other code can alter, so their shape is
            // checked before items are taken out.
            if (!is_tuple(pair.get()) || tuple_len(pair.get()) != 2)
                return new_runtime_error(vm, "_compat_pickle.NAME_MAPPING values must be 2-tuples");
            ObjectHeader* m2 = tuple_item(pair.get(), 0);
            ObjectHeader* n2 = tuple_item(pair.get(), 1);
            if (!is_str(m2) || !is_str(n2))
                return new_runtime_error(vm, "_compat_pickle.NAME_MAPPING values must be pairs of strings");
            // `pair` is released at the end of this block, so the names need references of their
            // own.
            mod = OwnedRef::borrow(m2);
            nm = OwnedRef::borrow(n2);
        } else {
            DZ_TRY(OwnedRef imports, get_attr_str(vm, compat.get(), "IMPORT_MAPPING"));
            DZ_TRY(OwnedRef m2, mapping_lookup(vm, imports.get(), mod.get()));
            if (m2) {
                if (!is_str(m2.get()))
                    return new_runtime_error(vm, "_compat_pickle.IMPORT_MAPPING values must be strings");
                mod = std::move(m2);
            }
        }
    }
    {
        // Importing a dotted name without a from-list yields the top package: for "os.path" that
        // is `os`. The result is therefore dropped, and the module itself is taken from
        // sys.modules under its full name.
        DZ_TRY(OwnedRef top, import_module(vm, mod.get(), nullptr, 0));
    }
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    DZ_TRY(OwnedRef module_obj, get_item_obj(vm, modules.get(), mod.get()));
    std::string_view text;
    // Dotted names are walked from protocol 4 on. For older protocols the whole text, dots
    // included, is one attribute name.
    if (proto >= 4 && as_str(nm.get(), text) && text.find('.') != std::string_view::npos) {
        OwnedRef cur = std::move(module_obj);
        size_t start = 0;
        for (;;) {
            // For "Outer.Inner" the first dot is at 5, so the piece is "Outer" and start becomes
            // 6. The next search finds no dot, the piece is "Inner" and the loop ends after it.
            size_t dot = text.find('.', start);
            std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos
                                                                                      : dot - start);
            OwnedRef piece_str = new_str(piece);
            ObjResult next = get_attr(vm, cur.get(), piece_str.get());
            if (next.is_err()) {
                PyErr step = next.take_err();
                std::string msg = "Can't resolve path " + repr_or_question(vm, nm.get()) + " on module " +
                                  repr_or_question(vm, mod.get());
                PyErr e = new_attribute_error(vm, msg);
                // The message names the full path, and the failure of the single step stays
                // visible as the new error's context.
                exception_set_context(e.get(), step.get());
                return e;
            }
            cur = next.take();
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        return cur;
    }
    return get_attr(vm, module_obj.get(), nm.get());
}

// ---- the classes -----------------------------------------------------------------------------

namespace {

ObjectHeader* make_unpickler_class();
ObjectHeader* make_proxy_class();

CallResult<PyUnpickler*> unpickler_receiver(VirtualMachine& vm, ObjectHeader* o) {
    auto* u = payload_of<PyUnpickler>(o);
    if (!u) return new_downcast_type_error(vm, unpickler_class(), o);
    return u;
}

// The text of an encoding or errors argument: absent or None gives `dflt`.
CallResult<std::string> text_setting(VirtualMachine& vm, ObjectHeader* v, const char* dflt, const char* msg) {
    if (!v || v == vm.ctx->none_value) return std::string(dflt);
    std::string_view t;
    if (!is_str(v) || !as_str(v, t)) return new_type_error(vm, msg);
    // Just the type is checked here; whether the name denotes a known encoding or error handler is
    // not looked at.
    return std::string(t);
}

// The settings of Unpickler.__init__, load and loads from their arguments.
CallResult<UnpicklerConfig> config_from_args(VirtualMachine& vm, bool fix_imports, ObjectHeader* encoding,
                                             ObjectHeader* errors, ObjectHeader* buffers) {
    UnpicklerConfig c;
    DZ_TRY(c.encoding, text_setting(vm, encoding, "ASCII", "encoding must be a string"));
    DZ_TRY(c.errors, text_setting(vm, errors, "strict", "errors must be a string"));
    if (buffers && buffers != vm.ctx->none_value) {
        // Turning the argument into an iterator here reports a value that is not iterable before
        // any loading starts, and keeps one position from which buffers are taken in order.
        DZ_TRY(c.buffers, get_iter(vm, buffers));
    }
    c.fix_imports = fix_imports;
    c.initialized = true;
    // Until a stream states its protocol, 0 stands, so find_class applies the Python 2 names when
    // fix_imports is true.
    c.proto = 0;
    return c;
}

// Keeps the looked-up methods apart from the input, so the lookups can fail without leaving a
// half-changed input.
struct FileMethods {
    OwnedRef peek, read, readline;
};

CallResult<FileMethods> file_methods(VirtualMachine& vm, ObjectHeader* file) {
    FileMethods m;
    // peek is optional and stays null when the file lacks it. An error other than absence ends the
    // lookup.
    DZ_TRY(m.peek, get_attribute_opt(vm, file, intern_str("peek")));
    DZ_TRY(m.read, get_attribute_opt(vm, file, intern_str("read")));
    DZ_TRY(m.readline, get_attribute_opt(vm, file, intern_str("readline")));
    if (!m.read || !m.readline) return new_type_error(vm, "file must have 'read' and 'readline' attributes");
    return m;
}

void set_file_input(UnpicklerInput& in, FileMethods m) {
    in = UnpicklerInput();
    in.read = std::move(m.read);
    in.readline = std::move(m.readline);
    in.peek = std::move(m.peek);
}

// Accepts whatever arguments come and ignores them, because __init__ checks them; a subclass can
// thus have an __init__ with a signature of its own.
ObjResult unpickler_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("Unpickler"), 0, UINT32_MAX);
    (void)b.rest();
    (void)b.rest_keywords();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, unpickler_class()));
    OwnedRef dict;
    if (type_payload(cls)->has_flag(tpflags::HAS_DICT)) dict = new_dict_object();
    OwnedRef obj = alloc_emplace<PyUnpickler>(OwnedRef::borrow(cls), std::move(dict));
    // Tracking comes last, so the collector does not meet an object that is still being built.
    gc_track(obj.get());
    return obj;
}

// A fresh exact Unpickler for the module functions.
OwnedRef new_unpickler_instance() {
    // The dict is made without testing the flag, since the exact class is created with HAS_DICT.
    OwnedRef obj = alloc_emplace<PyUnpickler>(OwnedRef::borrow(unpickler_class()), new_dict_object());
    gc_track(obj.get());
    return obj;
}

// Releases the state lock when a load or __init__ ends.
struct StateLockHold {
    // Create it only after try_lock has succeeded, as the destructor unlocks unconditionally. The
    // object that owns the mutex has to outlive it.
    RawMutex& m;
    ~StateLockHold() { m.unlock(); }
};

// Steps that can fail come first and the new state is installed after them, so a bad argument or
// file leaves the earlier input, memo and settings in place. Calling __init__ again resets the
// unpickler completely.
VoidResult unpickler_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyUnpickler * u, unpickler_receiver(vm, self));
    ArgBinder b(vm, args, CallDescription("Unpickler"), 1, 1);
    OwnedRef file = b.pos_or_kw("file", true, 1);
    OwnedRef fix = b.keyword_only("fix_imports");
    OwnedRef encoding = b.keyword_only("encoding");
    OwnedRef errors = b.keyword_only("errors");
    OwnedRef buffers = b.keyword_only("buffers");
    bool fix_imports = true;
    // Truth testing may run Python code, so it is skipped when binding has already failed. Its
    // error goes through the binder, and finish() reports it.
    if (fix && !b.failed()) {
        CallResult<bool> f = arg_to_bool(vm, fix.get());
        if (f.is_err())
            b.raise(f.take_err());
        else
            fix_imports = f.value();
    }
    DZ_CHECK(b.finish());
    if (!u->state_lock.try_lock()) return new_runtime_error(vm, "Unpickler.__init__() called recursively");
    StateLockHold hold{u->state_lock};
    DZ_TRY(UnpicklerConfig cfg, config_from_args(vm, fix_imports, encoding.get(), errors.get(), buffers.get()));
    DZ_TRY(FileMethods m, file_methods(vm, file.get()));
    // The old references are kept until the return, so code run by their release finds the new
    // input, memo and settings already in place.
    UnpicklerInput old_input = std::move(u->input);
    set_file_input(u->input, std::move(m));
    clear_memo(*u);
    {
        WriteGuard g(u->config_lock);
        // `cfg` leaves with the old settings and releases them after the guard is gone.
        std::swap(u->config, cfg);
    }
    return {};
}

// Unpickler.load()
ObjResult up_load(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyUnpickler * u, unpickler_receiver(vm, self.get()));
    if (!u->state_lock.try_lock()) return new_runtime_error(vm, "Unpickler.load() called recursively");
    // `hold` is declared after `self`, so it is destroyed first: the lock is released while the
    // unpickler is still alive.
    StateLockHold hold{u->state_lock};
    return unpickler_load_locked(vm, self.get(), *u, true);
}

// Raises even for a correct call; a subclass that wants persistent ids overrides it. The receiver
// is checked first, so a wrong self gives a TypeError.
ObjResult up_persistent_load(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyUnpickler * u, unpickler_receiver(vm, pair.first.get()));
    (void)u;
    return new_unpickling_error(vm, kNoPersistentLoad);
}

ObjResult up_find_class(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 3, 3);
    OwnedRef self = b.required();
    OwnedRef module = b.required();
    OwnedRef name = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(PyUnpickler * u, unpickler_receiver(vm, self.get()));
    return unpickler_find_class(vm, *u, module.get(), name.get());
}

// The proxy owns a reference, so the memo stays reachable through it after the caller has dropped
// the unpickler.
ObjResult new_memo_proxy(VirtualMachine& vm, ObjectHeader* unpickler) {
    (void)vm;
    OwnedRef obj = alloc_instance(PyUnpicklerMemoProxy(OwnedRef::borrow(unpickler)),
                                  OwnedRef::borrow(unpickler_memo_proxy_class()));
    gc_track(obj.get());
    return obj;
}

// Reading the attribute twice gives two proxy objects, but both show the same live memo.
ObjResult unpickler_get_memo(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyUnpickler * u, unpickler_receiver(vm, self));
    (void)u;
    return new_memo_proxy(vm, self);
}

// The unpickler a proxy shows (null after the collector cleared it).
OwnedRef proxy_target(PyUnpicklerMemoProxy& p) {
    // Cloning under the lock keeps the collector from taking the reference away halfway. The
    // caller's clone then keeps the unpickler alive without the lock.
    MutexGuard g(p.lock);
    return p.unpickler.clone();
}

// Builds the new memo completely before installing it, so a bad key or type leaves the old one as
// it was. A null value is how deletion of the attribute arrives.
VoidResult unpickler_set_memo(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* value) {
    DZ_TRY(PyUnpickler * u, unpickler_receiver(vm, self));
    if (!value) return new_type_error(vm, "attribute deletion is not supported");
    UnpicklerMemo fresh;
    if (auto* p = payload_of<PyUnpicklerMemoProxy>(value)) {
        OwnedRef other = proxy_target(*p);
        if (other) {
            PyUnpickler* o = payload_unchecked<PyUnpickler>(other.get());
            // Entries are copied, not shared. The read lock ends with this block, so `u.memo =
            // u.memo` does not meet its own lock when replace_memo asks for writing. A cleared
            // proxy gives an empty memo.
            ReadGuard g(o->memo_lock);
            fresh = o->memo.copy();
        }
    } else if (is_dict(value)) {
        for (OwnedRef& item : dict_items_vec(value)) {
            ObjectHeader* key = tuple_item(item.get(), 0);
            if (!is_int(key)) return new_type_error(vm, "memo key must be integers");
            uint32_t index = 0;
            // Keys must fit 32 unsigned bits: 0 and 4294967295 pass, -1 and 4294967296 are
            // refused.
            if (!int_value(key).get_u32(index)) return new_value_error(vm, "memo key must be positive integers.");
            OwnedRef old;
            if (!fresh.put(index, OwnedRef::borrow(tuple_item(item.get(), 1)), old)) return new_memory_error(vm);
        }
    } else {
        return new_type_error(vm, "'memo' attribute must be an UnpicklerMemoProxy object or dict, not " +
                                      type_short_name(value->type_obj()));
    }
    replace_memo(*u, std::move(fresh));
    return {};
}

constexpr uint32_t kMethFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kUnpicklerMethods[] = {
    {"load", &up_load, kMethFast,
     "load($self, /)\n--\n\n"},
    {"persistent_load", &up_persistent_load, kMethFast,
     "persistent_load($self, pid, /)\n--\n\n"
     "The default hook: no persistent ids are supported."},
    {"find_class", &up_find_class, kMethFast,
     "find_class($self, module, name, /)\n--\n\n"},
};

const char kUnpicklerDoc[] =
    "Unpickler(file, *, fix_imports=True, encoding='ASCII', errors='strict', buffers=())\n"
    "--\n\n"
    "This reads pickle data streams from a binary file.\n\n"
    "file is read through two of its methods: read(n), which returns up to n\n"
    "bytes, and readline(), which returns the bytes up to and including the\n"
    "next line feed; peek() is used too when file has it.  Binary files\n"
    "opened for reading, io.BytesIO objects and objects of your own with\n"
    "these methods all qualify.  Each load() reads one pickle; the stream\n"
    "names its own protocol, so none is passed in, and reading stops just\n"
    "after the STOP opcode that closes the pickle.  Override find_class()\n"
    "to vet what is loaded.\n\n"
    "The keyword arguments matter only for streams written by Python 2.\n"
    "fix_imports (true by default) turns the module and class names that\n"
    "Python 2 used into the names they have now.  encoding and errors,\n"
    "'ASCII' and 'strict' by default, say how the 8-bit strings of such a\n"
    "stream become str objects; the encoding 'bytes' keeps them as bytes\n"
    "objects.  buffers, when given, is an iterable that supplies, in order,\n"
    "the buffers that the writer handed out of band to its buffer_callback.";

// BASETYPE permits the subclasses that override find_class or persistent_load, and HAS_DICT gives
// instances room for attributes of their own. IMMUTABLETYPE keeps the class's own attributes from
// being reassigned.
ObjectHeader* make_unpickler_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_pickle.Unpickler";
    rec.doc = kUnpicklerDoc;
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyUnpickler);
    rec.tp_new = &unpickler_new;
    rec.tp_init = &unpickler_init;
    rec.methods = kUnpicklerMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kUnpicklerMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "memo", &unpickler_get_memo, &unpickler_set_memo);
    finish_type_init(cls, "_pickle");
    return cls;
}

// ---- UnpicklerMemoProxy --------------------------------------------------------------------

CallResult<OwnedRef> proxy_owner(VirtualMachine& vm, ObjectHeader* self) {
    // Two outcomes need telling apart: a wrong type is an error, a cleared proxy is a success with
    // a null reference.
    auto* p = payload_of<PyUnpicklerMemoProxy>(self);
    if (!p) return new_downcast_type_error(vm, unpickler_memo_proxy_class(), self);
    return proxy_target(*p);
}

ObjResult proxy_copy_of(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef owner, proxy_owner(vm, self));
    OwnedRef d = new_dict_object();
    if (!owner) return d;
    std::vector<std::pair<uint64_t, OwnedRef>> entries;
    {
        PyUnpickler* u = payload_unchecked<PyUnpickler>(owner.get());
        ReadGuard g(u->memo_lock);
        // The entries are taken out under the lock and the dict is filled afterwards, because
        // creating objects and storing them may run other code.
        entries = u->memo.snapshot();
    }
    for (auto& [index, value] : entries) {
        OwnedRef key = new_int_u64(index);
        DZ_CHECK(dict_set_item(vm, d.get(), key.get(), value.get()));
    }
    return d;
}

ObjResult proxy_copy(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    return proxy_copy_of(vm, self.get());
}

ObjResult proxy_clear_method(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(OwnedRef owner, proxy_owner(vm, self.get()));
    // Goes around the state lock, so it also takes effect while a load is running. After the
    // collector has cleared the proxy it does nothing and still returns None.
    if (owner) clear_memo(*payload_unchecked<PyUnpickler>(owner.get()));
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult proxy_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(OwnedRef copy, proxy_copy_of(vm, self.get()));
    return memo_proxy_reduce_value(vm, copy.get());
}

const PyMethodDef kProxyMethods[] = {
    {"clear", &proxy_clear_method, kMethFast, "clear($self, /)\n--\n\nEmpty the memo that this proxy shows."},
    {"copy", &proxy_copy, kMethFast, "copy($self, /)\n--\n\nReturn the memo's entries as a new dict."},
    {"__reduce__", &proxy_reduce, kMethFast,
     "__reduce__($self, /)\n--\n\nReduce the proxy to a dict that holds a copy of the memo."},
};

// DISALLOW_INSTANTIATION leaves new_memo_proxy as the way to get one, and its callers pass a
// checked Unpickler. That is why the proxy's target is used elsewhere without another type check.
ObjectHeader* make_proxy_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_pickle.UnpicklerMemoProxy";
    rec.flags = tpflags::IMMUTABLETYPE | tpflags::DISALLOW_INSTANTIATION;
    rec.basic_size = sizeof(PyUnpicklerMemoProxy);
    rec.methods = kProxyMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kProxyMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_pickle");
    return cls;
}

// ---- load and loads --------------------------------------------------------------------------

struct LoadKeywords {
    bool fix_imports = true;
    OwnedRef encoding, errors, buffers;
};

// Call it after the positional arguments are bound and before finish(), which reports errors
// raised here. Arguments not given stay null, and config_from_args turns those into the defaults.
void bind_load_keywords(VirtualMachine& vm, ArgBinder& b, LoadKeywords& k) {
    OwnedRef fix = b.keyword_only("fix_imports");
    k.encoding = b.keyword_only("encoding");
    k.errors = b.keyword_only("errors");
    k.buffers = b.keyword_only("buffers");
    if (fix && !b.failed()) {
        CallResult<bool> f = arg_to_bool(vm, fix.get());
        if (f.is_err())
            b.raise(f.take_err());
        else
            k.fix_imports = f.value();
    }
}

ObjResult run_private_load(VirtualMachine& vm, OwnedRef obj) {
    PyUnpickler* u = payload_unchecked<PyUnpickler>(obj.get());
    if (!u->state_lock.try_lock()) return new_runtime_error(vm, "Unpickler.load() called recursively");
    // unpickler_load_locked is entered with the lock held, and holding it also keeps
    // unpickler_clear away from the input. `obj` is a parameter and outlives `hold`, so the mutex
    // still exists when it is unlocked.
    StateLockHold hold{u->state_lock};
    return unpickler_load_locked(vm, obj.get(), *u, false);
}

}  // namespace

ObjectHeader* unpickler_class() {
    // Initialization of a static local runs once, with other threads waiting. make_unpickler_class
    // must therefore not call unpickler_class, directly or through a helper, while it runs.
    static ObjectHeader* const cls = make_unpickler_class();
    return cls;
}

ObjectHeader* unpickler_memo_proxy_class() {
    static ObjectHeader* const cls = make_proxy_class();
    return cls;
}

ObjResult pickle_fn_load(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // A bound receiver takes up a positional slot: with d.bound at 1 two arguments are expected
    // and the first is skipped, with 0 just the file.
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef file = b.pos_or_kw("file", true, 1);
    LoadKeywords k;
    bind_load_keywords(vm, b, k);
    DZ_CHECK(b.finish());
    DZ_TRY(FileMethods m, file_methods(vm, file.get()));
    DZ_TRY(UnpicklerConfig cfg, config_from_args(vm, k.fix_imports, k.encoding.get(), k.errors.get(),
                                                 k.buffers.get()));
    OwnedRef obj = new_unpickler_instance();
    PyUnpickler* u = payload_unchecked<PyUnpickler>(obj.get());
    set_file_input(u->input, std::move(m));
    // The unpickler is new and has not been handed to other code, so its input and settings are
    // written without their locks.
    u->config = std::move(cfg);
    return run_private_load(vm, std::move(obj));
}

ObjResult pickle_fn_loads(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 1 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef data = b.required();
    LoadKeywords k;
    bind_load_keywords(vm, b, k);
    DZ_CHECK(b.finish());
    // Tested before the buffer is requested, so a str gets its own message.
    if (is_str(data.get())) return new_type_error(vm, "Can't load pickle from unicode string");
    PyBuffer view;
    DZ_CHECK(get_buffer(vm, data.get(), pybuf::FULL_RO, view));
    // A view such as memoryview(b"abcdef")[::2] exposes bytes that do not lie side by side and is
    // refused.
    if (!is_c_contiguous(view.desc))
        return new_type_error(vm, "a bytes-like object is required, not a non-contiguous buffer");
    std::string copy;
    {
        std::string_view bytes;
        if (!view.contiguous_bytes(bytes))
            return new_type_error(vm, "a bytes-like object is required, not a non-contiguous buffer");
        // The load reads from this copy, so code it runs can change the contents of `data` without
        // altering the stream being read.
        copy.assign(bytes.data(), bytes.size());
        view.end_borrow();
    }
    DZ_TRY(UnpicklerConfig cfg, config_from_args(vm, k.fix_imports, k.encoding.get(), k.errors.get(),
                                                 k.buffers.get()));
    OwnedRef obj = new_unpickler_instance();
    PyUnpickler* u = payload_unchecked<PyUnpickler>(obj.get());
    // The input gets no file methods, so a read past the end of the copy is reported as truncated
    // data.
    u->input.set_own(std::move(copy));
    u->config = std::move(cfg);
    // The view stays exported until the load is over, so `data` cannot be
    // resized by code the load runs.
    return run_private_load(vm, std::move(obj));
}

}  // namespace dz
