"""Protocol interfaces: the callbacks transports call."""

__all__ = ('BaseProtocol', 'Protocol', 'DatagramProtocol',
           'SubprocessProtocol', 'BufferedProtocol')


class BaseProtocol:
    """Connection callbacks common to every protocol."""

    __slots__ = ()

    def connection_made(self, transport):
        """The connection is up; transport is its channel."""

    def connection_lost(self, exc):
        """The connection is gone; exc is None for a normal close."""

    def pause_writing(self):
        """The transport's write buffer passed its high-water mark."""

    def resume_writing(self):
        """The transport's write buffer drained below its low-water mark."""


class Protocol(BaseProtocol):
    """Stream protocol: data arrives as bytes objects."""

    __slots__ = ()

    def data_received(self, data):
        """Some bytes arrived."""

    def eof_received(self):
        """The other end will send nothing more.  A true result keeps the
        transport open (for writing); otherwise it closes itself."""


class BufferedProtocol(BaseProtocol):
    """Stream protocol that receives into buffers it provides."""

    __slots__ = ()

    def get_buffer(self, sizehint):
        """Return a writable buffer for the next bytes."""

    def buffer_updated(self, nbytes):
        """nbytes were written into the buffer from get_buffer()."""

    def eof_received(self):
        """As Protocol.eof_received()."""


class DatagramProtocol(BaseProtocol):
    """Datagram protocol."""

    __slots__ = ()

    def datagram_received(self, data, addr):
        """A datagram arrived from addr."""

    def error_received(self, exc):
        """A send or receive failed with OSError exc."""


class SubprocessProtocol(BaseProtocol):
    """Protocol of a child process."""

    __slots__ = ()

    def pipe_data_received(self, fd, data):
        """The child wrote data on its stdout (fd 1) or stderr (fd 2)."""

    def pipe_connection_lost(self, fd, exc):
        """One of the child's pipes was closed."""

    def process_exited(self):
        """The child exited."""
