// Path configuration over made-up directory trees, and the library check
// against a small manifest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "runtime/hashing/digest.h"
#include "runtime/lifecycle/path_config.h"
#include "runtime/lifecycle/stdlib_check.h"

namespace dz {
namespace {

// Builds small directory trees under a fresh temporary root and checks what path discovery and the
// library check make of them. The path tests hand compute_path_config a PathInputs whose working
// directory, environment and publishing callback are all supplied by the fixture, so the result
// depends on the made-up tree and not on the real environment. The library tests write files under
// a Lib directory, describe them in manifest rows of name and SHA-256 hex digest, and look at both
// the returned failure and the Paths that verify_stdlib_dirs_in updates. Manifest rows only borrow
// their strings, which must therefore outlive each call.
struct TempTree : ::testing::Test {
    std::string root;
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/dz-paths-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + root + "'").c_str()); }
    void mkdirs(const std::string& rel) { (void)std::system(("mkdir -p '" + root + "/" + rel + "'").c_str()); }
    void write(const std::string& rel, const std::string& text, bool exec = false) {
        mkdirs(path_parent(rel));
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the mode is changed or the file is read.
        std::ofstream(root + "/" + rel) << text;
        if (exec) ::chmod((root + "/" + rel).c_str(), 0755);
    }
    PathInputs inputs(std::optional<std::string> arg0, std::map<std::string, std::string> env = {}) {
        PathInputs in;
        in.arg0 = std::move(arg0);
        in.cwd = root;
        // The map is captured by value because the callback lives on in the returned PathInputs
        // after this function's parameter is gone. A name missing from the map reads as an unset
        // variable.
        in.getenv = [env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        // Captures the fixture, so the inputs must not be used after the test ends.
        in.publish_site_packages = [this](const std::string& v) { published = v; };
        return in;
    }
    std::string published;
};

using PathConfigTest = TempTree;

TEST_F(PathConfigTest, BuildTreeMarkerMakesTheExecutableDirectoryThePrefix) {
    write("bin/diduzad", "", true);
    write("bin/pybuilddir.txt", "x");
    write("Lib/os.py", "");  // a source-tree landmark above: the marker wins
    Paths p = compute_path_config({}, inputs(root + "/bin/diduzad"));
    EXPECT_EQ(p.executable, root + "/bin/diduzad");
    EXPECT_EQ(p.prefix, root + "/bin");
    EXPECT_EQ(p.base_exec_prefix, p.base_prefix);
    // The tree has no lib/python3.N directory to take a version from, and the result is 14.
    EXPECT_EQ(p.stdlib_version_minor, 14u);
    // All three entries hang off the prefix, here the executable's own directory, and are listed
    // although none of them exists in the tree.
    EXPECT_EQ(p.stdlib_paths, (std::vector<std::string>{root + "/bin/lib/python3.14", root + "/bin/lib/python3.14/lib-dynload",
                                                         root + "/bin/lib/python314.zip"}));
}

TEST_F(PathConfigTest, RelativeArgumentAndSourceTreeLandmark) {
    write("src/build/diduzad", "", true);
    write("src/Lib/os.py", "");
    // The relative path is resolved against the cwd given in the inputs, not the working directory
    // of the test process, and the leading "./" disappears.
    Paths p = compute_path_config({}, inputs("./src/build/diduzad"));
    EXPECT_EQ(p.executable, root + "/src/build/diduzad");
    // The landmark Lib/os.py is one level above the executable's directory build, so the prefix is
    // src.
    EXPECT_EQ(p.prefix, root + "/src");
}

TEST_F(PathConfigTest, ProgramFoundOnPathAndInstalledTreeOfAnOlderVersion) {
    write("usr/bin/diduzad", "", true);
    write("usr/lib/python3.13/os.py", "");
    // A name without a slash is searched for along PATH; the first entry does not exist and is
    // passed over.
    Paths p = compute_path_config({}, inputs("diduzad", {{"PATH", "/nonexistent:" + root + "/usr/bin"}}));
    EXPECT_EQ(p.executable, root + "/usr/bin/diduzad");
    EXPECT_EQ(p.prefix, root + "/usr");
    // The minor version comes from the directory name python3.13 found under the prefix.
    EXPECT_EQ(p.stdlib_version_minor, 13u);
    ASSERT_TRUE(p.stdlib_dir.has_value());
    EXPECT_EQ(*p.stdlib_dir, root + "/usr/lib/python3.13");
}

