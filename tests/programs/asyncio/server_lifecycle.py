# Server lifecycle: serve_forever ended by close(), wait_closed waiting for
# the connections, close_clients/abort_clients, refused double use.
import asyncio

async def main():
    loop = asyncio.get_running_loop()
    held = []
    async def handler(reader, writer):
        held.append(writer)
        await reader.read()
    server = await asyncio.start_server(handler, '127.0.0.1', 0, start_serving=False)
    port = server.sockets[0].getsockname()[1]
    print(server.is_serving())
    forever = asyncio.create_task(server.serve_forever())
    await asyncio.sleep(0)
    print(server.is_serving())
    try:
        await server.serve_forever()
    except RuntimeError as e:
        print('already being awaited' in str(e))
    clients = [await asyncio.open_connection('127.0.0.1', port) for _ in range(2)]
    while len(held) < 2:
        await asyncio.sleep(0.01)
    # close() stops listening; serve_forever and wait_closed still wait
    # for the open connections.
    server.close()
    waiter = asyncio.create_task(server.wait_closed())
    await asyncio.sleep(0.02)
    print('still waiting:', forever.done(), waiter.done(), server.is_serving())
    server.close_clients()
    try:
        await asyncio.wait_for(forever, 5)
    except asyncio.CancelledError:
        print('serve_forever cancelled')
    await asyncio.wait_for(waiter, 5)
    print('wait_closed after clients closed')
    for reader, writer in clients:
        print(await reader.read())
        writer.close()
    try:
        await server.serve_forever()
    except RuntimeError as e:
        print('is closed' in str(e))

    # abort_clients drops a connection at once, unsent data included.
    held.clear()
    server = await asyncio.start_server(handler, '127.0.0.1', 0)
    port = server.sockets[0].getsockname()[1]
    reader, writer = await asyncio.open_connection('127.0.0.1', port)
    while not held:
        await asyncio.sleep(0.01)
    server.close()
    server.abort_clients()
    await asyncio.wait_for(server.wait_closed(), 5)
    print('aborted', held[0].is_closing())
    try:
        data = await reader.read()
        print(data)
    except ConnectionResetError:
        print(b'')
    writer.close()

asyncio.run(main())
