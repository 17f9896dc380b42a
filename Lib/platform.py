"""Identify the platform this interpreter runs on, and the interpreter itself.

The answers come from os.uname(), sys.version, sys.implementation and the
files the system provides; nothing here starts another program. The
interpreter is diduzad, and python_implementation() says so. architecture()
of the interpreter itself reports the target's pointer size (32 bits), the
size every program observes; for other executables it reads the ELF header.
processor() has no portable source on Linux and answers ''.
"""

import collections
import os
import sys

__all__ = [
    'architecture', 'freedesktop_os_release', 'java_ver', 'libc_ver',
    'mac_ver', 'machine', 'node', 'platform', 'processor',
    'python_branch', 'python_build', 'python_compiler',
    'python_implementation', 'python_revision', 'python_version',
    'python_version_tuple', 'release', 'system', 'system_alias', 'uname',
    'uname_result', 'version', 'win32_edition', 'win32_is_iot', 'win32_ver',
    'android_ver', 'ios_ver', 'invalidate_caches',
]

__version__ = '1.1.0'


# ---- The operating system ------------------------------------------------------------

_uname_base = collections.namedtuple('uname_result_base',
                                     'system node release version machine')


class uname_result(_uname_base):
    """The result of uname(): system, node, release, version, machine and
    processor, the last one looked up only when first asked for."""

    __slots__ = ()
    _fields = ('system', 'node', 'release', 'version', 'machine', 'processor')

    @property
    def processor(self):
        return _processor()

    def __iter__(self):
        yield from _uname_base.__iter__(self)
        yield self.processor

    def __len__(self):
        return 6

    def __getitem__(self, key):
        return tuple(self)[key]

    def __eq__(self, other):
        return tuple(self) == other

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash(tuple(self))

    def __repr__(self):
        return 'uname_result(%s)' % ', '.join(
            '%s=%r' % (name, value) for name, value in zip(self._fields, self))

    def __reduce__(self):
        return uname_result, tuple(self)[:5]

    def _asdict(self):
        return dict(zip(self._fields, self))

    @classmethod
    def _make(cls, iterable):
        values = tuple(iterable)
        if len(values) not in (5, 6):
            raise TypeError('Expected 5 or 6 arguments, got %d' % len(values))
        return cls(*values[:5])


_uname_cache = None


def uname():
    """The platform as a uname_result (system, node, release, version,
    machine, processor); entries that cannot be found are ''."""
    global _uname_cache
    if _uname_cache is None:
        try:
            u = os.uname()
            values = (u.sysname, u.nodename, u.release, u.version, u.machine)
        except (AttributeError, OSError):
            values = ('', '', '', '', '')
        system = values[0] or ('Linux' if sys.platform.startswith('linux') else '')
        _uname_cache = uname_result(system, *values[1:])
    return _uname_cache


def _processor():
    return ''


def system():
    """The operating system name, e.g. 'Linux'; '' when unknown."""
    return uname().system


def node():
    """The computer's network name; '' when unknown."""
    return uname().node


def release():
    """The operating system release, e.g. '6.1.0'; '' when unknown."""
    return uname().release


def version():
    """The operating system's version string; '' when unknown."""
    return uname().version


def machine():
    """The machine type, e.g. 'armv7l'; '' when unknown."""
    return uname().machine


def processor():
    """The real processor name; '' when it cannot be determined (always,
    on Linux, where no portable source exists)."""
    return uname().processor


def system_alias(system, release, version):
    """Marketing names for some systems; other systems come back unchanged."""
    if system == 'SunOS' and release and release[0] >= '5':
        parts = release.split('.')
        if parts:
            try:
                major = int(parts[0]) - 3
            except ValueError:
                pass
            else:
                parts[0] = str(major)
                release = '.'.join(parts)
                system = 'Solaris'
    elif system in ('win32', 'win16'):
        system = 'Windows'
    return system, release, version


# ---- The C library -------------------------------------------------------------------

def _version_key(text):
    key = []
    for part in text.split('.'):
        digits = ''
        for ch in part:
            if not ch.isdigit():
                break
            digits += ch
        key.append(int(digits) if digits else 0)
    return key


def _scan_libc_markers(path, chunksize):
    """(newest glibc symbol version named in the file or None, whether any
    glibc marker was seen, whether musl's loader is named)."""
    best = None
    glibc = musl = False
    tail = b''
    with open(path, 'rb') as f:
        while True:
            chunk = f.read(chunksize)
            if not chunk:
                break
            data = tail + chunk
            pos = data.find(b'GLIBC_')
            while pos >= 0:
                glibc = True
                end = pos + 6
                while end < len(data) and (48 <= data[end] <= 57 or data[end] == 46):
                    end += 1
                text = data[pos + 6:end].decode('ascii').strip('.')
                if text and end < len(data) and text[0].isdigit():
                    if best is None or _version_key(text) > _version_key(best):
                        best = text
                pos = data.find(b'GLIBC_', pos + 1)
            if b'ld-musl-' in data:
                musl = True
            tail = data[-32:]
    return best, glibc, musl


