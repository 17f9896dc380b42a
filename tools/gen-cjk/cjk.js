// Builds the constant mapping tables of the CJK codecs
// (modules/codecs/cjk_tables_data.inc) from the glibc charmaps of Debian's
// `locales` package and, for the CP950 and CP932 choices that glibc has no
// charmap for, from ICU 72's converters through `uconv` (icu-devtools).
//
//   node tools/gen-cjk/cjk.js [OUT_DIR]        (default modules/codecs)
//
// Every table is stored as a two-level index: one entry per first key byte
// (the span of second key bytes it covers and where its values start) over
// one flat array of 16-bit values. The run checks the entry and mapped
// counts of every table (EXPECTED below) and reports each table whose shape
// differs; the differences are written to tools/gen-cjk/differences.txt,
// and the run fails when that list changes from the committed one.
// The output is deterministic.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');

const CHARMAPS = '/usr/share/i18n/charmaps';
const outDir = process.argv[2] || path.join(__dirname, '..', '..', 'modules', 'codecs');
const fail = (m) => { console.error('gen-cjk: ' + m); process.exit(1); };
const hex4 = (v) => '0x' + v.toString(16).toUpperCase().padStart(4, '0');

// ---- charmap reading --------------------------------------------------------
// Each entry: { bytes: [..], cps: [..] }. Lines that glibc comments out but
// that carry a code-point sequence (the JIS X 0213 combining pairs) are read
// too; range lines ("<U..>..<U..>") are expanded.
function readCharmap(name) {
  const text = zlib.gunzipSync(fs.readFileSync(path.join(CHARMAPS, name + '.gz'))).toString('latin1');
  const out = [];
  let inMap = false;
  for (let line of text.split('\n')) {
    if (line.startsWith('CHARMAP')) { inMap = true; continue; }
    if (line.startsWith('END CHARMAP')) break;
    if (!inMap) continue;
    let commented = false;
    if (line.startsWith('%<U')) { line = line.slice(1); commented = true; }
    let m = /^<U([0-9A-Fa-f]+)>\.\.<U([0-9A-Fa-f]+)>\s+((?:\/x[0-9a-fA-F]{2})+)/.exec(line);
    if (m) {
      const a = parseInt(m[1], 16), b = parseInt(m[2], 16);
      const bytes = m[3].split('/x').slice(1).map((h) => parseInt(h, 16));
      for (let cp = a; cp <= b; cp++) {
        out.push({ bytes: bytes.slice(), cps: [cp] });
        // increments the last byte (glibc ranges stay within one last-byte run)
        bytes[bytes.length - 1]++;
      }
      continue;
    }
    m = /^((?:<U[0-9A-Fa-f]+>)+)\s+((?:\/x[0-9a-fA-F]{2})+)/.exec(line);
    if (!m) continue;
    const cps = m[1].match(/[0-9A-Fa-f]+/g).map((h) => parseInt(h, 16));
    if (commented && cps.length < 2) continue;
    out.push({ bytes: m[2].split('/x').slice(1).map((h) => parseInt(h, 16)), cps });
  }
  return out;
}

// Runs uconv over `input` and returns the output.
function uconv(args, input) {
  return execFileSync('uconv', args, { input, maxBuffer: 1 << 26 });
}

// ---- table building ---------------------------------------------------------
// A map from 16-bit keys to 16-bit values, stored as an index over a flat array.
function buildTable(name, entries, noValue) {
  const byFirst = new Map();
  for (const [key, v] of entries) {
    const k1 = key >> 8, k2 = key & 0xFF;
    if (!byFirst.has(k1)) byFirst.set(k1, new Map());
    byFirst.get(k1).set(k2, v);
  }
  const index = [];
  const values = [];
  for (let k1 = 0; k1 < 256; k1++) {
    const row = byFirst.get(k1);
    if (!row) { index.push([0, 0, 0, 0]); continue; }
    const ks = [...row.keys()].sort((a, b) => a - b);
    const bottom = ks[0], top = ks[ks.length - 1];
    index.push([values.length, bottom, top, 1]);
    for (let k2 = bottom; k2 <= top; k2++) values.push(row.has(k2) ? row.get(k2) : noValue);
  }
  // every span must lie inside the value array
  for (const [off, b, t, p] of index)
    if (p && off + (t - b) >= values.length) fail(`${name}: an index span leaves its array`);
  return { name, index, values, mapped: entries.size, noValue };
}

