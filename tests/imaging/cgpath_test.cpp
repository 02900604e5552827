/*
 * Tests CGPath, which stores each point flipped against the height of the context it was made for
 * (stored y = height − caller y) and returns bounding boxes in caller coordinates. One helper
 * makes a path for a 200-wide bitmap of a chosen height; another flattens the stored elements into
 * their points. Rectangles given to AddRect and AddRoundRect are stored as given, while whole-path
 * transforms act on the stored values.
 */
#include "cgcontexttesting.h"

#include "imaging/cgpath.h"
#include "framework/exceptions.h"

#include <gtest/gtest.h>

using namespace cgtest;

namespace {

// A path of flip height 100, as made for a context 100 high.
std::shared_ptr<CGPath> pathOfHeight(int height)
{
    // The path takes its height from the context it is made for.
    return CGPath::CreateFromContext(bitmap(200, height));
}

std::vector<CGPoint> storedPoints(const CGPath &path)
{
    std::vector<CGPoint> points;
    for (const CGPathElement &e : CGPathGetElements(path.pathRef())) {
        // The number of points each element holds: 3 for a cubic curve, 2 for a quadratic, none
        // for a close, and 1 for a move or a line.
        const int n = e.type == CGPathElement::AddCurveToPoint       ? 3
                      : e.type == CGPathElement::AddQuadCurveToPoint ? 2
                      : e.type == CGPathElement::CloseSubpath        ? 0
                                                                     : 1;
        for (int i = 0; i < n; ++i)
            points.push_back(e.points[i]);
    }
    return points;
}

} // namespace

TEST(CGPath, PointsAreStoredFlippedAndTheBoxComesBackInCallerCoordinates)
{
    const auto path = pathOfHeight(100);
    EXPECT_EQ(path->height, 100);
    path->MoveToPoint(10, 20);
    path->AddLineToPoint(30, 40);
    const std::vector<CGPoint> points = storedPoints(*path);
    ASSERT_EQ(points.size(), 2u);
    // With height 100, caller (10, 20) is stored as (10, 100 − 20) = (10, 80).
    EXPECT_EQ(points[0], (CGPoint{10, 80}));
    EXPECT_EQ(points[1], (CGPoint{30, 60}));
    // Stored y 60..80 maps back to caller y 20..40, giving the box at (10, 20), 20 wide and 20
    // high.
    EXPECT_EQ(path->BoundingBox(), rect(10, 20, 20, 20));
}

