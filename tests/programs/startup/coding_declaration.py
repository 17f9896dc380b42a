# -*- coding: latin-1 -*-
# The program read from standard input is decoded by its coding declaration.
s = "café à la crème"
print(s, len(s), s.encode("utf-8"))
