// The frozen table: the section layout, the order of the libraries and
// their aliases, decoding every payload, importing frozen modules, origin
// names and the _jit module.
#include <gtest/gtest.h>

#include <string>

#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/frozen/frozen.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/protocol.h"
#include "types/numbers/int.h"
#include "vm/code/code_object.h"

namespace dz {
namespace {

// Appends v in little-endian order, low byte first, whatever the host's byte order. The cast to
// char keeps just the low 8 bits of each shift, so 50 becomes the bytes 50, 0, 0, 0.
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}
// Writes one section entry: u32 name length, name, u32 payload length, payload, then one flag byte
// that is 1 for a package. Neither string has a terminator, so a wrong length shifts everything
// that follows.
void put_entry(std::string& out, std::string_view name, std::string_view payload, bool package) {
    put_u32(out, uint32_t(name.size()));
    out += name;
    put_u32(out, uint32_t(payload.size()));
    out += payload;
    out.push_back(package ? '\1' : '\0');
}

// The section is two libraries in a row, each a u32 count followed by that many entries. The
// parser flattens them into one list and reports the counts through sizes, here 2 and 1, so
// mods[2] is the first entry of the second library.
TEST(FrozenSectionTest, TwoLibrariesBackToBack) {
    std::string image;
    put_u32(image, 2);
    put_entry(image, "a", "PA", true);
    put_entry(image, "b", "", false);
    put_u32(image, 1);
    put_entry(image, "c.d", "PCD", false);
    uint32_t sizes[2];
    std::vector<FrozenModule> mods = parse_frozen_section(image, sizes);
    EXPECT_EQ(sizes[0], 2u);
    EXPECT_EQ(sizes[1], 1u);
    ASSERT_EQ(mods.size(), 3u);
    EXPECT_EQ(mods[0].name, "a");
    EXPECT_EQ(mods[0].payload, "PA");
    EXPECT_TRUE(mods[0].is_package);
    EXPECT_EQ(mods[1].name, "b");
    EXPECT_FALSE(mods[1].is_package);
    EXPECT_EQ(mods[2].name, "c.d");
    EXPECT_EQ(mods[2].payload, "PCD");
    EXPECT_TRUE(parse_frozen_section("").empty());
}

// Each image breaks one rule: no_second stops where the second count is due, trailing has two
// complete libraries plus one extra byte, and cut_payload announces 50 payload bytes but holds 5.
TEST(FrozenSectionDeathTest, DamagedImagesAreFaults) {
    std::string one;
    put_u32(one, 1);
    put_entry(one, "a", "P", false);
    // Copied before the second count is appended to trailing; later it would no longer lack that
    // count.
    std::string no_second = one;
    std::string trailing = one;
    put_u32(trailing, 0);
    trailing += "x";
    std::string cut_payload;
    // The first 1 is the entry count, the second the length of the name "a".
    put_u32(cut_payload, 1);
    put_u32(cut_payload, 1);
    cut_payload += "a";
    put_u32(cut_payload, 50);
    cut_payload += "short";
    // EXPECT_DEATH runs its statement in a child process, so the abort leaves this process alive
    // for the next image.
    for (const std::string& image : {no_second, trailing, cut_payload})
        EXPECT_DEATH(parse_frozen_section(image), "internal error: interpreter fault");
}

// The modules of the section in library order, as far as their sources
// exist: the frozen table keeps that order and puts the aliases last.
TEST(FrozenTableTest, LibraryOrderThenAliases) {
    const char* order[] = {"__phello__.ham", "_frozen_importlib", "__hello__", "__phello__",
                           "_frozen_importlib_external", "__phello__.ham.eggs", "__phello__.spam", "_thread",
                           "copyreg", "encodings_utf_8", "codecs", "encodings_ascii"};
    // A name absent from the table leaves `at` where it is and is skipped. If the table began with
    // "__hello__", the two names before it in the list would not match and the third would move
    // `at` to 1. A module missing from the list or out of order stops the walk early, which the
    // count checks below then catch.
    std::span<const FrozenModule> table = frozen_alias_table();
    size_t at = 0;
    for (const char* name : order) {
        if (at < table.size() && table[at].name == name) ++at;
    }
    size_t libraries = at;
    EXPECT_GE(libraries, 5u) << "the __hello__ / __phello__ family is always frozen";
    uint32_t sizes[2];
    // The raw section holds no aliases, so its module count must equal the length of the prefix
    // matched above.
    EXPECT_EQ(parse_frozen_section(frozen_section_bytes(), sizes).size(), libraries);
    EXPECT_EQ(sizes[0] + sizes[1], libraries);
    const std::pair<const char*, bool> aliases[] = {
        {"__hello_alias__", false},     {"__phello_alias__", true}, {"__phello_alias__.spam", false},
        {"__hello_only__", false},      {"__phello__.__init__", false}, {"__phello__.ham.__init__", false},
    };
    // Fatal on mismatch, because the loop below indexes the table up to this size.
    ASSERT_EQ(table.size(), libraries + std::size(aliases));
    for (size_t i = 0; i < std::size(aliases); ++i) {
        EXPECT_EQ(table[libraries + i].name, aliases[i].first);
        EXPECT_EQ(table[libraries + i].is_package, aliases[i].second) << aliases[i].first;
    }
    // An alias shares its target's payload but has its own package flag: "__phello__.ham" is a
    // package, while "__phello__.ham.__init__" is not.
    EXPECT_EQ(find_frozen("__hello_alias__")->payload, find_frozen("__hello__")->payload);
    EXPECT_EQ(find_frozen("__phello__.ham.__init__")->payload, find_frozen("__phello__.ham")->payload);
    EXPECT_TRUE(find_frozen("__phello__")->is_package);
    EXPECT_TRUE(find_frozen("__phello__.ham")->is_package);
    EXPECT_FALSE(find_frozen("__phello__.spam")->is_package);
    // A proper prefix of a frozen name must not match; the lookup compares whole names.
    EXPECT_EQ(find_frozen("__hello"), nullptr);
    EXPECT_EQ(find_frozen("os"), nullptr);
}

TEST(FrozenTableTest, EveryPayloadDecodesToModuleCode) {
    ScopedTestVm scoped;
    for (const FrozenModule& m : frozen_alias_table()) {
        OwnedRef code = frozen_code_object(scoped.vm(), m);
        // Must stop the test on failure, since code_payload is dereferenced right after.
        ASSERT_TRUE(is_code(code.get())) << m.name;
        CodeObject* c = code_payload(code.get());
        EXPECT_EQ(as_wtf8(c->co_name.get()), "<module>") << m.name;
        EXPECT_EQ(as_wtf8(c->co_qualname.get()), "<module>") << m.name;
        // An alias carries its target's code, named after the target.
        EXPECT_NE(find_frozen(as_wtf8(c->source_path.get())), nullptr) << m.name;
    }
    // The temporary code object lives until the end of the full expression, so the text read from
    // it is still valid during the comparison.
    EXPECT_EQ(as_wtf8(code_payload(frozen_code_object(scoped.vm(), *find_frozen("__hello_alias__")).get())
                          ->source_path.get()),
              "__hello__");
}

TEST(FrozenPayloadDeathTest, DamagedPayloadsAreFaults) {
    ScopedTestVm scoped;
    std::string good(find_frozen("__hello__")->payload);
    // Keeps the declared size and replaces the LZ4 block: one literal, then a match at offset 9,
    // which lies before the start of a one-byte output. The explicit length is needed because the
    // literal contains a zero byte.
    std::string corrupt_block = good.substr(0, 4) + std::string("\x1f\x61\x09\x00", 4);
    std::string not_a_record;
    // Decompresses without error: size 1, then a token for one literal, 'N'. The fault must
    // therefore come from reading the result as a code record.
    put_u32(not_a_record, 1);
    not_a_record += std::string("\x10N", 2);
    std::string short_declared = good;
    // Sets the little-endian size field to 1 while the block still yields more, so decoding has to
    // stop at the declared size.
    short_declared[0] = 1;
    short_declared[1] = short_declared[2] = short_declared[3] = 0;
    for (const std::string& payload : {std::string("\x01\x00", 2), corrupt_block, not_a_record, short_declared})
        EXPECT_DEATH((void)deserialize_frozen_code(scoped.vm(), payload), "internal error: interpreter fault");
}

// A name without a special origin comes back unchanged, even "anything.else", which is not in the
// frozen table.
TEST(FrozenTableTest, OriginNames) {
    const std::pair<const char*, const char*> cases[] = {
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
        {"__hello__", "__hello__"},
        {"codecs", "codecs"},
        {"anything.else", "anything.else"},
    };
    for (const auto& [name, origin] : cases) EXPECT_EQ(frozen_origname(name), origin) << name;
}

class FrozenImportTest : public testing::Test {
protected:
    // Builds the minimum an import needs: builtins and a sys module whose `modules` dict starts
    // empty. The tests look into that dict through modules_.
    void SetUp() override {
        builtins_ = make_builtins_module(vm());
        vm().builtins = builtins_.get();
        ObjResult sys = new_module_object(vm(), "sys");
        ASSERT_TRUE(sys.ok());
        sys_ = sys.take();
        modules_ = new_dict_object();
        ASSERT_TRUE(set_attr(vm(), sys_.get(), intern_str("modules"), modules_.get()).ok());
        vm().sys_module = sys_.get();
    }
    // Clears the VM's raw pointers before the members owning those objects are destroyed.
    void TearDown() override {
        vm().sys_module = nullptr;
        vm().builtins = nullptr;
    }
    VirtualMachine& vm() { return scoped_.vm(); }
    // Any lookup error gives "<missing>", so a test can compare absence like a value. The
    // attribute has to be a str when present.
    std::string text_attr(ObjectHeader* o, const char* name) {
        ObjResult r = get_attr_str(vm(), o, name);
        if (r.is_err()) return "<missing>";
        return std::string(as_wtf8(r.value()));
    }

