# The message classes: their own state, copying, and the conversions
# between formats (a table of sources against target classes), both when a
# message is built from another and when one is added to another format.
import email.message, io, mailbox, os, tempfile

RAW = b"From: ann@example.com\nTo: bob@example.com\nSubject: hi\n\nbody\n"

def maildir(subdir, flags):
    m = mailbox.MaildirMessage(RAW)
    m.set_subdir(subdir)
    m.set_flags(flags)
    return m

def mbox(flags):
    m = mailbox.mboxMessage(RAW)
    m.set_from("ann@example.com Fri Jan 12 03:04:05 2024")
    m.set_flags(flags)
    return m

def mh(*names):
    m = mailbox.MHMessage(RAW)
    m.set_sequences(names)
    return m

def babyl(*labels):
    m = mailbox.BabylMessage(RAW)
    m.set_labels(labels)
    return m

def state(m):
    if isinstance(m, mailbox.MaildirMessage):
        return (m.get_subdir(), m.get_flags())
    if isinstance(m, (mailbox.mboxMessage, mailbox.MMDFMessage)):
        return m.get_flags()
    if isinstance(m, mailbox.MHMessage):
        return sorted(m.get_sequences())
    if isinstance(m, mailbox.BabylMessage):
        return sorted(m.get_labels())

# --- conversion table
sources = [
    ("maildir cur FPRST", maildir("cur", "FPRST")),
    ("maildir new", maildir("new", "")),
    ("mbox RODFA", mbox("RODFA")),
    ("mbox none", mbox("")),
    ("mh flagged replied", mh("flagged", "replied")),
    ("mh unseen", mh("unseen")),
    ("babyl answered deleted forwarded mine",
     babyl("answered", "deleted", "forwarded", "mine")),
    ("babyl unseen", babyl("unseen")),
    ("babyl resent", babyl("resent")),
]
targets = [mailbox.MaildirMessage, mailbox.mboxMessage, mailbox.MMDFMessage,
           mailbox.MHMessage, mailbox.BabylMessage]
for name, src in sources:
    print(name)
    for cls in targets:
        if type(src) is cls:
            continue
        out = cls(src)
        print("  %-14s %r" % (cls.__name__, state(out)))
        assert out["subject"] == "hi" and out.get_payload() == "body\n"

# The From line: copied between mbox and MMDF, made from the delivery
# date of a Maildir message.
print(mailbox.MMDFMessage(mbox("")).get_from())
print(mailbox.mboxMessage(mailbox.MMDFMessage(mbox("R"))).get_from())
m = maildir("cur", "")
m.set_date(1700000000)
print(mailbox.mboxMessage(m).get_from().endswith(" Tue Nov 14 22:13:20 2023"))

# Same kind: the state is copied.
m = maildir("cur", "S")
m.set_date(12345.5)
c = mailbox.MaildirMessage(m)
print("maildir copy:", c.get_subdir(), c.get_info(), c.get_date())
c = mailbox.MHMessage(mh("a", "b"))
print("mh copy:", c.get_sequences())
b = babyl("x")
v = mailbox.Message()
v["Subject"] = "shown"
b.set_visible(v)
c = mailbox.BabylMessage(b)
print("babyl copy:", c.get_labels(), c.get_visible().items())

# Plain messages and email messages give the defaults.
for cls in targets:
    print("%s from email.message: %r, from Message: %r"
          % (cls.__name__, state(cls(email.message_from_bytes(RAW))),
             state(cls(mailbox.Message(RAW)))))

# --- building messages
plain = email.message_from_bytes(RAW)
copy = mailbox.Message(plain)
copy["X-New"] = "1"
copy.set_payload("changed\n")
print("copy is separate:", "X-New" in plain, repr(plain.get_payload()))
print("isinstance:", isinstance(copy, email.message.Message))
for source in (RAW, RAW.decode(), io.BytesIO(RAW)):
    m = mailbox.MHMessage(source)
    print(type(source).__name__, m["subject"], repr(m.get_payload()),
          m.get_sequences())
print("empty:", len(mailbox.Message()), mailbox.Message().get_payload())
try:
    mailbox.Message(42)
except TypeError:
    print("Message(42): TypeError")
u = email.message_from_bytes(b"From sam@example.com Mon Jan 01 00:00:00 2024\n" + RAW)
print("unixfrom becomes the From line:", mailbox.mboxMessage(u).get_from())

