// The _socket module: its functions (name and service resolution, address
// texts, byte order, descriptors, socketpair, the default timeout) and the
// set-up that fills the namespace with the class, constants and exception
// classes.
#include "modules/socket/socket_module.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/socket/socket_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/arg_convert.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/fault.h"
#include "runtime/support/inet_text.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/decode.h"
#include "types/text/wtf8.h"
#include "vm/exceptions/module_exceptions.h"

namespace dz {

// Provides the module-level functions of _socket and the step that fills its namespace. A function
// binds its Python arguments, converts them to C values, raises its audit event if it has one, and
// only then asks the system, with the thread detached around lookups that may take long. Failures
// become OSError, herror or gaierror, some of them by way of errno, which is why errno is carried
// across attaching. The functions meet Python in the kSocketFunctions table, which
// kSocketModuleDef joins with socket_exec. The state they share is the atomic default timeout.
CallResult<double> socket_timeout_arg(VirtualMachine& vm, ObjectHeader* o);

namespace {

OwnedRef none_ref(VirtualMachine& vm) { return OwnedRef::borrow(vm.ctx->none_value); }

PyErr os_msg(VirtualMachine& vm, std::string_view msg) { return new_exception_msg(vm, vm.ctx->exc_OSError, msg); }

// Bound arguments come first in the argument list, so they are passed over before a function reads
// its own.
void skip_bound(ArgBinder& b, const CallDescription& d) {
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
}

// Declares the binder b and needs vm, args and d in scope, so it can stand once per function. The
// limits grow by the bound arguments: with one bound, MODFN(2, 2) sets both limits to 3, and the
// first read gives the second argument.
#define MODFN(least, most)                            \
    ArgBinder b(vm, args, d, (least) + d.bound, (most) + d.bound); \
    skip_bound(b, d);

// Accepts only int instances; __index__ is not tried here, unlike in descriptor() and
// cmsg_length_arg().
CallResult<int32_t> int_i32(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    int32_t v;
    if (!int_value(o).get_i32(v)) return new_overflow_error(vm, "Python int too large to convert to C int");
    return v;
}

// A str without NUL for a C call.
CallResult<std::string> cstr_arg(VirtualMachine& vm, ObjectHeader* o) {
    if (!is_str(o)) return new_downcast_type_error(vm, vm.ctx->str_type, o);
    std::string_view sv;
    // as_str fails on lone surrogates, so the encoder is run for its exception, which DZ_TRY
    // returns.
    if (!as_str(o, sv)) {
        DZ_TRY(OwnedRef b, str_encode(vm, o, "utf-8", nullptr));
        (void)b;
    }
    std::string s(as_wtf8(o));
    // A C function would stop at the NUL and act on a shorter name than the one given.
    if (s.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    return s;
}

// The bytes of a bytes-like argument.
CallResult<std::string> buffer_bytes(VirtualMachine& vm, ObjectHeader* o) {
    PyBuffer view;
    VoidResult got = get_contiguous_buffer(vm, o, pybuf::SIMPLE, view);
    // Whatever error the buffer request gave is replaced by one TypeError that names the
    // argument's type.
    if (got.is_err())
        return new_type_error(vm, "a bytes-like object is required, not '" + type_short_name(o->type_obj()) + "'");
    std::string out;
    append_buffer_bytes(view, out);
    return out;
}

// ---- byte order -----------------------------------------------------------------------------

CallResult<uint32_t> unsigned_arg(VirtualMachine& vm, ObjectHeader* o, bool sixteen) {
    if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    const BigInt& v = int_value(o);
    // The sign is tested first, so that -1 gives ValueError while a value that is too large gives
    // OverflowError below.
    if (v.is_negative()) return new_value_error(vm, "can't convert negative number to unsigned");
    int64_t x;
    // The first test refuses what does not fit in 64 bits, the second what exceeds the target
    // width: 65536 fails for 16 bits and passes for 32.
    if (!int_to_i64(o, x) || x > (sixteen ? 65535 : int64_t(UINT32_MAX)))
        return new_overflow_error(vm, sixteen ? "Python int too large to convert to C unsigned short"
                                              : "Python int too large to convert to C unsigned long");
    return uint32_t(x);
}

// Swaps the two bytes: 80 is 0x0050 and becomes 0x5000, which is 20480. A second swap restores the
// value, so the table uses this function for ntohs too. The argument check keeps v within 16 bits,
// so the shifted parts cannot overlap.
ObjResult f_htons(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t v, unsigned_arg(vm, x.get(), true));
    return new_int_i32(int32_t(((v & 0xFF) << 8) | (v >> 8)));
}

// Reverses the four bytes: 1 becomes 0x01000000, which is 16777216. It is its own inverse and
// serves ntohl as well. The result is built as unsigned because it may exceed the int32 range.
ObjResult f_htonl(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t v, unsigned_arg(vm, x.get(), false));
    return new_int_u32(__builtin_bswap32(v));
}

// ---- address texts --------------------------------------------------------------------------

// The classic inet_aton forms: 1 to 4 parts, each decimal, octal or hex.
bool classic_aton(std::string_view text, uint8_t out[4]) {
    std::vector<uint32_t> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        std::string_view p = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Tested before another part is added, so a fifth part is refused however it reads.
        if (parts.size() == 4) return false;
        if (!p.empty() && p[0] == '+') p.remove_prefix(1);
        int base = 10;
        // A lone "0" stays decimal. "0x1F" is read in base 16 and "010" in base 8, giving 31 and
        // 8; the prefix is removed so that the loop below sees digits only.
        if (p.size() > 1 && p[0] == '0') {
            if (p[1] == 'x' || p[1] == 'X') {
                base = 16;
                p.remove_prefix(2);
            } else {
                base = 8;
                p.remove_prefix(1);
            }
        }
        // Catches an empty part, as in "1..2" or after a final dot, and a bare "0x" whose prefix
        // was all it had.
        if (p.empty()) return false;
        uint64_t v = 0;
        for (char c : p) {
            int dgt;
            if (c >= '0' && c <= '9') dgt = c - '0';
            else if (c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
            else return false;
            // Letters are mapped to 10 to 15 for every base and refused here if the base is
            // smaller, as is the digit 8 in an octal part.
            if (dgt >= base) return false;
            v = v * base + dgt;
            // Testing after each digit keeps v within 32 bits, so the next multiplication cannot
            // overflow the 64-bit value.
            if (v > 0xFFFFFFFFu) return false;
        }
        parts.push_back(uint32_t(v));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    size_t n = parts.size();
    for (size_t i = 0; i + 1 < n; ++i)
        if (parts[i] > 255) return false;
    uint32_t last = parts.back();
    int bits = 32 - 8 * int(n - 1);
    // The first test avoids a shift by 32, which is undefined for a 32-bit value; a single part
    // was already limited to 32 bits above.
    if (bits < 32 && last >> bits) return false;
    uint32_t addr = 0;
    // Earlier parts go to the top bytes in order. "127.1" gives 127 << 24 with 1 in the low bits,
    // that is 127.0.0.1.
    for (size_t i = 0; i + 1 < n; ++i) addr |= parts[i] << (24 - 8 * i);
    addr |= last;
    out[0] = uint8_t(addr >> 24);
    out[1] = uint8_t(addr >> 16);
    out[2] = uint8_t(addr >> 8);
    out[3] = uint8_t(addr);
    return true;
}

ObjResult f_inet_aton(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef s = b.str();
    DZ_CHECK(b.finish());
    uint8_t out[4];
    if (!classic_aton(as_wtf8(s.get()), out)) return os_msg(vm, "illegal IP address string passed to inet_aton");
    return new_bytes(std::string(reinterpret_cast<char*>(out), 4));
}

ObjResult f_inet_ntoa(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef p = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string bytes, buffer_bytes(vm, p.get()));
    // The length must be exact, because format_ipv4_text is given only a pointer.
    if (bytes.size() != 4) return os_msg(vm, "packed IP wrong length for inet_ntoa");
    std::string out;
    format_ipv4_text(out, reinterpret_cast<const uint8_t*>(bytes.data()));
    return new_str(out);
}

// IPv6 text to 16 bytes by the rules of inet_pton.
bool parse_ipv6(std::string_view s, uint8_t out[16]) {
    std::memset(out, 0, 16);
    std::string_view head = s;
    size_t maxg = 8;
    bool v4 = false;
    std::array<uint8_t, 4> tail{};
    // A dot means that the last 32 bits are written as an IPv4 address. It is parsed apart from
    // the rest, and the hex part in front then has 6 groups to fill instead of 8.
    if (s.find('.') != std::string_view::npos) {
        size_t c = s.rfind(':');
        if (c == std::string_view::npos) return false;
        auto p = parse_ipv4_text(s.substr(c + 1));
        if (!p) return false;
        tail = *p;
        v4 = true;
        head = s.substr(0, c);
        if (!head.empty() && head.back() == ':') head = s.substr(0, c + 1);
        maxg = 6;
    }
    size_t dc = head.find("::");
    // A second "::" would leave it open how many zero groups each one stands for.
    if (dc != std::string_view::npos && head.find("::", dc + 2) != std::string_view::npos) return false;
    std::vector<uint16_t> groups(maxg, 0);
    if (dc != std::string_view::npos) {
        auto a = parse_hex_groups(head.substr(0, dc), maxg);
        if (!a) return false;
        // The right side may use only the groups that the left side has left over.
        auto bb = parse_hex_groups(head.substr(dc + 2), maxg - a->size());
        if (!bb) return false;
        // "::" has to stand for at least one group, so 8 written groups with a "::" among them are
        // refused.
        if (a->size() + bb->size() >= maxg) return false;
        // The left groups are placed from the front and the right ones against the end; the zeros
        // between come from the vector's initial values. For "1::2" group 0 is 1 and group 7 is 2.
        for (size_t i = 0; i < a->size(); ++i) groups[i] = (*a)[i];
        for (size_t i = 0; i < bb->size(); ++i) groups[maxg - bb->size() + i] = (*bb)[i];
    } else {
        auto a = parse_hex_groups(head, maxg);
        // Without "::" the groups have to be written out in full.
        if (!a || a->size() != maxg) return false;
        for (size_t i = 0; i < maxg; ++i) groups[i] = (*a)[i];
    }
    for (size_t i = 0; i < maxg; ++i) {
        out[2 * i] = uint8_t(groups[i] >> 8);
        out[2 * i + 1] = uint8_t(groups[i]);
    }
    // With an IPv4 tail the 6 groups filled bytes 0 to 11, which leaves the last 4 for it.
    if (v4) std::memcpy(out + 12, tail.data(), 4);
    return true;
}

ObjResult f_inet_pton(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(2, 2);
    int32_t af = b.i32();
    OwnedRef s = b.str();
    DZ_CHECK(b.finish());
    std::string_view text = as_wtf8(s.get());
    if (af == AF_INET) {
        auto v = parse_ipv4_text(text);
        if (!v) return os_msg(vm, "illegal IP address string passed to inet_pton");
        return new_bytes(std::string(reinterpret_cast<const char*>(v->data()), 4));
    }
    if (af == AF_INET6) {
        uint8_t out[16];
        if (!parse_ipv6(text, out)) return os_msg(vm, "illegal IP address string passed to inet_pton");
        return new_bytes(std::string(reinterpret_cast<const char*>(out), 16));
    }
    // An unknown family is an OSError with EAFNOSUPPORT here, while f_inet_ntop reports it as a
    // ValueError.
    return os_error_from_errno(vm, EAFNOSUPPORT);
}

std::string format_ipv6(const uint8_t* b) {
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    size_t ng = 8;
    bool v4 = std::memcmp(b, mapped, 12) == 0;
    if (v4) ng = 6;
    uint16_t g[8];
    for (size_t i = 0; i < 8; ++i) g[i] = read_be_u16_at(b, 16, i);
    size_t best = 0, best_len = 0;
    for (size_t i = 0; i < ng;) {
        if (g[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < ng && g[j] == 0) ++j;
        // The strict comparison keeps the first of two runs of equal length: 1:0:0:2:0:0:3:4
        // becomes "1::2:0:0:3:4".
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    // A single zero group is written as "0"; only runs of two or more are shortened.
    if (best_len < 2) best_len = 0;
    std::string out;
    char buf[8];
    for (size_t i = 0; i < ng; ++i) {
        if (best_len && i == best) {
            out += "::";
            // Together with the loop's own step this passes over the whole run. A run that reaches
            // the end leaves "::" as the last text.
            i += best_len - 1;
            continue;
        }
        // No colon is added at the start or right after "::", which already ends in one.
        if (!out.empty() && out.back() != ':') out += ':';
        std::snprintf(buf, sizeof buf, "%x", g[i]);
        out += buf;
    }
    if (v4) {
        if (!out.empty() && out.back() != ':') out += ':';
        format_ipv4_text(out, b + 12);
    }
    return out;
}

ObjResult f_inet_ntop(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(2, 2);
    int32_t af = b.i32();
    OwnedRef p = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string bytes, buffer_bytes(vm, p.get()));
    if (af == AF_INET) {
        if (bytes.size() != 4) return new_value_error(vm, "invalid length of packed IP address string");
        std::string out;
        format_ipv4_text(out, reinterpret_cast<const uint8_t*>(bytes.data()));
        return new_str(out);
    }
    if (af == AF_INET6) {
        // format_ipv6 reads 16 bytes without a length of its own, so the size is settled here.
        if (bytes.size() != 16) return new_value_error(vm, "invalid length of packed IP address string");
        return new_str(format_ipv6(reinterpret_cast<const uint8_t*>(bytes.data())));
    }
    return new_value_error(vm, "unknown address family " + std::to_string(af));
}

// ---- descriptors and socketpair ------------------------------------------------------------

CallResult<int32_t> descriptor(VirtualMachine& vm, ObjectHeader* o) {
    // A float is refused by name before __index__ is tried, so it gets a message of its own.
    if (object_is_instance_of_type(o, vm.ctx->float_type))
        return new_type_error(vm, "integer argument expected, got float");
    ObjResult idx = to_index_int(vm, o);
    // Any failure of the conversion is reported as this TypeError, including an exception raised
    // inside the object's __index__.
    if (idx.is_err()) return new_type_error(vm, "an integer is required");
    int32_t v;
    if (!int_value(idx.value()).get_i32(v))
        return new_overflow_error(vm, "Python int too large to convert to C int");
    return v;
}

ObjResult f_dup(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, descriptor(vm, x.get()));
    if (fd < 0) return new_value_error(vm, "negative file descriptor");
    // Takes the lowest free descriptor and sets close-on-exec in the same step, so no other thread
    // can start a program in between that inherits it.
    int n = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (n < 0) return os_error_from_errno(vm, errno);
    return new_int_i32(n);
}

ObjResult f_close(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(int32_t fd, descriptor(vm, x.get()));
    // ECONNRESET is passed over: it tells of the peer, and the close counts as done.
    if (::close(fd) != 0 && errno != ECONNRESET) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

ObjResult f_socketpair(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(0, 3);
    OwnedRef fo = b.optional();
    OwnedRef to = b.optional();
    OwnedRef po = b.optional();
    DZ_CHECK(b.finish());
    // The defaults for arguments left out. An argument that is given has to be an int, so None is
    // refused rather than read as the default.
    int32_t family = AF_UNIX, type = SOCK_STREAM, proto = 0;
    if (fo) {
        DZ_TRY(family, int_i32(vm, fo.get()));
    }
    if (to) {
        DZ_TRY(type, int_i32(vm, to.get()));
    }
    if (po) {
        DZ_TRY(proto, int_i32(vm, po.get()));
    }
    int fds[2];
    // The close-on-exec flag goes only to the system call; the socket objects below are given the
    // type without it.
    if (::socketpair(family, type | SOCK_CLOEXEC, proto, fds) != 0) return os_error_from_errno(vm, errno);
    ObjResult a = socket_from_fd(vm, family, type, proto, fds[0]);
    // The second descriptor belongs to no object yet, so it has to be closed here or it would
    // leak.
    if (a.is_err()) {
        ::close(fds[1]);
        return a;
    }
    ObjResult c = socket_from_fd(vm, family, type, proto, fds[1]);
    if (c.is_err()) return c;
    // take() hands both references over to the tuple.
    return new_tuple_pair(a.take(), c.take());
}

// ---- ancillary-data sizes -------------------------------------------------------------------

CallResult<uint32_t> cmsg_length_arg(VirtualMachine& vm, ObjectHeader* o) {
    DZ_TRY(OwnedRef i, to_index_int(vm, o));
    const BigInt& v = int_value(i.get());
    int64_t x;
    // The sign is looked at before the conversion, and a value over 32 bits is refused, so the
    // callers can compute in uint32_t.
    if (v.is_negative() || !int_to_i64(i.get(), x) || x > int64_t(UINT32_MAX))
        return new_overflow_error(vm, "Python int too large to convert to C size_t");
    return uint32_t(x);
}

// The kernel reads the native control-message layout: the header size is
// the platform's (12 bytes on 32-bit ARM, 16 on 64-bit hosts).
constexpr uint32_t kCmsgHeader = uint32_t(CMSG_LEN(0));
// The space for one data byte, less the bare header, is that byte padded to the boundary, which is
// the alignment itself. On a 64-bit Linux host that is 24 - 16 = 8.
constexpr uint32_t kCmsgAlign = uint32_t(CMSG_SPACE(1) - CMSG_LEN(0));

ObjResult f_cmsg_len(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t n, cmsg_length_arg(vm, x.get()));
    // The limit is written as a subtraction, because n plus the header could wrap around in 32
    // bits before it was compared.
    if (n > uint32_t(INT32_MAX) - kCmsgHeader) return new_overflow_error(vm, "CMSG_LEN() argument out of range");
    return new_int_u32(n + kCmsgHeader);
}

ObjResult f_cmsg_space(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t n, cmsg_length_arg(vm, x.get()));
    // Leaves room for the header and for the most that rounding up can add, so the sum below stays
    // within INT32_MAX.
    if (n > uint32_t(INT32_MAX) - kCmsgHeader - (kCmsgAlign - 1))
        return new_overflow_error(vm, "CMSG_SPACE() argument out of range");
    // Rounds the data up to the alignment and adds the header. With a header of 16 and an
    // alignment of 8, 5 bytes give 8 + 16 = 24 and 9 bytes give 16 + 16 = 32; 0 bytes give the
    // header alone.
    return new_int_u32(((n + kCmsgAlign - 1) / kCmsgAlign) * kCmsgAlign + kCmsgHeader);
}