    // Declared first and so destroyed last: the references below are released while the VM still
    // exists.
    ScopedTestVm scoped_;
    OwnedRef builtins_, sys_, modules_;
};

TEST_F(FrozenImportTest, ModuleRunsAndEntersSysModules) {
    ObjResult r = import_frozen_module(vm(), "__hello__");
    ASSERT_TRUE(r.ok());
    OwnedRef mod = r.take();
    // Compares identity: sys.modules must hold the very object that the import returned.
    EXPECT_EQ(dict_get_str(modules_.get(), "__hello__").get(), mod.get());
    // This attribute comes from running the module's code, so it shows that the body was executed
    // and not just that a module object was made.
    ObjResult init = get_attr_str(vm(), mod.get(), "initialized");
    ASSERT_TRUE(init.ok());
    EXPECT_EQ(init.value(), vm().ctx->true_value);
    EXPECT_EQ(text_attr(mod.get(), "__name__"), "__hello__");
    EXPECT_EQ(text_attr(mod.get(), "__origname__"), "__hello__");
    EXPECT_TRUE(get_attr_str(vm(), mod.get(), "main").ok());
    // No file: frozen modules report none.
    EXPECT_EQ(text_attr(mod.get(), "__file__"), "<missing>");
}

// An alias keeps the requested name as `__name__`, while `__origname__` tells whose code ran:
// "__phello_alias__.spam" reports "__hello__".
TEST_F(FrozenImportTest, AliasesRunTheirTargetsCode) {
    const std::pair<const char*, const char*> cases[] = {
        {"__hello_alias__", "__hello__"},
        {"__hello_only__", ""},
        {"__phello_alias__.spam", "__hello__"},
        {"__phello__.__init__", "<__phello__"},
    };
    for (const auto& [name, origin] : cases) {
        ObjResult r = import_frozen_module(vm(), name);
        ASSERT_TRUE(r.ok()) << name;
        OwnedRef mod = r.take();
        EXPECT_EQ(text_attr(mod.get(), "__name__"), name);
        EXPECT_EQ(text_attr(mod.get(), "__origname__"), origin) << name;
        ObjResult init = get_attr_str(vm(), mod.get(), "initialized");
        EXPECT_TRUE(init.ok() && init.value() == vm().ctx->true_value) << name;
    }
}

TEST_F(FrozenImportTest, UnknownNameIsImportError) {
    ObjResult r = import_frozen_module(vm(), "no_such_module");
    ASSERT_TRUE(r.is_err());
    OwnedRef exc = r.take_err().take();
    EXPECT_EQ(exc->type_obj(), vm().ctx->exc_ImportError);
    ObjResult text = object_str(vm(), exc.get());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(as_wtf8(text.value()), "No such frozen object named no_such_module");
    EXPECT_EQ(text_attr(exc.get(), "name"), "no_such_module");
    // The dict was empty at the start, so 0 shows that the failed import left no half-made entry
    // behind.
    EXPECT_EQ(dict_len(modules_.get()), 0);
}

TEST_F(FrozenImportTest, ModuleAttributesFromItsDefinition) {
    ObjResult mod = module_from_def(vm(), kJitModuleDef);
    ASSERT_TRUE(mod.ok());
    // Overwrites the name so that the "_jit" read back below can only have been written by
    // init_module_from_def.
    ASSERT_TRUE(set_attr(vm(), mod.value(), intern_str("__name__"), vm().ctx->none_value).ok());
    ASSERT_TRUE(init_module_from_def(vm(), mod.value()).ok());
    EXPECT_EQ(text_attr(mod.value(), "__name__"), "_jit");
    ObjResult doc = get_attr_str(vm(), mod.value(), "__doc__");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.value(), vm().ctx->none_value);
    // A module created directly has no definition behind it; initialising it from one is an
    // interpreter fault, not a Python exception.
    OwnedRef plain = new_module_object(vm(), "plain").take();
    EXPECT_DEATH((void)init_module_from_def(vm(), plain.get()), "internal error: interpreter fault");
    OwnedRef exc = new_value_error(vm(), "lost").take();
    // The exception text must appear before the fault message; the middle of the pattern accepts
    // any output between them, line breaks included.
    EXPECT_DEATH(report_exception_and_abort(vm(), exc.get(), "fsdecode should be lossless and never fail"),
                 "ValueError: lost(.|\n)*internal error: interpreter fault");
}

TEST_F(FrozenImportTest, JitModuleReportsNothingAvailable) {
    ObjResult mod = module_from_def(vm(), kJitModuleDef);
    ASSERT_TRUE(mod.ok());
    for (const char* fn : {"is_available", "is_enabled", "is_active"}) {
        ObjResult f = get_attr_str(vm(), mod.value(), fn);
        ASSERT_TRUE(f.ok()) << fn;
        ObjResult r = call_no_args(vm(), f.value());
        ASSERT_TRUE(r.ok()) << fn;
        EXPECT_EQ(r.value(), vm().ctx->false_value) << fn;
        // One argument too many: these functions take none and must answer with a TypeError
        // instead of ignoring it.
        ObjectHeader* arg[1] = {vm().ctx->none_value};
        ObjResult bad = call_object(vm(), f.value(), arg, 1);
        ASSERT_TRUE(bad.is_err()) << fn;
        EXPECT_EQ(bad.take_err().take()->type_obj(), vm().ctx->exc_TypeError) << fn;
    }
}

}  // namespace
}  // namespace dz
