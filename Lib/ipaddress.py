"""IPv4 and IPv6 addresses, networks and interfaces.

Addresses are immutable values built from text, an integer or packed
bytes; networks are an address with a prefix length; interfaces are an
address that also carries the network it sits on.
"""

import functools

__version__ = "1.0"

IPV4LENGTH = 32
IPV6LENGTH = 128


class AddressValueError(ValueError):
    """A text, integer or packed value that is not an address."""


class NetmaskValueError(ValueError):
    """A prefix length or mask that is not valid."""


def ip_address(address):
    """An IPv4Address or IPv6Address, whichever the value reads as."""
    for cls in (IPv4Address, IPv6Address):
        try:
            return cls(address)
        except (AddressValueError, NetmaskValueError):
            pass
    raise ValueError(f"{address!r} does not appear to be an IPv4 or IPv6 address")


def ip_network(address, strict=True):
    """An IPv4Network or IPv6Network, whichever the value reads as."""
    for cls in (IPv4Network, IPv6Network):
        try:
            return cls(address, strict)
        except (AddressValueError, NetmaskValueError):
            pass
    raise ValueError(f"{address!r} does not appear to be an IPv4 or IPv6 network")


def ip_interface(address):
    """An IPv4Interface or IPv6Interface, whichever the value reads as."""
    for cls in (IPv4Interface, IPv6Interface):
        try:
            return cls(address)
        except (AddressValueError, NetmaskValueError):
            pass
    raise ValueError(f"{address!r} does not appear to be an IPv4 or IPv6 interface")


def v4_int_to_packed(address):
    """The 4 bytes of an IPv4 address given as an integer."""
    try:
        return address.to_bytes(4, "big")
    except OverflowError:
        raise ValueError("Address negative or too large for IPv4") from None


def v6_int_to_packed(address):
    """The 16 bytes of an IPv6 address given as an integer."""
    try:
        return address.to_bytes(16, "big")
    except OverflowError:
        raise ValueError("Address negative or too large for IPv6") from None


def _versions_differ(a, b):
    return TypeError(f"{a} and {b} are not of the same version")


def _blocks(first, last, bits):
    """The (start, prefixlen) pairs of the fewest networks that cover the
    integers first..last exactly."""
    while first <= last:
        size_bits = bits if first == 0 else (first & -first).bit_length() - 1
        size_bits = min(size_bits, (last - first + 1).bit_length() - 1)
        yield first, bits - size_bits
        first += 1 << size_bits


def summarize_address_range(first, last):
    """The networks that together cover first..last (both addresses)."""
    if not (isinstance(first, _Addr) and isinstance(last, _Addr)):
        raise TypeError("first and last must be IP addresses, not networks")
    if first._ver != last._ver:
        raise _versions_differ(first, last)
    if last._int < first._int:
        raise ValueError("last IP address must be greater than first")
    net = first._family.network
    for start, plen in _blocks(first._int, last._int, first._bits):
        yield net((start, plen))


def collapse_addresses(addresses):
    """Merge addresses and networks into the fewest covering networks."""
    spans = []
    kind = None
    for item in addresses:
        if isinstance(item, _Net):
            here = (item.network_address._int, item.broadcast_address._int)
            version = item._ver
        else:
            here = (item._int, item._int)
            version = item._ver
        if kind is None:
            kind = item
        elif kind._ver != version:
            raise _versions_differ(kind, item)
        spans.append(here)
    if not spans:
        return iter(())
    spans.sort()
    merged = [list(spans[0])]
    for lo, hi in spans[1:]:
        if lo <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], hi)
        else:
            merged.append([lo, hi])
    cls = kind._family.network
    bits = kind._bits
    return iter([cls((start, plen)) for lo, hi in merged
                 for start, plen in _blocks(lo, hi, bits)])


def get_mixed_type_key(obj):
    """A sort key that orders addresses and networks together."""
    if isinstance(obj, _Net):
        return obj._order_key()
    if isinstance(obj, _Addr):
        return (obj._ver, obj)
    return NotImplemented


# ---- text parsing ------------------------------------------------------------

