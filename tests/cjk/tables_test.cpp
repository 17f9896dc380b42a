// The CJK mapping tables: their shapes, the documented code points, and
// lookups at the edges of an index entry's span.
#include <gtest/gtest.h>

#include "modules/codecs/cjk_tables.h"

namespace dz {
namespace {

struct Shape {
    const char* name;
    const CjkMap* map;
    uint32_t entries;
    uint32_t mapped;
    bool decoding;
};

uint32_t count_mapped(const CjkMap& m, bool decoding) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m.size; i++) n += m.values[i] != (decoding ? 0xFFFE : 0xFFFF);
    return n;
}

// The sizes of the glibc charmap editions the tables are made from
// (tools/gen-cjk/differences.txt lists where they differ from the
// documented editions).
TEST(CjkTables, ShapesOfTheSourceEditions) {
    const Shape shapes[] = {
        {"ksx1001", &ksx1001_decode, 8264, 8226, true},
        {"cp949ext", &cp949ext_decode, 9650, 8822, true},
        {"jisx0208", &jisx0208_decode, 6956, 6879, true},
        {"jisx0212", &jisx0212_decode, 6179, 6067, true},
        {"jisx0213 plane 1 supplementary", &jisx0213_1_emp_decode, 340, 26, true},
        {"jisx0213 plane 2", &jisx0213_2_bmp_decode, 2425, 2159, true},
        {"jisx0213 plane 2 supplementary", &jisx0213_2_emp_decode, 2053, 277, true},
        {"gb2312", &gb2312_decode, 7482, 7445, true},
        {"gb18030 two-byte extension", &gb18030ext_decode, 2729, 2149, true},
        {"cp949 encoding", &cp949_encode, 33133, 17048, false},
        {"jisx0213 supplementary encoding", &jisx0213_emp_encode, 8787, 303, false},
        {"gb18030 extension encoding", &gb18030ext_encode, 3227, 2149, false},
    };
    for (const Shape& s : shapes) {
        EXPECT_EQ(s.map->size, s.entries) << s.name;
        EXPECT_EQ(count_mapped(*s.map, s.decoding), s.mapped) << s.name;
    }
}

TEST(CjkTables, EveryIndexSpanLiesInsideItsArray) {
    const CjkMap* maps[] = {&ksx1001_decode, &cp949ext_decode, &cp949_encode, &gb2312_decode,
                            &gbkext_decode, &gb18030ext_decode, &gb_encode, &gb18030ext_encode,
                            &big5_decode, &big5_encode, &cp950ext_decode, &cp950ext_encode,
                            &big5hkscs_decode, &big5hkscs_bmp_encode, &big5hkscs_nonbmp_encode,
                            &jisx0208_decode, &jisx0212_decode, &jis_common_encode, &cp932ext_decode,
                            &cp932ext_encode, &jisx0213_1_bmp_decode, &jisx0213_1_emp_decode,
                            &jisx0213_2_bmp_decode, &jisx0213_2_emp_decode, &jisx0213_bmp_encode,
                            &jisx0213_emp_encode};
    for (const CjkMap* m : maps)
        for (int k = 0; k < 256; k++) {
            const CjkIndexEntry& e = m->index[k];
            if (!e.present) continue;
            EXPECT_LE(e.bottom, e.top);
            EXPECT_LT(e.offset + (e.top - e.bottom), m->size);
        }
}

TEST(CjkTables, DocumentedCodePoints) {
    EXPECT_EQ(decode_pair(ksx1001_decode, 0x30, 0x21), 0xAC00);
    EXPECT_EQ(decode_pair(gb2312_decode, 0x30, 0x21), 0x554A);
    EXPECT_EQ(decode_pair(jisx0208_decode, 0x30, 0x21), 0x4E9C);
    EXPECT_EQ(encode_char(jis_common_encode, 0x4E9C), 0x3021);
    EXPECT_EQ(encode_char(gb_encode, 0x554A), 0x3021);
    // a KS X 1001 code with bit 15 clear, a CP949 extension code with it set
    EXPECT_EQ(encode_char(cp949_encode, 0xAC00), 0x3021);
    EXPECT_EQ(encode_char(cp949_encode, 0xAC02), 0x8141);
    // JIS X 0212 codes carry bit 15 in the JIS common map (0x222F is U+02D8)
    EXPECT_EQ(decode_pair(jisx0212_decode, 0x22, 0x2F), 0x02D8);
    EXPECT_EQ(encode_char(jis_common_encode, 0x02D8), 0xA22F);
    // no encoding map answers for supplementary characters
    EXPECT_EQ(encode_char(cp949_encode, 0x1AC00), -1);
}