def _loaded_libc():
    """The path of the C library mapped into this process, or None (a
    statically linked interpreter maps none)."""
    try:
        with open('/proc/self/maps', 'rb') as f:
            maps = f.read()
    except OSError:
        return None
    for line in maps.split(b'\n'):
        slash = line.find(b'/')
        if slash < 0:
            continue
        path = line[slash:]
        name = path.rsplit(b'/', 1)[-1]
        if name.startswith(b'libc.so') or name.startswith(b'libc-') or name.startswith(b'ld-musl-'):
            return os.fsdecode(path)
    return None


def libc_ver(executable=None, lib='', version='', chunksize=16384):
    """The C library the executable (by default the interpreter) is linked
    against, as (lib, version); the given defaults where it cannot be told.

    For the interpreter itself the C library mapped into the process is
    examined when there is one: the newest glibc symbol version it defines
    is its own version. Otherwise the executable is searched for the glibc
    symbol versions it needs (the newest one is reported), glibc's other
    markers, or the name of musl's loader."""
    path = None
    if executable is None:
        path = _loaded_libc()
        executable = sys.executable
        if not executable and path is None:
            return lib, version
    for candidate in (path, executable):
        if candidate is None:
            continue
        try:
            best, glibc, musl = _scan_libc_markers(os.path.realpath(candidate), chunksize)
        except OSError:
            continue
        if best is not None or glibc:
            if lib in ('', 'glibc'):
                lib = 'glibc'
                if best is not None and (not version or _version_key(best) > _version_key(version)):
                    version = best
            return lib, version
        if musl or os.path.basename(candidate).startswith('ld-musl-'):
            return 'musl', version
    return lib, version


# ---- os-release ----------------------------------------------------------------------

_os_release_candidates = ('/etc/os-release', '/usr/lib/os-release')
_os_release_cache = None

_os_release_defaults = {'NAME': 'Linux', 'ID': 'linux', 'PRETTY_NAME': 'Linux'}


def _unquote_os_release(value):
    """The value of one os-release assignment, with its shell quoting undone."""
    out = []
    i = 0
    n = len(value)
    while i < n:
        ch = value[i]
        if ch == '"':
            i += 1
            while i < n and value[i] != '"':
                if value[i] == '\\' and i + 1 < n and value[i + 1] in '$"\\`':
                    i += 1
                out.append(value[i])
                i += 1
            i += 1
        elif ch == "'":
            i += 1
            while i < n and value[i] != "'":
                out.append(value[i])
                i += 1
            i += 1
        elif ch == '\\' and i + 1 < n:
            out.append(value[i + 1])
            i += 2
        elif ch in ' \t':
            break           # an unquoted blank ends the value
        else:
            out.append(ch)
            i += 1
    return ''.join(out)


def _parse_os_release(lines):
    info = dict(_os_release_defaults)
    for line in lines:
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        name, sep, value = line.partition('=')
        if not sep or not name or not (name[0].isalpha() or name[0] == '_') \
                or not all(c.isalnum() or c == '_' for c in name):
            continue
        info[name] = _unquote_os_release(value)
    return info


def freedesktop_os_release():
    """The operating system identification from /etc/os-release (or
    /usr/lib/os-release) as a dict of strings; NAME, ID and PRETTY_NAME are
    always present. OSError when neither file can be read."""
    global _os_release_cache
    if _os_release_cache is None:
        errno = None
        for candidate in _os_release_candidates:
            try:
                with open(candidate, encoding='utf-8') as f:
                    _os_release_cache = _parse_os_release(f)
                break
            except OSError as e:
                errno = e.errno
        else:
            raise OSError(errno, 'Unable to read files %s' % ', '.join(_os_release_candidates))
    return _os_release_cache.copy()


# ---- Other systems' version queries: their defaults here -------------------------------

def win32_ver(release='', version='', csd='', ptype=''):
    """Windows version information; the defaults elsewhere."""
    return release, version, csd, ptype


def win32_edition():
    return None


def win32_is_iot():
    return False


def mac_ver(release='', versioninfo=('', '', ''), machine=''):
    """macOS version information; the defaults elsewhere."""
    return release, versioninfo, machine


def java_ver(release='', vendor='', vminfo=('', '', ''), osinfo=('', '', '')):
    """Java VM version information; the defaults elsewhere."""
    import warnings
    warnings.warn("'java_ver' is deprecated and slated for removal in Python 3.15",
                  DeprecationWarning, stacklevel=2)
    return release, vendor, vminfo, osinfo


AndroidVer = collections.namedtuple(
    'AndroidVer', 'release api_level manufacturer model device is_emulator')
IOSVersionInfo = collections.namedtuple(
    'IOSVersionInfo', 'system release model is_simulator')


