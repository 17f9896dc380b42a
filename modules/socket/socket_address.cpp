// Socket address conversion in both directions, host resolution and the
// mapping of resolver failures to exceptions.
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <linux/can.h>
#include <linux/if_alg.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/posix/os_call.h"
#include "modules/socket/socket_internal.h"
#include "runtime/bootstrap/context.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/inet_text.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/numbers/int.h"
#include "types/text/decode.h"
#include "vm/exceptions/module_exceptions.h"

namespace dz {

namespace {

// Converts between the address objects Python code passes, such as (host, port) tuples, path
// strings and bytes, and the system's sockaddr records, in both directions. The socket's own
// family picks the layout. For the internet families the host text goes through
// resolve_address_host, which tries the wildcard, broadcast and numeric forms before it turns to
// the IDNA step and getaddrinfo. Failures travel back as results, and a resolver code becomes an
// exception in resolver_error_to_exception, which may read errno, so errno must survive from the
// failed call up to that point.
PyErr os_msg(VirtualMachine& vm, std::string_view msg) { return new_exception_msg(vm, vm.ctx->exc_OSError, msg); }

// A null pointer counts as empty text.
std::string lossy(const char* text) { return utf8_replace_invalid(text ? text : ""); }

// The UTF-8 text of a str without lone surrogates.
CallResult<std::string> utf8_of(VirtualMachine& vm, ObjectHeader* s) {
    std::string_view sv;
    if (!as_str(s, sv)) {
        // as_str refuses a str with lone surrogates, so the encoder is run for the exception it
        // raises. The plain UnicodeError below is reached only if the encoder accepts the text
        // after all.
        DZ_TRY(OwnedRef b, str_encode(vm, s, "utf-8", nullptr));
        (void)b;
        return new_unicode_error(vm, "surrogates not allowed");
    }
    return std::string(sv);
}

// An unsigned 32-bit value through __index__ or of an int instance.
CallResult<uint32_t> u32_of(VirtualMachine& vm, ObjectHeader* o, bool via_index) {
    OwnedRef v;
    // The flowinfo item may be any object with __index__, while the scope id must already be an
    // int, so the two callers ask for different paths.
    if (via_index) {
        DZ_TRY(v, to_index_int(vm, o));
    } else {
        if (!is_int(o)) return new_downcast_type_error(vm, vm.ctx->int_type, o);
        v = OwnedRef::borrow(o);
    }
    return int_to_unsigned_narrow(vm, int_value(v.get()));
}

// Host and port of an internet address tuple.
struct HostPort {
    // A raw pointer to the tuple's item with no reference of its own, so it may be used only while
    // the tuple is alive.
    ObjectHeader* host;
    uint16_t port;
};

CallResult<HostPort> host_port(VirtualMachine& vm, ObjectHeader* t) {
    ObjectHeader* host = tuple_item(t, 0);
    if (!is_str(host)) return new_downcast_type_error(vm, vm.ctx->str_type, host);
    ObjectHeader* port = tuple_item(t, 1);
    if (!is_int(port)) return new_downcast_type_error(vm, vm.ctx->int_type, port);
    int32_t p;
    // Two ranges are tested in turn: a value beyond 32 bits fails in get_i32, while 70000 passes
    // there and is refused by the port check. The cast to uint16_t therefore cannot cut a value.
    if (!int_value(port).get_i32(p)) return new_overflow_error(vm, "Python int too large to convert to C int");
    if (p < 0 || p > 65535) return new_overflow_error(vm, "port must be 0-65535.");
    return HostPort{host, uint16_t(p)};
}

// Bytes from the system as a str, invalid UTF-8 replaced by U+FFFD.
OwnedRef replaced_text(VirtualMachine& vm, std::string_view raw) {
    DecodeContext ctx(vm, raw, "utf-8", nullptr, "replace");
    CallResult<std::string> text = decode_utf8(ctx, true);
    // A failed decode gives an empty str instead of an error, so the address can still be
    // returned.
    if (text.is_err()) return new_str("");
    return new_str(text.value());
}

// A str item of an AF_CAN or AF_ALG tuple, as UTF-8 text.
CallResult<std::string> named_text_item(VirtualMachine& vm, ObjectHeader* item, const char* caller,
                                        const char* what) {
    // With caller "bind", what "AF_CAN interface" and an int item, the message reads "bind():
    // AF_CAN interface must be str, not int".
    if (!is_str(item))
        return new_type_error(vm, std::string(caller) + "(): " + what + " must be str, not " +
                                      type_short_name(item->type_obj()));
    return utf8_of(vm, item);
}

PyErr not_tuple(VirtualMachine& vm, const char* caller, const char* fam, ObjectHeader* o) {
    return new_type_error(vm, std::string(caller) + "(): " + fam + " address must be tuple, not " +
                                  type_short_name(o->type_obj()));
}

}  // namespace

PyErr resolver_error_to_exception(VirtualMachine& vm, int code) {
    // EAI_SYSTEM means that the cause is in errno, so nothing that can change errno may run
    // between the resolver call and this line.
    if (code == EAI_SYSTEM) return os_error_from_errno(vm, errno);
    OwnedRef cls = module_exception_class(vm, ModuleException::SocketGaierror);
    OwnedRef c = new_int_i32(code);
    OwnedRef t = new_str(lossy(gai_strerror(code)));
    ObjectHeader* argv[2] = {c.get(), t.get()};
    ObjResult e = call_object(vm, cls.get(), argv, 2);
    // Calling the class can itself fail; that error is then returned in place of the gaierror.
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

// Counts the bytes of the current label and resets at each dot. "example.com" passes with labels
// of 7 and 3; "a..b" fails at its second dot, where the count is 0; "a." passes because no dot
// follows the empty last label. The empty name passes too.
static bool ascii_name_is_idna(std::string_view name) {
    if (name.empty()) return true;
    size_t label = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) return false;
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
        } else if (++label > 63) {
            return false;
        }
    }
    return true;
}

