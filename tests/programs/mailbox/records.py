# How the one-file formats find and write records: files written by other
# programs (junk between MMDF records, a last record left open, an mbox
# file without its final newline), which changes make flush() rewrite the
# file and which only append, and keys surviving messages that another
# program appends after a rewrite.
import mailbox, os, tempfile

top = tempfile.mkdtemp()
MARK = b"\x01\x01\x01\x01\n"

def file_bytes(path):
    with open(path, "rb") as fh:
        return fh.read()

# MMDF: text outside the marks is not a message; the last record may lack
# its closing mark.  A rewrite keeps only the records, each closed.
path = os.path.join(top, "mmdf")
with open(path, "wb") as fh:
    fh.write(b"junk before\n"
             + MARK + b"From a@x Mon Jan 01 00:00:00 2024\nSubject: one\n\nbody one\n"
             + MARK + b"between\n"
             + MARK + b"From b@x Tue Jan 02 00:00:00 2024\nSubject: two\n\nopen\n")
box = mailbox.MMDF(path)
print("mmdf:", box.keys(), [box.get_bytes(k) for k in box.keys()])
box.remove(0)
box.close()
print("mmdf rewritten:", file_bytes(path))

# Babyl: the last entry may lack its closing ^_.
path = os.path.join(top, "babyl")
with open(path, "wb") as fh:
    fh.write(b"BABYL OPTIONS:\nVersion: 5\nLabels:\n\x1f"
             b"\x0c\n1,,\nSubject: first\n*** EOOH ***\nSubject: first\n\none\n\x1f"
             b"\x0c\n1,, mine,\nSubject: last\n*** EOOH ***\nSubject: last\n\nopen\n")
box = mailbox.Babyl(path)
print("babyl:", box.keys(), box[1].get_labels(), box.get_bytes(1))
box.remove(0)
box.close()
print("babyl rewritten:", file_bytes(path))

# mbox: a file whose last message lacks its final newline gets one before
# an appended message, so the new "From " line starts a line.
path = os.path.join(top, "mbox")
with open(path, "wb") as fh:
    fh.write(b"From a@x Mon Jan 01 00:00:00 2024\nSubject: a\n\nno newline")
box = mailbox.mbox(path)
box.add(b"From b@x Tue Jan 02 00:00:00 2024\nSubject: b\n\nbody b\n")
box.close()
print("mbox appended:", file_bytes(path))
box = mailbox.mbox(path)
print("mbox re-read:", [box.get_bytes(k) for k in box.keys()])
box.close()

# Adding and flushing appends to the same file; removing or replacing
# writes a new one.  A Babyl message with a user label the options block
# lacks makes a rewrite too, so the label gets listed.
def rewrites(box, path, change):
    before = os.stat(path).st_ino
    change(box)
    box.flush()
    return os.stat(path).st_ino != before

def labelled(*labels):
    m = mailbox.BabylMessage(b"Subject: l\n\n")
    m.set_labels(labels)
    return m

for name, make in (("mbox", mailbox.mbox), ("MMDF", mailbox.MMDF),
                   ("Babyl", mailbox.Babyl)):
    path = os.path.join(top, "cycle-" + name)
    box = make(path)
    box.add(labelled("old"))
    box.flush()
    results = [rewrites(box, path, change) for change in (
        lambda b: None,
        lambda b: b.add(b"Subject: x\n\n"),
        lambda b: b.add(labelled("old", "unseen")),
        lambda b: b.add(labelled("new")),
        lambda b: b.remove(0),
        lambda b: b.__setitem__(1, b"Subject: y\n\n"))]
    print(name, "rewrites:", results, [m["subject"] for m in box])
    box.close()
with open(os.path.join(top, "cycle-Babyl"), "rb") as fh:
    print("Babyl labels:", [l for l in fh.read().split(b"\n")
                            if l.startswith(b"Labels:")])

# Keys stay with their messages when another program appends after our
# rewrite left a gap in them.
path = os.path.join(top, "shared")
ours = mailbox.mbox(path)
for word in ("zero", "one", "two"):
    ours.add(b"Subject: " + word.encode() + b"\n\n")
ours.remove(1)
ours.flush()
theirs = mailbox.mbox(path)
theirs.add(b"Subject: three\n\n")
theirs.close()
k = ours.add(b"Subject: four\n\n")
print("keys:", ours.keys(), k, [ours[k]["subject"] for k in ours.keys()])
ours.close()
