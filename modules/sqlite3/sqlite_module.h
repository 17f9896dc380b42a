// The native module _sqlite3: connections, cursors, rows, blobs, user
// functions, collations, hooks and backup over the system SQLite library.
#pragma once

namespace dz {

struct PyModuleDef;
extern const PyModuleDef kSqliteModuleDef;

}  // namespace dz