TEST_F(PathConfigTest, PyvenvHomeIsReadCaseInsensitivelyAndTrimmed) {
    write("venv/bin/diduzad", "", true);
    // The key has mixed case and leading blanks, and the value has blanks on both sides; all of
    // these must be ignored for home to read as base/bin.
    write("venv/pyvenv.cfg", "version = 3.14\n  HoMe =  " + root + "/base/bin  \n");
    write("base/lib/python3.14/os.py", "");
    Paths p = compute_path_config({}, inputs(root + "/venv/bin/diduzad"));
    EXPECT_EQ(p.prefix, root + "/venv");
    EXPECT_EQ(p.exec_prefix, root + "/venv");
    EXPECT_EQ(p.base_prefix, root + "/base");
    // No such file is written in this tree: the path is put together from home and the program's
    // name. base_prefix is the parent of home.
    EXPECT_EQ(p.base_executable, root + "/base/bin/diduzad");
}

TEST_F(PathConfigTest, ForeignSitePackagesAreListedButNeverOnTheSearchPath) {
    write("usr/bin/diduzad", "", true);
    write("usr/lib/python3.14/os.py", "");
    mkdirs("usr/lib/python3.14/site-packages");
    mkdirs("home/.local/lib/python3.14/site-packages");
    mkdirs("extra");
    // The extra directory is given twice in the variable but appears once in the list below.
    Paths p = compute_path_config({"/own/entry"}, inputs(root + "/usr/bin/diduzad",
                                                          {{"HOME", root + "/home"},
                                                           {"K3STR4V1N_SITEPACKAGES", root + "/extra:" + root + "/extra"}}));
    EXPECT_EQ(p.module_search_paths, std::vector<std::string>{"/own/entry"});
    // The order is the variable's entries, then the one under HOME, then the installed tree's.
    EXPECT_EQ(p.site_packages,
              (std::vector<std::string>{root + "/extra", root + "/home/.local/lib/python3.14/site-packages",
                                        root + "/usr/lib/python3.14/site-packages"}));
    EXPECT_EQ(published, p.site_packages[0] + ":" + p.site_packages[1] + ":" + p.site_packages[2]);
}

TEST_F(PathConfigTest, NoArgumentMeansNoExecutable) {
    Paths p = compute_path_config({}, inputs(std::nullopt));
    EXPECT_EQ(p.executable, "");
    EXPECT_EQ(p.base_executable, "");
}

