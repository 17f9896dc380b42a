// The charset codecs of the CJK encodings: what one decoding step reads
// from the current byte and what one encoding step writes for the current
// code point, for every CodecKind. The Korean, Chinese and Japanese codecs
// are stateless except HZ (byte 0 of the state: 1 in GB mode); the ISO-2022
// family keeps its designations and shift flag in the state (below).
#include <cstring>

#include "modules/codecs/cjk_engine.h"
#include "modules/codecs/cjk_tables.h"

namespace dz {

namespace {

// ---- step constructors ---------------------------------------------------------------

inline DecodeStep one_char(uint32_t c, int len) { return DecodeStep{StepKind::Char, uint8_t(len), c, 0}; }
// The two code points come from one byte sequence, so len counts the input bytes of the whole pair
// and not of either character.
inline DecodeStep two_chars(uint32_t a, uint32_t b, int len) {
    return DecodeStep{StepKind::Pair, uint8_t(len), a, b};
}
inline DecodeStep skip(int len) { return DecodeStep{StepKind::Skip, uint8_t(len)}; }
// Reports length 0, so the bytes already seen stay unread and the same character is decoded again
// from its first byte once more input is there.
inline DecodeStep need_more() { return DecodeStep{StepKind::Incomplete, 0}; }
// The length is how many input bytes the error covers. Most codecs here pass 1, so decoding can
// resume at the byte after the lead; the ISO-2022 code passes the length of a whole escape or
// character.
inline DecodeStep bad(int len) { return DecodeStep{StepKind::Invalid, uint8_t(len)}; }

inline EncodeStep out1(uint8_t a) {
    return EncodeStep{StepKind::Bytes, 1, 1, a};
}
// Bytes are packed with the first output byte in the lowest eight bits: out2(0xA1, 0xC0) stores
// 0xC0A1. The consumed argument is 2 when one code stands for a base character and its combining
// mark.
inline EncodeStep out2(uint8_t a, uint8_t b, int consumed = 1) {
    return EncodeStep{StepKind::Bytes, uint8_t(consumed), 2, uint64_t(a) | uint64_t(b) << 8};
}
inline EncodeStep unencodable() { return EncodeStep{StepKind::Invalid, 1}; }
// Consumes nothing and writes nothing; the encoder needs to see the following code point, or a
// flush, before it can choose a code.
inline EncodeStep wait_more() { return EncodeStep{StepKind::Incomplete, 0}; }
inline void put(EncodeStep& s, uint8_t b) { s.put(b); }

// ---- Korean -----------------------------------------------------------------------------

constexpr uint8_t X = 127;  // not a consonant of that position
// Indexed by the jamo byte minus 0xA1, giving the initial's index in the Unicode syllable formula.
// Byte 0xA4 is entry 3 and gives initial 2, while 0xA3 gives X because that jamo cannot start a
// syllable.
const uint8_t kAnnexInitial[30] = {0, 1, X, 2, X, X, 3, 4, 5, X, X, X, X, X, X,
                                   X, 6, 7, 8, X, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
// Same index as the table above, but the results start at 1, because final 0 means no final
// consonant and is written as the filler 0xD4, which the decoder handles apart.
const uint8_t kAnnexFinal[30] = {1, 2, 3, 4, 5, 6, 7, X, 8, 9, 10, 11, 12, 13, 14,
                                 15, 16, 17, X, 18, 19, 20, 21, 22, X, 23, 24, 25, 26, 27};
// Inverse of kAnnexInitial: initial 2 gives 0xA4. The two tables must be changed together or
// make-up sequences stop surviving a round trip.
const uint8_t kAnnexInitialByte[19] = {0xA1, 0xA2, 0xA4, 0xA7, 0xA8, 0xA9, 0xB1, 0xB2, 0xB3, 0xB5,
                                       0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE};
// Inverse of kAnnexFinal, with the filler 0xD4 in entry 0 for a syllable that has no final.
const uint8_t kAnnexFinalByte[28] = {0xD4, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA9, 0xAA,
                                     0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB4, 0xB5,
                                     0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE};

DecodeStep euc_kr_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    // A4 D4 is the filler jamo, so here it always opens an eight-byte sequence and never reaches
    // the pair table. For example A4 D4 A4 A1 A4 BF A4 D4 has initial 0, vowel 0 and no final, and
    // gives U+AC00.
    if (c == 0xA4 && in[1] == 0xD4) {
        // a make-up sequence: A4 D4 A4 initial A4 vowel A4 final
        if (n < 8) return need_more();
        if (in[2] != 0xA4 || in[4] != 0xA4 || in[6] != 0xA4) return bad(1);
        const uint8_t i = in[3], v = in[5], f = in[7];
        if (i < 0xA1 || i > 0xBE || kAnnexInitial[i - 0xA1] == X) return bad(1);
        if (v < 0xBF || v > 0xD3) return bad(1);
        uint32_t fin;
        if (f == 0xD4) fin = 0;
        else if (f < 0xA1 || f > 0xBE || kAnnexFinal[f - 0xA1] == X) return bad(1);
        else fin = kAnnexFinal[f - 0xA1];
        // A Unicode syllable is 0xAC00 + initial * 588 + vowel * 28 + final, where 588 is 21
        // vowels times 28 finals. The checks above keep the three indexes inside 0..18, 0..20 and
        // 0..27.
        return one_char(0xAC00 + kAnnexInitial[i - 0xA1] * 588 + (v - 0xBF) * 28 + fin, 8);
    }
    // The table is addressed by 7-bit row and cell, hence the 0x80 taken off both bytes. The cast
    // matters: a trail byte below 0x80 wraps to 0x80 or more instead of turning negative.
    int32_t cp = decode_pair(ksx1001_decode, uint8_t(c - 0x80), uint8_t(in[1] - 0x80));
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep euc_kr_encode(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code = encode_char(cp949_encode, c);
    if (code < 0) return unencodable();
    // Bit 15 clear marks a plain KS X 1001 code, which becomes EUC by setting the high bit of both
    // bytes. With bit 15 set the code belongs to the CP949 extension, which EUC-KR has to spell
    // out as a make-up sequence.
    if (!(code & 0x8000)) return out2(uint8_t((code >> 8) | 0x80), uint8_t(code | 0x80));
    // The arithmetic relies on extension codes belonging only to Hangul syllables. For U+AC02, s
    // is 2, so the initial is 0, the vowel 0 and the final 2, and the bytes are A4 D4 A4 A1 A4 BF
    // A4 A2.
    const uint32_t s = c - 0xAC00;
    EncodeStep r{StepKind::Bytes, 1, 0};
    for (uint8_t b : {uint8_t(0xA4), uint8_t(0xD4), uint8_t(0xA4), kAnnexInitialByte[s / 588], uint8_t(0xA4),
                      uint8_t(0xBF + (s / 28) % 21), uint8_t(0xA4), kAnnexFinalByte[s % 28]})
        r.put(b);
    return r;
}

DecodeStep cp949_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    // KS X 1001 is tried first, with the high bits removed; the extension table is addressed by
    // the raw bytes, since its trail bytes may lie below 0x80.
    int32_t cp = decode_pair(ksx1001_decode, uint8_t(c - 0x80), uint8_t(in[1] - 0x80));
    if (cp < 0) cp = decode_pair(cp949ext_decode, c, in[1]);
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep cp949_encode_step(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code = encode_char(cp949_encode, c);
    if (code < 0) return unencodable();
    if (!(code & 0x8000)) return out2(uint8_t((code >> 8) | 0x80), uint8_t(code | 0x80));
    // An extension code already has its final form, so the trail byte goes out unchanged; setting
    // its high bit would turn it into another character.
    return out2(uint8_t((code >> 8) | 0x80), uint8_t(code));
}

// Johab: the Hangul area is three 5-bit fields.
constexpr uint8_t FL = 253, NO = 255;
// Maps the 5-bit initial field to the Unicode initial index: field 2 gives 0. FL is the fill value
// for an absent jamo and NO an invalid field; both lie far above any real index, so they cannot be
// mistaken for one.
const uint8_t kJohabInitial[32] = {NO, FL, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                   14, 15, 16, 17, 18, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO};
const uint8_t kJohabVowel[32] = {NO, NO, FL, 0,  1,  2,  3,  4,  NO, NO, 5,  6,  7,  8,  9,  10,
                                 NO, NO, 11, 12, 13, 14, 15, 16, NO, NO, 17, 18, 19, 20, NO, NO};
// Real finals start at 1, in field 2. The fill, field 1, becomes final 0 only when johab_decode
// composes a syllable; field 18 is a hole in the sequence.
const uint8_t kJohabFinal[32] = {NO, FL, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                 15, 16, NO, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, NO, NO};
// The compatibility jamo (U+31xx, low byte) that a lone field stands for; 0: none.
const uint8_t kJamoOfInitial[32] = {0,    0,    0x31, 0x32, 0x34, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43,
                                    0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E};
const uint8_t kJamoOfVowel[32] = {0,    0,    0,    0x4F, 0x50, 0x51, 0x52, 0x53, 0,    0,    0x54,
                                  0x55, 0x56, 0x57, 0x58, 0x59, 0,    0,    0x5A, 0x5B, 0x5C, 0x5D,
                                  0x5E, 0x5F, 0,    0,    0x60, 0x61, 0x62, 0x63};
const uint8_t kJamoOfFinal[32] = {0,    0,    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x39, 0x3A,
                                  0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0,    0x42, 0x44, 0x45,
                                  0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E};
// Inverse of kJohabVowel, from vowel index to field. Initials need no such table, because their
// fields run without holes and the field is simply the index plus 2.
const uint8_t kVowelField[21] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
const uint8_t kFinalField[28] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// The Johab code of each compatibility jamo U+3131..U+3163: the jamo in its
// own field (initial first, then vowel, then final), fills elsewhere.
struct JohabJamoCodes {
    // Zero doubles as "not found yet" in the constructor's loops. That works because every code
    // stored there has bit 15 set.
    uint16_t code[51] = {};
    // The loops stop at the first match, so a jamo that can be both initial and final gets the
    // initial's code. U+3131 sits in initial field 2 and becomes 0x8841; U+314F in vowel field 3
    // becomes 0x8461; U+3133 exists only as a final, field 4, and becomes 0x8444.
    JohabJamoCodes() {
        for (int i = 0; i < 51; i++) {
            const uint8_t low = uint8_t(0x31 + i);
            for (int f = 0; f < 32 && !code[i]; f++) {
                if (kJamoOfInitial[f] == low) code[i] = uint16_t(0x8000 | f << 10 | 2 << 5 | 1);
            }
            for (int f = 0; f < 32 && !code[i]; f++)
                if (kJamoOfVowel[f] == low) code[i] = uint16_t(0x8000 | 1 << 10 | f << 5 | 1);
            for (int f = 0; f < 32 && !code[i]; f++)
                if (kJamoOfFinal[f] == low) code[i] = uint16_t(0x8000 | 1 << 10 | 2 << 5 | f);
        }
    }
};
const JohabJamoCodes kJohabJamo;

DecodeStep johab_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    const uint8_t c2 = in[1];
    if (c < 0xD8) {
        // The two bytes form one 16-bit word: a set top bit, then five bits each for initial,
        // vowel and final. The vowel straddles the bytes. For 88 61 the fields are 2, 3 and 1,
        // that is initial 0, vowel 0 and a filled final, which gives U+AC00.
        const unsigned fi = (c >> 2) & 0x1F, fv = ((c << 3) | (c2 >> 5)) & 0x1F, ff = c2 & 0x1F;
        const uint8_t i = kJohabInitial[fi], v = kJohabVowel[fv], f = kJohabFinal[ff];
        if (i == NO || v == NO || f == NO) return bad(1);
        // Three fills, bytes 84 41, read as the ideographic space. The encoder never writes this
        // form: its syllables and jamo always have at least one real field.
        if (i == FL && v == FL && f == FL) return one_char(0x3000, 2);
        if (i == FL && v == FL) return one_char(0x3100 | kJamoOfFinal[ff], 2);
        if (i == FL && f == FL) return one_char(0x3100 | kJamoOfVowel[fv], 2);
        if (v == FL && f == FL) return one_char(0x3100 | kJamoOfInitial[fi], 2);
        // A syllable needs both initial and vowel; a filled final counts as none. What falls
        // through to the next line is a mix such as initial plus final without a vowel, which has
        // no code point.
        if (i != FL && v != FL) return one_char(0xAC00 + i * 588 + v * 28 + (f == FL ? 0 : f), 2);
        return bad(1);
    }
    // Outside the Hangul area trail bytes run over 0x31..0x7E and 0x91..0xFE. The range under lead
    // 0xDA is KS X 1001 row 0x24, cells 0x21..0x53, the 51 jamo that already have codes in the
    // Hangul area, so accepting it would give them a second spelling.
    if (c == 0xDF || c > 0xF9 || c2 < 0x31 || (c2 >= 0x80 && c2 <= 0x90) || (c2 & 0x7F) == 0x7F ||
        (c == 0xDA && c2 >= 0xA1 && c2 <= 0xD3))
        return bad(1);
    // Each lead byte covers two rows of 94 cells, and the trail says which. Leads from 0xD9 start
    // at row 0x21, leads from 0xE0 at row 0x4A. E0 31 gives row 0x4A, cell 0x21; E0 A1 has t2 =
    // 0x5E and so moves on to row 0x4B, cell 0x21.
    const uint8_t t1 = c < 0xE0 ? uint8_t(2 * (c - 0xD9)) : uint8_t(2 * c - 0x197);
    const uint8_t t2 = c2 < 0x91 ? uint8_t(c2 - 0x31) : uint8_t(c2 - 0x43);
    const uint8_t row = uint8_t(t1 + (t2 >= 0x5E ? 1 : 0) + 0x21);
    const uint8_t cell = uint8_t((t2 >= 0x5E ? t2 - 0x5E : t2) + 0x21);
    int32_t cp = decode_pair(ksx1001_decode, row, cell);
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep johab_encode(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    if (c >= 0xAC00 && c <= 0xD7A3) {
        const uint32_t s = c - 0xAC00;
        // Builds the word that the decoder splits. U+AC01 has s = 1, so the fields are 2, 3 and 2
        // and the code is 0x8862.
        const uint32_t code = 0x8000 | (s / 588 + 2) << 10 | uint32_t(kVowelField[(s / 28) % 21]) << 5 |
                              kFinalField[s % 28];
        return out2(uint8_t(code >> 8), uint8_t(code));
    }
    if (c >= 0x3131 && c <= 0x3163) {
        const uint16_t code = kJohabJamo.code[c - 0x3131];
        return out2(uint8_t(code >> 8), uint8_t(code));
    }
    int32_t code = encode_char(cp949_encode, c);
    if (code < 0 || (code & 0x8000)) return unencodable();
    const unsigned row = unsigned(code) >> 8, cell = unsigned(code) & 0xFF;
    // Only rows 0x21..0x2C and 0x4A..0x7D have lead bytes in Johab. The rows between them are the
    // Hangul rows of KS X 1001, whose syllables were written from their fields above.
    if (!((row >= 0x21 && row <= 0x2C) || (row >= 0x4A && row <= 0x7D)) || cell < 0x21 || cell > 0x7E)
        return unencodable();
    // t1 is twice the lead byte plus the row parity: 0x1B2 is 2 * 0xD9, and row 0x4A gives 0x29 +
    // 0x197 = 0x1C0, which is 2 * 0xE0. Its low bit therefore selects the second half of the trail
    // range.
    const unsigned t1 = row < 0x4A ? row - 0x21 + 0x1B2 : row - 0x21 + 0x197;
    const unsigned t2 = (cell - 0x21) + ((t1 & 1) ? 0x5E : 0);
    return out2(uint8_t(t1 >> 1), uint8_t(t2 < 0x4E ? t2 + 0x31 : t2 + 0x43));
}

// ---- Chinese ----------------------------------------------------------------------------

int32_t gbk_special_decode(uint8_t c, uint8_t c2) {
    // These three pairs must be looked up before the GB 2312 table, so that their GBK meaning
    // wins. gbk_code holds the same three in the other direction, and both lists have to agree.
    if (c == 0xA1 && c2 == 0xA4) return 0x00B7;
    if (c == 0xA1 && c2 == 0xAA) return 0x2014;
    if (c == 0xA8 && c2 == 0x44) return 0x2015;
    return -1;
}

DecodeStep gb2312_decode_step(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    int32_t cp = decode_pair(gb2312_decode, uint8_t(c - 0x80), uint8_t(in[1] - 0x80));
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep gb2312_encode_step(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code = encode_char(gb_encode, c);
    // Bit 15 marks a code from the GBK extension, which plain GB 2312 does not contain.
    if (code < 0 || (code & 0x8000)) return unencodable();
    return out2(uint8_t((code >> 8) | 0x80), uint8_t(code | 0x80));
}

int32_t gbk_decode_two(uint8_t c, uint8_t c2) {
    int32_t cp = gbk_special_decode(c, c2);
    // GB 2312 is addressed with the high bits removed, the extension by the raw bytes. Both GBK
    // and GB 18030 decode their two-byte characters through this function, so a change here
    // affects both.
    if (cp < 0) cp = decode_pair(gb2312_decode, uint8_t(c - 0x80), uint8_t(c2 - 0x80));
    if (cp < 0) cp = decode_pair(gbkext_decode, c, c2);
    return cp;
}

DecodeStep gbk_decode_step(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    int32_t cp = gbk_decode_two(c, in[1]);
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

// The GBK code of a character, or -1.
int32_t gbk_code(uint32_t c) {
    if (c == 0x00B7) return 0xA1A4;
    if (c == 0x2014) return 0xA1AA;
    if (c == 0x2015) return 0xA844;
    // Refused before the table is asked, because A1 A4 decodes to U+00B7 and not to this
    // character. GBK reports it as unencodable; GB 18030 takes the -1 as a cue to go on to its own
    // table and ranges.
    if (c == 0x30FB) return -1;
    int32_t code = encode_char(gb_encode, c);
    if (code < 0) return -1;
    // Extension codes are complete as stored. A GB 2312 code is 7-bit, so both high bits are
    // added: 0x3021 becomes 0xB0A1.
    return (code & 0x8000) ? code : (code | 0x8080);
}

EncodeStep gbk_encode_step(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code = gbk_code(c);
    if (code < 0) return unencodable();
    return out2(uint8_t((code >> 8) | 0x80), uint8_t(code));
}

DecodeStep gb18030_decode_step(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    const uint8_t c2 = in[1];
    // A digit as second byte is what tells a four-byte code from a two-byte one, so this test has
    // to come before the pair tables.
    if (c2 >= 0x30 && c2 <= 0x39) {
        if (n < 4) return need_more();
        const uint8_t c3 = in[2], c4 = in[3];
        if (c < 0x81 || c > 0xFE || c3 < 0x81 || c3 > 0xFE || c4 < 0x30 || c4 > 0x39) return bad(1);
        if (c >= 0x81 && c <= 0x84) {
            // The four bytes are digits of a mixed-radix number with 10, 126 and 10 values after
            // the lead, so one lead spans 12600 codes. 81 30 81 30 is index 0 and 84 31 A4 39 is
            // index 39419, the last one accepted for the BMP.
            const uint32_t lseq = ((c - 0x81) * 10u + (c2 - 0x30)) * 1260u + (c3 - 0x81) * 10u + (c4 - 0x30);
            if (lseq >= 39420) return bad(1);
            const Gb18030Range* r = gb18030_range_of_index(lseq);
            // The BMP part is cut into ranges in which code points and indexes run in step, so the
            // character is the start of its range plus the distance of the index from the range's
            // base.
            return one_char(r->first - r->base + lseq, 4);
        }
        if (c >= 0x90) {
            // Leads from 0x90 count straight up from U+10000 without a range table. 90 30 81 30 is
            // U+10000 and E3 32 9A 35 is U+10FFFF; the limit of 0x100000 keeps later codes out.
            // Leads 0x85..0x8F have no four-byte meaning and fall to the error below.
            const uint32_t lseq = ((c - 0x90) * 10u + (c2 - 0x30)) * 1260u + (c3 - 0x81) * 10u + (c4 - 0x30);
            if (lseq >= 0x100000) return bad(1);
            return one_char(0x10000 + lseq, 4);
        }
        return bad(1);
    }
    int32_t cp = gbk_decode_two(c, c2);
    if (cp < 0) cp = decode_pair(gb18030ext_decode, c, c2);
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

// Inverse of the index arithmetic in gb18030_decode_step, where t is the index and lead the first
// byte of the block. With lead 0x81 and t = 1270 the digits are 0, 1, 1 and 0, giving 81 31 82 30.
EncodeStep four_bytes(uint32_t t, uint8_t lead) {
    EncodeStep s{StepKind::Bytes, 1, 0};
    s.put(uint8_t(lead + t / 12600));
    s.put(uint8_t(0x30 + (t / 1260) % 10));
    s.put(uint8_t(0x81 + (t / 10) % 126));
    s.put(uint8_t(0x30 + t % 10));
    return s;
}

EncodeStep gb18030_encode_step(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    // Surrogates are refused up front, since the BMP ranges are meant for characters only. Code
    // points above the BMP leave on the next line, so the lookups after it see 16-bit values.
    if (c >= 0xD800 && c <= 0xDFFF) return unencodable();
    if (c >= 0x10000) return four_bytes(c - 0x10000, 0x90);
    int32_t code = gbk_code(c);
    // Two-byte codes are preferred, and the four-byte ranges are consulted only when both tables
    // fail. The decoder tries its tables in the same order.
    if (code < 0) code = encode_char(gb18030ext_encode, c);
    if (code >= 0) return out2(uint8_t(code >> 8), uint8_t(code));
    const Gb18030Range* r = gb18030_range_of_char(c);
    if (!r) return unencodable();
    return four_bytes(c - r->first + r->base, 0x81);
}

DecodeStep hz_decode(CodecState& st, const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    uint8_t& mode = st.b[0];
    if (c == '~') {
        if (n < 2) return need_more();
        const uint8_t c2 = in[1];
        if (c2 == '~' && mode == 0) return one_char('~', 2);
        // The comma expression switches the mode and then returns the skip, so the escape uses up
        // two bytes without yielding a character. Opening GB mode twice, or closing it while in
        // ASCII mode, ends in the error below.
        if (c2 == '{' && mode == 0) return mode = 1, skip(2);
        if (c2 == '}' && mode == 1) return mode = 0, skip(2);
        // A tilde before a line feed is a line continuation: both bytes vanish from the text.
        if (c2 == '\n' && mode == 0) return skip(2);
        return bad(1);
    }
    if (c >= 0x80) return bad(1);
    if (mode == 0) return one_char(c, 1);
    if (n < 2) return need_more();
    int32_t cp = decode_pair(gb2312_decode, c, in[1]);
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep hz_encode(CodecState& st, uint32_t c) {
    uint8_t& mode = st.b[0];
    EncodeStep s{StepKind::Bytes, 1, 0};
    if (c < 0x80) {
        // Leaves GB mode before any ASCII character, line feeds included. A literal tilde is
        // doubled below, because a single one would be read as the start of an escape.
        if (mode == 1) put(s, '~'), put(s, '}'), mode = 0;
        put(s, uint8_t(c));
        if (c == '~') put(s, '~');
        return s;
    }
    int32_t code = encode_char(gb_encode, c);
    // This check stands before the mode switch, so a character that cannot be encoded leaves the
    // state as it was and no escape is lost.
    if (code < 0 || (code & 0x8000)) return unencodable();
    if (mode == 0) put(s, '~'), put(s, '{'), mode = 1;
    put(s, uint8_t(code >> 8));
    put(s, uint8_t(code));
    return s;
}

DecodeStep big5_decode_step(const uint8_t* in, size_t n, bool cp950) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    // The CP950 table comes first so that its mappings override those of Big5; the encoder uses
    // the same order, which keeps the two directions in step.
    int32_t cp = cp950 ? decode_pair(cp950ext_decode, c, in[1]) : -1;
    if (cp < 0) cp = decode_pair(big5_decode, c, in[1]);
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep big5_encode_step(uint32_t c, bool cp950) {
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code = cp950 ? encode_char(cp950ext_encode, c) : -1;
    if (code < 0) code = encode_char(big5_encode, c);
    if (code < 0) return unencodable();
    return out2(uint8_t(code >> 8), uint8_t(code));
}

DecodeStep hkscs_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (n < 2) return need_more();
    const uint8_t c2 = in[1];
    // Lead bytes 0xC7 and 0xC8, and 0xC6 with a trail from 0xA1, belong to HKSCS alone. The Big5
    // table is skipped for them so that it cannot supply another meaning.
    if (!(c == 0xC7 || c == 0xC8 || (c == 0xC6 && c2 >= 0xA1))) {
        int32_t cp = decode_pair(big5_decode, c, c2);
        if (cp >= 0) return one_char(uint32_t(cp), 2);
    }
    int32_t v = decode_pair(big5hkscs_decode, c, c2);
    if (v >= 0) {
        // The table holds only 16 bits per character. The hint says whether a value belongs to
        // plane 2 and needs 0x20000 added; a negative hint rejects the pair.
        int hint = hkscs_is_supplementary(c, c2);
        if (hint < 0) return bad(1);
        return one_char(hint ? uint32_t(v) + 0x20000 : uint32_t(v), 2);
    }
    // Four codes stand for a letter plus a combining macron or caron, which has no single code
    // point, so they produce two characters.
    switch ((c << 8) | c2) {
    case 0x8862: return two_chars(0x00CA, 0x0304, 2);
    case 0x8864: return two_chars(0x00CA, 0x030C, 2);
    case 0x88A3: return two_chars(0x00EA, 0x0304, 2);
    case 0x88A5: return two_chars(0x00EA, 0x030C, 2);
    default: return bad(1);
    }
}

EncodeStep hkscs_encode(const uint32_t* in, size_t n, bool flush) {
    const uint32_t c = in[0];
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code;
    if (c >= 0x10000) {
        if (c < 0x20000 || c > 0x2FFFF) return unencodable();
        code = encode_char(big5hkscs_nonbmp_encode, c & 0xFFFF);
    } else {
        code = encode_char(big5hkscs_bmp_encode, c);
        // 0xFFFE is not a code but a marker: the character has a code of its own and may also
        // start a pair, so the next code point decides.
        if (code == 0xFFFE) {
            if (n >= 2 && (in[1] == 0x0304 || in[1] == 0x030C)) {
                static const uint16_t kPairCodes[4] = {0x8862, 0x8864, 0x88A3, 0x88A5};
                // Bit 1 of the index comes from the letter and bit 0 from the mark. U+00EA gives 2
                // and U+030C gives 1, so the index is 3 and the code 0x88A5; U+00CA with U+0304
                // gives 0 and 0x8862.
                const uint16_t pc = kPairCodes[((c >> 4) | (in[1] >> 3)) & 3];
                return out2(uint8_t(pc >> 8), uint8_t(pc), 2);
            }
            // With no further input and no flush the choice stays open. On a flush, or before any
            // other character, the letter is written alone with the code below.
            if (n < 2 && !flush) return wait_more();
            code = c == 0x00CA ? 0x8866 : 0x88A7;
        } else if (code < 0) {
            code = encode_char(big5_encode, c);
        }
    }
    if (code < 0) return unencodable();
    return out2(uint8_t(code >> 8), uint8_t(code));
}

// ---- Japanese ---------------------------------------------------------------------------

enum class Jis0213Edition : uint8_t { Y2000, Y2004 };

bool in_2000_plane1_gap(uint8_t row, uint8_t cell) {
    // Positions that the 2000 edition leaves empty. They have to be refused before the tables,
    // which serve both editions. unencodable_in_2000 is the counterpart on the encoding side.
    const unsigned k = unsigned(row) << 8 | cell;
    return k == 0x2E21 || k == 0x2F7E || k == 0x4F54 || k == 0x4F7E || k == 0x7427 ||
           (k >= 0x7E7A && k <= 0x7E7E);
}

bool unencodable_in_2000(uint32_t c) {
    switch (c) {
    case 0x4FF1: case 0x525D: case 0x541E: case 0x5653: case 0x59F8: case 0x5C5B:
    case 0x5E77: case 0x7626: case 0x7E6B: case 0x9B1C: case 0x20B9F:
        return true;
    default:
        return false;
    }
}

// Lookup order matters: edition gaps and the two fullwidth overrides come first, then JIS X 0208,
// the BMP additions, the plane 2 characters and last the pairs. The flags ff3c and ff5e let each
// encoding choose its reading of 0x2140 and 0x2232; width is the byte length reported on success.
DecodeStep jisx0213_plane1(uint8_t row, uint8_t cell, Jis0213Edition ed, int width, bool ff3c, bool ff5e) {
    if (ed == Jis0213Edition::Y2000 && in_2000_plane1_gap(row, cell)) return bad(width);
    if (ff3c && row == 0x21 && cell == 0x40) return one_char(0xFF3C, width);
    if (ff5e && row == 0x22 && cell == 0x32) return one_char(0xFF5E, width);
    int32_t cp = decode_pair(jisx0208_decode, row, cell);
    if (cp < 0) cp = decode_pair(jisx0213_1_bmp_decode, row, cell);
    if (cp >= 0) return one_char(uint32_t(cp), width);
    cp = decode_pair(jisx0213_1_emp_decode, row, cell);
    if (cp >= 0) return one_char(uint32_t(cp) + 0x20000, width);
    // Zero means no pair; otherwise the first character is in the upper 16 bits and the combining
    // one in the lower.
    if (uint32_t pair = decode_jisx0213_pair(row, cell)) return two_chars(pair >> 16, pair & 0xFFFF, width);
    return bad(1);
}

DecodeStep jisx0213_plane2(uint8_t row, uint8_t cell, Jis0213Edition ed, int width) {
    // The 2000 edition has U+9B1D at 0x7D3B. The encoder returns 0xFD3B for it, which is the same
    // position with the plane bit set.
    if (ed == Jis0213Edition::Y2000 && row == 0x7D && cell == 0x3B) return one_char(0x9B1D, width);
    int32_t cp = decode_pair(jisx0213_2_bmp_decode, row, cell);
    if (cp >= 0) return one_char(uint32_t(cp), width);
    cp = decode_pair(jisx0213_2_emp_decode, row, cell);
    if (cp >= 0) return one_char(uint32_t(cp) + 0x20000, width);
    return bad(1);
}

// A JIS X 0213 code (bit 15: plane 2 or JIS X 0212) with its consumed count;
// code -1 invalid, -2 incomplete.
struct Jis0213Code {
    int32_t code;
    int consumed;
};

Jis0213Code encode_jisx0213(const uint32_t* in, size_t n, bool flush, Jis0213Edition ed, bool allow0212) {
    const uint32_t c = in[0];
    if (c < 0x10000) {
        if (ed == Jis0213Edition::Y2000) {
            if (unencodable_in_2000(c)) return {-1, 1};
            if (c == 0x9B1D) return {0xFD3B, 1};
        }
        int32_t v = encode_char(jisx0213_bmp_encode, c);
        if (v == 0xFFFE) {
            // A following NUL must not be looked up, because find_pair_code with 0 as second
            // character is the query for the base character's own code. It would match, and the
            // NUL would be swallowed as half of a pair.
            if (n >= 2 && in[1] != 0) {
                int32_t pc = find_pair_code(c, in[1]);
                if (pc >= 0) return {pc, 2};
            } else if (n < 2 && !flush) {
                return {-2, 0};
            }
            // Reached when the next character forms no pair, is NUL, or the input ends with a
            // flush. Only the base character is consumed, and the next one is encoded on its own.
            int32_t alone = find_pair_code(c, 0);
            return {alone, 1};
        }
        if (v >= 0) return {v, 1};
        v = encode_char(jis_common_encode, c);
        // Here bit 15 means JIS X 0212, not plane 2. Only EUC has a prefix able to carry that set,
        // so the other callers pass allow0212 as false.
        if (v >= 0 && (!(v & 0x8000) || allow0212)) return {v, 1};
        return {-1, 1};
    }
    if (c >= 0x20000 && c <= 0x2FFFF && !(ed == Jis0213Edition::Y2000 && c == 0x20B9F)) {
        int32_t v = encode_char(jisx0213_emp_encode, c & 0xFFFF);
        return {v, 1};
    }
    return {-1, 1};
}

// Shift_JIS arithmetic: (k, cell) of a lead and trail byte, false when the
// trail is out of range.
bool sjis_split(uint8_t c, uint8_t c2, unsigned& k, uint8_t& cell) {
    // On false, k and cell are left unset, so a caller may use them only after a true result or
    // after making the same range check itself.
    if (!((c2 >= 0x40 && c2 <= 0x7E) || (c2 >= 0x80 && c2 <= 0xFC))) return false;
    const unsigned c1p = c < 0xE0 ? c - 0x81u : c - 0xC1u;
    unsigned c2p = c2 < 0x80 ? c2 - 0x40u : c2 - 0x41u;
    // A lead byte spans two rows, and trail positions from 0x5E on belong to the second. For 88 9F
    // the lead position is 7 and the trail position 0x5E, so k is 15 and cell 0x21, which is row
    // 0x30 after the caller adds 0x21.
    k = 2 * c1p + (c2p >= 0x5E ? 1 : 0);
    cell = uint8_t((c2p >= 0x5E ? c2p - 0x5E : c2p) + 0x21);
    return true;
}

EncodeStep sjis_join(unsigned k, uint8_t cell, int consumed = 1) {
    // Inverse of sjis_split. k = 15 with cell 0x21 gives trail position 0x5E and lead position 7,
    // hence 88 9F. The split constants step over 0x7F in the trail and over 0xA0..0xDF, the
    // single-byte katakana, in the lead.
    const unsigned c2p = cell - 0x21u + ((k & 1) ? 0x5E : 0);
    const unsigned h = k >> 1;
    return out2(uint8_t(h < 0x1F ? h + 0x81 : h + 0xC1), uint8_t(c2p < 0x3F ? c2p + 0x40 : c2p + 0x41),
                consumed);
}

DecodeStep shift_jis_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    // The halfwidth katakana block is a fixed offset away: 0xA1 becomes U+FF61 and 0xDF becomes
    // U+FF9F.
    if (c >= 0xA1 && c <= 0xDF) return one_char(c + 0xFEC0u, 1);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA)) {
        if (n < 2) return need_more();
        unsigned k;
        uint8_t cell;
        if (!sjis_split(c, in[1], k, cell)) return bad(1);
        const uint8_t row = uint8_t(k + 0x21);
        if (row == 0x21 && cell == 0x40) return one_char(0xFF3C, 2);
        int32_t cp = decode_pair(jisx0208_decode, row, cell);
        return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
    }
    return bad(1);
}

EncodeStep shift_jis_encode(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    // One-way mappings: the yen sign and the overline share the bytes of backslash and tilde, and
    // shift_jis_decode returns the ASCII characters for them.
    if (c == 0x00A5) return out1(0x5C);
    if (c == 0x203E) return out1(0x7E);
    if (c >= 0xFF61 && c <= 0xFF9F) return out1(uint8_t(c - 0xFEC0));
    int32_t code = encode_char(jis_common_encode, c);
    if (code < 0 && c == 0xFF3C) code = 0x2140;
    if (code < 0 || (code & 0x8000)) return unencodable();
    return sjis_join(unsigned(code >> 8) - 0x21, uint8_t(code));
}

DecodeStep cp932_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c <= 0x80) return one_char(c, 1);
    // The single bytes 0xA0 and 0xFD..0xFF map to the private-use code points U+F8F0..U+F8F3, so
    // that they survive a round trip; cp932_encode reverses this.
    if (c == 0xA0) return one_char(0xF8F0, 1);
    if (c >= 0xA1 && c <= 0xDF) return one_char(c + 0xFEC0u, 1);
    if (c >= 0xFD) return one_char(0xF8F1 + (c - 0xFD), 1);
    if (n < 2) return need_more();
    const uint8_t c2 = in[1];
    // The CP932 table goes before JIS X 0208 so that its own mapping wins where both know the
    // pair.
    int32_t cp = decode_pair(cp932ext_decode, c, c2);
    if (cp >= 0) return one_char(uint32_t(cp), 2);
    unsigned k;
    uint8_t cell;
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA)) {
        if (sjis_split(c, c2, k, cell)) {
            cp = decode_pair(jisx0208_decode, uint8_t(k + 0x21), cell);
            if (cp >= 0) return one_char(uint32_t(cp), 2);
        }
        return bad(1);
    }
    if (c >= 0xF0 && c <= 0xF9 && ((c2 >= 0x40 && c2 <= 0x7E) || (c2 >= 0x80 && c2 <= 0xFC)))
        return one_char(0xE000 + (c - 0xF0) * 188u + (c2 < 0x80 ? c2 - 0x40u : c2 - 0x41u), 2);
    return bad(1);
}