// ---- the sources ------------------------------------------------------------
const tables = {};
const notes = [];  // differences from the sources, one reason each

// Korean
// KS X 1001 as of its 1998 edition: the 2002 addition A2E8 (U+327E, circled
// Hangul ieung u) that glibc carries is left out.
const euckr = readCharmap('EUC-KR').filter((e) => !(e.bytes.length === 2 && e.bytes[0] === 0xA2 && e.bytes[1] === 0xE8));
const ksx = new Map();
for (const { bytes, cps } of euckr)
  if (bytes.length === 2 && cps.length === 1) ksx.set(((bytes[0] - 0x80) << 8) | (bytes[1] - 0x80), cps[0]);
tables.ksx1001 = buildTable('ksx1001_decode', ksx, 0xFFFE);
const cp949 = readCharmap('CP949').filter((e) => !(e.bytes.length === 2 && e.bytes[0] === 0xA2 && e.bytes[1] === 0xE8));
const cp949ext = new Map();
for (const { bytes, cps } of cp949)
  if (bytes.length === 2 && !(bytes[0] >= 0xA1 && bytes[1] >= 0xA1)) cp949ext.set((bytes[0] << 8) | bytes[1], cps[0]);
tables.cp949ext = buildTable('cp949ext_decode', cp949ext, 0xFFFE);
{
  const enc = new Map();
  for (const [k, cp] of ksx) if (!enc.has(cp)) enc.set(cp, k);
  for (const [k, cp] of cp949ext) if (!enc.has(cp)) enc.set(cp, k);
  tables.cp949enc = buildTable('cp949_encode', enc, 0xFFFF);
}

// Chinese: GB 2312, GBK, GB 18030
const gb2312 = new Map();
for (const { bytes, cps } of readCharmap('GB2312'))
  if (bytes.length === 2) gb2312.set(((bytes[0] - 0x80) << 8) | (bytes[1] - 0x80), cps[0]);
