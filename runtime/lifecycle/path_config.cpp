// Path configuration: executable, prefixes, module search path.
#include "runtime/lifecycle/path_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "runtime/support/fault.h"

namespace dz {

namespace {

thread_local std::vector<std::string> t_stdlib_paths;

bool valid_utf8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(const std::string& s) {
    if (valid_utf8(s)) return s;
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len != 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::vector<std::string> components(const std::string& p) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) out.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool path_equal(const std::string& a, const std::string& b) {
    return (a.starts_with('/') == b.starts_with('/')) && components(a) == components(b);
}

void push_unique(std::vector<std::string>& list, const std::string& p) {
    for (const std::string& q : list)
        if (path_equal(q, p)) return;
    list.push_back(p);
}

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

std::vector<std::string> subdirectories(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string full = path_join(dir, name);
        if (is_directory(full)) out.push_back(full);
    }
    ::closedir(d);
    return out;
}

std::vector<std::string> list_names(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
    return out;
}

std::vector<std::string> split_colon(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find(':', i);
        if (j == std::string::npos) j = s.size();
        out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string file_name(const std::string& p) {
    std::vector<std::string> c = components(p);
    return c.empty() ? std::string() : c.back();
}

struct Version {
    uint32_t major, minor;
    std::string dirname() const { return "python" + std::to_string(major) + "." + std::to_string(minor); }
    std::string stdlib() const { return "lib/" + dirname(); }
    std::string os_landmark() const { return stdlib() + "/os.py"; }
    std::string os_pyc_landmark() const { return stdlib() + "/os.pyc"; }
    std::string dynload() const { return stdlib() + "/lib-dynload"; }
    std::string zip() const { return "lib/python" + std::to_string(major) + std::to_string(minor) + ".zip"; }
    std::string re_check() const { return stdlib() + "/re/_constants.py"; }
};

constexpr Version kTried[] = {{3, 14}, {3, 13}, {3, 12}};

std::optional<std::string> read_pyvenv_home(const std::string& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == "home") return trim(line.substr(eq + 1));
    }
    return std::nullopt;
}

// The start directory, then each ancestor: the first D where D/landmark is
// a regular file.
std::optional<std::string> search_upward(const std::string& start, const std::vector<std::string>& landmarks) {
    std::string d = start;
    for (;;) {
        for (const std::string& l : landmarks)
            if (is_regular_file(path_join(d, l))) return d;
        std::string up = path_parent(d);
        if (up == d || up.empty()) return std::nullopt;
        d = up;
    }
}

std::vector<std::string> python_prefixes_on_path(const std::optional<std::string>& path_env, const Version& v) {
    std::vector<std::string> out;
    if (!path_env) return out;
    for (const std::string& entry : split_colon(*path_env)) {
        if (entry.empty()) continue;
        for (const std::string& name : {v.dirname(), std::string("python3")}) {
            char buf[PATH_MAX];
            std::string joined = path_join(entry, name);
            if (!::realpath(joined.c_str(), buf)) continue;
            std::string real = buf;
            if (!is_regular_file(real)) continue;
            std::string bin = path_parent(real);
            if (file_name(bin) != "bin") continue;
            std::string p = path_parent(bin);
            if (is_regular_file(path_join(p, v.os_landmark()))) push_unique(out, p);
        }
    }
    return out;
}

bool re_magic_matches(const std::string& prefix, const Version& v) {
    std::ifstream in(path_join(prefix, v.re_check()));
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (line.compare(i, 5, "MAGIC") != 0) continue;
        i += 5;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t b = i;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
        if (i == b) continue;
        return line.substr(b, i - b) == "20230612";
    }
    return false;
}

bool is_executable_file(const std::string& p) { return is_regular_file(p) && ::access(p.c_str(), X_OK) == 0; }

std::string home_dir(const PathInputs& in) {
    if (auto h = in.getenv("HOME")) return *h;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 512);
    struct passwd pw, *res = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res) return res->pw_dir;
    return std::string();
}

