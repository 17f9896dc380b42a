# main() over a module without tests reports "NO TESTS RAN" on stderr and
# exits with status 5.
import unittest

print("before")
unittest.main()
print("not reached")
