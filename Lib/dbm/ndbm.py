"""dbm.ndbm: the ndbm backend.

This build has no ndbm library, so importing the module fails and
dbm.open() moves on to the next backend.
"""

raise ImportError("dbm.ndbm is not available: this build has no ndbm "
                  "library", name="dbm.ndbm")
