"""Facts about the machine, its operating system and this interpreter.

The answers come from os.uname(), the C library found in an executable, the
freedesktop os-release file and the interpreter's own version string.
Anything that cannot be determined is reported as an empty string.
"""

import collections
import os
import sys

__all__ = [
    'architecture', 'freedesktop_os_release', 'java_ver', 'libc_ver',
    'mac_ver', 'machine', 'node', 'platform', 'processor', 'python_branch',
    'python_build', 'python_compiler', 'python_implementation',
    'python_revision', 'python_version', 'python_version_tuple', 'release',
    'system', 'system_alias', 'uname', 'uname_result', 'version',
    'win32_edition', 'win32_is_iot', 'win32_ver', 'android_ver', 'ios_ver',
    'invalidate_caches',
]

__version__ = '1.1.0'

# What this interpreter is built for, whatever machine it runs on.
_INTERPRETER_BITS = '32bit'


# ---------------------------------------------------------------------------
# uname

class uname_result(collections.namedtuple(
        'uname_result', 'system node release version machine processor')):
    """uname() as a named 6-tuple; it is built from the first five fields
    and fills in the processor itself."""

    __slots__ = ()

    def __new__(cls, system, node, release, version, machine):
        return super().__new__(cls, system, node, release, version, machine,
                               _processor_name())

    def __reduce__(self):
        return uname_result, tuple(self)[:5]

    def __getnewargs__(self):
        return tuple(self)[:5]


def _processor_name():
    # Linux publishes no portable processor name; the empty string is the
    # documented answer when it cannot be determined.
    return ''


_uname_memo = None


def uname():
    """(system, node, release, version, machine, processor)."""
    global _uname_memo
    if _uname_memo is None:
        facts = os.uname()
        _uname_memo = uname_result(facts.sysname, facts.nodename,
                                   facts.release, facts.version,
                                   facts.machine)
    return _uname_memo


def system():
    return uname().system


def node():
    return uname().node


def release():
    return uname().release


def version():
    return uname().version


def machine():
    return uname().machine


def processor():
    return uname().processor


def system_alias(system, release, version):
    """The marketing names of a few systems for uname()'s answers."""
    if system == 'SunOS':
        major, dot, rest = release.partition('.')
        if major.isdigit() and int(major) >= 5:
            system = 'Solaris'
            release = '%d%s%s' % (int(major) - 3, dot, rest)
    elif system == 'IRIX64':
        system = 'IRIX'
        version = (version + ' (64bit)') if version else '64bit'
    elif system in ('win32', 'win16'):
        system = 'Windows'
    return system, release, version


# ---------------------------------------------------------------------------
# Executables: word size and C library

def architecture(executable=sys.executable, bits='', linkage=''):
    """(bits, linkage) of an executable, read from its ELF header."""
    if not bits:
        bits = _INTERPRETER_BITS
    if executable == sys.executable:
        return _INTERPRETER_BITS, 'ELF'
    try:
        with open(executable, 'rb') as f:
            head = f.read(5)
    except OSError:
        return bits, linkage
    if head[:4] != b'\x7fELF':
        return bits, linkage
    word = head[4:5]
    if word == b'\x01':
        bits = '32bit'
    elif word == b'\x02':
        bits = '64bit'
    return bits, 'ELF'


def _newer(a, b):
    """True when dotted version text a is later than b."""
    def numbers(text):
        out = []
        for part in text.split('.'):
            digits = ''
            for ch in part:
                if not ch.isdigit():
                    break
                digits += ch
            out.append(int(digits) if digits else 0)
        return out
    return numbers(a) > numbers(b)


_GLIBC_TAG = b'GLIBC_'


def _scan_for_libc(path, chunksize):
    """(lib, version) seen in the file's bytes, ('', '') when nothing is."""
    saw_glibc = saw_musl = False
    best = ''
    keep = 64  # bytes carried between chunks so markers are never split
    with open(path, 'rb') as f:
        tail = b''
        while True:
            chunk = f.read(chunksize)
            if not chunk:
                break
            window = tail + chunk
            at = window.find(_GLIBC_TAG)
            while at >= 0:
                saw_glibc = True
                start = at + len(_GLIBC_TAG)
                end = start
                while end < len(window) and (48 <= window[end] <= 57 or window[end] == 46):
                    end += 1
                found = window[start:end].decode('ascii').strip('.')
                if found and end < len(window) and (not best or _newer(found, best)):
                    best = found
                at = window.find(_GLIBC_TAG, start)
            if not saw_musl and b'musl' in window:
                saw_musl = True
            tail = window[-keep:]
    if saw_glibc:
        return 'glibc', best
    if saw_musl:
        return 'musl', ''
    return '', ''


def libc_ver(executable=None, lib='', version='', chunksize=16384):
    """(lib, version) of the C library an executable is linked against.

    lib and version are returned when nothing is found; a found version
    older than the given one keeps the given one.
    """
    if executable is None:
        executable = sys.executable
    if not executable:
        return lib, version
    try:
        found_lib, found_version = _scan_for_libc(executable, chunksize)
    except OSError:
        return lib, version
    if not found_lib:
        return lib, version
    if found_lib == lib and version and not (found_version and _newer(found_version, version)):
        return lib, version
    return found_lib, found_version


# ---------------------------------------------------------------------------
# freedesktop os-release

_OS_RELEASE_PATHS = ('/etc/os-release', '/usr/lib/os-release')
_OS_RELEASE_BASE = {'NAME': 'Linux', 'ID': 'linux', 'PRETTY_NAME': 'Linux'}
_os_release_memo = None