tables.gb2312 = buildTable('gb2312_decode', gb2312, 0xFFFE);
const GBK_SPECIAL = new Map([[0xA1A4, 0x00B7], [0xA1AA, 0x2014], [0xA844, 0x2015]]);
const gbkext = new Map();
const gbkAll = new Map();
for (const { bytes, cps } of readCharmap('GBK')) {
  if (bytes.length !== 2) continue;
  const code = (bytes[0] << 8) | bytes[1];
  gbkAll.set(code, cps[0]);
  if (GBK_SPECIAL.has(code)) continue;
  const inGb2312 = bytes[0] >= 0xA1 && bytes[1] >= 0xA1 && gb2312.has(code & 0x7F7F);
  if (!inGb2312) gbkext.set(code, cps[0]);
}
tables.gbkext = buildTable('gbkext_decode', gbkext, 0xFFFE);
{
  const enc = new Map();
  for (const [k, cp] of gb2312) if (!enc.has(cp)) enc.set(cp, k);
  for (const [k, cp] of gbkext) if (!enc.has(cp)) enc.set(cp, k);
  tables.gbenc = buildTable('gb_encode', enc, 0xFFFF);
}
const GB18030_2005_PUA = new Map([
  [0xA6D9, 0xE78D], [0xA6DA, 0xE78E], [0xA6DB, 0xE78F], [0xA6DC, 0xE790], [0xA6DD, 0xE791], [0xA6DE, 0xE792],
  [0xA6DF, 0xE793], [0xA6EC, 0xE794], [0xA6ED, 0xE795], [0xA6F3, 0xE796], [0xFE51, 0xE816], [0xFE52, 0xE817],
  [0xFE53, 0xE818], [0xFE59, 0xE81E], [0xFE61, 0xE826], [0xFE66, 0xE82B], [0xFE67, 0xE82C], [0xFE6C, 0xE831],
  [0xFE6D, 0xE832], [0xFE76, 0xE83B], [0xFE7E, 0xE843], [0xFE90, 0xE854], [0xFE91, 0xE855], [0xFEA0, 0xE864],
]);
// glibc carries GB 18030-2022, which gives 18 two-byte codes standard
// characters in place of the private-use ones of the 2000/2005 editions
// (glibc keeps the older mappings as comments). The codecs follow the 2005
// edition: those two-byte codes map to their private-use characters again
// (GB18030_2005_PUA below), and the standard characters keep the four-byte
// codes that fill the gaps of the four-byte ranges.
const gb18030 = readCharmap('GB18030').filter((e) => e.bytes.length !== 2 || !GB18030_2005_PUA.has((e.bytes[0] << 8) | e.bytes[1]));
for (const [code, cp] of GB18030_2005_PUA) gb18030.push({ bytes: [code >> 8, code & 0xFF], cps: [cp] });
// The 2005 edition swapped one pair against the 2000 edition, which the
// codecs follow here so that the four-byte ranges stay ascending: A8BC is
// U+E7C7 and 81 35 F4 37 is U+1E3F.
for (const e of gb18030) {
  const hexb = e.bytes.map((b) => b.toString(16)).join('');
  if (hexb === 'a8bc') e.cps = [0xE7C7];
  else if (hexb === '8135f437') e.cps = [0x1E3F];
}
const gb18ext = new Map();
const fourByte = [];  // [linear index, code point] of the BMP four-byte codes
for (const { bytes, cps } of gb18030) {
  if (bytes.length === 2) {
    const code = (bytes[0] << 8) | bytes[1];
    if (!gbkAll.has(code) && cps[0] < 0x10000) gb18ext.set(code, cps[0]);
  } else if (bytes.length === 4 && bytes[0] <= 0x84 && cps[0] < 0x10000) {
    const lin = ((bytes[0] - 0x81) * 10 + (bytes[1] - 0x30)) * 1260 + (bytes[2] - 0x81) * 10 + (bytes[3] - 0x30);
    fourByte.push([lin, cps[0]]);
  }
}
tables.gb18ext = buildTable('gb18030ext_decode', gb18ext, 0xFFFE);
{
  const enc = new Map();
  for (const [k, cp] of gb18ext) if (!enc.has(cp)) enc.set(cp, k);
  tables.gb18enc = buildTable('gb18030ext_encode', enc, 0xFFFF);
}
fourByte.sort((a, b) => a[0] - b[0]);
const ranges = [];
for (const [lin, cp] of fourByte) {
  const last = ranges[ranges.length - 1];
  if (last && lin - (last.base + (last.last - last.first) + 1) === cp - (last.last + 1) && cp > last.last) last.last = cp;
  else ranges.push({ first: cp, last: cp, base: lin });
}

// Big5 and CP950
const big5 = new Map();
for (const { bytes, cps } of readCharmap('BIG5'))
  if (bytes.length === 2) big5.set((bytes[0] << 8) | bytes[1], cps[0]);
// glibc's BIG5 charmap carries Microsoft's CP950 choices for a few codes of
// the standard Big5 area; its BIG5-HKSCS charmap keeps the Big5 ones. Big5
// takes those (A145 is U+2022, A14E U+FF64 ...), and the CP950 additions
// that plain Big5 lacks (A15A, A1C3, A1C5, A1FE, A240, A27E, A2A1-A2A7,
// A3E1) are left to the CP950 extension.
const BIG5_CP950_ONLY = [0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA27E, 0xA2A1, 0xA2A2, 0xA2A3,
                         0xA2A4, 0xA2A5, 0xA2A6, 0xA2A7, 0xA3E1];
