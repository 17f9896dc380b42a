"""The bz2 module under the compression package: the same objects."""

from bz2 import *
from bz2 import __all__
