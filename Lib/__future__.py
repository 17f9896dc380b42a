"""Record of the language changes that a "from __future__ import" statement
turns on, with the release where each became optional and the release where
it became (or will become) the default.

Each feature is a _Feature: getOptionalRelease() and getMandatoryRelease()
give release tuples in the form of sys.version_info (the mandatory one is
None when the feature will never become the default), and compiler_flag is
the flag to pass to compile() to turn the feature on.
"""

# Design: one table, _HISTORY, lists every feature once with its two
# releases and its compile() flag; the module-level feature objects,
# all_feature_names and __all__ are all made from it, so they cannot
# disagree. A _Feature keeps both releases in one pair.

# compile() flags of the features that still have one (the compiler reads
# these bits from the flags argument). Older features need no flag today:
# nested_scopes carries the code-object bit for nested functions and
# generators carries 0.
CO_NESTED = 0x0010
CO_FUTURE_DIVISION = 0x20000
CO_FUTURE_ABSOLUTE_IMPORT = 0x40000
CO_FUTURE_WITH_STATEMENT = 0x80000
CO_FUTURE_PRINT_FUNCTION = 0x100000
CO_FUTURE_UNICODE_LITERALS = 0x200000
CO_FUTURE_BARRY_AS_BDFL = 0x400000
CO_FUTURE_GENERATOR_STOP = 0x800000
CO_FUTURE_ANNOTATIONS = 0x1000000


class _Feature:
    """One "from __future__ import" feature: when it could be imported, when
    it became standard, and the compile() flag that turns it on."""

    def __init__(self, optionalRelease, mandatoryRelease, compiler_flag):
        self._releases = (optionalRelease, mandatoryRelease)
        self.compiler_flag = compiler_flag

    def getOptionalRelease(self):
        """The release in which the feature could first be imported."""
        return self._releases[0]

    def getMandatoryRelease(self):
        """The release in which the feature became (or is planned to become)
        standard, or None when no such release is planned."""
        return self._releases[1]

    def __repr__(self):
        return f"_Feature{self._releases + (self.compiler_flag,)!r}"


# name, release it could first be imported in, release it became standard
# in (None: never), compile() flag
_HISTORY = (
    ("nested_scopes", (2, 1, 0, "beta", 1), (2, 2, 0, "alpha", 0), CO_NESTED),
    ("generators", (2, 2, 0, "alpha", 1), (2, 3, 0, "final", 0), 0),
    ("division", (2, 2, 0, "alpha", 2), (3, 0, 0, "alpha", 0), CO_FUTURE_DIVISION),
    ("absolute_import", (2, 5, 0, "alpha", 1), (3, 0, 0, "alpha", 0),
     CO_FUTURE_ABSOLUTE_IMPORT),
    ("with_statement", (2, 5, 0, "alpha", 1), (2, 6, 0, "alpha", 0),
     CO_FUTURE_WITH_STATEMENT),
    ("print_function", (2, 6, 0, "alpha", 2), (3, 0, 0, "alpha", 0),
     CO_FUTURE_PRINT_FUNCTION),
    ("unicode_literals", (2, 6, 0, "alpha", 2), (3, 0, 0, "alpha", 0),
     CO_FUTURE_UNICODE_LITERALS),
    ("barry_as_FLUFL", (3, 1, 0, "alpha", 2), (4, 0, 0, "alpha", 0),
     CO_FUTURE_BARRY_AS_BDFL),
    ("generator_stop", (3, 5, 0, "beta", 1), (3, 7, 0, "alpha", 0),
     CO_FUTURE_GENERATOR_STOP),
    ("annotations", (3, 7, 0, "beta", 1), None, CO_FUTURE_ANNOTATIONS),
)

all_feature_names = []
for _name, _first, _standard, _flag in _HISTORY:
    all_feature_names.append(_name)
    globals()[_name] = _Feature(_first, _standard, _flag)
del _name, _first, _standard, _flag

__all__ = ["all_feature_names"] + all_feature_names
