// Interpreter configuration probes of _testinternalcapi: the settings the
// running interpreter was built with, and sub-interpreters made (and, for
// run_in_subinterp_with_config, run and closed) on the calling thread.
#include <string>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "modules/devtools/testinternalcapi.h"
#include "runtime/bootstrap/context.h"
#include "runtime/call/binding.h"
#include "runtime/call/method_def.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/lifecycle/subinterpreter.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "types/containers/dict.h"
#include "types/numbers/int.h"
#include "types/text/str.h"
#include "vm/eval/eval.h"
#include "vm/exceptions/display.h"

namespace dz {

namespace {

// Hands out the context's existing true or false object, so no bool object is built here.
OwnedRef py_bool(VirtualMachine& vm, bool v) { return OwnedRef::borrow(v ? vm.ctx->true_value : vm.ctx->false_value); }

// An optional int argument within 32 bits (the value is not used).
VoidResult check_i32(VirtualMachine& vm, ObjectHeader* o) {
    // An omitted argument arrives as null and passes. A value too big for 64 bits already fails in
    // int_to_i64; the test below then narrows the range, so 2147483647 passes and 2147483648 is an
    // overflow error.
    if (!o) return VoidResult();
    PyInt* i = payload_of<PyInt>(o);
    if (!i) return new_downcast_type_error(vm, vm.ctx->int_type, o);
    DZ_TRY(int64_t v, int_to_i64(vm, i->value));
    if (v < INT32_MIN || v > INT32_MAX) return new_overflow_error(vm, "Python int too large to convert to type 'i32'");
    return VoidResult();
}

ObjResult f_get_configs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // The least and most counts are both d.bound, so the call takes nothing beyond the bound
    // values, which the loop steps over.
    ArgBinder b(vm, args, d, d.bound, d.bound);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    DZ_CHECK(b.finish());
    if (!vm.interp) return new_runtime_error(vm, "no interpreter");
    const Settings& s = vm.interp->config.settings;
    const StartupFlags& f = s.flags;
    OwnedRef config = new_dict_object();
    // The key and value are temporaries that live until the end of the calling statement, and the
    // result is handed back so that DZ_CHECK can stop at the first failed insertion.
    auto put = [&](const char* key, OwnedRef v) { return dict_set_item(vm, config.get(), new_str(key).get(), v.get()); };
    DZ_CHECK(put("isolated", py_bool(vm, f.isolated)));
    DZ_CHECK(put("dev_mode", py_bool(vm, f.dev_mode)));
    DZ_CHECK(put("verbose", new_int_i64(f.verbose)));
    DZ_CHECK(put("quiet", py_bool(vm, f.quiet)));
    DZ_CHECK(put("inspect", py_bool(vm, f.inspect)));
    DZ_CHECK(put("interactive", py_bool(vm, f.interactive)));
    DZ_CHECK(put("optimize", new_int_i64(f.optimize)));
    // An unset seed is reported as 0, the same number as a seed explicitly set to 0.
    DZ_CHECK(put("hash_seed", new_int_u32(s.hash_seed ? *s.hash_seed : 0)));
    OwnedRef out = new_dict_object();
    DZ_CHECK(dict_set_item(vm, out.get(), new_str("config").get(), config.get()));
    return out;
}

ObjResult f_get_interp_settings(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound + 1);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef id = b.optional();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_i32(vm, id.get()));
    if (!vm.interp) return new_runtime_error(vm, "no interpreter");
    const PyInterpreterConfig& c = vm.interp->interp_config;
    // The mask keeps the obmalloc setting within bits 5 to 7, so it cannot spill into bit 8, where
    // the extension check goes. With 1 in both settings the result is 32 + 256 = 288.
    uint32_t flags = (uint32_t(c.use_main_obmalloc & 7) << 5) | (uint32_t(c.check_multi_interp_extensions) << 8);
    OwnedRef out = new_dict_object();
    DZ_CHECK(dict_set_item(vm, out.get(), new_str("feature_flags").get(), new_int_u32(flags).get()));
    DZ_CHECK(dict_set_item(vm, out.get(), new_str("own_gil").get(), vm.ctx->true_value));
    return out;
}

// An omitted argument and an explicit None both become a null pointer for the parser, so callers
// need not tell them apart.
CallResult<PyInterpreterConfig> config_of(VirtualMachine& vm, ObjectHeader* obj) {
    return parse_interpreter_config(vm, obj && obj != vm.ctx->none_value ? obj : nullptr);
}

// Both arguments are validated before anything is created, so a bad config or whence leaves no
// interpreter behind. On success the interpreter is handed to add_subinterpreter and this function
// does not close it; the caller gets its id.
ObjResult f_create_interpreter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    ArgBinder b(vm, args, d, d.bound, d.bound + 2);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef config_obj = b.optional();
    OwnedRef whence = b.optional();
    DZ_CHECK(b.finish());
    DZ_CHECK(check_i32(vm, whence.get()));
    DZ_TRY(PyInterpreterConfig config, config_of(vm, config_obj.get()));
    CreatedInterpreter made = create_interpreter(vm, config);
    if (!made.interp.state) return new_interpreter_error(vm, made.error);
    return new_int_u64(add_subinterpreter(std::move(made.interp)));
}

