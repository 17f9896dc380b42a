// Reporting an exception that nothing caught: the traceback text with its
// cause/context chain, exception-group trees, source lines and the last
// line with a name suggestion.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object/result.h"

namespace dz {

struct VirtualMachine;

// Reports an uncaught exception through sys.excepthook (or writes it
// itself when the hook is missing or fails); never fails.
void run_excepthook(VirtualMachine& vm, ObjectHeader* exc);

// Writes a header line, then the exception's report, to sys.stderr, or to
// file descriptor 2 when sys.stderr cannot be had; never fails.
void write_exception_fallback(VirtualMachine& vm, ObjectHeader* exc, std::string_view header);

// Writes the report of an exception (its chain, tracebacks and last lines)
// through the stream's write method; the first write failure is returned.
VoidResult write_exception(VirtualMachine& vm, ObjectHeader* stream, ObjectHeader* exc);

// The report text itself.
std::string format_exception_report(VirtualMachine& vm, ObjectHeader* exc);

// The native sys.excepthook(type, value, traceback): writes the value's
// report to sys.stderr (new reference to a function bound to the module).
OwnedRef new_sys_excepthook(VirtualMachine& vm, ObjectHeader* sys_module);

// The suggested name for an AttributeError, NameError or ImportError, or
// an empty string.
std::string offer_suggestions(VirtualMachine& vm, ObjectHeader* exc);
// The candidate (all str objects) closest to `wrong` by edit distance, or
// null; null too for more than 750 candidates or a non-str among them.
ObjectHeader* calculate_suggestions(const std::vector<OwnedRef>& candidates, ObjectHeader* wrong);
// Edit distance over UTF-8 bytes: a case-only change costs 1, any other
// change 2; a result above `max_cost` is max_cost + 1.
size_t levenshtein_distance(std::string_view a, std::string_view b, size_t max_cost);

// The first 200 characters of a UTF-8 text, with one U+2026 in place of
// the rest when it is longer.
std::string truncate_display_line(std::string_view text);

// The source line `lineno` (from 1) of the file at `path`, without its line
// end; empty when the path is not a regular file, cannot be opened or read
// without blocking, the file has fewer lines, or the line is not UTF-8.
// At most 4096 bytes of the line are kept.
std::string read_source_line(const std::string& path, uint32_t lineno);

}  // namespace dz
