// Reporting exceptions that nobody can receive (finalisers, weak-reference
// callbacks, thread top levels): sys.unraisablehook, or a short report of
// its own while the interpreter finalizes or when there is no hook.
#include <cstdio>

#include <fmt/format.h>

#include "runtime/bootstrap/context.h"
#include "runtime/lifecycle/interpreter_state.h"
#include "runtime/protocol/protocol.h"
#include "runtime/protocol/unraisable.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "vm/exceptions/exception.h"

namespace dz {

namespace {

std::atomic<bool> g_finalizing{false};
std::atomic<ObjectHeader*> g_hook_args_class{nullptr};

// Drops the error of a call made while reporting.
template <class R>
void discard(R&& r) {
    (void)r.ok();
}

void write_raw_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The direct report, written to sys.stderr when there is one, else to the
// process's standard error.
void direct_report(VirtualMachine& vm, ObjectHeader* exc, const std::optional<std::string>& msg,
                   ObjectHeader* object) {
    OwnedRef file;
    if (vm.sys_module) {
        ObjResult f = get_attribute_opt(vm, vm.sys_module, intern_str("stderr"));
        if (f.ok() && f.value() && f.value() != vm.ctx->none_value) file = f.take();
    }
    auto emit = [&](const std::string& text) { write_text_to_stderr_file(vm, text, file.get()); };
    ObjectHeader* none = vm.ctx->none_value;
    if (!object || object == none) {
        if (msg) emit(*msg + ":\n");
    } else {
        std::string head = msg ? *msg + ": " : std::string("Exception ignored in: ");
        ObjResult r = object_repr(vm, object);
        head += r.ok() ? std::string(as_wtf8(r.value())) : std::string("<object repr failed>");
        emit(head + "\n");
    }
    std::string line = type_short_name(exc->type_obj());
    ObjResult s = object_str(vm, exc);
    if (s.ok() && !as_wtf8(s.value()).empty()) line += ": " + std::string(as_wtf8(s.value()));
    emit(line + "\n");
    if (file) discard(call_method0(vm, file.get(), "flush"));
}

}  // namespace

void set_unraisable_hook_args_class(ObjectHeader* cls) { g_hook_args_class.store(cls, std::memory_order_release); }

void set_unraisable_finalizing(bool finalizing) { g_finalizing.store(finalizing, std::memory_order_release); }

void write_text_to_stderr_file(VirtualMachine& vm, std::string_view text, ObjectHeader* file) {
    if (!file) {
        write_raw_stderr(text);
        return;
    }
    OwnedRef s = new_str(text);
    ObjectHeader* argv[] = {s.get()};
    discard(call_method_by_name(vm, file, "write", argv, 1));
}

void write_unraisable(VirtualMachine& vm, OwnedRef exc, std::optional<std::string> err_msg,
                      ObjectHeader* object) {
    CoreContext& ctx = *vm.ctx;
    if (!object) object = ctx.none_value;
    // (A sub-interpreter being finalised reports directly too.)
    if (g_finalizing.load(std::memory_order_acquire) || !vm.sys_module ||
        (vm.interp && vm.interp->finalizing.load(std::memory_order_acquire))) {
        direct_report(vm, exc.get(), err_msg, object);
        return;
    }
    ObjResult hook = get_attribute_opt(vm, vm.sys_module, intern_str("unraisablehook"));
    // The record's class: the one the sys module installed, else a class
    // stored in sys under its name.
    OwnedRef args_cls = OwnedRef::borrow(g_hook_args_class.load(std::memory_order_acquire));
    if (!args_cls) {
        ObjResult c = get_attribute_opt(vm, vm.sys_module, intern_str("UnraisableHookArgs"));
        if (c.ok()) args_cls = c.take();
    }
    if (hook.is_err() || !hook.value() || !args_cls) {
        direct_report(vm, exc.get(), err_msg, object);
        return;
    }
    OwnedRef tb;
    if (auto* e = payload_of<PyBaseException>(exc.get())) {
        ReadGuard g(e->lock);
        tb = OwnedRef::borrow(e->traceback);
    }
    std::vector<OwnedRef> fields;
    fields.push_back(OwnedRef::borrow(exc->type_obj()));
    fields.push_back(exc.clone());
    fields.push_back(tb ? std::move(tb) : OwnedRef::borrow(ctx.none_value));
    fields.push_back(err_msg ? new_str(*err_msg) : OwnedRef::borrow(ctx.none_value));
    fields.push_back(OwnedRef::borrow(object));
    OwnedRef seq = new_tuple_from_vec(std::move(fields));
    ObjResult hook_args = call_one_arg(vm, args_cls.get(), seq.get());
    if (hook_args.is_err()) {
        direct_report(vm, exc.get(), err_msg, object);
        return;
    }
    ObjResult r = call_one_arg(vm, hook.value(), hook_args.value());
    if (r.ok()) return;
    // The hook itself failed: its exception's repr goes to standard error
    // (the report is diagnostics, never program output).
    PyErr failed = r.take_err();
    ObjResult text = object_repr(vm, failed.get());
    if (text.ok()) write_raw_stderr(std::string(as_wtf8(text.value())) + "\n");
}

}  // namespace dz