// A made-up manifest: an empty file (its digest is the SHA-256 of no bytes)
// and one with text.
const StdlibManifestRow kRows[] = {
    {"empty/__init__.py", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"x.py", "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},  // "hello"
};

using StdlibCheckTest = TempTree;

TEST_F(StdlibCheckTest, MatchingTreePassesWithExtraFiles) {
    write("bin/Lib/empty/__init__.py", "");
    write("bin/Lib/x.py", "hello");
    write("bin/Lib/unlisted.py", "anything");
    Paths p;
    p.stdlib_paths = {"/p/lib/python3.14"};
    p.module_search_paths = {"/settings/entry"};
    // The check starts from the executable's directory, so the candidate here is bin/Lib.
    StdlibCheckOutcome r = verify_stdlib_dirs_in(p, root + "/bin", kRows);
    EXPECT_FALSE(r.failure.has_value());
    ASSERT_TRUE(p.stdlib_dir.has_value());
    EXPECT_EQ(*p.stdlib_dir, root + "/bin/Lib");
    // The verified directory goes in front of the entries from the settings, while in stdlib_paths
    // it is added after those already there.
    EXPECT_EQ(p.module_search_paths, (std::vector<std::string>{root + "/bin/Lib", "/settings/entry"}));
    EXPECT_EQ(p.stdlib_paths, (std::vector<std::string>{"/p/lib/python3.14", root + "/bin/Lib"}));
}

TEST_F(StdlibCheckTest, ChangedAndMissingFilesAreNamed) {
    write("bin/Lib/empty/__init__.py", "");
    // Same length as "hello", so only the digest can tell them apart.
    write("bin/Lib/x.py", "hellO");
    Paths p;
    StdlibCheckOutcome r = verify_stdlib_dirs_in(p, root + "/bin", kRows);
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(*r.failure, "fatal: runtime stdlib at " + root + "/bin/Lib failed its integrity check: " + root +
                              "/bin/Lib/x.py: digest mismatch");
    // A failed check leaves stdlib_dir unset.
    EXPECT_FALSE(p.stdlib_dir.has_value());
    ::unlink((root + "/bin/Lib/x.py").c_str());
    // With the file gone, the same row is reported with the system's error text in place of a
    // digest mismatch.
    r = verify_stdlib_dirs_in(p, root + "/bin", kRows);
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(*r.failure, "fatal: runtime stdlib at " + root + "/bin/Lib failed its integrity check: " + root +
                              "/bin/Lib/x.py: No such file or directory");
}

TEST_F(StdlibCheckTest, BothCandidatesVerifiedInOrderAndWorkingDirectoryLibIgnored) {
    // Three complete, matching trees, so one that is left out of the result was left out for its
    // place and not its content.
    for (const char* d : {"a/b/Lib", "a/Lib", "Lib"}) {
        write(std::string(d) + "/empty/__init__.py", "");
        write(std::string(d) + "/x.py", "hello");
    }
    // The starting directory has no Lib of its own; the candidates are those of its parent a/b and
    // grandparent a.
    mkdirs("a/b/bin");
    std::string cwd_before(4096, '\0');
    ASSERT_NE(::getcwd(cwd_before.data(), cwd_before.size()), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);  // a "Lib" in the working directory
    Paths p;
    StdlibCheckOutcome r = verify_stdlib_dirs_in(p, root + "/a/b/bin", kRows);
    // Goes back before the expectations and before TearDown deletes the directory the process
    // would be standing in. c_str() ends the path at the first of the buffer's padding zeros.
    ASSERT_EQ(::chdir(cwd_before.c_str()), 0);
    EXPECT_FALSE(r.failure.has_value());
    // root/Lib matches the manifest too but does not appear, although it was in the working
    // directory during the call.
    EXPECT_EQ(p.module_search_paths, (std::vector<std::string>{root + "/a/b/Lib", root + "/a/Lib"}));
    // With two verified candidates, the first becomes stdlib_dir.
    EXPECT_EQ(*p.stdlib_dir, root + "/a/b/Lib");
}

// Files larger than one read of the check (its buffer starts at 128 KiB
// and grows): one that matches passes, one that differs only in its last
// byte is named.
TEST_F(StdlibCheckTest, LargeFilesAreReadToTheEnd) {
    // 300000 bytes is more than twice 128 KiB (262144), so a single read of the starting buffer
    // size cannot hold the file.
    std::string big(300000, 'a');
    // A digit at every 97th byte keeps the content from being uniform, so a block that is skipped,
    // repeated or out of place changes the digest.
    for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('0' + i % 10);
    Sha256Digest d = sha256_digest(ByteSlice(std::string_view(big)));
    std::string hex;
    for (uint8_t b : d.bytes) {
        // High half first: the byte 0xe3 becomes "e3".
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    // The row keeps only a pointer into hex, which must stay alive and unchanged until the last
    // check.
    const StdlibManifestRow rows[] = {{"big.py", hex.c_str()}};
    write("bin/Lib/big.py", big);
    Paths p;
    EXPECT_FALSE(verify_stdlib_dirs_in(p, root + "/bin", rows).failure.has_value());
    big.back() = 'b';
    write("bin/Lib/big.py", big);
    // A fresh Paths, because the successful check above has already filled in p.
    Paths q;
    StdlibCheckOutcome r = verify_stdlib_dirs_in(q, root + "/bin", rows);
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(*r.failure, "fatal: runtime stdlib at " + root + "/bin/Lib failed its integrity check: " + root +
                              "/bin/Lib/big.py: digest mismatch");
}

// A manifest shared between four threads: with several files
// wrong, the one named is always the first in manifest order.
TEST_F(StdlibCheckTest, ManyFilesNameTheFirstDifferenceInOrder) {
    std::vector<std::string> names, hexes;
    mkdirs("bin/Lib");
    for (int i = 0; i < 300; ++i) {
        std::string text = "value = " + std::to_string(i) + "\n";
        Sha256Digest d = sha256_digest(ByteSlice(std::string_view(text)));
        std::string hex;
        for (uint8_t b : d.bytes) {
            hex += "0123456789abcdef"[b >> 4];
            hex += "0123456789abcdef"[b & 15];
        }
        names.push_back("m" + std::to_string(i) + ".py");
        hexes.push_back(hex);
        std::ofstream(root + "/bin/Lib/" + names.back()) << text;  // one mkdir for all
    }
    std::vector<StdlibManifestRow> rows;
    // Rows are built only once both vectors are complete: a push_back that reallocates would move
    // the strings and leave earlier c_str() pointers dangling.
    for (int i = 0; i < 300; ++i) rows.push_back({names[i].c_str(), hexes[i].c_str()});
    Paths ok;
    EXPECT_FALSE(verify_stdlib_dirs_in(ok, root + "/bin", rows, 4).failure.has_value());
    // Three faults of two kinds, far apart in the manifest and written out of order: rows 299, 150
    // and 41. Row 41 must win over the missing file as well.
    write("bin/Lib/m299.py", "changed\n");
    ::unlink((root + "/bin/Lib/m150.py").c_str());
    write("bin/Lib/m41.py", "changed\n");
    // Repeated because thread timing differs from run to run; a result that depended on which
    // thread finished first would show up in some round.
    for (int round = 0; round < 20; ++round) {
        Paths p;
        StdlibCheckOutcome r = verify_stdlib_dirs_in(p, root + "/bin", rows, 4);
        ASSERT_TRUE(r.failure.has_value());
        EXPECT_EQ(*r.failure, "fatal: runtime stdlib at " + root + "/bin/Lib failed its integrity check: " +
                                  root + "/bin/Lib/m41.py: digest mismatch");
    }
}

// Files of many sizes (the check hashes two at a time where the processor
// allows, a file beside parts of several others, and a file larger than one
// read alone): all matching pass, and a one-byte change deep inside any of
// them is named, the first in manifest order when there are several.
TEST_F(StdlibCheckTest, FilesOfManySizesAreEachCheckedWhole) {
    std::vector<std::string> names, hexes, texts;
    mkdirs("bin/Lib/sub");
    for (int i = 0; i < 120; ++i) {
        // Multiples of 3 get 64 * i bytes on top. File 0 is empty, file 1 has 523 bytes, file 3
        // has 1569 + 192 = 1761, and file 70 is larger than the 128 KiB starting buffer.
        size_t size = i == 70 ? 200000 : size_t(i * 523 % 9000) + (i % 3 ? 0 : 64 * size_t(i));
        std::string text(size, '\0');
        // The bytes take all sorts of values, including zero and newline, which is why the files
        // are written in binary mode.
        for (size_t k = 0; k < size; ++k) text[k] = static_cast<char>((k * 31 + size_t(i) * 7) >> 3);
        Sha256Digest d = sha256_digest(ByteSlice(std::string_view(text)));
        std::string hex;
        for (uint8_t b : d.bytes) {
            hex += "0123456789abcdef"[b >> 4];
            hex += "0123456789abcdef"[b & 15];
        }
        // Odd files go into a subdirectory, so manifest order is not the order of a directory
        // walk.
        names.push_back((i % 2 ? "sub/f" : "f") + std::to_string(i) + ".py");
        hexes.push_back(hex);
        texts.push_back(text);
        std::ofstream(root + "/bin/Lib/" + names.back(), std::ios::binary) << text;
    }
    std::vector<StdlibManifestRow> rows;
    for (int i = 0; i < 120; ++i) rows.push_back({names[i].c_str(), hexes[i].c_str()});
    Paths ok;
    EXPECT_FALSE(verify_stdlib_dirs_in(ok, root + "/bin", rows, 4).failure.has_value());
    // Each call starts from an empty Paths, and a failed ASSERT in here returns from the lambda
    // only, not from the test.
    auto expect_named = [&](int i) {
        Paths p;
        StdlibCheckOutcome r = verify_stdlib_dirs_in(p, root + "/bin", rows, 4);
        ASSERT_TRUE(r.failure.has_value());
        EXPECT_EQ(*r.failure, "fatal: runtime stdlib at " + root + "/bin/Lib failed its integrity check: " + root +
                                  "/bin/Lib/" + names[i] + ": digest mismatch");
    };
    for (int i : {3, 58, 70, 119}) {  // each changed alone, then put back
        std::string changed = texts[i];
        // Flips one bit two thirds of the way in and keeps the size: byte 1174 of 1761 in file 3,
        // and byte 133333 of file 70, which lies beyond the first 128 KiB.
        changed[changed.size() * 2 / 3] ^= 1;
        std::ofstream(root + "/bin/Lib/" + names[i], std::ios::binary) << changed;
        expect_named(i);
        std::ofstream(root + "/bin/Lib/" + names[i], std::ios::binary) << texts[i];
    }
    // These two stay changed together, the later one written first; 44 comes earlier in the
    // manifest and has to be the one named.
    for (int i : {97, 44}) {
        std::string changed = texts[i];
        changed[changed.size() / 2] ^= 1;
        std::ofstream(root + "/bin/Lib/" + names[i], std::ios::binary) << changed;
    }
    expect_named(44);
}

TEST_F(StdlibCheckTest, NoCandidateChangesNothing) {
    Paths p;
    p.module_search_paths = {"/e"};
    // No Lib is made in this tree, and the next call has no directory to start from at all.
    // Neither counts as a failure, and the paths stay as they were.
    EXPECT_FALSE(verify_stdlib_dirs_in(p, root, kRows).failure.has_value());
    EXPECT_FALSE(verify_stdlib_dirs_in(p, std::nullopt, kRows).failure.has_value());
    EXPECT_EQ(p.module_search_paths, std::vector<std::string>{"/e"});
    EXPECT_FALSE(p.stdlib_dir.has_value());
}

}  // namespace
}  // namespace dz
