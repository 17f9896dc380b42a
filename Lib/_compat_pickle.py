"""Name tables that let pickles cross between Python 2 and Python 3.

The unpickler (protocols 0-2, fix_imports on) reads NAME_MAPPING and
IMPORT_MAPPING to turn Python 2 names into their Python 3 homes; the
pickler reads REVERSE_NAME_MAPPING and REVERSE_IMPORT_MAPPING to write
Python 3 names the way Python 2 knew them.
"""

# How this module is laid out
# ---------------------------
# The facts are kept as whitespace-separated text blocks, one rename per
# line, grouped by direction:
#   * renames that hold both ways go into a forward table and, inverted,
#     into the reverse table;
#   * renames only an old pickle can contain are forward only;
#   * renames only a new object can need are reverse only.
# _rows() splits a block into tuples of words; the four public dicts are
# then filled in a fixed order (both-ways rows, exception names, names
# moved between Python 3 modules, one-way rows), which is the iteration
# order a program sees.  The blocks and the helper are deleted once the
# dicts are built, so the module's namespace holds only the tables.


def _rows(block):
    """The non-blank lines of block, each split into a tuple of words."""
    return [tuple(line.split()) for line in block.splitlines() if line.strip()]


# -- modules ---------------------------------------------------------------

# Python 2 module, Python 3 module: valid in both directions.
_MODULES_BOTH_WAYS = """
    __builtin__         builtins
    copy_reg            copyreg
    Queue               queue
    SocketServer        socketserver
    ConfigParser        configparser
    repr                reprlib
    tkFileDialog        tkinter.filedialog
    tkSimpleDialog      tkinter.simpledialog
    tkColorChooser      tkinter.colorchooser
    tkCommonDialog      tkinter.commondialog
    Dialog              tkinter.dialog
    Tkdnd               tkinter.dnd
    tkFont              tkinter.font
    tkMessageBox        tkinter.messagebox
    ScrolledText        tkinter.scrolledtext
    Tkconstants         tkinter.constants
    Tix                 tkinter.tix
    ttk                 tkinter.ttk
    Tkinter             tkinter
    markupbase          _markupbase
    _winreg             winreg
    thread              _thread
    dummy_thread        _dummy_thread
    dbhash              dbm.bsd
    dumbdbm             dbm.dumb
    dbm                 dbm.ndbm
    gdbm                dbm.gnu
    xmlrpclib           xmlrpc.client
    SimpleXMLRPCServer  xmlrpc.server
    httplib             http.client
    htmlentitydefs      html.entities
    HTMLParser          html.parser
    Cookie              http.cookies
    cookielib           http.cookiejar
    BaseHTTPServer      http.server
    test.test_support   test.support
    commands            subprocess
    urlparse            urllib.parse
    robotparser         urllib.robotparser
    urllib2             urllib.request
    anydbm              dbm
    _abcoll             collections.abc
"""

# Python 2 module, Python 3 module: several old modules merged into one new
# one (or the new one already has a reverse entry), so these are read only.
_MODULES_OLD_TO_NEW = """
    cPickle             pickle
    _elementtree        xml.etree.ElementTree
    FileDialog          tkinter.filedialog
    SimpleDialog        tkinter.simpledialog
    DocXMLRPCServer     xmlrpc.server
    SimpleHTTPServer    http.server
    CGIHTTPServer       http.server
    UserDict            collections
    UserList            collections
    UserString          collections
    whichdb             dbm
    StringIO            io
    cStringIO           io
"""

# Python 3 module, Python 2 module: accelerator modules that Python 2
# pickles name by their public module.
_MODULES_NEW_TO_OLD = """
    _bz2                bz2
    _dbm                dbm
    _functools          functools
    _gdbm               gdbm
    _pickle             pickle
"""

# -- names inside modules --------------------------------------------------

# Python 2 (module, name), Python 3 (module, name): valid both ways.
_NAMES_BOTH_WAYS = """
    __builtin__ xrange                builtins range
    __builtin__ reduce                functools reduce
    __builtin__ intern                sys intern
    __builtin__ unichr                builtins chr
    __builtin__ unicode               builtins str
    __builtin__ long                  builtins int
    itertools izip                    builtins zip
    itertools imap                    builtins map
    itertools ifilter                 builtins filter
    itertools ifilterfalse            itertools filterfalse
    itertools izip_longest            itertools zip_longest
    UserDict IterableUserDict         collections UserDict
    UserList UserList                 collections UserList
    UserString UserString             collections UserString
    string letters                    string ascii_letters
    string lowercase                  string ascii_lowercase
    string uppercase                  string ascii_uppercase
    whichdb whichdb                   dbm whichdb
    _socket fromfd                    socket fromfd
    _multiprocessing Connection       multiprocessing.connection Connection
    multiprocessing.process Process   multiprocessing.context Process
    multiprocessing.forking Popen     multiprocessing.popen_fork Popen
    urllib ContentTooShortError       urllib.error ContentTooShortError
    urllib getproxies                 urllib.request getproxies
    urllib pathname2url               urllib.request pathname2url
    urllib quote_plus                 urllib.parse quote_plus
    urllib quote                      urllib.parse quote
    urllib unquote_plus               urllib.parse unquote_plus
    urllib unquote                    urllib.parse unquote
    urllib url2pathname               urllib.request url2pathname
    urllib urlcleanup                 urllib.request urlcleanup
    urllib urlencode                  urllib.parse urlencode
    urllib urlopen                    urllib.request urlopen
    urllib urlretrieve                urllib.request urlretrieve
    urllib2 HTTPError                 urllib.error HTTPError
    urllib2 URLError                  urllib.error URLError
"""

