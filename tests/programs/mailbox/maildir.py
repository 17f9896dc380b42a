# Maildir in a temporary directory: delivery into new/ and cur/, flags and
# info kept in file names, re-opening, replacing and removing messages,
# folders, clean() and the errors.
import email.message, errno, io, mailbox, os, tempfile, time

top = tempfile.mkdtemp()
path = os.path.join(top, "Mail")

try:
    mailbox.Maildir(path, create=False)
except mailbox.NoSuchMailboxError:
    print("missing maildir: NoSuchMailboxError")

box = mailbox.Maildir(path)
print("subdirectories:", sorted(os.listdir(path)))
print("empty:", len(box), box.keys())

# Every accepted kind of message.
plain = email.message.Message()
plain["Subject"] = "from email"
plain.set_payload("body 1\n")
k1 = box.add(plain)
k2 = box.add(b"Subject: from bytes\n\nbody 2\n")
k3 = box.add("Subject: from str\n\nbody 3\n")
k4 = box.add(io.BytesIO(b"Subject: from file\n\nbody 4\n"))
seen = mailbox.MaildirMessage(b"Subject: seen\n\nbody 5\n")
seen.set_subdir("cur")
seen.set_flags("SR")
seen.set_date(1000000000.0)
k5 = box.add(seen)
keys = [k1, k2, k3, k4, k5]
print("distinct keys:", len(set(keys)), "count:", len(box))
print("key shape:", all(":" not in k and "/" not in k for k in keys))

names_new = os.listdir(os.path.join(path, "new"))
names_cur = os.listdir(os.path.join(path, "cur"))
print("in new:", len(names_new), "in cur:", names_cur == [k5 + ":2,RS"])
print("tmp left empty:", os.listdir(os.path.join(path, "tmp")))
print("file holds the message:",
      open(os.path.join(path, "cur", k5 + ":2,RS"), "rb").read())
print("delivery date is the mtime:",
      os.path.getmtime(os.path.join(path, "cur", k5 + ":2,RS")))

# A fresh object sees the same messages.
again = mailbox.Maildir(path, create=False)
print("re-opened:", sorted(again[k]["subject"] for k in again.keys()))
msg = again.get_message(k5)
print("state:", type(msg).__name__, msg.get_subdir(), msg.get_flags(),
      repr(msg.get_info()), msg.get_date())
msg = again[k2]
print("new message:", msg.get_subdir(), repr(msg.get_flags()),
      repr(msg.get_info()))
print("bytes:", again.get_bytes(k3))
print("string:", repr(again.get_string(k4)))
with again.get_file(k1) as fh:
    print("file:", fh.read())
print("contains:", k1 in again, "nope" in again)

# Flags and info through the mailbox, without reading the message.
box.set_flags(k2, "FS")
print("set_flags:", repr(box.get_flags(k2)), repr(box.get_info(k2)))
box.add_flag(k2, "T")
box.remove_flag(k2, "S")
print("add/remove_flag:", repr(box.get_flags(k2)))
print("still in new:", os.listdir(os.path.join(path, "new")).count(k2 + ":2,FT"))
box.set_info(k2, "")
print("info cleared:", repr(box.get_info(k2)), repr(box.get_flags(k2)))
try:
    box.set_info(k2, 5)
except TypeError:
    print("set_info(5): TypeError")

# Replacing keeps the key; a MaildirMessage brings its own state.
replacement = mailbox.MaildirMessage(b"Subject: replaced\n\nnew body\n")
replacement.set_subdir("cur")
replacement.add_flag("F")
box[k1] = replacement
print("replaced:", box[k1]["subject"], box[k1].get_subdir(),
      box.get_flags(k1), len(box))
box[k5] = b"Subject: raw replacement\n\n"
print("raw replacement:", box[k5]["subject"], len(box))
box.update({k3: b"Subject: updated\n\n"})
print("update:", box[k3]["subject"])
try:
    box.update([("no-such-key", b"Subject: x\n\n")])
except KeyError:
    print("update of a missing key: KeyError")
