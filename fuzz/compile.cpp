// The compile driver on arbitrary source bytes, in every mode: it must end
// in a code object or a compile failure, never in a crash or a sanitizer
// report.
#include "compiler/driver/compile.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dz;
    std::string_view src = fuzz::input(data, size);
    CompileOptions plain;
    // The flag variants follow the input's length, so each input meets one
    // of them and the seeds cover all.
    CompileOptions varied;
    varied.flags = (size & 1) ? kFutureAnnotations : kFutureBarryAsBdfl;
    varied.dont_imply_dedent = 1;
    varied.top_level_await = (size & 2) != 0;
    varied.optimize = uint8_t(size % 3);
    const CompileMode modes[] = {CompileMode::Exec, CompileMode::Eval, CompileMode::Single, CompileMode::FuncType};
    for (CompileMode m : modes) {
        CompileResult r = compile_source(fuzz::vm(), src, m, "<fuzz>", plain, SourceForm::Bytes);
        if (r.ok() == r.failure.has_value()) fuzz::invariant_failed("compile result both or neither");
    }
    CompileResult r = compile_source(fuzz::vm(), src, CompileMode::Single, "<fuzz>", varied, SourceForm::Text);
    (void)r;
    return 0;
}