def _read_v4(text):
    if not text:
        raise AddressValueError("Address cannot be empty")
    if "/" in text:
        raise AddressValueError(f"Unexpected '/' in {text!r}")
    pieces = text.split(".")
    if len(pieces) != 4:
        raise AddressValueError(f"Expected 4 octets in {text!r}")
    value = 0
    for piece in pieces:
        if not piece:
            problem = "Empty octet not permitted"
        elif not (piece.isascii() and piece.isdigit()):
            problem = f"Only decimal digits permitted in {piece!r}"
        elif len(piece) > 3:
            problem = f"At most 3 characters permitted in {piece!r}"
        elif len(piece) > 1 and piece[0] == "0":
            problem = f"Leading zeros are not permitted in {piece!r}"
        elif int(piece) > 255:
            problem = f"Octet {int(piece)} (> 255) not permitted"
        else:
            value = (value << 8) | int(piece)
            continue
        raise AddressValueError(f"{problem} in {text!r}")
    return value


_HEX_CHARS = frozenset("0123456789abcdefABCDEF")


def _read_v6(text):
    if not text:
        raise AddressValueError("Address cannot be empty")
    if "/" in text:
        raise AddressValueError(f"Unexpected '/' in {text!r}")
    groups = text.split(":")
    if len(groups) < 3:
        raise AddressValueError(f"At least 3 parts expected in {text!r}")
    if "." in groups[-1]:
        try:
            tail = _read_v4(groups[-1])
        except AddressValueError as e:
            raise AddressValueError(f"{e} in {text!r}") from None
        groups[-1:] = ["%x" % (tail >> 16), "%x" % (tail & 0xFFFF)]
    if len(groups) > 9:
        raise AddressValueError(f"At most 8 colons permitted in {text!r}")
    gap = None
    for i in range(1, len(groups) - 1):
        if not groups[i]:
            if gap is not None:
                raise AddressValueError(f"At most one '::' permitted in {text!r}")
            gap = i
    if gap is not None:
        before = groups[:gap]
        after = groups[gap + 1:]
        if before == [""]:
            before = []
        elif before and not before[0]:
            raise AddressValueError(f"Leading ':' only permitted as part of '::' in {text!r}")
        if after == [""]:
            after = []
        elif after and not after[-1]:
            raise AddressValueError(f"Trailing ':' only permitted as part of '::' in {text!r}")
        if len(before) + len(after) > 7:
            raise AddressValueError(f"Expected at most 7 other parts with '::' in {text!r}")
        groups = before + ["0"] * (8 - len(before) - len(after)) + after
    else:
        if len(groups) != 8:
            raise AddressValueError(f"Exactly 8 parts expected without '::' in {text!r}")
        if not groups[0]:
            raise AddressValueError(f"Leading ':' only permitted as part of '::' in {text!r}")
        if not groups[-1]:
            raise AddressValueError(f"Trailing ':' only permitted as part of '::' in {text!r}")
    value = 0
    for group in groups:
        if not _HEX_CHARS.issuperset(group):
            problem = f"Only hex digits permitted in {group!r}"
        elif len(group) > 4:
            problem = f"At most 4 characters permitted in {group!r}"
        else:
            value = (value << 16) | int(group, 16)
            continue
        raise AddressValueError(f"{problem} in {text!r}")
    return value


def _v4_text(value):
    return ".".join(str((value >> s) & 0xFF) for s in (24, 16, 8, 0))


def _v6_text(value):
    groups = [(value >> s) & 0xFFFF for s in range(112, -16, -16)]
    if value >> 32 == 0xFFFF:
        return "::ffff:" + _v4_text(value & 0xFFFFFFFF)
    # The longest run of two or more zero groups (the first of equal runs)
    # becomes "::".
    best_at, best_len = -1, 1
    run_at, run_len = -1, 0
    for i, g in enumerate(groups):
        if g == 0:
            if run_len == 0:
                run_at = i
            run_len += 1
            if run_len > best_len:
                best_at, best_len = run_at, run_len
        else:
            run_len = 0
    words = ["%x" % g for g in groups]
    if best_at < 0:
        return ":".join(words)
    head = ":".join(words[:best_at])
    tail = ":".join(words[best_at + best_len:])
    return head + "::" + tail


# ---- special ranges ----------------------------------------------------------

