"""The gzip module under the compression package: the same objects."""

from gzip import *
from gzip import __all__
