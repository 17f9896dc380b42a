"""Random numbers and tokens fit for passwords, keys and session secrets.

Everything here draws from the operating system's entropy source, never
from the seeded generator of the random module.
"""

# Layout: tokens come straight from os.urandom; the integer helpers share
# one module-level random.SystemRandom instance (`_os_random`), which also
# reads os.urandom but does the bit bookkeeping.  randbelow is rejection
# sampling over getrandbits, so every value below the bound is equally
# likely; choice is built on it.  Constant-time comparison is the native
# one from _hashlib, so importing this module does not load hmac.

import os
from binascii import b2a_base64
from random import SystemRandom

try:
    from _hashlib import compare_digest
except ImportError:
    from _operator import _compare_digest as compare_digest

__all__ = ["token_bytes", "token_hex", "token_urlsafe", "randbelow", "randbits",
           "choice", "SystemRandom", "compare_digest"]

# Bytes of randomness a token gets when the caller names no size.
DEFAULT_ENTROPY = 32

_os_random = SystemRandom()

# Standard base64 letters "+" and "/" become the URL-safe "-" and "_".
_TO_URL_ALPHABET = bytes.maketrans(b"+/", b"-_")


def token_bytes(nbytes=None):
    """Return nbytes random bytes (DEFAULT_ENTROPY of them when None)."""
    return os.urandom(DEFAULT_ENTROPY if nbytes is None else nbytes)


def token_hex(nbytes=None):
    """Return a random text of 2 * nbytes lower-case hexadecimal digits."""
    return token_bytes(nbytes).hex()


def token_urlsafe(nbytes=None):
    """Return nbytes random bytes as unpadded URL-safe base64 text."""
    text = b2a_base64(token_bytes(nbytes), newline=False)
    return text.rstrip(b"=").translate(_TO_URL_ALPHABET).decode("ascii")


def randbits(k):
    """Return a random int of k bits, 0 <= value < 2**k."""
    return _os_random.getrandbits(k)


def randbelow(exclusive_upper_bound):
    """Return a random int in range(exclusive_upper_bound)."""
    bound = exclusive_upper_bound
    if bound <= 0:
        raise ValueError("Upper bound must be positive.")
    width = bound.bit_length()
    draw = _os_random.getrandbits
    # Draws of `width` bits land below the bound more than half the time,
    # so the loop ends after two rounds on average.
    while True:
        value = draw(width)
        if value < bound:
            return value


def choice(seq):
    """Return a random element of the non-empty sequence seq."""
    count = len(seq)
    if not count:
        raise IndexError("Cannot choose from an empty sequence")
    return seq[randbelow(count)]
