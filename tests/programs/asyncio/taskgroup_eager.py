# TaskGroup with an eager task factory: a child that finishes inside
# create_task() is still handled through its done-callback.
import asyncio

async def quick():
    return 'quick'

async def boom():
    raise ValueError('boom')

async def main():
    asyncio.get_running_loop().set_task_factory(asyncio.eager_task_factory)
    async with asyncio.TaskGroup() as tg:
        t = tg.create_task(quick())
        print(t.done(), repr(tg))
        await asyncio.sleep(0)
        print(repr(tg))
    print(t.result(), repr(tg))
    try:
        async with asyncio.TaskGroup() as tg:
            tg.create_task(boom())
            print('still inside', repr(tg))
            await asyncio.sleep(1)
    except* ValueError as eg:
        print('group', [str(e) for e in eg.exceptions], repr(tg))
    try:
        tg.create_task(quick())
    except RuntimeError as e:
        print('RuntimeError', e)

asyncio.run(main())
