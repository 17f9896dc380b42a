// The shared driver of the CJK decoder targets: the first byte picks one of
// the target's codecs and the chunk size; the rest is decoded by the charset
// step functions in one run and again in chunks with the pending tail
// carried over, as the incremental decoder does. Every step must stay
// inside the input and give code points up to U+10FFFF, and the two runs
// must give the same text (invalid sequences become U+FFFD in both).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "modules/codecs/cjk_engine.h"

namespace cjk_fuzz {

using dz::CodecKind;
using dz::CodecState;
using dz::DecodeStep;
using dz::StepKind;

// Decodes in[0..n) from `st`; with `partial`, stops before an incomplete
// sequence and returns its start, else returns n.
inline size_t run(CodecKind k, CodecState& st, const uint8_t* in, size_t n, bool partial,
                  std::vector<uint32_t>& out) {
    size_t p = 0;
    while (p < n) {
        DecodeStep s = dz::cjk_decode_step(k, st, in + p, n - p);
        switch (s.kind()) {
        case StepKind::Char:
        case StepKind::Pair:
            if (s.len() == 0 || s.len() > n - p) dz::fuzz::invariant_failed("a step beyond its input");
            if (s.c1() > 0x10FFFF || s.c2() > 0x10FFFF) dz::fuzz::invariant_failed("a code point beyond U+10FFFF");
            out.push_back(s.c1());
            if (s.kind() == StepKind::Pair) out.push_back(s.c2());
            p += s.len();
            break;
        case StepKind::Skip:
            if (s.len() == 0 || s.len() > n - p) dz::fuzz::invariant_failed("a skip beyond its input");
            p += s.len();
            break;
        case StepKind::Incomplete:
            if (partial) return p;
            out.push_back(0xFFFD);
            return n;
        case StepKind::Invalid:
            if (s.len() == 0 || s.len() > n - p) dz::fuzz::invariant_failed("an invalid length beyond the input");
            out.push_back(0xFFFD);
            p += s.len();
            break;
        default: dz::fuzz::invariant_failed("a decoding step reported bytes");
        }
    }
    return n;
}

inline int drive(const CodecKind* kinds, size_t count, const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const CodecKind k = kinds[data[0] % count];
    const size_t chunk = 1 + (data[0] >> 4);
    data++, size--;
    std::vector<uint32_t> whole, parts;
    CodecState st = dz::init_codec_state(k, true);
    run(k, st, data, size, false, whole);
    CodecState cs = dz::init_codec_state(k, true);
    std::vector<uint8_t> work;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t take = size - at < chunk ? size - at : chunk;
        work.insert(work.end(), data + at, data + at + take);
        size_t used = run(k, cs, work.data(), work.size(), true, parts);
        work.erase(work.begin(), work.begin() + long(used));
        if (work.size() > 16) return 0;  // an escape scan longer than the pending limit
    }
    if (!work.empty()) run(k, cs, work.data(), work.size(), false, parts);
    if (whole != parts) dz::fuzz::invariant_failed("chunked decoding differs from one run");
    return 0;
}

}  // namespace cjk_fuzz