TEST(CjkTables, LookupsAtTheEdgesOfASpan) {
    // KS X 1001 rows run from cell 0x21 to 0x7E; row 0x7F has no entry
    EXPECT_EQ(decode_pair(ksx1001_decode, 0x30, 0x20), -1);
    EXPECT_EQ(decode_pair(ksx1001_decode, 0x30, 0x7F), -1);
    EXPECT_NE(decode_pair(ksx1001_decode, 0x30, 0x7E), -1);
    EXPECT_EQ(decode_pair(ksx1001_decode, 0x7F, 0x30), -1);
    EXPECT_EQ(decode_pair(gb2312_decode, 0x00, 0x21), -1);
    EXPECT_EQ(decode_pair(jisx0208_decode, 0x21, 0x7F), -1);
    EXPECT_EQ(encode_char(gb_encode, 0x0000), -1);
}

TEST(CjkTables, Gb18030Ranges) {
    EXPECT_EQ(gb18030_ranges[0].first, 0x80u);
    EXPECT_EQ(gb18030_ranges[0].last, 0xA3u);
    EXPECT_EQ(gb18030_ranges[0].base, 0u);
    const Gb18030Range& last = gb18030_ranges[gb18030_range_count - 1];
    EXPECT_EQ(last.first, 0xFFE6u);
    EXPECT_EQ(last.last, 0xFFFFu);
    EXPECT_EQ(last.base, 39394u);
    const Gb18030Range& end = gb18030_ranges[gb18030_range_count];
    EXPECT_EQ(end.first, 0u);
    EXPECT_EQ(end.base, 39420u);
    EXPECT_EQ(gb18030_range_of_char(0x80)->base, 0u);
    const Gb18030Range* r = gb18030_range_of_index(39419);
    EXPECT_EQ(r->first - r->base + 39419, 0xFFFFu);
    EXPECT_EQ(gb18030_range_of_char(0x4E00), nullptr);  // a GBK character
    EXPECT_EQ(gb18030_range_count, 206u);
    // the ranges ascend and leave no linear index out
    for (uint32_t i = 0; i + 1 < gb18030_range_count; i++) {
        EXPECT_LT(gb18030_ranges[i].last, gb18030_ranges[i + 1].first);
        EXPECT_EQ(gb18030_ranges[i].base + (gb18030_ranges[i].last - gb18030_ranges[i].first) + 1,
                  gb18030_ranges[i + 1].base);
    }
}

TEST(CjkTables, Jisx0213Pairs) {
    EXPECT_EQ(decode_jisx0213_pair(0x24, 0x77), (0x304Bu << 16) | 0x309A);
    EXPECT_EQ(decode_jisx0213_pair(0x24, 0x21), 0u);
    EXPECT_EQ(find_pair_code(0x304B, 0x309A), 0x2477);
    EXPECT_EQ(find_pair_code(0x304B, 0), 0x242B);
    EXPECT_EQ(find_pair_code(0x304B, 0x3099), -1);
    EXPECT_EQ(find_pair_code(0x304B, 0x1309A), -1);
    EXPECT_EQ(jisx0213_pair_encode_count, 46u);
    for (uint32_t i = 0; i + 1 < jisx0213_pair_encode_count; i++)
        EXPECT_LT(jisx0213_pair_encode[i].key, jisx0213_pair_encode[i + 1].key);
    // every base standing alone is marked in the BMP map
    for (uint32_t i = 0; i < jisx0213_pair_encode_count; i++)
        EXPECT_EQ(encode_char(jisx0213_bmp_encode, jisx0213_pair_encode[i].key >> 16), 0xFFFE);
}

TEST(CjkTables, HkscsHints) {
    EXPECT_EQ(hkscs_is_supplementary(0x86, 0xFE), -1);  // before the first range
    EXPECT_EQ(hkscs_is_supplementary(0xA1, 0x40), -1);  // between the ranges
    EXPECT_EQ(hkscs_is_supplementary(0x87, 0x40) >= 0, true);
    // every HKSCS code whose hint is set decodes to a value of plane 2
    int supplementary = 0;
    for (int c1 = 0x87; c1 <= 0xFE; c1++)
        for (int c2 = 0x40; c2 <= 0xFE; c2++) {
            if (decode_pair(big5hkscs_decode, uint8_t(c1), uint8_t(c2)) < 0) continue;
            supplementary += hkscs_is_supplementary(uint8_t(c1), uint8_t(c2)) == 1;
        }
    EXPECT_EQ(supplementary, 1713);  // the entries of the supplementary encoding map
}

}  // namespace
}  // namespace dz
