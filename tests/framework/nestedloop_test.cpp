#include "framework/nestedloop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace {

// How the event whose handler asks is taken in.
enum class TakenIn {
    ByTheApplicationsLoop, // straight from the loop further out, no handler under way
    ByALoopInAHandler,     // a QEventLoop a handler runs, as a modal dialog's or a menu's
    ByProcessEvents,       // a handler that calls processEvents
    UnderAMark,            // no loop at all, a NestedLoop marked (a presenter a test replaced)
};

// What insideNestedLoop() answers from the handler of an event taken in that way, with a loop of
// its own standing for the application's; none when it never asked. With `counted`, every delivery
// holds an EventDelivery, as the application's notify() makes it.
std::optional<bool> answerFromAHandler(TakenIn how, bool counted)
{
    std::optional<bool> answer;
    const auto ask = [&] {
        std::optional<framework::EventDelivery> own;
        if (counted)
            own.emplace();
        answer = framework::insideNestedLoop();
    };
    QEventLoop application;
    QTimer::singleShot(0, &application, [&] {
        std::optional<framework::EventDelivery> outer;
        if (counted)
            outer.emplace();
        switch (how) {
        case TakenIn::ByTheApplicationsLoop:
            QTimer::singleShot(0, &application, [&] {
                ask();
                application.quit();
            });
            return;
        case TakenIn::ByALoopInAHandler: {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                ask();
                loop.quit();
            });
            loop.exec();
            break;
        }
        case TakenIn::ByProcessEvents:
            QTimer::singleShot(0, &application, ask);
            while (!answer)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            break;
        case TakenIn::UnderAMark: {
            const framework::NestedLoop mark;
            ask();
            break;
        }
        }
        application.quit();
    });
    application.exec();
    return answer;
}

TEST(NestedLoop, AHandlerKnowsWhetherItsEventCameFromInsideAnotherEventsHandling)
{
    struct Case
    {
        const char *name;
        TakenIn how;
        bool counted;
        bool inside;
    };
    const Case cases[] = {
        {"the application's loop", TakenIn::ByTheApplicationsLoop, true, false},
        {"the application's loop, deliveries not counted",
         TakenIn::ByTheApplicationsLoop,
         false,
         false},
        {"a loop in a handler", TakenIn::ByALoopInAHandler, true, true},
        {"a loop in a handler, deliveries not counted", TakenIn::ByALoopInAHandler, false, true},
        {"processEvents in a handler", TakenIn::ByProcessEvents, true, true},
        {"a marked stand-in for a loop", TakenIn::UnderAMark, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerFromAHandler(c.how, c.counted), std::optional<bool>(c.inside));
        EXPECT_FALSE(framework::insideNestedLoop()) << "nothing is left marked or counted";
    }
}

} // namespace
