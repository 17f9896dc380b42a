// The standard-library check against the build-time manifest.
#include "runtime/lifecycle/stdlib_check.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/hashing/digest.h"
#include "runtime/hashing/sha256_blocks.h"
#include "runtime/lifecycle/path_config.h"
#include "runtime/lifecycle/process_io.h"
#include "runtime/object/vm.h"
#include "runtime/support/fault.h"

namespace dz {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    fatal_fault("stdlib manifest: digest character is not hexadecimal");
}

bool digest_matches(const Sha256Digest& d, const char* hex) {
    // The manifest's digests are lower-case hexadecimal: comparing the text
    // settles the usual case; any other text is decoded digit by digit
    // below (which also faults on a character that is not a digit).
    static const char kDigits[] = "0123456789abcdef";
    char text[64];
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = kDigits[d.bytes[i] >> 4];
        text[2 * i + 1] = kDigits[d.bytes[i] & 15];
    }
    if (std::memcmp(text, hex, 64) == 0) return true;
    for (int i = 0; i < 32; ++i) {
        int v = hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]);
        if (d.bytes[i] != static_cast<uint8_t>(v)) return false;
    }
    return true;
}

// Larger than every file the library holds today: one read takes a file.
constexpr size_t kReadBuffer = size_t(128) << 10;

// The SHA-256 of the file `name` (relative to the open directory `dir_fd`),
// read through `buf` (kReadBuffer bytes) and hashed as it comes; 0, or the
// errno of a failure. Nothing is allocated, so helper threads can do it.
//
// With `trust_short_read` a read that returns less than it asked for ends
// the file: that is what a short read of a regular file means, and it
// spares the start-up an fstat and a second read for each of the library's
// files (three system calls a file instead of five). Without it the file is
// read until a read returns nothing, which is always right; the check uses
// that form to confirm a digest mismatch before reporting it.
int digest_file(int dir_fd, const char* name, char* buf, bool trust_short_read, Sha256Digest& out) {
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    DigestState state = digest_state_of(DigestKind::Sha256);
    for (;;) {
        ssize_t n = ::read(fd, buf, kReadBuffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        digest_state_update(state, ByteSlice(std::string_view(buf, static_cast<size_t>(n))));
        if (trust_short_read && static_cast<size_t>(n) < kReadBuffer) break;
    }
    ::close(fd);
    out = sha256_finalize(state);
    return 0;
}

// What a row's check found: 0 the file matches, an errno, or kMismatch.
constexpr int kMismatch = -1;

int check_row(int dir_fd, const StdlibManifestRow& row, char* buf) {
    Sha256Digest d;
    if (int err = digest_file(dir_fd, row.path, buf, true, d)) return err;
    if (digest_matches(d, row.digest)) return 0;
    // Read again to the end before calling it a mismatch.
    if (int err = digest_file(dir_fd, row.path, buf, false, d)) return err;
    return digest_matches(d, row.digest) ? 0 : kMismatch;
}

// The file `name` read with one read into `buf` (kReadBuffer bytes): its
// size, or -1 with `error` set (an errno) when it could not be read, or -1
// with `error` 0 when the read filled the buffer (the file may go on).
ssize_t read_once(int dir_fd, const char* name, char* buf, int& error) {
    error = 0;
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ssize_t n;
    do n = ::read(fd, buf, kReadBuffer);
    while (n < 0 && errno == EINTR);
    if (n < 0) error = errno;
    ::close(fd);
    if (n < 0 || static_cast<size_t>(n) == kReadBuffer) return -1;
    return n;
}

// Canonical absolute path, or the text unchanged when it cannot be had.
std::string canonical(const std::string& p) {
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

void push_unique_path(std::vector<std::string>& list, const std::string& p) {
    for (const std::string& q : list)
        if (q == p) return;
    list.push_back(p);
}

// How many threads share the check: reading and hashing the whole library
// is most of an empty program's start-up, and the files are independent.
// A few threads at most (each costs a thread start, and the reads of a
// cold cache gain nothing from more), one on a single CPU or a small
// manifest. The CPUs counted are those the process may run on: a process
// held to one CPU would only pay for helpers that take turns with it.
unsigned check_threads(size_t rows) {
    if (rows < 64) return 1;
    cpu_set_t allowed;
    unsigned cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed))
                                                                        : std::thread::hardware_concurrency();
    // Helpers pay only on CPUs that would otherwise stand idle: on a busy
    // machine they wait for a CPU, run beside other work on shared cores and
    // cost more time than they save (measured on 8 shared CPUs at load 13:
    // four threads took twice the CPU time of one and no less wall time).
    // The load average of the last minute stands for the CPUs in use.
    struct sysinfo info;
    if (::sysinfo(&info) == 0) {
        unsigned busy = unsigned((info.loads[0] + (1u << SI_LOAD_SHIFT) - 1) >> SI_LOAD_SHIFT);
        cpus = busy < cpus ? cpus - busy : 1;
    }
    if (cpus <= 1) return 1;
    return cpus < 4 ? cpus : 4;
}

