// Memory that runs out while a program runs: dropping a large container
// needs no memory, and a whole program driven through a failed allocation
// at every point ends in a MemoryError or its normal result, never an abort.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/startup.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "tests/memfail/failing_allocator.h"
#include "tests/startup/startup_test_util.h"

namespace dz {
namespace {

uint32_t count_of(ObjectHeader* o) { return o->refcount.load() & refbits::kCountMask; }

// A list, a tuple and a dict of 1000 references to one str, dropped while
// every allocation above 2 KiB fails: their references are released, none
// is kept or lost.
TEST(LowMemoryDrop, LargeContainersAreReleasedWithoutMemory) {
    ScopedTestVm t;
    VirtualMachine& vm = t.vm();
    OwnedRef item = new_str("an item");
    auto items = [&] {
        std::vector<OwnedRef> v;
        for (int i = 0; i < 1000; ++i) v.push_back(OwnedRef::borrow(item.get()));
        return v;
    };
    struct Case {
        const char* name;
        OwnedRef container;
    };
    std::vector<Case> cases;
    cases.push_back({"list", new_list_object(items())});
    cases.push_back({"tuple", new_tuple_from_vec(items())});
    OwnedRef d = new_dict_object();
    for (int i = 0; i < 500; ++i) {
        OwnedRef k = int_from_i64(i);
        ASSERT_TRUE(dict_set_item(vm, d.get(), k.get(), item.get()).ok());
    }
    cases.push_back({"dict", std::move(d)});
    for (Case& c : cases) {
        uint32_t before = count_of(item.get());
        {
            FailingAllocations fail(2048);
            c.container.reset();
        }
        EXPECT_EQ(count_of(item.get()), before - (c.name[0] == 'd' ? 500 : 1000)) << c.name;
    }
    EXPECT_EQ(count_of(item.get()), 1u);
}

// Runs `program` in a child process with the allocation attempt numbered
// `at` failing (counted from the start of the program) and returns the
// child's wait status; its output goes to `out`.
int run_failing_at(VirtualMachine& vm, const std::string& program, uint64_t at, const std::string& out,
                   uint64_t* attempts = nullptr) {
    uint64_t* shared = static_cast<uint64_t*>(
        ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        memfail::arm_failure(at, 1);
        OwnedRef exc = run_main_program(vm, program);
        int status = finalize_interpreter(vm, exc.get());
        *shared = memfail::attempts_since_armed();
        ::_exit(status & 0xff);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (attempts) *attempts = *shared;
    ::munmap(shared, sizeof(uint64_t));
    return status;
}

std::string read_file(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// A small program touching the common paths: compiling, calls and frames,
// int/str/list/tuple/dict construction and growth, an exception with its
// traceback caught, a generator, formatting and printing, and the exit.
const char* const kProgram =
    "def build(n):\n"
    "    d = {}\n"
    "    for i in range(n):\n"
    "        d[str(i)] = (i, [i] * 3)\n"
    "    return d\n"
    "def fail(k):\n"
    "    if k == 0:\n"
    "        raise ValueError('deep')\n"
    "    return fail(k - 1)\n"
    "d = build(300)\n"
    "try:\n"
    "    fail(20)\n"
    "except ValueError as e:\n"
    "    msg = str(e)\n"
    "words = ' '.join(f'{k}:{v[0]}' for k, v in d.items() if v[0] % 50 == 0)\n"
    "print(len(d), msg, words, sum(x * x for x in range(1000)))\n";
const char* const kExpected = "300 deep 0:0 50:50 100:100 150:150 200:200 250:250 332833500\n";

TEST(LowMemoryProgram, EveryFailedAllocationEndsInMemoryErrorOrTheResult) {
    VirtualMachine& vm = interpreter_vm();
    // One file per process: other runs of this test (another build, the
    // emulator) may be going on at the same time.
    std::string out = ::testing::TempDir() + "memfail_program_out_" + std::to_string(::getpid()) + ".txt";
    // A run whose failure point is never reached counts the attempts.
    uint64_t total = 0;
    int status = run_failing_at(vm, kProgram, ~uint64_t(0) >> 1, out, &total);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(out);
    ASSERT_EQ(read_file(out), kExpected);
    ASSERT_GT(total, 100u);
    // About 120 failure points spread over the whole run (30 under an
    // emulator), and the first 20 attempts each.
    const char* emulator = std::getenv("DZ_EMULATOR");
    uint64_t step = total / (emulator && *emulator ? 30 : 120) + 1;
    int memory_errors = 0;
    for (uint64_t at = 1; at <= total; at += (at < 20 ? 1 : step)) {
        status = run_failing_at(vm, kProgram, at, out);
        std::string text = read_file(out);
        ASSERT_TRUE(WIFEXITED(status)) << "attempt " << at << " of " << total << " ended by a signal:\n" << text;
        int code = WEXITSTATUS(status);
        if (code == 0) {
            // The whole result; a failure on the exit path may add the
            // report of a MemoryError raised in a callback run there.
            EXPECT_NE(text.find(kExpected), std::string::npos) << "attempt " << at << ":\n" << text;
            if (text != kExpected) {
                EXPECT_NE(text.find("MemoryError"), std::string::npos) << text;
            }
        } else {
            EXPECT_EQ(code, 1) << "attempt " << at << ":\n" << text;
            EXPECT_NE(text.find("MemoryError"), std::string::npos) << "attempt " << at << ":\n" << text;
            ++memory_errors;
        }
    }
    // Failures inside the program's own work reach it.
    EXPECT_GT(memory_errors, 0);
    std::remove(out.c_str());
}

}  // namespace
}  // namespace dz
