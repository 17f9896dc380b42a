// The _socket constant table against the host's C headers: every exported
// name must be a header macro (or enumerator) with the same value, except
// the few whose value the module fixes on purpose, listed with the reason.
#include <gtest/gtest.h>
// The C library's socket headers first: some kernel headers use its types.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <linux/can.h>
#include <linux/can/bcm.h>
#include <linux/can/j1939.h>
#include <linux/can/raw.h>
#include <linux/if_alg.h>
#include <linux/netlink.h>
#include <linux/vm_sockets.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>

namespace {

#include "modules/socket/socket_constants.inc"

// One row of the expected side of the comparison: a constant's exported name and the number the
// host's headers give it. Rows are built at compile time by the two macros below and copied into a
// map before use, so their order in the table has no effect on the test.
struct HeaderValue {
    // Points at a string literal made by the preprocessor, so it stays valid for the whole run and
    // nobody has to free it. It must be spelled exactly like the name in the module's table,
    // because that spelling is the lookup key.
    const char* name;
    // Wide enough to keep both negative values and the full unsigned 32-bit range apart. The EAI_
    // error codes are negative in glibc and stay negative, while INADDR_NONE, which is 0xffffffff,
    // becomes 4294967295 instead of -1. With a 32-bit signed field those two kinds of value could
    // no longer be told from each other.
    int64_t value;
};

// Each name with the header's value; a macro the host headers lack leaves
// its name out, which the coverage test reports.
#define DZ_HDR(name) {#name, static_cast<int64_t>(name)},
// For constants whose exported name differs from the header's, or whose value needs a cast first.
// CAN_BCM_TX_SETUP, for example, is the kernel's plain TX_SETUP, so the row carries the first
// spelling and the second one's value. The # operator takes the argument as written, without
// expanding it, so INADDR_ANY gives the text "INADDR_ANY" although it is itself a macro. Passing
// the name through another macro first would expand it and break the key.
#define DZ_HDR_AS(name, expr) {#name, static_cast<int64_t>(expr)},
// Rows with an #ifdef are macros that a host may lack. Several rows have no guard because the
// headers declare them as enumerators, such as CAN_RAW_FILTER, IPPORT_RESERVED and TX_SETUP: the
// preprocessor cannot see an enumerator, so an #ifdef would drop the row even where the name
// exists. The price is that a host without one of them fails to compile this test instead of
// reporting the name. The INADDR_ rows go through uint32_t so that the widening to 64 bits cannot
// extend a sign.
const HeaderValue kHeaderValues[] = {
#ifdef AF_INET
    DZ_HDR(AF_INET)
#endif
#ifdef AF_INET6
    DZ_HDR(AF_INET6)
#endif
#ifdef AF_UNSPEC
    DZ_HDR(AF_UNSPEC)
#endif
#ifdef AF_APPLETALK
    DZ_HDR(AF_APPLETALK)
#endif
#ifdef AF_DECnet
    DZ_HDR(AF_DECnet)
#endif
#ifdef AF_IPX
    DZ_HDR(AF_IPX)
#endif
#ifdef AF_UNIX
    DZ_HDR(AF_UNIX)
#endif
#ifdef AF_ALG
    DZ_HDR(AF_ALG)
#endif
#ifdef AF_ASH
    DZ_HDR(AF_ASH)
#endif
#ifdef AF_ATMPVC
    DZ_HDR(AF_ATMPVC)
#endif
#ifdef AF_ATMSVC
    DZ_HDR(AF_ATMSVC)
#endif
#ifdef AF_AX25
    DZ_HDR(AF_AX25)
#endif
#ifdef AF_BRIDGE
    DZ_HDR(AF_BRIDGE)
#endif
#ifdef AF_CAN
    DZ_HDR(AF_CAN)
#endif
#ifdef AF_ECONET
    DZ_HDR(AF_ECONET)
#endif
#ifdef AF_IRDA
    DZ_HDR(AF_IRDA)
#endif
#ifdef AF_LLC
    DZ_HDR(AF_LLC)
#endif
#ifdef AF_NETBEUI
    DZ_HDR(AF_NETBEUI)
#endif
#ifdef AF_NETLINK
    DZ_HDR(AF_NETLINK)
#endif
#ifdef AF_NETROM
    DZ_HDR(AF_NETROM)
#endif
#ifdef AF_PACKET
    DZ_HDR(AF_PACKET)
#endif
#ifdef AF_PPPOX
    DZ_HDR(AF_PPPOX)
#endif
#ifdef AF_RDS
    DZ_HDR(AF_RDS)
#endif
#ifdef AF_SECURITY
    DZ_HDR(AF_SECURITY)
#endif
#ifdef AF_TIPC
    DZ_HDR(AF_TIPC)
#endif
#ifdef AF_VSOCK
    DZ_HDR(AF_VSOCK)
#endif
#ifdef AF_WANPIPE
    DZ_HDR(AF_WANPIPE)
#endif
#ifdef AF_X25
    DZ_HDR(AF_X25)
#endif
#ifdef AF_KEY
    DZ_HDR(AF_KEY)
#endif
#ifdef AF_ROUTE
    DZ_HDR(AF_ROUTE)
#endif
#ifdef AF_SNA
    DZ_HDR(AF_SNA)
#endif
#ifdef AF_BLUETOOTH
    DZ_HDR(AF_BLUETOOTH)
#endif
#ifdef PF_CAN
    DZ_HDR(PF_CAN)
#endif
#ifdef PF_PACKET
    DZ_HDR(PF_PACKET)
#endif
#ifdef PF_RDS
    DZ_HDR(PF_RDS)
#endif
#ifdef SOCK_DGRAM
    DZ_HDR(SOCK_DGRAM)
#endif
#ifdef SOCK_STREAM
    DZ_HDR(SOCK_STREAM)
#endif
#ifdef SOCK_RAW
    DZ_HDR(SOCK_RAW)
#endif
#ifdef SOCK_RDM
    DZ_HDR(SOCK_RDM)
#endif
#ifdef SOCK_SEQPACKET
    DZ_HDR(SOCK_SEQPACKET)
#endif
#ifdef SOCK_CLOEXEC
    DZ_HDR(SOCK_CLOEXEC)
#endif
#ifdef SOCK_NONBLOCK
    DZ_HDR(SOCK_NONBLOCK)
#endif
#ifdef SOL_TCP
    DZ_HDR(SOL_TCP)
#endif
#ifdef SOL_SOCKET
    DZ_HDR(SOL_SOCKET)
#endif
#ifdef SOL_CAN_BASE
    DZ_HDR(SOL_CAN_BASE)
#endif
#ifdef SOL_CAN_RAW
    DZ_HDR(SOL_CAN_RAW)
#endif
#ifdef SOL_ALG
    DZ_HDR(SOL_ALG)
#endif
#ifdef SOL_IP
    DZ_HDR(SOL_IP)
#endif
#ifdef SOL_TIPC
    DZ_HDR(SOL_TIPC)
#endif
#ifdef SOL_UDP
    DZ_HDR(SOL_UDP)
#endif
#ifdef SO_BROADCAST
    DZ_HDR(SO_BROADCAST)
#endif
#ifdef SO_ERROR
    DZ_HDR(SO_ERROR)
#endif
#ifdef SO_KEEPALIVE
    DZ_HDR(SO_KEEPALIVE)
#endif
#ifdef SO_LINGER
    DZ_HDR(SO_LINGER)
#endif
#ifdef SO_OOBINLINE
    DZ_HDR(SO_OOBINLINE)
#endif
#ifdef SO_RCVBUF
    DZ_HDR(SO_RCVBUF)
#endif
#ifdef SO_REUSEADDR
    DZ_HDR(SO_REUSEADDR)
#endif
#ifdef SO_SNDBUF
    DZ_HDR(SO_SNDBUF)
#endif
#ifdef SO_TYPE
    DZ_HDR(SO_TYPE)
#endif
#ifdef SO_REUSEPORT
    DZ_HDR(SO_REUSEPORT)
#endif
    DZ_HDR(SO_J1939_ERRQUEUE)
    DZ_HDR(SO_J1939_FILTER)
    DZ_HDR(SO_J1939_PROMISC)
    DZ_HDR(SO_J1939_SEND_PRIO)
#ifdef SO_ACCEPTCONN
    DZ_HDR(SO_ACCEPTCONN)
#endif
#ifdef SO_DEBUG
    DZ_HDR(SO_DEBUG)
#endif
#ifdef SO_DONTROUTE
    DZ_HDR(SO_DONTROUTE)
#endif
#ifdef SO_RCVLOWAT
    DZ_HDR(SO_RCVLOWAT)
#endif
#ifdef SO_RCVTIMEO
    DZ_HDR(SO_RCVTIMEO)
#endif
#ifdef SO_SNDLOWAT
    DZ_HDR(SO_SNDLOWAT)
#endif
#ifdef SO_SNDTIMEO
    DZ_HDR(SO_SNDTIMEO)
#endif
#ifdef SO_PASSSEC
    DZ_HDR(SO_PASSSEC)
#endif
#ifdef SO_PEERSEC
    DZ_HDR(SO_PEERSEC)
#endif
#ifdef SO_BINDTODEVICE
    DZ_HDR(SO_BINDTODEVICE)
#endif
#ifdef SO_MARK
    DZ_HDR(SO_MARK)
#endif
#ifdef SO_VM_SOCKETS_BUFFER_SIZE
    DZ_HDR(SO_VM_SOCKETS_BUFFER_SIZE)
#endif
#ifdef SO_VM_SOCKETS_BUFFER_MIN_SIZE
    DZ_HDR(SO_VM_SOCKETS_BUFFER_MIN_SIZE)
#endif
#ifdef SO_VM_SOCKETS_BUFFER_MAX_SIZE
    DZ_HDR(SO_VM_SOCKETS_BUFFER_MAX_SIZE)
#endif
#ifdef SO_DOMAIN
    DZ_HDR(SO_DOMAIN)
#endif
#ifdef SO_PASSCRED
    DZ_HDR(SO_PASSCRED)
#endif
#ifdef SO_PEERCRED
    DZ_HDR(SO_PEERCRED)
#endif
#ifdef SOMAXCONN
    DZ_HDR(SOMAXCONN)
#endif
    DZ_HDR(SCM_J1939_DEST_ADDR)
    DZ_HDR(SCM_J1939_DEST_NAME)
    DZ_HDR(SCM_J1939_ERRQUEUE)
    DZ_HDR(SCM_J1939_PRIO)
#ifdef SCM_CREDENTIALS
    DZ_HDR(SCM_CREDENTIALS)
#endif
#ifdef SCM_RIGHTS
    DZ_HDR(SCM_RIGHTS)
#endif
#ifdef MSG_CTRUNC
    DZ_HDR(MSG_CTRUNC)
#endif
#ifdef MSG_DONTROUTE
    DZ_HDR(MSG_DONTROUTE)
#endif
#ifdef MSG_OOB
    DZ_HDR(MSG_OOB)
#endif
#ifdef MSG_PEEK
    DZ_HDR(MSG_PEEK)
#endif
#ifdef MSG_TRUNC
    DZ_HDR(MSG_TRUNC)
#endif
#ifdef MSG_WAITALL
    DZ_HDR(MSG_WAITALL)
#endif
#ifdef MSG_EOR
    DZ_HDR(MSG_EOR)
#endif
#ifdef MSG_CONFIRM
    DZ_HDR(MSG_CONFIRM)
#endif
#ifdef MSG_ERRQUEUE
    DZ_HDR(MSG_ERRQUEUE)
#endif
#ifdef MSG_FASTOPEN
    DZ_HDR(MSG_FASTOPEN)
#endif
#ifdef MSG_MORE
    DZ_HDR(MSG_MORE)
#endif
#ifdef MSG_CMSG_CLOEXEC
    DZ_HDR(MSG_CMSG_CLOEXEC)
#endif
#ifdef MSG_NOSIGNAL
    DZ_HDR(MSG_NOSIGNAL)
#endif
#ifdef MSG_DONTWAIT
    DZ_HDR(MSG_DONTWAIT)
#endif
#ifdef SHUT_RD
    DZ_HDR(SHUT_RD)
#endif
#ifdef SHUT_RDWR
    DZ_HDR(SHUT_RDWR)
#endif
#ifdef SHUT_WR
    DZ_HDR(SHUT_WR)
#endif
#ifdef IPPROTO_ICMP
    DZ_HDR(IPPROTO_ICMP)
#endif
#ifdef IPPROTO_ICMPV6
    DZ_HDR(IPPROTO_ICMPV6)
#endif
#ifdef IPPROTO_IP
    DZ_HDR(IPPROTO_IP)
#endif
#ifdef IPPROTO_IPV6
    DZ_HDR(IPPROTO_IPV6)
#endif
#ifdef IPPROTO_TCP
    DZ_HDR(IPPROTO_TCP)
#endif
#ifdef IPPROTO_UDP
    DZ_HDR(IPPROTO_UDP)
#endif
#ifdef IPPROTO_AH
    DZ_HDR(IPPROTO_AH)
#endif
#ifdef IPPROTO_DSTOPTS
    DZ_HDR(IPPROTO_DSTOPTS)
#endif
#ifdef IPPROTO_EGP
    DZ_HDR(IPPROTO_EGP)
#endif
#ifdef IPPROTO_ESP
    DZ_HDR(IPPROTO_ESP)
#endif
#ifdef IPPROTO_FRAGMENT
    DZ_HDR(IPPROTO_FRAGMENT)
#endif
#ifdef IPPROTO_HOPOPTS
    DZ_HDR(IPPROTO_HOPOPTS)
#endif
#ifdef IPPROTO_IDP
    DZ_HDR(IPPROTO_IDP)
#endif
#ifdef IPPROTO_IGMP
    DZ_HDR(IPPROTO_IGMP)
#endif
#ifdef IPPROTO_IPIP
    DZ_HDR(IPPROTO_IPIP)
#endif
#ifdef IPPROTO_NONE
    DZ_HDR(IPPROTO_NONE)
#endif
#ifdef IPPROTO_PIM
    DZ_HDR(IPPROTO_PIM)
#endif
#ifdef IPPROTO_PUP
    DZ_HDR(IPPROTO_PUP)
#endif
#ifdef IPPROTO_RAW
    DZ_HDR(IPPROTO_RAW)
#endif
#ifdef IPPROTO_ROUTING
    DZ_HDR(IPPROTO_ROUTING)
#endif
#ifdef IPPROTO_MPTCP
    DZ_HDR(IPPROTO_MPTCP)
#endif
#ifdef IPPROTO_UDPLITE
    DZ_HDR(IPPROTO_UDPLITE)
#endif
#ifdef IPPROTO_SCTP
    DZ_HDR(IPPROTO_SCTP)
#endif
#ifdef IPPROTO_GRE
    DZ_HDR(IPPROTO_GRE)
#endif
#ifdef IPPROTO_RSVP
    DZ_HDR(IPPROTO_RSVP)
#endif
#ifdef IPPROTO_TP
    DZ_HDR(IPPROTO_TP)
#endif
    DZ_HDR(IPPORT_RESERVED)
    DZ_HDR(IPPORT_USERRESERVED)
    DZ_HDR_AS(INADDR_ANY, static_cast<uint32_t>(INADDR_ANY))
    DZ_HDR_AS(INADDR_LOOPBACK, static_cast<uint32_t>(INADDR_LOOPBACK))
    DZ_HDR_AS(INADDR_NONE, static_cast<uint32_t>(INADDR_NONE))
    DZ_HDR_AS(INADDR_BROADCAST, static_cast<uint32_t>(INADDR_BROADCAST))
    DZ_HDR_AS(INADDR_UNSPEC_GROUP, static_cast<uint32_t>(INADDR_UNSPEC_GROUP))
    DZ_HDR_AS(INADDR_ALLHOSTS_GROUP, static_cast<uint32_t>(INADDR_ALLHOSTS_GROUP))
    DZ_HDR_AS(INADDR_MAX_LOCAL_GROUP, static_cast<uint32_t>(INADDR_MAX_LOCAL_GROUP))
#ifdef IP_DEFAULT_MULTICAST_LOOP
    DZ_HDR(IP_DEFAULT_MULTICAST_LOOP)
#endif
#ifdef IP_RECVOPTS
    DZ_HDR(IP_RECVOPTS)
#endif
#ifdef IP_RETOPTS
    DZ_HDR(IP_RETOPTS)
#endif
#ifdef IP_ADD_MEMBERSHIP
    DZ_HDR(IP_ADD_MEMBERSHIP)
#endif
#ifdef IP_DROP_MEMBERSHIP
    DZ_HDR(IP_DROP_MEMBERSHIP)
#endif
#ifdef IP_MULTICAST_IF
    DZ_HDR(IP_MULTICAST_IF)
#endif
#ifdef IP_MULTICAST_LOOP
    DZ_HDR(IP_MULTICAST_LOOP)
#endif
#ifdef IP_MULTICAST_TTL
    DZ_HDR(IP_MULTICAST_TTL)
#endif
#ifdef IP_TTL
    DZ_HDR(IP_TTL)
#endif
#ifdef IP_TRANSPARENT
    DZ_HDR(IP_TRANSPARENT)
#endif
#ifdef IP_OPTIONS
    DZ_HDR(IP_OPTIONS)
#endif
#ifdef IP_RECVTOS
    DZ_HDR(IP_RECVTOS)
#endif
#ifdef IP_HDRINCL
    DZ_HDR(IP_HDRINCL)
#endif
#ifdef IP_TOS
    DZ_HDR(IP_TOS)
#endif
#ifdef IPV6_DSTOPTS
    DZ_HDR(IPV6_DSTOPTS)
#endif
#ifdef IPV6_NEXTHOP
    DZ_HDR(IPV6_NEXTHOP)
#endif
#ifdef IPV6_PATHMTU
    DZ_HDR(IPV6_PATHMTU)
#endif
#ifdef IPV6_RECVDSTOPTS
    DZ_HDR(IPV6_RECVDSTOPTS)
#endif
#ifdef IPV6_RECVHOPLIMIT
    DZ_HDR(IPV6_RECVHOPLIMIT)
#endif
#ifdef IPV6_RECVHOPOPTS
    DZ_HDR(IPV6_RECVHOPOPTS)
#endif
#ifdef IPV6_RECVPATHMTU
    DZ_HDR(IPV6_RECVPATHMTU)
#endif
#ifdef IPV6_RTHDRDSTOPTS
    DZ_HDR(IPV6_RTHDRDSTOPTS)
#endif
#ifdef IPV6_MULTICAST_HOPS
    DZ_HDR(IPV6_MULTICAST_HOPS)
#endif
#ifdef IPV6_MULTICAST_IF
    DZ_HDR(IPV6_MULTICAST_IF)
#endif
#ifdef IPV6_MULTICAST_LOOP
    DZ_HDR(IPV6_MULTICAST_LOOP)
#endif
#ifdef IPV6_UNICAST_HOPS
    DZ_HDR(IPV6_UNICAST_HOPS)
#endif
#ifdef IPV6_V6ONLY
    DZ_HDR(IPV6_V6ONLY)
#endif
#ifdef IPV6_HOPOPTS
    DZ_HDR(IPV6_HOPOPTS)
#endif
#ifdef IPV6_RECVRTHDR
    DZ_HDR(IPV6_RECVRTHDR)
#endif
#ifdef IPV6_RTHDR
    DZ_HDR(IPV6_RTHDR)
#endif
#ifdef IPV6_DONTFRAG
    DZ_HDR(IPV6_DONTFRAG)
#endif
#ifdef IPV6_CHECKSUM
    DZ_HDR(IPV6_CHECKSUM)
#endif
#ifdef IPV6_HOPLIMIT
    DZ_HDR(IPV6_HOPLIMIT)
#endif
#ifdef IPV6_RECVPKTINFO
    DZ_HDR(IPV6_RECVPKTINFO)
#endif
#ifdef IPV6_PKTINFO
    DZ_HDR(IPV6_PKTINFO)
#endif
#ifdef IPV6_RECVTCLASS
    DZ_HDR(IPV6_RECVTCLASS)
#endif
#ifdef IPV6_TCLASS
    DZ_HDR(IPV6_TCLASS)
#endif
#ifdef TCP_NODELAY
    DZ_HDR(TCP_NODELAY)
#endif
#ifdef TCP_USER_TIMEOUT
    DZ_HDR(TCP_USER_TIMEOUT)
#endif
#ifdef TCP_CORK
    DZ_HDR(TCP_CORK)
#endif
#ifdef TCP_DEFER_ACCEPT
    DZ_HDR(TCP_DEFER_ACCEPT)
#endif
#ifdef TCP_LINGER2
    DZ_HDR(TCP_LINGER2)
#endif
#ifdef TCP_QUICKACK
    DZ_HDR(TCP_QUICKACK)
#endif
#ifdef TCP_SYNCNT
    DZ_HDR(TCP_SYNCNT)
#endif
#ifdef TCP_WINDOW_CLAMP
    DZ_HDR(TCP_WINDOW_CLAMP)
#endif
#ifdef TCP_CONGESTION
    DZ_HDR(TCP_CONGESTION)
#endif
#ifdef TCP_FASTOPEN
    DZ_HDR(TCP_FASTOPEN)
#endif
#ifdef TCP_INFO
    DZ_HDR(TCP_INFO)
#endif
#ifdef TCP_KEEPIDLE
    DZ_HDR(TCP_KEEPIDLE)
#endif
#ifdef TCP_KEEPCNT
    DZ_HDR(TCP_KEEPCNT)
#endif
#ifdef TCP_KEEPINTVL
    DZ_HDR(TCP_KEEPINTVL)
#endif
#ifdef TCP_MAXSEG
    DZ_HDR(TCP_MAXSEG)
#endif
#ifdef UDPLITE_SEND_CSCOV
    DZ_HDR(UDPLITE_SEND_CSCOV)
#endif
#ifdef UDPLITE_RECV_CSCOV
    DZ_HDR(UDPLITE_RECV_CSCOV)
#endif
#ifdef AI_ADDRCONFIG
    DZ_HDR(AI_ADDRCONFIG)
#endif
#ifdef AI_NUMERICHOST
    DZ_HDR(AI_NUMERICHOST)
#endif
#ifdef AI_NUMERICSERV
    DZ_HDR(AI_NUMERICSERV)
#endif
#ifdef AI_PASSIVE
    DZ_HDR(AI_PASSIVE)
#endif
#ifdef AI_ALL
    DZ_HDR(AI_ALL)
#endif
#ifdef AI_V4MAPPED
    DZ_HDR(AI_V4MAPPED)
#endif
#ifdef AI_CANONNAME
    DZ_HDR(AI_CANONNAME)
#endif
#ifdef NI_DGRAM
    DZ_HDR(NI_DGRAM)
#endif
#ifdef NI_MAXHOST
    DZ_HDR(NI_MAXHOST)
#endif
#ifdef NI_NAMEREQD
    DZ_HDR(NI_NAMEREQD)
#endif
#ifdef NI_NOFQDN
    DZ_HDR(NI_NOFQDN)
#endif
#ifdef NI_NUMERICHOST
    DZ_HDR(NI_NUMERICHOST)
#endif
#ifdef NI_NUMERICSERV
    DZ_HDR(NI_NUMERICSERV)
#endif
#ifdef EAI_SYSTEM
    DZ_HDR(EAI_SYSTEM)
#endif
#ifdef EAI_NODATA
    DZ_HDR(EAI_NODATA)
#endif
#ifdef EAI_OVERFLOW
    DZ_HDR(EAI_OVERFLOW)
#endif
#ifdef EAI_AGAIN
    DZ_HDR(EAI_AGAIN)
#endif
#ifdef EAI_BADFLAGS
    DZ_HDR(EAI_BADFLAGS)
#endif
#ifdef EAI_FAIL
    DZ_HDR(EAI_FAIL)
#endif
#ifdef EAI_FAMILY
    DZ_HDR(EAI_FAMILY)
#endif
#ifdef EAI_MEMORY
    DZ_HDR(EAI_MEMORY)
#endif
#ifdef EAI_NONAME
    DZ_HDR(EAI_NONAME)
#endif
#ifdef EAI_SERVICE
    DZ_HDR(EAI_SERVICE)
#endif
#ifdef EAI_SOCKTYPE
    DZ_HDR(EAI_SOCKTYPE)
#endif
#ifdef CAN_BCM
    DZ_HDR(CAN_BCM)
#endif
#ifdef CAN_EFF_FLAG
    DZ_HDR(CAN_EFF_FLAG)
#endif
#ifdef CAN_EFF_MASK
    DZ_HDR(CAN_EFF_MASK)
#endif
#ifdef CAN_ERR_FLAG
    DZ_HDR(CAN_ERR_FLAG)
#endif
#ifdef CAN_ERR_MASK
    DZ_HDR(CAN_ERR_MASK)
#endif
#ifdef CAN_ISOTP
    DZ_HDR(CAN_ISOTP)
#endif
#ifdef CAN_J1939
    DZ_HDR(CAN_J1939)
#endif
#ifdef CAN_RAW
    DZ_HDR(CAN_RAW)
#endif
    DZ_HDR(CAN_RAW_ERR_FILTER)
    DZ_HDR(CAN_RAW_FD_FRAMES)
    DZ_HDR(CAN_RAW_FILTER)
    DZ_HDR(CAN_RAW_JOIN_FILTERS)
    DZ_HDR(CAN_RAW_LOOPBACK)
    DZ_HDR(CAN_RAW_RECV_OWN_MSGS)
#ifdef CAN_RTR_FLAG
    DZ_HDR(CAN_RTR_FLAG)
#endif
#ifdef CAN_SFF_MASK
    DZ_HDR(CAN_SFF_MASK)
#endif
    DZ_HDR_AS(CAN_BCM_TX_SETUP, TX_SETUP)
    DZ_HDR_AS(CAN_BCM_TX_DELETE, TX_DELETE)
    DZ_HDR_AS(CAN_BCM_TX_READ, TX_READ)
    DZ_HDR_AS(CAN_BCM_TX_SEND, TX_SEND)
    DZ_HDR_AS(CAN_BCM_RX_SETUP, RX_SETUP)
    DZ_HDR_AS(CAN_BCM_RX_DELETE, RX_DELETE)
    DZ_HDR_AS(CAN_BCM_RX_READ, RX_READ)
    DZ_HDR_AS(CAN_BCM_TX_STATUS, TX_STATUS)
    DZ_HDR_AS(CAN_BCM_TX_EXPIRED, TX_EXPIRED)
    DZ_HDR_AS(CAN_BCM_RX_STATUS, RX_STATUS)
    DZ_HDR_AS(CAN_BCM_RX_TIMEOUT, RX_TIMEOUT)
    DZ_HDR_AS(CAN_BCM_RX_CHANGED, RX_CHANGED)
#ifdef SETTIMER
    DZ_HDR_AS(CAN_BCM_SETTIMER, SETTIMER)
#endif
#ifdef STARTTIMER
    DZ_HDR_AS(CAN_BCM_STARTTIMER, STARTTIMER)
#endif
    DZ_HDR_AS(CAN_BCM_TX_COUNTEVT, TX_COUNTEVT)
    DZ_HDR_AS(CAN_BCM_TX_ANNOUNCE, TX_ANNOUNCE)
    DZ_HDR_AS(CAN_BCM_TX_CP_CAN_ID, TX_CP_CAN_ID)
    DZ_HDR_AS(CAN_BCM_RX_FILTER_ID, RX_FILTER_ID)
    DZ_HDR_AS(CAN_BCM_RX_CHECK_DLC, RX_CHECK_DLC)
    DZ_HDR_AS(CAN_BCM_RX_NO_AUTOTIMER, RX_NO_AUTOTIMER)
    DZ_HDR_AS(CAN_BCM_RX_ANNOUNCE_RESUME, RX_ANNOUNCE_RESUME)
    DZ_HDR_AS(CAN_BCM_TX_RESET_MULTI_IDX, TX_RESET_MULTI_IDX)
    DZ_HDR_AS(CAN_BCM_RX_RTR_FRAME, RX_RTR_FRAME)
#ifdef CAN_FD_FRAME
    DZ_HDR_AS(CAN_BCM_CAN_FD_FRAME, CAN_FD_FRAME)
#endif
#ifdef J1939_IDLE_ADDR
    DZ_HDR(J1939_IDLE_ADDR)
#endif
#ifdef J1939_MAX_UNICAST_ADDR
    DZ_HDR(J1939_MAX_UNICAST_ADDR)
#endif
#ifdef J1939_NO_ADDR
    DZ_HDR(J1939_NO_ADDR)
#endif
    DZ_HDR(J1939_NLA_BYTES_ACKED)
    DZ_HDR(J1939_NLA_PAD)
#ifdef J1939_NO_NAME
    DZ_HDR(J1939_NO_NAME)
#endif
#ifdef J1939_NO_PGN
    DZ_HDR(J1939_NO_PGN)
#endif
#ifdef J1939_PGN_ADDRESS_CLAIMED
    DZ_HDR(J1939_PGN_ADDRESS_CLAIMED)
#endif
#ifdef J1939_PGN_ADDRESS_COMMANDED
    DZ_HDR(J1939_PGN_ADDRESS_COMMANDED)
#endif
#ifdef J1939_PGN_MAX
    DZ_HDR(J1939_PGN_MAX)
#endif
#ifdef J1939_PGN_PDU1_MAX
    DZ_HDR(J1939_PGN_PDU1_MAX)
#endif
#ifdef J1939_PGN_REQUEST
    DZ_HDR(J1939_PGN_REQUEST)
#endif
#ifdef NETLINK_CRYPTO
    DZ_HDR(NETLINK_CRYPTO)
#endif
#ifdef NETLINK_DNRTMSG
    DZ_HDR(NETLINK_DNRTMSG)
#endif
#ifdef NETLINK_FIREWALL
    DZ_HDR(NETLINK_FIREWALL)
#endif
#ifdef NETLINK_IP6_FW
    DZ_HDR(NETLINK_IP6_FW)
#endif
#ifdef NETLINK_NFLOG
    DZ_HDR(NETLINK_NFLOG)
#endif
#ifdef NETLINK_ROUTE
    DZ_HDR(NETLINK_ROUTE)
#endif
#ifdef NETLINK_USERSOCK
    DZ_HDR(NETLINK_USERSOCK)
#endif
#ifdef NETLINK_XFRM
    DZ_HDR(NETLINK_XFRM)
#endif
#ifdef ALG_OP_DECRYPT
    DZ_HDR(ALG_OP_DECRYPT)
#endif
#ifdef ALG_OP_ENCRYPT
    DZ_HDR(ALG_OP_ENCRYPT)
#endif
#ifdef ALG_SET_AEAD_ASSOCLEN
    DZ_HDR(ALG_SET_AEAD_ASSOCLEN)
#endif
#ifdef ALG_SET_AEAD_AUTHSIZE
    DZ_HDR(ALG_SET_AEAD_AUTHSIZE)
#endif
#ifdef ALG_SET_IV
    DZ_HDR(ALG_SET_IV)
#endif
#ifdef ALG_SET_KEY
    DZ_HDR(ALG_SET_KEY)
#endif
#ifdef ALG_SET_OP
    DZ_HDR(ALG_SET_OP)
#endif
#ifdef VMADDR_CID_ANY
    DZ_HDR(VMADDR_CID_ANY)
#endif
#ifdef VMADDR_PORT_ANY
    DZ_HDR(VMADDR_PORT_ANY)
#endif
#ifdef VMADDR_CID_HOST
    DZ_HDR(VMADDR_CID_HOST)
#endif
#ifdef VM_SOCKETS_INVALID_VERSION
    DZ_HDR(VM_SOCKETS_INVALID_VERSION)
#endif
};

// Values fixed by the module rather than taken from the headers.
const std::map<std::string, int64_t> kFixedOnPurpose = {
    // The traditional listen backlog limit is exported, not the newer
    // kernels' 4096: listen() clamps to the system limit either way.
    {"SOMAXCONN", 128},
    // The C library has no macros for the UDP-Lite checksum-coverage
    // options; these are the kernel's option numbers.
    {"UDPLITE_SEND_CSCOV", 10},
    {"UDPLITE_RECV_CSCOV", 11},
    // The module's host-name buffer size, the same on every C library
    // (glibc says 1025).
    {"NI_MAXHOST", 255},
};

// Walks the module's table and checks each entry against one of two sources: the fixed values if
// the name is listed there, otherwise the header rows. A newly exported constant therefore needs a
// row in kHeaderValues or an entry in kFixedOnPurpose, or this test fails. The check runs in one
// direction only: a header row or fixed entry whose name the module does not export is never
// looked at and causes no failure. No check here is fatal, so a single run lists every mismatch.
TEST(SocketConstants, EveryConstantMatchesTheHeaders) {
    std::map<std::string, int64_t> header;
    // Keyed by std::string so that names are matched by their characters; the literals here and in
    // the module's table are separate objects whose addresses need not agree. If a name had two
    // rows, the later one would win.
    for (const HeaderValue& h : kHeaderValues) header[h.name] = h.value;
    for (const SocketConstant& c : kSocketConstants) {
        // Adds the constant's name to any failure reported in this iteration. The checks below
        // print only values or a fixed text, so without it the output would not say which constant
        // is meant. The trace ends with the iteration, also when a continue leaves it early.
        SCOPED_TRACE(c.name);
        // The fixed values have to be consulted before the headers, since a name can be in both.
        // SOMAXCONN and NI_MAXHOST have header rows too, with values that may differ from the
        // exported ones: NI_MAXHOST is exported as 255 where glibc has 1025.
        auto fixed = kFixedOnPurpose.find(c.name);
        if (fixed != kFixedOnPurpose.end()) {
            // Still compared, so an entry in the fixed list is not an exemption: changing the
            // module's SOMAXCONN from 128 fails here until the list is changed with it.
            EXPECT_EQ(c.value, fixed->second);
            // Skips the header lookup. Going on would also compare NI_MAXHOST with the header's
            // 1025, and would report the UDP-Lite options as undefined where the C library has no
            // macros for them.
            continue;
        }
        // Uses find and not operator[], which would insert a zero for an unknown name. A constant
        // whose real value is 0, such as AF_UNSPEC, would then pass without any header having
        // defined it, and other missing names would show up as a wrong value instead of a missing
        // one.
        auto it = header.find(c.name);
        if (it == header.end()) {
            // Reached when a guarded macro is absent on this host, or when an exported name was
            // never given a row above. ADD_FAILURE records the failure and carries on, whereas
            // FAIL would return from the test and hide the constants that follow.
            ADD_FAILURE() << "not defined by the host headers";
            // Needed because the failure above does not leave the loop body, and the end iterator
            // must not be dereferenced below.
            continue;
        }
        // The header side was widened from the macro's own type, so a signed -1 and an unsigned
        // 0xffffffff count as different values. An exported constant has to carry the header's
        // sign as well as its bits.
        EXPECT_EQ(c.value, it->second);
    }
}

// Catches what the comparison above cannot: a name entered twice with the same correct value
// passes there both times. It needs no header values, so it gives the same result on any host for
// a given module table.
TEST(SocketConstants, NamesAreUnique) {
    std::map<std::string, int> seen;
    // operator[] starts an unseen name at 0, so the first occurrence counts to 1 and passes. A
    // second one counts to 2 and is reported with the name, and a third counts to 3 and is
    // reported again, so a name entered three times gives two failures. The increment can stand
    // inside the check because EXPECT_EQ evaluates its arguments exactly once.
    for (const SocketConstant& c : kSocketConstants) EXPECT_EQ(++seen[c.name], 1) << c.name;
}

}  // namespace
