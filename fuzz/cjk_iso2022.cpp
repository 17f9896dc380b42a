// The iso2022 CJK decoders, one run against chunked runs (fuzz/cjk_fuzz.h).
#include "fuzz/cjk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const dz::CodecKind kKinds[] = {dz::CodecKind::Iso2022Kr, dz::CodecKind::Iso2022Jp, dz::CodecKind::Iso2022Jp1, dz::CodecKind::Iso2022Jp2, dz::CodecKind::Iso2022Jp2004, dz::CodecKind::Iso2022Jp3, dz::CodecKind::Iso2022JpExt};
    return cjk_fuzz::drive(kKinds, sizeof kKinds / sizeof kKinds[0], data, size);
}
