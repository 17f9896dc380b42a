"""The forkserver start method.

The first start of a process spawns a server: a fresh interpreter joined
to the parent by a socket pair.  For every process started afterwards the
parent sends the server the same payload a spawned child gets (descriptors
go along with SCM_RIGHTS), and the server forks.  The server stays
single-threaded, so its forks are clean.
"""

# Requests go from parent to server as frames on the socket pair:
#   b'<body length> <descriptor count>\n', then, when the count is not
#   zero, one byte that carries the descriptors, then the body.
# The first frame holds the server's settings (sys.path and the modules to
# preload); each later one is a request whose body is the spawn payload and
# whose first descriptor is the write end of a fresh pipe, the child's
# status pipe.  The server ends when it reads end of file instead of a
# frame: the parent closed its end when it stopped the server, or it has
# exited.
#
# The answers travel on two separate paths:
# * the pid: the server forks a watcher per request, and the watcher forks
#   the child and answers b'<pid>\n' on the socket pair (b'0\n' when no
#   child could be made).  The parent sends a request and reads its answer
#   under one lock, so answers cannot cross;
# * the exit code: the watcher waits for the child and writes the code as
#   one native int into the status pipe, then exits.  The parent keeps the
#   read end: it is the Process sentinel (readable once the watcher wrote
#   or died), and `_ExitReader` takes the code from it.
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
import struct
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


_CODE = struct.Struct('i')      # an exit code in the status pipe


class _ExitReader:
    """Takes the child's exit code from the read end of its status pipe."""

    def __init__(self, fd):
        self.fd = fd

    def __call__(self, block):
        if not block:
            ready, _, _ = select.select([self.fd], [], [], 0)
            if not ready:
                return None
        # Reading to end of file (the watcher exits right after writing)
        # leaves the sentinel ready for good, as a sentinel of an ended
        # process must be.
        got = bytearray()
        while True:
            chunk = os.read(self.fd, 64)
            if not chunk:
                break
            got += chunk
        if len(got) < _CODE.size:
            # The watcher vanished without writing: the child's end went
            # unseen, so count the child as failed.
            return 1
        return _CODE.unpack_from(got)[0]


def launch(process):
    """Starts `process` as a child of the fork server (the parent's side)."""
    blob, fds = spawn.payload_for(process)
    status_r, status_w = os.pipe()
    try:
        try:
            with _sending:
                if _link is None or _link.owner != os.getpid():
                    _start_server()
                _send_frame(_link.sock, blob, [status_w] + list(fds))
                answer = _read_line(_link.sock)
        finally:
            os.close(status_w)
        pid = int(answer) if answer is not None else 0
        if pid <= 0:
            raise OSError('the fork server did not start the process')
    except BaseException:
        os.close(status_r)
        raise
    process._pid = pid
    process._sentinel = status_r
    process._waiter = _ExitReader(status_r)


# --- the server --------------------------------------------------------


def _run_child(blob, fds):
    # In the child forked by a watcher: never returns.
    code = 1
    try:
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


def _watch(link, status_fd, blob, fds):
    # In the watcher: forks the child, answers its pid to the parent and
    # later writes its exit code into the status pipe.
    try:
        try:
            pid = os.fork()
        except OSError:
            pid = 0
            link.sendall(b'0\n')
        else:
            if pid == 0:
                link.close()
                os.close(status_fd)
                _run_child(blob, fds)
            link.sendall(b'%d\n' % pid)
        link.close()
        for fd in fds:
            os.close(fd)
        if pid:
            _, status = os.waitpid(pid, 0)
            os.write(status_fd, _CODE.pack(os.waitstatus_to_exitcode(status)))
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
            link.sendall(b'0\n')     # no status pipe: nothing is started
            continue
        status_fd, fds = fds[0], fds[1:]
        try:
            watcher = os.fork()
        except OSError:
            link.sendall(b'0\n')
            watcher = -1
        if watcher == 0:
            _watch(link, status_fd, blob, fds)
        os.close(status_fd)
        for fd in fds:
            os.close(fd)
    os._exit(0)
