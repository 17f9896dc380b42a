# Hand-minimised from tsan-data-race@dz__type_solid_base-seed69: two threads
# assign C1.__bases__ (one refused as a cycle); type_solid_base reads the
# base chain while type_set_bases stores it.
import threading
class C0: pass
class C1(C0): pass
class C2: pass
def a():
    for _ in range(2000):
        try:
            C1.__bases__ = (C1,)
        except TypeError:
            pass
def b():
    for n in range(2000):
        C1.__bases__ = (C2,) if n % 2 else (C0,)
ts = [threading.Thread(target=a), threading.Thread(target=b)]
for t in ts: t.start()
for t in ts: t.join()
print('CHAOS-OK')
