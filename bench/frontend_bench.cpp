// The compiler front end: throughput over real source and time against size
// for the input shapes that once had quadratic paths.
//
// Throughput: the parser corpus (tests/parser/corpus/*.py) through the
// parser alone, through parser and symbol tables, and through the whole
// compile driver. Scaling: generated texts of N units through parser and
// symbol tables (FrontEnd/...) and through the whole driver, code generation
// included (Compile/...); each family reports the fitted complexity, which
// must stay O(N) (O(N lg N) at worst) as N grows.
//
//   tools/bench frontend_bench
//   tools/bench frontend_bench --benchmark_filter=FrontEnd/
//
// The corpus is found beside the build directory (../tests/parser/corpus
// from the executable) or at $DZ_CORPUS.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/driver/compile.h"
#include "compiler/parser/parser.h"
#include "compiler/symtable/symtable.h"
#include "runtime/object/vm.h"

namespace dz {
namespace {

// Freed memory stays with the allocator (no trimming, large blocks from the
// heap up to the allocator's limit) and each benchmark warms up first: the
// figures measure the front end's work, not the host's cost of mapping fresh
// pages, which on a virtual machine varies with its load.
[[maybe_unused]] const bool kWarmHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

std::string corpus_dir() {
    if (const char* d = std::getenv("DZ_CORPUS")) return d;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "tests/parser/corpus";
    std::string exe(buf, size_t(n));
    std::string dir = exe.substr(0, exe.rfind('/'));
    return dir + "/../tests/parser/corpus";
}

// The corpus files' texts, read once.
const std::vector<std::string>& corpus() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        std::string dir = corpus_dir();
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n.size() > 3 && n.compare(n.size() - 3, 3, ".py") == 0) names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            std::ifstream f(dir + "/" + n, std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            out.push_back(ss.str());
        }
        if (out.empty()) {
            std::fprintf(stderr, "frontend_bench: no corpus in %s (set DZ_CORPUS)\n", dir.c_str());
            std::abort();
        }
        return out;
    }();
    return files;
}

int64_t corpus_bytes() {
    int64_t n = 0;
    for (const std::string& s : corpus()) n += int64_t(s.size());
    return n;
}

void ParseCorpus(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& s : corpus()) {
            parser::ParseResult r = parser::parse_source(s, parser::ParseOptions{});
            if (!r.ok()) state.SkipWithError("corpus file failed to parse");
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(ParseCorpus);

void SymtableCorpus(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& s : corpus()) {
            parser::ParseResult r = parser::parse_source(s, parser::ParseOptions{});
            SymbolTableResult t = build_module_symbol_table(r.parsed.syntax.module, s, false, 1000, false);
            if (!t.ok()) state.SkipWithError("corpus file failed in the symbol table");
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(SymtableCorpus);

// The compile driver's failure is the code generator's stand-in or its
// result; either way the whole front end ran.
void CompileCorpus(benchmark::State& state) {
    ScopedTestVm tvm;
    CompileOptions o;
    for (auto _ : state) {
        for (const std::string& s : corpus()) {
            CompileResult r = compile_source(tvm.vm(), s, CompileMode::Exec, "<bench>", o);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(CompileCorpus);

// ---- generated shapes ----------------------------------------------------------------

std::string repeat(std::string_view unit, int64_t n) {
    std::string s;
    s.reserve(unit.size() * size_t(n));
    for (int64_t i = 0; i < n; ++i) s.append(unit);
    return s;
}

// One function with n parameters.
std::string many_parameters(int64_t n) {
    std::string s = "def f(";
    for (int64_t i = 0; i < n; ++i) s += "a" + std::to_string(i) + ", ";
    s += "): pass\n";
    return s;
}

// n one-line functions in one module.
std::string many_functions(int64_t n) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += "def f" + std::to_string(i) + "(): pass\n";
    return s;
}

// n distinct module-level names, each read by one function: every name the
// module binds is looked up against every child scope in a naive analysis.
std::string names_and_functions(int64_t n) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += "v" + std::to_string(i) + " = 1\n";
    for (int64_t i = 0; i < n; ++i) s += "def f" + std::to_string(i) + "(): return v" + std::to_string(i) + "\n";
    return s;
}

// One f-string with n replacement fields.
std::string fstring_fields(int64_t n) { return "x = 1\nf'" + repeat("{x}", n) + "'\n"; }

// One plain string of the same length, for comparison.
std::string plain_string(int64_t n) { return "x = 1\n'" + repeat("{x}", n) + "'\n"; }

// n simple assignment statements.
std::string assignments(int64_t n) { return repeat("x = 1\n", n); }

// n local names in one function.
std::string many_locals(int64_t n) {
    std::string s = "def f():\n";
    for (int64_t i = 0; i < n; ++i) s += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return s;
}

// A list display with n elements.
std::string long_list(int64_t n) { return "x = [" + repeat("1, ", n) + "]\n"; }

// n functions, each with an inner function reading its local: one cell and
// one free name per pair.
std::string closures(int64_t n) {
    std::string s;
    for (int64_t i = 0; i < n; ++i)
        s += "def f" + std::to_string(i) + "():\n    x = 1\n    def g(): return x\n";
    return s;
}

// Parser and symbol tables only.
template <std::string (*Make)(int64_t)>
void ScaleFrontEnd(benchmark::State& state) {
    const std::string text = Make(state.range(0));
    for (auto _ : state) {
        parser::ParseResult r = parser::parse_source(text, parser::ParseOptions{});
        if (!r.ok()) state.SkipWithError("generated text failed to parse");
        SymbolTableResult t = build_module_symbol_table(r.parsed.syntax.module, text, false, 100000, false);
        if (!t.ok()) state.SkipWithError("generated text failed in the symbol table");
        benchmark::DoNotOptimize(t);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

// The whole compile driver, code generation included.
template <std::string (*Make)(int64_t), CompileMode Mode>
void ScaleCompile(benchmark::State& state) {
    ScopedTestVm tvm;
    CompileOptions o;
    o.recursion_limit = 100000;
    const std::string text = Make(state.range(0));
    for (auto _ : state) {
        CompileResult r = compile_source(tvm.vm(), text, Mode, "<bench>", o);
        benchmark::DoNotOptimize(r);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

#define DZ_SCALE_SHAPE(b, hi)                                                                  \
    b->RangeMultiplier(4)->Range(1 << 10, hi)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05)->Complexity()
#define DZ_SCALE(name, make)                                                                   \
    DZ_SCALE_SHAPE(BENCHMARK_TEMPLATE(ScaleFrontEnd, make)->Name("FrontEnd/" name), 1 << 16); \
    DZ_SCALE_SHAPE(BENCHMARK_TEMPLATE(ScaleCompile, make, CompileMode::Exec)->Name("Compile/" name), 1 << 14)

DZ_SCALE("parameters", many_parameters);
DZ_SCALE("functions", many_functions);
DZ_SCALE("names_and_functions", names_and_functions);
DZ_SCALE("fstring_fields", fstring_fields);
DZ_SCALE("plain_string", plain_string);
DZ_SCALE("assignments", assignments);
DZ_SCALE("locals", many_locals);
DZ_SCALE("list_display", long_list);
DZ_SCALE("closures", closures);

// "single" mode checks the statements of its one line in the driver.
std::string semicolon_passes(int64_t n) { return repeat("pass;", n) + "\n"; }
DZ_SCALE_SHAPE(BENCHMARK_TEMPLATE(ScaleCompile, semicolon_passes, CompileMode::Single)->Name("Compile/single_semicolons"),
               1 << 16);

}  // namespace
}  // namespace dz