EncodeStep cp932_encode(uint32_t c) {
    if (c <= 0x80) return out1(uint8_t(c));
    if (c >= 0xFF61 && c <= 0xFF9F) return out1(uint8_t(c - 0xFEC0));
    if (c == 0xF8F0) return out1(0xA0);
    if (c >= 0xF8F1 && c <= 0xF8F3) return out1(uint8_t(0xFD + (c - 0xF8F1)));
    int32_t code = encode_char(cp932ext_encode, c);
    if (code >= 0) return out2(uint8_t(code >> 8), uint8_t(code));
    code = encode_char(jis_common_encode, c);
    if (code >= 0 && !(code & 0x8000)) return sjis_join(unsigned(code >> 8) - 0x21, uint8_t(code));
    if (c >= 0xE000 && c <= 0xE757) {
        const uint32_t s = c - 0xE000, t = s % 188;
        return out2(uint8_t(0xF0 + s / 188), uint8_t(t < 0x3F ? t + 0x40 : t + 0x41));
    }
    return unencodable();
}

DecodeStep euc_jp_decode(const uint8_t* in, size_t n) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (c == 0x8E) {
        if (n < 2) return need_more();
        return in[1] >= 0xA1 && in[1] <= 0xDF ? one_char(in[1] + 0xFEC0u, 2) : bad(1);
    }
    if (c == 0x8F) {
        if (n < 3) return need_more();
        // The prefix 0x8F selects JIS X 0212 and is not part of the position; row and cell come
        // from the two bytes after it.
        int32_t cp = decode_pair(jisx0212_decode, uint8_t(in[1] - 0x80), uint8_t(in[2] - 0x80));
        return cp < 0 ? bad(1) : one_char(uint32_t(cp), 3);
    }
    if (n < 2) return need_more();
    if (c == 0xA1 && in[1] == 0xC0) return one_char(0xFF3C, 2);
    int32_t cp = decode_pair(jisx0208_decode, uint8_t(c - 0x80), uint8_t(in[1] - 0x80));
    return cp < 0 ? bad(1) : one_char(uint32_t(cp), 2);
}

