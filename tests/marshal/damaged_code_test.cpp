// Marshalled code with single-bit damage in its units or its exception
// table: each variant either fails to load (ValueError "bad marshal data")
// or runs to a result or an exception. Each run happens in a child process
// with a short CPU-time limit (damage can make a loop endless): a profiling
// timer, which counts the time the child runs, not the time it waits for a
// processor, so a loaded machine changes nothing. The child must never end
// by a fault abort or a signal other than that timer.
// DZ_DAMAGED_DUMP=<path prefix> keeps each faulting variant in a file, to
// run with `diduzad < file`.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/driver/compile.h"
#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/containers/dict.h"
#include "vm/code/code_object.h"
#include "vm/eval/eval.h"

namespace dz {
namespace {

// Calls, closures, loops, comprehensions, try/except/finally, with, a
// generator with yield from, keyword unpacking and an f-string: most of the
// instruction families and several exception-table entries.
constexpr const char* kProgram =
    "class CM:\n"
    "    def __enter__(self): return self\n"
    "    def __exit__(self, *a): return False\n"
    "def outer(n):\n"
    "    k = 3\n"
    "    def inner(v):\n"
    "        return v * k\n"
    "    total = 0\n"
    "    for i in range(n):\n"
    "        try:\n"
    "            if i % 2:\n"
    "                total += inner(i)\n"
    "            else:\n"
    "                total -= len([j for j in range(i) if j > 1])\n"
    "        except ZeroDivisionError as e:\n"
    "            total = 0\n"
    "        finally:\n"
    "            total += 1\n"
    "    with CM() as c:\n"
    "        s = {str(x): x for x in (1, 2)}\n"
    "    d = dict(a=1, **s)\n"
    "    return total, c, s.get('1'), d\n"
    "def gen(m):\n"
    "    yield from range(m)\n"
    "    x = yield m\n"
    "    return x\n"
    "r = outer(5)\n"
    "g = list(gen(3))\n"
    "t = f'{r!r:>10}'\n";

// Pattern matching, super(), star calls, a set comprehension, awaiting, a
// lambda with defaults and del.
constexpr const char* kProgram2 =
    "class B:\n"
    "    def m(self, *a, **k): return len(a) + len(k)\n"
    "class C(B):\n"
    "    def m(self, *a, **k):\n"
    "        return super().m(*a, **k) + 1\n"
    "def shapes(v):\n"
    "    match v:\n"
    "        case {'k': x, **rest}: return x\n"
    "        case [a, b, *c]: return a + b + len(c)\n"
    "        case C(): return 'c'\n"
    "        case _: return None\n"
    "async def co(x):\n"
    "    return x + 1\n"
    "async def agen():\n"
    "    r = await co(1)\n"
    "    return {i for i in (r, r + 1)}\n"
    "def drive(c):\n"
    "    try:\n"
    "        c.send(None)\n"
    "    except StopIteration as e:\n"
    "        return e.value\n"
    "args = (1, 2)\n"
    "s = [shapes({'k': 1, 'z': 2}), shapes([1, 2, 3]), shapes(C()), C().m(*args, x=3), drive(agen())]\n"
    "f = lambda p, q=2, *, r=3: (p, q, r)\n"
    "del args\n";

void collect(ObjectHeader* code, std::vector<ObjectHeader*>& out) {
    out.push_back(code);
    for (const OwnedRef& c : code_payload(code)->co_consts)
        if (is_code(c.get())) collect(c.get(), out);
}

// The offsets of the contents of an `s` record holding exactly `bytes`.
void find_record(const std::string& data, const std::string& bytes, std::vector<std::pair<size_t, size_t>>& out) {
    if (bytes.empty()) return;
    std::string head = "s";
    uint32_t n = uint32_t(bytes.size());
    for (int k = 0; k < 4; ++k) head.push_back(char((n >> (8 * k)) & 0xFF));
    for (size_t at = data.find(head + bytes); at != std::string::npos; at = data.find(head + bytes, at + 1))
        out.emplace_back(at + head.size(), bytes.size());
}

class DamagedCodeTest : public testing::Test {
protected:
    DamagedCodeTest() {
        builtins_ = make_builtins_module(vm());
        vm().builtins = builtins_.get();
    }
    ~DamagedCodeTest() override { vm().builtins = nullptr; }
    VirtualMachine& vm() { return scoped_.vm(); }

    // Loads `data` and runs it in a child; the child's end as wait() gives it.
    // Standard error of the last child (what a fault wrote).
    std::string last_error() {
        std::string text;
        char buf[4096];
        int fd = open(err_path_.c_str(), O_RDONLY);
        if (fd < 0) return text;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
        close(fd);
        return text;
    }

