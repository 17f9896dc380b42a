// The table of native module definitions the process entry builds: one
// entry per definition, named by the definition's own name, and the second
// registration of the sysconfig data module under its platform name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

struct PyModuleDef;

struct ModuleDefEntry {
    const char* name;  // the definition's name, not copied
    uint32_t name_len;
    const PyModuleDef* def;
    std::string_view name_view() const { return {name, name_len}; }
};

// Appends the entry of `def`. The caller reserved room for every entry
// first (a full vector is a caller fault): pushing never reallocates.
void push_module_def_entry(std::vector<ModuleDefEntry>& entries, const PyModuleDef* def);

// The multiarch part of a target triple: every "-unknown" removed, kept
// only when the rest starts with "linux-", else empty.
std::string multiarch_of_triple(std::string_view triple);
// "_sysconfigdata_" + ABI flags "t" + "_" + platform "linux" + "_" + the
// multiarch text of the target (armv7-unknown-linux-musleabihf: none), made
// once per process: "_sysconfigdata_t_linux_".
std::string_view sysconfigdata_name();

// When the entries hold "_sysconfigdata", appends its definition once more
// under sysconfigdata_name() (room reserved by the caller); else nothing.
void add_sysconfigdata_alias(std::vector<ModuleDefEntry>& entries);

}  // namespace dz
