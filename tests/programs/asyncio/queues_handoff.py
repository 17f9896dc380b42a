# A getter or putter woken and then cancelled before it runs hands the
# wake-up to the next one; a cancelled join() wakes nobody.
import asyncio

async def main():
    q = asyncio.Queue()
    g1 = asyncio.create_task(q.get())
    g2 = asyncio.create_task(q.get())
    await asyncio.sleep(0)
    q.put_nowait('x')
    g1.cancel()
    print('getters', await asyncio.gather(g1, g2, return_exceptions=True))

    q = asyncio.Queue(1)
    q.put_nowait('old')
    p1 = asyncio.create_task(q.put('p1'))
    p2 = asyncio.create_task(q.put('p2'))
    await asyncio.sleep(0)
    print('took', q.get_nowait(), str(q))
    p1.cancel()
    await asyncio.gather(p1, p2, return_exceptions=True)
    print('putters', p1.cancelled(), p2.done(), q.get_nowait())

    q = asyncio.Queue()
    q.put_nowait(1)
    j1 = asyncio.create_task(q.join())
    await asyncio.sleep(0)
    q.get_nowait()
    q.task_done()
    j1.cancel()
    q.put_nowait(2)
    finished = []
    def finish():
        q.get_nowait()
        q.task_done()
        finished.append(2)
    asyncio.get_running_loop().call_later(0.05, finish)
    # This join sleeps before j1 sees its cancellation, and must not
    # return before the second item is done.
    await q.join()
    print('join', j1.cancelled(), finished)
    print('join done', str(q))

asyncio.run(main())
