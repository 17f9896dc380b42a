"""Quoted-printable, the MIME content transfer encoding of RFC 1521 for
mostly-ASCII text: printable ASCII bytes other than '=' stand for
themselves, any other byte is written as '=' and two hex digits, and a
'=' ending a line marks a soft line break.

encodestring() and decodestring() work on bytes, encode() and decode() on
binary files; binascii.b2a_qp and binascii.a2b_qp do the work. Run as a
script, the module encodes or decodes files to standard output.
"""

from binascii import a2b_qp, b2a_qp

__all__ = ["encode", "decode", "encodestring", "decodestring"]


def encode(input, output, quotetabs, header=False):
    """Read the binary file input to its end and write its quoted-printable
    form to the binary file output.

    A true quotetabs quotes every space and tab; otherwise only those that
    end a line are quoted. A true header writes spaces as underscores, the
    form of RFC 1522 headers."""
    output.write(b2a_qp(input.read(), quotetabs=quotetabs, header=header))


def decode(input, output, header=False):
    """Read quoted-printable data from the binary file input to its end and
    write the decoded bytes to the binary file output. A true header reads
    underscores as spaces."""
    output.write(a2b_qp(input.read(), header=header))


def encodestring(s, quotetabs=False, header=False):
    """The quoted-printable form of the bytes s (see encode)."""
    return b2a_qp(s, quotetabs=quotetabs, header=header)


def decodestring(s, header=False):
    """The bytes that the quoted-printable data s stands for (see decode)."""
    return a2b_qp(s, header=header)


def _parse_command_line(argv):
    import argparse
    parser = argparse.ArgumentParser(
        prog="quopri",
        description="Write the quoted-printable form of each file (standard "
                    "input when none is named, or for '-') to standard output.")
    way = parser.add_mutually_exclusive_group()
    way.add_argument("-t", dest="quotetabs", action="store_true",
                     help="quote every tab and space, not just those ending a line")
    way.add_argument("-d", dest="decode", action="store_true",
                     help="decode quoted-printable input instead of encoding")
    parser.add_argument("files", metavar="file", nargs="*")
    return parser.parse_args(argv)


def main(argv=None):
    """The command line: quopri [-t | -d] [file ...]. Exits with status 2
    for bad options and 1 when a file could not be read."""
    import sys
    options = _parse_command_line(argv)
    sink = sys.stdout.buffer
    unread = []
    for name in options.files or ["-"]:
        if name == "-":
            source = sys.stdin.buffer
        else:
            try:
                source = open(name, "rb")
            except OSError as err:
                unread.append(name)
                print("quopri: cannot read %s: %s" % (name, err), file=sys.stderr)
                continue
        try:
            if options.decode:
                decode(source, sink)
            else:
                encode(source, sink, options.quotetabs)
        finally:
            if source is not sys.stdin.buffer:
                source.close()
    sink.flush()
    if unread:
        sys.exit(1)


if __name__ == "__main__":
    main()
