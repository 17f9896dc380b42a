// The pickler side of _pickle: the Pickler object with its output buffer,
// framing and memo, the PicklerMemoProxy and PickleBuffer classes, and the
// module functions dump and dumps. What each object is written as lives in
// pickle_save.cpp.
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "modules/serialize/pickle_module.h"
#include "modules/serialize/pickle_writer_internal.h"
#include "runtime/bootstrap/bootstrap_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/call.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/descr/descr.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/class_create.h"
#include "runtime/types/inherit.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/bytes/memoryview.h"
#include "types/containers/dict.h"
#include "types/containers/seq_common.h"
#include "types/numbers/int.h"

namespace dz {

// ---- payloads ------------------------------------------------------------------------

namespace {

// Each lock is only tried, and the part it guards is skipped when it is taken. out_mu stays held
// for a whole dump, Python calls included, so a blocking lock here could wait as long as that dump
// runs, or forever if the dump itself led to this traversal.
void pickler_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* p = payload_unchecked<PyPickler>(obj);
    if (p->out_mu.try_lock()) {
        if (p->out.write) visit(p->out.write.get(), c);
        p->out_mu.unlock();
    }
    if (p->memo_lock.try_lock_shared()) {
        p->memo.for_each([&](const PickleMemoTable::Slot& s) { visit(s.obj, c); });
        p->memo_lock.unlock_shared();
    }
    if (p->config_lock.try_lock_shared()) {
        if (p->config.buffer_callback) visit(p->config.buffer_callback.get(), c);
        p->config_lock.unlock_shared();
    }
}

// Hands the references over to drop instead of releasing them here, so no destructor runs while
// one of the pickler's locks is held. The write method is left in place when out_mu is taken,
// since a running dump is then still using it.
void pickler_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& drop) {
    auto* p = payload_unchecked<PyPickler>(obj);
    if (std::unique_lock<RawMutex> hold(p->out_mu, std::try_to_lock); hold.owns_lock()) {
        if (p->out.write) drop.push_back(p->out.write.release());
    }
    {
        WriteGuard g(p->memo_lock);
        p->memo.clear_into(drop);
    }
    WriteGuard g(p->config_lock);
    if (p->config.buffer_callback) drop.push_back(p->config.buffer_callback.release());
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyPickler, &pickler_traverse, &pickler_clear);

// The payload of a PicklerMemoProxy: the pickler whose memo it shows.
struct PyPicklerMemoProxy {
    static const ObjectVTable vtable;
    // Guards pickler, which proxy_clear may empty while another thread reads it through
    // proxy_owner.
    RawMutex mu;
    OwnedRef pickler;
    PyPicklerMemoProxy() = default;
    // Moves only the reference; the new object gets a fresh, unlocked mutex. So a move is valid
    // only before the payload is shared, as in new_memo_proxy.
    PyPicklerMemoProxy(PyPicklerMemoProxy&& o) noexcept : pickler(std::move(o.pickler)) {}
};

// The payload of a PickleBuffer: the view of the wrapped object, absent
// after release().
struct PyPickleBuffer {
    static const ObjectVTable vtable;
    // Readers hold it shared while they clone view; release() and the collector's clear hold it
    // exclusively while they move view out.
    mutable RwLock lock;
    PyBuffer view;  // empty once released
    PyPickleBuffer() = default;
    // As with the proxy, the lock itself is not moved, so this is for building the payload before
    // any other thread can see it.
    PyPickleBuffer(PyPickleBuffer&& o) noexcept : view(std::move(o.view)) {}
};

namespace {

void proxy_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* p = payload_unchecked<PyPicklerMemoProxy>(obj);
    if (!p->mu.try_lock()) return;
    if (p->pickler) visit(p->pickler.get(), c);
    p->mu.unlock();
}

// Leaves the proxy without an owner. The proxy's methods then act as if the memo were empty:
// copy() gives an empty dict and clear() does nothing.
void proxy_clear(ObjectHeader* obj, std::vector<ObjectHeader*>& drop) {
    auto* p = payload_unchecked<PyPicklerMemoProxy>(obj);
    MutexGuard g(p->mu);
    if (p->pickler) drop.push_back(p->pickler.release());
}

void pickle_buffer_traverse(ObjectHeader* obj, VisitFn visit, void* c) {
    auto* p = payload_unchecked<PyPickleBuffer>(obj);
    if (!p->lock.try_lock_shared()) return;
    // A view that is still held keeps its exporter alive, so the exporter is the one reference to
    // report. After release() there is none.
    if (!p->view.empty()) visit(p->view.obj, c);
    p->lock.unlock_shared();
}

void pickle_buffer_clear(ObjectHeader* obj, std::vector<ObjectHeader*>&) {
    auto* p = payload_unchecked<PyPickleBuffer>(obj);
    // Declared outside the lock's scope on purpose: the old view is given up when the function
    // returns, after the lock is free, because releasing a buffer can call back into its exporter.
    PyBuffer old;
    {
        WriteGuard g(p->lock);
        old = std::move(p->view);
    }
}

}  // namespace

DZ_DEFINE_PAYLOAD(PyPicklerMemoProxy, &proxy_traverse, &proxy_clear);
DZ_DEFINE_PAYLOAD(PyPickleBuffer, &pickle_buffer_traverse, &pickle_buffer_clear);

// ---- output --------------------------------------------------------------------------

