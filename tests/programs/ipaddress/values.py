# Addresses, networks and interfaces as values: pickling, copying, hashing
# across equal forms, and the text of IPv4-mapped addresses.
import copy, pickle
import ipaddress as ip

things = [ip.ip_address('10.1.2.3'), ip.ip_address('fe80::1%eth0'), ip.ip_network('10.0.0.0/8'),
          ip.ip_network('2001:db8::/48'), ip.ip_interface('10.1.2.3/16'), ip.ip_interface('2001:db8::9/64')]
for t in things:
    back = pickle.loads(pickle.dumps(t))
    print(repr(back), back == t, hash(back) == hash(t), copy.deepcopy(t) == t)
print(ip.IPv6Address('::ffff:192.0.2.128'), ip.IPv6Address('::ffff:c000:280') == ip.IPv6Address('::ffff:192.0.2.128'))
print(ip.ip_address('10.1.2.3') in ip.ip_network('10.0.0.0/8'), ip.ip_interface('10.1.2.3/16').network.num_addresses)
print(sorted({ip.ip_address('10.0.0.2'), ip.ip_address('10.0.0.1'), ip.ip_address('10.0.0.1')}))
print(ip.ip_address('1.2.3.4') == ip.ip_address('::1.2.3.4'), ip.ip_address('::1') != ip.ip_address('::1%1'))