EncodeStep euc_jp_encode(uint32_t c) {
    if (c < 0x80) return out1(uint8_t(c));
    int32_t code = encode_char(jis_common_encode, c);
    if (code >= 0) {
        if (code & 0x8000) {
            EncodeStep s{StepKind::Bytes, 1, 0};
            // Bit 15 of the code marks JIS X 0212 and is at the same time the high bit EUC needs
            // in the row byte, so only the cell byte still has to get one.
            put(s, 0x8F), put(s, uint8_t(code >> 8)), put(s, uint8_t(code | 0x80));
            return s;
        }
        return out2(uint8_t((code >> 8) | 0x80), uint8_t(code | 0x80));
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return out2(0x8E, uint8_t(c - 0xFEC0));
    if (c == 0xFF3C) return out2(0xA1, 0xC0);
    if (c == 0x00A5) return out1(0x5C);
    if (c == 0x203E) return out1(0x7E);
    return unencodable();
}

DecodeStep sjis2004_decode(const uint8_t* in, size_t n, Jis0213Edition ed) {
    const uint8_t c = in[0];
    // Unlike shift_jis_decode, bytes 0x5C and 0x7E are read here as the yen sign and the overline.
    if (c < 0x80) return one_char(c == 0x5C ? 0xA5 : c == 0x7E ? 0x203E : c, 1);
    if (c >= 0xA1 && c <= 0xDF) return one_char(c + 0xFEC0u, 1);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
        if (n < 2) return need_more();
        const uint8_t c2 = in[1];
        // Accepts exactly the trail bytes that sjis_split accepts, so the ignored result below is
        // true and k and cell are set.
        if (c2 < 0x40 || c2 > 0xFC || c2 == 0x7F) return bad(1);
        unsigned k;
        uint8_t cell;
        (void)sjis_split(c, c2, k, cell);
        if (k < 0x5E) return jisx0213_plane1(uint8_t(k + 0x21), cell, ed, 2, false, false);
        // Plane 2 uses only some rows, and they are packed into leads 0xF0..0xFC. k = 0x5E gives
        // row 0x21, 0x5F gives 0x28, 0x60..0x62 give 0x23..0x25, 0x63..0x66 give 0x2C..0x2F, and
        // from 0x67 on the rows run from 0x6E to 0x7E.
        const unsigned row = k >= 0x67 ? k + 0x07 : (k >= 0x63 || k == 0x5F) ? k - 0x37 : k - 0x3D;
        return jisx0213_plane2(uint8_t(row), cell, ed, 2);
    }
    return bad(1);
}

