"""HMAC (Keyed-Hashing for Message Authentication), RFC 2104.

Digests named by a str or given as a hashlib constructor are keyed by
_hashlib's native HMAC; any other constructor or PEP 247 module is driven
here through its own hash objects.
"""

import _hashlib
from _hashlib import compare_digest

trans_5C = bytes((x ^ 0x5C) for x in range(256))
trans_36 = bytes((x ^ 0x36) for x in range(256))

# Each HMAC object reports its own digest_size; the module-level name is None.
digest_size = None

__all__ = ['HMAC', 'new', 'digest', 'compare_digest', 'digest_size']


def _native_name(digestmod):
    """The algorithm name _hashlib can key natively, or None."""
    if isinstance(digestmod, str):
        return digestmod.lower()
    name = getattr(digestmod, '__name__', None)
    if isinstance(name, str) and name.startswith('openssl_'):
        return name[len('openssl_'):]
    return None


def _constructor(digestmod):
    if callable(digestmod):
        return digestmod
    if isinstance(digestmod, str):
        return lambda d=b'': _hashlib.new(digestmod, d)
    return lambda d=b'': digestmod.new(d)


class HMAC:
    """A running keyed hash (RFC 2104): feed it with update(), read it with digest()."""
    blocksize = 64  # 512-bit HMAC; can be changed in subclasses.

    __slots__ = ("_hmac", "_inner", "_outer", "block_size", "digest_size")

    def __init__(self, key, msg=None, digestmod=''):
        """Key a new computation: `digestmod` (required) names the digest, or is a
        hash constructor or a module with a new() function."""
        if not isinstance(key, (bytes, bytearray)):
            raise TypeError(f"key: expected bytes or bytearray, but got {type(key).__name__!r}")
        if not digestmod:
            raise TypeError("Missing required parameter 'digestmod'.")
        name = _native_name(digestmod)
        if name is not None:
            self._hmac = _hashlib.hmac_new(key, msg, digestmod=name)
            self._inner = self._outer = None
            self.digest_size = self._hmac.digest_size
            self.block_size = self._hmac.block_size
            return
        self._hmac = None
        cons = _constructor(digestmod)
        self._outer = cons()
        self._inner = cons()
        self.digest_size = self._inner.digest_size
        blocksize = getattr(self._inner, 'block_size', None)
        if blocksize is None or blocksize < 16:
            blocksize = self.blocksize
        if len(key) > blocksize:
            key = cons(key).digest()
        self.block_size = blocksize
        key = bytes(key).ljust(blocksize, b'\0')
        self._outer.update(key.translate(trans_5C))
        self._inner.update(key.translate(trans_36))
        if msg is not None:
            self.update(msg)

    @property
    def name(self):
        if self._hmac is not None:
            return self._hmac.name
        return "hmac-" + self._inner.name

    def update(self, msg):
        """Feed more message bytes."""
        inst = self._hmac or self._inner
        inst.update(msg)

    def copy(self):
        """An independent copy of the computation so far."""
        other = self.__class__.__new__(self.__class__)
        other.digest_size = self.digest_size
        other.block_size = self.block_size
        if self._hmac is not None:
            other._hmac = self._hmac.copy()
            other._inner = other._outer = None
        else:
            other._hmac = None
            other._inner = self._inner.copy()
            other._outer = self._outer.copy()
        return other

    def _current(self):
        if self._hmac is not None:
            return self._hmac
        h = self._outer.copy()
        h.update(self._inner.digest())
        return h

    def digest(self):
        """The HMAC of everything fed so far, as bytes; feeding may go on."""
        return self._current().digest()

    def hexdigest(self):
        """digest() as lower-case hexadecimal text."""
        return self._current().hexdigest()


def new(key, msg=None, digestmod=''):
    """A new HMAC object: HMAC(key, msg, digestmod)."""
    return HMAC(key, msg, digestmod)


def digest(key, msg, digest):
    """The HMAC of `msg` under `key` in one call."""
    name = _native_name(digest)
    if name is not None:
        return _hashlib.hmac_digest(key, msg, name)
    return HMAC(key, msg, digest).digest()