// The check of the candidate directories against one manifest, as one list
// of steps (for each directory: its opening, then each row) handed out in
// small batches from a shared counter to every thread taking part. The
// difference reported is the first in that order, as a check on one thread
// would report it: a thread stops at a step past the earliest failure known,
// and every step before it is still done by whoever took it.
//
// Helper threads allocate nothing (their read buffers are made before they
// start, and a failure is recorded as a number): the C library's allocator
// would give each thread that allocates an arena of its own, address space
// that a process under a small limit misses later.
class LibraryCheck {
public:
    LibraryCheck(std::vector<std::string> dirs, std::span<const StdlibManifestRow> manifest)
        : dirs_(std::move(dirs)), manifest_(manifest), fds_(dirs_.size(), -1),
          steps_(dirs_.size() * (manifest.size() + 1)) {}
    LibraryCheck(const LibraryCheck&) = delete;
    LibraryCheck& operator=(const LibraryCheck&) = delete;
    ~LibraryCheck() {
        join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }

    const std::vector<std::string>& dirs() const { return dirs_; }

    // Opens the directories (the files are opened relative to them, so each
    // open walks only the file's own part of the path) and starts `threads`
    // - 1 helpers. They start with every signal blocked: a signal meant for
    // the process is taken by the threads that stay.
    void start(unsigned threads) {
        for (size_t c = 0; c < dirs_.size(); ++c) {
            fds_[c] = ::open(dirs_[c].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fds_[c] < 0) record(c * (manifest_.size() + 1), errno);
        }
        if (threads <= 1 || steps_ == 0) return;
        buffers_.resize(threads - 1);
        for (auto& b : buffers_) b = std::make_unique_for_overwrite<char[]>(2 * kReadBuffer);
        helpers_.reserve(threads - 1);
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        // Small stacks: a helper needs little, and the C library may keep a
        // finished thread's stack mapped for reuse.
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kHelperStack);
        for (auto& b : buffers_) {
            Helper h{this, b.get(), {}};
            helpers_.push_back(h);
            if (pthread_create(&helpers_.back().thread, &attr, &LibraryCheck::helper_main, &helpers_.back()) != 0) {
                helpers_.pop_back();  // the others and the caller do its share
                break;
            }
        }
        pthread_attr_destroy(&attr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    // Takes part until every step is handed out (the calling thread's own
    // buffer, made here).
    void run() {
        std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(2 * kReadBuffer);
        run_with(buf.get());
    }

    // Waits for the helpers. The first difference: the directory's index
    // and the detail.
    std::optional<std::pair<size_t, std::string>> finish() {
        join();
        size_t bad = first_bad_.load(std::memory_order_relaxed);
        if (bad == SIZE_MAX) return std::nullopt;
        const size_t per_dir = manifest_.size() + 1;
        size_t c = bad / per_dir, r = bad % per_dir;
        std::string where = r == 0 ? dirs_[c] : dirs_[c] + "/" + manifest_[r - 1].path;
        return std::make_pair(c, where + ": " + (error_ == kMismatch ? "digest mismatch" : std::strerror(error_)));
    }

private:
    static constexpr size_t kBatch = 8;
    static constexpr size_t kHelperStack = size_t(128) << 10;

    struct Helper {
        LibraryCheck* check;
        char* buf;
        pthread_t thread;
    };

    static void* helper_main(void* arg) {
        Helper* h = static_cast<Helper*>(arg);
        h->check->run_with(h->buf);
        return nullptr;
    }

    // The row steps one thread takes, batch by batch from the shared
    // counter: the next, or SIZE_MAX once none is left or the steps handed
    // out have passed the earliest failure known (a step taken before that
    // is still finished by its taker).
    class Steps {
    public:
        explicit Steps(LibraryCheck& check) : check_(check) {}
        size_t next() {
            const size_t per_dir = check_.manifest_.size() + 1;
            while (!done_) {
                if (i_ == end_) {
                    size_t begin = check_.next_.fetch_add(kBatch, std::memory_order_relaxed);
                    if (begin >= check_.steps_) break;
                    i_ = begin;
                    end_ = std::min(begin + kBatch, check_.steps_);
                }
                size_t s = i_++;
                if (s > check_.first_bad_.load(std::memory_order_relaxed)) break;
                size_t c = s / per_dir, r = s % per_dir;
                if (r == 0 || check_.fds_[c] < 0) continue;  // the opening: done by start()
                return s;
            }
            done_ = true;
            return SIZE_MAX;
        }

    private:
        LibraryCheck& check_;
        size_t i_ = 0, end_ = 0;
        bool done_ = false;
    };

    int dir_fd(size_t step) const { return fds_[step / (manifest_.size() + 1)]; }
    const StdlibManifestRow& row(size_t step) const { return manifest_[step % (manifest_.size() + 1) - 1]; }

    // One file being hashed: its step, the blocks of its bytes not yet fed
    // and the partial block after them.
    struct Lane {
        char* buf;
        size_t step = SIZE_MAX;
        const uint8_t* p = nullptr;
        size_t blocks = 0, tail = 0;
        DigestState state{};
    };

    // Puts the next file that one read takes whole into the lane; a file
    // that one read does not settle (an error, a file filling the buffer)
    // goes through check_row there and then. False when no step is left.
    bool load(Lane& l, Steps& steps) {
        for (;;) {
            l.step = steps.next();
            if (l.step == SIZE_MAX) return false;
            int err;
            ssize_t n = read_once(dir_fd(l.step), row(l.step).path, l.buf, err);
            if (n < 0) {
                if (int e = check_row(dir_fd(l.step), row(l.step), l.buf)) record(l.step, e);
                continue;
            }
            l.p = reinterpret_cast<const uint8_t*>(l.buf);
            l.blocks = static_cast<size_t>(n) / 64;
            l.tail = static_cast<size_t>(n) % 64;
            l.state = digest_state_of(DigestKind::Sha256);
            return true;
        }
    }

    // The lane's file is fed whole: its digest against the manifest's (a
    // difference is confirmed by check_row reading the file again).
    void finish(Lane& l) {
        digest_state_update(l.state, ByteSlice(l.p, l.tail));
        if (!digest_matches(sha256_finalize(l.state), row(l.step).digest))
            if (int e = check_row(dir_fd(l.step), row(l.step), l.buf)) record(l.step, e);
    }

    // Takes part until every step is handed out. `buf` holds two read
    // buffers. With the SHA extensions two files are hashed side by side:
    // each lane holds one, their common whole blocks are fed together, and
    // a lane whose file is done takes the next, so the pairing goes on
    // across files of any sizes. Elsewhere each file is read and hashed
    // alone.
    void run_with(char* buf) {
        Steps steps(*this);
        if (!sha256_pairs_pay()) {
            for (size_t s; (s = steps.next()) != SIZE_MAX;)
                if (int err = check_row(dir_fd(s), row(s), buf)) record(s, err);
            return;
        }
        Lane a{buf}, b{buf + kReadBuffer};
        load(a, steps);
        load(b, steps);
        for (;;) {
            bool has_a = a.step != SIZE_MAX, has_b = b.step != SIZE_MAX;
            if (!has_a && !has_b) return;
            if (has_a && has_b) {
                size_t k = std::min(a.blocks, b.blocks);
                sha256_update_pair(a.state, a.p, b.state, b.p, k);
                a.p += 64 * k, a.blocks -= k;
                b.p += 64 * k, b.blocks -= k;
            } else {
                Lane& l = has_a ? a : b;
                digest_state_update(l.state, ByteSlice(l.p, 64 * l.blocks));
                l.p += 64 * l.blocks, l.blocks = 0;
            }
            for (Lane* l : {&a, &b}) {
                if (l->step == SIZE_MAX || l->blocks) continue;
                finish(*l);
                load(*l, steps);
            }
        }
    }

    void join() {
        for (Helper& h : helpers_) pthread_join(h.thread, nullptr);
        helpers_.clear();
    }

    void record(size_t i, int error) {
        std::lock_guard<std::mutex> g(mu_);
        if (i >= first_bad_.load(std::memory_order_relaxed)) return;
        first_bad_.store(i, std::memory_order_relaxed);
        error_ = error;
    }

    std::vector<std::string> dirs_;
    std::span<const StdlibManifestRow> manifest_;
    std::vector<int> fds_;
    size_t steps_;
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::vector<Helper> helpers_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> first_bad_{SIZE_MAX};
    std::mutex mu_;
    int error_ = 0;
};

// The outcome of a finished check, recorded in `paths` when it passed.
StdlibCheckOutcome record_check(Paths& paths, LibraryCheck& check) {
    StdlibCheckOutcome out;
    if (auto bad = check.finish()) {
        out.failure = stdlib_failure_message(check.dirs()[bad->first], bad->second);
        return out;
    }
    std::vector<std::string> collected;
    for (const std::string& c : check.dirs()) push_unique_path(collected, c);
    // The build-time directory list is empty in this system, and a "Lib" in
    // the working directory is not used: only verified directories count.
    for (std::string& e : collected) e = canonical(e);
    if (collected.empty()) return out;
    paths.stdlib_dir = collected.front();
    for (const std::string& e : collected) {
        bool present = false;
        for (const std::string& s : paths.stdlib_paths) present = present || s == e;
        if (!present) paths.stdlib_paths.push_back(e);
    }
    paths.module_search_paths.insert(paths.module_search_paths.begin(), collected.begin(), collected.end());
    return out;
}

}  // namespace

