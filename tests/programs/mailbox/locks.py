# Locks between processes: while this process holds an mbox's or an MH
# folder's lock, a forked child's lock() fails with ExternalClashError;
# once released, the child gets it.  The child reports through its exit
# status.
import mailbox, os, tempfile

top = tempfile.mkdtemp()

def child_tries(make):
    pid = os.fork()
    if pid == 0:
        code = 3
        try:
            box = make()
            try:
                box.lock()
            except mailbox.ExternalClashError:
                code = 0
            else:
                box.unlock()
                code = 1
        finally:
            os._exit(code)
    return {0: "ExternalClashError", 1: "locked"}.get(
        os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), "failed")

for name, make in (
        ("mbox", lambda: mailbox.mbox(os.path.join(top, "box"))),
        ("MMDF", lambda: mailbox.MMDF(os.path.join(top, "mmdf"))),
        ("Babyl", lambda: mailbox.Babyl(os.path.join(top, "babyl"))),
        ("MH", lambda: mailbox.MH(os.path.join(top, "mh")))):
    box = make()
    box.add(b"Subject: x\n\n")
    box.lock()
    print(name, "held:", child_tries(make))
    box.unlock()
    print(name, "released:", child_tries(make))
    box.close()

# Without the dot lock file (removed by hand) the fcntl locks still hold.
box = mailbox.mbox(os.path.join(top, "box"))
box.lock()
os.remove(os.path.join(top, "box.lock"))
print("fcntl only:", child_tries(lambda: mailbox.mbox(os.path.join(top, "box"))))
box.close()
# A stale dot lock file left by someone else blocks as well.
open(os.path.join(top, "box.lock"), "w").close()
print("dot lock only:", child_tries(lambda: mailbox.mbox(os.path.join(top, "box"))))
os.remove(os.path.join(top, "box.lock"))

# A rewrite while locked carries the fcntl locks over to the new file.
box = mailbox.mbox(os.path.join(top, "box"))
box.lock()
box.add(b"Subject: y\n\n")
box.remove(0)
box.flush()
os.remove(os.path.join(top, "box.lock"))
print("fcntl after rewrite:", child_tries(lambda: mailbox.mbox(os.path.join(top, "box"))))
box.close()
print("then released:", child_tries(lambda: mailbox.mbox(os.path.join(top, "box"))))
