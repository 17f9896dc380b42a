"""Keyed-hash message authentication codes (HMAC, RFC 2104)."""

# Layout: an HMAC object delegates all work to one "engine" stored in its
# only slot, `_engine`.  The engine is either
#   * a native _hashlib.HMAC, used whenever _hashlib can key the digest
#     (digestmod given by name, or one of _hashlib's own constructors), or
#   * a _KeyedPair, the RFC 2104 construction in Python over two hash
#     objects made by any other constructor or PEP 247 module.
# Both kinds answer update/digest/hexdigest/copy and carry name,
# digest_size and block_size, so HMAC needs no branches of its own.
# The one-shot digest() goes straight to _hashlib.hmac_digest when it can.

import _hashlib
from _hashlib import UnsupportedDigestmodError

try:
    from _hashlib import compare_digest
except ImportError:
    from _operator import _compare_digest as compare_digest

__all__ = ["new", "digest", "compare_digest", "HMAC"]

# Module attribute kept for PEP 247: HMAC sizes depend on the digest.
digest_size = None

# Block size assumed for a digest object that reports no usable one: RFC
# 2104's B for the hashes it names (or the digest size, when larger). A
# reported block_size is used when a hashed long key fits in it, that is
# when it is at least the digest size.
_FALLBACK_BLOCK = 64

_NO_DIGESTMOD = "Missing required parameter 'digestmod'."


def _xor_with(key, byte):
    """Return `key` with every byte XORed with `byte` (done as one integer)."""
    size = len(key)
    mask = int.from_bytes(bytes((byte,)) * size, "big")
    return (int.from_bytes(key, "big") ^ mask).to_bytes(size, "big")


class _KeyedPair:
    """RFC 2104 over two running hash objects from an arbitrary constructor."""

    __slots__ = ("inner", "outer", "name", "digest_size", "block_size")

    @classmethod
    def keyed(cls, make, key):
        inner = make()
        outer = make()
        width = getattr(inner, "block_size", None)
        size = inner.digest_size
        if not isinstance(width, int) or width < max(size, 1):
            import warnings
            fallback = max(_FALLBACK_BLOCK, size)
            warnings.warn(f"digest block_size {width!r} cannot hold a "
                          f"{size}-byte key; HMAC uses {fallback}",
                          RuntimeWarning, skip_file_prefixes=(__file__,))
            width = fallback
        if len(key) > width:
            key = make(key).digest()
        key = bytes(key) + bytes(width - len(key))
        inner.update(_xor_with(key, 0x36))
        outer.update(_xor_with(key, 0x5C))
        return cls(inner, outer, f"hmac-{inner.name}", size, width)

    def __init__(self, inner, outer, name, size, width):
        self.inner = inner
        self.outer = outer
        self.name = name
        self.digest_size = size
        self.block_size = width

    def update(self, msg):
        self.inner.update(msg)

    def copy(self):
        return _KeyedPair(self.inner.copy(), self.outer.copy(), self.name,
                          self.digest_size, self.block_size)

    def digest(self):
        # Finish on copies so the running state can take more data.
        closing = self.outer.copy()
        closing.update(self.inner.digest())
        return closing.digest()

    def hexdigest(self):
        return self.digest().hex()


def _constructor_of(digestmod):
    """Return the hash constructor a non-name digestmod stands for, or None
    when it is a name or neither callable nor a PEP 247 module."""
    if isinstance(digestmod, str):
        return None
    if callable(digestmod):
        return digestmod
    return getattr(digestmod, "new", None)


def _engine_for(key, msg, digestmod):
    """Build the engine for `digestmod`, preferring _hashlib's native one."""
    try:
        return _hashlib.hmac_new(key, msg, digestmod=digestmod)
    except UnsupportedDigestmodError:
        # A name _hashlib refuses is refused for good; another object may
        # still be a usable constructor or module.
        make = _constructor_of(digestmod)
        if make is None:
            raise
    engine = _KeyedPair.keyed(make, key)
    if msg is not None:
        engine.update(msg)
    return engine


class HMAC:
    """A running HMAC computation; create it with hmac.new()."""

    __slots__ = ("_engine",)

    def __init__(self, key, msg=None, digestmod=""):
        """Key the computation with `key` (bytes or bytearray) and feed it msg.

        digestmod is required: a hashlib algorithm name, a hash constructor
        or a PEP 247 module.
        """
        if not isinstance(key, (bytes, bytearray)):
            raise TypeError(f"key: expected bytes or bytearray, "
                            f"but got {type(key).__name__!r}")
        if not digestmod:
            raise TypeError(_NO_DIGESTMOD)
        self._engine = _engine_for(key, msg, digestmod)

    @property
    def name(self):
        return self._engine.name

    @property
    def digest_size(self):
        return self._engine.digest_size

    @property
    def block_size(self):
        return self._engine.block_size

    def update(self, msg):
        """Feed msg (bytes-like) into the computation."""
        self._engine.update(msg)

    def copy(self):
        """Return an independent HMAC with the same state."""
        twin = object.__new__(type(self))
        twin._engine = self._engine.copy()
        return twin

    def digest(self):
        """Return the MAC of the data so far as bytes; more data may follow."""
        return self._engine.digest()

    def hexdigest(self):
        """Return the MAC of the data so far as hexadecimal text."""
        return self._engine.hexdigest()


def new(key, msg=None, digestmod=""):
    """Return a new HMAC object keyed with `key` over the digest `digestmod`."""
    return HMAC(key, msg, digestmod)


def digest(key, msg, digest):
    """Return the HMAC of msg under key with the digest `digest`, in one call."""
    try:
        return _hashlib.hmac_digest(key, msg, digest)
    except UnsupportedDigestmodError:
        make = _constructor_of(digest)
        if make is None:
            raise
    engine = _KeyedPair.keyed(make, key)
    engine.update(msg)
    return engine.digest()
