/*
 * Makes exception classes on demand from a static table and caches them in a parallel array of
 * once-cells. The enum value indexes both arrays: the first request for a cell resolves the base,
 * going through another cell where the table names one, then creates the class and stores it, and
 * later requests only take a reference. The cells are process globals, and each cell's once flag
 * guards its pointer.
 */
#include "vm/exceptions/module_exceptions.h"

#include "runtime/bootstrap/context.h"
#include "runtime/object/vm.h"
#include "runtime/sync/locks.h"
#include "runtime/types/class_create.h"

namespace dz {

namespace {

using M = ModuleException;
constexpr size_t kCount = size_t(M::Count);

// The base of a class: a builtin class of the context, another cell, or
// none (Exception).
struct Spec {
    const char* module;
    const char* name;
    ObjectHeader* CoreContext::*builtin_base;
    M cell_base;  // M::Count: none
};

constexpr M kNone = M::Count;

// Rows must stand in the order of the ModuleException enumerators, since the lookup is by index
// alone. A swapped row would still compile and give the wrong class.
const Spec kSpecs[kCount] = {
    {"xml.etree.ElementTree", "ParseError", &CoreContext::exc_SyntaxError, kNone},
    {"_csv", "Error", &CoreContext::exc_Exception, kNone},
    {"lzma", "LZMAError", &CoreContext::exc_Exception, kNone},
    {"zlib", "error", &CoreContext::exc_Exception, kNone},
    {"locale", "Error", &CoreContext::exc_Exception, kNone},
    {"_pickle", "PickleError", &CoreContext::exc_Exception, kNone},
    {"_pickle", "PicklingError", nullptr, M::PickleError},
    {"_pickle", "UnpicklingError", nullptr, M::PickleError},
    {"socket", "herror", &CoreContext::exc_OSError, kNone},
    {"socket", "gaierror", &CoreContext::exc_OSError, kNone},
    {"termios", "error", nullptr, kNone},
    {"_sqlite3", "Warning", &CoreContext::exc_Exception, kNone},
    {"_sqlite3", "InterfaceError", nullptr, M::SqliteError},
    {"_sqlite3", "DatabaseError", nullptr, M::SqliteError},
    {"_sqlite3", "DataError", nullptr, M::SqliteDatabaseError},
    {"_sqlite3", "OperationalError", nullptr, M::SqliteDatabaseError},
    {"_sqlite3", "IntegrityError", nullptr, M::SqliteDatabaseError},
    {"_sqlite3", "InternalError", nullptr, M::SqliteDatabaseError},
    {"_sqlite3", "ProgrammingError", nullptr, M::SqliteDatabaseError},
    {"_sqlite3", "NotSupportedError", nullptr, M::SqliteDatabaseError},
    {"_sqlite3", "Error", &CoreContext::exc_Exception, kNone},
    {"binascii", "Error", &CoreContext::exc_ValueError, kNone},
    {"binascii", "Incomplete", nullptr, kNone},
    {"mmap", "error", &CoreContext::exc_OSError, kNone},
};

struct Cell {
    OnceFlag once;
    ObjectHeader* cls = nullptr;  // immortal for the process
};
Cell g_cells[kCount];

}  // namespace

OwnedRef module_exception_class(VirtualMachine& vm, ModuleException which) {
    size_t i = size_t(which);
    Cell& cell = g_cells[i];
    cell.once.call_once([&] {
        const Spec& s = kSpecs[i];
        // This entry is an alias, so the cell takes the existing class and the text in its table
        // row is not used.
        if (which == M::MmapError) {
            cell.cls = vm.ctx->exc_OSError;
            return;
        }
        // A base cell is filled first (its own once-cell serialises that).
        OwnedRef base;
        // Bases may stand later in the table, as the recursion follows cells and not row order:
        // SqliteDataError first makes SqliteDatabaseError, which first makes SqliteError. The
        // chain must stay free of cycles, or a cell would wait on itself.
        if (s.cell_base != kNone) base = module_exception_class(vm, s.cell_base);
        std::vector<ObjectHeader*> bases;
        if (base) bases.push_back(base.get());
        else if (s.builtin_base) bases.push_back(vm.ctx->*s.builtin_base);
        // release() hands the reference to the cell, which keeps it for good.
        cell.cls = new_exception_type(vm, s.module, s.name, std::move(bases)).release();
    });
    return OwnedRef::borrow(cell.cls);
}

}  // namespace dz