EncodeStep sjis2004_encode(const uint32_t* in, size_t n, bool flush, Jis0213Edition ed) {
    const uint32_t c = in[0];
    // Backslash and tilde are held back from the ASCII shortcut because their bytes mean the yen
    // sign and the overline here; they go through the table lookup instead.
    if (c < 0x80 && c != 0x5C && c != 0x7E) return out1(uint8_t(c));
    if (c == 0x00A5) return out1(0x5C);
    if (c == 0x203E) return out1(0x7E);
    if (c >= 0xFF61 && c <= 0xFF9F) return out1(uint8_t(c - 0xFEC0));
    Jis0213Code r = encode_jisx0213(in, n, flush, ed, false);
    if (r.code == -2) return wait_more();
    if (r.code < 0) return unencodable();
    const unsigned hi = unsigned(r.code) >> 8;
    unsigned k;
    // Inverse of the row packing in sjis2004_decode. hi still carries the plane bit, so each
    // constant removes 0x80 as well: row 0x28 arrives as 0xA8 and gives k = 0x5F, and row 0x6E
    // arrives as 0xEE and gives 0x67.
    if (r.code & 0x8000) k = hi >= 0xEE ? hi - 0x87 : (hi >= 0xAC || hi == 0xA8) ? hi - 0x49 : hi - 0x43;
    else k = hi - 0x21;
    return sjis_join(k, uint8_t(r.code & 0x7F), r.consumed);
}

