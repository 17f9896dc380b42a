# multiprocessing.connection: Listener and Client over AF_INET and AF_UNIX,
# the authkey check both ways, and deliver_challenge/answer_challenge.
import multiprocessing as mp
import os
from multiprocessing import connection
from multiprocessing.connection import Listener, Client


def client_side(address, family, key, out):
    try:
        with Client(address, family=family, authkey=key) as conn:
            conn.send(("hello", os.getpid() != 0))
            out.put(("client got", conn.recv()))
    except mp.AuthenticationError as exc:
        out.put(("client AuthenticationError", str(exc)))


def answer(conn, key, out):
    try:
        connection.answer_challenge(conn, key)
        out.put("answered")
    except mp.AuthenticationError as exc:
        out.put("answer refused: " + str(exc))


if __name__ == "__main__":
    ctx = mp.get_context("fork")
    key = b"secret key"
    for family, where in (("AF_INET", ("127.0.0.1", 0)), ("AF_UNIX", None)):
        with Listener(where, family=family, authkey=key) as listener:
            address = listener.address
            print(family, (family == "AF_UNIX") == isinstance(address, str),
                  type(address).__name__)
            out = ctx.Queue()
            p = ctx.Process(target=client_side, args=(address, family, key, out))
            p.start()
            with listener.accept() as conn:
                print("server got", conn.recv())
                conn.send(b"welcome")
            print(listener.last_accepted is not None)
            print(out.get())
            p.join()

            # The same listener refuses a client with the wrong key, and the
            # client learns its key was refused.
            p = ctx.Process(target=client_side, args=(address, family, b"wrong", out))
            p.start()
            try:
                listener.accept()
            except mp.AuthenticationError as exc:
                print("server AuthenticationError", exc)
            p.join()
            print(out.get())
        if family == "AF_UNIX":
            print("socket file removed:", not os.path.exists(address))

    # Without authkey no check is made; a listener made with none lets a
    # client without key in.
    listener = Listener(("127.0.0.1", 0))
    out = ctx.Queue()
    p = ctx.Process(target=client_side, args=(listener.address, None, None, out))
    p.start()
    conn = listener.accept()
    print(conn.recv(), conn.poll(), conn.readable, conn.writable)
    conn.send("plain")
    p.join()
    print(out.get())
    conn.close()
    listener.close()

    # The challenge functions over a Pipe.
    for their_key in (b"k1", b"k2"):
        mine, theirs = ctx.Pipe()
        p = ctx.Process(target=answer, args=(theirs, their_key, out))
        p.start()
        try:
            connection.deliver_challenge(mine, b"k1")
            print("delivered")
        except mp.AuthenticationError as exc:
            print("deliver refused:", exc)
        p.join()
        print(out.get())

    for bad in (lambda: Listener(family="AF_NONE"),
                lambda: Listener(authkey="text"),
                lambda: connection.deliver_challenge(ctx.Pipe()[0], "text")):
        try:
            bad()
        except (ValueError, TypeError) as exc:
            print(type(exc).__name__, exc)
