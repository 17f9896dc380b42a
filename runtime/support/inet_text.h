// Text forms of IPv4 and IPv6 addresses for the socket address functions
// (inet_ntoa, inet_ntop, inet_pton): object-free steps over bytes and text.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// The big-endian 16-bit group i of an address: bytes 2i and 2i+1, which must
// lie inside `len` (a caller fault otherwise).
uint16_t read_be_u16_at(const uint8_t* bytes, size_t len, size_t i);

// Appends a.b.c.d (decimal, no leading zeros).
void format_ipv4_text(std::string& out, const uint8_t octets[4]);

// Four octets from a dotted-quad text: exactly four parts of 1 to 3 ASCII
// digits, no leading zero in a part of two or three digits, each at most 255.
std::optional<std::array<uint8_t, 4>> parse_ipv4_text(std::string_view text);

// The colon-separated hex groups of one side of an IPv6 "::": each group 1
// to 4 hex digits, at most `max_groups` of them; empty text gives no groups.
std::optional<std::vector<uint16_t>> parse_hex_groups(std::string_view text, size_t max_groups);

}  // namespace dz
