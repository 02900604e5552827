#include "framework/result.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>

using framework::Failure;
using framework::Result;
using framework::Status;

// Success is told by the outcome, never by the text: an empty value is a success and a failure
// whose reason came back empty is still a failure (callers used to read "" as success).
TEST(Result, SuccessIsNotToldByTheText)
{
    struct Case
    {
        const char *what;
        Result<QByteArray> outcome;
        bool ok;
        QByteArray value; // what valueOr("fallback") gives
        QString cause;
    };
    const Case cases[] = {
        {"empty value", QByteArray(), true, QByteArray(), QString()},
        {"value", QByteArray("jpeg"), true, "jpeg", QString()},
        {"failure",
         Failure(QStringLiteral("Permission denied")),
         false,
         "fallback",
         QStringLiteral("Permission denied")},
        {"failure without words", Failure(QString()), false, "fallback", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.outcome.ok(), c.ok);
        EXPECT_EQ(bool(c.outcome), c.ok);
        EXPECT_EQ(c.outcome.valueOr("fallback"), c.value);
        EXPECT_EQ(c.outcome.cause(), c.cause);
        const Status status = c.outcome.status();
        EXPECT_EQ(status.ok(), c.ok);
        EXPECT_EQ(status.cause(), c.cause);
    }
    EXPECT_TRUE(Status());
    EXPECT_FALSE(Status(Failure(QString())));
}

TEST(Result, MovesAValueThatCannotBeCopied)
{
    Result<std::unique_ptr<int>> made = std::make_unique<int>(7);
    ASSERT_TRUE(made);
    std::unique_ptr<int> taken = std::move(made).value();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, 7);
}