namespace {

// Opens a frame only when there is a byte to put in it, so no empty frame arises. It reserves 9
// bytes, one for the FRAME opcode and eight for the length, which commit_frame fills in or removes
// once the size is known. The filler bytes never reach the output.
inline void open_frame_if_needed(PicklerOutput& out) {
    if (out.framing && !out.frame_open) {
        out.frame_start = out.buf.size();
        out.frame_open = true;
        out.buf.append(9, '\xfe');
    }
}

// Appends the low n bytes of v, lowest byte first. For v = 0x1234 and n = 4 it adds 34 12 00 00.
void append_le(std::string& s, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

void output_write(PicklerOutput& out, std::string_view bytes) {
    open_frame_if_needed(out);
    out.buf.append(bytes);
}

void output_byte(PicklerOutput& out, uint8_t b) {
    open_frame_if_needed(out);
    out.buf.push_back(char(b));
}

// Puts an opcode, its length field and its data in the same frame: the frame is opened once before
// the header, and nothing between the two appends can close it. The reserve keeps the buffer from
// growing twice.
void write_opcode_payload(PicklerOutput& out, std::string_view header, std::string_view payload) {
    open_frame_if_needed(out);
    out.buf.reserve(out.buf.size() + header.size() + payload.size());
    out.buf.append(header);
    out.buf.append(payload);
}

// Closes the open frame, if there is one. The length counts only the content, not the 9 header
// bytes. With a 2-byte PROTO in front, frame_start is 2; if one opcode byte and STOP follow, the
// buffer holds 13 bytes and n = 13 - 2 - 9 = 2.
void commit_frame(PicklerOutput& out) {
    if (!out.frame_open) return;
    out.frame_open = false;
    size_t n = out.buf.size() - out.frame_start - 9;
    // A frame this small costs more than it gives, so its placeholder is cut out and the content
    // moves down to stand unframed in the stream. In the 13-byte case above, 4 bytes remain.
    if (n < 4) {
        out.buf.erase(out.frame_start, 9);
        return;
    }
    // Overwrites the placeholder in place, so no content has to move. The length is written as 8
    // bytes, lowest first.
    char* h = out.buf.data() + out.frame_start;
    h[0] = char(pickle_op::FRAME);
    for (int i = 0; i < 8; ++i) h[1 + i] = char((uint64_t(n) >> (8 * i)) & 0xff);
}

// Passes everything buffered to the file's write method as one bytes object. Without a write
// method, as in dumps(), it does nothing and the bytes stay in the buffer. An open frame must be
// committed first: frame_start is an offset into buf, and the placeholder would otherwise go out
// unfilled.
VoidResult flush_to_file(VirtualMachine& vm, PicklerOutput& out) {
    if (!out.write || out.buf.empty()) return {};
    OwnedRef data = new_bytes(std::move(out.buf));
    // A moved-from string has no guaranteed content, so it is replaced with an empty one. This
    // happens before the call, so the bytes are not sent a second time even if write fails.
    out.buf = std::string();
    DZ_TRY(OwnedRef r, call_one_arg(vm, out.write.get(), data.get()));
    return {};
}

// Writes a payload outside any frame. With a file, the payload goes to write as an object of its
// own and is not first copied into the output buffer. The current frame is closed beforehand, and
// the next ordinary output opens a new one.
VoidResult write_large_payload(VirtualMachine& vm, PicklerOutput& out, std::string_view header,
                               std::string_view payload) {
    commit_frame(out);
    bool framing = out.framing;
    // Framing is off until the payload is out, and each way out of the function puts the old value
    // back; otherwise the rest of the dump would go unframed.
    out.framing = false;
    out.buf.append(header);
    if (out.write) {
        // The header and everything buffered before it must reach the file before the payload
        // does, or the stream would be out of order.
        VoidResult f = flush_to_file(vm, out);
        if (f.is_err()) {
            out.framing = framing;
            return f;
        }
        OwnedRef data = new_bytes(std::string(payload));
        ObjResult r = call_one_arg(vm, out.write.get(), data.get());
        out.framing = framing;
        if (r.is_err()) return r.take_err();
        return {};
    }
    // With no file the payload simply joins the buffer. The direct append goes around
    // open_frame_if_needed, so it stays unframed here too.
    out.buf.append(payload);
    out.framing = framing;
    return {};
}

// Picks the form by length. Up to 255 bytes take a one-byte length. From 256 to 65535 the length
// takes four bytes and the data stays in the frame: 300 bytes give the length 2c 01 00 00. From
// 65536 on, the data goes through write_large_payload.
VoidResult write_bytes_payload(VirtualMachine& vm, PicklerOutput& out, std::string_view data) {
    std::string h;
    size_t n = data.size();
    if (n < 256) {
        h.push_back(char(pickle_op::SHORT_BINBYTES));
        h.push_back(char(n));
        write_opcode_payload(out, h, data);
        return {};
    }
    h.push_back(char(pickle_op::BINBYTES));
    append_le(h, n, 4);
    if (n <= 0xffff) {
        write_opcode_payload(out, h, data);
        return {};
    }
    return write_large_payload(vm, out, h, data);
}

// There is no short form here: the length takes 8 bytes even for an empty bytearray. The limit for
// framed data is the same as for bytes, so 65535 bytes stay in the frame and 65536 do not.
VoidResult write_bytearray_payload(VirtualMachine& vm, PicklerOutput& out, std::string_view data) {
    std::string h;
    h.push_back(char(pickle_op::BYTEARRAY8));
    append_le(h, data.size(), 8);
    if (data.size() < 0x10000) {
        write_opcode_payload(out, h, data);
        return {};
    }
    return write_large_payload(vm, out, h, data);
}

// Ends the frame once it holds at least 65536 content bytes and sends it on. It must be called
// between complete items, since it can split the stream at that point. Below protocol 4 no frame
// is ever open, so it returns at once and the output gathers in the buffer.
VoidResult frame_boundary_check(VirtualMachine& vm, PicklerOutput& out) {
    // The test of frame_open has to come first: without an open frame, frame_start is stale and
    // the unsigned subtraction could wrap around.
    if (!out.frame_open || out.buf.size() - out.frame_start - 9 < 65536) return {};
    commit_frame(out);
    return flush_to_file(vm, out);
}

// ---- memo ----------------------------------------------------------------------------

namespace {

// mask must be a power of two minus one, which the table sizes chosen by reserve guarantee.
inline size_t memo_hash(uintptr_t key, size_t mask) {
    uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32 ^ h >> 7) & mask;  // the high bits mix every key bit
}

// Call this with no memo lock held. A decref can run a destructor, and with it Python code that
// uses the same memo again.
void drop_refs(std::vector<ObjectHeader*>& refs) {
    for (ObjectHeader* o : refs) decref(o);
    refs.clear();
}

}  // namespace

// The table owns one reference for each slot whose key is not 0.
PickleMemoTable::~PickleMemoTable() {
    for (Slot& s : slots_)
        if (s.key) decref(s.obj);
}

// Linear probing: starts at the hashed slot and walks on, wrapping at the end, until it meets the
// key or an empty slot. The walk always ends because put keeps at least half the slots empty.
const PickleMemoTable::Slot* PickleMemoTable::find(uintptr_t key) const {
    // Also covers a table that has no slots yet, where the mask would wrap around to the largest
    // size_t.
    if (count_ == 0) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = memo_hash(key, mask);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.key == key) return &s;
        if (s.key == 0) return nullptr;
    }
}