// ---- default timeout ----------------------------------------------------------------------------

ObjResult f_getdefaulttimeout(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(0, 0);
    DZ_CHECK(b.finish());
    double t = default_socket_timeout.load(std::memory_order_acquire);
    // A negative value stands for no timeout and is shown as None; 0 is a real setting and is
    // returned as 0.0.
    if (t >= 0) return new_float(t);
    return none_ref(vm);
}

ObjResult f_setdefaulttimeout(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    // The value is converted before the store, so a bad argument leaves the old default in place.
    DZ_TRY(double t, socket_timeout_arg(vm, x.get()));
    default_socket_timeout.store(t, std::memory_order_seq_cst);
    return none_ref(vm);
}

// ---- names ----------------------------------------------------------------------------------

ObjResult f_gethostname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(0, 0);
    DZ_CHECK(b.finish());
    // The audit comes before the system is asked, and an exception from it ends the call.
    DZ_CHECK(socket_audit(vm, "socket.gethostname", {}));
    struct utsname u;
    ::uname(&u);
    // The node name is whatever the system holds: decoded as file names are.
    return new_str_surrogateescape(u.nodename);
}

// A host or interface name given as str, bytes or os.PathLike: a str gives
// its stored text, bytes their bytes; NUL bytes inside are refused.
CallResult<std::string> name_text_arg(VirtualMachine& vm, ObjectHeader* x) {
    // v starts as the argument and is replaced by the result of __fspath__ for other objects.
    // Error messages keep naming the type of x, the object the caller passed.
    OwnedRef v = OwnedRef::borrow(x);
    if (!is_str(v.get()) && !is_bytes(v.get())) {
        ObjResult fs = get_attr_str(vm, v.get(), "__fspath__");
        if (fs.is_err())
            return new_type_error(vm, "expected str, bytes or os.PathLike object, not " + type_short_name(x->type_obj()));
        DZ_TRY(v, call_no_args(vm, fs.value()));
        // __fspath__ may return anything, so its result has to pass the same type test.
        if (!is_str(v.get()) && !is_bytes(v.get()))
            return new_type_error(vm, "expected str, bytes or os.PathLike object, not " + type_short_name(x->type_obj()));
    }
    std::string name;
    // The stored text is taken without an encoding step, so a str with lone surrogates gives their
    // WTF-8 bytes instead of an error.
    if (is_str(v.get())) name.assign(as_wtf8(v.get()));
    else {
        DZ_TRY(name, buffer_bytes(vm, v.get()));
    }
    if (name.find('\0') != std::string::npos) return new_value_error(vm, "embedded null character");
    return name;
}

