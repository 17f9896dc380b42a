// The CJK mapping tables (generated data) and the lookups that search.
#include "modules/codecs/cjk_tables.h"

#include "runtime/support/fault.h"

namespace dz {

// Finds characters and code positions in the generated tables by binary search, range scan or
// bitmap test, and answers -1 or null where a lookup can miss.
void cjk_table_fault() { fatal_fault("a position outside the array"); }

#include "modules/codecs/cjk_tables_data.inc"

int32_t find_pair_code(uint32_t base, uint32_t combining) {
    if (combining >= 0x10000) return -1;
    const uint32_t key = (base << 16) | combining;
    uint32_t start = 0, size = jisx0213_pair_encode_count;
    while (size >= 2) {
        uint32_t half = size / 2;
        // Keeps start on the last key not above the sought one, so the keys must ascend.
        if (jisx0213_pair_encode[start + half].key <= key) start += half;
        size -= half;
    }
    return jisx0213_pair_encode[start].key == key ? int32_t(jisx0213_pair_encode[start].code) : -1;
}

const Gb18030Range* gb18030_range_of_char(uint32_t cp) {
    for (const Gb18030Range* r = gb18030_ranges; r->first != 0 || r->last != 0; ++r)
        if (r->first <= cp && cp <= r->last) return r;
    return nullptr;
}

const Gb18030Range* gb18030_range_of_index(uint32_t index) {
    // Bases must ascend: the scan stops only before an entry whose base exceeds index.
    const Gb18030Range* r = gb18030_ranges;
    while (index >= r[1].base) ++r;
    return r;
}

int hkscs_is_supplementary(uint8_t c1, uint8_t c2) {
    const int32_t s = (int32_t(c1) - 0x87) * 191 + (int32_t(c2) - 0x40);
    const uint8_t* bits;
    int32_t rel;
    if (s >= 0 && s <= 4965) bits = hkscs_hint0, rel = s;
    else if (s >= 12130 && s <= 12605) bits = hkscs_hint1, rel = s - 12130;
    else if (s >= 21924 && s <= 22919) bits = hkscs_hint2, rel = s - 21924;
    else return -1;
    // One bit per position: rel 13 is bit 5 of byte 1.
    return (bits[rel >> 3] >> (rel & 7)) & 1;
}

}  // namespace dz
