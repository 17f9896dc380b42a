// The compile driver on arbitrary source bytes, in every mode: it must end
// in a code object or a compile failure, never in a crash or a sanitizer
// report. Every input also takes the syntax-tree road (PyCF_ONLY_AST): a
// text that parses gives a tree, and that tree compiles from its nodes with
// the same outcome as the text (both compile, or both raise the same class).
// The tree road runs in a full interpreter (the library beside the build
// directory), where `_ast` can be imported.
#include "compiler/driver/compile.h"
#include "fuzz/fuzz_util.h"
#include "main/startup.h"
#include "runtime/protocol/import.h"
#include "tests/startup/startup_test_util.h"

namespace {

using namespace dz;

// builtins.compile(source, "<fuzz>", mode, flags): the result or null, and
// the class of the raised exception.
OwnedRef compile_call(ObjectHeader* compile, ObjectHeader* source, const char* mode, int32_t flags,
                      ObjectHeader*& raised_class) {
    OwnedRef name = new_str("<fuzz>"), m = new_str(mode), f = new_int_i32(flags);
    ObjectHeader* argv[4] = {source, name.get(), m.get(), f.get()};
    ObjResult r = call_object(interpreter_vm(), compile, argv, 4);
    raised_class = nullptr;
    if (r.ok()) return r.take();
    OwnedRef exc = r.take_err().take();
    raised_class = exc->type_obj();
    return OwnedRef();
}

void tree_road(std::string_view src) {
    static OwnedRef compile = [] {
        ObjResult b = import_module_str(interpreter_vm(), "builtins");
        if (b.is_err()) fuzz::invariant_failed("builtins not importable");
        ObjResult c = get_attr_str(interpreter_vm(), b.value(), "compile");
        if (c.is_err()) fuzz::invariant_failed("builtins.compile missing");
        return c.take();
    }();
    OwnedRef text = fuzz::str_of_bytes(src);
    for (const char* mode : {"exec", "eval", "single"}) {
        ObjectHeader* tree_error = nullptr;
        OwnedRef tree = compile_call(compile.get(), text.get(), mode, 0x400, tree_error);
        if (!tree) continue;
        ObjectHeader* text_error = nullptr;
        OwnedRef from_text = compile_call(compile.get(), text.get(), mode, 0, text_error);
        ObjectHeader* node_error = nullptr;
        OwnedRef from_tree = compile_call(compile.get(), tree.get(), mode, 0, node_error);
        if (bool(from_text) != bool(from_tree) || text_error != node_error)
            fuzz::invariant_failed("a parsed tree compiles with another outcome than its text");
    }
}

}  // namespace

// The full interpreter starts and `_ast` imports before the first input (in
// the order the first input would enter them), so the start-up never counts
// against an input's -timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dz::fuzz::vm();
    tree_road("");
    return 0;
}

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
    tree_road(src);
    return 0;
}