ObjResult f_sethostname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, name_text_arg(vm, x.get()));
    // Raised before the change, so that an audit hook that raises an exception keeps the old name
    // in place.
    DZ_CHECK(socket_audit(vm, "socket.sethostname", {x.get()}));
    // The length is passed along, so the name needs no terminating NUL.
    if (::sethostname(name.data(), name.size()) != 0) return os_error_from_errno(vm, errno);
    return none_ref(vm);
}

// Any family but AF_INET is read as 16 bytes, so raw has to hold a full IPv6 address then.
ObjResult inet_addr_text(const uint8_t* raw, int fam) {
    if (fam == AF_INET) {
        std::string s;
        format_ipv4_text(s, raw);
        return new_str(s);
    }
    return new_str(format_ipv6(raw));
}

ObjResult f_gethostbyname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef name = b.str();
    DZ_CHECK(b.finish());
    DZ_CHECK(socket_audit(vm, "socket.gethostbyname", {name.get()}));
    uint8_t raw[16];
    // With AF_INET asked for, the result is dotted text. A numeric IPv4 host comes back without a
    // lookup.
    DZ_TRY(int fam, resolve_address_host(vm, name.get(), AF_INET, raw));
    return inet_addr_text(raw, fam);
}

// The herror of a reverse lookup.
PyErr herror(VirtualMachine& vm, int code) {
    // As for getaddrinfo, this code points to errno, so host_ex puts errno back before it calls
    // here.
    if (code == EAI_SYSTEM) return os_error_from_errno(vm, errno);
    OwnedRef cls = module_exception_class(vm, ModuleException::SocketHerror);
    OwnedRef c = new_int_i32(code);
    OwnedRef t = new_str_replace(hstrerror(code));
    ObjectHeader* argv[2] = {c.get(), t.get()};
    ObjResult e = call_object(vm, cls.get(), argv, 2);
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

// Resolves the name to one address, then looks that address up in reverse for the host name. The
// result is (name, aliases, addresses), where the aliases are an empty list and the addresses hold
// just the one that was resolved.
ObjResult host_ex(VirtualMachine& vm, ObjectHeader* name, int family) {
    uint8_t raw[16];
    DZ_TRY(int fam, resolve_address_host(vm, name, family, raw));
    SockAddr a;
    if (fam == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, raw, 4);
        a.len = sizeof *in;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, raw, 16);
        a.len = sizeof *in6;
    }
    char host[1025];
    quiescent_detach();
    // With flags of 0, an address without a name is not an error: getnameinfo then writes the
    // numeric text as the host.
    int r = ::getnameinfo(a.sa(), a.len, host, sizeof host, nullptr, 0, 0);
    int e = errno;
    quiescent_attach();
    errno = e;
    if (r != 0) return herror(vm, r);
    DZ_TRY(OwnedRef text, inet_addr_text(raw, fam));
    std::vector<OwnedRef> items;
    items.push_back(new_str_surrogateescape(host));
    items.push_back(new_list_object({}));
    std::vector<OwnedRef> addrs;
    addrs.push_back(std::move(text));
    items.push_back(new_list_object(std::move(addrs)));
    return new_tuple_from_vec(std::move(items));
}

