// The jp CJK decoders, one run against chunked runs (fuzz/cjk_fuzz.h).
#include "fuzz/cjk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const dz::CodecKind kKinds[] = {dz::CodecKind::ShiftJis, dz::CodecKind::Cp932, dz::CodecKind::EucJp, dz::CodecKind::ShiftJis2004, dz::CodecKind::EucJis2004, dz::CodecKind::EucJisX0213, dz::CodecKind::ShiftJisX0213};
    return cjk_fuzz::drive(kKinds, sizeof kKinds / sizeof kKinds[0], data, size);
}
