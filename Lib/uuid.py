"""UUID objects (universally unique identifiers, RFC 9562 / RFC 4122) and
the functions that make them: uuid1 and uuid6 from the clock, uuid3 and uuid5
from a namespace and a name (MD5 and SHA-1), uuid4 at random, uuid7 from the
Unix time in milliseconds with a counter, and uuid8 from caller-given bits.

Time-based UUIDs use the native _uuid module when no node or clock sequence
is given; its node is a network interface's hardware address, or random bytes
with the multicast bit set.
"""

import os
from enum import Enum

__all__ = ['UUID', 'SafeUUID', 'getnode', 'uuid1', 'uuid3', 'uuid4', 'uuid5',
           'uuid6', 'uuid7', 'uuid8', 'NAMESPACE_DNS', 'NAMESPACE_URL',
           'NAMESPACE_OID', 'NAMESPACE_X500', 'NIL', 'MAX',
           'RESERVED_NCS', 'RFC_4122', 'RESERVED_MICROSOFT', 'RESERVED_FUTURE']

try:
    import _uuid
    _generate_time_safe = _uuid.generate_time_safe
    _has_stable_extractable_node = _uuid.has_stable_extractable_node
except ImportError:
    _uuid = None
    _generate_time_safe = None
    _has_stable_extractable_node = False

RESERVED_NCS, RFC_4122, RESERVED_MICROSOFT, RESERVED_FUTURE = [
    'reserved for NCS compatibility', 'specified in RFC 4122',
    'reserved for Microsoft compatibility', 'reserved for future definition']

int_ = int      # the builtins, shadowed by UUID's parameter names
bytes_ = bytes

_RFC_4122_CLEARFLAGS_MASK = ~((0xf000 << 64) | (0xc000 << 48))
_RFC_4122_VERSION_FLAGS = [None] + [((v << 12) << 64) | (0x8000 << 48) for v in range(1, 9)]

# 100-nanosecond intervals from 1582-10-15 (the Gregorian reform) to 1970-01-01.
_GREGORIAN_OFFSET = 0x01b21dd213814000


class SafeUUID(Enum):
    safe = 0
    unsafe = -1
    unknown = None


class UUID:
    """An immutable 128-bit UUID; made from exactly one of hex, bytes,
    bytes_le, fields or int, optionally with its version bits forced."""

    __slots__ = ('int', 'is_safe', '__weakref__')

    def __init__(self, hex=None, bytes=None, bytes_le=None, fields=None,
                 int=None, version=None, *, is_safe=SafeUUID.unknown):
        if [hex, bytes, bytes_le, fields, int].count(None) != 4:
            raise TypeError('one of the hex, bytes, bytes_le, fields, '
                            'or int arguments must be given')
        if int is not None:
            pass
        elif hex is not None:
            hex = hex.replace('urn:', '').replace('uuid:', '')
            hex = hex.strip('{}').replace('-', '')
            if len(hex) != 32:
                raise ValueError('badly formed hexadecimal UUID string')
            int = int_(hex, 16)
        elif bytes_le is not None:
            if len(bytes_le) != 16:
                raise ValueError('bytes_le is not a 16-char string')
            bytes_le = bytes_(bytes_le)
            bytes = (bytes_le[3::-1] + bytes_le[5:3:-1] + bytes_le[7:5:-1] + bytes_le[8:])
            int = int_.from_bytes(bytes)
        elif bytes is not None:
            if len(bytes) != 16:
                raise ValueError('bytes is not a 16-char string')
            int = int_.from_bytes(bytes)
        else:
            if len(fields) != 6:
                raise ValueError('fields is not a 6-tuple')
            (time_low, time_mid, time_hi_version,
             clock_seq_hi_variant, clock_seq_low, node) = fields
            checks = ((time_low, 32), (time_mid, 16), (time_hi_version, 16),
                      (clock_seq_hi_variant, 8), (clock_seq_low, 8), (node, 48))
            for number, (value, width) in enumerate(checks, 1):
                if not 0 <= value < 1 << width:
                    raise ValueError(f'field {number} out of range (need a {width}-bit value)')
            clock_seq = (clock_seq_hi_variant << 8) | clock_seq_low
            int = ((time_low << 96) | (time_mid << 80) |
                   (time_hi_version << 64) | (clock_seq << 48) | node)
        if not 0 <= int < 1 << 128:
            raise ValueError('int is out of range (need a 128-bit value)')
        if version is not None:
            if not 1 <= version <= 8:
                raise ValueError('illegal version number')
            int = (int & _RFC_4122_CLEARFLAGS_MASK) | _RFC_4122_VERSION_FLAGS[version]
        object.__setattr__(self, 'int', int)
        object.__setattr__(self, 'is_safe', is_safe)

    @classmethod
    def _from_int(cls, value):
        self = object.__new__(cls)
        object.__setattr__(self, 'int', value)
        object.__setattr__(self, 'is_safe', SafeUUID.unknown)
        return self

    def __getstate__(self):
        d = {'int': self.int}
        if self.is_safe != SafeUUID.unknown:
            d['is_safe'] = self.is_safe.value
        return d

    def __setstate__(self, state):
        object.__setattr__(self, 'int', state['int'])
        object.__setattr__(self, 'is_safe',
                           SafeUUID(state['is_safe']) if 'is_safe' in state else SafeUUID.unknown)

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

    def __repr__(self):
        return f'{self.__class__.__name__}({str(self)!r})'

    def __setattr__(self, name, value):
        raise TypeError('UUID objects are immutable')

    def __str__(self):
        x = self.hex
        return f'{x[:8]}-{x[8:12]}-{x[12:16]}-{x[16:20]}-{x[20:]}'

    @property
    def bytes(self):
        return self.int.to_bytes(16)

    @property
    def bytes_le(self):
        b = self.bytes
        return b[3::-1] + b[5:3:-1] + b[7:5:-1] + b[8:]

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
    def time(self):
        if self.version == 6:
            # time_hi (32) | time_mid (16) | version (4) | time_low (12)
            return ((self.time_low << 28) | (self.time_mid << 12) |
                    (self.time_hi_version & 0x0fff))
        if self.version == 7:
            return self.int >> 80
        return (((self.time_hi_version & 0x0fff) << 48) |
                (self.time_mid << 32) | self.time_low)

    @property
    def clock_seq(self):
        return ((self.clock_seq_hi_variant & 0x3f) << 8) | self.clock_seq_low

    @property
    def node(self):
        return self.int & 0xffffffffffff

    @property
    def hex(self):
        return '%032x' % self.int

    @property
    def urn(self):
        return 'urn:uuid:' + str(self)

    @property
    def variant(self):
        if not self.int & (0x8000 << 48):
            return RESERVED_NCS
        if not self.int & (0x4000 << 48):
            return RFC_4122
        if not self.int & (0x2000 << 48):
            return RESERVED_MICROSOFT
        return RESERVED_FUTURE

    @property
    def version(self):
        if self.variant == RFC_4122:
            return int_((self.int >> 76) & 0xf)
        return None


