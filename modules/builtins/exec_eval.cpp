// compile, exec and eval, and the runner they share with the process entry.
#include <fmt/format.h>

#include <string>

#include "compiler/driver/compile.h"
#include "modules/ast/ast_convert.h"
#include "modules/ast/ast_module.h"
#include "modules/builtins/builtins.h"
#include "runtime/protocol/import.h"
#include "compiler/symtable/preprocess.h"
#include "modules/builtins/builtins_internal.h"
#include "modules/builtins/source_decode.h"
#include "runtime/call/function.h"
#include "runtime/object/core_api.h"
#include "runtime/protocol/protocol.h"
#include "runtime/types/type.h"
#include "types/bytes/buffer.h"
#include "types/bytes/bytes.h"
#include "types/text/str.h"
#include "vm/code/code_object.h"
#include "vm/eval/frame.h"
#include "vm/eval/invoke.h"

namespace dz {

// Wraps the code in a temporary function, because a function is what the invoker runs. Nothing is
// checked or completed here: free variables are not refused and __builtins__ is not added to the
// globals, both of which exec() and eval() do on their own path through run_exec_eval() and
// resolve_exec_scope().
ObjResult run_code_in_scope(VirtualMachine& vm, ObjectHeader* code, ObjectHeader* globals, ObjectHeader* locals) {
    DZ_TRY(OwnedRef func, new_function_for_code(vm, code, globals));
    // A code object run this way gets no arguments, so an empty set is passed.
    FuncArgs none;
    return invoke_function(vm, func.get(), none, locals);
}

namespace {

// The source argument of exec and eval, and of compile.
struct Source {
    // Text is already decoded, Buffer still has to go through its coding declaration, and Code
    // needs no compilation. The later steps branch on this value.
    enum Kind { Text, Buffer, Code } kind = Text;
    // For Code this is the object that gets run. For the other kinds the work is done on the
    // copied bytes.
    OwnedRef obj;
    std::string bytes;  // Text and Buffer: the source bytes
};

// Looks for the first surrogate and gives its position in characters, not bytes, because that is
// what the Python exception reports. For the bytes C3 A9 ED A0 80 the first character takes two
// bytes, so the surrogate is found at byte offset 2 but `at` becomes 1. When nothing is found,
// `at` keeps its old value.
bool has_lone_surrogate(std::string_view wtf8, size_t& at) {
    // WTF-8 encodes U+D800..U+DFFF as ED A0..BF xx.
    size_t chars = 0;
    for (size_t i = 0; i < wtf8.size(); ++chars) {
        uint8_t b = static_cast<uint8_t>(wtf8[i]);
        // ED alone is not enough, since it also starts the ordinary characters U+D000 to U+D7FF.
        // Their second byte is 80..9F, and 9F & E0 gives 80, while A0..BF & E0 gives A0. The bound
        // test comes first so that the byte after the end is not read.
        if (b == 0xED && i + 1 < wtf8.size() && (static_cast<uint8_t>(wtf8[i + 1]) & 0xE0) == 0xA0) {
            at = chars;
            return true;
        }
        // Steps over a whole character, so that `i` stays on lead bytes and `chars` counts
        // characters. This relies on the text being well-formed WTF-8.
        i += utf8_char_len(b);
    }
    return false;
}

// Builds UnicodeEncodeError with its five arguments: encoding, object, start, end and reason. The
// end is exclusive, so a surrogate at index 1 gives start 1 and end 2.
PyErr surrogates_error(VirtualMachine& vm, ObjectHeader* text, size_t at) {
    OwnedRef enc = new_str("utf-8");
    OwnedRef start = int_from_i64(static_cast<int64_t>(at));
    OwnedRef end = int_from_i64(static_cast<int64_t>(at + 1));
    OwnedRef reason = new_str("surrogates not allowed");
    ObjectHeader* argv[5] = {enc.get(), text, start.get(), end.get(), reason.get()};
    ObjResult e = call_object(vm, vm.ctx->exc_UnicodeEncodeError, argv, 5);
    // Making the exception runs a call and can itself fail. That failure then takes the place of
    // the intended error, so the caller has an exception to raise either way.
    if (e.is_err()) return e.take_err();
    return PyErr(e.take());
}

PyErr null_bytes_error(VirtualMachine& vm) {
    return new_exception_msg(vm, vm.ctx->exc_SyntaxError, "source code string cannot contain null bytes");
}

// str, a bytes-like object, or (when allowed) a code object.
CallResult<Source> convert_source(VirtualMachine& vm, OwnedRef obj, bool allow_code) {
    Source s;
    if (is_str(obj.get())) {
        s.kind = Source::Text;
        s.bytes = std::string(as_wtf8(obj.get()));
        size_t at = 0;
        // Checked here so that the compiler is not handed text which cannot be encoded as UTF-8,
        // and so that the error can still name the original str object.
        if (has_lone_surrogate(s.bytes, at)) return surrogates_error(vm, obj.get(), at);
    } else if (allow_code && is_code(obj.get())) {
        // The bytes stay empty for a code object, and the null-byte test further down is passed
        // over for it.
        s.kind = Source::Code;
    } else {
        PyBuffer view;
        // The error of the buffer request is dropped and replaced by a TypeError. Its wording
        // depends on the caller: compile() does not allow code objects and asks for a bytes-like
        // object, while exec() and eval() report an unexpected type.
        if (get_contiguous_buffer(vm, obj.get(), 0, view).is_err()) {
            std::string cls = type_short_name(obj->type_obj());
            if (!allow_code)
                return new_type_error_owned(vm, fmt::format("a bytes-like object is required, not '{}'", cls));
            return new_type_error_owned(vm, fmt::format("unexpected type {}", cls));
        }
        // The bytes are copied into the Source, so a later change to a mutable object such as a
        // bytearray does not alter what is compiled.
        append_buffer_bytes(view, s.bytes);
        s.kind = Source::Buffer;
    }
    // The test looks at the raw bytes, before any coding declaration is applied. A buffer in an
    // encoding that uses zero bytes, such as UTF-16, is therefore refused here.
    if (s.kind != Source::Code && s.bytes.find('\0') != std::string::npos) return null_bytes_error(vm);
    // The move comes last because the tests and error messages above still read `obj`.
    s.obj = std::move(obj);
    return s;
}

// The innermost running frame's code, or null.
CodeObject* current_code() {
    // Both steps may give null: there may be no machine for this thread, or no running frame. The
    // returned pointer is not owned and is good while that frame keeps its code.
    VirtualMachine* vm = current_vm();
    InterpreterFrame* fr = vm ? vm->current_frame.load(std::memory_order_acquire) : nullptr;
    return fr ? fr->code_payload() : nullptr;
}

ObjResult compile_text(VirtualMachine& vm, const Source& src, CompileMode mode, std::string_view filename,
                       int32_t flags, uint8_t optimize) {
    CompileOptions opts;
    // The callers may pass more than future bits: run_exec_eval() hands over the whole co_flags of
    // the running code. The mask keeps the future features, and the other options are picked out
    // bit by bit below. builtin_compile() fills its own CompileOptions in the same way, so a new
    // option has to be added in both places.
    opts.flags = flags & kCompileFutureMask;
    opts.optimize = optimize;
    opts.recursion_limit = vm.recursion_limit;
    opts.digit_limit = vm.int_max_str_digits;
    opts.top_level_await = (flags & kCompileAllowTopLevelAwait) ? 1 : 0;
    opts.dont_imply_dedent = (flags & kCompileDontImplyDedent) ? 1 : 0;
    opts.type_comments = (flags & 0x1000) ? 1 : 0;
    // Bytes become text by their coding declaration (a str is text already).
    std::string decoded;
    // `text` is a view, over either src.bytes or `decoded`. That is why `decoded` is declared
    // outside the branch: it must live until the compilation and the conversion of a failure,
    // which also reads the text, are over.
    std::string_view text = src.bytes;
    if (src.kind == Source::Buffer) {
        DZ_TRY(decoded, decode_source_bytes(vm, src.bytes, filename, false));
        text = decoded;
    }
    CompileResult c = compile_source(vm, text, mode, filename, opts, SourceForm::Text);
    if (!c.ok())
        return PyErr(compile_failure_to_exception(vm, std::move(*c.failure), text,
                                                  (flags & kCompileAllowIncompleteInput) != 0));
    // The explicit move is needed because `code` is a member of a local and would not be moved by
    // a plain return.
    return std::move(c.code);
}

// Carries the settings of parse_text_to_tree() to the callback tree_to_objects() through the
// untyped context pointer of the compile options. It lives on the stack of parse_text_to_tree(),
// so the callback must run before compile_source() returns. It is built by position there, so the
// order of the fields matters.
struct TreeRoad {
    bool interactive;
    // When false, the pre-compilation pass checks the tree without changing it.
    bool optimized;
    uint8_t optimize;
    bool annotations_deferred;
    bool type_comments;
    // Filled during the parse when type comments were asked for, otherwise left empty.
    std::vector<uint32_t> comments;
};

// Type comments on a Module: `type_comment` attributes and `type_ignores`,
// from the comment tokens of the parse (the _ast module's own helper).
VoidResult attach_type_comments(VirtualMachine& vm, ObjectHeader* module, parser::SharedSource* source,
                                const std::vector<uint32_t>& comments) {
    DZ_TRY(OwnedRef ast_mod, import_module_str(vm, "_ast"));
    DZ_TRY(OwnedRef module_cls, get_attr_str(vm, ast_mod.get(), "Module"));
    // The class is compared by identity, so a root of another class is returned untouched and
    // counts as success.
    if (module->type_obj() != module_cls.get()) return {};
    DZ_TRY(OwnedRef helpers, get_attr_str(vm, ast_mod.get(), "_helpers"));
    // The helpers are looked up at run time in a dict of the _ast module. If that dict or its
    // entry is absent the result is a SystemError, since a user's source cannot cause it.
    if (!is_dict(helpers.get())) return new_system_error(vm, "_ast helpers are missing");
    OwnedRef helper = dict_get_str(helpers.get(), "type_comments");
    if (!helper) return new_system_error(vm, "_ast helpers are missing");
    std::vector<OwnedRef> starts;
    starts.reserve(comments.size());
    for (uint32_t s : comments) starts.push_back(new_int_u32(s));
    OwnedRef list = new_list_object(std::move(starts));
    OwnedRef text = str_object_from_wtf8(source->text);
    ObjectHeader* argv[3] = {module, text.get(), list.get()};
    // The helper's result is dropped: it works on the module object that it is given. An exception
    // from it is still passed on.
    DZ_TRY(OwnedRef r, call_object(vm, helper.get(), argv, 3));
    return {};
}

// Called back from inside compile_source() with the parsed tree. The object it returns ends up in
// the `code` of the compile result, where parse_text_to_tree() picks it up.
ObjResult tree_to_objects(VirtualMachine& vm, ast::Mod tree, parser::SharedSource* source, void* ctx) {
    TreeRoad& road = *static_cast<TreeRoad*>(ctx);
    // The pre-compilation pass: a check only, unless the optimised tree is asked for.
    bool walked = road.interactive && tree.kind == ast::ModKind::Module
                      ? preprocess_stmts(tree.module.body, road.optimize, road.annotations_deferred, !road.optimized,
                                         vm.recursion_limit)
                      : preprocess_module(tree, road.optimize, road.annotations_deferred, !road.optimized,
                                          vm.recursion_limit);
    // The walk descends with the tree, so a source nested too deeply for the recursion limit ends
    // here as a RecursionError, before the conversion to objects is started.
    if (!walked) return new_recursion_error(vm, "maximum recursion depth exceeded during compilation");
    // Read now because the tree is moved into the conversion on the next line and must not be
    // asked afterwards.
    bool is_module = tree.kind == ast::ModKind::Module;
    DZ_TRY(OwnedRef obj, mod_to_pyobject(vm, std::move(tree), source, false));
    // This has to come before the change to Interactive below, because attach_type_comments()
    // leaves a root that is not a Module alone.
    if (road.type_comments && is_module) DZ_CHECK(attach_type_comments(vm, obj.get(), source, road.comments));
    // Source parsed in single mode also arrives as a Module, so the mode has to come from the
    // context and cannot be read from the tree.
    if (!road.interactive || !is_module) return obj;
    // Single mode: the Module's body becomes an Interactive.
    DZ_TRY(OwnedRef body, get_attr_str(vm, obj.get(), "body"));
    DZ_TRY(OwnedRef ast_mod, import_module_str(vm, "_ast"));
    DZ_TRY(OwnedRef cls, get_attr_str(vm, ast_mod.get(), "Interactive"));
    // The body list is handed over and the Module object around it is dropped. Its type_ignores
    // are not carried into the Interactive.
    return call_one_arg(vm, cls.get(), body.get());
}

// compile(..., PyCF_ONLY_AST): the checked tree of the text as node objects.
ObjResult parse_text_to_tree(VirtualMachine& vm, const Source& src, CompileMode mode, std::string_view filename,
                             CompileOptions opts, uint8_t feature_minor, bool type_comments,
                             bool optimized, bool allow_incomplete) {
    std::string decoded;
    std::string_view text = src.bytes;
    if (src.kind == Source::Buffer) {
        DZ_TRY(decoded, decode_source_bytes(vm, src.bytes, filename, false));
        text = decoded;
    }
    // `optimized` decides whether the pass may change the tree, and `optimize` is the level it
    // works with; the two are separate fields.
    TreeRoad road{mode == CompileMode::Single, optimized, opts.optimize, (opts.flags & kFutureAnnotations) != 0,
                  type_comments, {}};
    // Without this pointer no comment starts are gathered for the helper. `opts` is a copy owned
    // by this function, so the pointers to `road` set here and below do not reach the caller's
    // options.
    if (type_comments) opts.comment_starts = &road.comments;
    opts.feature_minor = feature_minor;
    opts.tree_consumer = &tree_to_objects;
    opts.consumer_ctx = &road;
    CompileResult c = compile_source(vm, text, mode, filename, opts, SourceForm::Text);
    if (!c.ok()) return PyErr(compile_failure_to_exception(vm, std::move(*c.failure), text, allow_incomplete));
    // With a tree consumer set, this member holds the node object built by tree_to_objects() and
    // not a code object.
    return std::move(c.code);
}

// The globals dict and locals mapping exec() and eval() run in.
struct Scope {
    // Both are set when resolve_exec_scope() succeeds, and they may be the same dict.
    OwnedRef globals, locals;
};

// Settles four cases. With neither given, both come from the running frame. With locals alone, the
// frame's globals are paired with them. With globals alone, that dict serves as the locals too.
// With both, they are used as given. A failure leaves before any code has run.
CallResult<Scope> resolve_exec_scope(VirtualMachine& vm, OwnedRef globals, OwnedRef locals, bool is_eval) {
    ObjectHeader* none = vm.ctx->none_value;
    // None counts as not given, so exec(s, None, m) behaves like a call that passes just the
    // locals.
    if (globals.get() == none) globals = OwnedRef();
    if (locals.get() == none) locals = OwnedRef();
    if (locals) DZ_CHECK(require_mapping(vm, locals.get()));
    Scope s;
    if (!globals) {
        DZ_TRY(s.globals, current_globals(vm));
        // The frame's locals are taken just when both are missing; locals that were passed must
        // not be replaced by those of the frame.
        if (!locals) {
            DZ_TRY(locals, current_locals(vm));
        }
    } else {
        // Globals must be a dict, while locals may be any mapping. eval() looks once more to see
        // whether the object is at least a mapping, and then hints at passing it as the locals.
        if (!is_dict(globals.get())) {
            if (is_eval)
                return new_type_error(vm, require_mapping(vm, globals.get()).ok()
                                              ? "globals must be a real dict; try eval(expr, {}, mapping)"
                                              : "globals must be a dict");
            return new_type_error_owned(
                vm, fmt::format("exec() globals must be a dict, not {}", type_short_name(globals->type_obj())));
        }
        s.globals = std::move(globals);
    }
    ObjectHeader* key = vm.ctx->names.__builtins__;
    DZ_TRY(OwnedRef present, dict_get_item(vm, s.globals.get(), key));
    // An entry that is already there is kept, so a caller can supply its own builtins. Otherwise
    // the caller's dict gains this key, and keeps it even if the source later fails to compile,
    // because the scope is resolved first.
    if (!present && vm.builtins) DZ_CHECK(dict_set_item(vm, s.globals.get(), key, vm.builtins));
    // When globals were given alone, both references name one dict, so a top-level `x = 1` run by
    // exec(s, g) is stored in g. s.globals was set on both branches above.
    s.locals = locals ? std::move(locals) : s.globals.clone();
    return s;
}

// The common end of exec() and eval(): get a code object, refuse unbound free variables, wrap it
// in a function and run it in the scope. `fname` is used for the error text, and `closure` may be
// null, as it is for eval().
ObjResult run_exec_eval(VirtualMachine& vm, Source& src, Scope& scope, CompileMode mode, const char* fname,
                        ObjectHeader* closure) {
    OwnedRef code;
    if (src.kind == Source::Code) {
        code = src.obj.clone();
    } else {
        if (mode == CompileMode::Eval) {
            // Leading spaces and tabs would be read as an indentation and rejected, so eval()
            // drops them: "  1+1" gives k = 2 and is compiled as "1+1". Newlines are not dropped.
            size_t k = 0;
            while (k < src.bytes.size() && (src.bytes[k] == ' ' || src.bytes[k] == '\t')) ++k;
            src.bytes.erase(0, k);
        }
        // Text inherits the future features of the code that calls exec() or eval(). If that
        // module has `from __future__ import annotations`, the text is compiled under it too. With
        // no running frame there is nothing to inherit.
        CodeObject* cur = current_code();
        DZ_TRY(code, compile_text(vm, src, mode, "<string>", cur ? int32_t(cur->co_flags) : 0, 0));
    }
    // Such code expects cells from an enclosing function, and without a closure there are none to
    // read. An inner function's code object that uses an outer variable is the typical case.
    if (!closure && code_payload(code.get())->nfreevars() > 0)
        return new_type_error_owned(
            vm, fmt::format("code object passed to {}() may not contain free variables", fname));
    DZ_TRY(OwnedRef func, new_function_for_code(vm, code.get(), scope.globals.get()));
    // The closure must be in place before the call. borrow() makes an own reference, so the
    // function shares the caller's tuple.
    if (closure) payload_of<PyFunction>(func.get())->closure = OwnedRef::borrow(closure);
    FuncArgs none;
    return invoke_function(vm, func.get(), none, scope.locals.get());
}

}  // namespace

ObjResult builtin_exec(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // One to three positional arguments after the bound ones; `closure` can be given by keyword
    // and has no position.
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef source = b.required();
    OwnedRef globals = b.pos_or_kw("globals");
    OwnedRef locals = b.pos_or_kw("locals");
    OwnedRef closure = b.keyword_only("closure");
    DZ_CHECK(b.finish());
    // The scope is settled before the source is looked at, so with both wrong the error about
    // globals or locals is the one raised.
    DZ_TRY(Scope scope, resolve_exec_scope(vm, std::move(globals), std::move(locals), false));
    DZ_TRY(Source src, convert_source(vm, std::move(source), true));
    // None means no closure. It has to be cleared before the tests below, which treat any non-null
    // value as a given closure.
    if (closure.get() == vm.ctx->none_value) closure = OwnedRef();
    if (src.kind == Source::Code) {
        uint32_t n = code_payload(src.obj.get())->nfreevars();
        if (closure && n == 0) return new_type_error(vm, "cannot use a closure with this code object");
        if (n > 0) {
            // The tuple type must match exactly, so a subclass is refused. Type and length are
            // tested first because the loop reads items by index. For code with two free
            // variables, a one-item tuple and a pair that holds a non-cell get the same message
            // about length 2.
            bool fits = closure && closure->type_obj() == vm.ctx->tuple_type && tuple_len(closure.get()) == n;
            for (size_t i = 0; fits && i < n; ++i) fits = tuple_item(closure.get(), i)->type_obj() == vm.ctx->cell_type;
            if (!fits)
                return new_type_error_owned(
                    vm, fmt::format("code object requires a closure of exactly length {}", n));
        }
    } else if (closure) {
        // Text compiled here is top-level code, so there would be no free variables for the cells
        // to fill.
        return new_type_error(vm, "closure can only be used when source is a code object");
    }
    // exec() gives None whatever the code returns (an "eval"-mode code object
    // returns its value).
    DZ_TRY(OwnedRef ignored, run_exec_eval(vm, src, scope, CompileMode::Exec, "exec", closure.get()));
    (void)ignored;
    return OwnedRef::borrow(vm.ctx->none_value);
}

ObjResult builtin_eval(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, 1 + d.bound, 3 + d.bound);
    skip_module(b, d);
    OwnedRef source = b.required();
    OwnedRef globals = b.pos_or_kw("globals");
    OwnedRef locals = b.pos_or_kw("locals");
    DZ_CHECK(b.finish());
    // The last argument selects the wording of eval() for a bad globals value.
    DZ_TRY(Scope scope, resolve_exec_scope(vm, std::move(globals), std::move(locals), true));
    DZ_TRY(Source src, convert_source(vm, std::move(source), true));
    // The mode matters for text alone. A code object is run as it is, whatever mode it was
    // compiled in, and its return value becomes the result.
    return run_exec_eval(vm, src, scope, CompileMode::Eval, "eval", nullptr);
}

