// The registry of built-in native modules and the importer over it.
#include "modules/registry.h"

#include <string>

#include "modules/array/array_module.h"
#include "modules/asyncio/asyncio_internal.h"
#include "modules/asyncio/context.h"
#include "modules/abc/abc_module.h"
#include "modules/ast/ast_module.h"
#include "modules/symtable/symtable_module.h"
#include "modules/atexit/atexit_module.h"
#include "modules/bisect/bisect_module.h"
#include "modules/builtins/builtins.h"
#include "modules/cmath/cmath_module.h"
#include "modules/codecs/codecs_module.h"
#include "modules/codecs/multibytecodec_module.h"
#include "modules/collections/collections_module.h"
#include "modules/compression/bz2_module.h"
#include "modules/compression/lzma_module.h"
#include "modules/errno/errno_module.h"
#include "modules/functools/functools_module.h"
#include "modules/gc/gc_module.h"
#include "modules/devtools/opcode_module.h"
#include "modules/devtools/testinternalcapi.h"
#include "modules/devtools/uuid_module.h"
#include "modules/hashing/hash_common.h"
#include "modules/heapq/heapq_module.h"
#include "modules/imp/imp_module.h"
#include "modules/io/io_module.h"
#include "modules/itertools/itertools_module.h"
#include "modules/marshal/marshal_module.h"
#include "modules/math/math_module.h"
#include "modules/mmap/mmap_module.h"
#include "modules/operator/operator_module.h"
#include "modules/posix/posix_module.h"
#include "modules/posix_services/services.h"
#include "modules/posixshmem/posixshmem_module.h"
#include "modules/posixsubprocess/posixsubprocess_module.h"
#include "modules/queue/queue_module.h"
#include "modules/random/random_module.h"
#include "modules/select/select_module.h"
#include "modules/serialize/copy_module.h"
#include "modules/serialize/csv_module.h"
#include "modules/serialize/json_module.h"
#include "modules/serialize/pickle_module.h"
#include "modules/signal/signal_module.h"
#include "modules/stat/stat_module.h"
#include "modules/sre/sre_module.h"
#include "modules/sqlite3/sqlite_module.h"
#include "modules/socket/socket_module.h"
#include "modules/ssl/ssl_module.h"
#include "modules/string/string_module.h"
#include "modules/compression/zlib_module.h"
#include "modules/xml/etree_internal.h"
#include "modules/xml/pyexpat_module.h"
#include "modules/serialize/binascii_module.h"
#include "modules/serialize/struct_module.h"
#include "modules/thread/thread_module.h"
#include "modules/time/time_module.h"
#include "modules/types/types_module.h"
#include "modules/typing/typing_module.h"
#include "modules/unicodedata/unicodedata_module.h"
#include "modules/warnings/warnings_module.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/object/core_api.h"
#include "runtime/object/vm.h"
#include "runtime/weakref/weakref_module.h"

