// The exception classes of native modules that are not part of the builtin
// hierarchy (zlib.error, binascii.Error, _sqlite3.OperationalError, ...).
// Each is made once per process, on first use, and kept for the life of the
// process, so every module instance and every interpreter shares it.
#pragma once
#include <cstdint>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

enum class ModuleException : uint8_t {
    EtreeParseError,   // xml.etree.ElementTree.ParseError(SyntaxError)
    CsvError,          // _csv.Error
    LzmaError,         // lzma.LZMAError
    ZlibError,         // zlib.error
    LocaleError,       // locale.Error
    PickleError,       // _pickle.PickleError
    PicklingError,     // _pickle.PicklingError(PickleError)
    UnpicklingError,   // _pickle.UnpicklingError(PickleError)
    SocketHerror,      // socket.herror(OSError)
    SocketGaierror,    // socket.gaierror(OSError)
    TermiosError,      // termios.error
    SqliteWarning,     // _sqlite3.Warning
    SqliteInterfaceError,
    SqliteDatabaseError,
    SqliteDataError,
    SqliteOperationalError,
    SqliteIntegrityError,
    SqliteInternalError,
    SqliteProgrammingError,
    SqliteNotSupportedError,
    SqliteError,       // _sqlite3.Error, base of InterfaceError and DatabaseError
    BinasciiError,     // binascii.Error(ValueError)
    BinasciiIncomplete,
    MmapError,         // mmap.error: the builtin OSError itself
    Count,
};

// A new reference to the class, made (with its bases first) on first use.
OwnedRef module_exception_class(VirtualMachine& vm, ModuleException which);

}  // namespace dz
