// The standard-library check against the build-time manifest.
#include "runtime/lifecycle/stdlib_check.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/hashing/digest.h"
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
    for (int i = 0; i < 32; ++i) {
        int v = hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]);
        if (d.bytes[i] != static_cast<uint8_t>(v)) return false;
    }
    return true;
}

// Reads the whole file `name` (relative to the open directory `dir_fd`) into
// the front of `buf`, setting `len`; the errno of a failure otherwise. The
// bytes go straight into the buffer, which only grows (the library check
// reads every file of the library at each start, and neither a copy nor
// zero-filling the same bytes again is needed).
//
// With `trust_short_read` a read that returns less than it asked for ends
// the file: that is what a short read of a regular file means, and it
// spares the start-up an fstat and a second read for each of the library's
// files (three system calls a file instead of five). Without it the file is
// read until a read returns nothing, which is always right; the check uses
// that form to confirm a digest mismatch before reporting it.
int read_whole_file(int dir_fd, const char* name, std::string& buf, size_t& len, bool trust_short_read) {
    len = 0;
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Larger than every file the library holds today: one read takes a file.
    if (buf.size() < (size_t(128) << 10)) buf.resize(size_t(128) << 10);
    for (;;) {
        if (buf.size() == len) buf.resize(2 * buf.size());
        size_t asked = buf.size() - len;
        ssize_t n = ::read(fd, buf.data() + len, asked);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        len += static_cast<size_t>(n);
        if (trust_short_read && static_cast<size_t>(n) < asked) break;
    }
    ::close(fd);
    return 0;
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
    // The files are opened relative to the directory, so each open walks
    // only the file's own part of the path.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return dir + ": " + std::strerror(errno);
    std::string buf;
    std::optional<std::string> failure;
    for (const StdlibManifestRow& row : manifest) {
        size_t len = 0;
        if (int err = read_whole_file(dir_fd, row.path, buf, len, true)) {
            failure = dir + "/" + row.path + ": " + std::strerror(err);
            break;
        }
        Sha256Digest d = sha256_digest(ByteSlice(std::string_view(buf.data(), len)));
        if (digest_matches(d, row.digest)) continue;
        // Read again to the end before calling it a mismatch.
        if (int err = read_whole_file(dir_fd, row.path, buf, len, false)) {
            failure = dir + "/" + row.path + ": " + std::strerror(err);
            break;
        }
        d = sha256_digest(ByteSlice(std::string_view(buf.data(), len)));
        if (!digest_matches(d, row.digest)) {
            failure = dir + "/" + row.path + ": digest mismatch";
            break;
        }
    }
    ::close(dir_fd);
    return failure;
}

std::string stdlib_failure_message(const std::string& dir, const std::string& detail) {
    return "fatal: runtime stdlib at " + dir + " failed its integrity check: " + detail;
}

StdlibCheckOutcome verify_stdlib_dirs_in(Paths& paths, const std::optional<std::string>& exe_dir,
                                         std::span<const StdlibManifestRow> manifest) {
    StdlibCheckOutcome out;
    std::vector<std::string> collected;
    if (exe_dir) {
        for (const std::string& c : stdlib_candidates(*exe_dir)) {
            if (auto detail = check_stdlib_dir(c, manifest)) {
                out.failure = stdlib_failure_message(c, *detail);
                return out;
            }
            push_unique_path(collected, c);
        }
    }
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
