// sendmsg and recvmsg: scatter/gather data with ancillary (control)
// messages in the platform's native cmsg layout, which the kernel reads.
#include <sys/socket.h>
#include <sys/uio.h>
#include <linux/if_alg.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/socket/socket_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"

namespace dz {

namespace {

// Copies the bytes out of the object's buffer, so the result stays valid whatever later happens to
// the Python object. Any failure to get a contiguous buffer is reported as the same TypeError,
// replacing the original error.
CallResult<std::string> bytes_like(VirtualMachine& vm, ObjectHeader* o) {
    PyBuffer view;
    if (get_contiguous_buffer(vm, o, pybuf::SIMPLE, view).is_err())
        return new_type_error(vm, "a bytes-like object is required, not '" + type_short_name(o->type_obj()) + "'");
    std::string out;
    append_buffer_bytes(view, out);
    return out;
}

// Accepts only values that fit a signed 32-bit int: 2147483647 passes, while 2147483648 raises
// OverflowError instead of being cut down. Non-integers are rejected before the value is read.
CallResult<int32_t> i32_of(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int32_t v;
    if (!int_value(o).get_i32(v)) return new_overflow_error(vm, "Python int too large to convert to C int");
    return v;
}

// Every item of an iterable, in order.
CallResult<std::vector<OwnedRef>> collect(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef it, get_iter(vm, o));
    std::vector<OwnedRef> out;
    for (;;) {
        // An empty reference marks the end of iteration, while an exception raised by the iterator
        // leaves through DZ_TRY and drops what was gathered so far.
        DZ_TRY(OwnedRef item, iter_next(vm, it.get()));
        if (!item) break;
        out.push_back(std::move(item));
    }
    return out;
}

// One control message before layout: data is the bare payload, and the cmsghdr and padding are
// added when the control buffer is built.
struct Ancillary {
    int32_t level, type;
    std::string data;
};

}  // namespace