# --- each class's own state
m = mailbox.MaildirMessage()
print("maildir defaults:", m.get_subdir(), repr(m.get_flags()), repr(m.get_info()),
      type(m.get_date()).__name__)
m.add_flag("TS")
m.add_flag("S")
print("add_flag:", m.get_flags(), m.get_info())
m.remove_flag("SX")
print("remove_flag:", m.get_flags())
m.set_info("1,experimental")
print("info:", m.get_info(), repr(m.get_flags()))
for bad in (lambda: m.set_subdir("tmp"), lambda: m.set_info(None)):
    try:
        bad()
    except (ValueError, TypeError) as exc:
        print(type(exc).__name__)

m = mailbox.mboxMessage(b"Subject: s\n\n")
m.set_from("who@example.com", (2024, 1, 12, 3, 4, 5, 4, 12, 0))
print("set_from:", m.get_from())
m.set_from("plain line")
print("set_from:", m.get_from())
m.set_flags("FOR")
print("flags:", m.get_flags(), m["Status"], m["X-Status"])
m.add_flag("D")
m.remove_flag("O")
print("flags:", m.get_flags())
for mine in (mailbox.mboxMessage(), mailbox.MMDFMessage()):
    print("default From line:", mine.get_from().split()[0])

m = mailbox.MHMessage()
m.add_sequence("unseen")
m.add_sequence("unseen")
m.add_sequence("work")
m.remove_sequence("unseen")
print("sequences:", m.get_sequences())

b = mailbox.BabylMessage(b"From: ann\nTo: bob\nSubject: new\nX-A: orig\n\nbody\n")
b.add_label("filed")
b.add_label("filed")
b.add_label("x")
b.remove_label("filed")
print("labels:", b.get_labels())
v = mailbox.Message()
v["Subject"] = "old"
v["X-B"] = "gone"
v["X-A"] = "stale"
b.set_visible(v)
v["X-C"] = "after set"
print("set_visible copies:", "X-C" in b.get_visible())
b.get_visible()["X-D"] = "1"
print("get_visible copies:", "X-D" in b.get_visible())
b.update_visible()
print("update_visible:", sorted(b.get_visible().items()))

# --- adding one kind of message to another format converts it
top = tempfile.mkdtemp()
md = mailbox.Maildir(os.path.join(top, "md"))
k = md.add(mh("flagged"))
print("MH message in Maildir:", md[k].get_subdir(), md.get_flags(k))
k = md.add(mbox("RO"))
print("mbox message in Maildir:", md[k].get_subdir(), md.get_flags(k))
mb = mailbox.mbox(os.path.join(top, "mb"))
k = mb.add(maildir("cur", "RS"))
print("Maildir message in mbox:", mb[k].get_flags(), mb[k]["Status"],
      mb[k]["X-Status"])
k = mb.add(babyl("unseen"))
print("Babyl message in mbox:", repr(mb[k].get_flags()))
h = mailbox.MH(os.path.join(top, "mh"))
k = h.add(mbox("RA"))
print("mbox message in MH:", h[k].get_sequences(), h.get_sequences())
k = h.add(maildir("new", ""))
print("Maildir message in MH:", h[k].get_sequences())
bb = mailbox.Babyl(os.path.join(top, "babyl"))
k = bb.add(mh("unseen", "replied"))
print("MH message in Babyl:", sorted(bb[k].get_labels()))
mm = mailbox.MMDF(os.path.join(top, "mmdf"))
k = mm.add(mbox("F"))
print("mbox message in MMDF:", type(mm[k]).__name__, mm[k].get_from(), mm[k].get_flags())

# --- copies and pickles keep the format state, each copy its own
import copy as copying, pickle
m = maildir("cur", "S")
m.set_date(5.0)
twin = copying.copy(m)
twin.set_flags("F")
twin.set_subdir("new")
twin.set_date(6.0)
print("shallow copy:", (m.get_subdir(), m.get_flags(), m.get_date()),
      (twin.get_subdir(), twin.get_flags(), twin.get_date()))
b = babyl("x", "unseen")
v = mailbox.Message()
v["Subject"] = "shown"
b.set_visible(v)
for name, make in (("deepcopy", copying.deepcopy),
                   ("pickle", lambda o: pickle.loads(pickle.dumps(o)))):
    for src in (m, b, mbox("RF"), mh("work")):
        out = make(src)
        print(name, type(out).__name__, state(out), out["subject"])
    print(name, "visible:", make(b).get_visible().items(),
          make(mbox("")).get_from())