// Makes room for n entries with the table at most half full. The size is a power of two and at
// least 16: n = 8 gives 16, n = 9 gives 32. It never shrinks the table.
void PickleMemoTable::reserve(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap *= 2;
    if (cap <= slots_.size()) return;
    std::vector<Slot> old(cap);
    old.swap(slots_);
    size_t mask = cap - 1;
    // The mask has changed, so each entry needs a new probe from its hash. Slots are copied as
    // they are: the references move along with them and no count changes.
    for (Slot& s : old) {
        if (!s.key) continue;
        size_t i = memo_hash(s.key, mask);
        while (slots_[i].key) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// Takes over the caller's reference to obj. If the key was already present, the object it held is
// returned and the caller must release that one; otherwise the result is null.
ObjectHeader* PickleMemoTable::put(uintptr_t key, uint32_t index, ObjectHeader* obj) {
    // Growing before the probe ensures that the loop below finds an empty slot. With 8 entries in
    // 16 slots, 9 * 2 = 18 is more than 16, so the table goes to 32. The first put into an empty
    // table gets its 16 slots here.
    if ((count_ + 1) * 2 > slots_.size()) reserve(count_ + 1);
    size_t mask = slots_.size() - 1;
    for (size_t i = memo_hash(key, mask);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.key == key) {
            ObjectHeader* old = s.obj;
            s.index = index;
            s.obj = obj;
            return old;
        }
        if (s.key == 0) {
            // A key of 0 marks an empty slot, so 0 can't be used as a key. Object addresses meet
            // this rule.
            s = Slot{key, index, obj};
            ++count_;
            return nullptr;
        }
    }
}

// Moves the table's references to out, which then owes the decrefs, and keeps the slots for reuse.
// Callers hold memo_lock for this call and drop the references after letting go of it.
void PickleMemoTable::clear_into(std::vector<ObjectHeader*>& out) {
    if (count_ == 0) return;
    for (Slot& s : slots_) {
        if (!s.key) continue;
        out.push_back(s.obj);
        s = Slot{};
    }
    count_ = 0;
}

// Returns the memo index of obj, or -1 if it is not there. The 64-bit result has room for every
// uint32_t index besides the -1.
int64_t memo_get(SaveContext& ctx, ObjectHeader* obj) {
    ReadGuard g(ctx.pickler.memo_lock);
    const PickleMemoTable::Slot* s = ctx.pickler.memo.find(reinterpret_cast<uintptr_t>(obj));
    return s ? int64_t(s->index) : -1;
}

// Records obj in the memo and writes the opcode that makes the reader do the same. The reference
// kept by the memo also stops the address from being reused by a new object, which a later
// memo_get would mistake for this one. In fast mode neither the memo nor the stream is touched.
void memo_put(SaveContext& ctx, ObjectHeader* obj) {
    if (ctx.fast) return;
    uint32_t index;
    ObjectHeader* old;
    incref(obj);
    {
        WriteGuard g(ctx.pickler.memo_lock);
        // The index is the number of entries before this one, so a fresh memo counts 0, 1, 2 and
        // so on. It has to be read under the same lock as the put, or two entries could get the
        // same number.
        index = uint32_t(ctx.pickler.memo.size());
        old = ctx.pickler.memo.put(reinterpret_cast<uintptr_t>(obj), index, obj);
    }
    // Released only after the write lock is gone, since a destructor may come back to this memo.
    if (old) decref(old);
    PicklerOutput& out = ctx.out;
    // MEMOIZE carries no index: the reader numbers the object by the size of its own memo. The
    // protocol is tested before bin, so from protocol 4 on the bin setting has no effect here.
    if (ctx.proto >= 4) {
        output_byte(out, pickle_op::MEMOIZE);
    } else if (ctx.bin) {
        std::string s;
        // One byte holds an index up to 255. Index 256 takes LONG_BINPUT with the bytes 00 01 00
        // 00.
        if (index <= 255) {
            s.push_back(char(pickle_op::BINPUT));
            s.push_back(char(index));
        } else {
            s.push_back(char(pickle_op::LONG_BINPUT));
            append_le(s, index, 4);
        }
        output_write(out, s);
    } else {
        output_write(out, fmt::format("p{}\n", index));
    }
}

// Writes the reference back to an object that memo_put has numbered. The form depends on bin and
// the index alone, not on the protocol: in text mode index 12 becomes g12 and a newline, in binary
// mode one byte or four follow the opcode.
void write_get(PicklerOutput& out, bool bin, uint32_t index) {
    std::string s;
    if (!bin) {
        s = fmt::format("g{}\n", index);
    } else if (index > 255) {
        s.push_back(char(pickle_op::LONG_BINGET));
        append_le(s, index, 4);
    } else {
        s.push_back(char(pickle_op::BINGET));
        s.push_back(char(index));
    }
    output_write(out, s);
}

// ---- Pickler -------------------------------------------------------------------------

namespace {

ObjectHeader* none(VirtualMachine& vm) { return vm.ctx->none_value; }

// The pointer returned is borrowed from o, so the caller must keep o alive while using it.
CallResult<PyPickler*> pickler_receiver(VirtualMachine& vm, ObjectHeader* o) {
    auto* p = payload_of<PyPickler>(o);
    if (!p) return new_downcast_type_error(vm, pickler_class(), o);
    return p;
}

// The settings of __init__, dump() and dumps() from their arguments (each
// may be null when absent).
CallResult<PicklerConfig> pickler_config_from_args(VirtualMachine& vm, ObjectHeader* protocol,
                                                   ObjectHeader* buffer_callback, ObjectHeader* fix_imports) {
    PicklerConfig c;
    c.proto = uint8_t(kPickleDefaultProtocol);
    bool fix = true;
    if (fix_imports) {
        // A truth test can run Python code and fail, so its error ends the call before any setting
        // is used.
        DZ_TRY(fix, arg_to_bool(vm, fix_imports));
    }
    if (protocol && protocol != none(vm)) {
        DZ_TRY(OwnedRef idx, to_index_int(vm, protocol));
        int64_t v;
        // A number too large for int64_t gets the same error as one just above the highest
        // protocol. A negative one passes and is replaced with the highest below, so -1 selects
        // that protocol.
        if (!int_value(idx.get()).get_i64(v) || v > kPickleHighestProtocol)
            return new_value_error(vm, fmt::format("pickle protocol must be <= {}", kPickleHighestProtocol));
        c.proto = uint8_t(v < 0 ? kPickleHighestProtocol : v);
    }
    // Tested after the protocol is settled, so that a negative protocol, already turned into the
    // highest, is accepted together with a callback.
    if (buffer_callback && buffer_callback != none(vm)) {
        if (c.proto < 5) return new_value_error(vm, "buffer_callback needs protocol >= 5");
        c.buffer_callback = OwnedRef::borrow(buffer_callback);
    }
    // Set only here, once all the arguments have been accepted; run_dump refuses a Pickler object
    // whose config lacks it.
    c.initialized = true;
    c.bin = c.proto != 0;
    c.fast = false;
    // From protocol 3 on the setting is false whatever the caller passed.
    c.fix_imports = fix && c.proto < 3;
    return c;
}

// Only a missing attribute is turned into the TypeError. Any other error raised while looking up
// write reaches the caller unchanged.
ObjResult file_write_attr(VirtualMachine& vm, ObjectHeader* file) {
    ObjResult w = get_attr_str(vm, file, "write");
    if (w.is_err() && exception_matches(w.err(), vm.ctx->exc_AttributeError))
        return new_type_error(vm, "file must have a 'write' attribute");
    return w;
}

// The persistent_id hook: an instance attribute whatever it is, else a
// persistent_id method other than the default one.
ObjResult lookup_persistent_id(VirtualMachine& vm, ObjectHeader* self) {
    ObjectHeader* name = intern_str("persistent_id");
    // Covers a hook assigned on the instance, such as p.persistent_id = f. The value is returned
    // as stored, without binding it to the pickler.
    if (OwnedRef d = object_instance_dict_opt(self)) {
        DZ_TRY(OwnedRef v, dict_get_item(vm, d.get(), name));
        if (v) return v;
    }
    // Compares what the two classes give for the name. If a subclass does not override it, both
    // lookups yield the same object and the empty result says there is no hook, which spares a
    // call to the default method. An override is fetched again through get_attr so that it comes
    // back bound.
    OwnedRef mine = class_attr_lookup(self->type_obj(), name);
    OwnedRef base = class_attr_lookup(pickler_class(), name);
    if (mine.get() == base.get()) return OwnedRef();
    return get_attr(vm, self, name);
}

// Runs one dump: PROTO, the object, STOP, the last frame, the flush. The
// caller holds out_mu.
VoidResult run_dump(VirtualMachine& vm, PyPickler& p, ObjectHeader* self, ObjectHeader* obj) {
    uint8_t proto;
    bool bin, fast, fix, initialized;
    OwnedRef buffer_callback;
    {
        // The settings are copied once, so assigning to bin or fast from a hook or another thread
        // takes effect with the next dump, not in the middle of this stream. The callback is
        // cloned to keep it alive for the whole run.
        ReadGuard g(p.config_lock);
        proto = p.config.proto;
        bin = p.config.bin;
        fast = p.config.fast;
        fix = p.config.fix_imports;
        initialized = p.config.initialized;
        buffer_callback = p.config.buffer_callback.clone();
    }
    // The values are matched by position, so their order must follow the members of SaveContext.
    // The empty places are filled further down or during the save.
    SaveContext ctx{vm, p, p.out, {}, {}, {}, std::move(buffer_callback), {}, proto, bin, fast, fix};
    // self is null for the module functions, which have no Python object to carry hooks and whose
    // config was just filled in.
    if (self) {
        if (!initialized) {
            // Names the class of self, which is normally a subclass whose own __init__ did not
            // call the base one. A __name__ that is not a string leaves the name empty in the
            // message.
            DZ_TRY(OwnedRef n, get_attr_str(vm, self->type_obj(), "__name__"));
            std::string cname = is_str(n.get()) ? std::string(as_wtf8(n.get())) : std::string();
            return new_pickling_error(
                vm, fmt::format("Pickler.__init__() was not called by {}.__init__()", cname));
        }
        DZ_TRY(ctx.persistent_id, lookup_persistent_id(vm, self));
        DZ_TRY(ctx.reducer_override, get_attribute_opt(vm, self, intern_str("reducer_override")));
        DZ_TRY(ctx.dispatch_table, get_attribute_opt(vm, self, intern_str("dispatch_table")));
    }
    PicklerOutput& out = p.out;
    // A dump that failed earlier may have left bytes and an open frame behind, so the output
    // starts clean. The memo is kept on purpose: objects written by earlier dumps of this pickler
    // are then only referred to.
    out.frame_open = false;
    out.framing = false;
    out.buf.clear();
    // Written while framing is still off, because PROTO has to stand before the first frame.
    // Protocols 0 and 1 have no such opcode.
    if (proto >= 2) {
        char h[2] = {char(pickle_op::PROTO), char(proto)};
        output_write(out, std::string_view(h, 2));
    }
    out.framing = proto >= 4;
    DZ_CHECK(save_guarded(ctx, obj, false));
    // STOP belongs to the last frame, so it is written before the commit, and the commit must come
    // before the flush.
    output_byte(out, pickle_op::STOP);
    commit_frame(out);
    return flush_to_file(vm, out);
}

// Ignores the arguments, which pickler_init reads, so a subclass may give its __init__ a different
// signature. The object can't dump yet, as its config is not marked as initialized.
ObjResult pickler_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    args.clear();
    DZ_CHECK(check_instance_class(vm, cls, pickler_class()));
    bool with_dict = type_payload(cls)->has_flag(tpflags::HAS_DICT);
    OwnedRef obj = alloc_emplace<PyPickler>(OwnedRef::borrow(cls), with_dict ? new_dict_object() : OwnedRef());
    // Tracked only once the payload is built, so the collector never traverses a half-made object.
    gc_track(obj.get());
    return obj;
}

VoidResult pickler_init(VirtualMachine& vm, ObjectHeader* self, FuncArgs& args) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    ArgBinder b(vm, args, CallDescription("Pickler"), 1, 2);
    OwnedRef file = b.pos_or_kw("file", true, 1);
    OwnedRef protocol = b.pos_or_kw("protocol");
    OwnedRef fix_imports = b.keyword_only("fix_imports");
    OwnedRef buffer_callback = b.keyword_only("buffer_callback");
    DZ_CHECK(b.finish());
    // The steps below can run Python code, for example a property that provides write, and that
    // code could call this pickler again. Trying the lock turns this into an error where waiting
    // would block the thread on itself.
    if (!p->out_mu.try_lock()) return new_runtime_error(vm, "Pickler.__init__() called recursively");
    // Unlocks on every return, including the early ones inside the DZ_TRY lines.
    struct Unlock {
        RawMutex& m;
        ~Unlock() { m.unlock(); }
    } unlock{p->out_mu};
    // Both steps that can fail come before any change, so a failed second __init__ leaves the
    // pickler with its former file, memo and settings.
    DZ_TRY(PicklerConfig c, pickler_config_from_args(vm, protocol.get(), buffer_callback.get(), fix_imports.get()));
    DZ_TRY(OwnedRef write, file_write_attr(vm, file.get()));
    PicklerOutput old_out = std::move(p->out);
    p->out = PicklerOutput();
    p->out.write = std::move(write);
    std::vector<ObjectHeader*> old_memo;
    {
        // A new __init__ starts a new stream, and references to objects written to the former file
        // would mean nothing in it.
        WriteGuard g(p->memo_lock);
        p->memo.clear_into(old_memo);
    }
    drop_refs(old_memo);
    // Receives the old settings so that the old callback is released after config_lock is free.
    PicklerConfig old_config;
    {
        WriteGuard g(p->config_lock);
        old_config = std::move(p->config);
        p->config = std::move(c);
    }
    return {};
}

