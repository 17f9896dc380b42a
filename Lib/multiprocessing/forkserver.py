"""The forkserver start method.

The first start of a process spawns a server: a fresh interpreter that
listens on a Unix socket in a private temporary directory.  For every
process started afterwards the parent connects, sends the same payload a
spawned child gets (descriptors go along with SCM_RIGHTS), and the server
forks.  The server stays single-threaded, so its forks are clean.
"""

# Per request the server forks a watcher; the watcher forks the child and
# waits for it.  Over the request's socket the watcher reports the child's
# pid and, when the child has ended, its exit code: that socket is the
# parent's sentinel, and the second report is what `_ExitReader` reads.
# The server ignores SIGCHLD, so watchers are reaped by the kernel.
#
# The server ends when the pipe from the parent that spawned it reaches
# end of file, that is when that parent has exited.

import array
import atexit
import os
import select
import signal
import socket
import struct
import sys

from multiprocessing import spawn

__all__ = ['set_forkserver_preload', 'launch', 'serve']

_WORD = struct.Struct('!q')
_MAX_FDS = 256

_preload = []
_server = None        # (owner pid, socket path, pid of the server, parent's end of the alive pipe)


def set_forkserver_preload(module_names):
    """Modules the server imports before it forks any child."""
    if not all(isinstance(name, str) for name in module_names):
        raise TypeError('module_names must be a list of strings')
    _preload[:] = module_names


def _start_server():
    global _server
    import _posixsubprocess
    import tempfile
    where = tempfile.mkdtemp(prefix='dz-forkserver-')
    path = os.path.join(where, 'door')
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(path)
        os.chmod(path, 0o600)
        listener.listen(64)
        alive_r, alive_w = os.pipe()
        program = ('import multiprocessing.forkserver as f\n'
                   'f.serve(%d, %d, %r, %r)\n' % (listener.fileno(), alive_r,
                                                  list(_preload), list(sys.path)))
        boot_r, boot_w = os.pipe()
        os.write(boot_w, program.encode())
        os.close(boot_w)
        exe = os.fsencode(spawn.get_executable())
        report_r, report_w = os.pipe()
        try:
            pid = _posixsubprocess.fork_exec(
                [exe], [exe], True, tuple(sorted((listener.fileno(), alive_r, report_w))),
                None, None, boot_r, -1, -1, -1, -1, -1, report_r, report_w,
                True, False, -1, None, None, None, -1, None)
        finally:
            os.close(report_w)
            os.close(boot_r)
            os.close(alive_r)
        failure = os.read(report_r, 4096)
        os.close(report_r)
        if failure:
            raise OSError('cannot start the fork server: %s' % failure.decode(errors='replace'))
    finally:
        listener.close()
    _server = (os.getpid(), path, pid, alive_w)
    # A forked child ends with os._exit(): it stops its server from the
    # process module's exit hooks rather than from atexit.
    owned = _server
    stop = lambda: _stop_server(owned, where)
    atexit.register(stop)
    from multiprocessing import process as _proc
    _proc._exit_hooks.append(stop)


def _stop_server(server, where):
    global _server
    owner, path, pid, alive_w = server
    if owner != os.getpid() or _server is not server:
        return             # another process's server, or stopped already
    _server = None
    os.close(alive_w)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    try:
        os.unlink(path)
        os.rmdir(where)
    except OSError:
        pass


def _read_exactly(fd, size):
    data = b''
    while len(data) < size:
        chunk = os.read(fd, size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


class _ExitReader:
    """Reads the exit code the watcher sends over the sentinel socket."""

    def __init__(self, process):
        self.process = process

    def __call__(self, block):
        fd = self.process._sentinel
        if not block:
            ready, _, _ = select.select([fd], [], [], 0)
            if not ready:
                return None
        data = _read_exactly(fd, _WORD.size)
        if data is None:
            return 255          # the watcher died: the child's fate is unknown
        # The watcher closes the socket right after the report; waiting for
        # that end of file leaves the sentinel ready for good, as a
        # sentinel of an ended process must be.
        while os.read(fd, 64):
            pass
        return _WORD.unpack(data)[0]


def launch(process):
    """Starts `process` as a child of the fork server (the parent's side)."""
    if _server is None or _server[0] != os.getpid():
        _start_server()
    blob, fds = spawn.payload_for(process)
    if len(fds) > _MAX_FDS:
        raise ValueError('too many descriptors to hand to a child')
    door = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        door.connect(_server[1])
        head = _WORD.pack(len(blob)) + _WORD.pack(len(fds))
        extra = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array('i', fds))] if fds else []
        door.sendmsg([head], extra)
        door.sendall(blob)
        data = _read_exactly(door.fileno(), _WORD.size)
        if data is None:
            raise OSError('the fork server did not start the process')
    except BaseException:
        door.close()
        raise
    process._pid = _WORD.unpack(data)[0]
    process._sentinel = door.detach()
    process._waiter = _ExitReader(process)


# --- the server --------------------------------------------------------


def _take_request(conn):
    head, ancillary, _, _ = conn.recvmsg(2 * _WORD.size, socket.CMSG_SPACE(_MAX_FDS * 4))
    while len(head) < 2 * _WORD.size:
        more = conn.recv(2 * _WORD.size - len(head))
        if not more:
            raise EOFError
        head += more
    fds = array.array('i')
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.frombytes(data[:len(data) - len(data) % fds.itemsize])
    size = _WORD.unpack(head[:_WORD.size])[0]
    parts = []
    while size:
        chunk = conn.recv(min(size, 1 << 20))
        if not chunk:
            raise EOFError
        parts.append(chunk)
        size -= len(chunk)
    return b''.join(parts), list(fds)


def _watch(conn, blob, fds):
    # The watcher: forks the child, reports its pid, waits, reports its end.
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            conn.close()
            code = spawn.run_payload(blob, fds)
        except SystemExit as exc:
            code = exc.code if isinstance(exc.code, int) else (0 if exc.code is None else 1)
        except BaseException:
            import traceback
            traceback.print_exc()
        finally:
            for stream in (sys.stdout, sys.stderr):
                try:
                    stream.flush()
                except Exception:
                    pass
            os._exit(code & 0xFF)
    for fd in fds:
        os.close(fd)
    try:
        conn.sendall(_WORD.pack(pid))
        _, status = os.waitpid(pid, 0)
        conn.sendall(_WORD.pack(os.waitstatus_to_exitcode(status)))
    finally:
        os._exit(0)


def serve(listen_fd, alive_fd, preload, path):
    """The server's loop (runs in the spawned server process)."""
    sys.path[:] = path
    for name in preload:
        try:
            __import__(name)
        except Exception:
            pass
    try:
        sys.stdin.close()
    except Exception:
        pass
    sys.stdin = open(os.devnull)
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    listener = socket.socket(fileno=listen_fd)
    while True:
        ready, _, _ = select.select([listener, alive_fd], [], [])
        if alive_fd in ready:
            break
        try:
            conn, _ = listener.accept()
        except OSError:
            continue
        try:
            blob, fds = _take_request(conn)
        except (OSError, EOFError, ValueError):
            conn.close()
            continue
        pid = os.fork()
        if pid == 0:
            listener.close()
            os.close(alive_fd)
            _watch(conn, blob, fds)
        conn.close()
        for fd in fds:
            os.close(fd)
    os._exit(0)
