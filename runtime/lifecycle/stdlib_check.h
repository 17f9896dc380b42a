// The standard-library check: the `Lib` directories beside the executable
// are compared file by file with the manifest generated from the shipped
// tree at build time, and the accepted directories go to the front of the
// module search path.
//
// Only directories found relative to the executable ("Lib", "../Lib",
// "../../Lib") are used, and only after they pass. A `Lib` in the working
// directory is never used: it is neither verified nor trusted.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/lifecycle/interpreter_state.h"

namespace dz {

struct StdlibManifestRow {
    const char* path;    // relative to the library directory, "/" separated
    const char* digest;  // 64 lower-case hex characters: SHA-256 of the bytes
};

// The manifest of the shipped library (generated at build time; linked into
// the executable only, so only the process entry names it).
std::span<const StdlibManifestRow> shipped_stdlib_manifest();

// The executable-relative candidates that are directories, in order.
std::vector<std::string> stdlib_candidates(const std::string& exe_dir);

// Checks one directory against the manifest: absent when every listed file
// has its digest, else the detail of the first difference ("{path}:
// digest mismatch" or "{path}: {os error}").
std::optional<std::string> check_stdlib_dir(const std::string& dir, std::span<const StdlibManifestRow> manifest);

// The failure line: "fatal: runtime stdlib at {dir} failed its integrity
// check: {detail}".
std::string stdlib_failure_message(const std::string& dir, const std::string& detail);

struct StdlibCheckOutcome {
    // Set when a candidate failed: the whole line to write (without the
    // line end); nothing was changed in `paths`.
    std::optional<std::string> failure;
};

// Verifies the candidates beside `exe_dir` (absent: the executable's
// directory is unknown) and records the accepted ones in `paths`:
// `stdlib_dir` becomes the first, each is appended to `stdlib_paths`, and
// all of them, canonical, go to the front of `module_search_paths`.
// `threads` sets how many threads share the check (0: chosen from the
// CPUs the process may use and the machine's load).
StdlibCheckOutcome verify_stdlib_dirs_in(Paths& paths, const std::optional<std::string>& exe_dir,
                                         std::span<const StdlibManifestRow> manifest, unsigned threads = 0);

// Records the verified directories (canonical) and the manifest they passed,
// for `library_file_listed`.
void set_verified_stdlib(std::vector<std::string> dirs, std::span<const StdlibManifestRow> manifest);
// False when `path` names a file inside a verified library directory that
// the manifest does not list (such a file was never checked, so it must not
// be loaded); true for every other path.
bool library_file_listed(std::string_view path);

// The directory of the running executable (/proc/self/exe), if known.
std::optional<std::string> executable_directory();

// The init hook's body: verifies against `manifest` the candidates beside
// the running executable, recording the result in the interpreter's paths;
// on a failure writes the line to standard error and ends the process with
// status 70 (nothing is finalised).
void verify_stdlib_dirs(VirtualMachine& vm, std::span<const StdlibManifestRow> manifest);

}  // namespace dz
