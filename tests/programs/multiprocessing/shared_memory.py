# multiprocessing.shared_memory: SharedMemory blocks reached by name from
# other processes, and ShareableList.
import os as _os
if _os.environ.get("DZ_EMULATOR"):
    # Under the emulator a child cannot exec the target executable itself.
    print("SKIP: needs child interpreters, which the emulator cannot start")
    raise SystemExit(0)
import multiprocessing as mp
import pickle
from multiprocessing import shared_memory
from multiprocessing.shared_memory import SharedMemory, ShareableList


def fill(name, out):
    block = SharedMemory(name)
    block.buf[:5] = b"child"
    out.put(block.size >= 16)
    block.close()


def make_block(out):
    block = SharedMemory(create=True, size=4)
    block.buf[:4] = b"made"
    out.put(block.name)
    block.close()


def edit_list(items, out):
    items[0] = items[0] + 1
    items[2] = "xyz"
    out.put((len(items), items[1], items.count(None)))
    items.shm.close()


if __name__ == "__main__":
    block = SharedMemory(create=True, size=16)
    print(block.size >= 16, len(block.buf) == block.size, block.name[0] != "/")
    twin = SharedMemory(block.name)
    block.buf[0] = 65
    print(twin.buf[0], twin.name == block.name, repr(twin).startswith("SharedMemory("))
    twin.close()
    print(twin.buf)
    for method in ("fork", "spawn"):
        ctx = mp.get_context(method)
        out = ctx.Queue()
        p = ctx.Process(target=fill, args=(block.name, out))
        p.start()
        p.join()
        print(method, out.get(), bytes(block.buf[:6]))
    # A block a child made outlives the child until the program unlinks it.
    for method in ("fork", "spawn"):
        ctx = mp.get_context(method)
        out = ctx.Queue()
        p = ctx.Process(target=make_block, args=(out,))
        p.start()
        p.join()
        made = SharedMemory(out.get())
        print(method, "child block", bytes(made.buf[:4]))
        made.close()
        made.unlink()
    copy = pickle.loads(pickle.dumps(block))
    print(copy.name == block.name, copy.size == block.size, bytes(copy.buf[:5]))
    copy.close()
    block.close()
    block.unlink()
    try:
        SharedMemory(block.name)
    except FileNotFoundError:
        print("FileNotFoundError after unlink")

    named = SharedMemory("dz_test_block_%d" % id(block), create=True, size=8)
    try:
        SharedMemory(named.name, create=True, size=8)
    except FileExistsError:
        print("FileExistsError")
    named.close()
    named.unlink()
    for args in ({"create": True, "size": 0}, {"size": -1}, {}):
        try:
            SharedMemory(**args)
        except ValueError as exc:
            print("ValueError", exc)

    # -- ShareableList ---------------------------------------------------------------------
    items = ShareableList([7, 2.5, "text", b"raw", True, None, -3])
    print(len(items), list(items), items[-1], items[4] is True)
    print(items.index("text"), items.count(7), items.count(None))
    try:
        items.index("nothing")
    except ValueError:
        print("ValueError from index")
    items[1] = 3.25
    items[2] = "t"
    items[5] = 42
    print(list(items))
    try:
        items[3] = b"far too long for the room"
    except ValueError as exc:
        print("ValueError", exc)
    try:
        items[7]
    except IndexError:
        print("IndexError")
    try:
        ShareableList([[1]])
    except (ValueError, TypeError):
        print("nested lists cannot be stored")
    other = ShareableList(name=items.shm.name)
    print(list(other) == list(items))
    other.shm.close()
    for method in ("fork", "spawn"):
        ctx = mp.get_context(method)
        out = ctx.Queue()
        p = ctx.Process(target=edit_list, args=(items, out))
        p.start()
        p.join()
        print(method, out.get(), items[0], items[2])
    print(list(ShareableList([])), ShareableList[int] is not None)
    items.shm.close()
    items.shm.unlink()
