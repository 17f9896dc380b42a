// Path configuration: where the executable is, which installation prefix
// it belongs to, and the module search path the interpreter starts with.
//
// Runs once while the main interpreter is built. The inputs (first process
// argument, working directory, environment) come through `PathInputs` so the
// computation can be exercised on a made-up file system layout.
//
// Only the project's own directories reach the module search path: the
// verified library beside the executable (added later by the library check)
// and the settings' `path_list`. An installed Python tree found by the
// prefix search sets the prefixes and `stdlib_paths`, and its site-packages
// are listed in `Paths::site_packages`, but none of them is put on the
// search path: code that was not verified never runs by accident.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/lifecycle/interpreter_state.h"

namespace dz {

struct PathInputs {
    // The first process argument (absent: the process has none).
    std::optional<std::string> arg0;
    // The working directory (absent: it cannot be determined).
    std::optional<std::string> cwd;
    // Environment lookup: absent when unset or not valid UTF-8.
    std::function<std::optional<std::string>(const char*)> getenv;
    // Publishes the site-packages list (the process environment by default).
    std::function<void(const std::string&)> publish_site_packages;
};

// The process's own inputs: /proc/self/cmdline's first argument, getcwd(),
// getenv() and setenv("K3STR4V1N_SITEPACKAGES").
PathInputs process_path_inputs();

Paths compute_path_config(const std::vector<std::string>& path_list, const PathInputs& in);

// Component-wise path helpers shared with the library check.
std::string path_join(const std::string& a, const std::string& b);
std::string path_parent(const std::string& p);
bool is_directory(const std::string& p);
bool is_regular_file(const std::string& p);

// The standard-library entries of the path configuration of the building
// thread (the per-thread copy of `stdlib_paths`).
const std::vector<std::string>& thread_stdlib_paths();

}  // namespace dz