ObjResult f_gethostbyname_ex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef name = b.str();
    DZ_CHECK(b.finish());
    DZ_CHECK(socket_audit(vm, "socket.gethostbyname", {name.get()}));
    // Restricted to IPv4; f_gethostbyaddr passes AF_UNSPEC to the same helper and so takes IPv6
    // hosts as well.
    return host_ex(vm, name.get(), AF_INET);
}

ObjResult f_gethostbyaddr(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef name = b.str();
    DZ_CHECK(b.finish());
    DZ_CHECK(socket_audit(vm, "socket.gethostbyaddr", {name.get()}));
    return host_ex(vm, name.get(), AF_UNSPEC);
}

// UnicodeDecodeError at the first invalid sequence of a host or port given
// as bytes.
VoidResult require_utf8(VirtualMachine& vm, ObjectHeader* o, const std::string& bytes, const char* reason) {
    size_t bad_len = 0;
    size_t ok = utf8_valid_prefix(bytes, &bad_len);
    if (ok == bytes.size()) return {};
    // The error range starts after the valid prefix. A prefix of 1 and a bad length of 1 give 1 to
    // 2; a bad length of 0 makes the range run to the end of the bytes, so 4 bytes with a prefix
    // of 2 give 2 to 4.
    size_t end = bad_len ? ok + bad_len : bytes.size();
    OwnedRef b = new_bytes(bytes);
    (void)o;
    // If the exception object cannot be built, that failure is returned; otherwise the new object
    // itself becomes the error.
    DZ_TRY(OwnedRef e, new_unicode_decode_error(vm, "utf-8", b.get(), ok, end, reason));
    return PyErr(std::move(e));
}

