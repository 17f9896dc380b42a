// Running the program read from standard input as __main__.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compiler/driver/compile.h"
#include "compiler/driver/compile_failure.h"
#include "main/startup.h"
#include "modules/builtins/builtins.h"
#include "modules/builtins/source_decode.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/process_io.h"
#include "runtime/marshal/marshal.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/protocol/import.h"
#include "runtime/protocol/protocol.h"
#include "runtime/support/memory_reserve.h"
#include "runtime/types/attr_lookup.h"
#include "types/containers/dict.h"
#include "types/containers/list.h"

namespace dz {

namespace {

// The marshal type codes (each may carry the reference flag 0x80).
bool is_marshal_type_code(unsigned char c) {
    // The length comes from the string_view, so the terminating 0 of the literal is not searched:
    // a lead byte of 0x80, masked to 0, is no type code.
    static constexpr std::string_view kCodes = "0NFTS.ifgxyltsuAaZz()[]{}<>c?Rr";
    return std::memchr(kCodes.data(), c, kCodes.size()) != nullptr;
}

// Whether `s` starts with a complete, valid UTF-8 sequence.
bool starts_with_utf8_char(std::string_view s) {
    // Reads the first byte unchecked, so `s` must not be empty; classify_payload returns before
    // this for empty input.
    unsigned char c = static_cast<unsigned char>(s[0]);
    // Lead bytes that cannot begin a sequence (the continuation bytes 0x80 to 0xBF, then 0xC0,
    // 0xC1 and 0xF5 upwards) give length 0 and are refused below.
    size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >> 4) == 0xE ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || s.size() < len) return false;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return false;
    return true;
}

void flush_std_streams(VirtualMachine& vm) {
    // A program that ends with memory exhausted may leave no room for the
    // lookup of a stream's flush: that stream is flushed at the exit, once
    // the modules have let their memory go.
    for (const char* name : {"stdout", "stderr"}) {
        (void)unless_out_of_memory([&] {
            ObjResult s = get_attr_str(vm, vm.sys_module, name);
            // This return leaves only the lambda, so a missing or None sys.stdout does not keep
            // stderr from being flushed.
            if (s.is_err() || s.value() == vm.ctx->none_value) return;
            (void)call_method0(vm, s.value(), "flush");
        });
    }
}

// A SyntaxError for a 0 byte at `pos`: lineno counts the line feeds
// before it, text is its line up to the 0 byte plus a line end.
OwnedRef null_byte_error(VirtualMachine& vm, std::string_view src, size_t pos) {
    // The byte at `pos` is 0, so the search finds the line feed before it. For "a\nb\0c", pos is 3
    // and the line feed is at 1: line_start becomes 2, lineno 2 and the text "b\n". Without a line
    // feed the line starts at 0.
    size_t line_start = src.rfind('\n', pos);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    int64_t lineno = 1;
    for (size_t i = 0; i < pos; ++i) lineno += src[i] == '\n';
    OwnedRef msg = new_str("source code cannot contain null bytes");
    ObjResult e = call_one_arg(vm, vm.ctx->exc_SyntaxError, msg.get());
    if (e.is_err()) fatal_fault("null byte SyntaxError creation failed");
    OwnedRef exc = e.take();
    OwnedRef file = new_str("<stdin>");
    OwnedRef line = int_from_i64(lineno);
    // The source has not been decoded at this point, so its line may hold bytes that are not
    // UTF-8; hence the lossy conversion.
    OwnedRef text = new_str(utf8_lossy(src.substr(line_start, pos - line_start)) + "\n");
    if (set_attr(vm, exc.get(), intern_str("filename"), file.get()).is_err() ||
        set_attr(vm, exc.get(), intern_str("lineno"), line.get()).is_err() ||
        set_attr(vm, exc.get(), intern_str("text"), text.get()).is_err())
        fatal_fault("null byte SyntaxError attributes");
    return exc;
}

// Runs `code` with one dict as both globals and locals, as module-level code expects. Returns an
// empty reference when the code completes, otherwise the exception that ended it;
// run_stdin_payload and run_main_program pass that result on unchanged.
OwnedRef run_code(VirtualMachine& vm, ObjectHeader* code, ObjectHeader* globals) {
    // The start-up is over: from here on running out of memory is the
    // program's MemoryError.
    set_starting_up(false);
    ObjResult r = run_code_in_scope(vm, code, globals, globals);
    if (r.is_err()) return r.take_err().take();
    return OwnedRef();
}

