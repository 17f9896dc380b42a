"""The lzma module under the compression package: the same objects."""

from lzma import *
from lzma import __all__