ObjResult builtin_compile(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Three to six arguments may be positional after the bound ones. `_feature_version` is taken
    // by keyword.
    ArgBinder b(vm, args, d, 3 + d.bound, 6 + d.bound);
    skip_module(b, d);
    OwnedRef source = b.pos_or_kw("source", true, 1);
    OwnedRef filename = b.pos_or_kw("filename", true, 2);
    OwnedRef mode = b.pos_or_kw("mode", true, 3);
    OwnedRef flags_obj = b.pos_or_kw("flags");
    OwnedRef dont_inherit_obj = b.pos_or_kw("dont_inherit");
    OwnedRef optimize_obj = b.pos_or_kw("optimize");
    OwnedRef feature_obj = b.keyword_only("_feature_version");
    DZ_CHECK(b.finish());
    if (!is_str(mode.get())) return new_downcast_type_error(vm, vm.ctx->str_type, mode.get());
    // An optimize of -1 stands for "not given" and is turned into a real level after the range
    // test.
    int32_t flags = 0, optimize = -1;
    if (flags_obj) {
        DZ_TRY(flags, to_isize_index(vm, flags_obj.get()));
    }
    if (optimize_obj) {
        DZ_TRY(optimize, to_isize_index(vm, optimize_obj.get()));
    }
    // The type is tested for each call, even though the value is used just when text is parsed
    // into a tree.
    if (feature_obj && !is_int(feature_obj.get()))
        return new_downcast_type_error(vm, vm.ctx->int_type, feature_obj.get());
    bool dont_inherit = false;
    if (dont_inherit_obj) {
        DZ_TRY(dont_inherit, object_is_true(vm, dont_inherit_obj.get()));
    }
    std::string fname;
    if (is_str(filename.get())) {
        fname = std::string(as_wtf8(filename.get()));
    } else if (is_bytes(filename.get())) {
        // The bytes are taken over as they are, without decoding.
        fname = std::string(bytes_view(filename.get()));
    } else {
        return new_type_error(vm, "expected str, bytes or os.PathLike object");
    }
    // A bit inside the mask is refused: 0x800 & mask is non-zero and gives an error, 0x400 & mask
    // is 0 and passes. This runs before the caller's future features are merged in, so it judges
    // what was passed and not what is inherited.
    if (uint32_t(flags) & 0xfe0109efu) return new_value_error(vm, "compile(): unrecognised flags");
    // The unsigned cast folds both ends of the range into one test: -2 becomes a huge number and
    // is refused like 3. -1 is let through by the first half.
    if (optimize != -1 && uint32_t(optimize) > 2) return new_value_error(vm, "compile(): invalid optimize value");
    if (optimize == -1) optimize = 0;
    // Adds the future features of the calling code unless the caller opted out. The other bits of
    // co_flags are masked off, so they cannot be mistaken for compile flags.
    if (!dont_inherit)
        if (CodeObject* cur = current_code()) flags |= int32_t(cur->co_flags) & kCompileFutureMask;
    constexpr int32_t kOnlyAst = 0x400;
    std::string_view m = as_wtf8(mode.get());
    CompileMode cmode;
    if (m == "exec") cmode = CompileMode::Exec;
    else if (m == "eval") cmode = CompileMode::Eval;
    else if (m == "single") cmode = CompileMode::Single;
    else if (m == "func_type") {
        // A function type has a tree form but no code form. This refusal also guarantees that
        // FuncType does not reach compile_text() at the end.
        if (!(flags & kOnlyAst)) return new_value_error(vm, "compile() mode 'func_type' requires flag PyCF_ONLY_AST");
        cmode = CompileMode::FuncType;
    } else {
        return new_value_error(vm, (flags & kOnlyAst)
                                       ? "compile() mode must be 'exec', 'eval', 'single' or 'func_type'"
                                       : "compile() mode must be 'exec', 'eval' or 'single'");
    }
    // Used for node objects and for parsing into a tree. The plain text path passes `flags` to
    // compile_text(), which derives its own options from them.
    CompileOptions opts;
    opts.flags = flags & kCompileFutureMask;
    opts.optimize = uint8_t(optimize);
    opts.recursion_limit = vm.recursion_limit;
    opts.digit_limit = vm.int_max_str_digits;
    opts.top_level_await = (flags & kCompileAllowTopLevelAwait) ? 1 : 0;
    opts.dont_imply_dedent = (flags & kCompileDontImplyDedent) ? 1 : 0;
    opts.type_comments = (flags & 0x1000) ? 1 : 0;
    // Asked before convert_source(), which accepts str and buffers and would refuse a node with a
    // TypeError. The test can fail itself, so its error is passed on.
    DZ_TRY(bool is_node, is_ast_node(vm, source.get()));
    if (is_node) {
        constexpr int32_t kOptimizedAst = 0x8000;
        // A tree comes back as a tree unless the optimised form is asked for.
        if ((flags & kOnlyAst) && !(flags & kOptimizedAst)) return source;
        // Reached for a node that is to become code, or, with both 0x400 and 0x8000 set, an
        // optimised tree. The last argument tells the two apart.
        return compile_ast_object(vm, source.get(), cmode, fname, opts, (flags & kOnlyAst) != 0);
    }
    DZ_TRY(Source src, convert_source(vm, std::move(source), false));
    if (flags & kOnlyAst) {
        // This mode does not use the compiler: a helper in the _ast module parses the text and
        // builds the tree.
        if (cmode == CompileMode::FuncType) {
            std::string decoded = src.bytes;
            if (src.kind == Source::Buffer) {
                DZ_TRY(decoded, decode_source_bytes(vm, src.bytes, fname, false));
            }
            DZ_TRY(OwnedRef ast_mod, import_module_str(vm, "_ast"));
            DZ_TRY(OwnedRef helpers, get_attr_str(vm, ast_mod.get(), "_helpers"));
            // A missing dict and a missing entry both end as an empty reference, so one test below
            // covers the two.
            OwnedRef helper = is_dict(helpers.get()) ? dict_get_str(helpers.get(), "func_type") : OwnedRef();
            if (!helper) return new_system_error(vm, "_ast helpers are missing");
            OwnedRef text = str_object_from_wtf8(std::move(decoded));
            OwnedRef name = new_str(fname);
            OwnedRef fflags = new_int_i32(flags & kCompileFutureMask);
            // The array holds bare pointers, so the three owners above must stay alive until the
            // call is over.
            ObjectHeader* argv[3] = {text.get(), name.get(), fflags.get()};
            return call_object(vm, helper.get(), argv, 3);
        }
        int64_t fv = -1;
        // An int too large for 64 bits is treated as if no version had been given.
        if (feature_obj && !int_to_i64(feature_obj.get(), fv)) fv = -1;
        // A version must fit the byte it is cast to: 8 is passed as 8, while -1 and 300 fall back
        // to 14.
        return parse_text_to_tree(vm, src, cmode, fname, opts, (fv >= 0 && fv <= 255) ? uint8_t(fv) : 14,
                                  (flags & kPyCfTypeComments) != 0,
                                  (flags & 0x8000) != 0, (flags & kCompileAllowIncompleteInput) != 0);
    }
    // Left for str and buffer sources that are to become a code object.
    return compile_text(vm, src, cmode, fname, flags, uint8_t(optimize));
}

}  // namespace dz
