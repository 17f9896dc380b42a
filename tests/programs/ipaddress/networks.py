import ipaddress as ip

# Netmask forms: prefix, netmask, host mask, tuples, integers and bytes.
for a in ['192.0.2.0/24', '192.0.2.0/255.255.255.0', '192.0.2.0/0.0.0.255', ('192.0.2.0', 24),
          (3221225984, '24'), '192.0.2.7', b'\xc0\x00\x02\x00', '2001:db8::/32', ('2001:db8::', 48)]:
    n = ip.ip_network(a)
    print(n, n.num_addresses, n.netmask, n.hostmask, n.broadcast_address)
n = ip.IPv4Network('10.0.0.0/30')
print(n.with_prefixlen, n.with_netmask, n.with_hostmask, n.prefixlen, n.max_prefixlen, n.exploded)
print(ip.IPv6Network('2001:db8::/32').exploded, ip.IPv6Network('2001:db8::/32').compressed)
print(ip.ip_network('192.0.2.77/24', strict=False))
for a in ['192.0.2.1/24', '192.0.2.0/33', '192.0.2.0/255.0.255.0', '192.0.2.0/x', '1.2.3.4/1/2',
          '::1/64', '::/129']:
    try:
        ip.ip_network(a)
    except ValueError as e:
        print(type(e).__name__, e)
for cls, a in [(ip.IPv4Network, '1.2.3.0/24/1'), (ip.IPv4Network, '1.2.3.0/ 24'), (ip.IPv6Network, '::/0x10')]:
    try:
        cls(a)
    except ValueError as e:
        print(type(e).__name__, e)

# Hosts, iteration and indexing; /31, /32, /127, /128 have no reserved addresses.
print(list(ip.ip_network('10.0.0.0/30').hosts()), list(ip.ip_network('10.0.0.0/31').hosts()),
      list(ip.ip_network('10.0.0.9/32').hosts()))
print(list(ip.ip_network('2001:db8::/126').hosts()), list(ip.ip_network('2001:db8::/127').hosts()))
n = ip.ip_network('10.0.0.0/29')
print(n[0], n[3], n[-1], n[-8], len(list(n)), ip.ip_address('10.0.0.7') in n, ip.ip_address('10.0.0.8') in n)
for i in (8, -9):
    try:
        n[i]
    except IndexError as e:
        print('IndexError', e)
print(ip.ip_address('::1') in n, ip.ip_network('10.0.0.0/30') in n)

# Subnets, supernets and containment.
n = ip.ip_network('192.0.2.0/24')
print(list(n.subnets()), list(n.subnets(prefixlen_diff=2)), list(n.subnets(new_prefix=26))[1])
print(n.supernet(), n.supernet(prefixlen_diff=8), n.supernet(new_prefix=16), ip.ip_network('0.0.0.0/0').supernet())
print(list(ip.ip_network('10.0.0.1/32').subnets()))
for call in [lambda: list(n.subnets(new_prefix=23)), lambda: list(n.subnets(2, 26)),
             lambda: list(n.subnets(prefixlen_diff=9)), lambda: list(n.subnets(-1)),
             lambda: n.supernet(new_prefix=25), lambda: n.supernet(prefixlen_diff=25)]:
    try:
        call()
    except ValueError as e:
        print('ValueError', e)
a, b = ip.ip_network('192.0.2.0/25'), ip.ip_network('192.0.2.0/24')
print(a.subnet_of(b), b.subnet_of(a), b.supernet_of(a), a.overlaps(b), a.overlaps(ip.ip_network('192.0.2.128/25')))
try:
    a.subnet_of(ip.ip_network('::/0'))
except TypeError as e:
    print('TypeError', e)
print(list(b.address_exclude(ip.ip_network('192.0.2.64/26'))))
try:
    list(a.address_exclude(ip.ip_network('10.0.0.0/8')))
except ValueError as e:
    print('ValueError', e)
print(a.compare_networks(b), b.compare_networks(a), a.compare_networks(a), sorted([b, a, ip.ip_network('10.0.0.0/8')]))
print(ip.ip_network('10.0.0.0/8').is_private, ip.ip_network('100.64.0.0/10').is_global,
      ip.ip_network('8.0.0.0/8').is_global, ip.ip_network('fe80::/64').is_link_local)

# Collapsing and summarizing.
print(list(ip.collapse_addresses([ip.ip_network('192.0.2.0/25'), ip.ip_network('192.0.2.128/25'),
                                  ip.ip_network('192.0.2.64/26'), ip.ip_address('192.0.3.0'),
                                  ip.ip_address('192.0.3.1')])))
print(list(ip.collapse_addresses([ip.ip_network('::/1'), ip.ip_network('8000::/1')])), list(ip.collapse_addresses([])))
print(list(ip.summarize_address_range(ip.ip_address('192.0.2.0'), ip.ip_address('192.0.2.130'))))
print(list(ip.summarize_address_range(ip.ip_address('::'), ip.ip_address('::2'))))
print(list(ip.summarize_address_range(ip.ip_address('255.255.255.255'), ip.ip_address('255.255.255.255'))))
for call in [lambda: list(ip.collapse_addresses([ip.ip_address('1.2.3.4'), ip.ip_address('::1')])),
             lambda: list(ip.summarize_address_range(ip.ip_address('1.2.3.4'), ip.ip_address('::1'))),
             lambda: list(ip.summarize_address_range(ip.ip_network('1.2.3.0/24'), ip.ip_address('1.2.3.4'))),
             lambda: list(ip.summarize_address_range(ip.ip_address('1.2.3.4'), ip.ip_address('1.2.3.3')))]:
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(sorted([ip.ip_network('10.0.0.0/8'), ip.ip_address('10.0.0.1'), ip.ip_address('9.0.0.0')],
             key=ip.get_mixed_type_key))

# Interfaces: an address with its network.
i = ip.ip_interface('192.0.2.5/24')
print(repr(i), i.ip, i.network, i.netmask, i.hostmask, i.with_prefixlen, i.with_netmask, i.with_hostmask)
j = ip.ip_interface('2001:db8::5/64')
print(repr(j), j.ip, j.network, j.with_prefixlen, j.exploded)
print(i == ip.ip_interface('192.0.2.5/25'), i == ip.ip_address('192.0.2.5'), i.ip == ip.ip_address('192.0.2.5'))
print(ip.ip_interface('10.0.0.1'), ip.ip_interface(('10.0.0.1', '255.0.0.0')),
      ip.ip_interface('10.0.0.1/24') < ip.ip_interface('10.0.0.1/25'))
print(len({ip.ip_network('10.0.0.0/8'), ip.IPv4Network(('10.0.0.0', 8))}))