ObjResult pickler_dump(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyPickler * p, pickler_receiver(vm, pair.first.get()));
    // Held for the whole dump. A hook or a write method that calls dump() on the same pickler gets
    // the error at once instead of blocking, and so does a second thread.
    std::unique_lock<RawMutex> hold(p->out_mu, std::try_to_lock);
    if (!hold.owns_lock()) return new_runtime_error(vm, "Pickler.dump() called recursively");
    VoidResult r = run_dump(vm, *p, pair.first.get(), pair.second.get());
    // Unlocked before the result is looked at, so the pickler can be used again by the time the
    // caller sees an error.
    hold.unlock();
    DZ_CHECK(std::move(r));
    return none_object(vm);
}

ObjResult pickler_clear_memo(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self.get()));
    std::vector<ObjectHeader*> old;
    {
        WriteGuard g(p->memo_lock);
        p->memo.clear_into(old);
    }
    drop_refs(old);
    return none_object(vm);
}

// lookup_persistent_id recognises this method as the default and skips it, so it runs only when
// Python code calls it, for instance an override that falls back on super().
ObjResult pickler_persistent_id(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(auto pair, bind_two_arguments(vm, args, d));
    DZ_TRY(PyPickler * p, pickler_receiver(vm, pair.first.get()));
    (void)p;
    return none_object(vm);
}