def _random_getnode():
    """A random 48-bit node with the multicast bit set (RFC 4122, 4.5)."""
    return int_.from_bytes(os.urandom(6)) | (1 << 40)


def _native_getnode():
    if _generate_time_safe is not None and _has_stable_extractable_node:
        uuid_time, _ = _generate_time_safe()
        return UUID(bytes=uuid_time).node
    return None


_node = None


def getnode():
    """The hardware address as a 48-bit int: a network interface's, or a
    random number with the multicast bit set when none can be found."""
    global _node
    if _node is not None:
        return _node
    for getter in (_native_getnode, _random_getnode):
        try:
            node = getter()
        except Exception:
            continue
        if node is not None and 0 <= node < 1 << 48:
            _node = node
            return node
    raise AssertionError('_random_getnode() returned an invalid value')


_last_timestamp = None


def uuid1(node=None, clock_seq=None):
    """A UUID from the host ID, a sequence number and the current time."""
    if node is None and clock_seq is None and _generate_time_safe is not None:
        uuid_time, safely_generated = _generate_time_safe()
        try:
            is_safe = SafeUUID(safely_generated)
        except ValueError:
            is_safe = SafeUUID.unknown
        return UUID(bytes=uuid_time, is_safe=is_safe)

    global _last_timestamp
    import time
    nanoseconds = time.time_ns()
    timestamp = nanoseconds // 100 + _GREGORIAN_OFFSET
    if _last_timestamp is not None and timestamp <= _last_timestamp:
        timestamp = _last_timestamp + 1
    _last_timestamp = timestamp
    if clock_seq is None:
        import random
        clock_seq = random.getrandbits(14)
    time_low = timestamp & 0xffffffff
    time_mid = (timestamp >> 32) & 0xffff
    time_hi_version = (timestamp >> 48) & 0x0fff
    clock_seq_low = clock_seq & 0xff
    clock_seq_hi_variant = (clock_seq >> 8) & 0x3f
    if node is None:
        node = getnode()
    return UUID(fields=(time_low, time_mid, time_hi_version,
                        clock_seq_hi_variant, clock_seq_low, node), version=1)


def _name_bytes(name):
    if isinstance(name, str):
        return name.encode('utf-8')
    return name


