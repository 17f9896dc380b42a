# mbox files in a temporary directory: reading a file written by hand,
# the exact bytes written for added messages (From lines, ">From " in
# bodies, the blank line between messages), flags in Status/X-Status,
# changes written by flush(), locking between two objects, and errors.
import email.message, io, mailbox, os, tempfile

top = tempfile.mkdtemp()
path = os.path.join(top, "inbox")

def show_file():
    with open(path, "rb") as fh:
        for line in fh.read().split(b"\n"):
            if line.startswith(b"From MAILER-DAEMON "):
                line = b"From MAILER-DAEMON <date>"
            print("   |", line)

try:
    mailbox.mbox(path, create=False)
except mailbox.NoSuchMailboxError:
    print("missing file: NoSuchMailboxError")

with open(path, "wb") as fh:
    fh.write(b"From alice@example.com Fri Jan 12 03:04:05 2024\n"
             b"Subject: first\n"
             b"Status: RO\n"
             b"\n"
             b"Line one\n"
             b">From the archive\n"
             b"\n"
             b"From bob@example.com Sat Jan 13 10:00:00 2024\n"
             b"Subject: second\n"
             b"X-Status: A\n"
             b"\n"
             b"Second body\n"
             b"From carol@example.com Sun Jan 14 10:00:00 2024\n"
             b"Subject: third\n"
             b"\n"
             b"last\n")

box = mailbox.mbox(path)
print("keys:", box.keys(), len(box))
for key, msg in box.iteritems():
    print(key, type(msg).__name__, msg["subject"], "|", msg.get_from(), "|",
          repr(msg.get_flags()), repr(msg.get_payload()))
print("get_bytes:", box.get_bytes(0))
print("from_=True:", box.get_bytes(1, from_=True))
print("get_string:", repr(box.get_string(2, from_=True)))
with box.get_file(1) as fh:
    print("get_file:", fh.read())
with box.get_file(1, True) as fh:
    print("get_file from_:", fh.readline())

# Appending: the From line comes from the message when it has one.
m = mailbox.mboxMessage(b"Subject: fourth\n\nFrom me to you\n"
                        b"From: not a header\nand From here\nFrom there\n")
m.set_from("dave@example.com", (2024, 1, 15, 8, 9, 10, 0, 15, 0))
m.set_flags("RA")
k4 = box.add(m)
plain = email.message.Message()
plain.set_unixfrom("From erin@example.com Tue Jan 16 00:00:00 2024")
plain["Subject"] = "fifth"
plain.set_payload("no newline at the end")
k5 = box.add(plain)
k6 = box.add(b"From frank@example.com Wed Jan 17 00:00:00 2024\n"
             b"Subject: sixth\n\nFrom the start\n")
k7 = box.add(io.BytesIO(b"Subject: seventh\n\nbody\n"))
print("new keys:", k4, k5, k6, k7, len(box))
print("default From line:", box[k7].get_from().startswith("MAILER-DAEMON "))
print("added:", box.get_bytes(k4, from_=True))
box.flush()
box.close()
show_file()

# Re-opened, the added messages read back as written.
box = mailbox.mbox(path)
print("re-opened:", len(box), [box[k]["subject"] for k in box.iterkeys()])
msg = box[3]
print("flags:", repr(msg.get_flags()), msg["status"], msg["x-status"])
print("escaped body:", repr(msg.get_payload()))
print("froms:", [box[k].get_from()[:17] for k in (4, 5)])

# Removing and replacing take effect in the file at flush(); keys stay.
box.remove(0)
box.discard(0)
del box[2]
r = mailbox.mboxMessage(b"Subject: replaced\n\nnew\n")
r.set_from("zed@example.com", (2024, 2, 20, 1, 2, 3, 1, 51, 0))
box[1] = r
print("before flush:", box.keys(), box[1]["subject"])
box.flush()
print("after flush:", box.keys(), box[1].get_from(), box[3]["subject"])
k = box.add(b"Subject: after flush\n\n")
print("next key:", k)
try:
    box.remove(0)
except KeyError:
    print("removed key: KeyError")
try:
    box[99] = b"Subject: x\n\n"
except KeyError:
    print("setitem of a missing key: KeyError")
box.close()
show_file()
box = mailbox.mbox(path)
print("renumbered:", box.keys(), [m["subject"] for m in box])

# Locks: while one object holds the lock another cannot take it.
other = mailbox.mbox(path)
box.lock()
print("dot lock file:", os.path.exists(path + ".lock"))
try:
    other.lock()
except mailbox.ExternalClashError:
    print("second lock: ExternalClashError")
box.lock()          # taking it again is harmless
box.unlock()
print("released:", os.path.exists(path + ".lock"))
other.lock()
try:
    box.lock()
except mailbox.ExternalClashError:
    print("first, now: ExternalClashError")
other.remove(0)
other.flush()       # the rewritten file stays locked
try:
    box.lock()
except mailbox.ExternalClashError:
    print("after flush: ExternalClashError")
other.close()       # close unlocks
print("close released:", os.path.exists(path + ".lock"))
box.close()

# A file that changed size behind our back is not rewritten.
box = mailbox.mbox(path)
len(box)
with open(path, "ab") as fh:
    fh.write(b"From x Thu Jan 18 00:00:00 2024\nSubject: sneaky\n\n\n")
box.remove(0)
try:
    box.flush()
except mailbox.ExternalClashError:
    print("changed file: ExternalClashError")

# Messages another program appended are taken in before adding, so a later
# rewrite keeps them.
path2 = os.path.join(top, "shared")
mine = mailbox.mbox(path2)
mine.add(b"Subject: a\n\n")
theirs = mailbox.mbox(path2)
theirs.add(b"Subject: b\n\n")
theirs.close()
mine.add(b"Subject: c\n\n")
print("taken in:", mine.keys(), [m["subject"] for m in mine])
mine.remove(0)
mine.flush()
print("rewritten:", [m["subject"] for m in mailbox.mbox(path2)])
# A file renamed over ours by another object's flush is not written to.
theirs = mailbox.mbox(path2)
theirs.remove(1)
theirs.close()
for action in (lambda: mine.add(b"Subject: d\n\n"), mine.flush):
    try:
        action()
    except mailbox.ExternalClashError:
        print("replaced file: ExternalClashError")
print("left alone:", [m["subject"] for m in mailbox.mbox(path2)])