DecodeStep eucjis2004_decode(const uint8_t* in, size_t n, Jis0213Edition ed) {
    const uint8_t c = in[0];
    if (c < 0x80) return one_char(c, 1);
    if (c == 0x8E) {
        if (n < 2) return need_more();
        return in[1] >= 0xA1 && in[1] <= 0xDF ? one_char(in[1] + 0xFEC0u, 2) : bad(1);
    }
    if (c == 0x8F) {
        if (n < 3) return need_more();
        const uint8_t r = uint8_t(in[1] - 0x80), cl = uint8_t(in[2] - 0x80);
        // Plane 2 and JIS X 0212 share the prefix 0x8F. Plane 2 is asked first, and the older set
        // is only a fallback for positions that plane 2 does not define.
        DecodeStep s = jisx0213_plane2(r, cl, ed, 3);
        if (s.kind() != StepKind::Invalid) return s;
        int32_t cp = decode_pair(jisx0212_decode, r, cl);
        return cp < 0 ? bad(1) : one_char(uint32_t(cp), 3);
    }
    if (n < 2) return need_more();
    return jisx0213_plane1(uint8_t(c - 0x80), uint8_t(in[1] - 0x80), ed, 2, true, true);
}

EncodeStep eucjis2004_encode(const uint32_t* in, size_t n, bool flush, Jis0213Edition ed) {
    const uint32_t c = in[0];
    if (c < 0x80) return out1(uint8_t(c));
    Jis0213Code r = encode_jisx0213(in, n, flush, ed, true);
    if (r.code == -2) return wait_more();
    if (r.code >= 0) {
        // Plane 2 and JIS X 0212 codes both have bit 15 set and take the same three-byte form, so
        // they need not be told apart here.
        if (r.code & 0x8000) {
            EncodeStep s{StepKind::Bytes, uint8_t(r.consumed), 0};
            put(s, 0x8F), put(s, uint8_t(r.code >> 8)), put(s, uint8_t(r.code | 0x80));
            return s;
        }
        return out2(uint8_t((r.code >> 8) | 0x80), uint8_t(r.code | 0x80), r.consumed);
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return out2(0x8E, uint8_t(c - 0xFEC0));
    if (c == 0xFF3C) return out2(0xA1, 0xC0);
    if (c == 0xFF5E) return out2(0xA2, 0xB2);
    return unencodable();
}

// ---- ISO-2022 ---------------------------------------------------------------------------

enum Charset : uint8_t {
    // The PAIR sets share their escape sequence with plane 1 of the same edition. They are
    // separate entries so that the encoder can try a two-character combination before anything
    // else.
    KSX1001, JISX0201_R, JISX0201_K, JISX0208, JISX0212, JISX0213_2000_1, JISX0213_2000_PAIR,
    JISX0213_2000_2, JISX0213_2004_1, JISX0213_2004_PAIR, JISX0213_2004_2, GB2312, ISO8859_1, ISO8859_7,
};
struct Designation {
    Charset set;
    // Final byte of the escape sequence, plus 0x80 for two-byte sets. That keeps ESC ( A and ESC $
    // A apart, which end in the same letter but name different sets.
    uint8_t mark;
    // The slot, G0, G1 or G2, into which the encoder designates the set. The decoder goes by the
    // slot named in the escape itself.
    uint8_t plane;
    uint8_t width;
};
// kNoShift lets SO and SI through as plain characters, kUsesG2 enables ESC . and ESC N, and
// kJisx0208Ext accepts the longer form ESC & @ ESC $ B.
constexpr uint8_t kNoShift = 1, kUsesG2 = 2, kJisx0208Ext = 4;
struct Iso2022Config {
    uint8_t flags;
    uint8_t count;
    Designation d[8];
};
constexpr uint8_t W = 0x80;  // two-byte sets carry this in their mark
// Indexed by codec kind, so the rows must keep the enum's order from Iso2022Kr on. Within a row
// the order is the encoder's preference, as the first set that holds the character wins. The '@'
// entry for JISX0208 comes after the 'B' one, so it serves decoding only.
const Iso2022Config kIsoConfigs[7] = {
    {0, 1, {{KSX1001, 'C' + W, 1, 2}}},
    {kNoShift | kJisx0208Ext, 3, {{JISX0208, 'B' + W, 0, 2}, {JISX0201_R, 'J', 0, 1}, {JISX0208, '@' + W, 0, 2}}},
    {kNoShift | kJisx0208Ext, 4,
     {{JISX0208, 'B' + W, 0, 2}, {JISX0212, 'D' + W, 0, 2}, {JISX0201_R, 'J', 0, 1}, {JISX0208, '@' + W, 0, 2}}},
    {kNoShift | kUsesG2 | kJisx0208Ext, 8,
     {{JISX0208, 'B' + W, 0, 2}, {JISX0212, 'D' + W, 0, 2}, {KSX1001, 'C' + W, 0, 2}, {GB2312, 'A' + W, 0, 2},
      {JISX0201_R, 'J', 0, 1}, {JISX0208, '@' + W, 0, 2}, {ISO8859_1, 'A', 2, 1}, {ISO8859_7, 'F', 2, 1}}},
    {kNoShift | kJisx0208Ext, 4,
     {{JISX0213_2004_PAIR, 'Q' + W, 0, 2}, {JISX0208, 'B' + W, 0, 2}, {JISX0213_2004_1, 'Q' + W, 0, 2},
      {JISX0213_2004_2, 'P' + W, 0, 2}}},
    {kNoShift | kJisx0208Ext, 4,
     {{JISX0213_2000_PAIR, 'O' + W, 0, 2}, {JISX0208, 'B' + W, 0, 2}, {JISX0213_2000_1, 'O' + W, 0, 2},
      {JISX0213_2000_2, 'P' + W, 0, 2}}},
    {kNoShift | kJisx0208Ext, 5,
     {{JISX0208, 'B' + W, 0, 2}, {JISX0212, 'D' + W, 0, 2}, {JISX0201_R, 'J', 0, 1}, {JISX0201_K, 'I', 0, 1},
      {JISX0208, '@' + W, 0, 2}}},
};
// State bytes: 0..2 the marks in G0..G2, 4 the flags.
constexpr uint8_t kShifted = 1, kEscPassthrough = 2;
constexpr uint8_t ESC = 0x1B, SO = 0x0E, SI = 0x0F;

const Iso2022Config& iso_config(CodecKind k) {
    return kIsoConfigs[int(k) - int(CodecKind::Iso2022Kr)];
}

const Designation* find_designation(const Iso2022Config& cfg, uint8_t mark) {
    // Marks may repeat, as with a PAIR set and its plain plane 1. The first entry is returned,
    // which is harmless because iso_decode_char treats the two alike.
    for (int i = 0; i < cfg.count; i++)
        if (cfg.d[i].mark == mark) return &cfg.d[i];
    return nullptr;
}

DecodeStep iso_decode_char(const Designation& d, const uint8_t* in) {
    // The second byte is read only for two-byte sets; the caller has already checked that width
    // bytes are there.
    const uint8_t c = in[0], c2 = d.width == 2 ? in[1] : 0;
    int32_t cp = -1;
    switch (d.set) {
    case KSX1001: cp = decode_pair(ksx1001_decode, c, c2); break;
    case JISX0201_R: cp = c == 0x5C ? 0xA5 : c == 0x7E ? 0x203E : c; break;
    case JISX0201_K: cp = c >= 0x21 && c <= 0x5F ? int32_t(c) + 0xFF40 : -1; break;
    case JISX0208:
        cp = (c == 0x21 && c2 == 0x40) ? 0xFF3C : decode_pair(jisx0208_decode, c, c2);
        break;
    case JISX0212: cp = decode_pair(jisx0212_decode, c, c2); break;
    case JISX0213_2000_1:
    case JISX0213_2000_PAIR:
    case JISX0213_2004_1:
    case JISX0213_2004_PAIR: {
        const auto ed = (d.set == JISX0213_2000_1 || d.set == JISX0213_2000_PAIR) ? Jis0213Edition::Y2000
                                                                                 : Jis0213Edition::Y2004;
        DecodeStep s = jisx0213_plane1(c, c2, ed, 2, true, false);
        // jisx0213_plane1 reports a single bad byte for an unmapped position, while this family
        // counts both bytes of the character as the error.
        if (s.kind() == StepKind::Invalid) return bad(2);
        return s;
    }
    case JISX0213_2000_2:
    case JISX0213_2004_2: {
        DecodeStep s = jisx0213_plane2(c, c2, Jis0213Edition::Y2004, 2);
        if (s.kind() == StepKind::Invalid) return bad(2);
        return s;
    }
    case GB2312: cp = decode_pair(gb2312_decode, c, c2); break;
    case ISO8859_1:
    case ISO8859_7: return bad(1);
    }
    return cp < 0 ? bad(d.width) : one_char(uint32_t(cp), d.width);
}

void iso_setup(CodecState& st, bool decoding) {
    // An all-zero state means a fresh stream. Once this has run, G0 always holds a nonzero mark,
    // so later calls change nothing. The mark 'B' without the high bit stands for ASCII.
    if (!st.all_zero()) return;
    st.b[0] = st.b[1] = 'B';
    if (decoding) st.b[2] = 'B';
}

DecodeStep iso2022_decode(CodecKind k, CodecState& st, const uint8_t* in, size_t n) {
    const Iso2022Config& cfg = iso_config(k);
    iso_setup(st, true);
    uint8_t& flags = st.b[4];
    const uint8_t c = in[0];
    // After an escape this codec does not handle, the bytes are passed on as characters until one
    // in 0x40..0x5A, taken as the final byte, has gone through. Without this they would be decoded
    // in the current charset.
    if (flags & kEscPassthrough) {
        if (c >= 0x40 && c <= 0x5A) flags &= uint8_t(~kEscPassthrough);
        return one_char(c, 1);
    }
    if (c == 0x0A) {
        // A line feed ends the shift to G1, but the designations stay in force.
        flags &= uint8_t(~kShifted);
        return one_char(0x0A, 1);
    }
    if (c == SO || c == SI) {
        if (cfg.flags & kNoShift) return one_char(c, 1);
        if (c == SO) flags |= kShifted;
        else flags &= uint8_t(~kShifted);
        return skip(1);
    }
    if (c == ESC) {
        if (n < 2) return need_more();
        const uint8_t c2 = in[1];
        if (c2 == '$' || c2 == '&' || c2 == '(' || c2 == ')' || c2 == '.') {
            size_t len = 0;
            // Looks for the final byte of the escape, in '@'..'Z', within 16 bytes. Running out of
            // input before it is found means waiting, not an error.
            for (size_t i = 1; i < 16; i++) {
                if (i >= n) return need_more();
                if (in[i] >= '@' && in[i] <= 'Z') {
                    len = i + 1;
                    break;
                }
                if ((cfg.flags & kJisx0208Ext) && in[i] == '&') {
                    if (i + 1 >= n) return need_more();
                    // In ESC & @ ESC $ B the "@" would otherwise count as a final byte and cut the
                    // sequence to three bytes; stepping over it gives the length 6 tested below.
                    if (in[i + 1] == '@') i += 1;  // the loop steps past the "@" too
                }
            }
            if (len == 0) return bad(1);
            uint8_t mark = 0;
            int target = 0;
            if (len == 3) {
                if (c2 == '$') mark = uint8_t(in[2] + 0x80), target = 0;
                else if (c2 == '(') mark = in[2], target = 0;
                else if (c2 == ')') mark = in[2], target = 1;
                else if (c2 == '.' && (cfg.flags & kUsesG2)) mark = in[2], target = 2;
                else return bad(3);
                // Return to ASCII is accepted for every codec of the family, since ASCII has no
                // entry in the configuration tables.
                if (c2 != '$' && in[2] == 'B') {
                    st.b[target] = 'B';
                    return skip(3);
                }
            } else if (len == 4) {
                if (c2 != '$' || (in[2] != '(' && in[2] != ')')) return bad(4);
                mark = uint8_t(in[3] + 0x80);
                target = in[2] == '(' ? 0 : 1;
            } else if (len == 6) {
                if (!(cfg.flags & kJisx0208Ext) || in[3] != ESC || in[4] != '$' || in[5] != 'B') return bad(6);
                mark = 'B' + W;
                target = 0;
            } else {
                return bad(int(len));
            }
            // Only the codec's own sets may be designated. A foreign one is reported over its full
            // length and the slots keep their earlier marks.
            if (!find_designation(cfg, mark)) return bad(int(len));
            st.b[target] = mark;
            return skip(int(len));
        }
        // A single shift: exactly one character is taken from G2, with no lasting effect on G0, G1
        // or the shift flag.
        if (c2 == 'N' && (cfg.flags & kUsesG2)) {
            if (n < 3) return need_more();
            const uint8_t b = in[2];
            const uint8_t g2 = st.b[2];
            if (g2 == 'A') {
                if (b < 0x80) return one_char(b + 0x80u, 3);
            } else if (g2 == 'B') {
                if (b < 0x80) return one_char(b, 3);
            } else if (g2 == 'F') {
                const uint32_t x = b ^ 0x80u;
                if (x < 0xA0) return one_char(x, 3);
                // ISO 8859-7 in three steps. Here the bit x - 0xA0 marks characters with the same
                // code as in Latin-1: 0xA3 tests bit 3, which is set. The next test moves Greek
                // letters up by 0x2D0, so 0xE1 becomes U+03B1. The three after it are punctuation
                // marks.
                if (x >= 0xA0 && x <= 0xBF && ((0x288F3BC9u >> (x - 0xA0)) & 1)) return one_char(x, 3);
                if (x >= 0xB4 && x <= 0xFE && (x >= 0xD4 || ((0xBFFFFD77u >> (x - 0xB4)) & 1)))
                    return one_char(x + 0x2D0, 3);
                if (x == 0xA1) return one_char(0x2018, 3);
                if (x == 0xA2) return one_char(0x2019, 3);
                if (x == 0xAF) return one_char(0x2015, 3);
            }
            return bad(3);
        }
        flags |= kEscPassthrough;
        return one_char(ESC, 1);
    }
    if (c < 0x20) return one_char(c, 1);
    if (c >= 0x80) return bad(1);
    const uint8_t mark = st.b[(flags & kShifted) ? 1 : 0];
    if (mark == 'B') return one_char(c, 1);
    const Designation* d = find_designation(cfg, mark);
    if (!d) return bad(1);
    // Designations are matched by mark alone, so ESC ( A can place a G2 set in G0. Text in it is
    // rejected here.
    if (d->set == ISO8859_1 || d->set == ISO8859_7) return bad(1);
    if (n < d->width) return need_more();
    return iso_decode_char(*d, in);
}

// The code of c in a designation's set (plain sets), or -1; -2 incomplete.
Jis0213Code iso_encode_in(const Designation& d, const uint32_t* in, size_t n, bool flush) {
    const uint32_t c = in[0];
    int32_t code = -1;
    switch (d.set) {
    case KSX1001:
        code = encode_char(cp949_encode, c);
        // Bit 15 means the character is only in the CP949 extension, which KS X 1001 text cannot
        // express.
        if (code >= 0 && (code & 0x8000)) code = -1;
        break;
    case JISX0201_R:
        // Only the two characters that differ from ASCII are offered; ASCII itself never reaches
        // this function.
        code = c == 0xA5 ? 0x5C : c == 0x203E ? 0x7E : -1;
        break;
    case JISX0201_K:
        code = c >= 0xFF61 && c <= 0xFF9F ? int32_t(c - 0xFF40) : -1;
        break;
    case JISX0208:
        if (c == 0xFF3C) code = 0x2140;
        else {
            code = encode_char(jis_common_encode, c);
            if (code >= 0 && (code & 0x8000)) code = -1;
        }
        break;
    case JISX0212:
        code = encode_char(jis_common_encode, c);
        code = code >= 0 && (code & 0x8000) ? code & 0x7FFF : -1;
        break;
    case JISX0213_2000_1:
    case JISX0213_2004_1:
    case JISX0213_2000_2:
    case JISX0213_2004_2: {
        const bool y2000 = d.set == JISX0213_2000_1 || d.set == JISX0213_2000_2;
        const bool plane2 = d.set == JISX0213_2000_2 || d.set == JISX0213_2004_2;
        Jis0213Code r = encode_jisx0213(in, n, flush, y2000 ? Jis0213Edition::Y2000 : Jis0213Edition::Y2004, false);
        if (r.code == -2) return r;
        // One lookup covers both planes and bit 15 tells which one answered, so a code from the
        // other plane counts as missing and the search goes on to the next set.
        if (r.code < 0 || bool(r.code & 0x8000) != plane2) return {-1, 1};
        return {r.code & 0x7FFF, r.consumed};
    }
    case JISX0213_2000_PAIR:
    case JISX0213_2004_PAIR: {
        if (c >= 0x10000 || encode_char(jisx0213_bmp_encode, c) != 0xFFFE) return {-1, 1};
        if (d.set == JISX0213_2000_PAIR && unencodable_in_2000(c)) return {-1, 1};
        if (n >= 2 && in[1] != 0) {
            int32_t pc = find_pair_code(c, in[1]);
            // Succeeds only when the next character completes a pair. Otherwise the result is -1,
            // and a later set in the list encodes the base character alone.
            if (pc >= 0) return {pc, 2};
            return {-1, 1};
        }
        if (n < 2 && !flush) return {-2, 0};
        return {-1, 1};
    }
    case GB2312:
        code = encode_char(gb_encode, c);
        if (code >= 0 && (code & 0x8000)) code = -1;
        break;
    case ISO8859_1:
    case ISO8859_7: break;
    }
    return {code, 1};
}

EncodeStep iso2022_encode(CodecKind k, CodecState& st, const uint32_t* in, size_t n, bool flush) {
    const Iso2022Config& cfg = iso_config(k);
    iso_setup(st, false);
    uint8_t& flags = st.b[4];
    const uint32_t c = in[0];
    EncodeStep s{StepKind::Bytes, 1, 0};
    if (c < 0x80) {
        // ASCII needs G0 reset and the shift undone first. Line feeds pass here too, so every line
        // ends in ASCII, unshifted.
        if (st.b[0] != 'B') put(s, ESC), put(s, '('), put(s, 'B'), st.b[0] = 'B';
        if (flags & kShifted) put(s, SI), flags &= uint8_t(~kShifted);
        put(s, uint8_t(c));
        return s;
    }
    const Designation* chosen = nullptr;
    Jis0213Code r{-1, 1};
    for (int i = 0; i < cfg.count; i++) {
        r = iso_encode_in(cfg.d[i], in, n, flush);
        // Nothing has been written and no designation changed at this point, so the same character
        // can be tried again when more input arrives.
        if (r.code == -2) return wait_more();
        if (r.code >= 0) {
            chosen = &cfg.d[i];
            break;
        }
    }
    if (!chosen || chosen->plane == 2) return unencodable();
    if (chosen->plane == 0) {
        if (flags & kShifted) put(s, SI), flags &= uint8_t(~kShifted);
        // The escape is written only when the slot holds another set, so a run of characters from
        // one set pays for it once. Two-byte sets use ESC $ ( and the final byte, except 'B',
        // which has the short form ESC $ B.
        if (st.b[0] != chosen->mark) {
            put(s, ESC);
            if (chosen->width == 1) put(s, '('), put(s, chosen->mark);
            else if (chosen->mark == 'B' + W) put(s, '$'), put(s, 'B');
            else put(s, '$'), put(s, '('), put(s, uint8_t(chosen->mark & 0x7F));
            st.b[0] = chosen->mark;
        }
    } else {
        // The G1 designation is written once, before its first use, and stays in the state;
        // afterwards SO and SI alone switch. The first Korean character thus takes seven bytes:
        // ESC $ ) C, SO and two code bytes.
        if (st.b[1] != chosen->mark) {
            put(s, ESC);
            if (chosen->width == 1) put(s, ')'), put(s, chosen->mark);
            else put(s, '$'), put(s, ')'), put(s, uint8_t(chosen->mark & 0x7F));
            st.b[1] = chosen->mark;
        }
        if (!(flags & kShifted)) put(s, SO), flags |= kShifted;
    }
    if (chosen->width == 1) put(s, uint8_t(r.code));
    else put(s, uint8_t(r.code >> 8)), put(s, uint8_t(r.code));
    s.count = uint8_t(r.consumed);
    return s;
}

}  // namespace

