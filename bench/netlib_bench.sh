#!/usr/bin/env bash
# Throughput of the pure-Python networking library: urllib.parse splitting,
# joining and quoting, query parsing, ipaddress parsing and collapsing, and
# (when sockets are built) keep-alive HTTP round trips between http.client
# and http.server over loopback. Prints operations per second for each.
# Run by hand: bench/netlib_bench.sh [diduzad]. Without an argument it uses
# build/stage/bin/diduzad.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dz="${1:-$root/build/stage/bin/diduzad}"
"$dz" <<'PY'
import time

def bench(name, n, fn):
    t0 = time.perf_counter()
    fn(n)
    dt = time.perf_counter() - t0
    print(f"{name:44s} {n / dt:12,.0f} /s")

from urllib.parse import urlsplit, urlunsplit, urljoin, quote, unquote, parse_qsl, urlencode
urls = ['https://user:pw@host%d.example.org:8080/a/b/c%d;p?x=%d&y=z#frag' % (i, i, i) for i in range(1000)]

def split_unsplit(n):
    for i in range(n):
        urlunsplit(urlsplit(urls[i % 1000]))

def join(n):
    for i in range(n):
        urljoin('http://a/b/c/d;p?q', '../g%d/./h' % (i & 7))

texts = ['caf\u00e9 & cr\u00e8me / %d ?' % i for i in range(1000)]

def quote_unquote(n):
    for i in range(n):
        unquote(quote(texts[i % 1000]))

qs = urlencode([('k%d' % i, 'v a l %d' % i) for i in range(10)])

def qsl(n):
    for i in range(n):
        parse_qsl(qs)

bench('urlsplit + urlunsplit', 100000, split_unsplit)
bench('urljoin with dot segments', 100000, join)
bench('quote + unquote (non-ASCII text)', 100000, quote_unquote)
bench('parse_qsl of 10 fields', 20000, qsl)

import ipaddress
v4 = ['10.%d.%d.%d' % (i >> 16 & 255, i >> 8 & 255, i & 255) for i in range(1000)]
v6 = ['2001:db8:%x::%x' % (i, i * 7) for i in range(1000)]

def parse4(n):
    for i in range(n):
        ipaddress.ip_address(v4[i % 1000])

def parse6(n):
    for i in range(n):
        ipaddress.ip_address(v6[i % 1000])

nets = [ipaddress.IPv4Network((0x0a000000 + (i << 8), 24)) for i in range(10000)]

def collapse(n):
    for _ in range(n):
        list(ipaddress.collapse_addresses(nets))

bench('ip_address (IPv4 text)', 100000, parse4)
bench('ip_address (IPv6 text)', 100000, parse6)
bench('collapse_addresses of 10,000 /24s', 5, collapse)

try:
    import socket
except ImportError:
    print('(no socket module: HTTP round trips skipped)')
else:
    import http.client, http.server, threading

    class H(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'
        # Headers and body go out as two sends: without this, Nagle's
        # algorithm holds the body until the client's delayed ACK.
        disable_nagle_algorithm = True
        def do_GET(self):
            self.send_response(200)
            self.send_header('Content-Length', '5')
            self.end_headers()
            self.wfile.write(b'hello')
        def log_message(self, *a):
            pass

    srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
    t = threading.Thread(target=srv.serve_forever)
    t.start()
    conn = http.client.HTTPConnection(*srv.server_address)

    def roundtrips(n):
        for _ in range(n):
            conn.request('GET', '/')
            conn.getresponse().read()

    bench('HTTP/1.1 keep-alive GET round trips', 5000, roundtrips)
    conn.close()
    srv.shutdown()
    t.join()
    srv.server_close()
PY