# Python 2 (module, name), Python 3 (module, name): read only.
_NAMES_OLD_TO_NEW = """
    __builtin__ basestring            builtins str
    exceptions StandardError          builtins Exception
    UserDict UserDict                 collections UserDict
    socket _socketobject              socket SocketType
"""

# Python 3 (module, name), Python 2 (module, name): written only.
_NAMES_NEW_TO_OLD = """
    _functools reduce                          __builtin__ reduce
    tkinter.filedialog FileDialog              FileDialog FileDialog
    tkinter.filedialog LoadFileDialog          FileDialog LoadFileDialog
    tkinter.filedialog SaveFileDialog          FileDialog SaveFileDialog
    tkinter.simpledialog SimpleDialog          SimpleDialog SimpleDialog
    xmlrpc.server ServerHTMLDoc                DocXMLRPCServer ServerHTMLDoc
    xmlrpc.server XMLRPCDocGenerator           DocXMLRPCServer XMLRPCDocGenerator
    xmlrpc.server DocXMLRPCRequestHandler      DocXMLRPCServer DocXMLRPCRequestHandler
    xmlrpc.server DocXMLRPCServer              DocXMLRPCServer DocXMLRPCServer
    xmlrpc.server DocCGIXMLRPCRequestHandler   DocXMLRPCServer DocCGIXMLRPCRequestHandler
    http.server SimpleHTTPRequestHandler       SimpleHTTPServer SimpleHTTPRequestHandler
    http.server CGIHTTPRequestHandler          CGIHTTPServer CGIHTTPRequestHandler
    _socket socket                             socket _socketobject
"""

# Python 3 names that moved from one Python 3 module to another: each row
# is the module a pickle may name, the module that now holds them, then the
# names.  Both directions hold.
_MOVED_IN_PYTHON3 = """
    multiprocessing  multiprocessing.context  AuthenticationError BufferTooShort ProcessError TimeoutError
"""

# -- exceptions ------------------------------------------------------------

# Python 2 kept these in the "exceptions" module; Python 3 has them as
# builtins under the same name.
PYTHON2_EXCEPTIONS = tuple("""
    ArithmeticError AssertionError AttributeError BaseException BufferError
    BytesWarning DeprecationWarning EOFError EnvironmentError Exception
    FloatingPointError FutureWarning GeneratorExit IOError ImportError
    ImportWarning IndentationError IndexError KeyError KeyboardInterrupt
    LookupError MemoryError NameError NotImplementedError OSError
    OverflowError PendingDeprecationWarning ReferenceError RuntimeError
    RuntimeWarning StopIteration SyntaxError SyntaxWarning SystemError
    SystemExit TabError TypeError UnboundLocalError UnicodeDecodeError
    UnicodeEncodeError UnicodeError UnicodeTranslateError UnicodeWarning
    UserWarning ValueError Warning ZeroDivisionError
""".split())

# Python 3 builtins that Python 2 did not have: written as the Python 2
# exception they were carved out of.
PYTHON3_OSERROR_EXCEPTIONS = tuple("""
    BrokenPipeError ChildProcessError ConnectionAbortedError ConnectionError
    ConnectionRefusedError ConnectionResetError FileExistsError
    FileNotFoundError InterruptedError IsADirectoryError NotADirectoryError
    PermissionError ProcessLookupError TimeoutError
""".split())

PYTHON3_IMPORTERROR_EXCEPTIONS = ("ModuleNotFoundError",)


# -- the public tables -----------------------------------------------------

IMPORT_MAPPING = {}
REVERSE_IMPORT_MAPPING = {}
for _old, _new in _rows(_MODULES_BOTH_WAYS):
    IMPORT_MAPPING[_old] = _new
    REVERSE_IMPORT_MAPPING[_new] = _old
IMPORT_MAPPING.update(_rows(_MODULES_OLD_TO_NEW))
REVERSE_IMPORT_MAPPING.update(_rows(_MODULES_NEW_TO_OLD))

NAME_MAPPING = {}
REVERSE_NAME_MAPPING = {}
for _row in _rows(_NAMES_BOTH_WAYS):
    NAME_MAPPING[_row[:2]] = _row[2:]
    REVERSE_NAME_MAPPING[_row[2:]] = _row[:2]
for _old in PYTHON2_EXCEPTIONS:
    NAME_MAPPING[("exceptions", _old)] = ("builtins", _old)
    REVERSE_NAME_MAPPING[("builtins", _old)] = ("exceptions", _old)
for _row in _rows(_MOVED_IN_PYTHON3):
    for _name in _row[2:]:
        NAME_MAPPING[(_row[0], _name)] = (_row[1], _name)
        REVERSE_NAME_MAPPING[(_row[1], _name)] = (_row[0], _name)
for _row in _rows(_NAMES_OLD_TO_NEW):
    NAME_MAPPING[_row[:2]] = _row[2:]
for _row in _rows(_NAMES_NEW_TO_OLD):
    REVERSE_NAME_MAPPING[_row[:2]] = _row[2:]
for _new in PYTHON3_OSERROR_EXCEPTIONS:
    REVERSE_NAME_MAPPING[("builtins", _new)] = ("exceptions", "OSError")
for _new in PYTHON3_IMPORTERROR_EXCEPTIONS:
    REVERSE_NAME_MAPPING[("builtins", _new)] = ("exceptions", "ImportError")

del (_rows, _old, _new, _row, _MODULES_BOTH_WAYS, _MODULES_OLD_TO_NEW,
     _MODULES_NEW_TO_OLD, _NAMES_BOTH_WAYS, _NAMES_OLD_TO_NEW, _NAMES_NEW_TO_OLD,
     _MOVED_IN_PYTHON3, _name)