// The shortcut lets an ASCII NUL through, so a caller that hands the text to a C function has to
// look for NUL itself, as resolve_address_host does.
CallResult<std::string> encode_host_idna(VirtualMachine& vm, ObjectHeader* host) {
    std::string_view sv;
    // An all-ASCII name whose labels are 1 to 63 bytes long (a final empty
    // label allowed) is its own IDNA form; anything else goes through the
    // codec, which also reports the faulty label.
    if (as_str(host, sv) && ascii_name_is_idna(sv)) return std::string(sv);
    DZ_TRY(OwnedRef b, str_encode(vm, host, "idna", nullptr));
    std::string out;
    PyBuffer view;
    DZ_CHECK(get_contiguous_buffer(vm, b.get(), pybuf::SIMPLE, view));
    append_buffer_bytes(view, out);
    return out;
}

// Runs getaddrinfo with the thread detached: a slow answer must not hold
// up collection, fork or shutdown.
int detached_getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
    quiescent_detach();
    int r = ::getaddrinfo(node, service, hints, res);
    // Attaching again may change errno, and an EAI_SYSTEM result is explained only by errno, so
    // the value is kept across it.
    int e = errno;
    quiescent_attach();
    errno = e;
    return r;
}

CallResult<int> resolve_address_host(VirtualMachine& vm, ObjectHeader* host, int family, uint8_t out[16]) {
    DZ_TRY(std::string text, utf8_of(vm, host));
    // The empty host stands for the wildcard address. A null node with AI_PASSIVE asks for it, and
    // the service "0" is there because getaddrinfo refuses a call in which node and service are
    // both null.
    if (text.empty()) {
        addrinfo hints{};
        hints.ai_family = family;
        // With one socket type asked for, an address is listed once. Without it the same address
        // would come back once per socket type, and the test for a second entry below would refuse
        // it.
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* res = nullptr;
        int r = detached_getaddrinfo(nullptr, "0", &hints, &res);
        if (r != 0) return resolver_error_to_exception(vm, r);
        int fam = res->ai_family;
        if (fam == AF_INET) std::memcpy(out, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, 4);
        else std::memcpy(out, &reinterpret_cast<sockaddr_in6*>(res->ai_addr)->sin6_addr, 16);
        // The chain is examined and the address copied before freeaddrinfo, because both live in
        // the list it releases.
        bool multiple = res->ai_next != nullptr;
        freeaddrinfo(res);
        if (multiple) return os_msg(vm, "wildcard resolved to multiple address");
        return fam;
    }
    if (text == "255.255.255.255" || text == "<broadcast>") {
        // This broadcast address exists only in IPv4, so a request for AF_INET6 is refused here.
        if (family != AF_INET && family != AF_UNSPEC) return os_msg(vm, "address family mismatched");
        std::memset(out, 0xFF, 4);
        return int(AF_INET);
    }
    if ((family == AF_INET || family == AF_UNSPEC) && text.size() <= 15) {
        if (auto v4 = parse_ipv4_text(text)) {
            std::memcpy(out, v4->data(), 4);
            return int(AF_INET);
        }
    }
    // Only AF_UNSPEC takes this shortcut. A text asked for as AF_INET6 goes on to getaddrinfo, and
    // so does one with a "%" scope, which inet_pton does not parse.
    if (family == AF_UNSPEC && text.find('%') == std::string::npos) {
        in6_addr a6;
        if (::inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
            std::memcpy(out, &a6, 16);
            return int(AF_INET6);
        }
    }
    DZ_TRY(std::string name, encode_host_idna(vm, host));
    // c_str() would end at the first NUL and look up a shorter, different host, so the name is
    // reported as unknown.
    if (name.find('\0') != std::string::npos) return resolver_error_to_exception(vm, EAI_NONAME);
    addrinfo hints{};
    hints.ai_family = family;
    addrinfo* res = nullptr;
    int r = detached_getaddrinfo(name.c_str(), nullptr, &hints, &res);
    if (r != 0) return resolver_error_to_exception(vm, r);
    // Only the first entry is used: a host with several addresses gives the one the resolver lists
    // first.
    int fam = res->ai_family;
    if (fam == AF_INET) std::memcpy(out, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, 4);
    else std::memcpy(out, &reinterpret_cast<sockaddr_in6*>(res->ai_addr)->sin6_addr, 16);
    freeaddrinfo(res);
    return fam;
}

