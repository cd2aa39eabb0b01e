/*
 * Checks a library of easing curves and their derivatives against one table that pairs each enum
 * member with its two functions, its end values and the places where it changes piece. The lookup
 * test first ties the table to the enumeration; the end-point and slope tests then loop over the
 * same table, so a new curve needs a row there, in enum order. Slopes are measured numerically
 * from the curve, and the table says how a derivative differs from the true slope. Clamping,
 * overshoot, bounce floors and the in-out elastic derivative have tests of their own.
 */
#include "util/EasyType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

namespace bh {
namespace {

using Ease = EasyType::Ease;
using Function = EasyType::Function;

// How a derivative relates to the slope of its curve.
enum class Slope {
    Exact,         // d f / d value
    // An in-out curve works on 2 * value, and by the chain rule the slope per unit of value is
    // twice the rate per unit of that doubled variable.
    HalfRate,      // rate per unit of 2 * value: half of d f / d value
    SpringWeight,  // the sine term weighted by 6 instead of 1.2
    Separate,      // checked by its own test
};

// One table row. The last three members have defaults, so a curve that runs exactly from start to
// end in one piece stops at its slope.
struct Curve {
    std::string_view name;
    Ease ease;
    Function curve;
    Function derivative;
    Slope slope;
    float atZero = 0.0f;  // f(0) = start + (end - start) * atZero
    float atOne = 1.0f;   // f(1) = start + (end - start) * atOne
    std::vector<float> borders = {};  // values where the curve changes piece
};

// An exponential curve does not reach its end value: 2^(10 * (0 - 1)) is 1/1024, not 0. From 3 to
// -2, EaseInExpo therefore begins at 3 - 5/1024 = 2.9951.
constexpr float EXPO_FLOOR = 1.0f / 1024.0f;  // 2^-10

// Borders of the bounce pieces, for the out curve, the in curve (1 - t) and the in-out curve.
const std::vector<float> OUT_BOUNCE_BORDERS = {0.36363637f, 0.72727275f, 0.90909090f};
// The in curve is the out curve mirrored in time, which turns 0.3636 into 0.6364.
const std::vector<float> IN_BOUNCE_BORDERS = {1 - 0.36363637f, 1 - 0.72727275f, 1 - 0.90909090f};
// The first half is the in curve squeezed into 0 to 0.5, the second the out curve squeezed into
// 0.5 to 1. The out border 0.3636 thus appears at 0.3182 and at 0.6818, and 0.5 is where the
// halves join.
const std::vector<float> IN_OUT_BOUNCE_BORDERS = {0.5f,
                                                  (1 - 0.36363637f) / 2, (1 - 0.72727275f) / 2, (1 - 0.90909090f) / 2,
                                                  (1 + 0.36363637f) / 2, (1 + 0.72727275f) / 2, (1 + 0.90909090f) / 2};

// The rows must stand in the order of the enumeration, because the lookup test compares each row's
// position with its enum value.
const std::vector<Curve>& Curves() {
    static const std::vector<Curve> curves = {
        {"EaseInQuad", Ease::EaseInQuad, &EasyType::EaseInQuad, &EasyType::EaseInQuadD, Slope::Exact},
        {"EaseOutQuad", Ease::EaseOutQuad, &EasyType::EaseOutQuad, &EasyType::EaseOutQuadD, Slope::Exact},
        {"EaseInOutQuad", Ease::EaseInOutQuad, &EasyType::EaseInOutQuad, &EasyType::EaseInOutQuadD, Slope::HalfRate},
        {"EaseInCubic", Ease::EaseInCubic, &EasyType::EaseInCubic, &EasyType::EaseInCubicD, Slope::Exact},
        {"EaseOutCubic", Ease::EaseOutCubic, &EasyType::EaseOutCubic, &EasyType::EaseOutCubicD, Slope::Exact},
        {"EaseInOutCubic", Ease::EaseInOutCubic, &EasyType::EaseInOutCubic, &EasyType::EaseInOutCubicD,
         Slope::HalfRate},
        {"EaseInQuart", Ease::EaseInQuart, &EasyType::EaseInQuart, &EasyType::EaseInQuartD, Slope::Exact},
        {"EaseOutQuart", Ease::EaseOutQuart, &EasyType::EaseOutQuart, &EasyType::EaseOutQuartD, Slope::Exact},
        {"EaseInOutQuart", Ease::EaseInOutQuart, &EasyType::EaseInOutQuart, &EasyType::EaseInOutQuartD,
         Slope::HalfRate},
        {"EaseInQuint", Ease::EaseInQuint, &EasyType::EaseInQuint, &EasyType::EaseInQuintD, Slope::Exact},
        {"EaseOutQuint", Ease::EaseOutQuint, &EasyType::EaseOutQuint, &EasyType::EaseOutQuintD, Slope::Exact},
        {"EaseInOutQuint", Ease::EaseInOutQuint, &EasyType::EaseInOutQuint, &EasyType::EaseInOutQuintD,
         Slope::HalfRate},
        {"EaseInSine", Ease::EaseInSine, &EasyType::EaseInSine, &EasyType::EaseInSineD, Slope::Exact},
        {"EaseOutSine", Ease::EaseOutSine, &EasyType::EaseOutSine, &EasyType::EaseOutSineD, Slope::Exact},
        {"EaseInOutSine", Ease::EaseInOutSine, &EasyType::EaseInOutSine, &EasyType::EaseInOutSineD, Slope::Exact},
        {"EaseInExpo", Ease::EaseInExpo, &EasyType::EaseInExpo, &EasyType::EaseInExpoD, Slope::Exact, EXPO_FLOOR},
        {"EaseOutExpo", Ease::EaseOutExpo, &EasyType::EaseOutExpo, &EasyType::EaseOutExpoD, Slope::Exact, 0.0f,
         1.0f - EXPO_FLOOR},
        {"EaseInOutExpo", Ease::EaseInOutExpo, &EasyType::EaseInOutExpo, &EasyType::EaseInOutExpoD, Slope::HalfRate,
         EXPO_FLOOR / 2, 1.0f - EXPO_FLOOR / 2},
        {"EaseInCirc", Ease::EaseInCirc, &EasyType::EaseInCirc, &EasyType::EaseInCircD, Slope::Exact},
        {"EaseOutCirc", Ease::EaseOutCirc, &EasyType::EaseOutCirc, &EasyType::EaseOutCircD, Slope::Exact},
        {"EaseInOutCirc", Ease::EaseInOutCirc, &EasyType::EaseInOutCirc, &EasyType::EaseInOutCircD, Slope::HalfRate},
        {"Linear", Ease::Linear, &EasyType::Linear, &EasyType::LinearD, Slope::Exact},
        {"Spring", Ease::Spring, &EasyType::Spring, &EasyType::SpringD, Slope::SpringWeight},
        {"EaseInBounce", Ease::EaseInBounce, &EasyType::EaseInBounce, &EasyType::EaseInBounceD, Slope::Exact, 0.0f,
         1.0f, IN_BOUNCE_BORDERS},
        {"EaseOutBounce", Ease::EaseOutBounce, &EasyType::EaseOutBounce, &EasyType::EaseOutBounceD, Slope::Exact,
         0.0f, 1.0f, OUT_BOUNCE_BORDERS},
        {"EaseInOutBounce", Ease::EaseInOutBounce, &EasyType::EaseInOutBounce, &EasyType::EaseInOutBounceD,
         Slope::HalfRate, 0.0f, 1.0f, IN_OUT_BOUNCE_BORDERS},
        {"EaseInBack", Ease::EaseInBack, &EasyType::EaseInBack, &EasyType::EaseInBackD, Slope::Exact},
        {"EaseOutBack", Ease::EaseOutBack, &EasyType::EaseOutBack, &EasyType::EaseOutBackD, Slope::Exact},
        {"EaseInOutBack", Ease::EaseInOutBack, &EasyType::EaseInOutBack, &EasyType::EaseInOutBackD, Slope::HalfRate},
        {"EaseInElastic", Ease::EaseInElastic, &EasyType::EaseInElastic, &EasyType::EaseInElasticD, Slope::Exact},
        {"EaseOutElastic", Ease::EaseOutElastic, &EasyType::EaseOutElastic, &EasyType::EaseOutElasticD, Slope::Exact},
        {"EaseInOutElastic", Ease::EaseInOutElastic, &EasyType::EaseInOutElastic, &EasyType::EaseInOutElasticD,
         Slope::Separate},
    };
    return curves;
}

struct Span {
    float start;
    float end;
};
// A rising and a falling span, so that start and end - start are not confused.
constexpr Span SPANS[] = {{0.0f, 1.0f}, {3.0f, -2.0f}};

// Keeps clear of 0, 0.5 and 1, where in-out curves join their halves and the circular ones can
// become vertical.
constexpr float INTERIOR[] = {0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f, 0.85f, 0.95f};

TEST(EasyTypeTest, LookupCoversEveryMemberInOrder) {
    // Stops the test on a wrong count, since the loop alone would not notice a member without a
    // row.
    ASSERT_EQ(Curves().size(), static_cast<size_t>(EasyType::EASE_COUNT));
    for (size_t i = 0; i < Curves().size(); ++i) {
        const Curve& c = Curves()[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<size_t>(c.ease), i);
        EXPECT_EQ(EasyType::GetEasingFunction(c.ease), c.curve);
        EXPECT_EQ(EasyType::GetEasingFunctionDerivative(c.ease), c.derivative);
    }
}

TEST(EasyTypeTest, LookupOutsideTheEnumerationIsNull) {
    // The 32 members take the values 0 to 31, so -1 and 32 are the nearest values outside on
    // either side.
    for (int32_t value : {-1, 32, 1000}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(EasyType::GetEasingFunction(static_cast<Ease>(value)), nullptr);
        EXPECT_EQ(EasyType::GetEasingFunctionDerivative(static_cast<Ease>(value)), nullptr);
    }
}

TEST(EasyTypeTest, CurvesRunFromStartToEnd) {
    for (const Curve& c : Curves()) {
        for (const Span& span : SPANS) {
            SCOPED_TRACE(::testing::Message() << c.name << " from " << span.start << " to " << span.end);
            const float delta = span.end - span.start;
            // atZero and atOne are fractions of the span, so one pair serves the rising and the
            // falling span alike.
            EXPECT_NEAR(c.curve(span.start, span.end, 0.0f), span.start + delta * c.atZero, 1e-5f);
            EXPECT_NEAR(c.curve(span.start, span.end, 1.0f), span.start + delta * c.atOne, 1e-5f);
        }
    }
}

TEST(EasyTypeTest, OnlyLinearAndSpringClamp) {
    EXPECT_EQ(EasyType::Linear(0.0f, 10.0f, 1.5f), 10.0f);
    EXPECT_EQ(EasyType::Linear(0.0f, 10.0f, -0.5f), 0.0f);
    EXPECT_EQ(EasyType::Spring(0.0f, 10.0f, 1.5f), 10.0f);
    EXPECT_EQ(EasyType::Spring(0.0f, 10.0f, -0.5f), 0.0f);
    // The derivative clamps as well: 1.5 gives the same result as 1.
    EXPECT_EQ(EasyType::SpringD(0.0f, 10.0f, 1.5f), EasyType::SpringD(0.0f, 10.0f, 1.0f));
    // The slope of a straight line is end - start, 10 - 2 = 8, whatever the value.
    EXPECT_EQ(EasyType::LinearD(2.0f, 10.0f, 7.0f), 8.0f);

    // Outside 0 to 1 these simply continue their polynomial: 2 squared is 4, and -1 cubed is -1.
    EXPECT_FLOAT_EQ(EasyType::EaseInQuad(0.0f, 1.0f, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ(EasyType::EaseInCubic(0.0f, 1.0f, -1.0f), -1.0f);
}

TEST(EasyTypeTest, BackOvershootsAndElasticOscillates) {
    EXPECT_LT(EasyType::EaseInBack(0.0f, 1.0f, 0.3f), 0.0f);
    EXPECT_GT(EasyType::EaseOutBack(0.0f, 1.0f, 0.7f), 1.0f);
    EXPECT_GT(EasyType::EaseOutElastic(0.0f, 1.0f, 0.1f), 1.0f);
}

// The bounce pieces touch at their borders and each later one rests at a lower floor.
TEST(EasyTypeTest, BouncePiecesMeetAndRestAtTheirFloors) {
    for (float border : OUT_BOUNCE_BORDERS) {
        SCOPED_TRACE(border);
        // The largest float under the border, so the earlier piece is still the one evaluated.
        const float below = std::nextafter(border, 0.0f);
        EXPECT_NEAR(EasyType::EaseOutBounce(0.0f, 1.0f, below), 1.0f, 1e-5f);
        // Just past the border the next piece has already begun to fall from 1, and the wider
        // tolerance leaves room for that.
        EXPECT_NEAR(EasyType::EaseOutBounce(0.0f, 1.0f, border + 1e-6f), 1.0f, 1e-4f);
    }
    struct Floor {
        float value;
        float height;
    };
    // Each floor lies midway between two borders, the last midway between 0.9091 and 1. The dips
    // below 1 are 0.25, 0.0625 and 0.015625, each a quarter of the one before, so the floors rise
    // towards 1.
    for (const Floor& floor : {Floor{0.54545456f, 0.75f}, Floor{0.8181818f, 0.9375f}, Floor{0.95454544f, 0.984375f}}) {
        SCOPED_TRACE(floor.value);
        EXPECT_FLOAT_EQ(EasyType::EaseOutBounce(0.0f, 1.0f, floor.value), floor.height);
        // At a floor the curve turns from falling to rising, so its slope passes through zero.
        EXPECT_NEAR(EasyType::EaseOutBounceD(0.0f, 1.0f, floor.value), 0.0f, 1e-5f);
    }
}

// Each derivative is compared with a central difference of its curve, away from piece borders.
TEST(EasyTypeTest, DerivativesMatchTheSlopeOfTheirCurves) {
    // A compromise: a larger step adds curvature error to the difference, a much smaller one
    // drowns it in float rounding.
    constexpr float STEP = 1e-3f;
    for (const Curve& c : Curves()) {
        if (c.slope == Slope::Separate) continue;
        for (const Span& span : SPANS) {
            for (float t : INTERIOR) {
                // A difference taken across a border would mix the slopes of two pieces. Three
                // steps leave a margin over the one step used: t = 0.05 lies 0.0045 from the
                // in-out border at 0.0455 and is kept.
                const bool nearBorder = std::any_of(c.borders.begin(), c.borders.end(),
                                                    [&](float border) { return std::fabs(t - border) < 3 * STEP; });
                if (nearBorder) continue;
                SCOPED_TRACE(::testing::Message() << c.name << " from " << span.start << " to " << span.end << " at "
                                                  << t);
                const float above = t + STEP;
                const float below = t - STEP;
                // Divides by the distance between the rounded floats, which need not be exactly 2
                // * STEP.
                double slope = (static_cast<double>(c.curve(span.start, span.end, above)) -
                                static_cast<double>(c.curve(span.start, span.end, below))) /
                               (static_cast<double>(above) - static_cast<double>(below));
                const double delta = static_cast<double>(span.end) - span.start;
                switch (c.slope) {
                    case Slope::HalfRate:
                        slope /= 2;
                        break;
                    case Slope::SpringWeight: {
                        const double rest = 1.0 - t;
                        const double theta = std::numbers::pi * t * (2.5 * t * t * t + 0.2);
                        // The true slope contains the sine term with weight 1.2 and the derivative
                        // has it with weight 6, so the difference of 4.8 is taken off the measured
                        // slope before comparing.
                        slope -= 4.8 * delta * std::pow(rest, 2.2) * std::sin(theta);
                        break;
                    }
                    // Separate never gets here, as the loop skips it above; naming it keeps the
                    // switch complete.
                    case Slope::Exact:
                    case Slope::Separate:
                        break;
                }
                const double derivative = c.derivative(span.start, span.end, t);
                // The tolerance is 0.001 for slopes up to 1 and a thousandth of the slope beyond:
                // a slope of 20 may be off by 0.02.
                EXPECT_NEAR(derivative, slope, 1e-3 * std::max(1.0, std::fabs(slope)));
            }
        }
    }
}

// EaseInOutElasticD works on value - 1: beyond 1 it is half of EaseOutElasticD there, and below 1,
// where its sine term vanishes, only the cosine term remains.
TEST(EasyTypeTest, InOutElasticDerivativeFollowsItsOwnFormula) {
    for (float t : {1.1f, 1.3f, 1.6f}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(EasyType::EaseInOutElasticD(0.0f, 2.0f, t), EasyType::EaseOutElasticD(0.0f, 2.0f, t - 1.0f) / 2,
                    1e-4f);
    }
    // At t = 0.9, 0.75 and 0.6 the phase of the cosine term is -7pi/6, -13pi/6 and -19pi/6.
    const double rootThreeHalves = std::sqrt(3.0) / 2;
    // The cosine is given as its exact value, so the expected result does not repeat the phase
    // computation under test.
    struct Point {
        float value;
        double cosine;
    };
    for (const Point& p : {Point{0.9f, -rootThreeHalves}, Point{0.75f, rootThreeHalves}, Point{0.6f, -rootThreeHalves}}) {
        SCOPED_TRACE(p.value);
        const double grow = std::exp2(10.0 * (p.value - 1.0));
        // At 0.9 the growth factor is 2^-1 = 0.5, which gives 0.8660 * pi * 2 * 0.5 / 0.3, about
        // 9.07. The minus sign cancels that of the cosine.
        const double expected = -p.cosine * std::numbers::pi * 2.0 * grow / 0.3;
        EXPECT_NEAR(EasyType::EaseInOutElasticD(0.0f, 2.0f, p.value), expected, 1e-4);
    }
}

// Differentiating a power of two brings in ln 2 as a factor, so an error in this constant would
// scale such a slope.
TEST(EasyTypeTest, NaturalLogOfTwo) { EXPECT_FLOAT_EQ(EasyType::NATURAL_LOG_OF_2, std::numbers::ln2_v<float>); }

}  // namespace
}  // namespace bh
