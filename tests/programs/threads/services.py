# The service functions of _thread: stack size, names, idents, sentinels,
# interrupt_main's range check, the statistics dict and handles made for
# threads not started here.
import _thread

def err(f):
    try:
        f()
    except BaseException as e:
        return type(e).__name__ + ": " + str(e)
    return "no error"

print(_thread._NAME_MAXLEN, _thread.daemon_threads_allowed(), _thread._is_main_interpreter())
print(_thread._get_main_thread_ident() == _thread.get_ident())
print(_thread.stack_size(), _thread.stack_size(28672), _thread.stack_size(0x100000), _thread.stack_size())
for bad in (28671, -1, 2 ** 40, 1):
    print(bad, err(lambda: _thread.stack_size(bad)))
print(err(lambda: _thread.stack_size("x")).split(":")[0])
# Threads still start with a small configured stack.
_thread.stack_size(65536)
out = []
_thread.start_joinable_thread(lambda: out.append(sum(range(100)))).join()
print(out, _thread.stack_size(0))

_thread.set_name("a-very-long-thread-name")
print(_thread._get_name())
_thread.set_name("cut\0here")
print(_thread._get_name())
names = []
def named():
    _thread.set_name("worker")
    names.append(_thread._get_name())
_thread.start_joinable_thread(named).join()
print(names, _thread._get_name())

for n in (0, 64, -5):
    print(n, err(lambda: _thread.interrupt_main(n)))
print(_thread.interrupt_main(1))

stats = _thread._stop_the_world_stats()
print(list(stats))
print(_thread._stop_the_world_reset_stats(), set(_thread._stop_the_world_stats().values()))

print(err(_thread.exit), err(lambda: _thread.get_ident(1)).split(":")[0])

# A sentinel lock of a thread is unlocked when that thread ends.
sentinels = []
def with_sentinel():
    s = _thread._set_sentinel()
    s.acquire()
    sentinels.append(s)
_thread.start_joinable_thread(with_sentinel).join()
print(sentinels[0].locked(), type(sentinels[0]) is _thread.lock)

# A handle for the running main thread: it cannot join itself; another
# thread's join waits for _set_done.
main = _thread._make_thread_handle(_thread.get_ident())
print(main.ident == _thread.get_ident(), main.is_done(), err(main.join))
waited = []
h = _thread.start_joinable_thread(lambda: (main.join(), waited.append("joined")))
h.join(0.05)
print(waited, h.is_done())
main._set_done()
h.join()
print(waited, main.is_done())
print(err(lambda: _thread._make_thread_handle(-1)), err(lambda: _thread._ThreadHandle()._set_done()))

# A name cut inside a character reads back with the cut byte kept as a
# lone surrogate.
_thread.set_name("\u00e9" * 9)
n = _thread._get_name()
print(len(n), n[:7] == "\u00e9" * 7, hex(ord(n[7])))
# Lone surrogates: escaped bytes go out and come back; others cannot be
# encoded.
_thread.set_name("a\udcff")
print(ascii(_thread._get_name()))
print(err(lambda: _thread.set_name("\ud800")).split(":")[0])
