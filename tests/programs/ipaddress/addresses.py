import ipaddress as ip

# Construction from text, integers and packed bytes; the factory picks the version.
for a in ['192.0.2.1', 3221225985, b'\xc0\x00\x02\x01', '2001:DB8::1', 1, b'\x00' * 15 + b'\x01',
          'fe80::1%eth0', '::', '1:0:0:2:0:0:0:3', '0:0:1::', '1::2:0:0', '::1.2.3.4']:
    x = ip.ip_address(a)
    print(repr(x), x.version, x.max_prefixlen, int(x))
v6 = ip.IPv6Address('2001:db8:0:0:1:0:0:1')
print(v6.compressed, v6.exploded, v6.packed.hex(), v6.reverse_pointer)
print(ip.IPv4Address('127.0.0.1').reverse_pointer, ip.IPv4Address('10.1.2.3').packed)
s = ip.IPv6Address('fe80::1%eth0')
print(s.scope_id, s == ip.IPv6Address('fe80::1'), ip.IPv6Address('::1').scope_id)

# The errors each version reports, with the exact text.
for cls, a in [(ip.IPv4Address, ''), (ip.IPv4Address, '1.2.3'), (ip.IPv4Address, '1.2.3.256'),
               (ip.IPv4Address, '1.2.3.04'), (ip.IPv4Address, '1.2.3.x'), (ip.IPv4Address, '1.2.3.1000'),
               (ip.IPv4Address, '1..2.3'), (ip.IPv4Address, '1.2.3.4/8'), (ip.IPv4Address, -1),
               (ip.IPv4Address, 2**32), (ip.IPv4Address, b'\x01\x02'),
               (ip.IPv6Address, '1:2'), (ip.IPv6Address, '1::2::3'), (ip.IPv6Address, ':1:2:3:4:5:6:7'),
               (ip.IPv6Address, '1:2:3:4:5:6:7:'), (ip.IPv6Address, '1:2:3:4:5:6:7'),
               (ip.IPv6Address, '1:2:3:4::5:6:7:8'), (ip.IPv6Address, '12345::'),
               (ip.IPv6Address, 'g::'), (ip.IPv6Address, '1:2:3:4:5:6:7:8:9:0'),
               (ip.IPv6Address, '::1.2.3.999'), (ip.IPv6Address, 'fe80::1%'), (ip.IPv6Address, 2**128)]:
    try:
        cls(a)
        print('accepted', a)
    except ip.AddressValueError as e:
        print(e)
for f in (ip.ip_address, ip.ip_network, ip.ip_interface):
    try:
        f('nope')
    except ValueError as e:
        print(type(e).__name__, e)

# Classification, IPv4 and IPv6 (IPv4-mapped addresses follow their IPv4 address).
print('addr private global multicast reserved loopback link_local unspecified')
for a in ['10.1.1.1', '100.64.0.1', '8.8.8.8', '224.0.0.1', '240.0.0.1', '127.0.0.1',
          '169.254.1.1', '0.0.0.0', '192.0.0.9', '255.255.255.255',
          '::1', '::', 'fe80::1', 'ff02::1', '2001:db8::1', '2606:4700::1', 'fc00::1',
          '::ffff:10.0.0.1', '::ffff:8.8.8.8', '2001:1::1']:
    x = ip.ip_address(a)
    print(a, x.is_private, x.is_global, x.is_multicast, x.is_reserved, x.is_loopback,
          x.is_link_local, x.is_unspecified)
print(ip.IPv6Address('fec0::1').is_site_local, ip.IPv6Address('::ffff:1.2.3.4').ipv4_mapped,
      ip.IPv6Address('2002:c000:204::1').sixtofour, ip.IPv6Address('2001:0:4136:e378:8000:63bf:3fff:fdd2').teredo,
      ip.IPv6Address('::1').ipv4_mapped, ip.IPv4Address('1.2.3.4').ipv6_mapped.exploded)

# Ordering, arithmetic, hashing and formatting.
a, b = ip.IPv4Address('10.0.0.1'), ip.IPv4Address('10.0.0.2')
print(a < b, a + 1 == b, b - 2, max(a, b), a == '10.0.0.1', len({a, a + 0, b}))
try:
    a < ip.IPv6Address('::1')
except TypeError as e:
    print('TypeError', e)
try:
    a + 2**32
except ip.AddressValueError as e:
    print('AddressValueError', e)
print(format(a, 'b'), format(a, '#x'), format(a, '_X'), format(a, 's'), f'{a:>12s}|')
print(format(ip.IPv6Address('::1'), '#_n'))
print(ip.v4_int_to_packed(258), ip.v6_int_to_packed(1).hex())
try:
    ip.v4_int_to_packed(2**32)
except ValueError as e:
    print('ValueError', e)
