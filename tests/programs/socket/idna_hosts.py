# Host names given as str go through the idna codec before any lookup: a
# faulty label is the codec's error, and a non-ASCII name reaches the
# resolver in its ASCII form (numeric-only lookups keep this off the network).
import _socket as S

def show(f, *a):
    try:
        f(*a)
        print("ok")
    except UnicodeError as e:
        print(type(e).__name__, e.encoding, e.start, e.end)
    except S.gaierror as e:
        print("gaierror", e.errno == S.EAI_NONAME)

show(S.getaddrinfo, "b\u00fccher.example", 80, S.AF_INET, 0, 0, S.AI_NUMERICHOST)
show(S.getaddrinfo, "a..b", 80)
show(S.getaddrinfo, "x" * 64, 80)
show(S.getaddrinfo, "\ue000.example", 80)
show(S.gethostbyname, "good." + "y" * 64)
show(S.gethostbyname_ex, "a..b")
show(S.gethostbyaddr, "\u05d0a.example")
s = S.socket(S.AF_INET, S.SOCK_STREAM)
show(s.connect, ("b\u00fccher..example", 80))
show(s.bind, ("." , 0))
s.close()
# An ASCII name with a final dot is still a valid name for the codec.
show(S.getaddrinfo, "localhost.", 80, S.AF_INET, 0, 0, S.AI_NUMERICHOST)
