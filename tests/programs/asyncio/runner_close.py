# Runner.close() and Runner.run()'s SIGINT handling, seen from the program.
import asyncio, signal, threading

# close(): tasks left over are cancelled and finish first, then open
# asynchronous generators are closed, then the default executor's work is
# waited for; the loop ends closed and is no longer the thread's loop.
steps = []
release = threading.Event()

async def generator():
    try:
        yield 1
    finally:
        steps.append('generator closed')
        release.set()

async def leftover():
    try:
        await asyncio.sleep(10)
    finally:
        steps.append('task cancelled')

def job():
    release.wait(5)
    steps.append('executor job')

gen = generator()
async def start():
    asyncio.create_task(leftover())
    await gen.__anext__()
    asyncio.get_running_loop().run_in_executor(None, job)
    await asyncio.sleep(0)
    return 'started'

runner = asyncio.Runner()
print(runner.run(start()))
loop = runner.get_loop()
runner.close()
print(steps, loop.is_closed())
try:
    asyncio.get_event_loop()
except RuntimeError:
    print('no current loop')

# A loop from loop_factory is closed too, and never becomes the thread's loop.
made = []
def factory():
    made.append(asyncio.new_event_loop())
    return made[0]
async def is_current():
    return asyncio.get_running_loop() is made[0]
with asyncio.Runner(loop_factory=factory) as runner:
    print(runner.run(is_current()))
print(made[0].is_closed())
try:
    asyncio.get_event_loop()
except RuntimeError:
    print('still no current loop')

# Ctrl-C arriving once the main task has already finished, before run()
# returns: there is nothing left to cancel, so run() raises
# KeyboardInterrupt, and Python's own handler is back afterwards.
async def finished_then_pressed():
    asyncio.get_running_loop().call_soon(signal.raise_signal, signal.SIGINT)
    return 'finished'
try:
    print(asyncio.run(finished_then_pressed()))
except KeyboardInterrupt:
    print('KeyboardInterrupt after the task finished')
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)

# A main task that catches the first Ctrl-C's cancellation and returns a
# value: run() returns it, since the task did not end cancelled.
async def shrugs():
    signal.raise_signal(signal.SIGINT)
    try:
        await asyncio.sleep(5)
    except asyncio.CancelledError:
        return 'caught the cancel'
print(asyncio.run(shrugs()))
