# Child processes: communicate() closes stdin even without input, waits
# shared by several callers, a child that ignores its input, signals to a
# finished child, the stdin writer's close, and errors from pipes.
import asyncio, os, sys
from asyncio.subprocess import PIPE

async def main():
    p = await asyncio.create_subprocess_exec('cat', stdin=PIPE, stdout=PIPE)
    print(repr(p) == f'<Process {p.pid}>')
    print(await asyncio.wait_for(p.communicate(), 5), p.returncode)

    # Several waiters get the same code; a cancelled one does not disturb the others.
    p = await asyncio.create_subprocess_shell('sleep 0.05; exit 7')
    lost = asyncio.create_task(p.wait())
    waiters = [asyncio.create_task(p.wait()) for _ in range(2)]
    await asyncio.sleep(0)
    lost.cancel()
    print(await asyncio.gather(*waiters), await p.wait(), p.returncode)
    # The child has exited and its pipes are closed: no process to signal.
    for send in (p.kill, p.terminate, lambda: p.send_signal(15)):
        try:
            send()
        except ProcessLookupError:
            print('ProcessLookupError')

    # A child that never reads its input: the lost pipe is not an error.
    p = await asyncio.create_subprocess_exec('sh', '-c', 'exec 0<&-; echo done',
                                             stdin=PIPE, stdout=PIPE)
    print(await asyncio.wait_for(p.communicate(b'x' * 1000000), 10), p.returncode)

    # Writing, closing and waiting for stdin by hand; stderr alone.
    p = await asyncio.create_subprocess_exec('sh', '-c', 'cat >&2', stdin=PIPE, stderr=PIPE)
    print(p.stdin.can_write_eof(), p.stdout, p.stdin.get_extra_info('pipe') is not None)
    p.stdin.writelines([b'to ', b'stderr\n'])
    await p.stdin.drain()
    p.stdin.close()
    await asyncio.wait_for(p.stdin.wait_closed(), 5)
    print(p.stdin.is_closing(), await p.stderr.read(), await p.wait())

    # Output read line by line while it arrives, with a small limit.
    p = await asyncio.create_subprocess_exec('sh', '-c', 'printf "a\\nbb\\nlong line\\nc\\n"',
                                             stdout=PIPE, limit=4)
    lines = []
    while True:
        try:
            line = await p.stdout.readline()
        except ValueError as e:
            lines.append(str(e))
            continue
        if not line:
            break
        lines.append(line)
    print(lines, await p.wait())

asyncio.run(main())
