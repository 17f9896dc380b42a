# Name and service resolution against localhost, numeric hosts and the
# local databases, with the argument rules and error objects.
import _socket as S, sys

def err(f, *a, **k):
    try:
        r = f(*a, **k)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return r

def info(*a):
    return sorted(set(S.getaddrinfo(*a)))

base = info("localhost", 80, S.AF_INET, S.SOCK_STREAM)
print(base)
print(info("localhost", "80", S.AF_INET, S.SOCK_STREAM) == base,
      info("localhost", b"80", S.AF_INET, S.SOCK_STREAM) == base,
      info(b"localhost", 80, S.AF_INET, S.SOCK_STREAM) == base)
print(S.getaddrinfo("127.0.0.1", None, S.AF_INET, S.SOCK_DGRAM))
print(S.getaddrinfo(None, 0, S.AF_INET, S.SOCK_STREAM, 0, S.AI_PASSIVE))
canon = S.getaddrinfo("localhost", 80, S.AF_INET, S.SOCK_STREAM, 0, S.AI_CANONNAME)
print(type(canon[0][3]).__name__, [c[3] for c in canon[1:]])

e = err(S.getaddrinfo, None, None)
try:
    S.getaddrinfo(None, None)
except S.gaierror as g:
    print("gaierror errno", g.errno, isinstance(g, OSError))
print(err(S.getaddrinfo, "localhost", 80.0))
print(err(S.getaddrinfo, "localhost", 2**40))
try:
    S.getaddrinfo("localhost", "\udc80")
except UnicodeEncodeError as u:
    print(u.reason, u.start, u.end)
try:
    S.getaddrinfo("no\0host", 80)
except S.gaierror as g:
    print("nul host errno", g.errno)
print(err(S.getaddrinfo, "localhost", 80, family=2).split(":")[0])
print(err(S.getaddrinfo, "localhost", 80, 0, 0, 0, 0, 0).split(":")[0])
try:
    S.getaddrinfo("nonexistent.invalid", 80, S.AF_INET, 0, 0, S.AI_NUMERICHOST)
except S.gaierror as g:
    print("numeric-only", g.errno == S.EAI_NONAME)

print(S.getnameinfo(("127.0.0.1", 80), S.NI_NUMERICHOST | S.NI_NUMERICSERV))
print(err(S.getnameinfo, ("127.0.0.1", 80, 0), 0))
print(err(S.getnameinfo, ("127.0.0.1",), 0))
print(err(S.getnameinfo, ("127.0.0.1", 1, 2, 3, 4), 0))
print(err(S.getnameinfo, ["127.0.0.1", 80], 0))
print(err(S.getnameinfo, ("localhost", 80), 0).split(":")[0])

print(S.gethostbyname("localhost"), S.gethostbyname("10.1.2.3"), S.gethostbyname(""))
name, aliases, addrs = S.gethostbyname_ex("127.0.0.1")
print(type(name).__name__, aliases, addrs)
print(S.gethostbyaddr("127.0.0.1")[2])
print(type(S.gethostname()).__name__)

print(S.getservbyname("http", "tcp"), S.getservbyname("http"), S.getservbyport(80, "tcp"), S.getservbyport(80))
print(err(S.getservbyname, "no-such-service", "tcp"))
print(err(S.getservbyport, 65536), err(S.getservbyport, -1))
print(err(S.getservbyport, 80, None))
print(err(S.getservbyname, "ht\0tp"))
print(S.getprotobyname("tcp"), S.getprotobyname("udp"))
try:
    S.getprotobyname("no-such-protocol")
except OSError as o:
    print(o, o.errno)

# Audit events of the lookups and of connect.
events = []
sys.addaudithook(lambda ev, args: events.append(ev) if ev.startswith("socket.") else None)
S.getaddrinfo("127.0.0.1", 80)
S.gethostbyname("127.0.0.1")
S.getnameinfo(("127.0.0.1", 80), 0)
S.gethostname()
s = S.socket()
s.connect_ex(("127.0.0.1", 9))
s.close()
print(events)
