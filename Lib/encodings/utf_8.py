"""The utf-8 codec: the frozen module the start-up registers, under its
package name."""

from encodings_utf_8 import (encode, decode, IncrementalEncoder,
                             IncrementalDecoder, StreamWriter, StreamReader,
                             getregentry)
