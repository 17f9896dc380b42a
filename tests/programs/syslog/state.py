# syslog without a daemon: the audit events of every call and their
# arguments, the implicit open, closing and reopening, a hook that refuses,
# the mask functions and the argument errors. The mask is set so that the C
# library sends nothing.
import sys
import syslog as S

events = []
refuse = set()

def hook(name, args):
    if name.startswith("syslog."):
        events.append((name, args))
        if name in refuse:
            raise RuntimeError("refused " + name)

sys.addaudithook(hook)

def show(label):
    print(label, events)
    events.clear()

print(S.setlogmask(S.LOG_UPTO(S.LOG_WARNING)), S.setlogmask(0))
S.setlogmask(S.LOG_MASK(S.LOG_EMERG))
show("mask")

S.syslog("first")
show("implicit open")
S.syslog(S.LOG_ERR, "100% %s sure")
S.syslog(S.LOG_ERR | S.LOG_LOCAL0, "again")
show("open")
S.openlog("app", S.LOG_PID)
S.openlog(ident=None, facility=S.LOG_DAEMON)
S.openlog()
show("openlog")
S.closelog()
S.closelog()
show("closelog")
S.syslog(S.LOG_INFO, "back")
show("reopened")
S.closelog()
events.clear()

refuse.add("syslog.openlog")
for f in (lambda: S.openlog("x"), lambda: S.syslog("y")):
    try:
        f()
    except RuntimeError as e:
        print(e)
show("refused openlog")
refuse.clear()
refuse.add("syslog.syslog")
try:
    S.syslog("z")
except RuntimeError as e:
    print(e)
show("refused syslog")
refuse.clear()

def attempt(f, *args, **kw):
    try:
        f(*args, **kw)
        print("ok")
    except Exception as e:
        print(type(e).__name__, e)

attempt(S.syslog, 3, None)
attempt(S.syslog, "a\0b")
attempt(S.syslog, "x", "y")
attempt(S.syslog, 2**40, "y")
attempt(S.syslog)
attempt(S.syslog, 1, "a", "b")
attempt(S.syslog, message="m")
attempt(S.syslog, "m", message="m")
attempt(S.openlog, b"app")
attempt(S.openlog, "a\0b")
attempt(S.openlog, "\udc80")
attempt(S.openlog, "ok", 1.0)
attempt(S.openlog, "ok", bogus=1)
attempt(S.setlogmask, "1")
show("errors")
S.closelog()
events.clear()

print([S.LOG_MASK(p) for p in (0, 7, 31, 32, -1)])
print([S.LOG_UPTO(p) for p in (0, 7, 30, 31, -1)])
print(S.LOG_USER, S.LOG_LOCAL7, S.LOG_PERROR, S.LOG_PID, S.LOG_AUTHPRIV, S.__doc__)
print(len([n for n, v in vars(S).items() if type(v) is int]))
print(events)