// ---- dispatch ---------------------------------------------------------------------------

DecodeStep cjk_decode_step(CodecKind k, CodecState& st, const uint8_t* in, size_t n) {
    // Each codec reads in[0] straight away, so n must be at least 1. The default branch stands for
    // the ISO-2022 kinds, and iso_config subtracts the first of them to index its table, so a new
    // stateless kind needs its own case.
    switch (k) {
    case CodecKind::EucKr: return euc_kr_decode(in, n);
    case CodecKind::Cp949: return cp949_decode(in, n);
    case CodecKind::Johab: return johab_decode(in, n);
    case CodecKind::Big5: return big5_decode_step(in, n, false);
    case CodecKind::Cp950: return big5_decode_step(in, n, true);
    case CodecKind::Big5Hkscs: return hkscs_decode(in, n);
    case CodecKind::ShiftJis: return shift_jis_decode(in, n);
    case CodecKind::Cp932: return cp932_decode(in, n);
    case CodecKind::EucJp: return euc_jp_decode(in, n);
    case CodecKind::ShiftJis2004: return sjis2004_decode(in, n, Jis0213Edition::Y2004);
    case CodecKind::ShiftJisX0213: return sjis2004_decode(in, n, Jis0213Edition::Y2000);
    case CodecKind::EucJis2004: return eucjis2004_decode(in, n, Jis0213Edition::Y2004);
    case CodecKind::EucJisX0213: return eucjis2004_decode(in, n, Jis0213Edition::Y2000);
    case CodecKind::Gb2312: return gb2312_decode_step(in, n);
    case CodecKind::Gbk: return gbk_decode_step(in, n);
    case CodecKind::Gb18030: return gb18030_decode_step(in, n);
    case CodecKind::Hz: return hz_decode(st, in, n);
    default: return iso2022_decode(k, st, in, n);
    }
}