// Converts every argument to native storage first, then lays out the control buffer and the iovec
// array, and only then enters the blocking call. The result is the byte count reported by the
// kernel, which on a stream socket can be less than the total supplied.
ObjResult socket_sendmsg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 5);
    OwnedRef self_o = b.required();
    OwnedRef buffers_o = b.required();
    OwnedRef anc_o = b.optional();
    OwnedRef flags_o = b.optional();
    OwnedRef addr_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    DZ_TRY(std::vector<OwnedRef> bufs, collect(vm, buffers_o.get()));
    // These strings own the bytes that the iovec entries point at, so the vector must stay alive
    // and unchanged until sendmsg returns. A short string may keep its bytes inside the string
    // object itself, so even moving an element could invalidate its pointer.
    std::vector<std::string> data;
    data.reserve(bufs.size());
    for (OwnedRef& o : bufs) {
        DZ_TRY(std::string one, bytes_like(vm, o.get()));
        data.push_back(std::move(one));
    }
    int32_t flags = 0;
    if (flags_o) {
        DZ_TRY(flags, i32_of(vm, flags_o.get()));
    }
    SockAddr a;
    // None counts as no address. The flags argument has no such exception: passing None there
    // reaches i32_of and raises a type error.
    bool has_addr = addr_o && addr_o.get() != vm.ctx->none_value;
    if (has_addr) {
        // The address is parsed before the audit event is raised, so a malformed one fails first.
        // The event is raised only when an address is given, and an error from it ends the call
        // before anything is sent.
        DZ_TRY(a, socket_address_from_object(vm, s, addr_o.get(), "sendmsg"));
        OwnedRef self_ref = OwnedRef::borrow(self_o.get());
        DZ_CHECK(socket_audit(vm, "socket.sendmsg", {self_ref.get(), addr_o.get()}));
    }
    std::vector<Ancillary> items;
    if (anc_o) {
        DZ_TRY(std::vector<OwnedRef> anc, collect(vm, anc_o.get()));
        for (OwnedRef& item : anc) {
            CallResult<std::vector<OwnedRef>> parts = collect(vm, item.get());
            // Any error while iterating the item is replaced by this TypeError, so a non-iterable
            // item and one of the wrong length look the same to the caller.
            if (parts.is_err() || parts.value().size() != 3)
                return new_type_error(vm, "expected a sequence of length 3");
            std::vector<OwnedRef>& p = parts.value();
            DZ_TRY(int32_t level, i32_of(vm, p[0].get()));
            DZ_TRY(int32_t type, i32_of(vm, p[1].get()));
            DZ_TRY(std::string bytes, bytes_like(vm, p[2].get()));
            items.push_back({level, type, std::move(bytes)});
        }
    }
    // The control buffer in the native layout.
    uint64_t total = 0;
    for (const Ancillary& it : items) {
        // The size is bounded before CMSG_SPACE rounds it up, so the rounding cannot wrap. On
        // 64-bit Linux CMSG_SPACE(0) is 16, which makes the largest accepted payload 2147483628
        // bytes. The running total is 64-bit and checked after each addition, so it cannot wrap
        // either.
        if (it.data.size() > size_t(INT32_MAX) - CMSG_SPACE(0) - 3)
            return new_exception_msg(vm, vm.ctx->exc_OSError, "ancillary data item too large");
        total += CMSG_SPACE(it.data.size());
        if (total > UINT32_MAX) return new_exception_msg(vm, vm.ctx->exc_OSError, "too much ancillary data");
    }
    std::vector<char> control;
    try {
        // Zero filling matters beyond clean padding: CMSG_NXTHDR may look at the length field of
        // the following header, which has not been written yet.
        control.assign(size_t(total), '\0');
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    msghdr msg{};
    msg.msg_control = items.empty() ? nullptr : control.data();
    msg.msg_controllen = items.empty() ? 0 : control.size();
    if (!items.empty()) {
        cmsghdr* h = CMSG_FIRSTHDR(&msg);
        for (const Ancillary& it : items) {
            if (!h) return new_runtime_error(vm, "unexpected NULL result from CMSG_FIRSTHDR/CMSG_NXTHDR");
            // The length covers header and payload but not trailing padding: a 4-byte payload
            // gives CMSG_LEN 20 and CMSG_SPACE 24 on 64-bit Linux. It must be set before
            // CMSG_NXTHDR, which uses it to find the next header.
            h->cmsg_len = CMSG_LEN(it.data.size());
            h->cmsg_level = it.level;
            h->cmsg_type = it.type;
            std::memcpy(CMSG_DATA(h), it.data.data(), it.data.size());
            // After the last item this is normally null, which is harmless because the loop ends;
            // null is an error only while items remain.
            h = CMSG_NXTHDR(&msg, h);
        }
    }
    std::vector<iovec> iov(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        iov[i].iov_base = data[i].data();
        iov[i].iov_len = data[i].size();
    }
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    if (has_addr) {
        msg.msg_name = a.sa();
        msg.msg_namelen = a.len;
    }
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Write, socket_deadline(s), [&](int fd) {
        // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error instead of a SIGPIPE that
        // could end the process.
        return ::sendmsg(fd, &msg, flags | MSG_NOSIGNAL);
    }, err);
    if (n < 0) return socket_error_to_exception(vm, std::move(err));
    return int_from_i64(n);
}