ObjResult f_getaddrinfo(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(2, 6);
    OwnedRef host_o = b.required();
    OwnedRef port_o = b.required();
    OwnedRef fam_o = b.optional();
    OwnedRef type_o = b.optional();
    OwnedRef proto_o = b.optional();
    OwnedRef flags_o = b.optional();
    int32_t family = 0, type = 0, proto = 0, flags = 0;
    std::string host, port;
    // These flags keep None apart from an empty text: None becomes a null pointer in the
    // getaddrinfo call, and an empty host or port an empty string.
    bool has_host = false, has_port = false;
    // After a binding failure the values may be missing, so they are not touched and b.finish()
    // below reports the failure.
    if (!b.failed()) {
        if (host_o.get() != vm.ctx->none_value) {
            has_host = true;
            if (is_str(host_o.get())) {
                CallResult<std::string> h = encode_host_idna(vm, host_o.get());
                if (h.is_err()) return h.take_err();
                host = h.take();
            } else {
                CallResult<std::string> h = buffer_bytes(vm, host_o.get());
                if (h.is_err()) return h.take_err();
                host = h.take();
                DZ_CHECK(require_utf8(vm, host_o.get(), host, "host bytes is not utf8"));
            }
        }
        if (port_o.get() != vm.ctx->none_value) {
            has_port = true;
            if (is_str(port_o.get())) {
                CallResult<std::string> p = cstr_arg(vm, port_o.get());
                // cstr_arg fails for two reasons. With lone surrogates as_str fails too and the
                // error is returned. With a NUL inside, the text is kept, and the test before the
                // lookup turns it into a gaierror.
                if (p.is_err()) {
                    std::string_view sv;
                    if (!as_str(port_o.get(), sv)) return p.take_err();
                    port.assign(as_wtf8(port_o.get()));
                } else {
                    port = p.take();
                }
            } else if (is_int(port_o.get())) {
                int32_t v;
                if (!int_value(port_o.get()).get_i32(v))
                    return new_type_error(vm, "unexpected type " + type_short_name(port_o->type_obj()));
                // getaddrinfo takes the service as text, so the port 80 is passed as "80".
                port = std::to_string(v);
            } else {
                PyBuffer view;
                if (get_contiguous_buffer(vm, port_o.get(), pybuf::SIMPLE, view).is_err())
                    return new_type_error(vm, "unexpected type " + type_short_name(port_o->type_obj()));
                append_buffer_bytes(view, port);
                DZ_CHECK(require_utf8(vm, port_o.get(), port, "port is not utf8"));
            }
        }
    }
    std::pair<OwnedRef*, int32_t*> ints[] = {{&fam_o, &family}, {&type_o, &type}, {&proto_o, &proto}, {&flags_o, &flags}};
    // A bad value is handed to the binder, and b.finish() returns it. The failed() test leaves the
    // arguments after it unconverted, so the first error is the one reported.
    for (auto& [o, dst] : ints) {
        if (*o && !b.failed()) {
            CallResult<int32_t> v = int_i32(vm, o->get());
            if (v.is_err()) b.raise(v.take_err());
            else *dst = v.value();
        }
    }
    DZ_CHECK(b.finish());
    {
        OwnedRef po = OwnedRef::borrow(port_o.get());
        OwnedRef f = new_int_i32(family), t = new_int_i32(type), p = new_int_i32(proto);
        // The event carries host and port as the caller gave them, before encoding, with family,
        // type and protocol; the flags are not part of it.
        DZ_CHECK(socket_audit(vm, "socket.getaddrinfo", {host_o.get(), po.get(), f.get(), t.get(), p.get()}));
    }
    // Without host and port there is nothing to look up, and a NUL would cut the C string short.
    // Both end in a gaierror with the code 0, without asking the resolver.
    if ((!has_host && !has_port) || host.find('\0') != std::string::npos || port.find('\0') != std::string::npos) {
        OwnedRef cls = module_exception_class(vm, ModuleException::SocketGaierror);
        OwnedRef c = new_int_i32(0);
        OwnedRef t = new_str_replace(gai_strerror(0));
        ObjectHeader* argv[2] = {c.get(), t.get()};
        DZ_TRY(OwnedRef e, call_object(vm, cls.get(), argv, 2));
        return PyErr(std::move(e));
    }
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = type;
    hints.ai_protocol = proto;
    addrinfo* res = nullptr;
    // Between detach and attach only local strings and C structures are used, no Python objects.
    quiescent_detach();
    int r = ::getaddrinfo(has_host ? host.c_str() : nullptr, has_port ? port.c_str() : nullptr, &hints, &res);
    int e = errno;
    quiescent_attach();
    // Put back for resolver_error_to_exception, which reads errno when the code is EAI_SYSTEM.
    errno = e;
    if (r != 0) return resolver_error_to_exception(vm, r);
    std::vector<OwnedRef> out;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET && p->ai_family != AF_INET6) {
            // The list belongs to this function until the end, so each early return from the loop
            // has to free it first.
            freeaddrinfo(res);
            return os_msg(vm, "address family " + std::to_string(p->ai_family) + " not supported");
        }
        SockAddr a;
        std::memcpy(&a.storage, p->ai_addr, p->ai_addrlen);
        a.len = p->ai_addrlen;
        ObjResult addr = socket_address_to_object(vm, a);
        if (addr.is_err()) {
            freeaddrinfo(res);
            return addr;
        }
        std::vector<OwnedRef> t;
        t.push_back(new_int_i32(p->ai_family));
        t.push_back(new_int_i32(p->ai_socktype));
        t.push_back(new_int_i32(p->ai_protocol));
        // The resolver gives a canonical name only on request and then on the first entry; the
        // others get None.
        t.push_back(p->ai_canonname ? new_str_surrogateescape(p->ai_canonname) : none_ref(vm));
        t.push_back(addr.take());
        out.push_back(new_tuple_from_vec(std::move(t)));
    }
    freeaddrinfo(res);
    return new_list_object(std::move(out));
}

