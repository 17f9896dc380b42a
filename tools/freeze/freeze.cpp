// dz_freeze: compiles the frozen modules and writes the ".frozen_stdlib"
// section as a C++ source.
//
//   dz_freeze FROZEN_DIR OUTPUT.cpp
//
// Each module of the fixed list is compiled from FROZEN_DIR (a.b.c is
// a/b/c.py, or a/b/c/__init__.py for a package) with this interpreter's own
// compiler; its code object is marshalled as a code record without type
// byte and compressed as one LZ4 block behind its u32 uncompressed size.
// A module whose source does not exist yet is left out of its library.
// The output defines the section image and its size; the output file is
// only rewritten when its contents change.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "runtime/frozen/frozen.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"

#ifdef DZ_HAVE_LIBLZ4
#include <lz4.h>
#endif

// The class-building text of the _ast module, compiled here like the frozen
// modules so that the module's exec step only unmarshals it.
static constexpr std::string_view kAstClassesSource =
#include "modules/ast/ast_classes_source.inc"
    ;

namespace dz {
namespace {

struct FrozenSpec {
    const char* name;
    bool is_package;
};

// The two libraries, in section order.
const FrozenSpec kLibrary0[] = {
    {"__phello__.ham", true},
    {"_frozen_importlib", false},
    {"__hello__", false},
    {"__phello__", true},
    {"_frozen_importlib_external", false},
    {"__phello__.ham.eggs", false},
    {"__phello__.spam", false},
    {"_thread", false},
};
const FrozenSpec kLibrary1[] = {
    {"copyreg", false},
    {"encodings_utf_8", false},
    {"codecs", false},
    {"encodings_ascii", false},
};

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

std::string compress_block(const std::string& data) {
#ifdef DZ_HAVE_LIBLZ4
    std::string out(size_t(LZ4_compressBound(int(data.size()))), '\0');
    int n = LZ4_compress_default(data.data(), out.data(), int(data.size()), int(out.size()));
    if (n <= 0) {
        std::cerr << "dz_freeze: LZ4 compression failed\n";
        std::exit(1);
    }
    out.resize(size_t(n));
    return out;
#else
    return lz4_encode_block(data);
#endif
}

// The payload of one source text: the u32 size of the marshalled code
// record, then its LZ4 block. Any failure ends the build.
std::string freeze_source(VirtualMachine& vm, const std::string& path, std::string_view source, const char* name) {
    CompileResult c = compile_source_with_defaults(vm, source, CompileMode::Exec, name);
    if (!c.ok()) {
        OwnedRef exc = compile_failure_to_exception_plain(vm, std::move(*c.failure), source);
        ObjResult text = object_str(vm, exc.get());
        std::cerr << path << ": " << (text.ok() ? std::string(as_wtf8(text.value())) : "compile error") << "\n";
        std::exit(1);
    }
    CallResult<std::string> record = marshal_frozen_code_record(vm, c.code.get());
    if (record.is_err()) {
        std::cerr << path << ": the code object cannot be marshalled\n";
        std::exit(1);
    }
    std::string data = record.take();
    // The decoder reads the block back before it is kept: a fault here is a
    // fault of the build, not of every start-up.
    std::string block = compress_block(data);
    std::string check;
    if (!lz4_decode_block(block, uint32_t(data.size()), check) || check != data) {
        std::cerr << path << ": the LZ4 block does not decode to its data\n";
        std::exit(1);
    }
    std::string payload;
    put_u32(payload, uint32_t(data.size()));
    payload += block;
    return payload;
}

// The payload of one module, or false when its source does not exist.
bool freeze_module(VirtualMachine& vm, const std::string& dir, const FrozenSpec& spec, std::string& payload) {
    std::string path = dir;
    for (const char* p = spec.name; *p; ++p) {
        if (p == spec.name) path.push_back('/');
        path.push_back(*p == '.' ? '/' : *p);
    }
    path += spec.is_package ? "/__init__.py" : ".py";
    std::string source;
    if (!read_file(path, source)) return false;
    payload = freeze_source(vm, path, source, spec.name);
    return true;
}

void append_library(VirtualMachine& vm, const std::string& dir, const FrozenSpec* specs, size_t n,
                    std::string& section) {
    std::string entries;
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        std::string payload;
        if (!freeze_module(vm, dir, specs[i], payload)) continue;
        std::string_view name = specs[i].name;
        put_u32(entries, uint32_t(name.size()));
        entries += name;
        put_u32(entries, uint32_t(payload.size()));
        entries += payload;
        entries.push_back(specs[i].is_package ? '\1' : '\0');
        ++count;
    }
    put_u32(section, count);
    section += entries;
}

// Renders bytes as the body of a C array initialiser.
void append_bytes(std::string& out, const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += "0x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
        out += (i % 16 == 15) ? ",\n" : ",";
    }
}

std::string render_source(const std::string& section, const std::string& ast_classes) {
    std::string out =
        "// Generated by dz_freeze from frozen/*.py: the frozen-module section.\n"
        "#include <cstdint>\n\n"
        "extern \"C\" {\n"
        "extern const unsigned char dz_frozen_stdlib_section[];\n"
        "extern const uint32_t dz_frozen_stdlib_section_size;\n"
        "extern const unsigned char dz_frozen_ast_classes[];\n"
        "extern const uint32_t dz_frozen_ast_classes_size;\n"
        "__attribute__((section(\".frozen_stdlib\"), used, aligned(4)))\n"
        "const unsigned char dz_frozen_stdlib_section[] = {\n";
    append_bytes(out, section);
    out += "\n};\nconst uint32_t dz_frozen_stdlib_section_size = " + std::to_string(section.size()) + ";\n";
    // The _ast module's class-building code: same payload form, outside the
    // section (it is no module of the frozen table).
    out += "__attribute__((aligned(4)))\nconst unsigned char dz_frozen_ast_classes[] = {\n";
    append_bytes(out, ast_classes);
    out += "\n};\nconst uint32_t dz_frozen_ast_classes_size = " + std::to_string(ast_classes.size()) + ";\n}\n";
    return out;
}

}  // namespace
}  // namespace dz

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dz_freeze FROZEN_DIR OUTPUT.cpp\n";
        return 2;
    }
    dz::ScopedTestVm scoped;
    std::string section;
    dz::append_library(scoped.vm(), argv[1], dz::kLibrary0, std::size(dz::kLibrary0), section);
    dz::append_library(scoped.vm(), argv[1], dz::kLibrary1, std::size(dz::kLibrary1), section);
    std::string ast_classes = dz::freeze_source(scoped.vm(), "modules/ast/ast_classes_source.inc",
                                                kAstClassesSource, "<_ast>");
    std::string source = dz::render_source(section, ast_classes);
    std::string old;
    if (dz::read_file(argv[2], old) && old == source) return 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
        std::cerr << "dz_freeze: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