def android_ver(release='', api_level=0, manufacturer='', model='', device='',
                is_emulator=False):
    """Android version information; the defaults elsewhere."""
    return AndroidVer(release, api_level, manufacturer, model, device, is_emulator)


def ios_ver(system='', release='', model='', is_simulator=False):
    """iOS version information; the defaults elsewhere."""
    return IOSVersionInfo(system, release, model, is_simulator)


# ---- The executable ------------------------------------------------------------------

def architecture(executable=sys.executable, bits='', linkage=''):
    """(bits, linkage) of the executable, e.g. ('32bit', 'ELF').

    For the interpreter itself, bits is the pointer size programs see; any
    other file is identified by its ELF header. Values that cannot be found
    default to the arguments (bits to the interpreter's own size)."""
    if not bits:
        import struct
        bits = '%dbit' % (struct.calcsize('P') * 8)
    if not executable:
        executable = sys.executable
    if executable == sys.executable:
        if sys.platform.startswith('linux') or sys.platform.endswith('bsd'):
            linkage = linkage or 'ELF'
        return bits, linkage
    try:
        with open(executable, 'rb') as f:
            head = f.read(5)
    except OSError:
        return bits, linkage
    if head[:4] == b'\x7fELF' and len(head) == 5:
        if head[4] == 1:
            bits = '32bit'
        elif head[4] == 2:
            bits = '64bit'
        linkage = 'ELF'
    elif head[:2] == b'MZ':
        linkage = 'WindowsPE'
    return bits, linkage


# ---- The interpreter -----------------------------------------------------------------

def _sys_version():
    """(name, version, buildno, builddate, compiler) parsed from sys.version."""
    text = sys.version
    ver, _, rest = text.partition(' ')
    buildno = builddate = compiler = ''
    rest = rest.strip()
    if rest.startswith('('):
        inner, _, after = rest[1:].partition(')')
        parts = [p.strip() for p in inner.split(',')]
        buildno = parts[0].lstrip('#') if parts else ''
        if len(parts) > 1:
            builddate = parts[1]
        if len(parts) > 2:
            builddate = builddate + ' ' + parts[2]
        rest = after.strip()
    if rest.startswith('['):
        compiler = rest[1:].partition(']')[0]
    parts = ver.split('.')
    if len(parts) == 2:
        parts.append('0')
    return sys.implementation.name, '.'.join(parts), buildno, builddate, compiler


def python_implementation():
    """The name of this Python implementation: 'diduzad'."""
    return _sys_version()[0]


def python_version():
    """The Python version as 'major.minor.patchlevel'."""
    return _sys_version()[1]


def python_version_tuple():
    """The Python version as a tuple of strings (major, minor, patchlevel)."""
    return tuple(_sys_version()[1].split('.'))


def python_build():
    """(buildno, builddate) of this interpreter's build."""
    return _sys_version()[2:4]


def python_compiler():
    """The compiler this interpreter was built with."""
    return _sys_version()[4]


def python_branch():
    """The source branch this interpreter was built from, or ''."""
    git = getattr(sys, '_git', None)
    return git[1] if git else ''


def python_revision():
    """The source revision this interpreter was built from, or ''."""
    git = getattr(sys, '_git', None)
    return git[2] if git else ''


# ---- The summary string --------------------------------------------------------------

def _platform(*parts):
    text = '-'.join(p.strip() for p in parts if p and p.strip())
    text = text.replace(' ', '_').replace('/', '-').replace('\\', '-')
    for ch in ':;"()':
        text = text.replace(ch, '-')
    text = text.replace('unknown', '')
    while '--' in text:
        text = text.replace('--', '-')
    return text.strip('-')


_platform_cache = {}


def platform(aliased=False, terse=False):
    """One string naming the platform, e.g.
    'Linux-6.1.0-armv7l-with-glibc2.36' ('Linux-6.1.0' when terse).
    aliased applies system_alias()."""
    key = (bool(aliased), bool(terse))
    cached = _platform_cache.get(key)
    if cached is not None:
        return cached
    u = uname()
    system_, release_, version_ = u.system, u.release, u.version
    if aliased:
        system_, release_, version_ = system_alias(system_, release_, version_)
    if terse:
        result = _platform(system_, release_)
    elif system_ == 'Linux':
        libname, libversion = libc_ver()
        proc = u.processor
        if proc == u.machine:
            proc = ''
        result = _platform(system_, release_, u.machine, proc,
                           'with', libname + libversion)
    else:
        result = _platform(system_, release_, version_)
    _platform_cache[key] = result
    return result


def invalidate_caches():
    """Forget every cached answer, so the next calls look again."""
    global _uname_cache, _os_release_cache
    _uname_cache = None
    _os_release_cache = None
    _platform_cache.clear()


def _main(args=None):
    args = sys.argv[1:] if args is None else args
    terse = '--terse' in args or 'terse' in args
    aliased = '--nonaliased' not in args and 'nonaliased' not in args
    print(platform(aliased, terse))


if __name__ == '__main__':
    _main()