namespace dz {

// Lists the native module definitions and imports one of them by name. An import looks in
// sys.modules first; on a miss it finds the definition, makes the module, stores it and only then
// runs its exec step. Because of that order, code run by exec can import the same name and get the
// module being built. A failed exec takes the entry out again, so a later import starts afresh.
// The search works on whatever registry it is given, and import_builtin_module passes the full
// list.
std::span<const PyModuleDef* const> builtin_module_registry() {
    // One definition a line, so that modules added side by side merge cleanly.
    static const PyModuleDef* const registry[] = {
        &builtins_module_def(),
        &kWeakrefModuleDef,
        &kWarningsModuleDef,
        &kAstModuleDef,
        &kSymtableModuleDef,
        &kMathModuleDef,
        &kCmathModuleDef,
        &kStatisticsModuleDef,
        &kRandomModuleDef,
        &kUnicodedataModuleDef,
        &kCodecsModuleDef,
        &kMultibyteCodecModuleDef,
        &kCodecsCnModuleDef,
        &kCodecsHkModuleDef,
        &kCodecsJpModuleDef,
        &kCodecsKrModuleDef,
        &kCodecsTwModuleDef,
        &kCodecsIso2022ModuleDef,
        &kThreadModuleDef,
        &kInterpretersModuleDef,
        &kInterpqueuesModuleDef,
        &kInterpchannelsModuleDef,
        &kMultiprocessingModuleDef,
        &kImpModuleDef,
        &kPosixModuleDef,
        &kIoModuleDef,
        &kMarshalModuleDef,
        &kErrnoModuleDef,
        &kStringModuleDef,
        &kTypesModuleDef,
        &kAtexitModuleDef,
        &kAbcModuleDef,
        &kSignalModuleDef,
        &kTimeModuleDef,
        &kOperatorModuleDef,
        &kFunctoolsModuleDef,
        &kTypingModuleDef,
        &kBisectModuleDef,
        &kHeapqModuleDef,
        &kCollectionsModuleDef,
        &kQueueModuleDef,
        &kContextvarsModuleDef,
        &kAsyncioModuleDef,
        &kStructModuleDef,
        &kPickleModuleDef,
        &kCopyModuleDef,
        &kBinasciiModuleDef,
        &kBz2ModuleDef,
        &kLzmaModuleDef,
        &kItertoolsModuleDef,
        &kGcModuleDef,
        &kSreModuleDef,
        &kMmapModuleDef,
        &kPosixshmemModuleDef,
        &kGrpModuleDef,
        &kPwdModuleDef,
        &kResourceModuleDef,
        &kStatModuleDef,
        &kTermiosModuleDef,
        &kFcntlModuleDef,
        &kSyslogModuleDef,
        &kLocaleModuleDef,
        &kPosixSubprocessModuleDef,
        &kFaulthandlerModuleDef,
        &kJsonModuleDef,
        &kArrayModuleDef,
        &kCsvModuleDef,
        &kHashlibModuleDef,
        &kBlake2ModuleDef,
        &kMd5ModuleDef,
        &kSha1ModuleDef,
        &kSha256ModuleDef,
        &kSha512ModuleDef,
        &kSha3ModuleDef,
        &kUuidModuleDef,
        &kOpcodeModuleDef,
        &kSuggestionsModuleDef,
        &kRemoteDebuggingModuleDef,
        &kTokenizeModuleDef,
        &kTestInternalCapiModuleDef,
        &kZlibModuleDef,
        &kGzipCoreModuleDef,
        &kSqliteModuleDef,
        &kPyexpatModuleDef,
        &kElementTreeModuleDef,
        &kSocketModuleDef,
        &kSelectModuleDef,
        &kSslModuleDef,
    };
    // The span only views the array, which is static so that the view stays valid after the
    // return.
    return registry;
}

ObjResult import_builtin_module(VirtualMachine& vm, std::string_view name) {
    return import_builtin_module_from(vm, name, builtin_module_registry());
}

ObjResult import_builtin_module_from(VirtualMachine& vm, std::string_view name,
                                     std::span<const PyModuleDef* const> registry) {
    // Without the sys object there is neither a place to look for a loaded module nor one to store
    // a new one.
    if (!vm.sys_module) return new_runtime_error(vm, "lost sys.modules");
    // The attribute is read on each import, so if Python code has rebound sys.modules, the mapping
    // used is the current one.
    DZ_TRY(OwnedRef modules, get_attr_str(vm, vm.sys_module, "modules"));
    // The same string object serves as key for the lookup, the store and the removal, and as the
    // name on the ImportError.
    OwnedRef key = new_str(name);
    {
        // Any failure of the lookup (a missing key included) lets the import go on.
        ObjResult found = get_item_obj(vm, modules.get(), key.get());
        // A stored entry is returned as it stands and its exec step is not run again, so repeated
        // imports of one name share one object.
        if (found.ok()) return found;
    }
    const PyModuleDef* def = nullptr;
    // The loop does not stop at a match, so if two definitions carried the same name, the later
    // one would be used.
    for (const PyModuleDef* d : registry)
        if (name == d->name) def = d;
    if (!def) {
        // The exception is built first and returned later so that its name attribute can be set in
        // between. For the name foo the message reads "Cannot import builtin module foo".
        PyErr e = new_exception_msg(vm, vm.ctx->exc_ImportError,
                                    "Cannot import builtin module " + std::string(name));
        (void)set_attr(vm, e.get(), intern_str("name"), key.get());
        // A failure to set the attribute is ignored, and the caller still gets the ImportError.
        return e;
    }
    // An error here returns before the store below, so there is no entry to take back.
    DZ_TRY(OwnedRef module, module_from_def(vm, *def));
    // From this store until exec returns, a lookup in sys.modules can find a module that is only
    // partly filled.
    DZ_CHECK(set_item(vm, modules.get(), key.get(), module.get()));
    // A definition may have no exec step; its module is then complete as module_from_def made it.
    if (def->exec) {
        VoidResult r = def->exec(vm, module.get());
        // The result of the removal is dropped, so the caller sees the error from exec and not one
        // from cleaning up.
        if (r.is_err()) {
            (void)del_item(vm, modules.get(), key.get());
            return r.take_err();
        }
    }
    // Returns the object made above without a second lookup, so the caller gets it even if exec
    // has put something else under that name in sys.modules.
    return module;
}

}  // namespace dz
