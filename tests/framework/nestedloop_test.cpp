#include "framework/nestedloop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <optional>

namespace {

// What a loop does with what is posted meanwhile.
void deliverDeletions()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An object asked to go while a nested loop runs (the loop's own delivery of deferred deletions
// is what deliverDeletions does): a held one goes once the outermost loop has returned, any other
// at once.
TEST(NestedLoop, AHeldObjectGoesOnlyOnceTheOutermostLoopHasReturned)
{
    struct Case
    {
        const char *name;
        bool held;
        int loops;
        bool goneUnderTheLoops;
    };
    const Case cases[] = {
        {"held, no loop", true, 0, true},
        {"held, one loop", true, 1, false},
        {"held, a loop within a loop", true, 2, false},
        {"not held, one loop", false, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QObject> object = new QObject;
        if (c.held)
            framework::holdDeletionWhileLoopsRun(object);
        {
            std::optional<framework::NestedLoop> outer;
            std::optional<framework::NestedLoop> inner;
            if (c.loops > 0)
                outer.emplace();
            if (c.loops > 1)
                inner.emplace();
            object->deleteLater();
            deliverDeletions();
            EXPECT_EQ(object.isNull(), c.goneUnderTheLoops);
            inner.reset();
            deliverDeletions();
            EXPECT_EQ(object.isNull(), c.goneUnderTheLoops) << "the outer loop still runs";
        }
        deliverDeletions();
        EXPECT_TRUE(object.isNull());
        delete object.data();
    }
}

} // namespace