CallResult<SockAddr> socket_address_from_object(VirtualMachine& vm, PySocket* s, ObjectHeader* addr,
                                                const char* caller) {
    SockAddr a;
    // The layout follows the socket's family, not the shape of the address object, so a pair given
    // to an AF_UNIX socket is an error.
    int family = s->family.load();
    switch (family) {
    case AF_UNIX: {
        std::string path;
        if (is_str(addr)) {
            DZ_TRY(path, fs_encode_str(vm, addr));
        } else {
            PyBuffer view;
            VoidResult got = get_contiguous_buffer(vm, addr, pybuf::SIMPLE, view);
            if (got.is_err())
                return new_type_error(vm, "a bytes-like object is required, not '" + type_short_name(addr->type_obj()) + "'");
            append_buffer_bytes(view, path);
        }
        // sun_path has 108 bytes. A file path must leave one for its terminating NUL, while an
        // abstract name, which starts with NUL, has no terminator and may fill them all.
        size_t limit = (!path.empty() && path[0] == '\0') ? 108 : 107;
        if (path.size() > limit) return os_msg(vm, "AF_UNIX path too long");
        auto* un = reinterpret_cast<sockaddr_un*>(&a.storage);
        un->sun_family = AF_UNIX;
        std::memcpy(un->sun_path, path.data(), path.size());
        // The length tells the kernel which kind of name this is. An empty path counts the 2
        // family bytes only; the abstract name "\0abc" gives 2 + 4 = 6; the path "/tmp/s" gives 2
        // + 6 + 1 = 9, the last byte being a NUL from the zeroed storage.
        if (path.empty()) a.len = 2;
        else if (path[0] == '\0') a.len = socklen_t(2 + path.size());
        else a.len = socklen_t(2 + path.size() + 1);
        return a;
    }
    case AF_INET: {
        if (!is_tuple(addr)) return not_tuple(vm, caller, "AF_INET", addr);
        if (tuple_len(addr) != 2) return new_type_error(vm, "AF_INET address must be a pair (host, post)");
        DZ_TRY(HostPort hp, host_port(vm, addr));
        uint8_t raw[16];
        // With AF_INET asked for, the answer fills the first 4 bytes of raw, and just those are
        // copied below.
        DZ_TRY(int fam, resolve_address_host(vm, hp.host, AF_INET, raw));
        (void)fam;
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(hp.port);
        std::memcpy(&in->sin_addr, raw, 4);
        a.len = sizeof(sockaddr_in);
        return a;
    }
    case AF_INET6: {
        if (!is_tuple(addr)) return not_tuple(vm, caller, "AF_INET6", addr);
        size_t n = tuple_len(addr);
        if (n < 2 || n > 4)
            return new_type_error(vm, "AF_INET6 address must be a tuple (host, port[, flowinfo[, scopeid]])");
        DZ_TRY(HostPort hp, host_port(vm, addr));
        uint32_t flow = 0, scope = 0;
        if (n > 2) {
            DZ_TRY(flow, u32_of(vm, tuple_item(addr, 2), true));
        }
        if (n > 3) {
            DZ_TRY(scope, u32_of(vm, tuple_item(addr, 3), false));
        }
        // The flow label has 20 bits, and 0xFFFFF is 1048575. The test stands before the host
        // lookup, so a bad value costs no resolver call.
        if (flow > 0xFFFFF) return new_overflow_error(vm, "flowinfo must be 0-1048575.");
        uint8_t raw[16];
        DZ_TRY(int fam, resolve_address_host(vm, hp.host, AF_INET6, raw));
        (void)fam;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(hp.port);
        // flowinfo is stored in network byte order but the scope id in host order;
        // socket_address_to_object swaps back only the first.
        in6->sin6_flowinfo = htonl(flow);
        std::memcpy(&in6->sin6_addr, raw, 16);
        in6->sin6_scope_id = scope;
        a.len = sizeof(sockaddr_in6);
        return a;
    }
    case AF_CAN: {
        if (!is_tuple(addr)) return not_tuple(vm, caller, "AF_CAN", addr);
        size_t n = tuple_len(addr);
        if (n < 1 || n > 2)
            return new_type_error(vm, "AF_CAN address must be a tuple (interface,) or (interface, addr)");
        // Only the interface counts; a second item is accepted and ignored.
        DZ_TRY(std::string name, named_text_item(vm, tuple_item(addr, 0), caller, "AF_CAN interface"));
        int index = 0;
        if (!name.empty()) {
            // IFNAMSIZ counts the terminating NUL, so with its Linux value of 16 a name may have
            // at most 15 bytes.
            if (name.size() >= IFNAMSIZ) return os_msg(vm, "interface name too long");
            if (name.find('\0') != std::string::npos) return os_msg(vm, "invalid interface name");
            unsigned found = ::if_nametoindex(name.c_str());
            if (found == 0) return os_error_from_errno(vm, errno);
            index = int(found);
        }
        auto* can = reinterpret_cast<sockaddr_can*>(&a.storage);
        can->can_family = AF_CAN;
        can->can_ifindex = index;
        a.len = sizeof(sockaddr_can);
        return a;
    }
    case AF_ALG: {
        if (!is_tuple(addr)) return not_tuple(vm, caller, "AF_ALG", addr);
        if (tuple_len(addr) != 2) return new_type_error(vm, "AF_ALG address must be a tuple (type, name)");
        DZ_TRY(std::string type, named_text_item(vm, tuple_item(addr, 0), caller, "AF_ALG type"));
        DZ_TRY(std::string name, named_text_item(vm, tuple_item(addr, 1), caller, "AF_ALG name"));
        auto* alg = reinterpret_cast<sockaddr_alg*>(&a.storage);
        // Both fields keep a terminating NUL.
        if (type.size() >= sizeof alg->salg_type) return new_value_error(vm, "type too long");
        if (name.size() >= sizeof alg->salg_name) return new_value_error(vm, "name too long");
        // The storage starts out zeroed, so the bytes behind each copied text are its NUL, and the
        // feature and mask fields stay 0.
        alg->salg_family = AF_ALG;
        std::memcpy(alg->salg_type, type.data(), type.size());
        std::memcpy(alg->salg_name, name.data(), name.size());
        a.len = sizeof(sockaddr_alg);
        return a;
    }
    default:
        return os_msg(vm, std::string(caller) + "(): bad family");
    }
}