def _shell_value(text):
    """Undo the shell-style quoting of an os-release value."""
    out = []
    i = 0
    quote = None
    while i < len(text):
        ch = text[i]
        if quote == "'":
            if ch == "'":
                quote = None
            else:
                out.append(ch)
        elif ch == '\\' and i + 1 < len(text):
            nxt = text[i + 1]
            if quote == '"' and nxt not in '"\\$`':
                out.append(ch)
            else:
                out.append(nxt)
                i += 1
        elif ch == '"':
            quote = None if quote == '"' else '"'
        elif ch == "'" and quote is None:
            quote = "'"
        else:
            out.append(ch)
        i += 1
    return ''.join(out)


def _read_os_release(lines):
    info = dict(_OS_RELEASE_BASE)
    for line in lines:
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        key, eq, value = line.partition('=')
        if not eq or not key or not all(c.isalnum() or c == '_' for c in key):
            continue
        info[key] = _shell_value(value)
    return info


def freedesktop_os_release():
    """The fields of the os-release file as a new dictionary."""
    global _os_release_memo
    if _os_release_memo is None:
        failure = None
        for path in _OS_RELEASE_PATHS:
            try:
                with open(path, encoding='utf-8') as f:
                    _os_release_memo = _read_os_release(f)
                break
            except OSError as exc:
                failure = exc
        else:
            import errno
            raise OSError(errno.ENOENT,
                          'Unable to read files %s' % ', '.join(_OS_RELEASE_PATHS)
                          ) if failure is None else failure
    return dict(_os_release_memo)


# ---------------------------------------------------------------------------
# Other systems' queries: their documented empty answers here.

def win32_ver(release='', version='', csd='', ptype=''):
    return release, version, csd, ptype


def win32_edition():
    return None


def win32_is_iot():
    return False


def mac_ver(release='', versioninfo=('', '', ''), machine=''):
    return release, versioninfo, machine


def java_ver(release='', vendor='', vminfo=('', '', ''), osinfo=('', '', '')):
    import warnings
    warnings.warn("'platform.java_ver' is deprecated and slated for removal in Python 3.15",
                  DeprecationWarning, stacklevel=2)
    return release, vendor, vminfo, osinfo


AndroidVer = collections.namedtuple(
    'AndroidVer', 'release api_level manufacturer model device is_emulator')

IOSVersionInfo = collections.namedtuple(
    'IOSVersionInfo', 'system release model is_simulator')


def android_ver(release='', api_level=0, manufacturer='', model='',
                device='', is_emulator=False):
    return AndroidVer(release, api_level, manufacturer, model, device,
                      is_emulator)


def ios_ver(system='', release='', model='', is_simulator=False):
    return IOSVersionInfo(system, release, model, is_simulator)


# ---------------------------------------------------------------------------
# The interpreter

def _version_text_parts():
    """(build number, build date, compiler) from sys.version."""
    text = sys.version
    build = compiler = ''
    opening = text.find('(')
    closing = text.find(')', opening + 1)
    if opening >= 0 and closing > opening:
        build = text[opening + 1:closing]
        rest = text[closing + 1:]
        lb, rb = rest.find('['), rest.rfind(']')
        if 0 <= lb < rb:
            compiler = rest[lb + 1:rb]
    number, _, date = build.partition(',')
    return number.strip(), date.replace(',', '').strip(), compiler


def python_implementation():
    return sys.implementation.name


def python_version():
    return '%d.%d.%d' % sys.version_info[:3]


def python_version_tuple():
    return tuple(str(part) for part in sys.version_info[:3])


def python_build():
    number, date, _ = _version_text_parts()
    return number, date


def python_compiler():
    return _version_text_parts()[2]


def python_branch():
    return getattr(sys, '_git', ('', '', ''))[1]


def python_revision():
    return getattr(sys, '_git', ('', '', ''))[2]


# ---------------------------------------------------------------------------
# platform()

_platform_memo = {}


def _tidy(*parts):
    """Join parts with '-' into one word without spaces or doubled dashes."""
    text = '-'.join(p.strip() for p in parts if p and p.strip())
    text = text.replace(' ', '_')
    for ch in '/\\:;"()':
        text = text.replace(ch, '-')
    while '--' in text:
        text = text.replace('--', '-')
    return text.strip('-')


def platform(aliased=False, terse=False):
    """One line naming the platform, e.g. 'Linux-6.1.0-armv7l-with-glibc2.36'."""
    key = (aliased, terse)
    memo = _platform_memo.get(key)
    if memo is not None:
        return memo
    facts = uname()
    sysname, rel, ver = facts.system, facts.release, facts.version
    if aliased:
        sysname, rel, ver = system_alias(sysname, rel, ver)
    if terse:
        text = _tidy(sysname, rel)
    elif sysname == 'Linux':
        lib, libversion = libc_ver()
        text = _tidy(sysname, rel, facts.machine, 'with', lib + libversion)
    else:
        text = _tidy(sysname, rel, facts.machine)
    _platform_memo[key] = text
    return text


def invalidate_caches():
    """Forget every remembered answer so the next query looks again."""
    global _uname_memo, _os_release_memo
    _uname_memo = None
    _os_release_memo = None
    _platform_memo.clear()


def _main(args=None):
    args = sys.argv[1:] if args is None else args
    terse = 'terse' in args or '--terse' in args
    aliased = not ('nonaliased' in args or '--nonaliased' in args)
    print(platform(aliased, terse))


if __name__ == '__main__':
    _main()
