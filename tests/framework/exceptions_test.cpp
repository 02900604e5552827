/*
 * Checks the framework's exception family and its nil check. Each exception carries a message, an
 * error number, its type name and a captured call stack. The stack starts at the function that
 * raised it, can have lines appended, and those lines survive copies. Every subclass can be caught
 * as RuntimeException and as std::exception with a non-empty what(). The checked helper hands back
 * the object behind any kind of present handle, and raises NilObjectException for each kind of
 * empty one.
 */
#include "framework/exceptions.h"
#include "framework/nilcheck.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QObject>

#include <memory>
#include <optional>

// Not static and not inlined: the stack must name it.
__attribute__((noinline)) void raiseOutOfBoundsForStackTest()
{
    // The message and number given here are what the test expects to read back from Message,
    // ErrorNumber and what().
    throw OutOfBoundsException(QStringLiteral("index 7"), 42);
}

TEST(RuntimeException, CarriesMessageNumberTypeAndTheStackOfTheRaisingFunction)
{
    try {
        raiseOutOfBoundsForStackTest();
        FAIL() << "nothing raised";
    } catch (const RuntimeException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("index 7"));
        EXPECT_EQ(e.ErrorNumber(), 42);
        EXPECT_EQ(e.Type(), QStringLiteral("OutOfBoundsException"));
        EXPECT_STREQ(e.what(), "index 7");
        // The first stack entry has to be this test's raising function, not the exception's own
        // constructor frames. This only works because that function is a real, non-inlined frame.
        ASSERT_FALSE(e.Stack().isEmpty());
        // Entry 0 is the function that raised, not the exception's own constructor.
        EXPECT_TRUE(e.Stack().first().contains(QLatin1String("raiseOutOfBoundsForStackTest")))
            << e.Stack().join('\n').toStdString();
        EXPECT_FALSE(e.Stack().first().contains(QLatin1String("Exception::")));
    }
}

TEST(RuntimeException, StackLinesCanBeAppendedAndSurviveCopies)
{
    RuntimeException e(QStringLiteral("MainBundle returned NIL"));
    const qsizetype captured = e.Stack().size();
    // Stack() hands out a modifiable list, so callers can add context lines of their own after the
    // captured frames.
    e.Stack().append(QStringLiteral("MainBundle = NIL"));
    e.Stack().append(QStringLiteral("CFPreferences.CopyAppValue"));
    // The appended lines are still there, in order, after a copy. They come right after the
    // captured frames, at index captured and beyond.
    const RuntimeException copy = e;
    ASSERT_EQ(copy.Stack().size(), captured + 2);
    EXPECT_EQ(copy.Stack().last(), QStringLiteral("CFPreferences.CopyAppValue"));
    EXPECT_EQ(copy.Stack().at(captured), QStringLiteral("MainBundle = NIL"));
}

TEST(RuntimeException, SubclassesAreCaughtAsTheFamilyAndAsStdException)
{
    struct Case
    {
        std::function<void()> raise;
        const char *type;
    };
    // Most cases use default constructors, so the check on what() shows each subclass supplies
    // some message even when none is given.
    const Case cases[] = {
        {[] { throw NilObjectException(); }, "NilObjectException"},
        {[] { throw TypeMismatchException(); }, "TypeMismatchException"},
        {[] { throw KeyNotFoundException(); }, "KeyNotFoundException"},
        {[] { throw IOException(QStringLiteral("disk"), 5); }, "IOException"},
        {[] { throw UnsupportedOperationException(); }, "UnsupportedOperationException"},
        {[] { throw InvalidArgumentException(); }, "InvalidArgumentException"},
        {[] { throw FunctionNotFoundException("CFGetTypeID", "Carbon"); },
         "FunctionNotFoundException"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        try {
            c.raise();
            FAIL();
        } catch (const RuntimeException &e) {
            EXPECT_EQ(e.Type(), QLatin1String(c.type));
            const std::exception &base = e;
            EXPECT_STRNE(base.what(), "");
        }
    }
}

TEST(RuntimeException, FunctionNotFoundNamesFunctionAndLibrary)
{
    const FunctionNotFoundException e(QStringLiteral("FSFindFolder"), QStringLiteral("Carbon"));
    EXPECT_EQ(e.FunctionName(), QStringLiteral("FSFindFolder"));
    EXPECT_EQ(e.LibraryName(), QStringLiteral("Carbon"));
    EXPECT_TRUE(e.Message().contains(QLatin1String("FSFindFolder")));
    EXPECT_TRUE(e.Message().contains(QLatin1String("Carbon")));
}

TEST(Checked, RaisesNilObjectForEveryKindOfMissingObject)
{
    std::shared_ptr<int> shared;
    std::unique_ptr<int> unique;
    int *raw = nullptr;
    std::optional<int> none;
    QPointer<QObject> gone;
    // Each empty form counts as missing: null shared, unique and raw pointers, an empty optional,
    // and a QPointer that never pointed anywhere.
    EXPECT_THROW(checked(shared), NilObjectException);
    EXPECT_THROW(checked(unique), NilObjectException);
    EXPECT_THROW(checked(raw), NilObjectException);
    EXPECT_THROW(checked(none), NilObjectException);
    EXPECT_THROW(checked(gone), NilObjectException);
    {
        QObject object;
        gone = &object;
    }
    // A QPointer becomes null once its QObject is destroyed, so a pointer whose object has died
    // also counts as missing.
    EXPECT_THROW(checked(gone), NilObjectException);
}

TEST(Checked, GivesTheObjectItselfWhenPresent)
{
    auto shared = std::make_shared<int>(5);
    // checked returns a reference to the pointee, so assigning through it writes into the shared
    // object itself.
    checked(shared) = 6;
    EXPECT_EQ(*shared, 6);
    std::optional<int> some = 3;
    EXPECT_EQ(checked(some), 3);
}
