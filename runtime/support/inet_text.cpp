/*
 * Converts address bytes to text and back, one separator-delimited piece at a time. Both parsers
 * cut a piece at the next separator and check its length before its digits, so the running value
 * stays small. They return nullopt at the first bad piece, never a partial result.
 */
#include "runtime/support/inet_text.h"

#include "runtime/support/fault.h"

namespace dz {

uint16_t read_be_u16_at(const uint8_t* bytes, size_t len, size_t i) {
    // The division rounds down, so an odd last byte belongs to no group: len 5 allows i = 0 and 1.
    DZ_ASSERT(i < len / 2);
    return uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
}

void format_ipv4_text(std::string& out, const uint8_t octets[4]) {
    for (int k = 0; k < 4; ++k) {
        if (k) out.push_back('.');
        unsigned v = octets[k];
        if (v >= 100) out.push_back(char('0' + v / 100));
        // Tests the whole value, not the tens digit, so 105 keeps its middle zero.
        if (v >= 10) out.push_back(char('0' + v / 10 % 10));
        out.push_back(char('0' + v % 10));
    }
}

std::optional<std::array<uint8_t, 4>> parse_ipv4_text(std::string_view text) {
    std::array<uint8_t, 4> octets{};
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t dot = text.find('.', start);
        bool last = part == 3;
        // The fourth part runs to the end; a further "." means a fifth part.
        if (last ? dot != std::string_view::npos : dot == std::string_view::npos) return std::nullopt;
        std::string_view p = text.substr(start, last ? std::string_view::npos : dot - start);
        if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return std::nullopt;
        unsigned v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + unsigned(c - '0');
        }
        if (v > 255) return std::nullopt;
        octets[part] = uint8_t(v);
        // After the fourth part dot is npos and this wraps to 0, but the loop ends before start is
        // read again.
        start = dot + 1;
    }
    return octets;
}

std::optional<std::vector<uint16_t>> parse_hex_groups(std::string_view text, size_t max_groups) {
    std::vector<uint16_t> groups;
    if (text.empty()) return groups;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        std::string_view g = text.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                                : colon - start);
        // The count is checked before the push, so max_groups 0 refuses all non-empty text. A
        // leading, trailing or doubled colon leaves an empty group: "1:" fails on its second pass.
        if (groups.size() == max_groups || g.empty() || g.size() > 4) return std::nullopt;
        unsigned v = 0;
        for (char c : g) {
            unsigned d;
            if (c >= '0' && c <= '9') d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
            else return std::nullopt;
            v = v * 16 + d;
        }
        // Four hex digits reach at most 0xFFFF, so the cast loses nothing.
        groups.push_back(uint16_t(v));
        if (colon == std::string_view::npos) return groups;
        start = colon + 1;
    }
}

}  // namespace dz