# With some keys missing, the others are still replaced.
try:
    box.update([(k3, b"Subject: both\n\n"), ("no-such-key", b"Subject: x\n\n")])
except KeyError:
    print("mixed update: KeyError", box[k3]["subject"])
try:
    box["no-such-key"] = b"Subject: x\n\n"
except KeyError:
    print("setitem of a missing key: KeyError")

# Removal.
box.remove(k4)
print("removed:", k4 in box, len(box))
for action in (lambda: box.remove(k4), lambda: box[k4],
               lambda: box.get_file(k4), lambda: box.get_bytes(k4),
               lambda: box.get_flags(k4)):
    try:
        action()
    except KeyError:
        print("missing key: KeyError")
box.discard(k4)
print("get default:", box.get(k4, "none"))
print("pop:", box.pop(k3)["subject"], box.pop(k3, "gone"))
key, msg = box.popitem()
print("popitem:", key in keys, key in box, len(box))
box.clear()
print("cleared:", len(box), box.keys(), box.values(), box.items())
try:
    box.popitem()
except KeyError:
    print("popitem of empty: KeyError")

# A message factory receives a binary file.
kinds = []
def factory(fh):
    kinds.append(fh.read(0) == b"")
    return email.message_from_binary_file(fh)
fbox = mailbox.Maildir(path, factory=factory)
k = fbox.add(b"Subject: via factory\n\n")
got = fbox[k]
print("factory:", type(got).__name__, got["subject"], kinds)
print("get_message ignores the factory:", type(fbox.get_message(k)).__name__)
print("iteration:", [m["subject"] for m in fbox], list(fbox.iterkeys()) == [k])
fbox.lock(); fbox.unlock(); fbox.flush(); fbox.close()

# Folders are ".name" directories holding a maildir.
sub = box.add_folder("work")
print("folder on disk:", sorted(os.listdir(os.path.join(path, ".work"))))
print("list_folders:", box.list_folders())
sub.add(b"Subject: in folder\n\n")
print("get_folder:", [m["subject"] for m in box.get_folder("work")])
print("folder keeps the factory:",
      type(next(iter(mailbox.Maildir(path, factory=factory).get_folder("work")))).__name__)
try:
    box.remove_folder("work")
except mailbox.NotEmptyError:
    print("non-empty folder: NotEmptyError")
sub.clear()
# An empty folder goes, scratch files in tmp/ and the marker included.
with open(os.path.join(path, ".work", "tmp", "scratch"), "wb") as fh:
    fh.write(b"half written")
box.remove_folder("work")
print("after remove_folder:", box.list_folders(), os.path.exists(os.path.join(path, ".work")))
# Content that is no part of a Maildir is never deleted: removing the
# folder fails with the error rmdir gives and that content stays.
box.add_folder("odd")
os.mkdir(os.path.join(path, ".odd", "notes"))
try:
    box.remove_folder("odd")
except OSError as exc:
    print("folder with another directory:", type(exc).__name__,
          exc.errno == errno.ENOTEMPTY, sorted(os.listdir(os.path.join(path, ".odd"))))
try:
    box.get_folder("work")
except mailbox.NoSuchMailboxError:
    print("missing folder: NoSuchMailboxError")

# clean() deletes tmp/ files not accessed for 36 hours.
tmp = os.path.join(path, "tmp")
for name, age in (("old", 37 * 3600), ("recent", 35 * 3600)):
    p = os.path.join(tmp, name)
    open(p, "wb").close()
    stamp = time.time() - age
    os.utime(p, (stamp, stamp))
box.clean()
print("after clean:", os.listdir(tmp))

# A different colon (for file systems that forbid ":").
bang = mailbox.Maildir(os.path.join(top, "Bang"))
bang.colon = "!"
m = mailbox.MaildirMessage(b"Subject: bang\n\n")
m.set_subdir("cur")
m.set_flags("S")
kb = bang.add(m)
print("colon:", os.listdir(os.path.join(top, "Bang", "cur")) == [kb + "!2,S"],
      bang.get_flags(kb))
