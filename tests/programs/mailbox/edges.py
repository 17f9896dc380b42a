# Data that other programs write and unusual content: files delivered into
# a Maildir behind an open object's back, 8-bit bodies through every
# format, CRLF input, messages using the modern email policy, a Babyl file
# written by hand, and a message factory on a one-file mailbox.
import email, email.policy, mailbox, os, tempfile

top = tempfile.mkdtemp()

# Another program delivers into new/ and cur/ and removes a message.
md = mailbox.Maildir(os.path.join(top, "md"))
k = md.add(b"Subject: ours\n\n")
print("before:", len(md))
with open(os.path.join(top, "md", "new", "999.outside"), "wb") as fh:
    fh.write(b"Subject: delivered\n\n")
with open(os.path.join(top, "md", "cur", "998.outside:2,FS"), "wb") as fh:
    fh.write(b"Subject: read elsewhere\n\n")
print("after delivery:", len(md), sorted(x for x in md.keys() if x != k),
      md["998.outside"]["subject"],
      md.get_flags("998.outside"), md["998.outside"].get_subdir())
os.remove(os.path.join(top, "md", "new", "999.outside"))
print("after removal:", "999.outside" in md, len(md))
try:
    md["999.outside"]
except KeyError:
    print("removed elsewhere: KeyError")
with open(os.path.join(top, "md", "new", ".hidden"), "wb") as fh:
    fh.write(b"Subject: dot file\n\n")
print("dot files are not messages:", len(md))
# Another program moves our message to cur/ and marks it seen.
os.rename(os.path.join(top, "md", "new", k),
          os.path.join(top, "md", "cur", k + ":2,S"))
print("moved elsewhere:", md.get_flags(k), md[k].get_subdir(), md[k]["subject"])

# 8-bit bytes survive every format, both as bytes and through a message.
raw = b"Subject: caf\xc3\xa9\nContent-Type: text/plain; charset=utf-8\n" \
      b"Content-Transfer-Encoding: 8bit\n\nd\xc3\xa9j\xc3\xa0 vu \xff\n"
boxes = [mailbox.Maildir(os.path.join(top, "md8")),
         mailbox.mbox(os.path.join(top, "mb8")),
         mailbox.MMDF(os.path.join(top, "mmdf8")),
         mailbox.MH(os.path.join(top, "mh8")),
         mailbox.Babyl(os.path.join(top, "babyl8"))]
for box in boxes:
    a = box.add(raw)
    b = box.add(box.get_message(a))
    box.flush()
    print(type(box).__name__, box.get_bytes(a) == raw, box.get_bytes(b) == raw,
          box[b].get_payload(decode=True))
    box.close()

# CRLF line ends are written as plain newlines.
mb = mailbox.mbox(os.path.join(top, "crlf"))
k = mb.add(b"Subject: dos\r\n\r\nline 1\r\nFrom here\r\n")
print("crlf:", mb.get_bytes(k))

# A message of the modern API keeps its headers when converted.
modern = email.message_from_bytes(b"Subject: modern\nTo: a@example.com\n\nhi\n",
                                  policy=email.policy.default)
m = mailbox.mboxMessage(modern)
m.set_flags("RO")
print("modern:", type(m.policy).__name__, m["to"], m.get_flags())
k = mb.add(modern)
print("added modern:", mb[k]["subject"], mb.get_bytes(k))

# A Babyl file as Rmail writes it, one entry without visible headers.
path = os.path.join(top, "RMAIL")
with open(path, "wb") as fh:
    fh.write(b"BABYL OPTIONS: -*- rmail -*-\nVersion: 5\nLabels:todo\n"
             b"Note:   an options block\n\x1f"
             b"\x0c\n0, unseen,,\n*** EOOH ***\nSubject: zero form\n\nbody 0\n\x1f"
             b"\x0c\n1,, todo,\nSubject: one form\nX-Extra: y\n*** EOOH ***\n"
             b"Subject: one form\n\nbody 1\n\x1f")
bb = mailbox.Babyl(path)
print("babyl keys:", bb.keys(), bb.get_labels())
for key in bb.keys():
    msg = bb[key]
    print(" ", msg["subject"], msg.get_labels(), msg.get_visible().items(),
          bb.get_bytes(key))

# A factory is given each message's file; for mbox it starts after the
# From line.
def first_line(fh):
    return fh.readline()
fb = mailbox.mbox(os.path.join(top, "crlf"), factory=first_line)
print("factory:", [fb[k] for k in fb.keys()])
print("values:", fb.values())