EncodeStep cjk_encode_step(CodecKind k, CodecState& st, const uint32_t* in, size_t n, bool flush) {
    const uint32_t c = in[0];
    switch (k) {
    case CodecKind::EucKr: return euc_kr_encode(c);
    case CodecKind::Cp949: return cp949_encode_step(c);
    case CodecKind::Johab: return johab_encode(c);
    case CodecKind::Big5: return big5_encode_step(c, false);
    case CodecKind::Cp950: return big5_encode_step(c, true);
    // Only codecs with two-character codes get the remaining input and the flush flag; the others
    // look at c alone.
    case CodecKind::Big5Hkscs: return hkscs_encode(in, n, flush);
    case CodecKind::ShiftJis: return shift_jis_encode(c);
    case CodecKind::Cp932: return cp932_encode(c);
    case CodecKind::EucJp: return euc_jp_encode(c);
    case CodecKind::ShiftJis2004: return sjis2004_encode(in, n, flush, Jis0213Edition::Y2004);
    case CodecKind::ShiftJisX0213: return sjis2004_encode(in, n, flush, Jis0213Edition::Y2000);
    case CodecKind::EucJis2004: return eucjis2004_encode(in, n, flush, Jis0213Edition::Y2004);
    case CodecKind::EucJisX0213: return eucjis2004_encode(in, n, flush, Jis0213Edition::Y2000);
    case CodecKind::Gb2312: return gb2312_encode_step(c);
    case CodecKind::Gbk: return gbk_encode_step(c);
    case CodecKind::Gb18030: return gb18030_encode_step(c);
    case CodecKind::Hz: return hz_encode(st, c);
    default: return iso2022_encode(k, st, in, n, flush);
    }
}

