"""The ascii codec: the frozen module the start-up registers, under its
package name."""

from encodings_ascii import (Codec, IncrementalEncoder, IncrementalDecoder,
                             StreamWriter, StreamReader,
                             getregentry)
