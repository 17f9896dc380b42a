# Timers: order by time then creation, cancelled ones skipped (also after
# many cancellations sweep the queue), ordering and equality of handles.
import asyncio

def main():
    loop = asyncio.new_event_loop()
    fired = []
    base = loop.time() + 0.01
    keep = []
    for i in range(300):
        h = loop.call_at(base + (i % 3) * 0.001, fired.append, i)
        if i % 50 == 0:
            keep.append(i)
        else:
            h.cancel()
    loop.call_soon(fired.append, 'soon')
    loop.call_at(base + 0.01, loop.stop)
    loop.run_forever()
    print(fired)
    print(sorted(keep, key=lambda i: (i % 3, i)) == fired[1:])

    a = loop.call_later(5, print)
    b = loop.call_later(10, print)
    c = asyncio.TimerHandle(a.when(), print, (), loop)
    print(a < b, b > a, a <= c, a >= c, a < c)
    print(sorted([b, a])[0] is a)
    a.cancel()
    b.cancel()
    c.cancel()
    print(repr(a).startswith('<TimerHandle cancelled when='))
    loop.close()

main()