ObjResult f_getnameinfo(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(2, 2);
    OwnedRef sa = b.required();
    int32_t flags = b.i32();
    DZ_CHECK(b.finish());
    if (!is_tuple(sa.get())) return new_downcast_type_error(vm, vm.ctx->tuple_type, sa.get());
    size_t n = tuple_len(sa.get());
    if (n < 2 || n > 4) return new_type_error(vm, "illegal sockaddr argument");
    // The items are read as an IPv6 address tuple is.
    ObjectHeader* host = tuple_item(sa.get(), 0);
    if (!is_str(host)) return new_downcast_type_error(vm, vm.ctx->str_type, host);
    DZ_TRY(int32_t port, int_i32(vm, tuple_item(sa.get(), 1)));
    // Checked as int32 first, so -1 and 70000 get this message instead of being cut to 16 bits.
    if (port < 0 || port > 65535) return new_overflow_error(vm, "port must be 0-65535.");
    uint32_t flow = 0, scope = 0;
    if (n > 2) {
        DZ_TRY(OwnedRef fi, to_index_int(vm, tuple_item(sa.get(), 2)));
        DZ_TRY(flow, int_to_unsigned_narrow(vm, int_value(fi.get())));
    }
    if (n > 3) {
        ObjectHeader* so = tuple_item(sa.get(), 3);
        if (!is_int(so)) return new_downcast_type_error(vm, vm.ctx->int_type, so);
        DZ_TRY(scope, int_to_unsigned_narrow(vm, int_value(so)));
    }
    if (flow > 0xFFFFF) return new_overflow_error(vm, "flowinfo must be 0-1048575.");
    std::string_view hv;
    // as_str fails for a str with lone surrogates, which has no UTF-8 form to give to the
    // resolver.
    if (!as_str(host, hv)) return new_unicode_error(vm, "surrogates not allowed");
    std::string htext(hv);
    {
        OwnedRef f = new_int_i32(flags);
        DZ_CHECK(socket_audit(vm, "socket.getnameinfo", {sa.get(), f.get()}));
    }
    addrinfo hints{};
    // The host has to be a numeric address, so this first step makes no name lookup. It only turns
    // the text into a sockaddr for getnameinfo.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    // One socket type gives one entry per address; otherwise a single address would be listed
    // several times and be taken for multiple ones below.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    // Refused as an unknown name, because c_str() would end at the NUL and use only the part
    // before it.
    if (htext.find('\0') != std::string::npos) return resolver_error_to_exception(vm, EAI_NONAME);
    quiescent_detach();
    int r = ::getaddrinfo(htext.c_str(), service.c_str(), &hints, &res);
    int e = errno;
    quiescent_attach();
    errno = e;
    if (r != 0) return resolver_error_to_exception(vm, r);
    SockAddr a;
    int found = 0;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET && p->ai_family != AF_INET6) continue;
        // The count is raised after the test, so the first usable entry passes and a second one
        // ends the call.
        if (found++) {
            freeaddrinfo(res);
            return os_msg(vm, "sockaddr resolved to multiple addresses");
        }
        std::memcpy(&a.storage, p->ai_addr, p->ai_addrlen);
        a.len = p->ai_addrlen;
    }
    freeaddrinfo(res);
    if (!found) return resolver_error_to_exception(vm, EAI_NONAME);
    if (a.storage.ss_family == AF_INET) {
        // Flow information and a scope id have no place in an IPv4 address, so a longer tuple is
        // refused even if those items are 0.
        if (n != 2) return os_msg(vm, "IPv4 sockaddr must be 2 tuple");
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        // These come from the tuple and replace what the resolver filled in, including a scope
        // given in the host text.
        in6->sin6_flowinfo = htonl(flow);
        in6->sin6_scope_id = scope;
    }
    char hbuf[1024], sbuf[32];
    quiescent_detach();
    // The caller's flags apply here only; the numeric lookup above uses its own.
    r = ::getnameinfo(a.sa(), a.len, hbuf, sizeof hbuf, sbuf, sizeof sbuf, flags);
    e = errno;
    quiescent_attach();
    errno = e;
    if (r != 0) return resolver_error_to_exception(vm, r);
    // Names from the resolver and the service database need not be UTF-8.
    return new_tuple_pair(new_str_surrogateescape(hbuf), new_str_surrogateescape(sbuf));
}

