"""dbm.gnu: the GNU dbm backend.

This build has no GNU dbm library, so importing the module fails and
dbm.open() moves on to the next backend.
"""

raise ImportError("dbm.gnu is not available: this build has no GNU dbm "
                  "library", name="dbm.gnu")