ObjResult new_memo_proxy(VirtualMachine& vm, ObjectHeader* pickler) {
    (void)vm;
    PyPicklerMemoProxy m;
    // A strong reference: the proxy keeps its pickler alive. Storing the proxy on that same
    // pickler makes a cycle, which is why the proxy is tracked and has traverse and clear
    // functions.
    m.pickler = OwnedRef::borrow(pickler);
    OwnedRef obj = alloc_instance(std::move(m), OwnedRef::borrow(pickler_memo_proxy_class()));
    gc_track(obj.get());
    return obj;
}

// Each read of the memo attribute makes a new proxy. It holds no entries of its own and always
// shows the pickler's current memo.
ObjResult pickler_memo_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    (void)p;
    return new_memo_proxy(vm, self);
}

// With u32 set the value must also fit the 32-bit index of a memo slot. The error has the same
// text for a key and for an index.
CallResult<uint64_t> memo_int(VirtualMachine& vm, ObjectHeader* o, bool u32) {
    uint64_t v;
    if (!is_int(o) || !int_value(o).get_u64(v) || (u32 && v > 0xffffffffu))
        return new_type_error(vm, "memo key must be integers");
    return v;
}

// The references are added while the read lock is held, so no entry can be released between being
// seen and being counted. Reserving first avoids rehashing during the copy, and since the keys are
// distinct, put has nothing to give back.
PickleMemoTable copy_memo(PyPickler& p) {
    PickleMemoTable t;
    ReadGuard g(p.memo_lock);
    t.reserve(p.memo.size());
    p.memo.for_each([&](const PickleMemoTable::Slot& s) {
        incref(s.obj);
        (void)t.put(s.key, s.index, s.obj);
    });
    return t;
}

