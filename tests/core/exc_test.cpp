// The builtin exception classes: construction through their classes, the
// per-class initialisers and properties, default class attributes and the
// BaseException methods.
#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/protocol/protocol.h"
#include "runtime/types/attr_lookup.h"
#include "runtime/types/type.h"
#include "tests/core/type_test_util.h"
#include "types/bytes/bytes.h"
#include "vm/exceptions/exception.h"

namespace dz {
namespace {

// Exercises exception objects from the outside: the tests call exception classes through the VM's
// call protocol, then read and write attributes by name and compare the results. Most comparisons
// are by object pointer, so they check that the very object passed in was stored, or that the
// shared None, True or False came back. The fixture's helpers build exceptions and keep attribute
// values alive, while err_of turns a failed result into text that can be compared with an expected
// message. Tests share the VM context but build their own exceptions.
template <class R>
std::string err_of(R&& r) {
    // A call that succeeds where an error was expected yields this marker, so the comparison fails
    // with readable text and err() is not touched on a good result.
    if (r.ok()) return "<no error>";
    return testing::err_text(*current_vm(), r.err());
}

class ExcTest : public testing::TypesTest {
protected:
    CoreContext& ctx = *vm.ctx;
    // The args vector holds positional values first and then one value per name in kwnames, and
    // only the positional count is passed on. With two args and one keyword name the count is 2 -
    // 1 = 1, and the second value belongs to the name. On failure the test is marked failed but
    // goes on with an empty reference.
    OwnedRef make(ObjectHeader* cls, std::vector<ObjectHeader*> args, ObjectHeader* kwnames = nullptr) {
        ObjResult r = call_object(vm, cls, args.data(), args.size() - (kwnames ? tuple_len(kwnames) : 0), kwnames);
        EXPECT_TRUE(r.ok()) << err_of(r);
        return r.is_err() ? OwnedRef() : r.take();
    }
    // Returns a borrowed pointer whose reference is parked in held_, so callers may read an
    // attribute of a temporary exception and use the value after that exception is gone.
    ObjectHeader* attr(ObjectHeader* o, const char* name) {
        ObjResult r = get_attr_str(vm, o, name);
        EXPECT_TRUE(r.ok()) << name << ": " << err_of(r);
        held_.push_back(r.is_err() ? OwnedRef() : r.take());
        return held_.back().get();
    }
    // Only grows during a test. Reallocation moves the references but not the objects, so pointers
    // handed out by attr stay valid. As a member of the derived class it is destroyed before the
    // TypesTest base.
    std::vector<OwnedRef> held_;
};

TEST_F(ExcTest, PerClassAttributes) {
    OwnedRef one = int_from_i64(1), two = int_from_i64(2), x = new_str("x");
    OwnedRef si = make(ctx.exc_StopIteration, {one.get()});
    EXPECT_EQ(attr(si.get(), "value"), one.get());
    OwnedRef si0 = make(ctx.exc_StopIteration, {});
    EXPECT_EQ(attr(si0.get(), "value"), ctx.none_value);

    EXPECT_EQ(attr(make(ctx.exc_SystemExit, {}).get(), "code"), ctx.none_value);
    EXPECT_EQ(attr(make(ctx.exc_SystemExit, {two.get()}).get(), "code"), two.get());
    // One argument becomes the code itself, none gives None, and two are kept together as a tuple.
    ObjectHeader* both = attr(make(ctx.exc_SystemExit, {one.get(), two.get()}).get(), "code");
    ASSERT_TRUE(is_tuple(both));
    EXPECT_EQ(tuple_len(both), 2u);

    // Keyword attributes of AttributeError; class defaults of None.
    OwnedRef kw = testing::tuple_of({intern_str("name")});
    // The first x is the positional argument and the second is the value of the keyword name. The
    // args length of 1 checked below shows that the keyword value stays out of args.
    OwnedRef ae = make(ctx.exc_AttributeError, {x.get(), x.get()}, kw.get());
    EXPECT_EQ(attr(ae.get(), "name"), x.get());
    EXPECT_EQ(attr(ae.get(), "obj"), ctx.none_value);
    EXPECT_EQ(tuple_len(exception_args(ae.get()).get()), 1u);
    OwnedRef bad = testing::tuple_of({intern_str("bogus")});
    // With a positional count of 0, this single entry is the value for the keyword bogus.
    ObjectHeader* argv[] = {x.get()};
    ObjResult r = call_object(vm, ctx.exc_NameError, argv, 0, bad.get());
    EXPECT_EQ(err_of(r), "NameError() got an unexpected keyword argument 'bogus'");
    // Naming std::pair in the first entry fixes the element type, which lets the other entries be
    // plain braces. The attributes are read from the classes themselves, so the None cannot come
    // from an initialiser.
    for (auto [cls, name] : {std::pair{ctx.exc_AttributeError, "name"}, {ctx.exc_NameError, "name"},
                             {ctx.exc_ImportError, "path"}, {ctx.exc_SyntaxError, "lineno"}})
        EXPECT_EQ(attr(cls, name), ctx.none_value) << name;

    // msg: ImportError read-only, SyntaxError writable through args.
    OwnedRef m = new_str("m");
    OwnedRef ie = make(ctx.exc_ImportError, {m.get()});
    EXPECT_EQ(attr(ie.get(), "msg"), m.get());
    EXPECT_EQ(attr(make(ctx.exc_ImportError, {}).get(), "msg"), ctx.none_value);
    EXPECT_TRUE(set_attr_str(vm, ie.get(), "msg", x.get()).is_err());
    OwnedRef se = make(ctx.exc_SyntaxError, {});
    ASSERT_TRUE(set_attr_str(vm, se.get(), "msg", x.get()).ok());
    // The exception was made without arguments, so item 0 exists only because assigning msg wrote
    // it into args.
    EXPECT_EQ(tuple_item(exception_args(se.get()).get(), 0), x.get());
}

TEST_F(ExcTest, BaseExceptionProperties) {
    OwnedRef e = make(ctx.exc_ValueError, {});
    OwnedRef cause = make(ctx.exc_KeyError, {});
    // Read before any cause is set: the flag has to start False for the later True to prove that
    // assigning __cause__ switched it on.
    EXPECT_EQ(attr(e.get(), "__suppress_context__"), ctx.false_value);
    ASSERT_TRUE(set_attr_str(vm, e.get(), "__cause__", cause.get()).ok());
    EXPECT_EQ(attr(e.get(), "__cause__"), cause.get());
    EXPECT_EQ(attr(e.get(), "__suppress_context__"), ctx.true_value);
    OwnedRef five = int_from_i64(5);
    EXPECT_EQ(err_of(set_attr_str(vm, e.get(), "__cause__", five.get())),
              "exception cause must be None or derive from BaseException");
    EXPECT_EQ(err_of(set_attr_str(vm, e.get(), "__traceback__", five.get())),
              "__traceback__ must be a traceback or None");
    OwnedRef pair = testing::tuple_of({five.get(), five.get()});
    ASSERT_TRUE(set_attr_str(vm, e.get(), "args", pair.get()).ok());
    EXPECT_EQ(tuple_len(attr(e.get(), "args")), 2u);
    // Setting a cause must leave the implicit context alone; the two are separate links.
    EXPECT_EQ(attr(e.get(), "__context__"), ctx.none_value);
}

TEST_F(ExcTest, BaseExceptionMethods) {
    OwnedRef msg = new_str("boom");
    OwnedRef e = make(ctx.exc_ValueError, {msg.get()});
    ObjResult red = call_method0(vm, e.get(), "__reduce__");
    ASSERT_TRUE(red.ok()) << err_of(red);
    EXPECT_EQ(tuple_len(red.value()), 2u);
    EXPECT_EQ(tuple_item(red.value(), 0), ctx.exc_ValueError);

    OwnedRef five = int_from_i64(5);
    ObjectHeader* argv[] = {five.get()};
    // The int is refused before anything is recorded, which the note count of 1 after the later
    // valid call confirms.
    EXPECT_EQ(err_of(call_method_by_name(vm, e.get(), "add_note", argv, 1)), "note must be a str, not 'int'");
    OwnedRef note = new_str("n");
    ObjectHeader* nv[] = {note.get()};
    ObjResult added = call_method_by_name(vm, e.get(), "add_note", nv, 1);
    ASSERT_TRUE(added.ok()) << err_of(added);
    EXPECT_EQ(object_len(vm, attr(e.get(), "__notes__")).value(), 1);
    ObjectHeader* tb[] = {ctx.none_value};
    ObjResult wt = call_method_by_name(vm, e.get(), "with_traceback", tb, 1);
    ASSERT_TRUE(wt.ok()) << err_of(wt);
    // The method returns the same exception, not a copy, so the call can be used inline in an
    // expression.
    EXPECT_EQ(wt.value(), e.get());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(ExcTest, OsErrorSubclassesAndStr) {
    OwnedRef enoent = int_from_i64(ENOENT), msg = new_str("No such file or directory");
    OwnedRef file = new_str("a.txt"), file2 = new_str("b.txt"), none = OwnedRef::borrow(ctx.none_value);
    OwnedRef e = make(ctx.exc_OSError, {enoent.get(), msg.get(), file.get()});
    // Calling OSError itself with a mapped errno and a message picks the subclass: ENOENT gives
    // FileNotFoundError.
    EXPECT_EQ(e->type_obj(), ctx.exc_FileNotFoundError);
    EXPECT_EQ(attr(e.get(), "errno"), enoent.get());
    EXPECT_EQ(attr(e.get(), "filename"), file.get());
    // Three arguments went in but args keeps only errno and message; the file name lives in its
    // own attribute.
    EXPECT_EQ(tuple_len(exception_args(e.get()).get()), 2u);
    ObjResult s = object_str(vm, e.get());
    ASSERT_TRUE(s.ok());
    // The expected text spells out the number 2 although the argument came from ENOENT, so it
    // relies on the platform using that value.
    EXPECT_EQ(as_wtf8(s.value()), "[Errno 2] No such file or directory: 'a.txt'");
    // The second file name is the fifth argument, so None fills the fourth place.
    OwnedRef e5 = make(ctx.exc_OSError, {enoent.get(), msg.get(), file.get(), none.get(), file2.get()});
    EXPECT_EQ(as_wtf8(object_str(vm, e5.get()).value()),
              "[Errno 2] No such file or directory: 'a.txt' -> 'b.txt'");
    OwnedRef two = make(ctx.exc_OSError, {enoent.get(), msg.get()});
    EXPECT_EQ(as_wtf8(object_str(vm, two.get()).value()), "[Errno 2] No such file or directory");
    // An unmapped errno, or a direct subclass call, keeps the class called.
    OwnedRef odd = int_from_i64(12345);
    EXPECT_EQ(make(ctx.exc_OSError, {odd.get(), msg.get()})->type_obj(), ctx.exc_OSError);
    OwnedRef one = make(ctx.exc_OSError, {msg.get()});
    // A lone argument is not taken as an errno: the attribute stays None and the text is just that
    // argument, without the bracketed prefix.
    EXPECT_EQ(attr(one.get(), "errno"), ctx.none_value);
    EXPECT_EQ(as_wtf8(object_str(vm, one.get()).value()), "No such file or directory");
    // For this class a number in third place is the count of characters written, not a file name.
    OwnedRef blk = make(ctx.exc_BlockingIOError, {enoent.get(), msg.get(), int_from_i64(7).get()});
    int64_t w = 0;
    ASSERT_TRUE(int_to_i64(attr(blk.get(), "characters_written"), w));
    EXPECT_EQ(w, 7);
    // Without a count the attribute raises AttributeError instead of reading as None.
    ObjResult cw = get_attr_str(vm, two.get(), "characters_written");
    EXPECT_TRUE(cw.is_err() && exception_matches(cw.err(), ctx.exc_AttributeError));
    // __new__ fills a built-in class's instance; running __init__ again changes nothing.
    ObjResult init = get_attr_str(vm, e.get(), "__init__");
    ASSERT_TRUE(init.ok());
    // Passes b.txt where the instance holds a.txt, so an initialiser that stored its arguments
    // again would show up in the filename check.
    ObjectHeader* again[] = {enoent.get(), msg.get(), file2.get()};
    ASSERT_TRUE(call_object(vm, init.value(), again, 3, nullptr).ok());
    EXPECT_EQ(attr(e.get(), "filename"), file.get());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(ExcTest, UnicodeErrors) {
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the b
    // would join the escape. The text is three characters long, while the same content as bytes is
    // four.
    OwnedRef enc = new_str("utf-8"), reason = new_str("invalid start byte"), text = new_str("a\xc3\xa9" "b");
    OwnedRef raw = new_bytes("a\xc3\xa9" "b");
    OwnedRef zero = int_from_i64(0), one = int_from_i64(1), two = int_from_i64(2), three = int_from_i64(3);
    struct Case {
        ObjectHeader* cls;
        std::vector<ObjectHeader*> args;
        const char* str;
    };
    // Start is inclusive and end exclusive. The range 1 to 2 covers one item, so the message names
    // the character and position 1; 0 to 3 covers three and prints as 0-2.
    std::vector<Case> cases = {
        {ctx.exc_UnicodeEncodeError, {enc.get(), text.get(), one.get(), two.get(), reason.get()},
         "'utf-8' codec can't encode character '\\xe9' in position 1: invalid start byte"},
        {ctx.exc_UnicodeEncodeError, {enc.get(), text.get(), zero.get(), three.get(), reason.get()},
         "'utf-8' codec can't encode characters in position 0-2: invalid start byte"},
        {ctx.exc_UnicodeTranslateError, {text.get(), one.get(), two.get(), reason.get()},
         "can't translate character '\\xe9' in position 1: invalid start byte"},
        {ctx.exc_UnicodeDecodeError, {enc.get(), raw.get(), zero.get(), three.get(), reason.get()},
         "'utf-8' codec can't decode bytes in position 0-2: invalid start byte"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.str);
        OwnedRef e = make(c.cls, c.args);
        ASSERT_TRUE(e);
        ObjResult s = object_str(vm, e.get());
        ASSERT_TRUE(s.ok()) << err_of(s);
        EXPECT_EQ(as_wtf8(s.value()), c.str);
    }
    // The decoded object is kept as a bytes copy.
    OwnedRef d = make(ctx.exc_UnicodeDecodeError, {enc.get(), raw.get(), one.get(), two.get(), reason.get()});
    ASSERT_TRUE(is_bytes(attr(d.get(), "object")));
    EXPECT_EQ(payload_of<PyBytes>(attr(d.get(), "object"))->data, "a\xc3\xa9" "b");
    EXPECT_EQ(attr(d.get(), "encoding"), enc.get());
    int64_t end = 0;
    ASSERT_TRUE(int_to_i64(attr(d.get(), "end"), end));
    // The attribute keeps the exclusive end as given, not the last position shown in messages.
    EXPECT_EQ(end, 2);
    ObjectHeader* few[] = {enc.get()};
    EXPECT_EQ(err_of(call_object(vm, ctx.exc_UnicodeDecodeError, few, 1)),
              "function takes exactly 5 arguments (1 given)");
    // An int stands where the encoding belongs; the message numbers arguments from 1.
    ObjectHeader* bad[] = {one.get(), text.get(), one.get(), two.get(), reason.get()};
    EXPECT_EQ(err_of(call_object(vm, ctx.exc_UnicodeEncodeError, bad, 5)), "argument 1 must be str, not int");
}

// A value displaced from an exception attribute, by assignment or by running
// __init__ again, is released after the exception's lock is let go: its
// finaliser may read the same attribute.
TEST_F(ExcTest, DisplacedAttributeValuesAreReleasedOutsideTheLock) {
    // Static locals can be used by the finaliser's lambda without a capture. The loop below points
    // them at the exception and attribute under test.
    static ObjectHeader* watched = nullptr;
    static const char* watched_attr = nullptr;
    static int reads = 0;
    OwnedRef del = testing::make_fn([](VirtualMachine& v, std::vector<ObjectHeader*>&) -> ObjResult {
        // This read needs the exception's lock, so it can complete only if the displaced value is
        // dropped after the lock is released.
        ObjResult r = get_attr_str(v, watched, watched_attr);
        if (r.ok()) ++reads;
        return OwnedRef::borrow(v.ctx->none_value);
    });
    OwnedRef k = testing::make_class(vm, "K", {ctx.object_type}, {{"__del__", del.clone()}});
    OwnedRef enoent = int_from_i64(ENOENT), msg = new_str("gone"), file = new_str("f");
    OwnedRef enc = new_str("utf-8"), text = new_str("ab"), one = int_from_i64(1), two = int_from_i64(2);
    OwnedRef raw = new_bytes("ab");
    OwnedRef os = make(ctx.exc_OSError, {enoent.get(), msg.get(), file.get()});
    OwnedRef dec = make(ctx.exc_UnicodeDecodeError, {enc.get(), raw.get(), one.get(), two.get(), msg.get()});
    ASSERT_TRUE(os && dec);
    // The fatal assertions return from this lambda only, not from the test, so the check on reads
    // still runs after a failure here.
    auto reinit = [&](ObjectHeader* e, std::vector<ObjectHeader*> args) {
        ObjResult init = get_attr_str(vm, e, "__init__");
        ASSERT_TRUE(init.ok());
        ASSERT_TRUE(call_object(vm, init.value(), args.data(), args.size(), nullptr).ok());
    };
    struct Case {
        ObjectHeader* exc;
        const char* attr;
        bool by_init;
    } cases[] = {
        {os.get(), "filename", false},
        {os.get(), "strerror", false},
        {dec.get(), "object", false},
        {dec.get(), "object", true},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        watched = c.exc;
        watched_attr = c.attr;
        {
            // The inner block drops the test's own reference, leaving the exception's attribute as
            // the last owner. Displacing the value below therefore runs __del__ at that point.
            OwnedRef inst = alloc_plain_instance(k.clone());
            ASSERT_TRUE(set_attr_str(vm, c.exc, c.attr, inst.get()).ok());
        }
        if (!c.by_init)
            ASSERT_TRUE(set_attr_str(vm, c.exc, c.attr, text.get()).ok());
        else
            reinit(c.exc, {enc.get(), raw.get(), one.get(), two.get(), msg.get()});
        // Each case must add exactly one successful read, giving 1, 2, 3 and 4 over the four
        // cases. A finaliser that did not run, or whose read failed, leaves the count behind.
        EXPECT_EQ(reads, ++expected);
    }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST_F(ExcTest, SyntaxErrorDetails) {
    OwnedRef msg = new_str("invalid syntax"), file = new_str("dir/prog.py"), text = new_str("x = = 1\n");
    OwnedRef three = int_from_i64(3), five = int_from_i64(5);
    // The details tuple is ordered as file name, line, offset and text. With only these four items
    // the end position stays None.
    OwnedRef info = testing::tuple_of({file.get(), three.get(), five.get(), text.get()});
    OwnedRef e = make(ctx.exc_SyntaxError, {msg.get(), info.get()});
    EXPECT_EQ(attr(e.get(), "lineno"), three.get());
    EXPECT_EQ(attr(e.get(), "text"), text.get());
    EXPECT_EQ(attr(e.get(), "end_lineno"), ctx.none_value);
    // Only the last path component is shown: dir/prog.py becomes prog.py. Without details the text
    // is the bare message.
    EXPECT_EQ(as_wtf8(object_str(vm, e.get()).value()), "invalid syntax (prog.py, line 3)");
    OwnedRef bare = make(ctx.exc_SyntaxError, {msg.get()});
    EXPECT_EQ(as_wtf8(object_str(vm, bare.get()).value()), "invalid syntax");
    OwnedRef short_info = testing::tuple_of({file.get()});
    ObjectHeader* argv[] = {msg.get(), short_info.get()};
    // The count of 1 refers to the items in the details tuple, not to the two arguments of the
    // call.
    EXPECT_EQ(err_of(call_object(vm, ctx.exc_SyntaxError, argv, 2)), "function takes at least 4 arguments (1 given)");
    // Subclasses share the initialiser.
    OwnedRef tab = make(ctx.exc_TabError, {msg.get(), info.get()});
    EXPECT_EQ(attr(tab.get(), "offset"), five.get());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Both classes sit below the class that defines their attributes, so errno, the bracketed text and
// the name keyword must be inherited through the class chain.
TEST_F(ExcTest, DeepSubclassesInitialiseLikeTheirAncestors) {
    OwnedRef epipe = int_from_i64(EPIPE), msg = new_str("Broken pipe");
    OwnedRef e = make(ctx.exc_BrokenPipeError, {epipe.get(), msg.get()});
    EXPECT_EQ(attr(e.get(), "errno"), epipe.get());
    EXPECT_EQ(as_wtf8(object_str(vm, e.get()).value()), "[Errno 32] Broken pipe");
    OwnedRef one = int_from_i64(1);
    OwnedRef kw = testing::tuple_of({intern_str("name")});
    OwnedRef ule = make(ctx.exc_UnboundLocalError, {one.get(), one.get()}, kw.get());
    EXPECT_EQ(attr(ule.get(), "name"), one.get());
}

}  // namespace
}  // namespace dz
