// The cipher-string language of set_ciphers over the nine AEAD suites this
// module offers: items separated by ':', ',' or blanks, each a conjunction
// of selectors joined by '+', with '!' (kill), '-' (remove), '+' (move to
// the end), @STRENGTH and @SECLEVEL=n. The outcome is the ordered TLS 1.2
// suite list handed to OpenSSL; TLS 1.3 suites are never restricted.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/ssl/ssl_internal.h"

namespace dz {

namespace {

struct Suite {
    const char* name;  // OpenSSL-style
    const char* iana;
    const char* auth;  // "any" for TLS 1.3
    bool tls13;
    uint16_t bits;
};

// Table order is the order of DEFAULT and ALL.
constexpr Suite kSuites[] = {
    {"TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256", "any", true, 128},
    {"TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384", "any", true, 256},
    {"TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256", "any", true, 256},
    {"ECDHE-ECDSA-AES128-GCM-SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "ECDSA", false, 128},
    {"ECDHE-ECDSA-AES256-GCM-SHA384", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDSA", false, 256},
    {"ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "RSA", false, 128},
    {"ECDHE-RSA-AES256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "RSA", false, 256},
    {"ECDHE-RSA-CHACHA20-POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "RSA", false, 256},
    {"ECDHE-ECDSA-CHACHA20-POLY1305", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDSA", false, 256},
};
constexpr int kSuiteCount = int(std::size(kSuites));

// The signature schemes each authentication kind can use, by name parts.
constexpr const char* kRsaSchemes[] = {"RSA_PKCS1_SHA1", "RSA_PKCS1_SHA256", "RSA_PKCS1_SHA384", "RSA_PKCS1_SHA512",
                                       "RSA_PSS_SHA256", "RSA_PSS_SHA384",  "RSA_PSS_SHA512"};
constexpr const char* kEcdsaSchemes[] = {"ECDSA_SHA1_Legacy", "ECDSA_NISTP256_SHA256", "ECDSA_NISTP384_SHA384",
                                         "ECDSA_NISTP521_SHA512", "ED25519", "ED448"};

using Ids = std::vector<int>;

std::vector<std::string_view> parts(std::string_view s, std::string_view seps) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool has_part(std::string_view name, std::string_view seps, std::string_view want, bool prefix) {
    for (std::string_view p : parts(name, seps))
        if (prefix ? p.substr(0, want.size()) == want : p == want) return true;
    return false;
}

Ids rows_where(bool (*pred)(const Suite&, std::string_view), std::string_view arg) {
    Ids out;
    for (int i = 0; i < kSuiteCount; ++i)
        if (pred(kSuites[i], arg)) out.push_back(i);
    return out;
}

Ids all_rows() {
    Ids out;
    for (int i = 0; i < kSuiteCount; ++i) out.push_back(i);
    return out;
}

enum class SelKind : uint8_t { Default, ComplementOfDefault, All, ComplementOfAll, Profile, High, Empty, Tls12, SuiteB,
                               Cbc, AesGcm, Auth, KeyExchange, Encryption, Name };

struct Selector {
    SelKind kind;
    std::string arg;
    int variant = 0;  // Suite B
};

enum class OpKind : uint8_t { Strength, SecLevel, Append, Kill, Remove, MoveToEnd };

struct Op {
    OpKind kind;
    uint32_t level = 0;
    std::vector<Selector> selectors;
};

bool parse_selector(std::string_view term, Selector& out) {
    if (term == "DEFAULT" || term == "SUITEB128" || term == "SUITEB128ONLY" || term == "SUITEB192")
        return false;  // only as the first item
    struct Word {
        std::string_view text;
        SelKind kind;
        const char* arg;
    };
    static const Word kWords[] = {
        {"COMPLEMENTOFDEFAULT", SelKind::ComplementOfDefault, ""}, {"ALL", SelKind::All, ""},
        {"COMPLEMENTOFALL", SelKind::ComplementOfAll, ""},         {"PROFILE=SYSTEM", SelKind::Profile, ""},
        {"HIGH", SelKind::High, ""},                               {"MEDIUM", SelKind::Empty, ""},
        {"LOW", SelKind::Empty, ""},                               {"TLSv1.0", SelKind::Empty, ""},
        {"TLSv1.2", SelKind::Tls12, ""},                           {"SSLv3", SelKind::Empty, ""},
        {"CBC", SelKind::Cbc, ""},                                 {"AESGCM", SelKind::AesGcm, ""},
        {"RSA", SelKind::KeyExchange, "RSA"},                      {"ECDH", SelKind::KeyExchange, "ECDH"},
        {"ECDHE", SelKind::KeyExchange, "ECDH"},                   {"EECDH", SelKind::KeyExchange, "ECDH"},
    };
    for (const Word& w : kWords)
        if (term == w.text) {
            out = {w.kind, w.arg};
            return true;
        }
    char prefix = 0;
    if (!term.empty() && (term[0] == 'a' || term[0] == 'k' || term[0] == 'e')) {
        prefix = term[0];
        term.remove_prefix(1);
    }
    if (term.empty()) return false;
    for (char ch : term) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                  ch == '_';
        if (!ok) return false;
    }
    std::string rest(term);
    if (prefix == 'a') out = {SelKind::Auth, rest};
    else if (prefix == 'k') out = {SelKind::KeyExchange, (rest == "ECDHE" || rest == "EECDH") ? "ECDH" : rest};
    else if (prefix == 'e') out = {SelKind::Encryption, rest};
    else if (rest.find_first_of("-_") != std::string::npos) out = {SelKind::Name, rest};
    else out = {SelKind::Encryption, rest};
    return true;
}

bool parse_string(std::string_view text, std::vector<Op>& ops) {
    int index = 0;
    for (std::string_view item : parts(text, ":, \t\n\f\r")) {
        if (item.empty()) continue;
        Op op{OpKind::Append};
        if (index == 0 && (item == "DEFAULT" || item == "SUITEB128" || item == "SUITEB128ONLY" || item == "SUITEB192")) {
            Selector s{item == "DEFAULT" ? SelKind::Default : SelKind::SuiteB, ""};
            s.variant = item == "SUITEB128" ? 0 : item == "SUITEB128ONLY" ? 1 : 2;
            op.selectors.push_back(s);
        } else if (item == "@STRENGTH") {
            op.kind = OpKind::Strength;
        } else if (item.substr(0, 10) == "@SECLEVEL=") {
            std::string_view n = item.substr(10);
            if (!n.empty() && n[0] == '+') n.remove_prefix(1);
            if (n.empty()) return false;
            uint64_t v = 0;
            for (char ch : n) {
                if (ch < '0' || ch > '9') return false;
                v = v * 10 + uint64_t(ch - '0');
                if (v > UINT32_MAX) return false;
            }
            op.kind = OpKind::SecLevel;
            op.level = uint32_t(v);
        } else {
            if (item[0] == '!' || item[0] == '-' || item[0] == '+') {
                op.kind = item[0] == '!' ? OpKind::Kill : item[0] == '-' ? OpKind::Remove : OpKind::MoveToEnd;
                item.remove_prefix(1);
            }
            for (std::string_view term : parts(item, "+")) {
                Selector s{};
                if (!parse_selector(term, s)) return false;
                op.selectors.push_back(std::move(s));
            }
            if (op.selectors.empty()) return false;
        }
        ops.push_back(std::move(op));
        ++index;
    }
    return index > 0;
}

// Ids one selector picks, in table order; false on an error.
bool select(const Selector& s, Ids& out) {
    switch (s.kind) {
    case SelKind::Default:
    case SelKind::All:
    case SelKind::High:
    case SelKind::Tls12: out = all_rows(); return true;
    case SelKind::ComplementOfDefault:
    case SelKind::ComplementOfAll:
    case SelKind::Empty: out.clear(); return true;
    case SelKind::Profile: return false;
    case SelKind::SuiteB: return false;  // handled by the caller
    case SelKind::Cbc:
        out = rows_where([](const Suite& r, std::string_view) { return has_part(r.name, "_", "CBC", false); }, "");
        return true;
    case SelKind::AesGcm:
        out = rows_where([](const Suite& r, std::string_view) {
            return has_part(r.name, "-_", "AES", true) && has_part(r.name, "-_", "GCM", false);
        }, "");
        return true;
    case SelKind::Auth:
        out = rows_where([](const Suite& r, std::string_view n) {
            if (r.tls13) return true;
            bool rsa = std::string_view(r.auth) == "RSA";
            auto check = [&](const auto& schemes) {
                for (const char* sch : schemes)
                    if (has_part(sch, "_", n, false)) return true;
                return false;
            };
            return rsa ? check(kRsaSchemes) : check(kEcdsaSchemes);
        }, s.arg);
        return true;
    case SelKind::KeyExchange:
        out = rows_where([](const Suite&, std::string_view n) { return n == "ECDH"; }, s.arg);
        return true;
    case SelKind::Encryption:
        if (s.arg == "SHA" || s.arg == "SHA1" || s.arg == "SHA256" || s.arg == "SHA384") {
            out.clear();
        } else if (s.arg == "AES") {
            out = rows_where([](const Suite& r, std::string_view) { return has_part(r.name, "-_", "AES", true); }, "");
        } else {
            out = rows_where([](const Suite& r, std::string_view n) { return has_part(r.name, "-_", n, false); }, s.arg);
        }
        return true;
    case SelKind::Name:
        out.clear();
        for (int i = 0; i < kSuiteCount; ++i)
            if (s.arg == kSuites[i].name || s.arg == kSuites[i].iana) {
                out.push_back(i);
                break;
            }
        return true;
    }
    return false;
}

bool evaluate(const std::vector<Selector>& sels, Ids& out) {
    bool first = true;
    for (const Selector& s : sels) {
        Ids ids;
        if (!select(s, ids)) return false;
        if (first) {
            out = ids;
            first = false;
        } else {
            Ids kept;
            for (int id : out)
                if (std::find(ids.begin(), ids.end(), id) != ids.end()) kept.push_back(id);
            out = kept;
        }
    }
    return true;
}

bool contains(const Ids& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); }

}  // namespace

std::optional<CipherChoice> choose_ciphers(std::string_view text) {
    std::vector<Op> ops;
    if (!parse_string(text, ops)) return std::nullopt;
    static const uint16_t kLevelBits[] = {0, 80, 112, 128, 192, 256};
    Ids current, killed;
    uint16_t minimum = 0;
    auto admitted = [&](int id) { return kSuites[id].bits >= minimum && !contains(killed, id); };
    CipherChoice choice;
    for (const Op& op : ops) {
        if (op.kind == OpKind::Strength) {
            std::stable_sort(current.begin(), current.end(),
                             [](int a, int b) { return kSuites[a].bits > kSuites[b].bits; });
            continue;
        }
        if (op.kind == OpKind::SecLevel) {
            if (op.level > 5) return std::nullopt;
            minimum = kLevelBits[op.level];
            std::erase_if(current, [&](int id) { return !admitted(id); });
            continue;
        }
        if (op.kind == OpKind::Append && op.selectors[0].kind == SelKind::SuiteB) {
            // Suite B decides everything; later items only had to parse.
            static const char* const kLists[] = {"ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384",
                                                 "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384"};
            static const char* const kGroups[] = {"P-256:P-384", "P-256", "P-384"};
            choice.tls12_list = kLists[op.selectors[0].variant];
            choice.groups = kGroups[op.selectors[0].variant];
            return choice;
        }
        Ids ids;
        if (!evaluate(op.selectors, ids)) return std::nullopt;
        switch (op.kind) {
        case OpKind::Append:
            for (int id : ids)
                if (admitted(id) && !contains(current, id)) current.push_back(id);
            break;
        case OpKind::Kill:
            for (int id : ids)
                if (!contains(killed, id)) killed.push_back(id);
            std::erase_if(current, [&](int id) { return !admitted(id); });
            break;
        case OpKind::Remove: std::erase_if(current, [&](int id) { return contains(ids, id); }); break;
        case OpKind::MoveToEnd:
            std::stable_partition(current.begin(), current.end(), [&](int id) { return !contains(ids, id); });
            break;
        default: break;
        }
    }
    for (int id : current) {
        if (kSuites[id].tls13) continue;
        if (!choice.tls12_list.empty()) choice.tls12_list += ':';
        choice.tls12_list += kSuites[id].name;
    }
    if (choice.tls12_list.empty()) return std::nullopt;
    return choice;
}

}  // namespace dz
