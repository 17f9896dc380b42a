# INTERNALDATE text both ways, across zones west of UTC and with the
# space-padded day servers send, and FLAGS parsing at the edges.
import datetime, imaplib, time

west = datetime.timezone(-datetime.timedelta(hours=1, minutes=30))
print(imaplib.Time2Internaldate(datetime.datetime(2001, 2, 1, 10, 0, 0, tzinfo=west)))
try:
    imaplib.Time2Internaldate(datetime.datetime(2001, 2, 1))
except ValueError as e:
    print("ValueError", e)

# 2001-02-01 10:00 at -0130 is 11:30 UTC: 981027000 seconds.
for resp in (b'5 (INTERNALDATE " 1-Feb-2001 10:00:00 -0130")',
             b'5 (UID 9 INTERNALDATE "01-Feb-2001 11:30:00 +0000" FLAGS ())'):
    print(int(time.mktime(imaplib.Internaldate2tuple(resp))))
for resp in (b'5 (INTERNALDATE "01-Foo-2001 11:30:00 +0000")',
             b'5 (INTERNALDATE "1-Feb-2001 11:30:00 +0000")', b"5 (UID 9)"):
    print(imaplib.Internaldate2tuple(resp))

for resp in (b"5 (FLAGS ())", b"5 (FLAGS (\\Seen $Junk))", b"5 (FLAGS (\\Seen"):
    print(imaplib.ParseFlags(resp))