// Sends data to an AF_ALG socket with the control messages that pick the
// operation and, when given, the IV and the associated-data length.
ObjResult socket_sendmsg_afalg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1, 2);
    OwnedRef self_o = b.required();
    OwnedRef msg_o = b.pos_or_kw("msg");
    OwnedRef op_o = b.keyword_only("op");
    OwnedRef iv_o = b.keyword_only("iv");
    OwnedRef assoclen_o = b.keyword_only("assoclen");
    OwnedRef flags_o = b.keyword_only("flags");
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    std::vector<std::string> data;
    if (msg_o) {
        DZ_TRY(std::vector<OwnedRef> items, collect(vm, msg_o.get()));
        data.reserve(items.size());
        for (OwnedRef& o : items) {
            DZ_TRY(std::string one, bytes_like(vm, o.get()));
            data.push_back(std::move(one));
        }
    }
    // The binder treats op as optional, so its presence is checked by hand. The data has been
    // converted by now, so a bad msg is reported before a missing op.
    if (!op_o) return new_type_error(vm, "sendmsg_afalg() missing required keyword-only argument: 'op'");
    if (!is_int(op_o.get())) return new_downcast_type_error(vm, vm.ctx->int_type, op_o.get());
    DZ_TRY(uint32_t op, int_to_unsigned_narrow(vm, int_value(op_o.get())));
    // An empty IV is still an IV: it produces a control message with length 0, whereas None or an
    // absent argument produces no message.
    bool has_iv = iv_o && iv_o.get() != vm.ctx->none_value;
    std::string iv;
    if (has_iv) {
        DZ_TRY(iv, bytes_like(vm, iv_o.get()));
    }
    // Presence alone decides, so an explicit 0 still sends the message.
    bool has_assoclen = bool(assoclen_o);
    int32_t assoclen = 0;
    if (has_assoclen) {
        DZ_TRY(assoclen, i32_of(vm, assoclen_o.get()));
        if (assoclen < 0) return new_type_error(vm, "assoclen must be non-negative");
    }
    int32_t flags = 0;
    if (flags_o) {
        DZ_TRY(flags, i32_of(vm, flags_o.get()));
    }
    // Leaves room for three small control messages plus slack, and guarantees that the IV length
    // fits the uint32_t written in front of the bytes.
    if (iv.size() > size_t(INT32_MAX) - 3 * CMSG_SPACE(sizeof(uint32_t)) - 8)
        return new_exception_msg(vm, vm.ctx->exc_OSError, "IV too long");

    // Operation, then IV (its length, then its bytes), then the
    // associated-data length, in the platform's cmsg layout.
    size_t iv_payload = sizeof(uint32_t) + iv.size();
    // Must count the same messages, under the same conditions, as the code that writes them,
    // because the header pointers below are used without a null check. With a 16-byte IV and an
    // assoclen on 64-bit Linux: 24 + CMSG_SPACE(20) = 40 + 24, so 88 bytes.
    size_t space = CMSG_SPACE(sizeof(uint32_t)) + (has_iv ? CMSG_SPACE(iv_payload) : 0) +
                   (has_assoclen ? CMSG_SPACE(sizeof(uint32_t)) : 0);
    std::vector<char> control;
    try {
        control.assign(space, '\0');
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    msghdr msg{};
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* h = CMSG_FIRSTHDR(&msg);
    h->cmsg_level = SOL_ALG;
    h->cmsg_type = ALG_SET_OP;
    // Set before moving on, since CMSG_NXTHDR steps from this header by its length.
    h->cmsg_len = CMSG_LEN(sizeof(uint32_t));
    std::memcpy(CMSG_DATA(h), &op, sizeof op);
    if (has_iv) {
        h = CMSG_NXTHDR(&msg, h);
        h->cmsg_level = SOL_ALG;
        h->cmsg_type = ALG_SET_IV;
        h->cmsg_len = CMSG_LEN(iv_payload);
        uint32_t ivlen = uint32_t(iv.size());
        std::memcpy(CMSG_DATA(h), &ivlen, sizeof ivlen);
        if (!iv.empty()) std::memcpy(CMSG_DATA(h) + sizeof ivlen, iv.data(), iv.size());
    }
    if (has_assoclen) {
        h = CMSG_NXTHDR(&msg, h);
        h->cmsg_level = SOL_ALG;
        h->cmsg_type = ALG_SET_AEAD_ASSOCLEN;
        h->cmsg_len = CMSG_LEN(sizeof(uint32_t));
        uint32_t v = uint32_t(assoclen);
        std::memcpy(CMSG_DATA(h), &v, sizeof v);
    }
    std::vector<iovec> iov(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        iov[i].iov_base = data[i].data();
        iov[i].iov_len = data[i].size();
    }
    // With no data the call still goes out, carrying only the control messages.
    msg.msg_iov = iov.empty() ? nullptr : iov.data();
    msg.msg_iovlen = iov.size();
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Write, socket_deadline(s), [&](int fd) {
        return ::sendmsg(fd, &msg, flags | MSG_NOSIGNAL);
    }, err);
    if (n < 0) return socket_error_to_exception(vm, std::move(err));
    return int_from_i64(n);
}

