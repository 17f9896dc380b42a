# StreamReader on its own: reading from the transport is paused once three
# limits' worth is buffered and no read waits, and resumed once the buffer
# is down to half the limit (or as soon as a read waits for more data);
# what the limit errors leave in the buffer; the repr.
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

def eof_reader():
    r = asyncio.StreamReader()
    r.feed_eof()
    return r

async def flow():
    t = Recorder()
    r = asyncio.StreamReader(limit=4)
    r.set_transport(t)
    r.feed_data(b'12345678901')         # one byte short of three limits: not yet
    print(t.calls)
    r.feed_data(b'2')
    print(t.calls, repr(r))
    print(await r.read(7), t.calls)     # 5 bytes left: still paused
    print(await r.read(3), t.calls)     # 2 bytes left, half the limit: resumed
    r.feed_data(b'abcdefghi')           # 11 buffered: below the mark again
    print(t.calls)
    # Misuse: a second transport, or data after the end.
    for misuse in (lambda: r.set_transport(t), lambda: eof_reader().feed_data(b'x')):
        try:
            misuse()
        except RuntimeError:
            print('RuntimeError')
    # A read that needs more than is buffered resumes a paused transport,
    # and data arriving while it waits does not pause it again.
    t.calls.clear()
    r.feed_data(b'j')                   # 12 buffered
    waiter = asyncio.create_task(r.readexactly(20))
    await asyncio.sleep(0)
    print(t.calls)
    r.feed_data(b'klmnopqr')
    print(await waiter, t.calls)
    # read() to the end collects everything, and leaves the transport
    # reading even if it was paused while the data piled up.
    t = Recorder()
    r = asyncio.StreamReader(limit=2)
    r.set_transport(t)
    whole = asyncio.create_task(r.read())
    await asyncio.sleep(0)
    for piece in (b'abcd', b'efgh', b'ij'):
        r.feed_data(piece)
    r.feed_eof()
    print(await whole, t.calls, repr(r))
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
    # Of matches that end together, the shortest separator is the one
    # held against the limit, whatever the order of the tuple.
    r = asyncio.StreamReader(limit=4)
    r.feed_data(b'xabcdefgh')
    for seps in ((b'abcdefgh', b'h'), (b'h', b'abcdefgh')):
        try:
            await r.readuntil(seps)
        except asyncio.LimitOverrunError as e:
            print('LimitOverrunError', e.consumed, e)
    # Separators split across arrivals are found, by one waiting read after
    # another.
    r = asyncio.StreamReader(limit=8)
    got = []
    async def two_records():
        for _ in range(2):
            got.append(await r.readuntil((b'END', b'\r\n')))
    task = asyncio.create_task(two_records())
    for piece in (b'abE', b'N', b'Dcd\r', b'\n'):
        await asyncio.sleep(0)
        r.feed_data(piece)
    await task
    print(got)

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