std::optional<std::string> find_program(const PathInputs& in) {
    if (!in.arg0) return std::nullopt;
    const std::string& a = *in.arg0;
    std::vector<std::string> candidates;
    std::vector<std::string> comps = components(a);
    if (a.starts_with('/')) {
        candidates.push_back(a);
    } else if (comps.size() > 1 && in.cwd) {
        std::string p = *in.cwd;
        bool leading = true;
        for (const std::string& c : comps) {
            if (leading && c == ".") continue;
            leading = false;
            p = path_join(p, c);
        }
        candidates.push_back(p);
    } else if (auto path = in.getenv("PATH")) {
        for (std::string entry : split_colon(*path)) {
            std::vector<std::string> ec = components(entry);
            if (!ec.empty() && ec.front() == "~" && !entry.starts_with('/')) {
                std::string rest;
                for (size_t i = 1; i < ec.size(); ++i) rest = path_join(rest, ec[i]);
                entry = rest.empty() ? home_dir(in) : path_join(home_dir(in), rest);
            }
            candidates.push_back(path_join(entry, a));
        }
    }
    for (const std::string& c : candidates)
        if (is_executable_file(c)) return lossy_utf8(c);
    return std::nullopt;
}

}  // namespace

std::string path_join(const std::string& a, const std::string& b) {
    if (b.starts_with('/') || a.empty()) return b;
    if (b.empty()) return a;
    if (a.ends_with('/')) return a + b;
    return a + "/" + b;
}

std::string path_parent(const std::string& p) {
    std::vector<std::string> c = components(p);
    if (c.empty()) return p.starts_with('/') ? std::string("/") : std::string();
    c.pop_back();
    std::string out = p.starts_with('/') ? "/" : "";
    for (size_t i = 0; i < c.size(); ++i) {
        if (i) out += '/';
        out += c[i];
    }
    return out;
}

bool is_directory(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const std::vector<std::string>& thread_stdlib_paths() { return t_stdlib_paths; }

PathInputs process_path_inputs() {
    PathInputs in;
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string data;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
        ::close(fd);
        if (!data.empty()) in.arg0 = data.substr(0, data.find('\0'));
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) in.cwd = cwd;
    in.getenv = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        std::string s = v;
        if (!valid_utf8(s)) return std::nullopt;
        return s;
    };
    in.publish_site_packages = [](const std::string& value) {
        if (::setenv("K3STR4V1N_SITEPACKAGES", value.c_str(), 1) != 0) fatal_fault("cannot set K3STR4V1N_SITEPACKAGES");
    };
    return in;
}