for (const code of BIG5_CP950_ONLY) big5.delete(code);
{
  const hk = new Map();
  for (const { bytes, cps } of readCharmap('BIG5-HKSCS'))
    if (bytes.length === 2 && cps.length === 1) hk.set((bytes[0] << 8) | bytes[1], cps[0]);
  for (const [code, cp] of big5) {
    const c = code >> 8, c2 = code & 0xFF;
    const hkArea = (c === 0xC6 && c2 >= 0xA1) || c === 0xC7 || c === 0xC8 || (c === 0xF9 && c2 >= 0xD6);
    if (!hkArea && hk.has(code) && hk.get(code) !== cp) big5.set(code, hk.get(code));
  }
}
tables.big5 = buildTable('big5_decode', big5, 0xFFFE);
{
  const enc = new Map();
  for (const [k, cp] of [...big5].sort((a, b) => a[0] - b[0])) if (!enc.has(cp)) enc.set(cp, k);
  tables.big5enc = buildTable('big5_encode', enc, 0xFFFF);
}
{
  // every two-byte code of the Big5 area through ICU's windows-950-2000
  const codes = [];
  for (let c = 0xA1; c <= 0xF9; c++)
    for (let c2 = 0x40; c2 <= 0xFE; c2++) if (c2 <= 0x7E || c2 >= 0xA1) codes.push((c << 8) | c2);
  const buf = Buffer.alloc(codes.length * 3);
  codes.forEach((code, i) => { buf[3 * i] = code >> 8; buf[3 * i + 1] = code & 0xFF; buf[3 * i + 2] = 0x0A; });
  const out = uconv(['-f', 'windows-950-2000', '-t', 'UTF-32BE', '--from-callback', 'substitute'], buf);
  if (out.length !== codes.length * 8) fail('uconv windows-950-2000 output out of step');
  const ext = new Map();
  codes.forEach((code, i) => {
    const cp = out.readUInt32BE(8 * i);
    if (cp === 0xFFFD || cp === 0x1A || cp >= 0x10000 || (cp >= 0xE000 && cp <= 0xF8FF)) return;
    if (big5.get(code) !== cp) ext.set(code, cp);
  });
  tables.cp950ext = buildTable('cp950ext_decode', ext, 0xFFFE);
  // encoding: the extension characters that windows-950 writes as that code
  const cpsList = [...ext.values()];
  const text = cpsList.map((cp) => String.fromCodePoint(cp) + '\n').join('');
  const back = uconv(['-f', 'UTF-8', '-t', 'windows-950-2000', '--to-callback', 'substitute'], Buffer.from(text, 'utf8'));
  const lines = [];
  for (let i = 0; i < back.length;) { const j = back.indexOf(0x0A, i); lines.push(back.subarray(i, j)); i = j + 1; }
  const enc = new Map();
  cpsList.forEach((cp, i) => {
    const b = lines[i];
    if (b.length === 2) { const code = (b[0] << 8) | b[1]; if (ext.get(code) === cp && !enc.has(cp)) enc.set(cp, code); }
  });
  tables.cp950enc = buildTable('cp950ext_encode', enc, 0xFFFF);
}

// Big5-HKSCS
const hkPairs = new Map([[0x8862, [0x00CA, 0x0304]], [0x8864, [0x00CA, 0x030C]],
                         [0x88A3, [0x00EA, 0x0304]], [0x88A5, [0x00EA, 0x030C]]]);
