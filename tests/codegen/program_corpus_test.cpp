// Every file of the parser's corpus compiles to a compiled-code record.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/codegen/codegen_test_util.h"

namespace dz::codegen {
namespace {

namespace fs = std::filesystem;

// Collects the .py files below the parser's corpus directory and compiles each one, expecting no
// error and a record with non-empty code. The directory is found from this source file's own path.
// A missing directory gives an empty list, which the test rejects before its loop.
std::vector<fs::path> corpus_files() {
    fs::path here = fs::path(__FILE__).parent_path();
    // A relative __FILE__ depends on the build's directory, so it is resolved against the running
    // executable's directory instead of the current one.
    if (here.is_relative()) here = fs::read_symlink("/proc/self/exe").parent_path() / here;
    fs::path dir = here.parent_path() / "parser" / "corpus";
    std::vector<fs::path> files;
    if (fs::exists(dir))
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".py") files.push_back(entry.path());
    return files;
}

TEST(CodegenCorpus, EveryFileCompiles) {
    std::vector<fs::path> files = corpus_files();
    ASSERT_FALSE(files.empty());
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        testing::SnippetResult r = testing::compile_snippet(ss.str());
        EXPECT_FALSE(r.error) << path << ": " << r.message() << " at line " << (r.error ? r.error->line : 0);
        EXPECT_TRUE(r.code) << path;
        // The check above does not stop the test, so a null record must be skipped here.
        if (r.code) EXPECT_FALSE(r.code->code.empty()) << path;
    }
}

}  // namespace
}  // namespace dz::codegen