// Compiles `code` as "<string>" and runs it in the interpreter's __main__;
// an exception is reported through its sys.excepthook. -1 then, else 0.
int run_in(VirtualMachine& sub, std::string_view code) {
    // Compilation uses `sub`, not the calling interpreter, so the caller must have attached and
    // entered `sub` first, as f_run_in_subinterp_with_config does.
    CompileResult cr = compile_source_with_defaults(sub, code, CompileMode::Exec, "<string>", SourceForm::Text);
    OwnedRef exc;
    if (!cr.ok()) {
        exc = compile_failure_to_exception_plain(sub, std::move(*cr.failure), code);
    } else {
        // The lambda gives the DZ_TRY steps one place to return to: a missing __main__, a failed
        // attribute lookup and an exception from the code itself all end up in `r` and take the
        // same path to the excepthook.
        ObjResult r = [&]() -> ObjResult {
            DZ_TRY(OwnedRef modules, get_attr_str(sub, sub.sys_module, "modules"));
            DZ_TRY(OwnedRef main, get_item_obj(sub, modules.get(), intern_str("__main__")));
            DZ_TRY(OwnedRef globals, get_attr_str(sub, main.get(), "__dict__"));
            // The same dict serves as globals and locals, which is how module-level code runs:
            // names assigned by the code land in __main__.
            return run_code_object(sub, cr.code.get(), globals.get(), globals.get());
        }();
        if (r.ok()) return 0;
        exc = r.take_err().take();
    }
    run_excepthook(sub, exc.get());
    return -1;
}

bool has_lone_surrogate(std::string_view s) {
    // Surrogates U+D800 to U+DFFF are stored as ED followed by a byte from A0 to BF. The mask E0
    // picks out that range: BF & E0 is A0, while 9F & E0 is 80, so U+D7FF (ED 9F BF) passes. The
    // bound i + 1 keeps the second read inside the text.
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (uint8_t(s[i]) == 0xED && (uint8_t(s[i + 1]) & 0xE0) == 0xA0) return true;
    return false;
}

ObjResult f_run_in_subinterp_with_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    // Two arguments are required, code and config; the third, xi, may be left out, and a value
    // other than 1 from optional_bool goes on to normal execution.
    ArgBinder b(vm, args, d, d.bound + 2, d.bound + 3);
    for (uint8_t k = 0; k < d.bound; ++k) b.skip();
    OwnedRef code = b.str();
    OwnedRef config_obj = b.required();
    int xi = b.optional_bool();
    DZ_CHECK(b.finish());
    if (xi == 1) return new_runtime_error(vm, "cross-interpreter execution is not supported");
    DZ_TRY(PyInterpreterConfig config, config_of(vm, config_obj.get()));
    // The source is copied into a C++ string, so the sub-interpreter works on plain bytes and not
    // on a str object of the calling interpreter.
    std::string text(str_payload(code.get())->text.view());
    if (has_lone_surrogate(text)) return new_value_error(vm, "surrogates not allowed in interpreter source");
    CreatedInterpreter made = create_interpreter(vm, config);
    if (!made.interp.state) {
        // The caller sees a general error, with the specific reason attached as its __context__. A
        // failure to attach it is ignored, so the general error is still returned.
        PyErr e = new_interpreter_error(vm, "sub-interpreter creation failed");
        PyErr cause = new_runtime_error(vm, made.error);
        (void)set_attr(vm, e.get(), intern_str("__context__"), cause.get());
        return e;
    }
    uint64_t id = add_subinterpreter(std::move(made.interp));
    // Ownership went to the registry in the line above, so the interpreter is looked up again by
    // id rather than reached through `made`.
    VirtualMachine* sub = find_subinterpreter(id);
    if (!sub) return new_exception_msg(vm, vm.ctx->exc_RuntimeError, "unrecognized interpreter ID " + std::to_string(id));
    int status;
    {
        // The steps nest: attach, enter, run, leave, reattach. `changed` records what the attach
        // did and must be passed back when the previous interpreter is restored. Closing comes
        // after this block, once the thread has left `sub`, and the status int is made in the
        // calling interpreter.
        bool changed = attach_vm_on_current_thread(*sub);
        enter_vm(sub);
        status = run_in(*sub, text);
        leave_vm(sub);
        reattach_previous_vm(changed, *sub);
    }
    (void)close_subinterpreter(id);
    return new_int_i64(status);
}

}  // namespace

// The functions from here on give the file-local implementations external linkage, so that the
// method table in testinternalcapi_module.cpp can take their addresses.
ObjResult testinternalcapi_get_configs(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_get_configs(vm, args, d);
}
ObjResult testinternalcapi_get_interp_settings(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_get_interp_settings(vm, args, d);
}
ObjResult testinternalcapi_create_interpreter(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_create_interpreter(vm, args, d);
}
ObjResult testinternalcapi_run_in_subinterp_with_config(VirtualMachine& vm, FuncArgs& args, const CallDescription& d) {
    return f_run_in_subinterp_with_config(vm, args, d);
}

}  // namespace dz