    int run_child(const std::string& data) {
        pid_t pid = fork();
        if (pid == 0) {
            int null_fd = open("/dev/null", O_WRONLY);
            int err_fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null_fd >= 0) dup2(null_fd, 1);
            if (err_fd >= 0) dup2(err_fd, 2);
            itimerval t{};
            t.it_value.tv_sec = cpu_limit_ms_ / 1000;
            t.it_value.tv_usec = (cpu_limit_ms_ % 1000) * 1000;
            setitimer(ITIMER_PROF, &t, nullptr);
            ObjResult code = unmarshal_value(vm(), data);
            if (code.is_err()) _exit(3);
            OwnedRef globals = new_empty_dict();
            (void)set_item(vm(), globals.get(), intern_str("__name__"), intern_str("m"));
            ObjResult r = run_code_object(vm(), code.value(), globals.get(), globals.get());
            _exit(r.ok() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    ScopedTestVm scoped_;
    OwnedRef builtins_;
    std::string err_path_ = testing::TempDir() + "damaged_code_" + std::to_string(getpid()) + ".err";
    // CPU time a child may use: the emulator spends many times the native
    // time on the same work.
    const long cpu_limit_ms_ = std::getenv("DZ_EMULATOR") && *std::getenv("DZ_EMULATOR") ? 1500 : 300;
};

class DamagedProgramTest : public DamagedCodeTest, public testing::WithParamInterface<const char*> {};

TEST_P(DamagedProgramTest, EveryBitOfUnitsAndTablesLoadsOrRunsWithoutFault) {
    CompileResult c = compile_source_with_defaults(vm(), GetParam(), CompileMode::Exec, "m.py");
    ASSERT_TRUE(c.ok());
    CallResult<std::string> written = marshal_value(vm(), c.code.get());
    ASSERT_TRUE(written.ok());
    const std::string data = written.value();
    // The undamaged program loads and runs.
    ASSERT_EQ(run_child(data), 0);

    std::vector<ObjectHeader*> codes;
    collect(c.code.get(), codes);
    std::vector<std::pair<size_t, size_t>> spans;
    for (ObjectHeader* code : codes) {
        find_record(data, code_co_code_bytes(*code_payload(code)), spans);
        find_record(data, code_payload(code)->co_exceptiontable, spans);
    }
    ASSERT_GE(spans.size(), codes.size());
    // The variants: each bit of each byte flipped. Under an emulator every
    // run is slow: one bit of each byte, in turn. DZ_DAMAGED_WIDE=1 gives
    // every byte every other value instead (long; not part of a normal run).
    const char* emulator = std::getenv("DZ_EMULATOR");
    const char* wide = std::getenv("DZ_DAMAGED_WIDE");
    const int stride = emulator && *emulator ? 8 : 1;
    struct Variant {
        size_t at, len, byte;
        uint8_t value;
    };
    std::vector<Variant> variants;
    for (auto [at, len] : spans)
        for (size_t byte = at; byte < at + len; ++byte) {
            uint8_t old = uint8_t(data[byte]);
            if (wide && *wide) {
                for (int v = 0; v < 256; ++v)
                    if (v != old) variants.push_back({at, len, byte, uint8_t(v)});
            } else {
                for (int bit = int(byte % size_t(stride)); bit < 8; bit += stride)
                    variants.push_back({at, len, byte, uint8_t(old ^ (1u << bit))});
            }
        }
    int refused = 0, ran = 0, timed_out = 0, faults = 0;
    for (const Variant& var : variants) {
        const size_t at = var.at, len = var.len, byte = var.byte;
        std::string damaged = data;
        damaged[byte] = char(var.value);
        int status = run_child(damaged);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPROF) {
            ++timed_out;
            continue;
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code != 0 && code != 1 && code != 3) {
            if (const char* dump = std::getenv("DZ_DAMAGED_DUMP")) {
                std::string path = std::string(dump) + std::to_string(faults);
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0) {
                    (void)!write(fd, damaged.data(), damaged.size());
                    close(fd);
                }
            }
            if (++faults <= 20)
                ADD_FAILURE() << "byte " << byte << " (unit byte " << (byte - at) << " of " << len
                              << ") set to " << int(var.value) << ": status " << status << "\n" << last_error();
            continue;
        }
        if (code == 3) ++refused;
        else ++ran;
    }
    std::printf("damaged variants: %d refused, %d ran, %d stopped by the CPU limit\n", refused, ran, timed_out);
    // Both outcomes occur: the check refuses damage, and harmless changes
    // (another operand in range, another opcode of the same shape) still run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, DamagedProgramTest, testing::Values(kProgram, kProgram2));

}  // namespace
}  // namespace dz
