// The CRC-32 (ISO 3309, as gzip and zip use it) and Adler-32 checksums,
// continued from a running value; shared by zlib and binascii.
#pragma once
#include <cstdint>
#include <string_view>

namespace dz {

uint32_t crc32_update(uint32_t crc, std::string_view data);
uint32_t adler32_update(uint32_t adler, std::string_view data);

}  // namespace dz