// Turns the program bytes into a code object and runs it in `globals`.
OwnedRef run_stdin_payload(VirtualMachine& vm, std::string_view program, ObjectHeader* globals) {
    switch (classify_payload(program)) {
    case PayloadKind::Marshalled: {
        restrict_main_builtins(vm, globals);
        ObjResult v = unmarshal_value(vm, program, true);
        if (v.is_err()) return v.take_err().take();
        // Marshal data can hold any value, such as a tuple or an int, and only a code object can
        // be run. The comparison is on the exact type.
        if (v.value()->type_obj() != vm.ctx->code_type)
            return new_type_error(vm, "<stdin>: marshalled data is not a code object").take();
        return run_code(vm, v.value(), globals);
    }
    case PayloadKind::Source: {
        restrict_main_builtins(vm, globals);
        // The search runs on the raw bytes, before decoding, so the position found can be used
        // directly to work out the line.
        if (size_t z = program.find('\0'); z != std::string_view::npos) return null_byte_error(vm, program, z);
        // The byte-order mark and the coding declaration decide the text.
        CallResult<std::string> text = decode_source_bytes(vm, program, "<stdin>", false);
        if (text.is_err()) return text.take_err().take();
        CompileResult c = compile_source_with_defaults(vm, text.value(), CompileMode::Exec, "<stdin>", SourceForm::Text);
        if (!c.ok()) return compile_failure_to_exception_plain(vm, std::move(*c.failure), text.value());
        return run_code(vm, c.code.get(), globals);
    }
    case PayloadKind::Neither:
        break;
    }
    // The refusal is handed back as a SystemExit carrying 70, so it leaves through the same path
    // as an exception raised by the program. If building it fails, that error is returned instead.
    write_stderr_all("<stdin>: the input is neither Python source text nor a marshalled code object\n");
    OwnedRef code = new_int_i32(70);
    ObjResult e = call_one_arg(vm, vm.ctx->exc_SystemExit, code.get());
    if (e.is_err()) return e.take_err().take();
    return e.take();
}

}  // namespace

// Moves the entries of sys.path that equal a configured library path behind the others, keeping
// the order within both groups. With library paths /lib and /dyn, the list [/lib, /app, /dyn]
// becomes [/app, /lib, /dyn]. Entries that are not strings count as others.
void reorder_sys_path(VirtualMachine& vm) {
    if (!vm.interp) return;
    std::vector<std::string> stdlib = vm.interp->config.paths.stdlib_paths;
    if (stdlib.empty()) return;
    ObjResult p = get_attr_str(vm, vm.sys_module, "path");
    if (p.is_err() || !object_is_instance_of_type(p.value(), vm.ctx->list_type)) return;
    PyList* l = list_payload(p.value());
    // The snapshot owns a reference to each item, which keeps the raw pointers in `front` and
    // `back` valid until the function returns.
    std::vector<OwnedRef> items = list_snapshot(*l);
    if (items.size() <= 1) return;
    std::vector<ObjectHeader*> front, back;
    for (const OwnedRef& it : items) {
        bool is_std = false;
        std::string_view text;
        if (is_str(it.get()) && as_str(it.get(), text))
            for (const std::string& s : stdlib) is_std = is_std || s == text;
        (is_std ? front : back).push_back(it.get());
    }
    std::vector<ObjectHeader*> ordered = front;
    ordered.insert(ordered.end(), back.begin(), back.end());
    // The list owns its items, so the new vector needs its own references before it is stored; the
    // references of the old vector are dropped separately below.
    for (ObjectHeader* o : ordered) incref(o);
    list_write_lock(*l);
    std::vector<ObjectHeader*> old = std::move(l->items);
    l->items = std::move(ordered);
    l->lock.unlock();
    // Released only after the unlock, because dropping a last reference can run code that uses the
    // list again.
    for (ObjectHeader* o : old) decref(o);
}

