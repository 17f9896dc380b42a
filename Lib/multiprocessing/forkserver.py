"""The forkserver start method.

The first start of a process spawns a server: a fresh interpreter joined
to the parent by a socket pair.  For every process started afterwards the
parent sends the server the same payload a spawned child gets (descriptors
go along with SCM_RIGHTS), and the server forks.  The server stays
single-threaded, so its forks are clean.
"""

# Everything between parent and server is a frame on the socket pair:
#   b'<body length> <descriptor count>\n', then, when the count is not
#   zero, one byte that carries the descriptors, then the body.
# The first frame holds the server's settings (sys.path and the modules to
# preload); each later one is a request whose first descriptor is one end
# of a new socket pair (the request's line) and whose body is the spawn
# payload.  The server ends when it reads end of file instead of a frame:
# the parent closed its end when it stopped the server, or it has exited.
#
# Per request the server forks a watcher; the watcher forks the child,
# writes b'<pid>\n' on the request's line, waits for the child and writes
# b'<exit code>\n'.  The parent's end of that line is the Process sentinel;
# `_Outcome` reads the second line from it.
#
# The server keeps SIGINT blocked, so that Ctrl-C at the terminal cannot
# break it in the middle of a frame; the children unblock it and get
# KeyboardInterrupt as children of the other start methods do.

import array
import atexit
import os
import pickle
import select
import signal
import socket
import sys
import threading

from multiprocessing import spawn

__all__ = ['set_forkserver_preload', 'launch', 'serve']

_preload = []
_link = None          # the running server as seen by its owner (a _Link)
_sending = threading.Lock()   # one frame at a time on the link


def _fresh_lock_in_child():
    # A fork may copy the lock while another thread holds it.
    global _sending
    _sending = threading.Lock()


os.register_at_fork(after_in_child=_fresh_lock_in_child)


def set_forkserver_preload(module_names):
    """Modules the server imports before it forks any child."""
    if not all(isinstance(name, str) for name in module_names):
        raise TypeError('module_names must be a list of strings')
    _preload[:] = module_names


# --- frames ------------------------------------------------------------


def _send_frame(sock, body, fds=()):
    sock.sendall(b'%d %d\n' % (len(body), len(fds)))
    if fds:
        sock.sendmsg([b'\0'], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                                array.array('i', fds))])
    sock.sendall(body)


def _read_line(sock):
    # Byte by byte: nothing after the newline may be taken, since the next
    # byte can carry descriptors.  None at end of file.
    got = bytearray()
    while not got.endswith(b'\n'):
        byte = sock.recv(1)
        if not byte:
            if got:
                raise EOFError('a frame ended early')
            return None
        got += byte
    return bytes(got)


def _recv_frame(sock):
    """(body, descriptors) of the next frame, or None at end of file."""
    line = _read_line(sock)
    if line is None:
        return None
    size, count = (int(field) for field in line.split())
    fds = array.array('i')
    if count:
        _, extra, _, _ = sock.recvmsg(1, socket.CMSG_SPACE(count * fds.itemsize))
        for level, kind, data in extra:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                fds.frombytes(data[:len(data) - len(data) % fds.itemsize])
    body = bytearray()
    while len(body) < size:
        chunk = sock.recv(min(size - len(body), 1 << 20))
        if not chunk:
            raise EOFError('a frame ended early')
        body += chunk
    return bytes(body), list(fds)


# --- the parent's side -------------------------------------------------


class _Link:
    """The owner's handle on its server."""

    def __init__(self, sock, pid):
        self.sock = sock
        self.pid = pid
        self.owner = os.getpid()

    def close(self):
        global _link
        if self.owner != os.getpid() or _link is not self:
            return             # another process's server, or closed already
        _link = None
        self.sock.close()
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass


def _start_server():
    global _link
    import _posixsubprocess
    mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        program = ('import multiprocessing.forkserver as f\n'
                   'f.serve(%d)\n' % theirs.fileno())
        boot_r, boot_w = os.pipe()
        os.write(boot_w, program.encode())
        os.close(boot_w)
        exe = os.fsencode(spawn.get_executable())
        report_r, report_w = os.pipe()
        try:
            pid = _posixsubprocess.fork_exec(
                [exe], [exe], True, tuple(sorted((theirs.fileno(), report_w))),
                None, None, boot_r, -1, -1, -1, -1, -1, report_r, report_w,
                True, False, -1, None, None, None, -1, None)
        finally:
            os.close(report_w)
            os.close(boot_r)
        failure = os.read(report_r, 4096)
        os.close(report_r)
        if failure:
            mine.close()
            raise OSError('cannot start the fork server: %s' % failure.decode(errors='replace'))
    finally:
        theirs.close()
    _send_frame(mine, pickle.dumps((list(sys.path), list(_preload))))
    _link = link = _Link(mine, pid)
    # A forked child ends with os._exit(): it stops its server from the
    # process module's exit hooks rather than from atexit.
    atexit.register(link.close)
    from multiprocessing import process as _proc
    _proc._exit_hooks.append(link.close)


class _Outcome:
    """Gives the exit code the watcher writes on the request's line."""

    def __init__(self, fd, pending):
        self.fd = fd
        self.pending = pending        # bytes read after the pid line

    def __call__(self, block):
        if b'\n' not in self.pending and not block:
            ready, _, _ = select.select([self.fd], [], [], 0)
            if not ready:
                return None
        # The watcher closes its end right after the report: reading to end
        # of file leaves the sentinel ready for good, as a sentinel of an
        # ended process must be.
        text = self.pending
        while True:
            chunk = os.read(self.fd, 64)
            if not chunk:
                break
            text += chunk
        self.pending = b''
        line, newline, _ = text.partition(b'\n')
        if not newline:
            # The watcher vanished without a report: the child's end went
            # unseen, so count the child as failed.
            return 1
        return int(line)


def launch(process):
    """Starts `process` as a child of the fork server (the parent's side)."""
    blob, fds = spawn.payload_for(process)
    mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        try:
            with _sending:
                if _link is None or _link.owner != os.getpid():
                    _start_server()
                _send_frame(_link.sock, blob, [theirs.fileno()] + list(fds))
        finally:
            theirs.close()
        text = b''
        while b'\n' not in text:
            chunk = mine.recv(64)
            if not chunk:
                raise OSError('the fork server did not start the process')
            text += chunk
    except BaseException:
        mine.close()
        raise
    line, _, rest = text.partition(b'\n')
    process._pid = int(line)
    process._sentinel = mine.detach()
    process._waiter = _Outcome(process._sentinel, rest)


# --- the server --------------------------------------------------------


def _run_child(line, blob, fds):
    # In the child forked by a watcher: never returns.
    code = 1
    try:
        line.close()
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})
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


def _watch(line, blob, fds):
    # In the watcher: forks the child, reports its pid and later its end.
    try:
        pid = os.fork()
        if pid == 0:
            _run_child(line, blob, fds)
        for fd in fds:
            os.close(fd)
        line.sendall(b'%d\n' % pid)
        _, status = os.waitpid(pid, 0)
        line.sendall(b'%d\n' % os.waitstatus_to_exitcode(status))
    finally:
        os._exit(0)


def _reap_watchers():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def serve(link_fd):
    """The server's loop (runs in the spawned server process)."""
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    link = socket.socket(fileno=link_fd)
    try:
        sys.stdin.close()
    except Exception:
        pass
    sys.stdin = open(os.devnull)
    settings = _recv_frame(link)
    if settings is None:
        os._exit(0)
    path, preload = pickle.loads(settings[0])
    sys.path[:] = path
    for name in preload:
        try:
            __import__(name)
        except Exception:
            pass
    while True:
        try:
            frame = _recv_frame(link)
        except (OSError, EOFError, ValueError):
            break
        if frame is None:
            break
        blob, fds = frame
        _reap_watchers()
        if not fds:
            continue
        line = socket.socket(fileno=fds[0])
        fds = fds[1:]
        if os.fork() == 0:
            link.close()
            _watch(line, blob, fds)
        line.close()
        for fd in fds:
            os.close(fd)
    os._exit(0)
