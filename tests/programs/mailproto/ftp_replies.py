# How ftplib reads the replies that carry data: the path of a 257 reply,
# the address of a PASV reply and the size note of a transfer's first reply.
import ftplib, socket, threading

for reply in ('257 "/a/b" created', '257 "say ""hi""" here', '257 "" root',
              '257 no quotes here', '257', '257 MKD done: "/x" made',
              '257 "/cut off'):
    print(repr(ftplib.parse257(reply)))
try:
    ftplib.parse257('250 "/a" changed')
except ftplib.error_reply as e:
    print("error_reply", e)

def serve(script):
    # Answers each command with the next reply queued for it; PASV replies
    # get the port of a fresh listener, RETR sends b"xyz" through it.
    listener = socket.create_server(("127.0.0.1", 0))
    def run():
        conn, _ = listener.accept()
        data = None
        with conn, conn.makefile("rb") as f:
            conn.sendall(b"220 ready\r\n")
            for line in f:
                cmd = line.decode().split()[0]
                text = script[cmd].pop(0)
                if cmd == "PASV":
                    data = socket.create_server(("127.0.0.1", 0))
                    port = data.getsockname()[1]
                    text = text.replace("P1", str(port >> 8)).replace("P2", str(port & 255))
                conn.sendall(text.encode() + b"\r\n")
                if cmd == "RETR":
                    peer, _ = data.accept()
                    with peer:
                        peer.sendall(b"xyz")
                    data.close()
                    conn.sendall(b"226 done\r\n")
                if cmd == "QUIT":
                    break
        listener.close()
    t = threading.Thread(target=run)
    t.start()
    return listener.getsockname()[1], t

port, t = serve({
    "PASV": ["227 Entering Passive Mode (127,0,0,1,P1,P2).",
             "227 =127,0,0,1,P1,P2",
             "227 Entering Passive Mode (no numbers)",
             "200 Not passive"],
    "RETR": ["150 Opening BINARY connection for f (3 BYTES).",
             "125 Transfer starting"],
    "PWD": ['257 "/home" is here', "250 Somewhere"],
    "MKD": ['257 "/home/new" made'],
    "QUIT": ["221 Bye"],
})
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port)
ftp.trust_server_pasv_ipv4_address = True
# The size note is read whatever the case of "bytes"; without one the size
# is None.
for _ in range(2):
    conn, size = ftp.ntransfercmd("RETR f")
    with conn:
        print(size, conn.recv(10))
    print(ftp.voidresp())
# A PASV reply without an address, and a reply that is not 227.
for error in (ftplib.error_proto, ftplib.error_reply):
    try:
        ftp.makepasv()
    except error as e:
        print(error.__name__, e)
# pwd and mkd want a 257 reply naming the path.
print(ftp.pwd(), ftp.mkd("new"))
try:
    ftp.pwd()
except ftplib.error_reply as e:
    print("error_reply", e)
print(ftp.quit())
t.join()
