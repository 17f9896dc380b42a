"""Universally unique identifiers (RFC 9562).

UUID objects are immutable 128-bit values with the usual text, byte and
field views.  uuid1() .. uuid8() make identifiers of each version; uuid3()
and uuid5() are name based and therefore reproducible.
"""

import builtins
import os
from enum import Enum

__all__ = ['UUID', 'SafeUUID', 'getnode', 'uuid1', 'uuid3', 'uuid4', 'uuid5',
           'uuid6', 'uuid7', 'uuid8', 'NAMESPACE_DNS', 'NAMESPACE_URL',
           'NAMESPACE_OID', 'NAMESPACE_X500', 'NIL', 'MAX', 'RESERVED_NCS',
           'RFC_4122', 'RESERVED_MICROSOFT', 'RESERVED_FUTURE']

RESERVED_NCS = 'reserved for NCS compatibility'
RFC_4122 = 'specified in RFC 4122'
RESERVED_MICROSOFT = 'reserved for Microsoft compatibility'
RESERVED_FUTURE = 'reserved for future definition'

_ALL_ONES_128 = (1 << 128) - 1
_NODE_MASK = (1 << 48) - 1

# 100-ns ticks between 1582-10-15 (the Gregorian reform, where version 1
# and 6 timestamps start) and 1970-01-01.
_TICKS_BEFORE_UNIX_EPOCH = 122192928000000000

# (name, width in bits) of each entry of UUID.fields.
_FIELD_WIDTHS = (32, 16, 16, 8, 8, 48)


class SafeUUID(Enum):
    """Whether the platform generated a uuid1() in a multiprocessing-safe way."""
    safe = 0
    unsafe = -1
    unknown = None


def _with_version(value, version):
    """value with the RFC variant bits and the given version number."""
    if not 1 <= version <= 8:
        raise ValueError('illegal version number')
    value = (value & ~(0xc000 << 48)) | (0x8000 << 48)
    return (value & ~(0xf000 << 64)) | (version << 76)


def _swap_le(raw):
    """Convert between the big-endian and mixed-endian 16-byte forms."""
    return raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]


