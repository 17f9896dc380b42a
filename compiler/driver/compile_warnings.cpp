/*
 * Passes syntax warnings to one process-wide hook and packs any exception that comes back into a
 * WarningRaisedError. The scan entries share one pass template, which locates a finding, calls the
 * hook and stops at the first exception. Code generator warnings go through a sink instead: the
 * sink stores the exception, and a CodegenError goes back to stop the compile. The finally-block
 * check uses that second path. While no hook is set, findings are dropped, so the hook has to be
 * set before compiling.
 */
#include "compiler/driver/compile_warnings.h"

#include <atomic>

#include "compiler/driver/codegen_handoff.h"
#include "compiler/driver/front_end_checks.h"
#include "compiler/parser/diagnostics/diagnostics.h"
#include "runtime/object/core_api.h"

namespace dz {

namespace {

std::atomic<SyntaxWarningHook> g_hook{nullptr};

OwnedRef warn(VirtualMachine& vm, std::string_view message, std::string_view filename, uint32_t line) {
    // One load serves both the null test and the call, so a hook replaced meanwhile by another
    // thread cannot change between them. The acquire pairs with the release store in the setter.
    SyntaxWarningHook hook = g_hook.load(std::memory_order_acquire);
    if (!hook) return OwnedRef();
    return hook(vm, message, filename, line);
}

WarningRaisedError raised_warning(std::string_view filename, OwnedRef exc, diag::Position p) {
    WarningRaisedError w;
    w.filename = std::string(filename);
    w.exception = std::move(exc);
    w.line = p.line;
    w.column = p.column;
    return w;
}

}  // namespace

void set_syntax_warning_hook(SyntaxWarningHook hook) { g_hook.store(hook, std::memory_order_release); }
SyntaxWarningHook syntax_warning_hook() { return g_hook.load(std::memory_order_acquire); }

namespace {

// Issues each finding of `scan`; the first warning raised as an exception
// ends the pass. Escape findings carry the error form of their message and
// an end column.
template <class Scan>
std::optional<WarningRaisedError> warning_pass(VirtualMachine& vm, std::string_view text, std::string_view filename,
                                               Scan scan) {
    std::optional<WarningRaisedError> raised;
    scan(text, [&](const diag::WarningFinding& f) {
        diag::Position p = diag::text_offset_position(text, f.offset);
        OwnedRef exc = warn(vm, f.message, filename, p.line);
        // Null means no exception was raised, and returning true asks the scan for its next
        // finding. The false further down ends it.
        if (!exc) return true;
        raised = raised_warning(filename, std::move(exc), p);
        if (f.error_message) {
            raised->message = f.error_message;
            // The end lies two columns after the start: a finding at column 5 gets end column 7.
            raised->end_column = p.column + 2;
        }
        return false;
    });
    return raised;
}

}  // namespace

std::optional<WarningRaisedError> number_literal_warning_scan(VirtualMachine& vm, std::string_view text,
                                                              std::string_view filename) {
    return warning_pass(vm, text, filename, diag::scan_number_literals);
}

std::optional<WarningRaisedError> escape_sequence_warning_pass(VirtualMachine& vm, std::string_view text,
                                                               std::string_view filename) {
    return warning_pass(vm, text, filename, diag::scan_invalid_escapes);
}

std::optional<WarningRaisedError> escape_sequence_warnings_of_tree(VirtualMachine& vm, std::string_view text,
                                                                   const ast::Mod& tree, std::string_view filename) {
    // Adapts the tree scan to the text-and-callback shape the pass expects. The tree is captured
    // by reference, which suffices because the pass calls the scan before it returns.
    return warning_pass(vm, text, filename, [&](std::string_view t, const diag::WarningCallback& cb) {
        diag::scan_invalid_escapes_in_tree(t, tree, cb);
    });
}

std::optional<WarningRaisedError> escape_sequence_warnings_of_text(VirtualMachine& vm, std::string_view text,
                                                                   std::string_view filename) {
    return warning_pass(vm, text, filename, diag::scan_invalid_escapes_in_text);
}

std::optional<CodegenError> issue_sink_warning(CompileWarningSink& sink, std::string message, uint32_t line,
                                               uint32_t column) {
    OwnedRef exc = warn(*sink.vm, message, sink.filename, line);
    if (!exc) return std::nullopt;
    // The error that stops the compiler carries the text of the raised
    // warning; the warning itself is kept for compile to raise.
    CodegenError stop;
    // The text is read here because the exception is moved into the sink below, after which `exc`
    // is empty.
    ObjResult text = object_str(*sink.vm, exc.get());
    if (text.ok()) stop.text = std::string(as_wtf8(text.value()));
    else stop.text = "compiler warning raised as an exception";
    sink.raised = raised_warning(sink.filename, std::move(exc), {line, column});
    stop.kind = CodegenErrorKind::SyntaxError;
    stop.source_path = std::string(sink.filename);
    stop.location = {line, column};
    return stop;
}

void warn_finally_control_flow(const ast::ThinNodeList<ast::Stmt>& body, std::string_view text,
                               CompileWarningSink& sink) {
    diag::check_finally_control_flow(body, [&](const diag::WarningFinding& f) {
        // The column is counted in bytes.
        diag::Position p = diag::text_offset_position(text, f.offset);
        // Walks back to the byte after the previous LF or CR. With a line starting at byte 10 and
        // a finding at byte 14, the column is 5; a two-byte character in between counts as two.
        uint32_t line_start = f.offset;
        while (line_start > 0 && text[line_start - 1] != '\n' && text[line_start - 1] != '\r') --line_start;
        // The returned error is used only as a stop signal; the exception itself stays in
        // `sink.raised`, where the caller has to look for it.
        return !issue_sink_warning(sink, f.message, p.line, f.offset - line_start + 1).has_value();
    });
}

}  // namespace dz
