# Unpicklers and their memo proxies take part in collections: a cycle
# through the file, the memo, the buffers iterator or a proxy is reclaimed.
import gc
import io
from _weakref import ref
from _pickle import Unpickler

gc.disable()
gc.collect()


class Marker:
    pass


class File(io.BytesIO):
    pass


def check(name, build):
    def make():
        m = Marker()
        build(m)
        return ref(m)
    w = make()
    gc.collect()
    print(name, w() is None)


def through_file(m):
    f = File(b'N.')
    f.m = m
    f.u = Unpickler(f)


def through_memo(m):
    u = Unpickler(io.BytesIO(b'N.'))
    u.memo = {0: [u, m]}


def through_buffers(m):
    box = [m]
    u = Unpickler(io.BytesIO(b'N.'), buffers=box)
    box.append(u)


def through_proxy(m):
    u = Unpickler(io.BytesIO(b'N.'))
    u.memo = {3: [u.memo, m]}


def through_loaded_memo(m):
    holder = [m]
    f = io.BytesIO(b'c__main__\nholder_of\n)R\x94.')
    u = Unpickler(f)
    global current
    current = (u, holder)
    u.load()
    current = None


def holder_of():
    u, holder = current
    holder.append(u)
    return holder


def through_instance_dict(m):
    class Sub(Unpickler):
        pass
    s = Sub(io.BytesIO(b'N.'))
    s.m = m
    s.me = s


check('unpickler through its file', through_file)
check('unpickler through its memo', through_memo)
check('unpickler through its buffers', through_buffers)
check('memo proxy through the memo', through_proxy)
check('memo filled by a load', through_loaded_memo)
check('subclass through its dict', through_instance_dict)
