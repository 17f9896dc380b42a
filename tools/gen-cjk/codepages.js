// Writes the single-byte code page codecs of Lib/encodings, one module per
// page over _charmap.make_codec, from the glibc charmaps (Debian `locales`
// 2.36-9+deb12u15, /usr/share/i18n/charmaps/*.gz) or, for the pages glibc
// has no charmap of, from ICU 72.1's converters through `uconv`
// (Debian `icu-devtools` 72.1-3+deb12u1).
//   node tools/gen-cjk/codepages.js [--update]
//
// Besides the modules it writes:
//   tests/programs/codepages/every_byte.out  what the test program must
//       print for every page, made from the source tables (never from
//       running the interpreter);
//   tools/gen-cjk/codepages-iconv.txt  every byte where a page differs from
//       glibc `iconv`, with the reason. Every byte of every page is decoded
//       by iconv and the character encoded back. The run fails when the list
//       it finds differs from the committed one (rerun with --update after
//       checking the change), or when a difference has no reason below.
//
// The output is deterministic; a build needs none of this (the output is
// committed).
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { execFileSync, spawnSync } = require('child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const CHARMAPS = '/usr/share/i18n/charmaps';
const update = process.argv.includes('--update');
const fail = (msg) => { console.error('codepages: ' + msg); process.exit(1); };
const hex2 = (b) => b.toString(16).toUpperCase().padStart(2, '0');
const hex4 = (c) => c.toString(16).toUpperCase().padStart(4, '0');

// Every page: module name, source (glibc charmap or ICU converter), the
// name glibc iconv knows it by, the group it is listed under in the test
// program, and the first line of the module's doc.
const PAGES = [
  // EBCDIC
  ['cp037', { glibc: 'IBM037' }, 'IBM037', 'ebcdic', 'IBM EBCDIC for the USA, Canada, the Netherlands and Portugal'],
  ['cp273', { glibc: 'IBM273' }, 'IBM273', 'ebcdic', 'IBM EBCDIC for Germany and Austria'],
  ['cp424', { glibc: 'IBM424' }, 'IBM424', 'ebcdic', 'IBM EBCDIC Hebrew'],
  ['cp500', { glibc: 'IBM500' }, 'IBM500', 'ebcdic', 'IBM EBCDIC International (Belgium, Switzerland)'],
  ['cp875', { glibc: 'IBM875' }, 'IBM875', 'ebcdic', 'IBM EBCDIC Greek'],
  ['cp1026', { glibc: 'IBM1026' }, 'IBM1026', 'ebcdic', 'IBM EBCDIC Turkish (Latin-5)'],
  ['cp1140', { icu: 'ibm-1140_P100-1997' }, 'IBM1140', 'ebcdic', 'IBM EBCDIC US/Canada with the euro sign'],
  // PC (DOS) code pages
  ['cp437', { glibc: 'IBM437' }, 'IBM437', 'dos', 'the original IBM PC code page: ASCII, then accented letters,\nbox drawing, Greek and mathematical symbols'],
  ['cp720', { icu: 'ibm-720_P100-1997' }, null, 'dos', 'DOS Arabic'],
  ['cp737', { glibc: 'CP737' }, 'CP737', 'dos', 'DOS Greek'],
  ['cp775', { glibc: 'CP775' }, 'CP775', 'dos', 'DOS Baltic'],
  ['cp850', { glibc: 'IBM850' }, 'IBM850', 'dos', 'DOS Western European'],
  ['cp852', { glibc: 'IBM852' }, 'IBM852', 'dos', 'DOS Central and Eastern European'],
  ['cp855', { glibc: 'IBM855' }, 'IBM855', 'dos', 'DOS Cyrillic (Bulgarian, Belarusian, Macedonian, Russian, Serbian)'],
  ['cp856', { glibc: 'IBM856' }, 'IBM856', 'dos', 'DOS Hebrew (IBM)'],
  ['cp857', { glibc: 'IBM857' }, 'IBM857', 'dos', 'DOS Turkish'],
  ['cp858', { glibc: 'IBM858' }, 'IBM858', 'dos', 'DOS Western European with the euro sign'],
  ['cp860', { glibc: 'IBM860' }, 'IBM860', 'dos', 'DOS Portuguese'],
  ['cp861', { glibc: 'IBM861' }, 'IBM861', 'dos', 'DOS Icelandic'],
  ['cp862', { glibc: 'IBM862' }, 'IBM862', 'dos', 'DOS Hebrew'],
  ['cp863', { glibc: 'IBM863' }, 'IBM863', 'dos', 'DOS Canadian French'],
  ['cp864', { glibc: 'IBM864' }, 'IBM864', 'dos', 'DOS Arabic (IBM)'],
  ['cp865', { glibc: 'IBM865' }, 'IBM865', 'dos', 'DOS Danish and Norwegian'],
  ['cp866', { glibc: 'IBM866' }, 'IBM866', 'dos', 'DOS Russian'],
  ['cp869', { glibc: 'IBM869' }, 'IBM869', 'dos', 'DOS Greek 2'],
  ['cp1125', { glibc: 'CP1125' }, 'CP1125', 'dos', 'DOS Ukrainian'],
  // Windows code pages
  ['cp874', { glibc: 'IBM874' }, 'CP874', 'windows', 'Windows Thai'],
  ['cp1250', { glibc: 'CP1250' }, 'CP1250', 'windows', 'Windows Central and Eastern European'],
  ['cp1251', { glibc: 'CP1251' }, 'CP1251', 'windows', 'Windows Cyrillic'],
  ['cp1252', { glibc: 'CP1252' }, 'CP1252', 'windows', 'Windows Western European'],
  ['cp1253', { glibc: 'CP1253' }, 'CP1253', 'windows', 'Windows Greek'],
  ['cp1254', { glibc: 'CP1254' }, 'CP1254', 'windows', 'Windows Turkish'],
  ['cp1255', { glibc: 'CP1255' }, 'CP1255', 'windows', 'Windows Hebrew'],
  ['cp1256', { glibc: 'CP1256' }, 'CP1256', 'windows', 'Windows Arabic'],
  ['cp1257', { glibc: 'CP1257' }, 'CP1257', 'windows', 'Windows Baltic'],
  ['cp1258', { glibc: 'CP1258' }, 'CP1258', 'windows', 'Windows Vietnamese'],
  ['cp1006', { icu: 'ibm-1006_P100-1995' }, null, 'windows', 'IBM Urdu'],
  // ISO 8859
  ['iso8859_2', { glibc: 'ISO-8859-2' }, 'ISO-8859-2', 'iso8859', 'ISO 8859-2 (Latin-2, Central and Eastern European)'],
  ['iso8859_3', { glibc: 'ISO-8859-3' }, 'ISO-8859-3', 'iso8859', 'ISO 8859-3 (Latin-3, South European and Esperanto)'],
  ['iso8859_4', { glibc: 'ISO-8859-4' }, 'ISO-8859-4', 'iso8859', 'ISO 8859-4 (Latin-4, North European)'],
  ['iso8859_5', { glibc: 'ISO-8859-5' }, 'ISO-8859-5', 'iso8859', 'ISO 8859-5 (Latin/Cyrillic)'],
  ['iso8859_6', { glibc: 'ISO-8859-6' }, 'ISO-8859-6', 'iso8859', 'ISO 8859-6 (Latin/Arabic)'],
  ['iso8859_7', { glibc: 'ISO-8859-7' }, 'ISO-8859-7', 'iso8859', 'ISO 8859-7 (Latin/Greek)'],
  ['iso8859_8', { glibc: 'ISO-8859-8' }, 'ISO-8859-8', 'iso8859', 'ISO 8859-8 (Latin/Hebrew)'],
  ['iso8859_9', { glibc: 'ISO-8859-9' }, 'ISO-8859-9', 'iso8859', 'ISO 8859-9 (Latin-5, Turkish)'],
  ['iso8859_10', { glibc: 'ISO-8859-10' }, 'ISO-8859-10', 'iso8859', 'ISO 8859-10 (Latin-6, Nordic)'],
  ['iso8859_11', { glibc: 'ISO-8859-11' }, 'ISO-8859-11', 'iso8859', 'ISO 8859-11 (Latin/Thai)'],
  ['iso8859_13', { glibc: 'ISO-8859-13' }, 'ISO-8859-13', 'iso8859', 'ISO 8859-13 (Latin-7, Baltic Rim)'],
  ['iso8859_14', { glibc: 'ISO-8859-14' }, 'ISO-8859-14', 'iso8859', 'ISO 8859-14 (Latin-8, Celtic)'],
  ['iso8859_15', { glibc: 'ISO-8859-15' }, 'ISO-8859-15', 'iso8859', 'ISO 8859-15 (Latin-9): Latin-1 with the euro sign and seven\nother letters in place of eight little-used symbols'],
  ['iso8859_16', { glibc: 'ISO-8859-16' }, 'ISO-8859-16', 'iso8859', 'ISO 8859-16 (Latin-10, South-Eastern European)'],
  // Cyrillic pages of their own
  ['koi8_r', { glibc: 'KOI8-R' }, 'KOI8-R', 'cyrillic', 'KOI8-R (Russian)'],
  ['koi8_t', { glibc: 'KOI8-T' }, 'KOI8-T', 'cyrillic', 'KOI8-T (Tajik)'],
  ['koi8_u', { glibc: 'KOI8-U' }, 'KOI8-U', 'cyrillic', 'KOI8-U (Ukrainian)'],
  ['kz1048', { glibc: 'RK1048' }, 'RK1048', 'cyrillic', 'KZ-1048 (Kazakh)'],
  ['ptcp154', { glibc: 'PT154' }, 'PT154', 'cyrillic', 'PT154 (Cyrillic Asian: Kazakh and other languages)'],
  // Macintosh
  ['mac_cyrillic', { glibc: 'MAC-CYRILLIC' }, 'MAC-CYRILLIC', 'mac', 'Mac OS Cyrillic'],
  ['mac_greek', { icu: 'macos-6_2-10.4' }, null, 'mac', 'Mac OS Greek'],
  ['mac_iceland', { glibc: 'MAC-IS' }, 'MAC-IS', 'mac', 'Mac OS Icelandic'],
  ['mac_latin2', { glibc: 'MAC-CENTRALEUROPE' }, 'MAC-CENTRALEUROPE', 'mac', 'Mac OS Central European'],
  ['mac_roman', { glibc: 'MACINTOSH' }, 'MACINTOSH', 'mac', 'Mac OS Roman (Western European)'],
  ['mac_turkish', { icu: 'macos-35-10.2' }, null, 'mac', 'Mac OS Turkish'],
  // Others
  ['tis_620', { glibc: 'TIS-620' }, 'TIS-620', 'other', 'TIS-620 (Thai)'],
  ['hp_roman8', { glibc: 'HP-ROMAN8' }, 'HP-ROMAN8', 'other', 'HP Roman-8 (Western European)'],
];

// Changes made to a source table, byte -> code point (null: undefined).
// Each entry says why.
const CHANGES = {
  // ICU's table is IBM's PC-data form, which moves three ASCII controls
  // (0x1A holds U+001C, 0x1C holds U+007F, 0x7F holds U+001A). Code page
  // 720 as Windows and DOS use it keeps ASCII in 0x00-0x7F.
  cp720: { 0x1a: 0x1a, 0x1c: 0x1c, 0x7f: 0x7f },
};

// Reasons for the differences from glibc iconv, per page. A page that
// differs without a reason here fails the run.
const ICONV_REASONS = {
  cp720: 'glibc iconv has no converter for this page; the table comes from ICU',
  cp1006: 'glibc iconv has no converter for this page; the table comes from ICU',
  // glibc's charmap holds the edition before Ukrainian was merged in (0xA2
  // CENT SIGN); its iconv module has the later one (0xA2 CAPITAL GHE WITH
  // UPTURN, whose small letter both have at 0xB6). The charmap is the source.
  mac_cyrillic: 'the glibc charmap and glibc iconv hold different editions of 0xA2',
  mac_greek: 'glibc iconv has no converter for this page; the table comes from ICU',
  mac_turkish: 'glibc iconv has no converter for this page; the table comes from ICU',
};

function readGlibc(file) {
  const text = zlib.gunzipSync(fs.readFileSync(path.join(CHARMAPS, file + '.gz'))).toString('latin1');
  const table = new Array(256).fill(null);
  let inWidth = false;
  for (const line of text.split('\n')) {
    if (/^WIDTH/.test(line)) inWidth = true;
    if (/^END WIDTH/.test(line)) inWidth = false;
    if (inWidth) continue;
    const m = /^<U([0-9A-Fa-f]{4,8})>\s+\/x([0-9a-fA-F]{2})(\s|$)/.exec(line);
    if (!m) continue;
    const b = parseInt(m[2], 16), cp = parseInt(m[1], 16);
    if (table[b] !== null) fail(`${file}: byte 0x${hex2(b)} is listed twice`);
    table[b] = cp;
  }
  return table;
}

// Decodes one byte with a converter; null when the converter refuses it.
function convertByte(cmd, args, b) {
  const r = spawnSync(cmd, args, { input: Buffer.from([b]) });
  if (r.status !== 0 || r.stdout.length !== 4) return null;
  return r.stdout.readUInt32BE(0);
}

function readIcu(conv) {
  const table = new Array(256);
  for (let b = 0; b < 256; b++) {
    table[b] = convertByte('uconv', ['--from-callback', 'stop', '--no-fallback', '-f', conv, '-t', 'UTF-32BE'], b);
  }
  return table;
}

// The bytes where a page differs from glibc iconv, each "0xNN ...". The
// defined bytes go through iconv in one piece each way; only when that does
// not give the table back is each byte converted on its own.
function iconvDifferences(name, table, iconvName) {
  if (iconvName === null) return ['no iconv converter'];
  const out = [];
  const show = (c) => c === null ? '----' : 'U+' + hex4(c);
  const utf32 = (cps) => {
    const buf = Buffer.alloc(cps.length * 4);
    cps.forEach((c, i) => buf.writeUInt32BE(c, i * 4));
    return buf;
  };
  const defined = [];
  for (let b = 0; b < 256; b++) if (table[b] !== null) defined.push(b);
  const cps = defined.map((b) => table[b]);
  const dec = spawnSync('iconv', ['-f', iconvName, '-t', 'UTF-32BE'], { input: Buffer.from(defined) });
  const enc = spawnSync('iconv', ['-f', 'UTF-32BE', '-t', iconvName], { input: utf32(cps) });
  const whole = dec.status === 0 && dec.stdout.equals(utf32(cps)) &&
    enc.status === 0 && enc.stdout.equals(Buffer.from(defined));
  for (let b = 0; b < 256; b++) {
    if (whole && table[b] !== null) continue;
    const got = convertByte('iconv', ['-f', iconvName, '-t', 'UTF-32BE'], b);
    if (got !== table[b]) {
      out.push(`0x${hex2(b)} decodes ${show(table[b])}, iconv ${show(got)}`);
      continue;
    }
    if (got === null) continue;
    const r = spawnSync('iconv', ['-f', 'UTF-32BE', '-t', iconvName], { input: utf32([got]) });
    if (r.status !== 0 || r.stdout.length !== 1 || r.stdout[0] !== b) {
      out.push(`0x${hex2(b)} U+${hex4(got)}: iconv encodes it as ${r.status === 0 ? r.stdout.toString('hex') : 'an error'}`);
    }
  }
  return out;
}

// A str literal of Python source for characters lo..hi-1 of a table.
function pyChars(table, lo, hi) {
  let s = '';
  for (let b = lo; b < hi; b++) {
    const c = table[b];
    if (c === null) s += '\\ufffe';
    else if (c === 0x22 || c === 0x5c) s += '\\' + String.fromCharCode(c);
    else if (c >= 0x20 && c < 0x7f) s += String.fromCharCode(c);
    else if (c < 0x100) s += '\\x' + c.toString(16).padStart(2, '0');
    else if (c < 0x10000) s += '\\u' + c.toString(16).padStart(4, '0');
    else s += '\\U' + c.toString(16).padStart(8, '0');
  }
  return '"' + s + '"';
}

function moduleText(name, title, table, sourceNote) {
  const asciiLow = table.slice(0, 0x80).every((c, b) => c === b);
  const lines = [];
  // The doc, wrapped at 76 columns.
  const words = `"""The ${name} codec: ${title.replace(/\n/g, ' ')}."""`.split(' ');
  let line = '';
  for (const w of words) {
    if (line && line.length + 1 + w.length > 76) { lines.push(line); line = w; }
    else line = line ? line + ' ' + w : w;
  }
  lines.push(line);
  lines.push('');
  lines.push('# Generated by tools/gen-cjk/codepages.js (do not edit) from');
  lines.push(`# ${sourceNote}.`);
  lines.push('');
  lines.push('from ._charmap import make_codec');
  lines.push('');
  lines.push('# The character of each byte; U+FFFE marks a byte the page leaves');
  lines.push('# undefined.');
  lines.push('decoding_table = (');
  let first = 0;
  if (asciiLow) {
    lines.push('    "".join(map(chr, range(0x80))) +  # 0x00-0x7F: ASCII');
    first = 0x80;
  }
  for (let row = first; row < 256; row += 16) {
    lines.push(`    ${pyChars(table, row, row + 16)}  # 0x${hex2(row)}`);
  }
  lines.push(')');
  lines.push('');
  const label = name.replace(/_/g, '-');
  lines.push('(Codec, IncrementalEncoder, IncrementalDecoder, StreamWriter, StreamReader,');
  lines.push(` getregentry, encoding_table) = make_codec("${label}", decoding_table)`);
  return lines.join('\n') + '\n';
}

// What tests/programs/codepages/every_byte.py prints for one page: the codec's
// name, then sixteen rows of sixteen cells, each the code point a byte
// decodes to ("----" for an undefined byte), and a last line from the
// whole-table round trip.
function expectedOutput(name, table) {
  const lines = [`${name} ${name.replace(/_/g, '-')}`];
  for (let row = 0; row < 256; row += 16) {
    const cells = [];
    for (let b = row; b < row + 16; b++) cells.push(table[b] === null ? '----' : hex4(table[b]));
    lines.push(`${hex2(row)} ${cells.join(' ')}`);
  }
  const undefinedCount = table.filter((c) => c === null).length;
  lines.push(`round trip ${256 - undefinedCount} bytes, ${undefinedCount} undefined`);
  return lines;
}

const groups = new Map();
const diffLines = [];
const problems = [];
for (const [name, source, iconvName, group, title] of PAGES) {
  let table, note;
  if (source.glibc) {
    table = readGlibc(source.glibc);
    note = `the glibc charmap ${source.glibc}`;
  } else {
    table = readIcu(source.icu);
    note = `ICU's converter ${source.icu}`;
  }
  const changes = CHANGES[name];
  if (changes) {
    for (const [b, cp] of Object.entries(changes)) table[Number(b)] = cp;
    note += ' with changes';
  }
  // Each character must come from one byte only: the encoding table is
  // the inverse of the decoding table.
  const seen = new Map();
  table.forEach((c, b) => {
    if (c === null) return;
    if (c === 0xfffe || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) fail(`${name}: byte 0x${hex2(b)} maps to ${hex4(c)}`);
    if (seen.has(c)) fail(`${name}: U+${hex4(c)} comes from 0x${hex2(seen.get(c))} and 0x${hex2(b)}`);
    seen.set(c, b);
  });
  fs.writeFileSync(path.join(ROOT, 'Lib', 'encodings', name + '.py'), moduleText(name, title, table, note));
  if (!groups.has(group)) groups.set(group, []);
  groups.get(group).push(...expectedOutput(name, table));

  const diffs = iconvDifferences(name, table, iconvName);
  if (diffs.length) {
    if (!ICONV_REASONS[name]) problems.push(`${name} differs from iconv with no reason given: ${diffs.join('; ')}`);
    diffLines.push(`${name}: ${ICONV_REASONS[name] || '(no reason)'}`);
    for (const d of diffs) diffLines.push('  ' + d);
  }
}

const testDir = path.join(ROOT, 'tests', 'programs', 'codepages');
fs.mkdirSync(testDir, { recursive: true });
// One program checks every page, group after group in the order of PAGES.
const expected = [];
for (const lines of groups.values()) expected.push(...lines);
fs.writeFileSync(path.join(testDir, 'every_byte.out'), expected.join('\n') + '\n');

const diffFile = path.join(__dirname, 'codepages-iconv.txt');
const diffText = '# Where the code pages differ from glibc iconv (written by codepages.js).\n' +
  diffLines.join('\n') + '\n';
const old = fs.existsSync(diffFile) ? fs.readFileSync(diffFile, 'utf8') : null;
if (old !== diffText) {
  if (update || old === null) fs.writeFileSync(diffFile, diffText);
  else problems.push(`the differences from iconv changed (see ${diffFile} after --update):\n` + diffText);
}
if (problems.length) fail(problems.join('\n'));