CodecState init_codec_state(CodecKind k, bool decoding) {
    CodecState st;
    if (is_iso2022(k)) iso_setup(st, decoding);
    return st;
}

void reset_decoder_state(CodecKind k, CodecState& st) {
    if (is_iso2022(k)) {
        // Setup comes first so that G1 and G2 have valid marks even in a fresh state. The reset
        // then touches only G0 and the shift flag; designations already made in G1 and G2 survive
        // it.
        iso_setup(st, true);
        st.b[0] = 'B';
        st.b[4] &= uint8_t(~kShifted);
    } else if (k == CodecKind::Hz) {
        st.b[0] = 0;
    }
}

std::string encoder_reset_bytes(CodecKind k, CodecState& st) {
    std::string out;
    if (k == CodecKind::Hz) {
        // Closes GB mode so that the output ends in ASCII. The state is updated along with the
        // bytes, so a second call returns nothing.
        if (st.b[0] == 1) out = "~}", st.b[0] = 0;
    } else if (is_iso2022(k)) {
        iso_setup(st, false);
        // The shift is undone before G0 goes back to ASCII. The G1 mark is kept, so text encoded
        // after the reset does not repeat that designation. For stateless codecs the result is
        // empty.
        if (st.b[4] & kShifted) out.push_back(char(SI)), st.b[4] &= uint8_t(~kShifted);
        if (st.b[0] != 'B') out.append("\x1b(B"), st.b[0] = 'B';
    }
    return out;
}

}  // namespace dz