ObjResult socket_address_to_object(VirtualMachine& vm, const SockAddr& a) {
    // A length under 2 does not cover the family field, so the family is not read and the record
    // ends in the fallback pair.
    int fam = a.len >= 2 ? a.storage.ss_family : -1;
    if (fam == AF_INET && a.len >= sizeof(sockaddr_in)) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a.storage);
        std::string host;
        format_ipv4_text(host, reinterpret_cast<const uint8_t*>(&in->sin_addr));
        return new_tuple_pair(new_str(host), new_int_i32(ntohs(in->sin_port)));
    }
    if (fam == AF_INET6 && a.len >= sizeof(sockaddr_in6)) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
        char text[INET6_ADDRSTRLEN];
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        std::vector<OwnedRef> items;
        items.push_back(new_str(text));
        items.push_back(new_int_i32(ntohs(in6->sin6_port)));
        items.push_back(new_int_u32(ntohl(in6->sin6_flowinfo)));
        items.push_back(new_int_u32(in6->sin6_scope_id));
        return new_tuple_from_vec(std::move(items));
    }
    if (fam == AF_UNIX) {
        auto* un = reinterpret_cast<const sockaddr_un*>(&a.storage);
        // An abstract name may hold further NULs, so its size comes from len alone: 6 gives 4
        // bytes. It is returned as bytes, a file path as str.
        if (a.len > 2 && un->sun_path[0] == '\0') return new_bytes(std::string(un->sun_path, a.len - 2));
        // Takes off the 2 family bytes and the final NUL: a len of 9 gives max 6. An earlier NUL
        // ends the path sooner, and a len of 2, an unnamed socket, gives the empty str.
        size_t max = a.len >= 3 ? a.len - 3 : 0;
        size_t n = strnlen(un->sun_path, std::min(max + 1, sizeof un->sun_path));
        if (n > max) n = max;
        return fsdecode_bytes(std::string_view(un->sun_path, n));
    }
    if (fam == AF_CAN) {
        auto* can = reinterpret_cast<const sockaddr_can*>(&a.storage);
        // Index 0 (every interface) and an index that no longer names an
        // interface both read back as the empty name.
        char name[IF_NAMESIZE + 1] = {};
        if (can->can_ifindex != 0 && ::if_indextoname(unsigned(can->can_ifindex), name) == nullptr) name[0] = '\0';
        std::vector<OwnedRef> one;
        one.push_back(replaced_text(vm, std::string_view(name, strnlen(name, IF_NAMESIZE))));
        return new_tuple_from_vec(std::move(one));
    }
    if (fam == AF_ALG) {
        auto* alg = reinterpret_cast<const sockaddr_alg*>(&a.storage);
        const char* type = reinterpret_cast<const char*>(alg->salg_type);
        const char* name = reinterpret_cast<const char*>(alg->salg_name);
        // A field filled to its end has no NUL, so the scan is bounded by the field size.
        return new_tuple_pair(replaced_text(vm, std::string_view(type, strnlen(type, sizeof alg->salg_type))),
                              replaced_text(vm, std::string_view(name, strnlen(name, sizeof alg->salg_name))));
    }
    // A family not handled above, or an internet record too short for its family, reads back as
    // ("", 0).
    return new_tuple_pair(new_str(""), new_int_i32(0));
}

}  // namespace dz