std::vector<std::string> stdlib_candidates(const std::string& exe_dir) {
    std::vector<std::string> out;
    for (const char* suffix : {"Lib", "../Lib", "../../Lib"}) {
        std::string c = exe_dir + "/" + suffix;
        if (is_directory(c)) out.push_back(c);
    }
    return out;
}

std::optional<std::string> check_stdlib_dir(const std::string& dir, std::span<const StdlibManifestRow> manifest) {
    LibraryCheck check({dir}, manifest);
    check.start(check_threads(manifest.size()));
    check.run();
    if (auto bad = check.finish()) return bad->second;
    return std::nullopt;
}

std::string stdlib_failure_message(const std::string& dir, const std::string& detail) {
    return "fatal: runtime stdlib at " + dir + " failed its integrity check: " + detail;
}

StdlibCheckOutcome verify_stdlib_dirs_in(Paths& paths, const std::optional<std::string>& exe_dir,
                                         std::span<const StdlibManifestRow> manifest, unsigned threads) {
    LibraryCheck check(exe_dir ? stdlib_candidates(*exe_dir) : std::vector<std::string>{}, manifest);
    check.start(threads ? threads : check_threads(manifest.size()));
    check.run();
    return record_check(paths, check);
}

std::optional<std::string> executable_directory() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

