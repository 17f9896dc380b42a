# Babyl files: the options block, labels (built-in attributes and user
# labels), original and visible headers kept apart, get_labels() over the
# mailbox, and rewriting at flush().
import mailbox, os, tempfile

path = os.path.join(tempfile.mkdtemp(), "RMAIL")
box = mailbox.Babyl(path)
m = mailbox.BabylMessage(b"From: ann@example.com\nTo: bob@example.com\n"
                         b"Subject: hello\nX-Mailer: test\n\nHi Bob.\n")
m.set_labels(["unseen", "work"])
m.add_label("answered")
m.add_label("work")
shown = mailbox.Message()
shown["From"] = "Ann"
shown["Subject"] = "hello"
m.set_visible(shown)
k1 = box.add(m)
k2 = box.add(b"Subject: plain\n\nno labels\n")
box.flush()
with open(path, "rb") as fh:
    data = fh.read()
print(data.startswith(b"BABYL OPTIONS:"), data.count(b"\x1f"), data.count(b"\x0c"))
first = data[data.index(b"\x0c"):data.index(b"\x1f", data.index(b"\x0c"))]
for line in first.split(b"\n"):
    print("   |", line)
print("Labels option:", [l for l in data.split(b"\n") if l.startswith(b"Labels:")])

box = mailbox.Babyl(path)
print("keys:", box.keys())
msg = box[k1]
print(type(msg).__name__, msg.get_labels(), msg["subject"], msg["x-mailer"])
print("visible:", msg.get_visible().items())
print("get_bytes:", box.get_bytes(k1))
with box.get_file(k1) as fh:
    print("get_file:", fh.read() == box.get_bytes(k1))
print("plain:", box[k2].get_labels(), box.get_bytes(k2))
print("mailbox labels:", box.get_labels())

# A new user label reaches the options block when the file is rewritten.
n = mailbox.BabylMessage(b"Subject: third\n\n")
n.add_label("deleted")
n.add_label("family")
k3 = box.add(n)
print("mailbox labels:", sorted(box.get_labels()))
box.remove(k2)
box[k1] = mailbox.BabylMessage(b"Subject: replaced\n\nbody\n")
box.close()
box = mailbox.Babyl(path)
print("re-opened:", box.keys(), [(m["subject"], m.get_labels()) for m in box])
print("mailbox labels:", box.get_labels())
with open(path, "rb") as fh:
    print("Labels option:", [l for l in fh.read().split(b"\n") if l.startswith(b"Labels:")])
try:
    box.get_bytes(7)
except KeyError:
    print("missing key: KeyError")
