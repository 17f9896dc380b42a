// The start-up's library check alone: every file of the staged Lib read and
// hashed against the shipped manifest, on 1, 2 and 4 threads and with the
// count the start-up would choose (0: from the CPUs the process may use and
// the machine's load). Wall time per check and the CPU time of the whole
// process (helper threads included).
//
//   tools/bench stdlib_check_bench
//   taskset -c 3 build-bench/stdlib_check_bench --benchmark_filter='/1/'
//
// The library is the one staged beside the build's diduzad (stage/bin/Lib),
// or the Lib directory inside $DZ_LIB_PARENT.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/lifecycle/stdlib_check.h"

namespace {

std::string lib_parent() {
    if (const char* e = std::getenv("DZ_LIB_PARENT")) return e;
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe(buf, n > 0 ? size_t(n) : 0);
    return exe.substr(0, exe.rfind('/')) + "/stage/bin";
}

void BM_LibraryCheck(benchmark::State& state) {
    const std::string parent = lib_parent();
    const auto manifest = dz::shipped_stdlib_manifest();
    for (auto _ : state) {
        dz::Paths paths;
        dz::StdlibCheckOutcome r =
            dz::verify_stdlib_dirs_in(paths, parent, manifest, static_cast<unsigned>(state.range(0)));
        if (r.failure) {
            state.SkipWithError(r.failure->c_str());
            return;
        }
    }
    state.counters["files"] = double(manifest.size());
}
BENCHMARK(BM_LibraryCheck)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