ObjResult f_getservbyname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 2);
    OwnedRef name_o = b.required();
    OwnedRef proto_o = b.optional();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, cstr_arg(vm, name_o.get()));
    std::string proto;
    if (proto_o) {
        DZ_TRY(proto, cstr_arg(vm, proto_o.get()));
    }
    {
        OwnedRef po = proto_o ? OwnedRef::borrow(proto_o.get()) : none_ref(vm);
        DZ_CHECK(socket_audit(vm, "socket.getservbyname", {name_o.get(), po.get()}));
    }
    struct servent se, *out = nullptr;
    // Room for the strings of the entry: out points to se, whose names lie in buf, so the result
    // has to be read before this function returns. out stays null if nothing is found, which is
    // the one sign of failure tested.
    char buf[4096];
    quiescent_detach();
    ::getservbyname_r(name.c_str(), proto_o ? proto.c_str() : nullptr, &se, buf, sizeof buf, &out);
    quiescent_attach();
    if (!out) return os_msg(vm, "service/proto not found");
    // s_port is in network byte order, so on a little-endian host port 80 arrives as 0x5000 and is
    // swapped back.
    return new_int_i32(ntohs(uint16_t(out->s_port)));
}

ObjResult f_getservbyport(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 2);
    int32_t port = b.i32();
    OwnedRef proto_o = b.optional();
    DZ_CHECK(b.finish());
    // The range is checked before the audit and the cast, so the value passed on in network order
    // is the one the caller gave.
    if (port < 0 || port > 65535) return new_overflow_error(vm, "getservbyport: port must be 0-65535.");
    std::string proto;
    if (proto_o) {
        DZ_TRY(proto, cstr_arg(vm, proto_o.get()));
    }
    {
        OwnedRef pt = new_int_i32(port);
        OwnedRef po = proto_o ? OwnedRef::borrow(proto_o.get()) : none_ref(vm);
        DZ_CHECK(socket_audit(vm, "socket.getservbyport", {pt.get(), po.get()}));
    }
    struct servent se, *out = nullptr;
    char buf[4096];
    quiescent_detach();
    ::getservbyport_r(htons(uint16_t(port)), proto_o ? proto.c_str() : nullptr, &se, buf, sizeof buf, &out);
    quiescent_attach();
    if (!out) return os_msg(vm, "port/proto not found");
    // s_name points into buf, so the str is made here, while the buffer still exists.
    return new_str_replace(out->s_name);
}

ObjResult f_getprotobyname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef name_o = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, cstr_arg(vm, name_o.get()));
    struct protoent pe, *out = nullptr;
    char buf[4096];
    quiescent_detach();
    ::getprotobyname_r(name.c_str(), &pe, buf, sizeof buf, &out);
    quiescent_attach();
    if (!out) return os_msg(vm, "protocol not found");
    // Unlike a service port, the protocol number is in host byte order and needs no swap.
    return new_int_i32(out->p_proto);
}

// ---- interface names ---------------------------------------------------------------------------

ObjResult f_if_nameindex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(0, 0);
    DZ_CHECK(b.finish());
    struct if_nameindex* ni = ::if_nameindex();
    if (!ni) return os_error_from_errno(vm, errno);
    std::vector<OwnedRef> out;
    // The system ends its array with an entry whose index is 0, so no count is needed. The names
    // belong to the array, so the tuples are built before it is freed.
    for (auto* p = ni; p->if_index != 0; ++p) out.push_back(new_tuple_pair(new_int_u32(p->if_index), new_str_surrogateescape(p->if_name)));
    ::if_freenameindex(ni);
    return new_list_object(std::move(out));
}

ObjResult f_if_nametoindex(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(std::string name, name_text_arg(vm, x.get()));
    // Set in advance so that a failure that leaves errno alone still gives a meaningful error
    // instead of a stale one.
    errno = ENODEV;
    unsigned idx = ::if_nametoindex(name.c_str());
    if (idx == 0) return os_error_from_errno(vm, errno);
    return new_int_u32(idx);
}

ObjResult f_if_indextoname(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    MODFN(1, 1);
    OwnedRef x = b.required();
    DZ_CHECK(b.finish());
    DZ_TRY(uint32_t idx, unsigned_arg(vm, x.get(), false));
    char name[IF_NAMESIZE + 1] = {};
    // Preset for the same reason as in f_if_nametoindex, with the code for an index that has no
    // interface.
    errno = ENXIO;
    if (!::if_indextoname(idx, name)) return os_error_from_errno(vm, errno);
    return new_str_surrogateescape(name);
}

constexpr uint32_t kO = methflags::O, kNo = methflags::NOARGS, kFast = methflags::FASTCALL;

