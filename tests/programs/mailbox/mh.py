# MH folders: numbered message files, sequences in .mh_sequences (read,
# written, kept up to date on add/remove/replace), pack(), sub-folders,
# locking the sequences file, and the errors.
import mailbox, os, tempfile

top = tempfile.mkdtemp()
path = os.path.join(top, "inbox")
seqfile = os.path.join(path, ".mh_sequences")

try:
    mailbox.MH(path, create=False)
except mailbox.NoSuchMailboxError:
    print("missing folder: NoSuchMailboxError")
box = mailbox.MH(path)
print("created:", os.path.isdir(path), len(box))

keys = []
for n in range(1, 7):
    m = mailbox.MHMessage(b"Subject: message %d\n\nbody %d\n" % (n, n))
    if n in (1, 2, 3, 5):
        m.add_sequence("unseen")
    if n in (2, 6):
        m.add_sequence("flagged")
    keys.append(box.add(m))
print("keys:", keys, box.keys(), len(box))
print("files:", sorted(os.listdir(path), key=lambda n: (len(n), n)))
with open(os.path.join(path, "3"), "rb") as fh:
    print("file 3:", fh.read())
with open(seqfile) as fh:
    print("sequences file:", sorted(fh.read().splitlines()))
print("get_sequences:", sorted(box.get_sequences().items()))
msg = box[2]
print("message 2:", type(msg).__name__, msg["subject"], sorted(msg.get_sequences()))
print("plain add:", box.add(b"Subject: seven\n\n"), box[7].get_sequences())

box.remove(3)
del box[7]
print("after remove:", box.keys(), sorted(box.get_sequences().items()))
for action in (lambda: box.remove(3), lambda: box[3], lambda: box.get_bytes(3),
               lambda: box.get_file(3)):
    try:
        action()
    except KeyError:
        print("missing key: KeyError")
print("contains:", 2 in box, 3 in box)

r = mailbox.MHMessage(b"Subject: replaced\n\n")
r.add_sequence("replied")
box[5] = r
print("replaced:", box[5]["subject"], box[5].get_sequences(),
      sorted(box.get_sequences().items()))
try:
    box[3] = b"Subject: x\n\n"
except KeyError:
    print("setitem of a missing key: KeyError")

box.set_sequences({"unseen": [1, 4, 5, 6], "empty": [], "mine": [4]})
with open(seqfile) as fh:
    print("set_sequences:", sorted(fh.read().splitlines()))
box.pack()
print("packed:", box.keys(), [box[k]["subject"] for k in box.keys()])
print("sequences follow:", sorted(box.get_sequences().items()))

# A sequences file written by hand.
with open(seqfile, "w") as fh:
    fh.write("cur: 2\nunseen: 1-3\n")
print("read:", sorted(box.get_sequences().items()), box[3].get_sequences())
with open(seqfile, "w") as fh:
    fh.write("nonsense\n")
try:
    box.get_sequences()
except mailbox.FormatError:
    print("bad sequences file: FormatError")
box.set_sequences({})

# Locking takes the sequences file.
other = mailbox.MH(path)
box.lock()
print("dot lock:", os.path.exists(seqfile + ".lock"))
try:
    other.lock()
except mailbox.ExternalClashError:
    print("second lock: ExternalClashError")
box.close()
other.lock()
other.unlock()
print("released:", os.path.exists(seqfile + ".lock"))

# Sub-folders are directories.
sub = box.add_folder("archive")
print("list_folders:", box.list_folders())
print("sub-folder:", os.path.isdir(os.path.join(path, "archive")), len(sub))
sub.add(b"Subject: archived\n\n")
print("get_folder:", [m["subject"] for m in box.get_folder("archive")])
try:
    box.remove_folder("archive")
except mailbox.NotEmptyError:
    print("non-empty folder: NotEmptyError")
sub.remove(1)
# Any file besides the sequences file keeps the folder.
open(os.path.join(path, "archive", "notes"), "w").close()
try:
    box.remove_folder("archive")
except mailbox.NotEmptyError:
    print("folder with a file: NotEmptyError")
os.remove(os.path.join(path, "archive", "notes"))
box.remove_folder("archive")
print("removed:", box.list_folders())
try:
    box.get_folder("archive")
except mailbox.NoSuchMailboxError:
    print("missing sub-folder: NoSuchMailboxError")
