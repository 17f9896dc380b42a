// Reporting unraisable exceptions.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "runtime/object/core_api.h"

namespace dz {

// Hands `exc` to sys.unraisablehook with the message and the object (null:
// None). While the interpreter finalizes, or without the hook, writes the
// short report itself. Nothing propagates to the caller.
void write_unraisable(VirtualMachine& vm, OwnedRef exc, std::optional<std::string> err_msg,
                      ObjectHeader* object);
// The class of the record handed to sys.unraisablehook (sys.UnraisableHookArgs),
// installed by the sys module.
void set_unraisable_hook_args_class(ObjectHeader* cls);
// Set by interpreter finalisation: reports bypass the hook.
void set_unraisable_finalizing(bool finalizing);
// Writes text through file.write (result and errors dropped), or to the
// process's standard error when there is no file.
void write_text_to_stderr_file(VirtualMachine& vm, std::string_view text, ObjectHeader* file);

}  // namespace dz