Paths compute_path_config(const std::vector<std::string>& path_list, const PathInputs& in) {
    Paths paths;
    auto env = [&](const char* name) -> std::optional<std::string> {
        return in.getenv ? in.getenv(name) : std::nullopt;
    };
    auto env_nonempty = [&](const char* name) -> std::optional<std::string> {
        auto v = env(name);
        if (v && !v->empty()) return v;
        return std::nullopt;
    };

    // 1-2. The program and the executable.
    std::optional<std::string> program = find_program(in);
    std::optional<std::string> exe_dir;
    bool base_exe_set = false;
    if (auto e = env_nonempty("PYTHONEXECUTABLE"); e || (e = env_nonempty("__PYVENV_LAUNCHER__"))) {
        paths.executable = *e;
        paths.base_executable = program.value_or(std::string());
        base_exe_set = true;
        exe_dir = path_parent(*e);
    } else {
        paths.executable = program.value_or(std::string());
        if (program) exe_dir = path_parent(*program);
    }

    // 3. A virtual environment.
    std::optional<std::string> venv_dir, home;
    if (exe_dir) {
        for (const std::string& cfg : {path_join(path_parent(*exe_dir), "pyvenv.cfg"), path_join(*exe_dir, "pyvenv.cfg")}) {
            if (!exists(cfg)) continue;
            if (auto h = read_pyvenv_home(cfg)) {
                venv_dir = path_parent(cfg);
                home = h;
                break;
            }
        }
    }

    // 4. The base directory.
    std::optional<std::string> base_dir = venv_dir ? home : exe_dir;

    // 5. The prefix.
    std::optional<std::string> prefix;
    Version version{3, 14};
    if (base_dir) {
        if (exists(path_join(*base_dir, "pybuilddir.txt")) || exists(path_join(*base_dir, "Modules/Setup.local"))) {
            prefix = *base_dir;
        } else if (auto p = search_upward(*base_dir, {"Lib/os.py"})) {
            prefix = *p;
        } else {
            for (const Version& v : kTried) {
                if (auto z = search_upward(*base_dir, {v.zip()})) {
                    prefix = *z;
                } else if (auto o = search_upward(*base_dir, {v.os_landmark(), v.os_pyc_landmark()})) {
                    prefix = *o;
                }
                if (prefix) {
                    version = v;
                    break;
                }
            }
        }
    }
    if (!prefix) {
        // 6. Candidate prefixes.
        std::vector<std::string> cands;
        for (const char* fixed : {"/usr/local", "/usr", "/opt/homebrew", "/opt", "/data/data/com.termux/files/usr"})
            push_unique(cands, fixed);
        for (const char* var : {"PREFIX", "TERMUX_PREFIX"})
            if (auto v = env(var); v && !trim(*v).empty()) push_unique(cands, *v);
        std::vector<std::string> roots;
        if (auto r = env("PYENV_ROOT")) push_unique(roots, *r);
        if (auto h = env("HOME")) push_unique(roots, path_join(*h, ".pyenv"));
        for (const std::string& r : roots)
            for (const std::string& d : subdirectories(path_join(r, "versions"))) push_unique(cands, d);
        for (const std::string& d : subdirectories("/opt")) push_unique(cands, d);
        if (base_dir) {
            std::string a = *base_dir;
            for (;;) {
                push_unique(cands, a);
                push_unique(cands, path_join(a, "usr"));
                std::string up = path_parent(a);
                if (up == a || up.empty()) break;
                a = up;
            }
        }
        if (auto v = env_nonempty("VIRTUAL_ENV")) push_unique(cands, *v);

        // 7. Searching them.
        std::optional<std::string> path_env = env("PATH");
        for (const Version& v : kTried) {
            for (const std::string& c : cands)
                if (is_regular_file(path_join(c, v.os_landmark()))) {
                    prefix = c;
                    break;
                }
            if (!prefix)
                for (const std::string& c : python_prefixes_on_path(path_env, v))
                    if (is_regular_file(path_join(c, v.os_landmark()))) {
                        prefix = c;
                        break;
                    }
            if (prefix) {
                version = v;
                break;
            }
        }
        if (!prefix) {
            std::vector<uint32_t> minors;
            for (const std::string& c : cands)
                for (const std::string& name : list_names(path_join(c, "lib"))) {
                    if (!name.starts_with("python3.")) continue;
                    std::string num = name.substr(8);
                    if (num.empty() || num.size() > 6 ||
                        !std::all_of(num.begin(), num.end(), [](unsigned char ch) { return std::isdigit(ch); }))
                        continue;
                    uint32_t m = static_cast<uint32_t>(std::stoul(num));
                    if (m < 15 || !is_regular_file(path_join(path_join(path_join(c, "lib"), name), "os.py"))) continue;
                    if (std::find(minors.begin(), minors.end(), m) == minors.end()) minors.push_back(m);
                }
            std::sort(minors.begin(), minors.end());
            for (uint32_t m : minors) {
                Version v{3, m};
                auto ok = [&](const std::string& c) {
                    return is_regular_file(path_join(c, v.os_landmark())) && re_magic_matches(c, v);
                };
                for (const std::string& c : cands)
                    if (ok(c)) {
                        prefix = c;
                        break;
                    }
                if (!prefix)
                    for (const std::string& c : python_prefixes_on_path(path_env, v))
                        if (ok(c)) {
                            prefix = c;
                            break;
                        }
                if (prefix) {
                    version = v;
                    break;
                }
            }
        }
        if (!prefix) version = {3, 14};
    }
    std::string found = prefix.value_or("/usr/local");
    paths.stdlib_version_major = version.major;
    paths.stdlib_version_minor = version.minor;

    // 8. The prefixes.
    if (venv_dir) {
        paths.prefix = paths.exec_prefix = *venv_dir;
        paths.base_prefix = found;
    } else {
        paths.prefix = paths.base_prefix = found;
        paths.exec_prefix = found;
        if (base_dir) {
            std::string a = *base_dir;
            for (;;) {
                if (is_directory(path_join(a, version.dynload()))) {
                    paths.exec_prefix = a;
                    break;
                }
                std::string up = path_parent(a);
                if (up == a || up.empty()) break;
                a = up;
            }
        }
    }
    paths.base_exec_prefix = paths.base_prefix;

    // 9. The base executable.
    if (!base_exe_set) {
        if (venv_dir && program) {
            std::string name = file_name(*program);
            paths.base_executable = name.empty() ? *program : path_join(*home, name);
        } else {
            paths.base_executable = program.value_or(std::string());
        }
    }

    // 10. The standard-library entries of the prefixes, then the settings'
    // entries. The prefix entries are kept in stdlib_paths only: an
    // installed tree is not verified, so it stays off the search path.
    paths.stdlib_paths = {path_join(paths.prefix, version.stdlib()), path_join(paths.exec_prefix, version.dynload()),
                          path_join(paths.prefix, version.zip())};
    t_stdlib_paths = paths.stdlib_paths;
    for (const std::string& p : path_list) paths.module_search_paths.push_back(p);

    // 11. Site-packages directories: listed, never added to the search path.
    std::vector<std::string>& sp = paths.site_packages;
    for (const std::string& p : paths.module_search_paths)
        if ((p.find("site-packages") != std::string::npos || p.find("dist-packages") != std::string::npos) &&
            is_directory(p))
            push_unique(sp, p);
    if (auto venv = env("VIRTUAL_ENV")) {
        for (const char* lib : {"lib", "lib64"})
            for (const std::string& name : list_names(path_join(*venv, lib))) {
                if (!name.starts_with("python")) continue;
                std::string d = path_join(path_join(*venv, lib), name);
                if (!is_directory(d)) continue;
                for (const char* leaf : {"site-packages", "dist-packages"})
                    if (is_directory(path_join(d, leaf))) push_unique(sp, path_join(d, leaf));
            }
    }
    if (auto extra = env("K3STR4V1N_SITEPACKAGES"))
        for (const std::string& piece : split_colon(*extra))
            if (!piece.empty() && is_directory(piece)) push_unique(sp, piece);
    if (auto h = env_nonempty("HOME")) {
        std::string user = path_join(path_join(path_join(path_join(*h, ".local"), "lib"), version.dirname()),
                                     "site-packages");
        if (is_directory(user)) push_unique(sp, user);
    }
    for (const std::string& base : {paths.prefix, paths.exec_prefix})
        for (const char* lib : {"lib", "local/lib"})
            for (const char* leaf : {"site-packages", "dist-packages"}) {
                std::string d = path_join(path_join(path_join(base, lib), version.dirname()), leaf);
                if (is_directory(d)) push_unique(sp, d);
            }

    // 13. Publish the list.
    if (!sp.empty() && in.publish_site_packages) {
        std::string joined;
        for (size_t i = 0; i < sp.size(); ++i) joined += (i ? ":" : "") + sp[i];
        in.publish_site_packages(joined);
    }

    // 14. The prefix's library directory.
    std::string lib = path_join(paths.prefix, version.stdlib());
    if (is_directory(lib)) paths.stdlib_dir = lib;
    return paths;
}

}  // namespace dz
