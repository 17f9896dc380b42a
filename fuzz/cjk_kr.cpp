// The kr CJK decoders, one run against chunked runs (fuzz/cjk_fuzz.h).
#include "fuzz/cjk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const dz::CodecKind kKinds[] = {dz::CodecKind::EucKr, dz::CodecKind::Cp949, dz::CodecKind::Johab};
    return cjk_fuzz::drive(kKinds, sizeof kKinds / sizeof kKinds[0], data, size);
}