void verify_stdlib_dirs(VirtualMachine& vm, std::span<const StdlibManifestRow> manifest) {
    if (!vm.interp) fatal_fault("verify_stdlib_dirs without an interpreter record");
    StdlibCheckOutcome r = verify_stdlib_dirs_in(vm.interp->config.paths, executable_directory(), manifest);
    if (r.failure) {
        write_stderr_all(*r.failure + "\n");
        ::_exit(70);
    }
    // The accepted directories are the ones now at the front of the search path.
    std::vector<std::string> dirs;
    const Paths& p = vm.interp->config.paths;
    for (const std::string& s : p.module_search_paths)
        for (const std::string& d : p.stdlib_paths)
            if (s == d) dirs.push_back(s);
    set_verified_stdlib(std::move(dirs), manifest);
}

}  // namespace dz

namespace dz {
namespace {
struct VerifiedStdlib {
    std::vector<std::string> dirs;
    std::span<const StdlibManifestRow> manifest;
};
// Written once by the start-up before any import runs; read only afterwards.
VerifiedStdlib g_verified;
}  // namespace

void set_verified_stdlib(std::vector<std::string> dirs, std::span<const StdlibManifestRow> manifest) {
    g_verified.dirs = std::move(dirs);
    g_verified.manifest = manifest;
}

namespace {
// The manifest's row for `rel` (a path relative to a verified directory).
bool manifest_lists(std::string_view rel) {
    for (const StdlibManifestRow& row : g_verified.manifest)
        if (rel == row.path) return true;
    return false;
}
}  // namespace

bool library_file_listed(std::string_view path) {
    // A path spelled as a verified directory, '/', and a name the manifest
    // lists is the very file the check read by that name: no resolution is
    // needed (the path finder asks this for every module it finds there).
    for (const std::string& dir : g_verified.dirs) {
        if (path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/' &&
            manifest_lists(path.substr(dir.size() + 1)))
            return true;
    }
    std::string full = canonical(std::string(path));
    for (const std::string& dir : g_verified.dirs) {
        if (full.size() <= dir.size() + 1 || full.compare(0, dir.size(), dir) != 0 || full[dir.size()] != '/')
            continue;
        return manifest_lists(std::string_view(full).substr(dir.size() + 1));
    }
    return true;
}

}  // namespace dz