TEST(CGPath, ContainsPointTestsTheFlippedProbe)
{
    const auto path = pathOfHeight(100);
    // An empty path contains no point.
    EXPECT_FALSE(path->ContainsPoint(10, 60));
    path->AddRect(rect(0, 0, 50, 50));
    struct Case
    {
        float x, y;
        bool inside;
    };
    // The rectangle occupies stored y 0..50, that is caller y 50..100.
    const Case cases[] = {{10, 60, true}, {10, 10, false}, {49, 99, true}, {60, 60, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // For example, caller (10, 60) probes stored y 40, inside 0..50; caller (10, 10) probes
        // stored y 90, outside.
        EXPECT_EQ(path->ContainsPoint(c.x, c.y), c.inside);
    }
}

TEST(CGPath, RoundRectLiesOnItsRectangleWithQuadraticCorners)
{
    const auto path = pathOfHeight(100);
    path->AddRoundRect(rect(0, 0, 40, 20), 10);
    const std::vector<CGPathElement> elements = CGPathGetElements(path->pathRef());
    // A move, then a line and a quadratic curve for each of the four corners: 1 + 4 × 2 = 9.
    ASSERT_EQ(elements.size(), 9u);
    EXPECT_EQ(elements.front().type, CGPathElement::MoveToPoint);
    EXPECT_EQ(elements.front().points[0], (CGPoint{0, 10}));
    EXPECT_EQ(elements[2].type, CGPathElement::AddQuadCurveToPoint);
    // Every corner curve has a corner of the stored rectangle (0, 0)-(40, 20) as control point,
    // from (0, 0) round to (0, 20).
    const CGPoint corners[] = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(elements[size_t(2 + 2 * i)].points[0], corners[i]);
    EXPECT_EQ(elements.back().points[1], (CGPoint{0, 10}));
    // The path returns to its start point (0, 10) with a curve rather than closing.
    EXPECT_NE(elements.back().type, CGPathElement::CloseSubpath);
    // The box with control points is the rectangle itself, in caller coordinates (y 80..100).
    EXPECT_EQ(path->BoundingBox(), rect(0, 80, 40, 20));
}

TEST(CGPath, WholePathTransformsActOnStoredCoordinates)
{
    struct Case
    {
        const char *what;
        void (*apply)(CGPath &);
        CGPoint expected;
    };
    // From stored (10, 0): scaling by 2 gives (20, 0); a move of 5, 5 gives (15, 5), with y added
    // in stored terms; a rotation by 90 gives (0, 10).
    const Case cases[] = {
        {"scale 2", [](CGPath &p) { p.Scale(2, 2); }, {20, 0}},
        {"move 5, 5", [](CGPath &p) { p.Move(5, 5); }, {15, 5}},
        {"rotate 90", [](CGPath &p) { p.Rotate(90); }, {0, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = pathOfHeight(100);
        path->MoveToPoint(10, 100); // stored (10, 0)
        const CFTypeRef before = path->Handle();
        c.apply(*path);
        // An unchanged handle shows that the path is changed in place, not replaced.
        EXPECT_EQ(path->Handle(), before);
        const CGPoint p = storedPoints(*path).at(0);
        // A tolerance allows for floating-point rounding in the rotation.
        EXPECT_NEAR(p.x, c.expected.x, 1e-5);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5);
    }
}

TEST(CGPath, CloneIsIndependentAndExtendable)
{
    const auto path = pathOfHeight(100);
    path->MoveToPoint(0, 0);
    path->AddLineToPoint(10, 10);
    const auto copy = path->Clone();
    EXPECT_EQ(copy->height, 100);
    // The clone keeps the height but gets its own handle, so lines added to one do not reach the
    // other.
    EXPECT_NE(copy->Handle(), path->Handle());
    copy->AddLineToPoint(20, 0);
    EXPECT_EQ(storedPoints(*path).size(), 2u);
    EXPECT_EQ(storedPoints(*copy).size(), 3u);
    path->AddPath(copy);
    // AddPath appends all 3 points of the copy to the original 2.
    EXPECT_EQ(storedPoints(*path).size(), 5u);
}

TEST(CGPath, MissingObjectsRaise)
{
    EXPECT_THROW(CGPath::CreateFromContext(std::shared_ptr<CGContext>()), NilObjectException);
    EXPECT_THROW(pathOfHeight(10)->AddPath(nullptr), NilObjectException);
    // With a nil context, this constructor does not throw: it gives a path with no handle and
    // height 0, which throws only once it is used.
    const auto stub = CGPath::Constructor_OLD(std::shared_ptr<CGContext>(), 0);
    EXPECT_EQ(stub->Handle(), nullptr);
    EXPECT_EQ(stub->height, 0);
    EXPECT_THROW(stub->MoveToPoint(1, 1), NilObjectException);
    EXPECT_THROW(stub->ContainsPoint(1, 1), NilObjectException);
}

TEST(CGPath, TakesOverAGivenReference)
{
    CGMutablePathRef raw = CGPathCreateMutable();
    const auto path = CGPath::Constructor_OLD(raw, 50);
    EXPECT_EQ(path->Handle(), raw);
    // The path adopts the reference without adding a retain.
    EXPECT_EQ(path->RetainCount(), 1);
    path->MoveToPoint(0, 10);
    // Height 50, so caller y 10 is stored as 40.
    EXPECT_EQ(storedPoints(*path).at(0), (CGPoint{0, 40}));
}
