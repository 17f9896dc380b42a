// XML through pyexpat and the native _elementtree.XMLParser, in a full
// interpreter (the library beside the build directory). The input is the
// document as bytes, parsed whole and again in two pieces split at a point
// taken from the first byte: the handler calls (text gathered per run), the
// XMLParser events and the outcome (success, or the ExpatError/ParseError
// code) agree between the two feeds and between the two parsers, and
// nothing else is raised. A tree that parses serializes and parses back to
// the same serialization.
#include <cstdio>
#include <string>

#include "fuzz/python_check.h"

namespace {

using namespace dz;

// The script is a raw literal so that escapes such as "\r\n" reach Python undecoded; a real line
// break inside a quoted Python string would be a syntax error. check cuts at the first byte modulo
// length plus one, so either piece may be empty: "<r></r>" starts with 60 and has 7 bytes, 60 % 8
// = 4, giving "<r><" and "/r>". _expat_events passes True only with the last piece, which ends the
// document even when that piece is empty. With "}" as separator expat reports "uri}tag", and
// _fixed adds the "{" that ElementTree tags carry; names without a namespace stay unchanged.
const char* const kXmlChecks = R"PY(
import sys
from xml.parsers import expat
import xml.etree.ElementTree as ET
import _elementtree

def _expat_events(pieces):
    p = expat.ParserCreate(namespace_separator="}")
    calls = []
    p.StartElementHandler = lambda n, a: calls.append(("s", n, sorted(a.items())))
    p.EndElementHandler = lambda n: calls.append(("e", n))
    p.CharacterDataHandler = lambda d: calls.append(("d", d))
    p.CommentHandler = lambda d: calls.append(("c", d))
    p.ProcessingInstructionHandler = lambda t, d: calls.append(("p", t, d))
    try:
        for piece in pieces[:-1]:
            p.Parse(piece)
        p.Parse(pieces[-1], True)
    except expat.ExpatError as e:
        return calls, e.code
    return calls, 0

def _fixed(name):
    return "{" + name if "}" in name else name

def _tree(pieces):
    # The native parser with every event reported: the events, the tree
    # and the outcome.
    parser = _elementtree.XMLParser()
    events = []
    parser._setevents(events, ("start", "end", "comment", "pi", "start-ns", "end-ns"))
    try:
        for piece in pieces:
            parser.feed(piece)
        root = parser.close()
    except ET.ParseError as e:
        return None, e.code, events
    return ET.tostring(root, encoding="unicode"), 0, events

def _event_names(events):
    out = []
    for kind, payload in events:
        if kind in ("start", "end"):
            out.append((kind, payload.tag))
        elif kind in ("comment", "pi"):
            out.append((kind, payload.text))
        else:
            out.append((kind, payload))
    return out

def check(data):
    cut = (data[0] if data else 0) % (len(data) + 1)
    # Without a declared encoding expat guesses it from the first bytes of
    # the first piece (a byte order mark, "<?", a NUL in the first two):
    # a first piece shorter than four bytes can lead it to another guess
    # than the whole document gives (a quote and a NUL read as UTF-16 fed
    # whole, as UTF-8 fed one byte first). Such a split still runs; its
    # outcome is compared only when the first piece holds four bytes or all.
    same_start = cut == 0 or cut >= min(4, len(data))
    # A document is well-formed or not whatever the pieces, but which error
    # expat names can depend on where a piece ends: in "<r/>8p<>" the whole
    # text has the name "8p" run into "<" (an invalid token), while a first
    # piece ending after "8p" leaves a name that may go on, which expat
    # judges as junk after the document element. Failed feeds are compared
    # as failures; successful ones by every handler call.
    whole = _expat_events([data])
    split = _expat_events([data[:cut], data[cut:]])
    if same_start and (bool(whole[1]) != bool(split[1]) or (whole[1] == 0 and whole[0] != split[0])):
        raise AssertionError("expat: whole %r, in pieces %r" % (whole, split))
    t_whole = _tree([data])
    t_split = _tree([data[:cut], data[cut:]])
    if same_start and (bool(t_whole[1]) != bool(t_split[1]) or t_whole[0] != t_split[0]):
        raise AssertionError("tree: whole %r, in pieces %r" % (t_whole[:2], t_split[:2]))
    if t_whole[1] != whole[1]:
        raise AssertionError("outcome: expat %r, XMLParser %r" % (whole[1], t_whole[1]))
    if t_whole[1] == 0:
        if same_start and _event_names(t_whole[2]) != _event_names(t_split[2]):
            raise AssertionError("events differ between whole and pieces")
        tags = [("start" if c[0] == "s" else "end", _fixed(c[1])) for c in whole[0] if c[0] in "se"]
        seen = [e for e in _event_names(t_whole[2]) if e[0] in ("start", "end")]
        if tags != seen:
            raise AssertionError("elements: expat %r, XMLParser %r" % (tags, seen))
        # The serializer writes a carriage return of text, a tail, a comment
        # or a processing instruction as it is (only attribute values get
        # "&#13;"), and parsing turns line ends into line feeds: "\r\n" and a
        # lone "\r" come back as "\n".
        text = t_whole[0].replace("\r\n", "\n").replace("\r", "\n")
        again = ET.tostring(ET.fromstring(t_whole[0]), encoding="unicode")
        if again != text:
            raise AssertionError("serialization changed %r into %r" % (t_whole[0], again))
)PY";

}  // namespace

// The script's entry point is check(data): it returns quietly when the laws hold and raises
// AssertionError when one breaks. The helpers catch only ExpatError and ParseError and turn them
// into codes, with 0 for success, so an exception of another type leaves check. Whole and split
// feeds are compared by success or failure, but the two parsers must give the same code for the
// whole input. Each feed builds its own parser, because one that has seen the end of its document
// takes no more input. Empty input gives cut 0 and still runs both feeds. kXmlChecks has internal
// linkage, so this line must stay in the same file, below it.
DZ_FUZZ_PYTHON_CHECKS(kXmlChecks, "xml", 0)
