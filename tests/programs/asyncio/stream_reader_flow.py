# StreamReader on its own: reading from the transport is paused past twice
# the limit and resumed once the buffer is back within it (or when a read
# needs more data); what the limit errors leave in the buffer; the repr.
import asyncio

class Recorder:
    def __init__(self, refuse=False):
        self.calls = []
        self.refuse = refuse
    def pause_reading(self):
        if self.refuse:
            raise NotImplementedError
        self.calls.append('pause')
    def resume_reading(self):
        self.calls.append('resume')
    def __repr__(self):
        return '<recorder>'

async def flow():
    t = Recorder()
    r = asyncio.StreamReader(limit=4)
    r.set_transport(t)
    r.feed_data(b'12345678')            # exactly twice the limit: not yet
    print(t.calls)
    r.feed_data(b'9')
    print(t.calls, repr(r))
    print(await r.read(3), t.calls)     # 6 bytes left: still paused
    print(await r.read(2), t.calls)     # 4 bytes left: resumed
    try:
        r.set_transport(t)
    except RuntimeError as e:
        print('RuntimeError', e)
    # A read that needs more than is buffered resumes a paused transport.
    t.calls.clear()
    r.feed_data(b'abcdefghi')           # 13 buffered
    waiter = asyncio.create_task(r.readexactly(16))
    await asyncio.sleep(0)
    print(t.calls)
    r.feed_data(b'xyz')
    print(await waiter, t.calls)
    # A transport that cannot pause is left alone from then on.
    t = Recorder(refuse=True)
    r = asyncio.StreamReader(limit=1)
    r.set_transport(t)
    r.feed_data(b'abc')
    r.feed_data(b'def')
    print(t.calls, repr(r))
    r.feed_eof()
    print(repr(r), await r.read(), repr(r), r.at_eof())

async def overruns():
    # No separator within the limit: the data stays for other reads.
    r = asyncio.StreamReader(limit=4)
    r.feed_data(b'abcdef')
    for sep in (b'\n', b'\r\n', (b'!', b'?')):
        try:
            await r.readuntil(sep)
        except asyncio.LimitOverrunError as e:
            print('LimitOverrunError', e.consumed, e)
    print(await r.read(6))
    # Data arriving while a readuntil() waits can overrun the limit too.
    waiter = asyncio.create_task(r.readuntil(b';'))
    await asyncio.sleep(0)
    r.feed_data(b'ab')
    await asyncio.sleep(0)
    print(waiter.done())
    r.feed_data(b'cdefg;')
    try:
        await waiter
    except asyncio.LimitOverrunError as e:
        print('LimitOverrunError', e.consumed, e)
    print(await r.read(100))
    # readline() drops an overlong line: through its newline when one was
    # seen, otherwise all that is buffered.
    r = asyncio.StreamReader(limit=4)
    r.feed_data(b'abcdefgh')
    try:
        await r.readline()
    except ValueError as e:
        print('ValueError', e)
    r.feed_data(b'xy\nlonger line\nz\n')
    print(await r.readline())
    try:
        await r.readline()
    except ValueError as e:
        print('ValueError', e)
    print(await r.readline())
    # A separator exactly at the limit is fine; one past it is not.
    r = asyncio.StreamReader(limit=4)
    r.feed_data(b'abcd\nabcde\n')
    print(await r.readline())
    try:
        await r.readuntil(b'\n')
    except asyncio.LimitOverrunError as e:
        print('LimitOverrunError', e.consumed)
    # The shortest match wins among several separators.
    r = asyncio.StreamReader()
    r.feed_data(b'key=value;rest')
    print(await r.readuntil((b';', b'=value', b'e')))

async def failures():
    r = asyncio.StreamReader()
    r.feed_data(b'kept')
    r.set_exception(ValueError('broken'))
    for call in (r.read, lambda: r.readexactly(2), r.readline, lambda: r.readuntil(b'x')):
        try:
            await call()
        except ValueError as e:
            print('ValueError', e)
    print(repr(r))
    try:
        asyncio.StreamReader(limit=0)
    except ValueError as e:
        print('ValueError', e)
    r = asyncio.StreamReader()
    r.feed_eof()
    print(await r.read(0), await r.readexactly(0), await r.read(5))

asyncio.run(flow())
asyncio.run(overruns())
asyncio.run(failures())