class UUID:
    """A UUID; build it from exactly one of hex, bytes, bytes_le, fields
    or int, optionally forcing a version."""

    __slots__ = ('int', 'is_safe', '__weakref__')

    def __init__(self, hex=None, bytes=None, bytes_le=None, fields=None,
                 int=None, version=None, *, is_safe=SafeUUID.unknown):
        given = [arg is not None for arg in (hex, bytes, bytes_le, fields, int)]
        if given.count(True) != 1:
            raise TypeError('one of the hex, bytes, bytes_le, fields, '
                            'or int arguments must be given')
        if hex is not None:
            text = hex.strip('{}').replace('-', '')
            for prefix in ('urn:', 'uuid:'):
                if text.startswith(prefix):
                    text = text[len(prefix):]
            if len(text) != 32:
                raise ValueError('badly formed hexadecimal UUID string')
            if text.strip('0123456789abcdefABCDEF'):
                raise ValueError('badly formed hexadecimal UUID string')
            value = builtins.int(text, 16)
        elif bytes_le is not None:
            if len(bytes_le) != 16:
                raise ValueError('bytes_le is not a 16-char string')
            value = builtins.int.from_bytes(_swap_le(builtins.bytes(bytes_le)), 'big')
        elif bytes is not None:
            if len(bytes) != 16:
                raise ValueError('bytes is not a 16-char string')
            value = builtins.int.from_bytes(bytes, 'big')
        elif fields is not None:
            if len(fields) != 6:
                raise ValueError('fields is not a 6-tuple')
            value = 0
            for position, (field, width) in enumerate(zip(fields, _FIELD_WIDTHS), 1):
                if not 0 <= field < (1 << width):
                    raise ValueError('field %d out of range (need a %d-bit value)'
                                     % (position, width))
                value = (value << width) | field
        else:
            if not 0 <= int <= _ALL_ONES_128:
                raise ValueError('int is out of range (need a 128-bit value)')
            value = int
        if version is not None:
            value = _with_version(value, version)
        object.__setattr__(self, 'int', value)
        object.__setattr__(self, 'is_safe', is_safe)

    def __setattr__(self, name, value):
        raise TypeError('UUID objects are immutable')

    def __getstate__(self):
        state = {'int': self.int}
        if self.is_safe is not SafeUUID.unknown:
            state['is_safe'] = self.is_safe.value
        return state

    def __setstate__(self, state):
        object.__setattr__(self, 'int', state['int'])
        object.__setattr__(self, 'is_safe', SafeUUID(state['is_safe'])
                           if 'is_safe' in state else SafeUUID.unknown)

    # -- comparison --------------------------------------------------------

    def __eq__(self, other):
        if isinstance(other, UUID):
            return self.int == other.int
        return NotImplemented

    def __lt__(self, other):
        if isinstance(other, UUID):
            return self.int < other.int
        return NotImplemented

    def __gt__(self, other):
        if isinstance(other, UUID):
            return self.int > other.int
        return NotImplemented

    def __le__(self, other):
        if isinstance(other, UUID):
            return self.int <= other.int
        return NotImplemented

    def __ge__(self, other):
        if isinstance(other, UUID):
            return self.int >= other.int
        return NotImplemented

    def __hash__(self):
        return hash(self.int)

    def __int__(self):
        return self.int

    # -- text --------------------------------------------------------------

    def __repr__(self):
        return '%s(%r)' % (type(self).__name__, str(self))

    def __str__(self):
        digits = '%032x' % self.int
        return '-'.join((digits[:8], digits[8:12], digits[12:16],
                         digits[16:20], digits[20:]))

    @property
    def hex(self):
        return '%032x' % self.int

    @property
    def urn(self):
        return 'urn:uuid:' + str(self)

    # -- binary forms and fields -------------------------------------------

    @property
    def bytes(self):
        return self.int.to_bytes(16, 'big')

    @property
    def bytes_le(self):
        return _swap_le(self.bytes)

    @property
    def fields(self):
        return (self.time_low, self.time_mid, self.time_hi_version,
                self.clock_seq_hi_variant, self.clock_seq_low, self.node)

    @property
    def time_low(self):
        return self.int >> 96

    @property
    def time_mid(self):
        return (self.int >> 80) & 0xffff

    @property
    def time_hi_version(self):
        return (self.int >> 64) & 0xffff

    @property
    def clock_seq_hi_variant(self):
        return (self.int >> 56) & 0xff

    @property
    def clock_seq_low(self):
        return (self.int >> 48) & 0xff

    @property
    def clock_seq(self):
        return ((self.clock_seq_hi_variant & 0x3f) << 8) | self.clock_seq_low

    @property
    def node(self):
        return self.int & _NODE_MASK

    @property
    def time(self):
        """The timestamp: 60 bits of 100-ns ticks for versions 1 and 6,
        48 bits of Unix milliseconds for version 7."""
        version = self.version
        if version == 6:
            return ((self.time_low << 28) | (self.time_mid << 12)
                    | (self.time_hi_version & 0x0fff))
        if version == 7:
            return self.int >> 80
        return (((self.time_hi_version & 0x0fff) << 48)
                | (self.time_mid << 32) | self.time_low)

    @property
    def variant(self):
        top = self.int >> 61
        if not top & 0b100:
            return RESERVED_NCS
        if not top & 0b010:
            return RFC_4122
        if not top & 0b001:
            return RESERVED_MICROSOFT
        return RESERVED_FUTURE

    @property
    def version(self):
        if self.variant == RFC_4122:
            return (self.int >> 76) & 0xf
        return None


# ---------------------------------------------------------------------------
# The node (hardware address) for time-based identifiers

_cached_node = None


