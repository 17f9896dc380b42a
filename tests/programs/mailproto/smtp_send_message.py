# SMTP.send_message: sender and recipients from the headers (To, then Cc,
# then Bcc; Bcc included as a recipient but not sent), the message written
# with CRLF line ends.  A message with a Resent- block is sent to the
# addresses of that block, and its Resent-Bcc is not sent either.
import smtplib, socket, threading
from email.message import EmailMessage
from email import message_from_bytes

listener = socket.create_server(("127.0.0.1", 0))
port = listener.getsockname()[1]
got = []

def serve():
    conn, _ = listener.accept()
    f = conn.makefile("rb")
    def say(line):
        conn.sendall(line.encode() + b"\r\n")
    say("220 mail.test ESMTP")
    f.readline()
    say("250-mail.test")
    say("250 8BITMIME")
    while True:
        line = f.readline().decode().strip()
        verb = line.split(":")[0].split()[0].upper()
        got.append(line.split(None, 1)[1] if " " in line else line)
        if verb == "DATA":
            say("354 go")
            body = []
            while (l := f.readline()) != b".\r\n":
                body.append(l)
            got.append(b"".join(body))
            say("250 queued")
        elif verb == "QUIT":
            say("221 bye")
            break
        else:
            say("250 ok")
    conn.close()
    listener.close()

t = threading.Thread(target=serve)
t.start()
msg = EmailMessage()
msg["From"] = "Ann <a@x.test>"
msg["To"] = "b@y.test"
msg["Cc"] = "Cy <c@z.test>"
msg["Bcc"] = "d@w.test"
msg["Subject"] = "hi"
msg.set_content("hello\n")
resent = message_from_bytes(
    b"From: a@x.test\nTo: b@y.test\nBcc: old@w.test\n"
    b"Resent-Date: Mon, 07 Dec 2026 10:00:00 +0000\nResent-From: r@x.test\n"
    b"Resent-To: t1@y.test, T2 <t2@y.test>\nResent-Bcc: hidden@w.test\n"
    b"Resent-Cc: c@z.test\nSubject: fwd\n\nbody\n")
with smtplib.SMTP("127.0.0.1", port) as s:
    print(s.send_message(msg))
    print(s.send_message(resent))
t.join()
for item in got:
    print(item)
