"""The zlib module under the compression package: the same objects."""

from zlib import *
