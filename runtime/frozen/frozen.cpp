// The frozen table over the ".frozen_stdlib" section, the decoding of a
// frozen payload into a code object, and the import of a frozen module.
#include "runtime/frozen/frozen.h"

#include <memory>
#include <string>

#include "compiler/codegen/bytecode/code_units.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"
#include "runtime/types/attr_lookup.h"
#include "vm/eval/eval.h"

// The section image, defined by the source the build-time freezer generates.
// Executables that link no frozen modules (the freezer itself, most test
// binaries) leave both undefined: the table is then empty.
extern "C" {
// Weak references resolve to a null address when nothing defines them, so the program still links
// without the generated source.
extern const unsigned char dz_frozen_stdlib_section[] __attribute__((weak));
extern const uint32_t dz_frozen_stdlib_section_size __attribute__((weak));
}

namespace dz {

std::string_view frozen_section_bytes() {
    // The size is tested by its address, not its value: when the symbol is undefined, reading it
    // would dereference null.
    if (!dz_frozen_stdlib_section || !&dz_frozen_stdlib_section_size) return {};
    return std::string_view(reinterpret_cast<const char*>(dz_frozen_stdlib_section),
                            dz_frozen_stdlib_section_size);
}

namespace {

// The caller must ensure at least 4 bytes. Going through uint8_t stops a signed char of 0x80 or
// above from spreading its sign bits: bytes 10 01 00 00 (hex) give 0x110, or 272.
uint32_t le_u32(std::string_view b) {
    return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
           uint32_t(uint8_t(b[3])) << 24;
}

// Takes the view by reference and moves it past the count, so the caller goes on at the first
// entry.
uint32_t read_library_count(std::string_view& data) {
    if (data.size() < 4) fatal_fault("frozen library: data ends in the middle of a value");
    uint32_t n = le_u32(data);
    data.remove_prefix(4);
    return n;
}

// The aliases of the test family: each reuses the payload of its target.
struct Alias {
    const char* name;
    const char* target;
    // Set by the alias, not copied from its target: __phello_alias__ is a package although it runs
    // the __hello__ payload.
    bool is_package;
};
constexpr Alias kAliases[] = {
    {"__hello_alias__", "__hello__", false},
    {"__phello_alias__", "__hello__", true},
    {"__phello_alias__.spam", "__hello__", false},
    {"__hello_only__", "__hello__", false},
    {"__phello__.__init__", "__phello__", false},
    {"__phello__.ham.__init__", "__phello__.ham", false},
};

std::vector<FrozenModule> build_table() {
    std::vector<FrozenModule> table = parse_frozen_section(frozen_section_bytes());
    for (const Alias& a : kAliases) {
        // Indexes rather than iterators, because push_back may reallocate the table. The break
        // right after it also stops the loop from running on into the appended record. An alias
        // whose target is absent is left out.
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].name == a.target) {
                table.push_back(FrozenModule{a.name, table[i].payload, a.is_package});
                break;
            }
        }
    }
    return table;
}

}  // namespace

std::vector<FrozenModule> parse_frozen_section(std::string_view section, uint32_t* library_sizes) {
    std::vector<FrozenModule> out;
    // No image at all counts as two empty libraries. A non-empty one must hold both counts, so the
    // smallest valid image is 8 zero bytes.
    if (section.empty()) {
        if (library_sizes) library_sizes[0] = library_sizes[1] = 0;
        return out;
    }
    for (int lib = 0; lib < 2; ++lib) {
        uint32_t remaining = read_library_count(section);
        // Stored before the loop hands the variable to the entry reader, so the caller gets the
        // count as it stands in the image.
        if (library_sizes) library_sizes[lib] = remaining;
        while (std::optional<FrozenEntry> e = next_frozen_entry(section, remaining))
            out.push_back(FrozenModule{e->name, e->payload, e->is_package});
    }
    if (!section.empty()) fatal_fault("frozen library: bytes after the second library");
    return out;
}

std::span<const FrozenModule> frozen_alias_table() {
    // Built on the first call; the language makes concurrent first callers wait for that one
    // initialization. The returned span and the record pointers of find_frozen stay valid because
    // the vector is not changed afterwards.
    static const std::vector<FrozenModule> table = build_table();
    return table;
}