def _random_bits(count):
    return builtins.int.from_bytes(os.urandom((count + 7) // 8), 'big') & ((1 << count) - 1)


def getnode():
    """The 48-bit hardware address as an integer; a random number with the
    multicast bit set when no stable address can be found."""
    global _cached_node
    if _cached_node is None:
        node = None
        try:
            import _uuid
            if _uuid.has_stable_extractable_node:
                node = builtins.int.from_bytes(_uuid.generate_time_safe()[0][10:], 'big')
        except (ImportError, AttributeError):
            pass
        if node is None:
            node = _random_bits(48) | (1 << 40)
        _cached_node = node
    return _cached_node


# ---------------------------------------------------------------------------
# Generators

# Timestamps of uuid1() and uuid6().  While the clock does not go back they
# strictly increase: a reading that is not past the last stamp handed out
# (calls within one tick of a coarse clock) gets that stamp plus one.  A
# reading earlier than the one before it (a clock set back, or a faked one)
# is used as it is, so the stamp shows the time the clock gives; the
# random clock sequence keeps such identifiers apart.
_previous_reading = -1
_previous_stamp = -1


def _gregorian_ticks():
    """A 60-bit count of 100-ns ticks since 1582-10-15, from time.time_ns()."""
    global _previous_reading, _previous_stamp
    import time
    reading = time.time_ns() // 100 + _TICKS_BEFORE_UNIX_EPOCH
    stamp = reading
    if _previous_reading <= reading <= _previous_stamp:
        stamp = _previous_stamp + 1
    _previous_reading = reading
    _previous_stamp = stamp
    return stamp & ((1 << 60) - 1)


# A generator of whole version-1 identifiers that uuid1() uses, when set,
# for calls that leave node and clock_seq to it.  It is looked up at each
# call, so code may replace it: a callable returning (16 bytes, safety),
# where safety is one of the SafeUUID values (None when unknown), or None
# to have uuid1() build the identifier from time.time_ns(), a random clock
# sequence and getnode().  Clock-faking libraries set it to None so that
# their clock shows in the timestamp.  None is also the default.
_generate_time_safe = None


def uuid1(node=None, clock_seq=None):
    """A UUID from the host ID (getnode() unless given), a sequence number
    and the current time."""
    generator = _generate_time_safe
    if generator is None or node is not None or clock_seq is not None:
        return _uuid1_from_clock(node, clock_seq)
    raw, safety = generator()
    return UUID(bytes=raw, is_safe=SafeUUID(safety))


def _uuid1_from_clock(node, clock_seq):
    ticks = _gregorian_ticks()
    if clock_seq is None:
        clock_seq = _random_bits(14)
    if node is None:
        node = getnode()
    return UUID(fields=(ticks & 0xffffffff, (ticks >> 32) & 0xffff,
                        (ticks >> 48) & 0x0fff, (clock_seq >> 8) & 0x3f,
                        clock_seq & 0xff, node & _NODE_MASK), version=1)


def _name_hash(algorithm, namespace, name):
    import hashlib
    if isinstance(name, str):
        name = name.encode('utf-8')
    digest = hashlib.new(algorithm, namespace.bytes + name,
                         usedforsecurity=False).digest()
    return digest[:16]


def uuid3(namespace, name):
    """A UUID from the MD5 hash of a namespace UUID and a name."""
    return UUID(bytes=_name_hash('md5', namespace, name), version=3)


def uuid4():
    """A random UUID."""
    return UUID(bytes=os.urandom(16), version=4)


def uuid5(namespace, name):
    """A UUID from the SHA-1 hash of a namespace UUID and a name."""
    return UUID(bytes=_name_hash('sha1', namespace, name), version=5)


def uuid6(node=None, clock_seq=None):
    """A time-ordered UUID: uuid1()'s timestamp with its most significant
    bits first; node and clock_seq are random unless given."""
    ticks = _gregorian_ticks()
    if clock_seq is None:
        clock_seq = _random_bits(14)
    if node is None:
        node = _random_bits(48)
    value = ((ticks >> 12) << 80) | ((ticks & 0x0fff) << 64)
    value |= ((clock_seq & 0x3fff) << 48) | (node & _NODE_MASK)
    return UUID(int=value, version=6)


# uuid7() keeps the last millisecond and a 42-bit counter below it, so
# identifiers made in the same millisecond still sort in creation order.
_uuid7_last_ms = -1
_uuid7_counter = 0
_UUID7_COUNTER_TOP = (1 << 42) - 1


def uuid7():
    """A UUID from the Unix time in milliseconds and random bits, increasing
    within a process."""
    global _uuid7_last_ms, _uuid7_counter
    import time
    ms = time.time_ns() // 1000000
    if ms > _uuid7_last_ms:
        # Start low enough that many increments fit in this millisecond.
        _uuid7_counter = _random_bits(41)
    else:
        ms = _uuid7_last_ms
        _uuid7_counter += 1
        if _uuid7_counter > _UUID7_COUNTER_TOP:
            ms += 1
            _uuid7_counter = _random_bits(41)
    _uuid7_last_ms = ms
    counter = _uuid7_counter
    value = ((ms & _NODE_MASK) << 80) | ((counter >> 30) << 64)
    value |= ((counter & 0x3fffffff) << 32) | _random_bits(32)
    return UUID(int=value, version=7)


def uuid8(a=None, b=None, c=None):
    """A custom UUID from a (48 bits), b (12 bits) and c (62 bits); random
    where not given."""
    if a is None:
        a = _random_bits(48)
    if b is None:
        b = _random_bits(12)
    if c is None:
        c = _random_bits(62)
    value = ((a & _NODE_MASK) << 80) | ((b & 0x0fff) << 64) | (c & ((1 << 62) - 1))
    return UUID(int=value, version=8)


NAMESPACE_DNS = UUID('6ba7b810-9dad-11d1-80b4-00c04fd430c8')
NAMESPACE_URL = UUID('6ba7b811-9dad-11d1-80b4-00c04fd430c8')
NAMESPACE_OID = UUID('6ba7b812-9dad-11d1-80b4-00c04fd430c8')
NAMESPACE_X500 = UUID('6ba7b814-9dad-11d1-80b4-00c04fd430c8')

NIL = UUID(int=0)
MAX = UUID(int=_ALL_ONES_128)


def main():
    """Command line: print generated UUIDs (python -m uuid -h for usage)."""
    import argparse
    makers = {'uuid1': uuid1, 'uuid3': uuid3, 'uuid4': uuid4, 'uuid5': uuid5,
              'uuid6': uuid6, 'uuid7': uuid7, 'uuid8': uuid8}
    spaces = {'@dns': NAMESPACE_DNS, '@url': NAMESPACE_URL,
              '@oid': NAMESPACE_OID, '@x500': NAMESPACE_X500}
    options = argparse.ArgumentParser(
        description='Generate a UUID using the selected UUID function.')
    options.add_argument('-u', '--uuid', choices=list(makers), default='uuid4',
                         help='function to generate the UUID with')
    options.add_argument('-n', '--namespace',
                         help='a UUID, or one of @dns, @url, @oid, @x500 '
                              '(uuid3 and uuid5 only)')
    options.add_argument('-N', '--name', help='the name (uuid3 and uuid5 only)')
    options.add_argument('-C', '--count', type=int, default=1,
                         help='how many UUIDs to print')
    args = options.parse_args()
    maker = makers[args.uuid]
    named = args.uuid in ('uuid3', 'uuid5')
    if named and not (args.namespace and args.name):
        options.error('%s requires a namespace and a name' % args.uuid)
    for _ in range(args.count):
        if named:
            space = spaces.get(args.namespace) or UUID(args.namespace)
            print(maker(space, args.name))
        else:
            print(maker())


if __name__ == '__main__':
    main()
