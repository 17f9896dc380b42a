// Helpers shared by the diagnostics tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dz::diag::testing {

// The texts of the parse corpus and of the library shipped beside the
// executable: valid sources the diagnostics layer must accept.
inline std::vector<std::pair<std::string, std::string>> corpus_texts() {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> out;
    fs::path here = fs::path(__FILE__).parent_path();
    if (here.is_relative()) here = fs::read_symlink("/proc/self/exe").parent_path() / here;
    for (const fs::path& dir : {here / "corpus", here.parent_path().parent_path() / "Lib"}) {
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".py") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            out.push_back({entry.path().string(), ss.str()});
        }
    }
    return out;
}

}  // namespace dz::diag::testing