// Connects the Python names with the functions above. ntohl and ntohs have no functions of their
// own, since swapping bytes works the same in both directions. The length is taken with std::size
// below, so a new entry needs no count to be changed.
const PyMethodDef kSocketFunctions[] = {
    {"htonl", &f_htonl, kO, "htonl(x, /)\n--\n\nConvert a 32-bit unsigned integer from host to network byte order."},
    {"htons", &f_htons, kO, "htons(x, /)\n--\n\nConvert a 16-bit unsigned integer from host to network byte order."},
    {"ntohl", &f_htonl, kO, "ntohl(x, /)\n--\n\nConvert a 32-bit unsigned integer from network to host byte order."},
    {"ntohs", &f_htons, kO, "ntohs(x, /)\n--\n\nConvert a 16-bit unsigned integer from network to host byte order."},
    {"gethostname", &f_gethostname, kNo, "gethostname()\n--\n\nReturn the current host name."},
    {"sethostname", &f_sethostname, kO, "sethostname(hostname, /)\n--\n\nSets the hostname to name."},
    {"inet_aton", &f_inet_aton, kO, "inet_aton(ip_string, /)\n--\n\nConvert an IP address in string format (123.45.67.89) to the 32-bit packed binary format used in low-level network functions."},
    {"inet_ntoa", &f_inet_ntoa, kO, "inet_ntoa(packed_ip, /)\n--\n\nConvert an IP address from 32-bit packed binary format to string format."},
    {"getservbyname", &f_getservbyname, kFast, "getservbyname(servicename, protocolname, /)\n--\n\nReturn a port number from a service name and protocol name."},
    {"getservbyport", &f_getservbyport, kFast, "getservbyport(port, protocolname, /)\n--\n\nReturn the service name from a port number and protocol name."},
    {"getaddrinfo", &f_getaddrinfo, kO, "getaddrinfo(opts, /)\n--\n\nResolve host and port into addrinfo struct."},
    {"gethostbyaddr", &f_gethostbyaddr, kO, "gethostbyaddr(addr, /)\n--\n\nReturn the true host name, a list of aliases, and a list of IP addresses, for a host."},
    {"gethostbyname", &f_gethostbyname, kO, "gethostbyname(name, /)\n--\n\nReturn the IP address (a string of the form '255.255.255.255') for a host."},
    {"gethostbyname_ex", &f_gethostbyname_ex, kO, "gethostbyname_ex(name, /)\n--\n\nReturn the true host name, a list of aliases, and a list of IP addresses, for a host."},
    {"inet_pton", &f_inet_pton, kFast, "inet_pton(af_inet, ip_string, /)\n--\n\nConvert an IP address from string format to a packed string suitable for use with low-level network functions."},
    {"inet_ntop", &f_inet_ntop, kFast, "inet_ntop(af_inet, packed_ip, /)\n--\n\nConvert a packed IP address of the given family to string format."},
    {"getprotobyname", &f_getprotobyname, kO, "getprotobyname(name, /)\n--\n\nReturn the protocol number for the named protocol."},
    {"getnameinfo", &f_getnameinfo, kFast, "getnameinfo(address, flags, /)\n--\n\nGet host and port for a sockaddr."},
    {"socketpair", &f_socketpair, kFast, "socketpair(family, socket_kind, proto, /)\n--\n\nCreate a pair of socket objects from the sockets returned by the platform socketpair() function."},
    {"if_nametoindex", &f_if_nametoindex, kO, "if_nametoindex(name, /)\n--\n\nReturns the interface index corresponding to the interface name if_name."},
    {"if_indextoname", &f_if_indextoname, kO, "if_indextoname(index, /)\n--\n\nReturns the interface name corresponding to the interface index if_index."},
    {"if_nameindex", &f_if_nameindex, kNo, "if_nameindex()\n--\n\nReturns a list of network interface information (index, name) tuples."},
    {"getdefaulttimeout", &f_getdefaulttimeout, kNo, "getdefaulttimeout()\n--\n\nReturns the default timeout in seconds (float) for new socket objects."},
    {"setdefaulttimeout", &f_setdefaulttimeout, kO, "setdefaulttimeout(timeout, /)\n--\n\nSet the default timeout in seconds (float) for new socket objects."},
    {"dup", &f_dup, kO, "dup(x, /)\n--\n\nDuplicate an integer socket file descriptor."},
    {"close", &f_close, kO, "close(x, /)\n--\n\nClose an integer socket file descriptor."},
    {"CMSG_LEN", &f_cmsg_len, kO, "CMSG_LEN(length, /)\n--\n\nReturn the total length, without trailing padding, of an ancillary data item with associated data of the given length."},
    {"CMSG_SPACE", &f_cmsg_space, kO, "CMSG_SPACE(length, /)\n--\n\nReturn the buffer size needed for recvmsg() to receive an ancillary data item with associated data of the given length."},
};

#include "modules/socket/socket_constants.inc"

// Runs as the module's exec step and fills the given module object. An attribute that cannot be
// set is fatal rather than an exception, so the step either completes or ends the process.
VoidResult socket_exec(VirtualMachine& vm, ObjectHeader* module) {
    auto put = [&](const char* name, ObjectHeader* value) {
        if (set_attr(vm, module, intern_str(name), value).is_err()) fatal_fault("_socket: the module could not be set up");
    };
    ObjectHeader* cls = socket_class();
    {
        // The class is told which module it belongs to. A failure here is ignored, unlike one in
        // put.
        OwnedRef modname = new_str("_socket");
        (void)set_attr(vm, cls, intern_str("__module__"), modname.get());
    }
    // Both names refer to the same class object.
    put("SocketType", cls);
    put("socket", cls);
    put("has_ipv6", vm.ctx->true_value);
    // The temporary reference lives until the end of the full expression, so the value stays alive
    // while put stores it; the same holds for the calls below that use get() on a new object.
    for (const SocketConstant& c : kSocketConstants) put(c.name, int_from_i64(c.value).get());
    put("BDADDR_ANY", new_str("00:00:00:00:00:00").get());
    put("BDADDR_LOCAL", new_str("00:00:00:FF:FF:FF").get());
    // These two are the built-in classes themselves, not new ones, so "except OSError" and "except
    // TimeoutError" catch them under either name.
    put("error", vm.ctx->exc_OSError);
    put("timeout", vm.ctx->exc_TimeoutError);
    put("herror", module_exception_class(vm, ModuleException::SocketHerror).get());
    put("gaierror", module_exception_class(vm, ModuleException::SocketGaierror).get());
    return {};
}

}  // namespace

// Ties the name, the function table with its length, the module text and the exec step together;
// this is the one definition here with a use outside the file.
const PyModuleDef kSocketModuleDef = {
    "_socket", kSocketFunctions, static_cast<uint32_t>(std::size(kSocketFunctions)),
    "Implementation module for socket operations.\n\nSee the socket module for documentation.", nullptr,
    &socket_exec};

}  // namespace dz