const hkHints = [new Uint8Array(621), new Uint8Array(60), new Uint8Array(125)];
const HINT_SPANS = [[0, 4965], [12130, 12605], [21924, 22919]];
{
  const dec = new Map();
  const encBmp = new Map();
  const encSup = new Map();
  for (const { bytes, cps } of readCharmap('BIG5-HKSCS')) {
    if (bytes.length !== 2 || cps.length !== 1) continue;
    const [c, c2] = bytes;
    const code = (c << 8) | c2;
    if (hkPairs.has(code)) continue;
    const big5First = !(c === 0xC7 || c === 0xC8 || (c === 0xC6 && c2 >= 0xA1));
    if (big5First && big5.get(code) === cps[0]) continue;
    const cp = cps[0];
    dec.set(code, cp & 0xFFFF);
    if (cp >= 0x20000) {
      const s = (c - 0x87) * 191 + (c2 - 0x40);
      const h = HINT_SPANS.findIndex(([a, b]) => s >= a && s <= b);
      if (h < 0) fail(`HKSCS code ${hex4(code)} lies outside the hint ranges`);
      const rel = s - HINT_SPANS[h][0];
      hkHints[h][rel >> 3] |= 1 << (rel & 7);
      if (!encSup.has(cp & 0xFFFF)) encSup.set(cp & 0xFFFF, code);
    } else if (cp < 0x10000) {
      if (!encBmp.has(cp)) encBmp.set(cp, code);
    }
  }
  encBmp.set(0x00CA, 0xFFFE);
  encBmp.set(0x00EA, 0xFFFE);
  tables.hkscs = buildTable('big5hkscs_decode', dec, 0xFFFE);
  tables.hkscsBmp = buildTable('big5hkscs_bmp_encode', encBmp, 0xFFFF);
  tables.hkscsSup = buildTable('big5hkscs_nonbmp_encode', encSup, 0xFFFF);
}

// Japanese
const jis0208 = new Map();
const jis0212 = new Map();
for (const { bytes, cps } of readCharmap('EUC-JP')) {
  if (bytes.length === 2 && bytes[0] >= 0xA1) jis0208.set(((bytes[0] & 0x7F) << 8) | (bytes[1] & 0x7F), cps[0]);
  else if (bytes.length === 3 && bytes[0] === 0x8F) jis0212.set(((bytes[1] & 0x7F) << 8) | (bytes[2] & 0x7F), cps[0]);
}
tables.jis0208 = buildTable('jisx0208_decode', jis0208, 0xFFFE);
tables.jis0212 = buildTable('jisx0212_decode', jis0212, 0xFFFE);
const jisCommon = new Map();
for (const [k, cp] of jis0208) if (!jisCommon.has(cp)) jisCommon.set(cp, k);
for (const [k, cp] of jis0212) if (!jisCommon.has(cp)) jisCommon.set(cp, k | 0x8000);
tables.jisenc = buildTable('jis_common_encode', jisCommon, 0xFFFF);

function sjisOf(row, cell) {
  const k = row - 0x21;
  const c2p = cell - 0x21 + (k & 1 ? 0x5E : 0);
  const b1 = (k >> 1) < 0x1F ? (k >> 1) + 0x81 : (k >> 1) + 0xC1;
  return (b1 << 8) | (c2p < 0x3F ? c2p + 0x40 : c2p + 0x41);
}
{
  const sjis0208 = new Map();
  for (const [k, cp] of jis0208) sjis0208.set(sjisOf(k >> 8, k & 0xFF), cp);
  // glibc's WINDOWS-31J lists neither the NEC row 13 duplicates nor the
  // NEC-selected IBM extensions (rows ED and EE): every two-byte code goes
  // through ICU's windows-932 instead.
  const ext = new Map();
  const all = [];
  const codes = [];
  for (let c = 0x81; c <= 0xFC; c++) {
    if ((c >= 0xA0 && c <= 0xDF) || (c >= 0xF0 && c <= 0xF9)) continue;  // single bytes; the computed user area
    for (let c2 = 0x40; c2 <= 0xFC; c2++) if (c2 !== 0x7F) codes.push((c << 8) | c2);
  }
  const buf = Buffer.alloc(codes.length * 3);
  codes.forEach((code, i) => { buf[3 * i] = code >> 8; buf[3 * i + 1] = code & 0xFF; buf[3 * i + 2] = 0x0A; });
  const dec = uconv(['-f', 'windows-932', '-t', 'UTF-32BE', '--from-callback', 'substitute'], buf);
  if (dec.length !== codes.length * 8) fail('uconv windows-932 output out of step');
  codes.forEach((code, i) => {
    const cp = dec.readUInt32BE(8 * i);
    if (cp === 0xFFFD || cp === 0x1A || cp < 0x80 || cp >= 0x10000) return;
    all.push([code, cp]);
    if (sjis0208.get(code) !== cp) ext.set(code, cp);
  });
  tables.cp932ext = buildTable('cp932ext_decode', ext, 0xFFFE);
  // encoding: the code windows-932 writes for each character, where that
  // differs from the JIS X 0208 code in Shift_JIS form
  const cpsList = [...new Set(all.map(([, cp]) => cp))].sort((a, b) => a - b);
  const text = cpsList.map((cp) => String.fromCodePoint(cp) + '\n').join('');
  const back = uconv(['-f', 'UTF-8', '-t', 'windows-932', '--to-callback', 'substitute'], Buffer.from(text, 'utf8'));
  const lines = [];
  for (let i = 0; i < back.length;) { const j = back.indexOf(0x0A, i); lines.push(back.subarray(i, j)); i = j + 1; }
  if (lines.length !== cpsList.length) fail('uconv windows-932 output out of step');
  const enc = new Map();
  cpsList.forEach((cp, i) => {
    const b = lines[i];
    if (b.length !== 2) return;
    const code = (b[0] << 8) | b[1];
    const viaJis = jisCommon.has(cp) && !(jisCommon.get(cp) & 0x8000) ? sjisOf(jisCommon.get(cp) >> 8, jisCommon.get(cp) & 0xFF) : -1;
    if (code !== viaJis) enc.set(cp, code);
  });
  tables.cp932enc = buildTable('cp932ext_encode', enc, 0xFFFF);
}