// Returns a tuple of the data, a list of (level, type, bytes) tuples, the message flags and the
// sender's address.
ObjResult socket_recvmsg(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 2, 4);
    OwnedRef self_o = b.required();
    int64_t bufsize = b.native_int();
    OwnedRef anc_o = b.optional();
    OwnedRef flags_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(PySocket * s, socket_self(vm, self_o.get()));
    if (bufsize < 0) return new_value_error(vm, "negative buffer size in recvmsg");
    int64_t ancsize = 0;
    if (anc_o) {
        DZ_TRY(ancsize, int_to_native_int(vm, anc_o.get()));
    }
    if (ancsize < 0) return new_value_error(vm, "negative ancillary buffer size in recvmsg");
    int32_t flags = 0;
    if (flags_o) {
        DZ_TRY(flags, i32_of(vm, flags_o.get()));
    }
    std::string buf;
    std::vector<char> control;
    try {
        buf.resize(size_t(bufsize));
        control.assign(size_t(ancsize), '\0');
    } catch (const std::bad_alloc&) {
        return new_memory_error(vm);
    }
    SockAddr a;
    msghdr msg{};
    iovec iov{};
    SocketCallError err;
    ssize_t n = run_blocking_socket_call(vm, s, Direction::Read, socket_deadline(s), [&](int fd) {
        std::memset(&a.storage, 0, sizeof a.storage);
        // recvmsg overwrites the name length, control length and flags in the header. Rebuilding
        // it inside the callback gives every invocation the full capacities rather than values
        // left by an earlier one.
        msg = msghdr{};
        iov.iov_base = buf.data();
        iov.iov_len = buf.size();
        msg.msg_name = a.sa();
        msg.msg_namelen = sizeof a.storage;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = ancsize ? control.data() : nullptr;
        msg.msg_controllen = size_t(ancsize);
        return ::recvmsg(fd, &msg, flags);
    }, err);
    if (n < 0) return socket_error_to_exception(vm, std::move(err));
    std::vector<OwnedRef> items;
    // msg_controllen now holds the number of control bytes received, not the capacity requested,
    // so end marks the limit of valid data.
    if (msg.msg_control && msg.msg_controllen >= sizeof(cmsghdr)) {
        const char* end = static_cast<const char*>(msg.msg_control) + msg.msg_controllen;
        for (cmsghdr* h = CMSG_FIRSTHDR(&msg); h; h = CMSG_NXTHDR(&msg, h)) {
            const char* p = reinterpret_cast<const char*>(CMSG_DATA(h));
            // The payload length is the header's length minus the aligned header size, then
            // clipped to the received bytes. With cmsg_len 36 and 32 control bytes on 64-bit
            // Linux, the claimed 20 bytes become 16.
            size_t len = h->cmsg_len > CMSG_LEN(0) ? h->cmsg_len - CMSG_LEN(0) : 0;
            if (p > end) len = 0;
            else if (len > size_t(end - p)) len = size_t(end - p);
            std::vector<OwnedRef> t;
            t.push_back(new_int_i32(h->cmsg_level));
            t.push_back(new_int_i32(h->cmsg_type));
            t.push_back(new_bytes(std::string(p, len)));
            items.push_back(new_tuple_from_vec(std::move(t)));
        }
    }
    // Trims the buffer from the requested size to the count received; a result of 0 gives empty
    // bytes.
    buf.resize(size_t(n));
    a.len = msg.msg_namelen;
    OwnedRef addr;
    // A zero name length means the kernel supplied no sender address, as with a connected TCP
    // socket, and is returned as None.
    if (a.len == 0) addr = OwnedRef::borrow(vm.ctx->none_value);
    else {
        DZ_TRY(addr, socket_address_to_object(vm, a));
    }
    std::vector<OwnedRef> out;
    out.push_back(new_bytes(std::move(buf)));
    out.push_back(new_list_object(std::move(items)));
    // Passed through so the caller can test MSG_TRUNC and MSG_CTRUNC to learn that data or control
    // messages were cut short.
    out.push_back(new_int_i32(msg.msg_flags));
    out.push_back(std::move(addr));
    return new_tuple_from_vec(std::move(out));
}

}  // namespace dz
