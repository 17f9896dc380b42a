# StreamWriter.drain() and wait_closed() driven through StreamReaderProtocol
# by hand: pause_writing() holds every drain() back and resume_writing()
# lets them all go; cancelling one waiting drain() leaves the others
# waiting; the end of the connection releases waiting drains (raising its
# error, if any), and later drains raise ConnectionResetError.
import asyncio

class FakeTransport:
    def __init__(self):
        self.closing = False
        self.unsent = 0
    def is_closing(self):
        return self.closing
    def get_write_buffer_size(self):
        return self.unsent
    def close(self):
        self.closing = True
    def __repr__(self):
        return '<fake>'

def connect():
    loop = asyncio.get_running_loop()
    transport = FakeTransport()
    reader = asyncio.StreamReader(loop=loop)
    protocol = asyncio.StreamReaderProtocol(reader, loop=loop)
    protocol.connection_made(transport)
    return transport, reader, protocol, asyncio.StreamWriter(transport, protocol, reader, loop)

async def outcome(aw):
    try:
        return repr(await aw)
    except BaseException as e:
        return f'{type(e).__name__}{e.args!r}'

async def settle(tasks):
    await asyncio.sleep(0)
    return [t.done() for t in tasks]

async def pause_and_resume():
    transport, reader, protocol, writer = connect()
    print(await outcome(writer.drain()))               # not paused: at once
    protocol.pause_writing()
    waiting = [asyncio.create_task(writer.drain()) for _ in range(3)]
    print(await settle(waiting))
    waiting[0].cancel()
    print(await settle(waiting), waiting[0].cancelled())
    protocol.resume_writing()
    print(await settle(waiting), [await outcome(t) for t in waiting[1:]])
    # Paused again, a second round waits again.
    protocol.pause_writing()
    again = asyncio.create_task(writer.drain())
    print(await settle([again]))
    protocol.resume_writing()
    print(await outcome(again))

async def lost(exc):
    transport, reader, protocol, writer = connect()
    protocol.pause_writing()
    waiting = [asyncio.create_task(writer.drain()) for _ in range(2)]
    closers = [asyncio.create_task(writer.wait_closed()) for _ in range(2)]
    print(await settle(waiting + closers))
    closers[0].cancel()
    await asyncio.sleep(0)
    print(closers[1].done())
    protocol.connection_lost(exc)
    print([await outcome(t) for t in waiting + closers[1:]])
    print(await outcome(writer.drain()), await outcome(writer.wait_closed()))
    print(await outcome(reader.read()), reader.at_eof())

async def before_the_end():
    # Closing with nothing left to send counts as lost already; with bytes
    # still buffered, drain() waits for them as usual.
    transport, reader, protocol, writer = connect()
    writer.close()
    transport.unsent = 3
    print(await outcome(writer.drain()))
    transport.unsent = 0
    print(await outcome(writer.drain()))
    # The reader's error comes first.
    transport, reader, protocol, writer = connect()
    reader.set_exception(ValueError('bad input'))
    print(await outcome(writer.drain()))

asyncio.run(pause_and_resume())
asyncio.run(lost(OSError('gone')))
asyncio.run(lost(None))
asyncio.run(before_the_end())
