"""Secure hashes and message digests.

Every algorithm comes from the interpreter's own digest engine through
_hashlib (md5, sha1, the SHA-2 and SHA-3 families, shake_128, shake_256) and
_blake2 (blake2b, blake2s). Constructors take the initial data as their one
positional argument and the keyword usedforsecurity, which changes nothing.
"""

# The named constructors are the native ones themselves, bound once here;
# _by_name maps each algorithm name to its constructor and is the one list
# the algorithm sets and __all__ are derived from. new() sends blake2 names
# to _blake2 and all others to _hashlib.new; file_digest() feeds a hash in
# fixed-size chunks read straight into one reusable buffer.

import _hashlib
import _blake2

md5 = _hashlib.openssl_md5
sha1 = _hashlib.openssl_sha1
sha224 = _hashlib.openssl_sha224
sha256 = _hashlib.openssl_sha256
sha384 = _hashlib.openssl_sha384
sha512 = _hashlib.openssl_sha512
sha3_224 = _hashlib.openssl_sha3_224
sha3_256 = _hashlib.openssl_sha3_256
sha3_384 = _hashlib.openssl_sha3_384
sha3_512 = _hashlib.openssl_sha3_512
shake_128 = _hashlib.openssl_shake_128
shake_256 = _hashlib.openssl_shake_256
blake2b = _blake2.blake2b
blake2s = _blake2.blake2s

pbkdf2_hmac = _hashlib.pbkdf2_hmac
scrypt = _hashlib.scrypt

_by_name = {
    'md5': md5, 'sha1': sha1,
    'sha224': sha224, 'sha256': sha256, 'sha384': sha384, 'sha512': sha512,
    'sha3_224': sha3_224, 'sha3_256': sha3_256, 'sha3_384': sha3_384,
    'sha3_512': sha3_512, 'shake_128': shake_128, 'shake_256': shake_256,
    'blake2b': blake2b, 'blake2s': blake2s,
}

algorithms_guaranteed = frozenset(_by_name)
# Nothing beyond the guaranteed set is offered, but the set stays mutable.
algorithms_available = set(_by_name)

__all__ = (*_by_name, 'new', 'algorithms_guaranteed', 'algorithms_available',
           'pbkdf2_hmac', 'file_digest', 'scrypt')


def new(name, *args, **kwargs):
    """A hash object of the named algorithm (any case), fed with the optional data."""
    if not isinstance(name, str):
        raise TypeError(f"new() argument 'name' must be str, not {type(name).__name__}")
    lowered = name.lower()
    if lowered == 'blake2b':
        return blake2b(*args, **kwargs)
    if lowered == 'blake2s':
        return blake2s(*args, **kwargs)
    return _hashlib.new(name, *args, **kwargs)


# Bytes asked of each readinto() call in file_digest().
_CHUNK = 1 << 17


def file_digest(fileobj, digest, /):
    """Hash the rest of a binary file object opened for reading.

    digest is an algorithm name for new() or a callable returning a fresh
    hash object; the hash object is returned after being fed every byte
    from the file's current position to its end."""
    readinto = getattr(fileobj, "readinto", None)
    readable = getattr(fileobj, "readable", None)
    if readinto is None or readable is None or not readable():
        raise ValueError(f"file_digest() needs a binary file open for reading, "
                         f"not {fileobj!r}")
    hasher = new(digest) if isinstance(digest, str) else digest()
    feed = hasher.update
    window = memoryview(bytearray(_CHUNK))
    # readinto() gives 0 at the end of the file and None when a non-blocking
    # file has nothing ready; both end the loop.
    while got := readinto(window):
        feed(window[:got])
    if got is None:
        raise BlockingIOError("file_digest() needs a blocking file: "
                              "readinto() returned None")
    return hasher
