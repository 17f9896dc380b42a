/*
 * Appends native module definitions to a table and adds a second entry for the sysconfig data
 * module under a name computed from the target triple. The alias search sees just what is already
 * in the table, so "_sysconfigdata" must be pushed before add_sysconfigdata_alias is called.
 */
#include "runtime/core_types/module_entries.h"

#include <cstring>

#include "runtime/core_types/core_types.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

constexpr std::string_view kTargetTriple = "armv7-unknown-linux-musleabihf";

void push_entry(std::vector<ModuleDefEntry>& entries, std::string_view name, const PyModuleDef* def) {
    DZ_ASSERT(entries.size() < entries.capacity());
    entries.push_back(ModuleDefEntry{name.data(), static_cast<uint32_t>(name.size()), def});
}

}  // namespace

void push_module_def_entry(std::vector<ModuleDefEntry>& entries, const PyModuleDef* def) {
    push_entry(entries, std::string_view(def->name, std::strlen(def->name)), def);
}

std::string multiarch_of_triple(std::string_view triple) {
    std::string out;
    constexpr std::string_view kUnknown = "-unknown";
    for (size_t i = 0; i < triple.size();) {
        if (triple.substr(i, kUnknown.size()) == kUnknown) {
            i += kUnknown.size();
            continue;
        }
        out.push_back(triple[i++]);
    }
    // "armv7-unknown-linux-musleabihf" becomes "armv7-linux-musleabihf", which does not start with
    // "linux-", so the result is empty. "linux-unknown-gnu" would give "linux-gnu" and be kept.
    if (out.rfind("linux-", 0) != 0) out.clear();
    return out;
}

std::string_view sysconfigdata_name() {
    // Built on first use and kept for the life of the process; concurrent
    // first users wait for the one initialisation.
    static const std::string name = [] {
        std::string n = "_sysconfigdata_";
        n += "t";
        n += "_";
        n += "linux";
        n += "_";
        n += multiarch_of_triple(kTargetTriple);
        n.shrink_to_fit();
        return n;
    }();
    return name;
}

void add_sysconfigdata_alias(std::vector<ModuleDefEntry>& entries) {
    for (size_t i = 0, n = entries.size(); i < n; ++i) {
        if (entries[i].name_view() == "_sysconfigdata") {
            // The entry keeps a pointer to the name's characters, which stays valid because the
            // string is static.
            push_entry(entries, sysconfigdata_name(), entries[i].def);
            return;
        }
    }
}

}  // namespace dz
