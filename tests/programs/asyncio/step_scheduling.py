# How a task's steps reach the loop: the package's loop queues them itself,
# and everything a program can change about that still takes effect.
import asyncio
import contextvars

var = contextvars.ContextVar('var', default='unset')


async def bouncer(tag, rounds):
    var.set(tag)
    seen = []
    for _ in range(rounds):
        await asyncio.sleep(0)
        seen.append(var.get())
    return seen


class CountingLoop(asyncio.SelectorEventLoop):
    def __init__(self):
        super().__init__()
        self.kinds = []

    def call_soon(self, callback, *args, context=None):
        self.kinds.append(type(callback).__name__)
        return super().call_soon(callback, *args, context=context)


def counted_on_instance():
    loop = asyncio.new_event_loop()
    kinds = []
    own = loop.call_soon

    def spy(callback, *args, context=None):
        kinds.append(type(callback).__name__)
        return own(callback, *args, context=context)
    loop.call_soon = spy
    return loop, kinds


# Each task keeps its own context across switches; a call_soon replaced on
# a subclass or on the instance sees every step.
for label in ('plain', 'subclass', 'instance', 'debug'):
    kinds = None
    if label == 'subclass':
        loop = CountingLoop()
        kinds = loop.kinds
    elif label == 'instance':
        loop, kinds = counted_on_instance()
    else:
        loop = asyncio.new_event_loop()
        loop.set_debug(label == 'debug')

    async def main():
        return await asyncio.gather(bouncer('a', 3), bouncer('b', 3))
    print(label, loop.run_until_complete(main()), var.get())
    if kinds is not None:
        print('  steps seen:', kinds.count('TaskStepMethWrapper'))
    loop.close()


# An exception escaping a step goes to the exception handler as a callback's
# would, whichever way the step was queued; the task stays pending.
class Stubborn:
    _asyncio_future_blocking = False

    def __init__(self, loop):
        self.loop = loop

    def get_loop(self):
        return self.loop

    def add_done_callback(self, fn, *, context=None):
        raise ValueError('no callbacks here')

    def __await__(self):
        self._asyncio_future_blocking = True
        yield self


for label in ('plain', 'subclass'):
    loop = CountingLoop() if label == 'subclass' else asyncio.new_event_loop()
    reports = []
    loop.set_exception_handler(lambda lp, ctx, out=reports: out.append(ctx))

    async def waits_on_stub():
        await asyncio.sleep(0)
        await Stubborn(loop)

    task = loop.create_task(waits_on_stub())
    loop.run_until_complete(asyncio.sleep(0.01))
    for ctx in reports:
        msg = ctx['message']
        print(label, msg.startswith('Exception in callback <TaskStepMethWrapper object at'),
              msg.endswith('>()'), repr(ctx['exception']), sorted(ctx))
    print(label, 'task done:', task.done())
    loop.close()


# KeyboardInterrupt and SystemExit leave the loop instead of being reported.
for exc in (KeyboardInterrupt, SystemExit):
    async def escapes():
        await asyncio.sleep(0)
        raise exc('out')
    loop = asyncio.new_event_loop()
    try:
        loop.run_until_complete(escapes())
    except BaseException as e:
        print(type(e).__name__, e)
    loop.close()


# A closed loop takes no new task.
loop = asyncio.new_event_loop()
loop.set_exception_handler(lambda lp, ctx: None)
loop.close()
coro = bouncer('c', 1)
try:
    asyncio.Task(coro, loop=loop)
except RuntimeError as e:
    print('RuntimeError', e)
coro.close()
