// Sub-interpreters: the configuration a caller passes, creation beside the
// main interpreter (what the new one shares and what is its own), closing
// one, and what the main interpreter's finalisation does with those left
// open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "compiler/driver/compile.h"
#include "main/startup.h"
#include "modules/builtins/builtins.h"
#include "runtime/bootstrap/context.h"
#include "runtime/core_types/core_types.h"
#include "runtime/lifecycle/runtime_registry.h"
#include "runtime/lifecycle/subinterpreter.h"
#include "runtime/lifecycle/thread_state.h"
#include "runtime/object/alloc.h"
#include "runtime/object/core_api.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/startup/startup_test_util.h"

namespace dz {
namespace {

// "Class: message" of an exception object.
std::string describe(VirtualMachine& vm, ObjectHeader* exc) {
    // The class name comes first, so an exception whose str() fails is still described, by its
    // class alone.
    std::string out = type_short_name(exc->type_obj());
    ObjResult s = object_str(vm, exc);
    if (s.ok()) out += ": " + std::string(as_wtf8(s.value()));
    return out;
}

// Runs `src` on this thread in `vm`'s __main__ (attached and entered for the
// run); evaluates `expr` afterwards when given. The result is the repr of
// the value, "" for statements only, or "!Class: message" on an error.
std::string run_in(VirtualMachine& vm, const std::string& src, const std::string& expr = "") {
    // The result says whether the thread had to switch; it is kept until the end so that
    // reattach_previous_vm undoes only a switch made here.
    bool changed = attach_vm_on_current_thread(vm);
    enter_vm(&vm);
    std::string out;
    // The work sits in a lambda so that its early returns still pass through leave_vm and the
    // reattachment below. Without that, an error in the code run would leave the thread in the
    // wrong interpreter for the tests that follow.
    [&] {
        OwnedRef modules = get_attr_str(vm, vm.sys_module, "modules").take();
        ObjResult found = get_item_obj(vm, modules.get(), intern_str("__main__"));
        // __main__ is made on the first run and found again afterwards, so names defined in one
        // run_in call are still there in the next.
        ObjResult main = found.ok() ? std::move(found) : create_main_module(vm);
        if (main.is_err()) {
            out = "!no __main__";
            return;
        }
        OwnedRef globals = object_instance_dict_opt(main.value());
        // The statements run first and the expression second, in the same globals, so the
        // expression can read what the statements have just set.
        for (auto [text, mode] : {std::pair{src, CompileMode::Exec}, std::pair{expr, CompileMode::Eval}}) {
            // Without an expression nothing assigns out, which gives the "" of a run that
            // succeeded.
            if (text.empty()) continue;
            CompileResult c = compile_source_with_defaults(vm, text, mode, "<test>", SourceForm::Text);
            if (!c.ok()) {
                out = "!compile failed";
                return;
            }
            ObjResult r = run_code_in_scope(vm, c.code.get(), globals.get(), globals.get());
            if (r.is_err()) {
                // Takes the exception out of the result and describes it while this interpreter is
                // still entered, since its str() may run Python code.
                OwnedRef e = r.take_err().take();
                out = "!" + describe(vm, e.get());
                return;
            }
            if (mode == CompileMode::Eval) out = std::string(as_wtf8(object_repr(vm, r.value()).take().get()));
        }
    }();
    // Undone in the reverse of the order above: leave first, then reattach.
    leave_vm(&vm);
    reattach_previous_vm(changed, vm);
    return out;
}

// A global of `vm`'s __main__ (null when missing).
OwnedRef main_global(VirtualMachine& vm, const char* name) {
    OwnedRef modules = get_attr_str(vm, vm.sys_module, "modules").take();
    ObjResult main = get_item_obj(vm, modules.get(), intern_str("__main__"));
    // Unlike run_in, this only looks and never creates __main__.
    if (main.is_err()) return OwnedRef();
    return dict_get_str(object_instance_dict_opt(main.value()).get(), name);
}

// The flags follow the order of the keys in the dict "full" below: use_main_obmalloc first,
// check_multi_interp_extensions sixth, then the GIL mode.
constexpr PyInterpreterConfig kLegacy{true, true, true, true, true, false, GilMode::Shared};
constexpr PyInterpreterConfig kIsolated{false, false, false, true, false, true, GilMode::Own};
// Parses as a preset, but create_interpreter refuses it: it asks for neither the main
// interpreter's allocator nor the extension check.
constexpr PyInterpreterConfig kEmpty{false, false, false, false, false, false, GilMode::Default};

Interpreter make_sub(const PyInterpreterConfig& config = kLegacy) {
    // Creation is always started from the main interpreter. On an error the returned Interpreter
    // has a null vm, and the expectation below records the message without stopping the test.
    CreatedInterpreter c = create_interpreter(interpreter_vm(), config);
    EXPECT_EQ(c.error, "");
    return std::move(c.interp);
}

// The calling thread runs the main interpreter, attached.
void expect_back_on_main() {
    // Creating, running and closing another interpreter all switch the calling thread, so tests
    // call this afterwards to show that the switch was undone. The ASSERT guards the dereference
    // after it.
    VirtualMachine& main = interpreter_vm();
    EXPECT_EQ(current_vm(), &main);
    ASSERT_NE(current_thread_state(), nullptr);
    EXPECT_EQ(current_thread_state()->interp, main.interp);
    EXPECT_TRUE(thread_is_attached());
}

TEST(InterpreterConfig, ParsesPresetsAndConfigObjects) {
    VirtualMachine& vm = interpreter_vm();
    // "full" is a valid configuration that the cases change one key at a time: with_ overrides or
    // adds keys, without removes one. BadDict has a __dict__ that is a list. Slotted has no
    // __dict__ and a repr that raises, so its error message can only give the class name.
    run_in(vm, "import types\nNS = types.SimpleNamespace\n"
               "full = dict(use_main_obmalloc=True, allow_fork=True, allow_exec=True, allow_threads=True,\n"
               "            allow_daemon_threads=True, check_multi_interp_extensions=False, gil='own')\n"
               "def with_(**kw): return NS(**{**full, **kw})\n"
               "def without(k): d = dict(full); del d[k]; return NS(**d)\n"
               "class BadDict:\n    __dict__ = property(lambda self: [1])\n"
               "class Slotted:\n    __slots__ = ()\n    def __repr__(self): raise ValueError\n");
    struct Case {
        const char* expr;  // evaluated in the main interpreter; empty: no object
        PyInterpreterConfig want;
        const char* error;  // "Class: message", or "" when parsing succeeds
    } cases[] = {
        {"", kIsolated, ""},
        {"None", kIsolated, ""},
        {"''", kIsolated, ""},
        {"'default'", kIsolated, ""},
        {"'isolated'", kIsolated, ""},
        {"'legacy'", kLegacy, ""},
        {"'empty'", kEmpty, ""},
        {"'spam'", {}, "ValueError: unsupported config name 'spam'"},
        {"NS(**full)", {true, true, true, true, true, false, GilMode::Own}, ""},
        {"with_(allow_fork=False, gil='default')", {true, false, true, true, true, false, GilMode::Default}, ""},
        {"without('gil')", {}, "ValueError: missing config key: gil"},
        {"without('use_main_obmalloc')", {}, "ValueError: missing config key: use_main_obmalloc"},
        {"with_(allow_fork=1)", {}, "TypeError: invalid config type: allow_fork"},
        {"with_(gil='private')", {}, "ValueError: unsupported interpreter config .gil value 'private'"},
        {"with_(gil=2)", {}, "TypeError: invalid config type: gil"},
        {"with_(spam=True)", {}, "ValueError: config dict has 1 extra item ({'spam': True})"},
        {"with_(spam=True, eggs=1)", {}, "ValueError: config dict has 2 extra items ({'spam': True, 'eggs': 1})"},
        {"5", {}, "TypeError: bad config 5"},
        {"Slotted()", {}, "TypeError: bad config Slotted"},
        {"BadDict()", {}, "TypeError: dict expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        OwnedRef obj;
        if (*c.expr) {
            ASSERT_EQ(run_in(vm, std::string("_cfg = ") + c.expr), "");
            // _cfg is rebound by the next case; obj holds its own reference to this one.
            obj = main_global(vm, "_cfg");
        }
        // The cases pin down strictness: allow_fork=1 is refused because an int is not taken for a
        // bool, a missing key is an error instead of a default, and unknown keys are counted and
        // shown.
        CallResult<PyInterpreterConfig> r = parse_interpreter_config(vm, obj.get());
        if (*c.error) {
            ASSERT_TRUE(r.is_err());
            OwnedRef e = r.take_err().take();
            EXPECT_EQ(describe(vm, e.get()), c.error);
        } else {
            ASSERT_TRUE(r.ok());
            EXPECT_TRUE(r.value() == c.want);
        }
    }
}

TEST(InterpreterConfig, InterpreterErrorIsOneClass) {
    VirtualMachine& vm = interpreter_vm();
    PyErr e = new_interpreter_error(vm, "interpreter already running");
    EXPECT_EQ(describe(vm, e.get()), "InterpreterError: interpreter already running");
    // Identity, not just an equal name: the exception just made and the lookup must share one
    // class object, or an except clause could miss it.
    EXPECT_EQ(e.get()->type_obj(), interpreter_error_class(vm));
    EXPECT_TRUE(type_mro_contains(interpreter_error_class(vm), vm.ctx->exc_Exception));
    // Immutable, but open to subclasses.
    run_in(vm, "pass");  // makes __main__
    OwnedRef main = get_item_obj(vm, get_attr_str(vm, vm.sys_module, "modules").take().get(), intern_str("__main__"))
                        .take();
    // Puts the class straight into __main__ as IE so that Python code can subclass it and try to
    // change it.
    ASSERT_TRUE(set_attr(vm, main.get(), intern_str("IE"), interpreter_error_class(vm)).ok());
    EXPECT_EQ(run_in(vm, "", "IE.__module__, IE.__name__, issubclass(type('Sub', (IE,), {}), IE)"),
              "('concurrent.interpreters', 'InterpreterError', True)");
    EXPECT_EQ(run_in(vm, "IE.spam = 1"),
              "!TypeError: cannot set 'spam' attribute of immutable type 'InterpreterError'");
}

TEST(Subinterpreter, SingleInterpreterAllocatorWithoutChecksIsRefused) {
    interpreter_vm();
    // Counted before the refused creation, to show below that it leaves no entry behind.
    size_t before = registered_interpreter_count();
    CreatedInterpreter c = create_interpreter(interpreter_vm(), kEmpty);
    EXPECT_EQ(c.error, "per-interpreter obmalloc does not support single-phase init extension modules");
    EXPECT_FALSE(c.interp.vm);
    EXPECT_EQ(registered_interpreter_count(), before);
    expect_back_on_main();
}

TEST(Subinterpreter, HasItsOwnStateAndSharesTheHashKey) {
    VirtualMachine& main = interpreter_vm();
    Interpreter sub = make_sub(kIsolated);
    ASSERT_TRUE(sub.vm);
    expect_back_on_main();
    // A reference into the record that sub owns; it stays usable only until the interpreter is
    // closed at the end of the test.
    InterpreterState& st = *sub.state;
    EXPECT_FALSE(st.is_main);
    EXPECT_NE(st.id, main.interp->id);
    EXPECT_TRUE(st.interp_config == kIsolated);
    EXPECT_TRUE(main.interp->interp_config == kMainInterpreterConfig);
    // A new interpreter starts with a limit of 4300 digits and a switch interval of 5 ms.
    EXPECT_EQ(st.int_max_str_digits.load(), 4300u);
    EXPECT_EQ(st.switch_interval.load(), 0.005);
    EXPECT_EQ(registered_interpreter(st.id), sub.state);
    EXPECT_TRUE(st.initialized.load());
    // Pairs of the sub-interpreter's object and the main one's. Each must exist and be a different
    // object: two null pointers, or one shared object, would mean the state is not its own.
    const std::vector<std::pair<void*, void*>> own = {{st.codecs, main.interp->codecs},
                                                      {st.warnings, main.interp->warnings},
                                                      {st.gc_state, main.interp->gc_state},
                                                      {sub.vm->sys_module, main.sys_module},
                                                      {sub.vm->builtins, main.builtins},
                                                      {sub.vm->importlib, main.importlib}};
    for (auto [mine, theirs] : own) {
        EXPECT_NE(mine, nullptr);
        EXPECT_NE(mine, theirs);
    }
    // The search paths are equal in value, while module_registry is the very same registry.
    EXPECT_EQ(st.config.paths.module_search_paths, main.interp->config.paths.module_search_paths);
    EXPECT_EQ(st.module_registry, main.interp->module_registry);
    // The fallback import machinery of code without an interpreter stays the
    // main interpreter's.
    EXPECT_EQ(import_bootstrap_module(), main.importlib);

    // Equal texts hash alike in both; the sub-interpreter runs code in its
    // own __main__ and sys.modules.
    const std::string hashes = "hash('diduzad'), hash(b'bytes'), hash(('a', 1))";
    // The hashes of str and bytes depend on the hash key, and the tuple's hash on the str in it,
    // so equal results mean both interpreters use the same key.
    EXPECT_EQ(run_in(*sub.vm, "", hashes), run_in(main, "", hashes));
    run_in(main, "only_in_main = 1");
    // Each interpreter has its own __main__: x is 42 here, and the name just set in the main
    // interpreter is missing. The next check looks from the other side.
    EXPECT_EQ(run_in(*sub.vm, "x = 6 * 7\nimport sys\n", "(x, 'only_in_main' in globals(), sys.modules['__main__'].x)"),
              "(42, False, 42)");
    EXPECT_EQ(run_in(main, "", "'x' in globals()"), "False");
    EXPECT_EQ(run_in(*sub.vm, "import sys\nsys.modules['only_sub'] = 1"), "");
    EXPECT_EQ(run_in(main, "import sys", "'only_sub' in sys.modules"), "False");
    expect_back_on_main();

    // A codec search function registered in one is not seen in the other;
    // each one's warnings filters are its own.
    EXPECT_EQ(run_in(*sub.vm,
                     "import codecs\n"
                     "codecs.register(lambda n: codecs.lookup('utf-8') if n == 'sub_only_codec' else None)\n",
                     "codecs.lookup('sub_only_codec').name"),
              "'utf-8'");
    // The same lookup has just succeeded in the sub-interpreter, so a shared search path or a
    // shared codec cache would make this one succeed too.
    EXPECT_EQ(run_in(main, "import codecs", "codecs.lookup('sub_only_codec')"),
              "!LookupError: unknown encoding: sub_only_codec");
    EXPECT_EQ(run_in(*sub.vm, "import _warnings\n_warnings.filters.insert(0, ('error', None, Warning, None, 0))", ""),
              "");
    EXPECT_EQ(run_in(main, "import _warnings", "'error' in [f[0] for f in _warnings.filters]"), "False");

    // Signal handlers stay with the main interpreter.
    EXPECT_EQ(run_in(*sub.vm, "import _signal", "_signal.getsignal(_signal.SIGINT)"), "None");
    EXPECT_EQ(run_in(*sub.vm, "import _signal", "_signal.signal(_signal.SIGINT, _signal.SIG_IGN)"),
              "!ValueError: signal only works in main thread of the main interpreter");
    // The refused signal() call above has not touched the main interpreter's own SIGINT handler.
    EXPECT_NE(run_in(main, "import _signal", "_signal.getsignal(_signal.SIGINT)"), "None");

    // Ownership moves into the table here; from now on the interpreter is reached through its id,
    // and closing it destroys what st refers to.
    uint64_t id = add_subinterpreter(std::move(sub));
    EXPECT_TRUE(close_subinterpreter(id));
    expect_back_on_main();
}

std::string temp_path(const char* tag) {
    // The process id keeps test processes running side by side from writing to each other's files.
    return ::testing::TempDir() + "/dz_sub_" + tag + "_" + std::to_string(::getpid());
}

std::string read_file(const std::string& path) {
    // A file that is missing reads as an empty string, so a handler that never ran shows up as a
    // mismatch in the caller.
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The csv dialect registry and field size limit of one interpreter are not
// seen by another.
TEST(Subinterpreter, CsvRegistryAndFieldLimitAreItsOwn) {
    VirtualMachine& main = interpreter_vm();
    Interpreter sub = make_sub(kIsolated);
    ASSERT_TRUE(sub.vm);
    // Lowers the main interpreter's limit to 7 and keeps the old one in a global, which the last
    // run on main uses to restore it.
    EXPECT_EQ(run_in(main,
                     "import _csv\n_csv.register_dialect('main_only', delimiter=';')\n"
                     "old_limit = _csv.field_size_limit(7)\n",
                     "_csv.field_size_limit()"),
              "7");
    // Neither the dialect nor the limit of 7 set in the main interpreter arrives here; the limit
    // is still its initial 131072.
    EXPECT_EQ(run_in(*sub.vm, "import _csv", "_csv.list_dialects(), _csv.field_size_limit()"), "([], 131072)");
    // _csv was imported by the previous run and is still in this __main__. The row "a|b" splits in
    // two only if the reader finds the dialect registered here.
    EXPECT_EQ(run_in(*sub.vm, "_csv.register_dialect('sub_only', delimiter='|')\n_csv.field_size_limit(9)",
                     "_csv.list_dialects(), list(_csv.reader(['a|b'], 'sub_only'))"),
              "(['sub_only'], [['a', 'b']])");
    EXPECT_EQ(run_in(main, "", "_csv.list_dialects(), _csv.field_size_limit()"), "(['main_only'], 7)");
    EXPECT_EQ(run_in(main, "_csv.unregister_dialect('main_only')\n_csv.field_size_limit(old_limit)", ""), "");
    uint64_t id = add_subinterpreter(std::move(sub));
    EXPECT_TRUE(close_subinterpreter(id));
    expect_back_on_main();
}

TEST(Subinterpreter, CloseFinalisesAndFreesIt) {
    VirtualMachine& main = interpreter_vm();
    const std::string path = temp_path("atexit");
    // The exit functions append, so a file left from an earlier run would spoil the comparison.
    std::remove(path.c_str());
    Interpreter sub = make_sub();
    ASSERT_TRUE(sub.vm);
    // A weak reference does not keep the record alive, so it shows whether closing dropped the
    // last owner.
    std::weak_ptr<InterpreterState> record = sub.state;
    run_in(*sub.vm, "import atexit\n"
                    "def first(): open(" + ("'" + path + "'") + ", 'a').write('first;')\n"
                    "def second(): open(" + ("'" + path + "'") + ", 'a').write('second;')\n"
                    "atexit.register(first)\natexit.register(second)\n");
    // The first use of a code-page codec in the process is the sub-interpreter's.
    EXPECT_EQ(run_in(*sub.vm, "", "'\u00e9\u20ac'.encode('cp1252')"), "b'\\xe9\\x80'");
    uint64_t id = add_subinterpreter(std::move(sub));
    // The list leaves out the id it is given, here the main interpreter's.
    EXPECT_EQ(list_other_subinterpreters(main.interp->id), std::vector<uint64_t>{id});
    EXPECT_NE(find_subinterpreter(id), nullptr);

    EXPECT_TRUE(close_subinterpreter(id));
    EXPECT_EQ(read_file(path), "second;first;");  // newest registration first
    EXPECT_TRUE(record.expired());
    EXPECT_EQ(registered_interpreter(id), nullptr);
    // An id that has been closed is unknown from then on: a second close reports false and does
    // nothing.
    EXPECT_FALSE(close_subinterpreter(id));
    EXPECT_EQ(find_subinterpreter(id), nullptr);
    expect_back_on_main();
    std::remove(path.c_str());

    // The main interpreter goes on as before: the standard descriptors are
    // open (the sub-interpreter's streams never owned them), reprs go
    // through its import machinery, threads start.
    EXPECT_EQ(run_in(main, "import posix", "posix.write(1, b''), posix.write(2, b'')"), "(0, 0)");
    // The interpreter that first used this code page has been freed; encoding and decoding must
    // both still work here.
    EXPECT_EQ(run_in(main, "", "'\u00e9\u20ac'.encode('cp1252'), b'\\x80'.decode('cp1252')"),
              "(b'\\xe9\\x80', '\u20ac')");
    // D() is dropped at once, and the KeyError its __del__ raises has no caller to go to, so it
    // reaches the hook, which records the class name. The hook is put back before the run ends.
    EXPECT_EQ(run_in(main,
                     "import sys\nseen = []\nsys.unraisablehook = lambda u: seen.append(type(u.exc_value).__name__)\n"
                     "class D:\n    def __del__(self): raise KeyError(1)\n"
                     "D()\nsys.unraisablehook = sys.__unraisablehook__\n",
                     "seen"),
              "['KeyError']");
    EXPECT_EQ(run_in(main, "import sys", "repr(sys)"), "\"<module 'sys' (built-in)>\"");
    // The second acquire blocks until the new thread releases the lock, so done is filled before
    // it is read.
    EXPECT_EQ(run_in(main,
                     "import _thread\ndone = []\nlock = _thread.allocate_lock()\nlock.acquire()\n"
                     "_thread.start_new_thread(lambda: (done.append(1), lock.release()), ())\nlock.acquire()\n",
                     "done"),
              "[1]");
}

TEST(Subinterpreter, ManyInARowAreAllFreed) {
    std::vector<std::weak_ptr<InterpreterState>> records;
    std::vector<uint64_t> ids;
    for (int i = 0; i < 12; ++i) {
        // Alternates the two presets, so each follows the other in turn, and each interpreter is
        // closed before the next is created.
        Interpreter sub = make_sub(i % 2 ? kLegacy : kIsolated);
        ASSERT_TRUE(sub.vm);
        // For i = 2 the result is "[2, 2, 2]", which shows that this interpreter ran its own code.
        EXPECT_EQ(run_in(*sub.vm, "v = [" + std::to_string(i) + "] * 3", "v"),
                  "[" + std::to_string(i) + ", " + std::to_string(i) + ", " + std::to_string(i) + "]");
        records.push_back(sub.state);
        ids.push_back(add_subinterpreter(std::move(sub)));
        EXPECT_TRUE(close_subinterpreter(ids.back()));
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(records[i].expired()) << i;
        EXPECT_EQ(registered_interpreter(ids[i]), nullptr);
    }
    // The next registration purges the gone ones: one live entry more at most.
    size_t before = registered_interpreter_count();
    uint64_t last = add_subinterpreter(make_sub());
    // Registering drops the expired entries, so the count rises by one at the most and falls when
    // there was something to purge.
    EXPECT_LE(registered_interpreter_count(), before + 1);
    // Had the twelve closed interpreters stayed registered, the count would be at least twelve.
    EXPECT_LT(registered_interpreter_count(), ids.size());
    EXPECT_TRUE(close_subinterpreter(last));
    expect_back_on_main();
}

TEST(Subinterpreter, CreatedOnAnotherThreadClosedOnThisOne) {
    interpreter_vm();  // the main interpreter runs on this thread
    // Zero means that the interpreter is not ready yet. The thread stores the id last, after
    // writing ran and attached_after, so this thread can read both once it sees a nonzero id.
    std::atomic<uint64_t> id{0};
    std::atomic<bool> closed{false};
    std::string ran;
    // Both start at the failing value, so a thread that never gets as far as setting them fails
    // the test.
    bool attached_after = true, fresh_state_after_close = false;
    std::thread t([&] {
        // A thread that has entered no interpreter builds one and runs code in it.
        CreatedInterpreter c = create_interpreter(interpreter_vm(), kLegacy);
        if (!c.interp.vm) return;
        // Taken straight after creation and before run_in, to see whether the creating thread was
        // left inside an interpreter.
        attached_after = current_thread_state() && current_thread_state()->interp;
        ran = run_in(*c.interp.vm, "", "(6 * 7, __name__)");
        (void)take_current_thread_state();  // leaves it, detached
        id.store(add_subinterpreter(std::move(c.interp)));
        while (!closed.load()) std::this_thread::yield();
        // Its state in the closed interpreter is gone with it: the thread
        // takes part in deferred freeing with a new state of no interpreter,
        // not the shut-out one (which would park it for ever).
        quiescent_register_thread();
        // Three things at once: the thread has a state again, the state belongs to no interpreter,
        // and it is attached.
        fresh_state_after_close = current_thread_state() && !current_thread_state()->interp && thread_is_attached();
        quiescent_unregister_thread();
    });
    // This thread waits detached: a collection in the new interpreter stops
    // the main interpreter's threads too.
    thread_detach();
    while (!id.load()) std::this_thread::yield();
    // Attached again before closing, since this thread is expected to be running the main
    // interpreter when the close returns.
    thread_attach();
    EXPECT_EQ(ran, "(42, '__main__')");
    EXPECT_FALSE(attached_after);  // it runs no interpreter afterwards, as before
    EXPECT_TRUE(close_subinterpreter(id.load()));
    expect_back_on_main();
    // Set only after the close has finished, so the other thread goes on with an interpreter that
    // is really gone.
    closed.store(true);
    // Waits for the join detached, so that this thread cannot hold up a stop the other one depends
    // on.
    thread_detach();
    t.join();
    thread_attach();
    EXPECT_TRUE(fresh_state_after_close);
}

// A collection in the main interpreter stops the threads of every other
// interpreter too; with a thread of a sub-interpreter building and dropping
// cycles and classes (and collecting on its own), passes in both finish.
TEST(SubinterpreterThread, CollectionStopsEveryInterpretersThreads) {
    VirtualMachine& main = interpreter_vm();
    Interpreter sub = make_sub(kLegacy);
    ASSERT_TRUE(sub.vm);
    // Both pointers are taken before ownership moves into the table. They stay good until
    // close_subinterpreter, which is called only after the thread using them has been joined.
    InterpreterState* sub_state = sub.state.get();
    VirtualMachine* sub_vm = sub.vm.get();
    uint64_t id = add_subinterpreter(std::move(sub));
    expect_back_on_main();

    // Starts the counter from zero, so that the single gc.collect() below must show up as exactly
    // one stop of this interpreter.
    reset_stop_the_world_stats(*sub_state);
    EXPECT_EQ(run_in(main, "import gc", "gc.collect() >= 0"), "True");
    EXPECT_EQ(stop_the_world_stats(*sub_state).stop_calls, 1u);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::string failed;
    std::thread t([&] {
        // A threshold of 40 makes the sub-interpreter collect often by itself while it allocates.
        run_in(*sub_vm, "import gc\ngc.set_threshold(40)\n");
        thread_detach();
        while (!stop.load()) {
            // Each round makes 50 classes, each with a list and a dict that contain themselves.
            // Reference counts alone cannot free those, so there is always work for the collector.
            std::string r = run_in(*sub_vm,
                                   "for i in range(50):\n"
                                   "    class K(list): pass\n"
                                   "    a = [K()]\n    a.append(a)\n"
                                   "    d = {'k': K}\n    d['self'] = d\n");
            // An ordinary string, written by this thread alone and read by the test only after the
            // join.
            if (!r.empty()) failed = r;
            // Between runs the thread waits detached, as a thread outside
            // Python code does.
            thread_detach();
            // The main thread waits for the first completed round, so its collections start while
            // this loop is known to be running.
            rounds.fetch_add(1);
        }
        (void)take_current_thread_state();
    });
    thread_detach();  // a pass in the sub-interpreter stops this thread too
    while (rounds.load() == 0) std::this_thread::yield();
    thread_attach();
    EXPECT_EQ(run_in(main, "import gc\nfor i in range(20): gc.collect()\n"), "");
    // The loop looks at the flag only between rounds, so the last run_in always completes.
    stop.store(true);
    thread_detach();
    t.join();
    thread_attach();
    EXPECT_EQ(failed, "");
    // One stop from the first collection and twenty from the loop make 21. The bound is a minimum
    // because passes started in the sub-interpreter may be counted as well.
    EXPECT_GE(stop_the_world_stats(*sub_state).stop_calls, 21u);
    EXPECT_TRUE(close_subinterpreter(id));
    expect_back_on_main();
}

TEST(SubinterpreterDeathTest, MainFinalisationClosesTheOnesLeftOpen) {
    // Made before the child process starts, so parent and child use the same file name.
    const std::string path = temp_path("left_open");
    std::remove(path.c_str());
    // Runs in a child process, because finalising the main interpreter would take it away from
    // every later test in this one. The child exits with 0 only if finalisation returned 0, the
    // exit function wrote its file and no sub-interpreter is left, and with 3 otherwise. _exit
    // flushes no streams, hence the explicit flush that lets the warning be matched.
    EXPECT_EXIT(
        {
            VirtualMachine& main = interpreter_vm();
            Interpreter sub = make_sub();
            run_in(*sub.vm, "import atexit\natexit.register(lambda: open('" + path + "', 'w').write('closed'))");
            add_subinterpreter(std::move(sub));
            int status = finalize_interpreter(main, nullptr);
            bool closed = read_file(path) == "closed" && list_other_subinterpreters(main.interp->id).empty();
            std::fflush(stderr);
            ::_exit(status == 0 && closed ? 0 : 3);
        },
        ::testing::ExitedWithCode(0),
        "RuntimeWarning: remaining subinterpreters; close them with Interpreter\\.close\\(\\)");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace dz