const FrozenModule* find_frozen(std::string_view name) {
    // The first match wins, so a section entry takes precedence over an alias of the same name.
    for (const FrozenModule& m : frozen_alias_table())
        if (m.name == name) return &m;
    return nullptr;
}

// The result is either a string literal or the caller's own view, so it must not outlive the
// storage behind `name`. The table is not consulted: an unknown name comes back unchanged.
std::string_view frozen_origname(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kOrigins[] = {
        {"_frozen_importlib", "importlib._bootstrap"},
        {"_frozen_importlib_external", "importlib._bootstrap_external"},
        {"encodings_ascii", "encodings.ascii"},
        {"encodings_utf_8", "encodings.utf_8"},
        {"__hello_alias__", "__hello__"},
        {"__phello_alias__", "__hello__"},
        {"__phello_alias__.spam", "__hello__"},
        {"__phello__.__init__", "<__phello__"},
        {"__phello__.ham.__init__", "<__phello__.ham"},
        {"__hello_only__", ""},
    };
    for (const auto& [frozen, origin] : kOrigins)
        if (frozen == name) return origin;
    return name;
}

OwnedRef deserialize_frozen_code(VirtualMachine& vm, std::string_view payload) {
    if (payload.size() < 4) fatal_fault("deserialize frozen CodeObject failed");
    std::string_view block = payload.substr(4);
    // The limit is the smaller of the declared size and a cap derived from the block length. A
    // 10-byte block declaring 1,000,000 bytes gets 10 * 256 + 64 = 2624.
    size_t limit = lz4_output_limit(block, le_u32(payload));
    // Decoded into a buffer that is not zero-filled first.
    std::unique_ptr<char[]> data(new char[limit + kLz4Slack]);
    size_t produced = 0;
    if (!lz4_decode_into(block, limit, data.get(), produced)) fatal_fault("deserialize frozen CodeObject failed");
    DecodeError err;
    // Only the bytes actually produced are passed on, since the rest of the buffer is
    // uninitialized.
    OwnedRef code = read_frozen_code(vm, std::string_view(data.get(), produced), err);
    if (!code) fatal_fault("deserializing frozen CodeObject failed");
    return code;
}

ObjResult import_frozen_module(VirtualMachine& vm, std::string_view name) {
    const FrozenModule* entry = find_frozen(name);
    if (!entry) {
        OwnedRef key = new_str(name);
        PyErr e = new_exception_msg(vm, vm.ctx->exc_ImportError,
                                    "No such frozen object named " + std::string(name));
        DZ_CHECK(set_attr(vm, e.get(), intern_str("name"), key.get()));
        return e;
    }
    // Decoded before the module is created, so a damaged payload faults before sys.modules is
    // touched. Each import decodes the payload again.
    OwnedRef code = frozen_code_object(vm, *entry);
    DZ_TRY(OwnedRef module, new_module_object(vm, name));
    OwnedRef dict = object_instance_dict_opt(module.get());
    if (!dict) fatal_fault("module without a namespace");
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.modules");
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    OwnedRef key = new_str(name);
    // Stored before the code runs so that an import of the same name from inside that code can
    // find this module.
    DZ_CHECK(set_item(vm, modules.get(), key.get(), module.get()));
    // The code runs with the interpreter's builtins, as an exec() of the
    // module's namespace would.
    if (vm.builtins && !dict_get_str(dict.get(), "__builtins__"))
        DZ_CHECK(dict_set_item(vm, dict.get(), vm.ctx->names.__builtins__, vm.builtins));
    // One dict serves as both globals and locals, so top-level names of the code become module
    // attributes. The result is not used.
    DZ_TRY(OwnedRef result, run_code_object(vm, code.get(), dict.get(), dict.get()));
    OwnedRef origin = new_str_copy(frozen_origname(name));
    // Set after the run, so it replaces any __origname__ the code assigned, and is not set if the
    // code raises.
    DZ_CHECK(set_attr(vm, module.get(), intern_str("__origname__"), origin.get()));
    return module;
}

}  // namespace dz