VoidResult pickler_memo_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    if (!v) return new_type_error(vm, "attribute deletion is not supported");
    // The new memo is built here in full before the pickler is touched. If an entry turns out
    // invalid, the old memo stays and the destructor of t releases what was gathered so far.
    PickleMemoTable t;
    if (auto* proxy = payload_of<PyPicklerMemoProxy>(v)) {
        OwnedRef owner;
        {
            MutexGuard g(proxy->mu);
            owner = proxy->pickler.clone();
        }
        // Copying first and swapping later means that memo_lock is not held twice, so assigning a
        // pickler's own proxy back to it works. A proxy without an owner gives an empty memo.
        if (owner) t = copy_memo(*payload_unchecked<PyPickler>(owner.get()));
    } else if (v->type_obj() == vm.ctx->dict_type) {
        uint32_t pos = 0;
        OwnedRef key, value;
        while (dict_next(v, pos, key, value)) {
            // The key must be an integer but is not used beyond that check.
            DZ_TRY(uint64_t k, memo_int(vm, key.get(), false));
            (void)k;
            if (!is_tuple(value.get()) || tuple_len(value.get()) != 2)
                return new_type_error(vm, "'memo' values must be 2-item tuples");
            DZ_TRY(uint64_t index, memo_int(vm, tuple_item(value.get(), 0), true));
            ObjectHeader* obj = tuple_item(value.get(), 1);
            // The entry is keyed by the object it keeps alive, so a key that is
            // not that object's id can never make a lookup find a dead address.
            incref(obj);
            // Two dict entries may name the same object. The later one sets the index, and the
            // reference taken for the earlier one is given back.
            if (ObjectHeader* replaced = t.put(reinterpret_cast<uintptr_t>(obj), uint32_t(index), obj)) decref(replaced);
        }
    } else {
        return new_type_error(vm, fmt::format("'memo' attribute must be a PicklerMemoProxy object or dict, not {}",
                                              type_short_name(v->type_obj())));
    }
    {
        // The swap keeps the lock short. The old memo ends up in t and is released when the
        // function returns, with the lock already free.
        WriteGuard g(p->memo_lock);
        t.swap(p->memo);
    }
    return {};
}

// A null v means that the attribute is being deleted, which is refused. The two bool singletons
// are answered without the general truth test, which can run Python code.
CallResult<bool> flag_value(VirtualMachine& vm, ObjectHeader* v) {
    if (!v) return new_type_error(vm, "attribute deletion is not supported");
    if (v == vm.ctx->true_value) return true;
    if (v == vm.ctx->false_value) return false;
    return object_is_true(vm, v);
}

ObjResult pickler_bin_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    ReadGuard g(p->config_lock);
    return OwnedRef::borrow(p->config.bin ? vm.ctx->true_value : vm.ctx->false_value);
}

VoidResult pickler_bin_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    // The truth test comes before the lock, since code it runs might read an attribute of this
    // same pickler.
    DZ_TRY(bool b, flag_value(vm, v));
    WriteGuard g(p->config_lock);
    p->config.bin = b;
    return {};
}

ObjResult pickler_fast_get(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    ReadGuard g(p->config_lock);
    return OwnedRef::borrow(p->config.fast ? vm.ctx->true_value : vm.ctx->false_value);
}

VoidResult pickler_fast_set(VirtualMachine& vm, ObjectHeader* self, ObjectHeader* v) {
    DZ_TRY(PyPickler * p, pickler_receiver(vm, self));
    DZ_TRY(bool b, flag_value(vm, v));
    WriteGuard g(p->config_lock);
    // While this is set, memo_put does nothing, so an object met twice is not newly recorded and
    // can be written out twice.
    p->config.fast = b;
    return {};
}

constexpr uint32_t kMethFast = methflags::METHOD | methflags::FASTCALL;

const PyMethodDef kPicklerMethods[] = {
    {"dump", &pickler_dump, kMethFast,
     "dump($self, obj, /)\n--\n\nWrite one complete pickle of obj to the pickler's file."},
    {"clear_memo", &pickler_clear_memo, kMethFast,
     "clear_memo($self, /)\n--\n\n"
     "Forget every object that this pickler has written so far.\n\n"
     "While an object is in the memo, writing it again only refers back to\n"
     "its first copy in the stream.  After clear_memo(), the next dump()\n"
     "writes everything afresh, as a new pickler would."},
    {"persistent_id", &pickler_persistent_id, kMethFast,
     "persistent_id($self, obj, /)\n--\n\nThe default hook: nothing has a persistent id."},
};

ObjectHeader* make_pickler_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_pickle.Pickler";
    rec.doc =
        "Pickler(file, protocol=None, fix_imports=True, buffer_callback=None)\n--\n\n"
        "This takes a binary file for writing a pickle data stream.\n\n"
        "Each call of dump() writes one complete pickle to file, through its\n"
        "write() method, which is called with one bytes-like object at a time.\n\n"
        "protocol picks the format: protocols 0 to 5 are known, and None stands\n"
        "for 5, the default.  A negative number asks for the highest protocol\n"
        "this module knows, which is 5 as well.\n\n"
        "fix_imports matters only for protocols 0, 1 and 2, which Python 2 can\n"
        "read: when it is true (the default), modules and classes that Python 2\n"
        "knew under other names are written under those old names.\n\n"
        "buffer_callback, when not None, is called once with each PickleBuffer\n"
        "that the pickle refers to; a false result sends the buffer out of band\n"
        "and the stream only notes its place, otherwise its bytes go in the\n"
        "stream.  It needs protocol 5.";
    // HAS_DICT is what makes pickler_new give an instance its dict, the place where
    // lookup_persistent_id looks first.
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_DICT;
    rec.basic_size = sizeof(PyPickler);
    rec.tp_new = &pickler_new;
    rec.tp_init = &pickler_init;
    rec.methods = kPicklerMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kPicklerMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    add_property(cls, "__dict__", &builtin_instance_dict_get, &builtin_instance_dict_set);
    add_property(cls, "memo", &pickler_memo_get, &pickler_memo_set);
    add_property(cls, "bin", &pickler_bin_get, &pickler_bin_set);
    add_property(cls, "fast", &pickler_fast_get, &pickler_fast_set);
    finish_type_init(cls, "_pickle");
    return cls;
}

// ---- PicklerMemoProxy ----------------------------------------------------------------

