# Each thread has its own current context: a new thread starts from a copy
# of DefaultContext, and changes in one thread never reach another.
import threading
from decimal import *

getcontext().prec = 5
getcontext().traps[DivisionByZero] = False
results = {}
barrier = threading.Barrier(4)


def work(n):
    ctx = getcontext()
    start = (ctx.prec, ctx.traps[DivisionByZero], ctx.flags[Inexact])
    ctx.prec = n
    barrier.wait()          # every thread has set its precision
    value = Decimal(1) / 7
    barrier.wait()
    with localcontext(prec=n + 1):
        inner = Decimal(2).sqrt()
    results[n] = (start, str(value), str(inner), getcontext().prec,
                  getcontext() is ctx)


threads = [threading.Thread(target=work, args=(n,)) for n in (3, 6, 9, 12)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for n in sorted(results):
    print(n, *results[n])
print(getcontext().prec, Decimal(1) / 7, Decimal(1) / 0)

# DefaultContext is the template for threads started afterwards
DefaultContext.prec = 4
DefaultContext.rounding = ROUND_DOWN
out = []
t = threading.Thread(target=lambda: out.append((getcontext().prec, str(Decimal(2) / 3))))
t.start()
t.join()
print(out, getcontext().prec)

# setcontext in a thread stays in that thread
def own():
    setcontext(Context(prec=2))
    out.append(str(Decimal(1) / 3))
t = threading.Thread(target=own)
t.start()
t.join()
print(out[-1], Decimal(1) / 3)
