// The process entry's table of native module definitions.
#include "runtime/core_types/module_entries.h"

#include <gtest/gtest.h>

#include <csignal>

#include "runtime/core_types/core_types.h"

namespace dz {
namespace {

// Checks how native module definitions are put into a table of entries, and how a _sysconfigdata
// definition gains a second entry under a platform-specific name. The caller reserves the table's
// room first, because a push into a full vector aborts the process.
const PyModuleDef kSysconfig = {"_sysconfigdata", nullptr, 0, nullptr, nullptr, nullptr};
const PyModuleDef kOther = {"other", nullptr, 0, nullptr, nullptr, nullptr};

TEST(ModuleEntries, NamesAndTheSysconfigAlias) {
    EXPECT_EQ(sysconfigdata_name(), "_sysconfigdata_t_linux_");
    EXPECT_EQ(sysconfigdata_name().data(), sysconfigdata_name().data()) << "made once";
    EXPECT_EQ(multiarch_of_triple("armv7-unknown-linux-musleabihf"), "");
    EXPECT_EQ(multiarch_of_triple("x86_64-unknown-linux-gnu"), "");
    // The later "unknown" parts drop out and the rest starts with "linux-", so it is accepted. The
    // two triples above start with a CPU name and give an empty string.
    EXPECT_EQ(multiarch_of_triple("linux-unknown-gnu-unknown"), "linux-gnu");
    EXPECT_EQ(multiarch_of_triple("unknown-linux-gnu"), "") << "a leading \"unknown\" stays, so no \"linux-\" start";

    std::vector<ModuleDefEntry> entries;
    // Room for two pushed definitions and the alias.
    entries.reserve(3);
    push_module_def_entry(entries, &kOther);
    push_module_def_entry(entries, &kSysconfig);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name_view(), "other");
    EXPECT_EQ(entries[0].name, kOther.name) << "the definition's text, not a copy";
    EXPECT_EQ(entries[1].def, &kSysconfig);
    add_sysconfigdata_alias(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name_view(), "_sysconfigdata_t_linux_");
    EXPECT_EQ(entries[2].def, &kSysconfig);

    std::vector<ModuleDefEntry> without;
    without.reserve(2);
    push_module_def_entry(without, &kOther);
    // Without a _sysconfigdata entry there is nothing to alias, so the size stays 1.
    add_sysconfigdata_alias(without);
    EXPECT_EQ(without.size(), 1u);
}

TEST(ModuleEntriesDeathTest, PushingWithoutRoomFaults) {
    std::vector<ModuleDefEntry> entries;
    entries.reserve(1);
    push_module_def_entry(entries, &kOther);
    // Asks for capacity to match the single entry, so that the next push finds no room.
    entries.shrink_to_fit();
    EXPECT_EXIT(push_module_def_entry(entries, &kOther), ::testing::KilledBySignal(SIGABRT),
                "^internal error: interpreter fault\n(qemu: [^\n]*\n)?$");
}

}  // namespace
}  // namespace dz