// JIS X 0213:2004 (EUC form: two bytes plane 1, 0x8F and two bytes plane 2)
{
  const p1 = new Map(), p1sup = new Map(), p2 = new Map(), p2sup = new Map(), pairs = new Map();
  const bmpEnc = new Map(), supEnc = new Map();
  const pairEnc = [];
  for (const { bytes, cps } of readCharmap('EUC-JISX0213')) {
    let plane, key;
    if (bytes.length === 2 && bytes[0] >= 0xA1) { plane = 1; key = ((bytes[0] & 0x7F) << 8) | (bytes[1] & 0x7F); }
    else if (bytes.length === 3 && bytes[0] === 0x8F) { plane = 2; key = ((bytes[1] & 0x7F) << 8) | (bytes[2] & 0x7F); }
    else continue;
    if (cps.length === 2) {
      pairs.set(key, (cps[0] << 16) | cps[1]);
      pairEnc.push([((cps[0] << 16) | cps[1]) >>> 0, key]);
      continue;
    }
    const cp = cps[0];
    if (plane === 1 && jis0208.get(key) === cp) continue;
    if (plane === 1 && key === 0x2140) continue;
    if (cp >= 0x20000) (plane === 1 ? p1sup : p2sup).set(key, cp & 0xFFFF);
    else (plane === 1 ? p1 : p2).set(key, cp);
    const code = plane === 2 ? key | 0x8000 : key;
    if (cp >= 0x20000) { if (!supEnc.has(cp & 0xFFFF)) supEnc.set(cp & 0xFFFF, code); }
    else if (!bmpEnc.has(cp)) bmpEnc.set(cp, code);
  }
  // a base character that may combine: marked, and its lone code in the pair table
  for (const [pk] of pairEnc) {
    const base = pk >>> 16;
    if (bmpEnc.get(base) === 0xFFFE) continue;
    let alone = bmpEnc.get(base);
    if (alone === undefined) {
      const jc = jisCommon.get(base);
      alone = jc !== undefined && !(jc & 0x8000) ? jc : undefined;
    }
    if (alone === undefined) fail(`pair base ${hex4(base)} has no code of its own`);
    pairEnc.push([(base << 16) >>> 0, alone]);
    bmpEnc.set(base, 0xFFFE);
  }
  pairEnc.sort((a, b) => a[0] - b[0]);
  tables.jisx0213p1 = buildTable('jisx0213_1_bmp_decode', p1, 0xFFFE);
  tables.jisx0213p1sup = buildTable('jisx0213_1_emp_decode', p1sup, 0xFFFE);
  tables.jisx0213p2 = buildTable('jisx0213_2_bmp_decode', p2, 0xFFFE);
  tables.jisx0213p2sup = buildTable('jisx0213_2_emp_decode', p2sup, 0xFFFE);
  tables.jisx0213bmpEnc = buildTable('jisx0213_bmp_encode', bmpEnc, 0xFFFF);
  tables.jisx0213supEnc = buildTable('jisx0213_emp_encode', supEnc, 0xFFFF);
  // the size of the pair table's value array: the spans of its rows
  const spans = new Map();
  for (const k of pairs.keys()) {
    const r = spans.get(k >> 8) || [255, 0];
    spans.set(k >> 8, [Math.min(r[0], k & 0xFF), Math.max(r[1], k & 0xFF)]);
  }
  let entries = 0;
  for (const [lo, hi] of spans.values()) entries += hi - lo + 1;
  tables.jisx0213pairDec = { name: 'jisx0213_pair_decode', pairs, entries };
  tables.jisx0213pairEnc = pairEnc;
}