def uuid3(namespace, name):
    """The UUID of a name in a namespace, from its MD5 hash."""
    import hashlib
    digest = hashlib.md5(namespace.bytes + _name_bytes(name), usedforsecurity=False).digest()
    return UUID(bytes=digest[:16], version=3)


def uuid4():
    """A random UUID."""
    return UUID(bytes=os.urandom(16), version=4)


def uuid5(namespace, name):
    """The UUID of a name in a namespace, from its SHA-1 hash."""
    import hashlib
    digest = hashlib.sha1(namespace.bytes + _name_bytes(name), usedforsecurity=False).digest()
    return UUID(bytes=digest[:16], version=5)


_last_timestamp_v6 = None


def uuid6(node=None, clock_seq=None):
    """A version-6 UUID: uuid1's fields reordered so that the UUIDs sort by
    time; node and clock sequence are random unless given."""
    global _last_timestamp_v6
    import time
    nanoseconds = time.time_ns()
    timestamp = nanoseconds // 100 + _GREGORIAN_OFFSET
    if _last_timestamp_v6 is not None and timestamp <= _last_timestamp_v6:
        timestamp = _last_timestamp_v6 + 1
    _last_timestamp_v6 = timestamp
    if clock_seq is None:
        import random
        clock_seq = random.getrandbits(14)
    time_hi_and_mid = (timestamp >> 12) & 0xffff_ffff_ffff
    time_lo = timestamp & 0x0fff
    value = time_hi_and_mid << 80
    value |= time_lo << 64
    value |= (clock_seq & 0x3fff) << 48
    if node is None:
        node = int_.from_bytes(os.urandom(6))
    value |= node & 0xffff_ffff_ffff
    return UUID(int=value, version=6)


_last_timestamp_v7 = None
_last_counter_v7 = 0


def _uuid7_counter_and_tail():
    rand = int_.from_bytes(os.urandom(10))
    # A 42-bit counter whose top bit starts clear, so it has room to grow.
    counter = (rand >> 32) & 0x1ff_ffff_ffff
    tail = rand & 0xffff_ffff
    return counter, tail


def uuid7():
    """A version-7 UUID: the Unix time in milliseconds (48 bits), then a
    42-bit counter that keeps UUIDs of one millisecond increasing, then 32
    random bits."""
    global _last_timestamp_v7, _last_counter_v7
    import time
    timestamp_ms = time.time_ns() // 1_000_000
    if _last_timestamp_v7 is None or timestamp_ms > _last_timestamp_v7:
        counter, tail = _uuid7_counter_and_tail()
    else:
        if timestamp_ms < _last_timestamp_v7:
            timestamp_ms = _last_timestamp_v7 + 1
        counter = _last_counter_v7 + 1
        if counter > 0x3ff_ffff_ffff:
            timestamp_ms += 1
            counter, tail = _uuid7_counter_and_tail()
        else:
            tail = int_.from_bytes(os.urandom(4))
    unix_ts_ms = timestamp_ms & 0xffff_ffff_ffff
    counter_hi = (counter >> 30) & 0x0fff
    counter_lo = counter & 0x3fff_ffff
    value = unix_ts_ms << 80
    value |= counter_hi << 64
    value |= counter_lo << 32
    value |= tail & 0xffff_ffff
    result = UUID(int=value, version=7)
    _last_timestamp_v7 = timestamp_ms
    _last_counter_v7 = counter
    return result


def uuid8(a=None, b=None, c=None):
    """A version-8 UUID from custom bits: a (48 bits), b (12 bits) and
    c (62 bits), each random when not given."""
    if a is None:
        a = int_.from_bytes(os.urandom(6))
    if b is None:
        b = int_.from_bytes(os.urandom(2))
    if c is None:
        c = int_.from_bytes(os.urandom(8))
    value = (a & 0xffff_ffff_ffff) << 80
    value |= (b & 0xfff) << 64
    value |= c & 0x3fff_ffff_ffff_ffff
    return UUID(int=value, version=8)


NAMESPACE_DNS = UUID('6ba7b810-9dad-11d1-80b4-00c04fd430c8')
NAMESPACE_URL = UUID('6ba7b811-9dad-11d1-80b4-00c04fd430c8')
NAMESPACE_OID = UUID('6ba7b812-9dad-11d1-80b4-00c04fd430c8')
NAMESPACE_X500 = UUID('6ba7b814-9dad-11d1-80b4-00c04fd430c8')

NIL = UUID('00000000-0000-0000-0000-000000000000')
MAX = UUID('ffffffff-ffff-ffff-ffff-ffffffffffff')