CallResult<OwnedRef> proxy_owner(VirtualMachine& vm, ObjectHeader* self) {
    // Returns a counted reference taken under the lock, so the pickler stays alive even if the
    // collector clears the proxy right afterwards. It can be empty, and callers test for that.
    auto* m = payload_of<PyPicklerMemoProxy>(self);
    if (!m) return new_downcast_type_error(vm, pickler_memo_proxy_class(), self);
    MutexGuard g(m->mu);
    return m->pickler.clone();
}

// Builds a dict from object address to a pair of index and object, the same shape that
// pickler_memo_set accepts. An object at address 4096 with index 0 becomes {4096: (0, obj)}.
ObjResult proxy_copy_of(VirtualMachine& vm, ObjectHeader* self) {
    DZ_TRY(OwnedRef owner, proxy_owner(vm, self));
    OwnedRef d = new_dict_object();
    if (!owner) return d;
    // Works on a private copy, so no memo lock is held while the Python objects and the dict are
    // built.
    PickleMemoTable t = copy_memo(*payload_unchecked<PyPickler>(owner.get()));
    std::vector<std::pair<uintptr_t, uint32_t>> entries;
    std::vector<OwnedRef> objs;
    t.for_each([&](const PickleMemoTable::Slot& s) {
        entries.emplace_back(s.key, s.index);
        objs.push_back(OwnedRef::borrow(s.obj));
    });
    for (size_t k = 0; k < entries.size(); ++k) {
        OwnedRef key = new_int_u64(uint64_t(entries[k].first));
        OwnedRef value = new_tuple_pair(new_int_u32(entries[k].second), std::move(objs[k]));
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
    if (owner) {
        PyPickler* p = payload_unchecked<PyPickler>(owner.get());
        // Empties the memo of the pickler itself, not just this view of it, so other proxies of
        // the same pickler show it empty as well.
        std::vector<ObjectHeader*> old;
        {
            WriteGuard g(p->memo_lock);
            p->memo.clear_into(old);
        }
        drop_refs(old);
    }
    return none_object(vm);
}

ObjResult proxy_reduce(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    // The reduced value holds a snapshot; later changes to the pickler's memo don't reach it.
    DZ_TRY(OwnedRef copy, proxy_copy_of(vm, self.get()));
    return memo_proxy_reduce_value(vm, copy.get());
}

const PyMethodDef kProxyMethods[] = {
    {"clear", &proxy_clear_method, kMethFast, "clear($self, /)\n--\n\nEmpty the memo that this proxy shows."},
    {"copy", &proxy_copy, kMethFast, "copy($self, /)\n--\n\nReturn the memo's entries as a new dict."},
    {"__reduce__", &proxy_reduce, kMethFast,
     "__reduce__($self, /)\n--\n\nReduce the proxy to a dict that holds a copy of the memo."},
};

// Python code can't create a proxy by calling the class; new_memo_proxy allocates them directly
// and does not come through here.
ObjResult proxy_new(VirtualMachine& vm, ObjectHeader*, FuncArgs& args) {
    args.clear();
    return new_type_error(vm, "cannot create '_pickle.PicklerMemoProxy' instances");
}

ObjectHeader* make_proxy_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_pickle.PicklerMemoProxy";
    // Without BASETYPE the class can't be subclassed.
    rec.flags = tpflags::IMMUTABLETYPE;
    rec.basic_size = sizeof(PyPicklerMemoProxy);
    rec.tp_new = &proxy_new;
    rec.methods = kProxyMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kProxyMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_pickle");
    return cls;
}

// ---- PickleBuffer --------------------------------------------------------------------

PyErr released_error(VirtualMachine& vm) {
    return new_value_error(vm, "operation forbidden on released PickleBuffer object");
}

ObjResult pickle_buffer_new(VirtualMachine& vm, ObjectHeader* cls, FuncArgs& args) {
    ArgBinder b(vm, args, CallDescription("PickleBuffer"), 1, 1);
    OwnedRef obj = b.required();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_instance_class(vm, cls, pickle_buffer_class()));
    PyPickleBuffer pb;
    // FULL_RO accepts any layout and does not ask for write access, so read-only and
    // non-contiguous objects can be wrapped. Whether the memory is contiguous is tested only in
    // raw().
    DZ_CHECK(get_buffer(vm, obj.get(), pybuf::FULL_RO, pb.view));
    OwnedRef o = alloc_instance(std::move(pb), OwnedRef::borrow(cls));
    gc_track(o.get());
    return o;
}

// The read lock is held during the clone, so release() can't take the view away halfway. A request
// for write access to read-only memory fails here rather than at the first write.
VoidResult pickle_buffer_getbuffer(VirtualMachine& vm, ObjectHeader* o, PyBuffer* view, int flags) {
    PyPickleBuffer* pb = payload_of<PyPickleBuffer>(o);
    if (!pb) return unexpected_payload_error(vm, "__buffer__");
    ReadGuard g(pb->lock);
    if (pb->view.empty()) return released_error(vm);
    if ((flags & pybuf::WRITABLE) && pb->view.desc.readonly)
        return new_buffer_error(vm, "Object is not writable.");
    buffer_clone(pb->view, *view);
    return {};
}

ObjResult pickle_buffer_raw(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    PyPickleBuffer* pb = payload_of<PyPickleBuffer>(self.get());
    if (!pb) return new_downcast_type_error(vm, pickle_buffer_class(), self.get());
    // Only the clone is made under the lock; the checks and the memoryview work on it afterwards
    // and need no lock.
    PyBuffer clone;
    {
        ReadGuard g(pb->lock);
        if (pb->view.empty()) return released_error(vm);
        buffer_clone(pb->view, clone);
    }
    // For example, a wrapped memoryview(b"abcd")[::2] has gaps between its items and is refused.
    if (!is_c_contiguous(clone.desc))
        return new_buffer_error(vm, "cannot pickle a non-contiguous buffer: PickleBuffer is not contiguous");
    PyMemoryView mv;
    DZ_CHECK(memoryview_from_buffer(vm, std::move(clone), mv));
    return new_memoryview_object(vm, std::move(mv));
}