// ---- the checks -------------------------------------------------------------
// [entries, mapped] of every table, as the codecs' documentation gives them.
const EXPECTED = {
  ksx1001: [8264, 8226], cp949ext: [9650, 8822], big5: [16702, 13710], cp950ext: [224, 53],
  hkscs: [6219, 4937], jis0208: [6956, 6879], jis0212: [6179, 6067], cp932ext: [969, 933],
  jisx0213p1: [2197, 1880], jisx0213p1sup: [340, 26], jisx0213p2: [2425, 2159],
  jisx0213p2sup: [2053, 277], gb2312: [7482, 7445], gbkext: [14531, 14348], gb18ext: [2729, 2149],
  cp949enc: [33133, 17048], big5enc: [21764, 13706], cp950enc: [581, 47], hkscsBmp: [26401, 3242],
  hkscsSup: [29306, 1693], jisenc: [22016, 12946], cp932enc: [9686, 454],
  jisx0213bmpEnc: [27287, 4018], jisx0213supEnc: [8787, 303], gbenc: [23231, 21792], gb18enc: [3227, 2149],
};
const diffs = [];
for (const [key, [entries, mapped]] of Object.entries(EXPECTED)) {
  const t = tables[key];
  if (t.values.length !== entries || t.mapped !== mapped)
    diffs.push(`${t.name}: ${t.values.length} entries, ${t.mapped} mapped (documented ${entries}, ${mapped}); ` +
               (/cp95|cp932/.test(key) ? 'ICU' : 'the glibc charmap') + ' holds another edition');
}
if (tables.jisx0213pairDec.entries !== 49)
  diffs.push(`jisx0213_pair_decode: ${tables.jisx0213pairDec.entries} entries (documented 49)`);
if (tables.jisx0213pairEnc.length !== 46)
  diffs.push(`jisx0213_pair_encode: ${tables.jisx0213pairEnc.length} entries (documented 46)`);
const r0 = ranges[0], rl = ranges[ranges.length - 1];
if (ranges.length !== 206 || r0.first !== 0x80 || r0.last !== 0xA3 || r0.base !== 0 ||
    rl.first !== 0xFFE6 || rl.last !== 0xFFFF || rl.base !== 39394)
  diffs.push(`gb18030 ranges: ${ranges.length} from (${hex4(r0.first)}, ${hex4(r0.last)}, ${r0.base}) to ` +
             `(${hex4(rl.first)}, ${hex4(rl.last)}, ${rl.base}) (documented 206 from (0x0080, 0x00A3, 0) to (0xFFE6, 0xFFFF, 39394))`);
// the four-byte index must reach exactly 39420
if (rl.base + (rl.last - rl.first) + 1 !== 39420) fail('the GB 18030 four-byte BMP ranges do not end at 39420');

// ---- output -----------------------------------------------------------------
function arr(type, name, vals, perLine, fmt) {
  const lines = [];
  for (let i = 0; i < vals.length; i += perLine) lines.push('    ' + vals.slice(i, i + perLine).map(fmt).join(', ') + ',');
  return `const ${type} ${name}[${Math.max(vals.length, 1)}] = {\n${lines.join('\n') || '    0,'}\n};\n`;
}
let out = '// Generated by tools/gen-cjk/cjk.js from the glibc charmaps and ICU 72. Do not edit.\n' +
          '// clang-format off\n';