def _ranges(bits, reader, texts):
    out = []
    for text in texts:
        addr, _, plen = text.partition("/")
        start = reader(addr)
        out.append((start, start | ((1 << (bits - int(plen))) - 1)))
    return tuple(out)


def _inside(value, ranges):
    for lo, hi in ranges:
        if lo <= value <= hi:
            return True
    return False


# Not globally reachable, per the IANA special-purpose registries, with the
# registered exceptions.
_V4_NOT_GLOBAL = _ranges(32, _read_v4, [
    "0.0.0.0/8", "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16",
    "172.16.0.0/12", "192.0.0.0/24", "192.0.0.170/31", "192.0.2.0/24",
    "192.168.0.0/16", "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24",
    "240.0.0.0/4", "255.255.255.255/32"])
_V4_GLOBAL_INSIDE = _ranges(32, _read_v4, ["192.0.0.9/32", "192.0.0.10/32"])
_V4_SHARED = _ranges(32, _read_v4, ["100.64.0.0/10"])
_V6_NOT_GLOBAL = _ranges(128, _read_v6, [
    "::1/128", "::/128", "::ffff:0:0/96", "64:ff9b:1::/48", "100::/64",
    "2001::/23", "2001:db8::/32", "2001:10::/28", "fc00::/7", "fe80::/10"])
_V6_GLOBAL_INSIDE = _ranges(128, _read_v6, [
    "2001:1::1/128", "2001:1::2/128", "2001:3::/32", "2001:4:112::/48",
    "2001:20::/28", "2001:30::/28"])
_V6_RESERVED = _ranges(128, _read_v6, [
    "::/8", "100::/8", "200::/7", "400::/6", "800::/5", "1000::/4",
    "4000::/3", "6000::/3", "8000::/3", "a000::/3", "c000::/3", "e000::/4",
    "f000::/5", "f800::/6", "fe00::/9"])


# ---- addresses ---------------------------------------------------------------

