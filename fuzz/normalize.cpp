// Unicode normalisation of any text in the four forms, with the properties
// every form has: the result is normalised, normalising it again changes
// nothing, and the composed forms of a decomposed text are those of the text.
#include <string>

#include "fuzz/fuzz_util.h"
#include "types/text/unicode/ucd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    using namespace dz::ucd;
    OwnedRef s = fuzz::str_of_bytes(fuzz::input(data, size));
    std::string_view text = as_wtf8(s.get());
    const NormalizationForm forms[] = {NormalizationForm::NFC, NormalizationForm::NFD, NormalizationForm::NFKC,
                                       NormalizationForm::NFKD};
    std::string out[4];
    for (int i = 0; i < 4; ++i) {
        normalize_wtf8(forms[i], text, out[i]);
        if (!is_normalized_wtf8(forms[i], out[i])) fuzz::invariant_failed("result is not normalised");
        std::string again;
        normalize_wtf8(forms[i], out[i], again);
        if (again != out[i]) fuzz::invariant_failed("normalising twice changes the text");
    }
    std::string nfc_of_nfd, nfkc_of_nfkd;
    normalize_wtf8(NormalizationForm::NFC, out[1], nfc_of_nfd);
    normalize_wtf8(NormalizationForm::NFKC, out[3], nfkc_of_nfkd);
    if (nfc_of_nfd != out[0]) fuzz::invariant_failed("NFC(NFD(s)) differs from NFC(s)");
    if (nfkc_of_nfkd != out[2]) fuzz::invariant_failed("NFKC(NFKD(s)) differs from NFKC(s)");
    return 0;
}