for (const key of Object.keys(EXPECTED)) {
  const t = tables[key];
  // index entries: offset, bottom, top, present
  out += `const CjkIndexEntry ${t.name}_index[256] = {\n` +
    t.index.map(([o, b, tp, p]) => `    {${o}, ${b}, ${tp}, ${p}},`).join('\n') + '\n};\n';
  out += arr('uint16_t', t.name + '_values', t.values, 12, hex4);
  out += `const CjkMap ${t.name} = {${t.name}_index, ${t.name}_values, ${t.values.length}};\n\n`;
}
{
  const pd = [...tables.jisx0213pairDec.pairs].map(([k, v]) => [k, v >>> 0]);
  const byKey = new Map(pd);
  const firsts = new Map();
  for (const [k] of pd) { const k1 = k >> 8; if (!firsts.has(k1)) firsts.set(k1, []); firsts.get(k1).push(k & 0xFF); }
  const index = [], vals = [];
  for (let k1 = 0; k1 < 256; k1++) {
    const row = firsts.get(k1);
    if (!row) { index.push([0, 0, 0, 0]); continue; }
    const b = Math.min(...row), tp = Math.max(...row);
    index.push([vals.length, b, tp, 1]);
    for (let k2 = b; k2 <= tp; k2++) vals.push(byKey.has((k1 << 8) | k2) ? byKey.get((k1 << 8) | k2) : 0xFFFE);
  }
  out += 'const CjkIndexEntry jisx0213_pair_decode_index[256] = {\n' +
    index.map(([o, b, tp, p]) => `    {${o}, ${b}, ${tp}, ${p}},`).join('\n') + '\n};\n';
  out += arr('uint32_t', 'jisx0213_pair_decode_values', vals, 6, (v) => '0x' + v.toString(16).toUpperCase().padStart(8, '0'));
  out += `const CjkPairMap jisx0213_pair_decode = {jisx0213_pair_decode_index, jisx0213_pair_decode_values, ${vals.length}};\n\n`;
  const pe = tables.jisx0213pairEnc;
  out += `const CjkPairCode jisx0213_pair_encode[${pe.length}] = {\n` +
    pe.map(([k, c]) => `    {0x${k.toString(16).toUpperCase().padStart(8, '0')}, ${hex4(c)}},`).join('\n') + '\n};\n';
  out += `const uint32_t jisx0213_pair_encode_count = ${pe.length};\n\n`;
}
out += `const Gb18030Range gb18030_ranges[${ranges.length + 1}] = {\n` +
  ranges.map((r) => `    {${hex4(r.first)}, ${hex4(r.last)}, ${r.base}},`).join('\n') +
  `\n    {0, 0, 39420},\n};\n`;
out += `const uint32_t gb18030_range_count = ${ranges.length};\n\n`;
hkHints.forEach((h, i) => { out += arr('uint8_t', `hkscs_hint${i}`, [...h], 16, (v) => '0x' + v.toString(16).toUpperCase().padStart(2, '0')); });
out += '// clang-format on\n';
fs.writeFileSync(path.join(outDir, 'cjk_tables_data.inc'), out);

// the differences list: a changed list fails the run
const diffPath = path.join(__dirname, 'differences.txt');
const diffText = diffs.concat(notes).map((l) => l + '\n').join('');
const old = fs.existsSync(diffPath) ? fs.readFileSync(diffPath, 'utf8') : null;
fs.writeFileSync(diffPath, diffText);
for (const [key] of Object.entries(EXPECTED)) {
  const t = tables[key];
  console.log(`${t.name}: ${t.values.length} entries, ${t.mapped} mapped`);
}
console.log(`gb18030 ranges: ${ranges.length}; pairs ${tables.jisx0213pairDec.entries}/${tables.jisx0213pairEnc.length}`);
if (old !== null && old !== diffText) fail('the differences list changed; see tools/gen-cjk/differences.txt');