@functools.total_ordering
class _Addr:
    """What IPv4 and IPv6 addresses share; _int is the integer value."""

    __slots__ = ("_int", "__weakref__")

    def _set_from(self, address):
        if isinstance(address, int):
            if address < 0:
                raise AddressValueError(
                    f"{address} (< 0) is not permitted as an IPv{self._ver} address")
            if address >> self._bits:
                raise AddressValueError(
                    f"{address} (>= 2**{self._bits}) is not permitted as an "
                    f"IPv{self._ver} address")
            self._int = address
            return None
        if isinstance(address, bytes):
            size = self._bits // 8
            if len(address) != size:
                raise AddressValueError(
                    f"{address!r} (len {len(address)} != {size}) is not permitted as "
                    f"an IPv{self._ver} address")
            self._int = int.from_bytes(address, "big")
            return None
        if isinstance(address, _Addr):
            address = str(address)
        text = str(address)
        if "/" in text:
            raise AddressValueError(f"Unexpected '/' in {text!r}")
        return text

    def __int__(self):
        return self._int

    def __index__(self):
        return self._int

    def __eq__(self, other):
        if not isinstance(other, _Addr):
            return NotImplemented
        return self._ver == other._ver and self._int == other._int

    def __lt__(self, other):
        if not isinstance(other, _Addr):
            return NotImplemented
        if self._ver != other._ver:
            raise _versions_differ(self, other)
        return self._int < other._int

    def __hash__(self):
        # Equal addresses have the same version and value.
        return hash((self._ver, self._int))

    def __add__(self, other):
        if not isinstance(other, int):
            return NotImplemented
        return self.__class__(self._int + other)

    def __sub__(self, other):
        if not isinstance(other, int):
            return NotImplemented
        return self.__class__(self._int - other)

    def __repr__(self):
        return f"{self.__class__.__name__}({str(self)!r})"

    def __reduce__(self):
        return self.__class__, (self._int,)

    def __format__(self, spec):
        # Integer forms: b, x, X, or n (b for IPv4, x for IPv6), padded to
        # the full width, optionally led by '#' (a 0b/0x prefix) and '_'
        # (groups of four digits).  Anything else formats the text form.
        options, kind = spec[:-1], spec[-1:]
        if kind in ("b", "x", "X", "n") and options in ("", "#", "_", "#_"):
            return self._digits(kind, "#" in options, "_" in options)
        if kind in ("", "s"):
            return format(str(self), spec)
        return super().__format__(spec)

    def _digits(self, kind, prefixed, grouped):
        if kind == "n":
            kind = "b" if self._ver == 4 else "x"
        width = self._bits if kind == "b" else self._bits // 4
        digits = format(self._int, f"0{width}{kind}")
        if grouped:
            digits = "_".join(digits[i:i + 4] for i in range(0, len(digits), 4))
        if prefixed:
            digits = "0" + ("b" if kind == "b" else kind) + digits
        return digits

    @property
    def version(self):
        return self._ver

    @property
    def max_prefixlen(self):
        return self._bits

    @property
    def packed(self):
        return self._int.to_bytes(self._bits // 8, "big")

    @property
    def compressed(self):
        return str(self)


class IPv4Address(_Addr):
    """An IPv4 address."""

    __slots__ = ()
    _ver = 4
    _bits = 32

    def __init__(self, address):
        text = self._set_from(address)
        if text is not None:
            self._int = _read_v4(text)

    def __str__(self):
        return _v4_text(self._int)

    @property
    def exploded(self):
        return str(self)

    @property
    def reverse_pointer(self):
        return ".".join(reversed(str(self).split("."))) + ".in-addr.arpa"

    @property
    def is_private(self):
        return (_inside(self._int, _V4_NOT_GLOBAL)
                and not _inside(self._int, _V4_GLOBAL_INSIDE))

    @property
    def is_global(self):
        return not _inside(self._int, _V4_SHARED) and not self.is_private

    @property
    def is_multicast(self):
        return self._int >> 28 == 0xE

    @property
    def is_reserved(self):
        return self._int >> 28 == 0xF

    @property
    def is_loopback(self):
        return self._int >> 24 == 127

    @property
    def is_link_local(self):
        return self._int >> 16 == 0xA9FE

    @property
    def is_unspecified(self):
        return self._int == 0

    @property
    def ipv6_mapped(self):
        return IPv6Address(0xFFFF00000000 | self._int)


class IPv6Address(_Addr):
    """An IPv6 address, with an optional scope (zone) id after "%"."""

    __slots__ = ("_scope",)
    _ver = 6
    _bits = 128

    def __init__(self, address):
        self._scope = None
        text = self._set_from(address)
        if text is None:
            return
        if "%" in text:
            addr, _, scope = text.partition("%")
            if not scope or "%" in scope:
                raise AddressValueError("Invalid IPv6 address: %r" % repr(text))
            self._scope = scope
            text = addr
        self._int = _read_v6(text)

    def __str__(self):
        text = _v6_text(self._int)
        return text + "%" + self._scope if self._scope else text

    def __eq__(self, other):
        same = _Addr.__eq__(self, other)
        if same is not True:
            return same
        return self._scope == getattr(other, "_scope", None)

    def __hash__(self):
        return hash((self._int, self._scope))

    def __reduce__(self):
        return self.__class__, (str(self),)

    @property
    def scope_id(self):
        return self._scope

    @property
    def exploded(self):
        groups = ":".join("%04x" % ((self._int >> s) & 0xFFFF) for s in range(112, -16, -16))
        return groups + "%" + self._scope if self._scope else groups

    @property
    def reverse_pointer(self):
        nibbles = "%032x" % self._int
        return ".".join(reversed(nibbles)) + ".ip6.arpa"

    @property
    def ipv4_mapped(self):
        if self._int >> 32 != 0xFFFF:
            return None
        return IPv4Address(self._int & 0xFFFFFFFF)

    @property
    def sixtofour(self):
        if self._int >> 112 != 0x2002:
            return None
        return IPv4Address((self._int >> 80) & 0xFFFFFFFF)

    @property
    def teredo(self):
        if self._int >> 96 != 0x20010000:
            return None
        return (IPv4Address((self._int >> 64) & 0xFFFFFFFF),
                IPv4Address(~self._int & 0xFFFFFFFF))

    # An IPv4-mapped address is classified as its IPv4 address.
    def _classify(self, name, own):
        v4 = self.ipv4_mapped
        if v4 is not None:
            return getattr(v4, name)
        return own()

    @property
    def is_private(self):
        return self._classify("is_private", lambda: (
            _inside(self._int, _V6_NOT_GLOBAL)
            and not _inside(self._int, _V6_GLOBAL_INSIDE)))

    @property
    def is_global(self):
        return self._classify("is_global", lambda: not self.is_private)

    @property
    def is_multicast(self):
        return self._classify("is_multicast", lambda: self._int >> 120 == 0xFF)

    @property
    def is_reserved(self):
        return self._classify("is_reserved", lambda: _inside(self._int, _V6_RESERVED))

    @property
    def is_loopback(self):
        return self._classify("is_loopback", lambda: self._int == 1)

    @property
    def is_link_local(self):
        return self._classify("is_link_local", lambda: self._int >> 118 == 0x3FA)

    @property
    def is_site_local(self):
        return self._int >> 118 == 0x3FB

    @property
    def is_unspecified(self):
        return self._classify("is_unspecified", lambda: self._int == 0)


# ---- networks ----------------------------------------------------------------

def _mask_of(bits, plen):
    return ((1 << plen) - 1) << (bits - plen)


def _prefix_from_text(cls, text):
    """Prefix length of the text after "/": decimal digits, or for IPv4 a
    netmask or host mask in dotted form."""
    bits = cls._bits
    if text.isascii() and text.isdigit():
        plen = int(text)
        if plen <= bits:
            return plen
    elif cls._ver == 4:
        try:
            mask = _read_v4(text)
        except AddressValueError:
            mask = None
        if mask is not None:
            ones = bin(mask).count("1")
            if mask == _mask_of(bits, ones):
                return ones
            if mask == (1 << ones) - 1:
                return bits - ones
    raise NetmaskValueError(f"{text!r} is not a valid netmask")


def _split_spec(cls, address):
    """(address value, prefix length) of a network or interface spec."""
    if isinstance(address, tuple):
        if len(address) > 1:
            addr, mask = address[0], address[1]
        else:
            addr, mask = address[0], cls._bits
        if isinstance(mask, int):
            if not 0 <= mask <= cls._bits:
                raise NetmaskValueError(f"{mask!r} is not a valid netmask")
            plen = mask
        else:
            plen = _prefix_from_text(cls, str(mask))
        return cls._family.address(addr), plen
    if isinstance(address, (int, bytes)):
        return cls._family.address(address), cls._bits
    text = str(address)
    pieces = text.split("/")
    if len(pieces) > 2:
        raise AddressValueError(f"Only one '/' permitted in {text!r}")
    addr = cls._family.address(pieces[0])
    if len(pieces) == 1:
        return addr, cls._bits
    return addr, _prefix_from_text(cls, pieces[1])


class _Net:
    """What IPv4 and IPv6 networks share."""

    def __init__(self, address, strict=True):
        addr, plen = _split_spec(self.__class__, address)
        mask = _mask_of(self._bits, plen)
        base = addr._int & mask
        if base != addr._int:
            if strict:
                raise ValueError(f"{address} has host bits set")
        self._plen = plen
        self._mask = mask
        self.network_address = self._family.address(base)
        self.netmask = self._family.address(mask)

    @classmethod
    def _from_parts(cls, base, plen):
        return cls((base, plen))

    @property
    def _first(self):
        return self.network_address._int

    @property
    def _last(self):
        return self.network_address._int | (self._mask ^ ((1 << self._bits) - 1))

    @property
    def broadcast_address(self):
        return self._family.address(self._last)

    @property
    def hostmask(self):
        return self._family.address(self._mask ^ ((1 << self._bits) - 1))

    @property
    def prefixlen(self):
        return self._plen

    @property
    def version(self):
        return self._ver

    @property
    def max_prefixlen(self):
        return self._bits

    @property
    def num_addresses(self):
        return 1 << (self._bits - self._plen)

    @property
    def with_prefixlen(self):
        return f"{self.network_address}/{self._plen}"

    @property
    def with_netmask(self):
        return f"{self.network_address}/{self.netmask}"

    @property
    def with_hostmask(self):
        return f"{self.network_address}/{self.hostmask}"

    @property
    def compressed(self):
        return str(self)

    @property
    def exploded(self):
        return f"{self.network_address.exploded}/{self._plen}"

    def __str__(self):
        return f"{self.network_address}/{self._plen}"

    def __repr__(self):
        return f"{self.__class__.__name__}({str(self)!r})"

    def __hash__(self):
        return hash((self._first, self._mask))

    def __eq__(self, other):
        if not isinstance(other, _Net):
            return NotImplemented
        return (self._ver == other._ver and self._first == other._first
                and self._mask == other._mask)

    def _order_key(self):
        return (self._ver, self.network_address, self.netmask)

    def __lt__(self, other):
        if not isinstance(other, _Net):
            return NotImplemented
        if self._ver != other._ver:
            raise _versions_differ(self, other)
        return (self._first, self._mask) < (other._first, other._mask)

    def __le__(self, other):
        less = self.__lt__(other)
        if less is NotImplemented:
            return less
        return less or self == other

    def __gt__(self, other):
        if not isinstance(other, _Net):
            return NotImplemented
        return other.__lt__(self)

    def __ge__(self, other):
        if not isinstance(other, _Net):
            return NotImplemented
        return other.__le__(self)

    def __contains__(self, other):
        if isinstance(other, _Net) or not isinstance(other, _Addr):
            return False
        if other._ver != self._ver:
            return False
        return other._int & self._mask == self._first

    def __iter__(self):
        make = self._family.address
        for value in range(self._first, self._last + 1):
            yield make(value)

    def __getitem__(self, n):
        count = self.num_addresses
        if n < 0:
            n += count
        if not 0 <= n < count:
            raise IndexError("address out of range")
        return self._family.address(self._first + n)

    def hosts(self):
        """The usable host addresses of the network."""
        make = self._family.address
        lo, hi = self._host_span()
        for value in range(lo, hi + 1):
            yield make(value)

    def overlaps(self, other):
        return self._first <= other._last and other._first <= self._last

    def _same_version(self, other):
        if self._ver != other._ver:
            raise _versions_differ(self, other)

    def subnet_of(self, other):
        self._same_version(other)
        return other._first <= self._first and self._last <= other._last

    def supernet_of(self, other):
        self._same_version(other)
        return self._first <= other._first and other._last <= self._last

    def compare_networks(self, other):
        self._same_version(other)
        mine = (self._first, self._mask)
        theirs = (other._first, other._mask)
        return (mine > theirs) - (mine < theirs)

    def address_exclude(self, other):
        """The networks that cover this one without other."""
        self._same_version(other)
        if not other.subnet_of(self):
            raise ValueError(f"{other} not contained in {self}")
        current = self
        while current != other:
            low, high = current.subnets()
            if other.subnet_of(low):
                yield high
                current = low
            else:
                yield low
                current = high

    def subnets(self, prefixlen_diff=1, new_prefix=None):
        """The networks one (or prefixlen_diff) level below this one."""
        if self._plen == self._bits:
            yield self
            return
        if new_prefix is not None:
            if new_prefix < self._plen:
                raise ValueError("new prefix must be longer")
            if prefixlen_diff != 1:
                raise ValueError("cannot set prefixlen_diff and new_prefix")
            prefixlen_diff = new_prefix - self._plen
        if prefixlen_diff < 0:
            raise ValueError("prefix length diff must be > 0")
        target = self._plen + prefixlen_diff
        if target > self._bits:
            raise ValueError(f"prefix length diff {target} is invalid for netblock {self}")
        step = 1 << (self._bits - target)
        cls = self.__class__
        for base in range(self._first, self._last + 1, step):
            yield cls._from_parts(base, target)

    def supernet(self, prefixlen_diff=1, new_prefix=None):
        """The network one (or prefixlen_diff) level above this one."""
        if self._plen == 0:
            return self
        if new_prefix is not None:
            if new_prefix > self._plen:
                raise ValueError("new prefix must be shorter")
            if prefixlen_diff != 1:
                raise ValueError("cannot set prefixlen_diff and new_prefix")
            prefixlen_diff = self._plen - new_prefix
        target = self._plen - prefixlen_diff
        if target < 0:
            raise ValueError(f"current prefixlen is {self._plen}, cannot have "
                             f"a prefixlen_diff of {prefixlen_diff}")
        return self.__class__._from_parts(self._first & _mask_of(self._bits, target), target)

    def _both_ends(self, name):
        return (getattr(self.network_address, name)
                and getattr(self.broadcast_address, name))

    @property
    def is_private(self):
        return self._both_ends("is_private")

    @property
    def is_global(self):
        return self._both_ends("is_global")

    @property
    def is_multicast(self):
        return self._both_ends("is_multicast")

    @property
    def is_reserved(self):
        return self._both_ends("is_reserved")

    @property
    def is_loopback(self):
        return self._both_ends("is_loopback")

    @property
    def is_link_local(self):
        return self._both_ends("is_link_local")

    @property
    def is_unspecified(self):
        return self._both_ends("is_unspecified")


class IPv4Network(_Net):
    """An IPv4 network: an address with a prefix length."""

    _ver = 4
    _bits = 32

    def _host_span(self):
        if self._bits - self._plen <= 1:
            return self._first, self._last
        return self._first + 1, self._last - 1


class IPv6Network(_Net):
    """An IPv6 network: an address with a prefix length."""

    _ver = 6
    _bits = 128

    def _host_span(self):
        # Only the Subnet-Router anycast address (the first) is left out.
        if self._bits - self._plen <= 1:
            return self._first, self._last
        return self._first + 1, self._last

    @property
    def is_site_local(self):
        return self._both_ends("is_site_local")


class _Family:
    """The address and network classes of one IP version.  Every class of
    the version (interfaces through their address class) holds the same
    record as _family, and makes the others' values through it."""

    __slots__ = ("address", "network")

    def __init__(self, address, network):
        self.address = address
        self.network = network


IPv4Address._family = IPv4Network._family = _Family(IPv4Address, IPv4Network)
IPv6Address._family = IPv6Network._family = _Family(IPv6Address, IPv6Network)


# ---- interfaces --------------------------------------------------------------

class _Iface:
    """What the two interface classes add to their address class."""

    __slots__ = ()

    def _bind_network(self, address, net_class):
        addr, plen = _split_spec(net_class, address)
        self._int = addr._int
        if isinstance(addr, IPv6Address):
            self._scope = addr._scope
        self.network = net_class((addr._int & _mask_of(self._bits, plen), plen))
        self._plen = plen

    @property
    def ip(self):
        return self._family.address(str(self).partition("/")[0])

    @property
    def netmask(self):
        return self.network.netmask

    @property
    def hostmask(self):
        return self.network.hostmask

    @property
    def with_prefixlen(self):
        return f"{self._plain()}/{self._plen}"

    @property
    def with_netmask(self):
        return f"{self._plain()}/{self.network.netmask}"

    @property
    def with_hostmask(self):
        return f"{self._plain()}/{self.network.hostmask}"

    def __str__(self):
        return self.with_prefixlen

    def __eq__(self, other):
        same = self._family.address.__eq__(self, other)
        if same is not True:
            return same
        other_net = getattr(other, "network", None)
        return other_net is not None and self.network == other_net

    def __lt__(self, other):
        same = self._family.address.__eq__(self, other)
        if same is True and isinstance(other, _Iface):
            return self.network < other.network
        return self._family.address.__lt__(self, other)

    def __hash__(self):
        return hash((self._int, self.network._first, self.network._mask))

    def __reduce__(self):
        return self.__class__, (str(self),)


class IPv4Interface(_Iface, IPv4Address):
    """An IPv4 address together with its network."""

    __slots__ = ("network", "_plen")

    def __init__(self, address):
        self._bind_network(address, IPv4Network)

    def _plain(self):
        return _v4_text(self._int)

    @property
    def exploded(self):
        return str(self)


class IPv6Interface(_Iface, IPv6Address):
    """An IPv6 address together with its network."""

    __slots__ = ("network", "_plen")

    def __init__(self, address):
        self._scope = None
        self._bind_network(address, IPv6Network)

    def _plain(self):
        text = _v6_text(self._int)
        return text + "%" + self._scope if self._scope else text

    @property
    def exploded(self):
        return f"{IPv6Address(self._plain()).exploded}/{self._plen}"