ObjResult pickle_buffer_release(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    DZ_TRY(OwnedRef self, bind_one_argument(vm, args, d));
    PyPickleBuffer* pb = payload_of<PyPickleBuffer>(self.get());
    if (!pb) return new_downcast_type_error(vm, pickle_buffer_class(), self.get());
    PyBuffer old;
    {
        WriteGuard g(pb->lock);
        // Relies on a moved-from PyBuffer being empty, as that is how the other methods see that
        // the buffer was released. A second release() just moves an empty view. The old view ends
        // after the lock is free.
        old = std::move(pb->view);
    }
    return none_object(vm);
}

// Uses only the object's address, so it works after release() too.
ObjResult pickle_buffer_repr(VirtualMachine&, ObjectHeader* self) {
    return new_str(fmt::format("<PickleBuffer object at 0x{:x}>", reinterpret_cast<uintptr_t>(self)));
}

const PyMethodDef kPickleBufferMethods[] = {
    {"raw", &pickle_buffer_raw, kMethFast,
     "raw($self, /)\n--\n\nReturn a memoryview of the raw memory underlying this buffer.\n"
     "Will raise BufferError if the buffer isn't contiguous."},
    {"release", &pickle_buffer_release, kMethFast,
     "release($self, /)\n--\n\nRelease the underlying buffer exposed by the PickleBuffer object."},
};

ObjectHeader* make_pickle_buffer_class() {
    CoreContext& ctx = global_context();
    TypeSlotRecord rec;
    rec.name = "_pickle.PickleBuffer";
    rec.doc = "Wrapper for potentially out-of-band buffers";
    rec.flags = tpflags::BASETYPE | tpflags::IMMUTABLETYPE | tpflags::HAS_WEAKREF;
    rec.basic_size = sizeof(PyPickleBuffer);
    rec.tp_new = &pickle_buffer_new;
    rec.tp_repr = &pickle_buffer_repr;
    // Lets a PickleBuffer be passed wherever a buffer is accepted, such as memoryview(pb).
    rec.bf_getbuffer = &pickle_buffer_getbuffer;
    rec.methods = kPickleBufferMethods;
    rec.method_count = static_cast<uint32_t>(std::size(kPickleBufferMethods));
    ObjectHeader* cls = create_static_class(ctx, ctx.object_type, rec);
    finish_type_init(cls, "_pickle");
    return cls;
}

// ---- module functions ----------------------------------------------------------------

// dump and dumps run on a private pickler that no Python code can reach, so
// no instance is made for it.
VoidResult dump_private(VirtualMachine& vm, PyPickler& p, ObjectHeader* obj) {
    // Nobody else can hold this lock; it is taken because run_dump requires it.
    MutexGuard g(p.out_mu);
    return run_dump(vm, p, nullptr, obj);
}

}  // namespace

bool is_pickle_buffer(ObjectHeader* o) { return has_payload<PyPickleBuffer>(o); }

// The payload is not checked, so the caller must know that o is a PickleBuffer, for which
// is_pickle_buffer is the test. A released buffer gives a ValueError, and contiguity is left to
// the caller.
VoidResult pickle_buffer_view(VirtualMachine& vm, ObjectHeader* o, PyBuffer& out) {
    PyPickleBuffer* pb = payload_unchecked<PyPickleBuffer>(o);
    ReadGuard g(pb->lock);
    if (pb->view.empty()) return released_error(vm);
    buffer_clone(pb->view, out);
    return {};
}

ObjectHeader* pickle_buffer_class() {
    // The class is made on first use. C++ runs the initializer of a local static once even when
    // several threads arrive together, so all callers get the same class. The same holds for the
    // two functions below.
    static ObjectHeader* const cls = make_pickle_buffer_class();
    return cls;
}
ObjectHeader* pickler_class() {
    static ObjectHeader* const cls = make_pickler_class();
    return cls;
}
ObjectHeader* pickler_memo_proxy_class() {
    static ObjectHeader* const cls = make_proxy_class();
    return cls;
}

ObjResult pickle_fn_dump(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Both limits count positional arguments and are shifted by those already bound in front,
    // which the loop then skips. With d.bound = 1, three or four are accepted: the bound one, obj,
    // file and perhaps protocol.
    ArgBinder b(vm, args, d, 2 + d.bound, 3 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef obj = b.pos_or_kw("obj", true, 1);
    OwnedRef file = b.pos_or_kw("file", true, 2);
    OwnedRef protocol = b.pos_or_kw("protocol");
    OwnedRef fix_imports = b.keyword_only("fix_imports");
    OwnedRef buffer_callback = b.keyword_only("buffer_callback");
    DZ_CHECK(b.finish());
    // A fresh pickler for each call, so its memo starts empty and nothing is shared between calls.
    // Its fields are set directly, without locks, because no other thread can see it.
    PyPickler p;
    DZ_TRY(p.config, pickler_config_from_args(vm, protocol.get(), buffer_callback.get(), fix_imports.get()));
    DZ_TRY(p.out.write, file_write_attr(vm, file.get()));
    DZ_CHECK(dump_private(vm, p, obj.get()));
    return none_object(vm);
}

ObjResult pickle_fn_dumps(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 2 + d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef obj = b.pos_or_kw("obj", true, 1);
    OwnedRef protocol = b.pos_or_kw("protocol");
    OwnedRef fix_imports = b.keyword_only("fix_imports");
    OwnedRef buffer_callback = b.keyword_only("buffer_callback");
    DZ_CHECK(b.finish());
    // The write method stays unset, which is what makes flush_to_file and write_large_payload
    // leave all output in p.out.buf.
    PyPickler p;
    DZ_TRY(p.config, pickler_config_from_args(vm, protocol.get(), buffer_callback.get(), fix_imports.get()));
    DZ_CHECK(dump_private(vm, p, obj.get()));
    // The buffer now holds the complete stream with its last frame committed, and p is about to go
    // away, so the bytes can be moved out.
    return new_bytes(std::move(p.out.buf));
}

}  // namespace dz
