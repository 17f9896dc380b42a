# Child processes with streams on their pipes; a signal handler woken by a
# real signal.
import asyncio, os, signal, sys
from asyncio.subprocess import PIPE, STDOUT, DEVNULL

async def children():
    p = await asyncio.create_subprocess_exec('cat', stdin=PIPE, stdout=PIPE)
    print(type(p).__name__, p.pid > 0, p.returncode)
    out, err = await p.communicate(b'through cat\n')
    print(out, err, p.returncode)

    p = await asyncio.create_subprocess_exec('echo', 'one', 'two', stdout=PIPE)
    print(await p.stdout.readline(), await p.stdout.read(), await p.wait())

    p = await asyncio.create_subprocess_shell('echo out; echo err >&2; exit 3',
                                              stdout=PIPE, stderr=PIPE)
    print(await p.communicate(), p.returncode)
    p = await asyncio.create_subprocess_shell('echo mixed >&2', stdout=PIPE, stderr=STDOUT)
    print(await p.communicate())
    p = await asyncio.create_subprocess_shell('exit 0', stdout=DEVNULL)
    print(p.stdout, await p.wait())

    # Line by line from a long-running cat, written in chunks.
    p = await asyncio.create_subprocess_exec('cat', stdin=PIPE, stdout=PIPE)
    for chunk in (b'al', b'pha\nbe', b'ta\n'):
        p.stdin.write(chunk)
        await p.stdin.drain()
    print(await p.stdout.readline(), await p.stdout.readline())
    p.stdin.close()
    print(await p.stdout.read(), await p.wait())

    # A lot of data both ways without deadlock.
    data = b'0123456789' * 100000
    p = await asyncio.create_subprocess_exec('cat', stdin=PIPE, stdout=PIPE)
    out, _ = await p.communicate(data)
    print(len(out), out == data)

    # Signals to the child.
    p = await asyncio.create_subprocess_exec('sleep', '10')
    p.terminate()
    print(await p.wait(), p.returncode == -signal.SIGTERM)
    p = await asyncio.create_subprocess_exec('sleep', '10')
    p.kill()
    print(await p.wait())

    try:
        await asyncio.create_subprocess_exec('/nonexistent/program')
    except FileNotFoundError:
        print('FileNotFoundError')
    loop = asyncio.get_running_loop()
    for kwargs in ({'text': True}, {'bufsize': 1}, {'universal_newlines': True}):
        try:
            await asyncio.create_subprocess_exec('true', **kwargs)
        except ValueError as e:
            print(e)
    try:
        await loop.subprocess_shell(asyncio.SubprocessProtocol, ['echo'])
    except ValueError as e:
        print(e)

async def signals():
    loop = asyncio.get_running_loop()
    got = loop.create_future()
    hits = []
    def on_signal(tag):
        hits.append(tag)
        if len(hits) == 2:
            got.set_result(hits)
    loop.add_signal_handler(signal.SIGUSR1, on_signal, 'usr1')
    os.kill(os.getpid(), signal.SIGUSR1)
    await asyncio.sleep(0.05)
    # From a child process, while the loop sleeps in the selector.
    child = await asyncio.create_subprocess_exec('kill', '-USR1', str(os.getpid()))
    await child.wait()
    print(await asyncio.wait_for(got, 5))
    print(loop.remove_signal_handler(signal.SIGUSR1), loop.remove_signal_handler(signal.SIGUSR1))
    print(signal.getsignal(signal.SIGUSR1) is signal.SIG_DFL)
    for sig, exc in ((signal.SIGKILL, RuntimeError), (0, ValueError), ('x', TypeError)):
        try:
            loop.add_signal_handler(sig, print)
        except exc:
            print(exc.__name__)
    async def coro():
        pass
    try:
        loop.add_signal_handler(signal.SIGUSR2, coro)
    except TypeError as e:
        print(e)

asyncio.run(children())
asyncio.run(signals())

# Ctrl-C during asyncio.run(): the main task is cancelled, then
# KeyboardInterrupt comes out of run() and the handler is restored.
async def interrupted():
    asyncio.get_running_loop().call_later(0.02, os.kill, os.getpid(), signal.SIGINT)
    try:
        await asyncio.sleep(5)
    except asyncio.CancelledError:
        print('main task cancelled')
        raise
try:
    asyncio.run(interrupted())
except KeyboardInterrupt:
    print('KeyboardInterrupt')
print(signal.getsignal(signal.SIGINT) is signal.default_int_handler)
