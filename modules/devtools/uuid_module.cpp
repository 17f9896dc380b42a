// The _uuid module: version-1 UUIDs from the real-time clock, a
// process-wide clock sequence and a node taken once per process from a
// network interface's hardware address, or drawn at random.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "types/bytes/bytes.h"

#include "modules/devtools/uuid_module.h"

namespace dz {

namespace {

using Node = std::array<uint8_t, 6>;

void random_fill(uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = getrandom(p, n, 0);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return;
        }
        p += r;
        n -= size_t(r);
    }
}

// The hardware address of a network interface: the first universally
// administered one, else the first non-zero one met.
std::optional<Node> find_stable_node() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<Node> local;
    std::optional<Node> found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_halen < 6) continue;
        Node n;
        std::memcpy(n.data(), ll->sll_addr, 6);
        bool zero = true;
        for (uint8_t b : n) zero = zero && b == 0;
        if (zero) continue;
        if ((n[0] & 0x02) == 0) {
            found = n;
            break;
        }
        if (!local) local = n;
    }
    freeifaddrs(list);
    return found ? found : local;
}

const std::optional<Node>& stable_node() {
    static const std::optional<Node> node = find_stable_node();
    return node;
}

// A random node has the multicast bit set (RFC 4122, 4.5), so it can never
// be taken for a real hardware address.
const Node& node() {
    static const Node n = [] {
        if (stable_node()) return *stable_node();
        Node r{};
        random_fill(r.data(), r.size());
        r[0] |= 0x01;
        return r;
    }();
    return n;
}

// The clock sequence: starts at a random value, one step per UUID.
std::atomic<uint16_t>& clock_sequence() {
    static std::atomic<uint16_t> seq = [] {
        uint16_t start = 0;
        random_fill(reinterpret_cast<uint8_t*>(&start), sizeof start);
        return start;
    }();
    return seq;
}

ObjResult generate_time_safe(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t t = uint64_t(int64_t(ts.tv_sec)) * 10000000u + uint64_t(ts.tv_nsec) / 100 +
                 0x01B21DD213814000ull;
    uint16_t c = clock_sequence().fetch_add(1, std::memory_order_relaxed);
    const Node& n = node();
    std::string u(16, '\0');
    auto put = [&](size_t i, uint8_t v) { u[i] = char(v); };
    for (int i = 0; i < 4; ++i) put(i, uint8_t(t >> (24 - 8 * i)));
    put(4, uint8_t(t >> 40));
    put(5, uint8_t(t >> 32));
    put(6, uint8_t(0x10 | ((t >> 56) & 0x0F)));
    put(7, uint8_t(t >> 48));
    put(8, uint8_t(0x80 | ((c >> 8) & 0x3F)));
    put(9, uint8_t(c));
    for (int i = 0; i < 6; ++i) put(10 + i, n[i]);
    return new_tuple_pair(new_bytes(std::move(u)), OwnedRef::borrow(vm.ctx->none_value));
}

const PyMethodDef kUuidMethods[] = {
    {"generate_time_safe", &generate_time_safe, methflags::FASTCALL | methflags::KEYWORDS,
     "generate_time_safe()\n--\n\n"},
};

VoidResult uuid_module_exec(VirtualMachine& vm, ObjectHeader* module) {
    DZ_CHECK(set_attr(vm, module, intern_str("has_uuid_generate_time_safe"), int_from_i64(0).get()));
    return set_attr(vm, module, intern_str("has_stable_extractable_node"),
                    int_from_i64(stable_node() ? 1 : 0).get());
}

}  // namespace

const PyModuleDef kUuidModuleDef = {"_uuid", kUuidMethods, 1, nullptr, nullptr, &uuid_module_exec};

}  // namespace dz
