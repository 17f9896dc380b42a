# Replacing a message keeps the key's format state unless the replacement
# is a mailbox Message that brings its own; the text-mode file warning
# points at the caller's line; "From " line dates use the asctime layout.
import email.message, io, mailbox, os, re, tempfile, time, warnings

top = tempfile.mkdtemp()


def plain_message(subject):
    msg = email.message.Message()
    msg["Subject"] = subject
    msg.set_payload("plain body\n")
    return msg


# Each format: a box, a message with state, how to read that state back,
# and a mailbox Message of the format carrying other state.
def maildir_state(box, key):
    return box[key].get_subdir(), box.get_flags(key)

def mh_state(box, key):
    return sorted(name for name, keys in box.get_sequences().items()
                  if key in keys)

def babyl_state(box, key):
    return box[key].get_labels()

def from_state(box, key):
    return box[key].get_from()

md_msg = mailbox.MaildirMessage(b"Subject: first\n\nbody\n")
md_msg.set_subdir("cur")
md_msg.set_flags("RS")
md_other = mailbox.MaildirMessage(b"Subject: own state\n\nbody\n")

mh_msg = mailbox.MHMessage(b"Subject: first\n\nbody\n")
mh_msg.set_sequences(["flagged", "unseen"])
mh_other = mailbox.MHMessage(b"Subject: own state\n\nbody\n")
mh_other.set_sequences(["replied"])

babyl_msg = mailbox.BabylMessage(b"Subject: first\n\nbody\n")
babyl_msg.set_labels(["unseen", "todo"])
babyl_other = mailbox.BabylMessage(b"Subject: own state\n\nbody\n")
babyl_other.set_labels(["answered"])

def from_pair(cls):
    first = cls(b"Subject: first\n\nbody\n")
    first.set_from("ann@example.com", (2024, 3, 11, 12, 0, 0, 0, 71, 0))
    other = cls(b"Subject: own state\n\nbody\n")
    other.set_from("bob@example.com", (2024, 3, 12, 12, 0, 0, 1, 72, 0))
    return first, other

cases = [
    ("Maildir", lambda p: mailbox.Maildir(p), md_msg, md_other, maildir_state),
    ("MH", lambda p: mailbox.MH(p), mh_msg, mh_other, mh_state),
    ("Babyl", lambda p: mailbox.Babyl(p), babyl_msg, babyl_other, babyl_state),
    ("mbox", lambda p: mailbox.mbox(p)) + from_pair(mailbox.mboxMessage)
    + (from_state,),
    ("MMDF", lambda p: mailbox.MMDF(p)) + from_pair(mailbox.MMDFMessage)
    + (from_state,),
]

for name, make, first, other, state in cases:
    path = os.path.join(top, name)
    box = make(path)
    key = box.add(first)
    print(name, "stored:", state(box, key))
    for label, replacement in (
            ("bytes", b"Subject: as bytes\n\nbody\n"),
            ("str", "Subject: as str\n\nbody\n"),
            ("binary file", io.BytesIO(b"Subject: from a file\n\nbody\n")),
            ("email message", plain_message("plain")),
    ):
        box[key] = replacement
        print("  %s keeps it:" % label, state(box, key), box[key]["subject"])
    box.flush()
    box.close()
    box = make(path)
    print("  after re-opening:", state(box, key))
    box[key] = other
    print("  own Message replaces it:", state(box, key), box[key]["subject"])
    box.close()

# An envelope line that comes with the new data is used, as by add().
box = mailbox.mbox(os.path.join(top, "mbox"))
key = box.keys()[0]
box[key] = b"From cy@example.com Wed Mar 13 12:00:00 2024\nSubject: x\n\n"
print("bytes with From line:", box[key].get_from())
with_line = plain_message("with unixfrom")
with_line.set_unixfrom("From dee@example.com Thu Mar 14 12:00:00 2024")
box[key] = with_line
print("unixfrom:", box[key].get_from())
box.close()

# Text-mode files still work but warn, naming the line that called add()
# or __setitem__, for every format.
def add_text(box):
    return box.add(io.StringIO("Subject: text\n\nbody\n"))

def replace_text(box, key):
    box[key] = io.StringIO("Subject: text again\n\nbody\n")

def at_line_of(warning, function):
    code = function.__code__
    return (warning.filename == code.co_filename
            and warning.lineno == code.co_firstlineno + 1)

for name, make, *rest in cases:
    box = make(os.path.join(top, "text-" + name))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        key = add_text(box)
        replace_text(box, key)
    print(name, [w.category.__name__ for w in caught],
          at_line_of(caught[0], add_text), at_line_of(caught[1], replace_text),
          box[key]["subject"])
    box.close()

# "From " line dates: a day below 10 is padded with a space.
m = mailbox.mboxMessage(b"Subject: dated\n\n")
m.set_from("eve@example.com", time.struct_time((2024, 6, 19, 4, 5, 6, 2, 171, 0)))
print(m.get_from())
m.set_from("eve@example.com", (2024, 6, 9, 4, 5, 6, 6, 161, 0))
print(m.get_from())
path = os.path.join(top, "dated.mbox")
box = mailbox.mbox(path)
box.add(m)
box.add(b"Subject: no envelope\n\n")
box.close()
with open(path, "rb") as fh:
    lines = [line for line in fh.read().split(b"\n") if line.startswith(b"From ")]
print(lines[0])
layout = rb"From MAILER-DAEMON [A-Z][a-z]{2} [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4}$"
print("default line in asctime layout:", re.match(layout, lines[1]) is not None)
print("new message default:",
      re.match(layout[5:].decode(),
               mailbox.mboxMessage(b"Subject: x\n\n").get_from()) is not None)