// The order of the tests matters, since a flagged type code can also be a UTF-8 lead byte. A code
// object with the reference flag starts with 0xE3 ('c' is 0x63, plus 0x80); followed by a 0 byte
// it is not UTF-8 and counts as marshalled, while E3 81 82 is a character and counts as source.
// Any first byte below 0x80 means source, so an unflagged type code is never taken for marshal
// data.
PayloadKind classify_payload(std::string_view bytes) {
    if (bytes.empty()) return PayloadKind::Neither;
    unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80 || starts_with_utf8_char(bytes)) return PayloadKind::Source;
    if (is_marshal_type_code(c & 0x7F)) return PayloadKind::Marshalled;
    return PayloadKind::Neither;
}

// Gives `globals` its own copy of the builtins namespace without exec, eval and compile. The dict
// of vm.builtins is only read, so it keeps all three. This must happen before the code runs, as
// run_stdin_payload does in both branches.
void restrict_main_builtins(VirtualMachine& vm, ObjectHeader* globals) {
    OwnedRef src = object_instance_dict_opt(vm.builtins);
    if (!src) return;
    OwnedRef copy = new_dict_object();
    uint32_t pos = 0;
    OwnedRef key, value;
    while (dict_next(src.get(), pos, key, value)) {
        std::string_view k;
        if (is_str(key.get()) && as_str(key.get(), k) && (k == "exec" || k == "eval" || k == "compile")) continue;
        if (dict_set_item(vm, copy.get(), key.get(), value.get()).is_err()) return;
    }
    (void)dict_set_item(vm, globals, vm.ctx->names.__builtins__, copy.get());
}

// Returns an empty reference when the program completes, otherwise the exception that ended it or
// the preparation before it. The body is a lambda so that each early return still reaches
// leave_vm, which pairs with the enter_vm here.
OwnedRef run_main_program(VirtualMachine& vm, std::string_view program) {
    enter_vm(&vm);
    OwnedRef result;
    [&] {
        if (ObjResult m = create_main_module(vm); m.is_err()) {
            result = m.take_err().take();
            return;
        }
        // warnings and site: their failures are dropped silently.
        if (vm.import_func) {
            (void)import_module_str(vm, "warnings");
            (void)import_module_str(vm, "site");
        }
        // Comes after the import of site, which can add entries to sys.path; they are then sorted
        // too.
        reorder_sys_path(vm);

        ObjResult modules = get_attr_str(vm, vm.sys_module, "modules");
        if (modules.is_err()) {
            result = modules.take_err().take();
            return;
        }
        ObjResult main = get_item_obj(vm, modules.value(), intern_str("__main__"));
        if (main.is_err()) {
            result = main.take_err().take();
            return;
        }
        // An owned reference: the namespace must outlive the run, even if the program removes
        // __main__ from sys.modules, because the keys are deleted from it afterwards.
        OwnedRef globals = object_instance_dict_opt(main.value());
        if (!globals) {
            result = new_type_error(vm, "__main__ module has no namespace dict").take();
            return;
        }
        ObjectHeader* file_key = intern_str("__file__");
        ObjectHeader* cached_key = intern_str("__cached__");
        ObjResult had = dict_get_item(vm, globals.get(), file_key);
        // A __file__ that is already present is left as it is, and neither key is set or deleted.
        // Otherwise both exist only for the run: __file__ as "<stdin>" and __cached__ as None.
        if (had.ok() && had.value()) {
            result = run_stdin_payload(vm, program, globals.get());
            flush_std_streams(vm);
            return;
        }
        OwnedRef stdin_name = new_str("<stdin>");
        if (VoidResult r = dict_set_item(vm, globals.get(), file_key, stdin_name.get()); r.is_err()) {
            result = r.take_err().take();
            return;
        }
        if (VoidResult r = dict_set_item(vm, globals.get(), cached_key, vm.ctx->none_value); r.is_err()) {
            result = r.take_err().take();
            return;
        }
        result = run_stdin_payload(vm, program, globals.get());
        flush_std_streams(vm);
        (void)dict_del_item(vm, globals.get(), file_key);
        (void)dict_del_item(vm, globals.get(), cached_key);
    }();
    leave_vm(&vm);
    return result;
}

}  // namespace dz
