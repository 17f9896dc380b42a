"""Conversions to and from quoted-printable transport encoding (RFC 1521).

The conversions are binascii's b2a_qp and a2b_qp; this module adds the forms
over binary files and the command line.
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


def main():
    """quopri [-t | -d] [file ...]: encode the files (or standard input) to
    standard output; -t also quotes tabs and spaces, -d decodes."""
    import sys
    import getopt
    try:
        opts, args = getopt.getopt(sys.argv[1:], "td")
    except getopt.error as msg:
        sys.stdout = sys.stderr
        print(msg)
        print("usage: quopri [-t | -d] [file] ...")
        print("-t: quote tabs")
        print("-d: decode; default encode")
        sys.exit(2)
    deco = False
    tabs = False
    for o, a in opts:
        if o == "-t":
            tabs = True
        if o == "-d":
            deco = True
    if tabs and deco:
        sys.stdout = sys.stderr
        print("-t and -d are mutually exclusive")
        sys.exit(2)
    if not args:
        args = ["-"]
    status = 0
    for name in args:
        if name == "-":
            fp = sys.stdin.buffer
        else:
            try:
                fp = open(name, "rb")
            except OSError as msg:
                sys.stderr.write("%s: can't open (%s)\n" % (name, msg))
                status = 1
                continue
        try:
            if deco:
                decode(fp, sys.stdout.buffer)
            else:
                encode(fp, sys.stdout.buffer, tabs)
        finally:
            if name != "-":
                fp.close()
    if status:
        sys.exit(status)


if __name__ == "__main__":
    main()
