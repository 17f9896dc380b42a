// Every file of the corpus directories parses without error, and the token
// vector covers the text in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/parser/parser.h"

using namespace dz::parser;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    // __FILE__ may be relative to the build directory, where the test
    // binary lives.
    fs::path here = fs::path(__FILE__).parent_path();
    if (here.is_relative()) here = fs::read_symlink("/proc/self/exe").parent_path() / here;
    std::vector<fs::path> dirs = {here / "corpus", here.parent_path().parent_path() / "Lib"};
    for (const auto& dir : dirs) {
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".py") files.push_back(entry.path());
    }
    return files;
}

TEST(ParseCorpus, EveryFileParses) {
    auto files = corpus_files();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        Parsed p = parse_unchecked(text, {});
        if (!p.errors.empty()) {
            const auto& e = p.errors.front();
            ADD_FAILURE() << path << ": " << e.message() << " at offset " << e.range.start;
            continue;
        }
        uint32_t prev = 0;
        for (const Token& t : p.tokens) {
            ASSERT_LE(prev, t.start) << path;
            ASSERT_LE(t.start, t.end) << path;
            prev = t.end;
        }
        ASSERT_LE(prev, text.size());
    }
}

}  // namespace
