/*
 * Evaluates easing curves and their rates of change as pure functions with no shared state. The
 * formulas scale a unit curve by c = end - start; a curve then adds start, while its D counterpart
 * returns a rate and uses start and end for their difference alone. The polynomial, Expo, Circ,
 * Back and Elastic in-out curves stretch value to u in 0..2 and join two half-height pieces at u =
 * 1. Callers can use a function directly or fetch it through the table at the end, which pairs a
 * curve with its derivative and is indexed by the enum value.
 */
#include "util/EasyType.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace bh {
namespace {

using Ease = EasyType::Ease;

constexpr float PI = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;
constexpr float TWO_PI = 6.2831855f;

// Factors from differentiating powers of two: the derivative of 2^(10x) is 10 * ln 2 * 2^(10x).
// The half-size constant serves where the curve is halved or the power is written doubled, as 2^(1
// - 10x).
constexpr float TEN_LN2 = 6.931472f;   // 10 * ln 2
constexpr float FIVE_LN2 = 3.465736f;  // 5 * ln 2

// Sets how far the Back curves swing past the range: the unit curve bottoms out near value 0.42 at
// about -0.1, a dip of 10% of c.
constexpr float BACK = 1.70158f;                  // overshoot
constexpr float BACK_PLUS_ONE = 2.70158f;         // BACK + 1
// The larger factor makes up for the half-height pieces of the in-out curve, so its dip is again
// about 10% of c.
constexpr float BACK_IN_OUT = 2.5949094f;         // BACK * 1.525
constexpr float BACK_IN_OUT_PLUS_ONE = 3.5949094f;

constexpr float ELASTIC_PERIOD = 0.3f;
// Makes the sine -1 at x = 0, as (0 - 0.075) * 2 * PI / 0.3 = -PI / 2. The elastic curves rely on
// this to meet start, end or the midpoint there.
constexpr float ELASTIC_PHASE = 0.075f;  // a quarter period

// 2.75 squared, so the first parabola reaches 1 at t = 1 / 2.75 = 0.3636, which is the first
// border in BouncePieceAt.
constexpr float BOUNCE = 7.5625f;

float Clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

float Pow2(float exponent) { return std::exp2(exponent); }

// Phase of the elastic sine at x.
float ElasticAngle(float x) { return (x - ELASTIC_PHASE) * TWO_PI / ELASTIC_PERIOD; }

// One parabola of the bounce: B(t) = BOUNCE * (t - offset)^2 + lift on its range of t.
struct BouncePiece {
    // The t at which the parabola has its lowest point.
    float offset;
    // Height of that lowest point, as a fraction of the full range.
    float lift;
};

// The borders are 4/11, 8/11 and 10/11. Neighbouring pieces both reach 1 there, so the curve has
// no jump: at 8/11 the second piece gives 7.5625 * (2/11)^2 + 0.75 = 1 and the third 7.5625 *
// (1/11)^2 + 0.9375 = 1. Offsets, lifts and borders must therefore change together.
BouncePiece BouncePieceAt(float t) {
    if (t < 0.36363637f) return {0.0f, 0.0f};
    if (t < 0.72727275f) return {0.54545456f, 0.75f};
    // The last border is compared in double: 0.9090909f would round up past 10/11.
    if (static_cast<double>(t) < 0.9090909090909091) return {0.8181818f, 0.9375f};
    // Half as wide as the piece before it, and back at 1 when t = 1: 7.5625 * (1/22)^2 + 0.984375
    // = 1.
    return {0.95454544f, 0.984375f};
}

}  // namespace

// --- Quad ---------------------------------------------------------------------------------------

float EasyType::EaseInQuad(float start, float end, float value) {
    // c is negative when end lies below start; the same formula then runs downward.
    const float c = end - start;
    return start + c * value * value;
}

float EasyType::EaseOutQuad(float start, float end, float value) {
    const float c = end - start;
    // Equals start + c * (1 - (1 - value)^2), so value 0.5 has already covered 0.75 of the range.
    return start - c * value * (value - 2.0f);
}

float EasyType::EaseInOutQuad(float start, float end, float value) {
    const float c = end - start;
    // Doubles value, so the first half of the time maps to u in 0..1 and the second to 1..2.
    const float u = value / 0.5f;
    if (u < 1.0f) return start + c * 0.5f * u * u;
    // Takes over at start + c / 2, where the bracket is -1, and ends at start + c, where it is -2.
    // Value 0.75 gives u = 1.5, a bracket of -1.75 and 0.875 of the range.
    return start - c * 0.5f * ((u - 1.0f) * (u - 3.0f) - 1.0f);
}

float EasyType::EaseInQuadD(float start, float end, float value) {
    const float c = end - start;
    return 2.0f * c * value;
}

float EasyType::EaseOutQuadD(float start, float end, float value) {
    const float c = end - start;
    // Product rule on value * (value - 2), left unsimplified: the rate falls from 2 * c at value 0
    // to 0 at value 1.
    return -c * value - c * (value - 2.0f);
}

float EasyType::EaseInOutQuadD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return c * u;
    // Both branches give c at u = 1, so the rate rises and falls without a jump.
    return c * (2.0f - u);
}

// --- Cubic --------------------------------------------------------------------------------------

float EasyType::EaseInCubic(float start, float end, float value) {
    const float c = end - start;
    return start + c * value * value * value;
}

float EasyType::EaseOutCubic(float start, float end, float value) {
    const float c = end - start;
    // Shifts value to -1..0, so the steep part of the power comes first and the curve flattens
    // towards end.
    const float v = value - 1.0f;
    return start + c * (v * v * v + 1.0f);
}

float EasyType::EaseInOutCubic(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return start + c * 0.5f * u * u * u;
    const float w = u - 2.0f;
    // The 2 makes the pieces join: at u = 1, w is -1 and the bracket 1, giving half of c; at u = 2
    // it is 2, giving all of c.
    return start + c * 0.5f * (w * w * w + 2.0f);
}

float EasyType::EaseInCubicD(float start, float end, float value) {
    const float c = end - start;
    return 3.0f * c * value * value;
}

float EasyType::EaseOutCubicD(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    return 3.0f * c * v * v;
}

float EasyType::EaseInOutCubicD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    // One formula can serve both halves because squaring drops the sign of w. At the switch w
    // jumps from 1 to -1, yet the rate stays 1.5 * c.
    const float w = u < 1.0f ? u : u - 2.0f;
    return 1.5f * c * w * w;
}

// --- Quart --------------------------------------------------------------------------------------

float EasyType::EaseInQuart(float start, float end, float value) {
    const float c = end - start;
    return start + c * value * value * value * value;
}

float EasyType::EaseOutQuart(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    // An even power is positive for negative v, hence the minus signs, unlike the cubic form.
    // Value 0.5 gives 0.0625 - 1, so 0.9375 of the range is covered.
    return start - c * (v * v * v * v - 1.0f);
}

float EasyType::EaseInOutQuart(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return start + c * 0.5f * u * u * u * u;
    const float w = u - 2.0f;
    return start - c * 0.5f * (w * w * w * w - 2.0f);
}

float EasyType::EaseInQuartD(float start, float end, float value) {
    const float c = end - start;
    return 4.0f * c * value * value * value;
}

float EasyType::EaseOutQuartD(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    // v cubed is zero or negative for value up to 1, so the leading minus gives the rate the sign
    // of c, starting at 4 * c.
    return -4.0f * c * v * v * v;
}

float EasyType::EaseInOutQuartD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    // The odd power keeps the sign of its argument, so the halves need opposite factors and cannot
    // share a formula as in the cubic case. Both give 2 * c at u = 1.
    if (u < 1.0f) return 2.0f * c * u * u * u;
    const float w = u - 2.0f;
    return -2.0f * c * w * w * w;
}

// --- Quint --------------------------------------------------------------------------------------

float EasyType::EaseInQuint(float start, float end, float value) {
    const float c = end - start;
    return start + c * value * value * value * value * value;
}

float EasyType::EaseOutQuint(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    return start + c * (v * v * v * v * v + 1.0f);
}

float EasyType::EaseInOutQuint(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return start + c * 0.5f * u * u * u * u * u;
    const float w = u - 2.0f;
    // With an odd power the signs are those of the cubic form again: the bracket runs from 1 at
    // the midpoint to 2 at the end.
    return start + c * 0.5f * (w * w * w * w * w + 2.0f);
}

float EasyType::EaseInQuintD(float start, float end, float value) {
    const float c = end - start;
    return 5.0f * c * value * value * value * value;
}

float EasyType::EaseOutQuintD(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    return 5.0f * c * v * v * v * v;
}

float EasyType::EaseInOutQuintD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    // The fourth power removes the sign of w, so both halves share the formula below.
    const float w = u < 1.0f ? u : u - 2.0f;
    return 2.5f * c * w * w * w * w;
}

// --- Sine ---------------------------------------------------------------------------------------

float EasyType::EaseInSine(float start, float end, float value) {
    const float c = end - start;
    return start + c - c * std::cos(value * HALF_PI);
}

float EasyType::EaseOutSine(float start, float end, float value) {
    const float c = end - start;
    return start + c * std::sin(value * HALF_PI);
}

float EasyType::EaseInOutSine(float start, float end, float value) {
    const float c = end - start;
    // The cosine falls from 1 to -1 over the whole range, so a single expression covers both
    // halves and passes start + c / 2 at value 0.5.
    return start - c * 0.5f * (std::cos(PI * value) - 1.0f);
}

float EasyType::EaseInSineD(float start, float end, float value) {
    const float c = end - start;
    return 0.5f * PI * c * std::sin(value * HALF_PI);
}

float EasyType::EaseOutSineD(float start, float end, float value) {
    const float c = end - start;
    return HALF_PI * c * std::cos(value * HALF_PI);
}

float EasyType::EaseInOutSineD(float start, float end, float value) {
    const float c = end - start;
    // There is no doubled variable in this curve, so this is the rate per unit of value itself. It
    // peaks at about 1.57 * c at value 0.5.
    return 0.5f * PI * c * std::sin(PI * value);
}

// --- Expo ---------------------------------------------------------------------------------------

float EasyType::EaseInExpo(float start, float end, float value) {
    const float c = end - start;
    // At value 0 the power is 2^-10, so the curve begins at start + c / 1024; at value 1 it is 2^0
    // and end is met.
    return start + c * Pow2(10.0f * (value - 1.0f));
}

float EasyType::EaseOutExpo(float start, float end, float value) {
    const float c = end - start;
    // The mirror case: start is met at value 0, and value 1 stops c / 1024 short of end.
    return start + c * (1.0f - Pow2(-10.0f * value));
}

float EasyType::EaseInOutExpo(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    const float a = u - 1.0f;
    if (u < 1.0f) return start + c * 0.5f * Pow2(10.0f * a);
    // The pieces join at a = 0, where both give half of c. Halving the curve also halves the gap
    // at the two ends, to c / 2048.
    return start + c * 0.5f * (2.0f - Pow2(-10.0f * a));
}

float EasyType::EaseInExpoD(float start, float end, float value) {
    const float c = end - start;
    return TEN_LN2 * c * Pow2(10.0f * (value - 1.0f));
}

float EasyType::EaseOutExpoD(float start, float end, float value) {
    const float c = end - start;
    // The 1 in the exponent doubles the power, which makes up for using 5 * ln 2 in place of 10 *
    // ln 2.
    return FIVE_LN2 * c * Pow2(1.0f - 10.0f * value);
}

float EasyType::EaseInOutExpoD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    const float a = u - 1.0f;
    if (u < 1.0f) return FIVE_LN2 * c * Pow2(10.0f * a);
    // Dividing by the growing power is the same as multiplying by 2^(-10 * a). The two branches
    // agree at a = 0, with about 3.47 * c.
    return FIVE_LN2 * c / Pow2(10.0f * a);
}

// --- Circ ---------------------------------------------------------------------------------------

float EasyType::EaseInCirc(float start, float end, float value) {
    const float c = end - start;
    // value must stay within -1..1. Beyond that the root gets a negative argument and the result
    // is NaN, so a time that runs slightly past 1 has to be clamped by the caller.
    return start - c * (std::sqrt(1.0f - value * value) - 1.0f);
}

float EasyType::EaseOutCirc(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    // Here v is the value under the square, so the root is real for value in 0..2.
    return start + c * std::sqrt(1.0f - v * v);
}

float EasyType::EaseInOutCirc(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return start - c * 0.5f * (std::sqrt(1.0f - u * u) - 1.0f);
    const float w = u - 2.0f;
    // At u = 1 the root is 0 and both branches give half of c; at u = 2 it is 1 and the bracket is
    // 2. The root stays real up to u = 3, that is value 1.5.
    return start + c * 0.5f * (std::sqrt(1.0f - w * w) + 1.0f);
}

float EasyType::EaseInCircD(float start, float end, float value) {
    const float c = end - start;
    // The curve is vertical at value 1: the root is 0 and the rate becomes infinite with the sign
    // of c, or NaN when c is 0. Code that accumulates this rate must not sample that point.
    return c * value / std::sqrt(1.0f - value * value);
}

float EasyType::EaseOutCircD(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    // The vertical point lies at value 0 here, where v is -1 and the root 0.
    return -c * v / std::sqrt(1.0f - v * v);
}

float EasyType::EaseInOutCircD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return c * u / (2.0f * std::sqrt(1.0f - u * u));
    const float w = u - 2.0f;
    // The vertical point is the middle: u = 1 comes to this branch with w = -1 and a root of 0.
    return -c * w / (2.0f * std::sqrt(1.0f - w * w));
}

// --- Linear and Spring --------------------------------------------------------------------------

float EasyType::Linear(float start, float end, float value) {
    const float c = end - start;
    return start + c * Clamp01(value);
}

float EasyType::Spring(float start, float end, float value) {
    const float c = end - start;
    // The clamp is more than a limit on the range: past 1, rest would be negative, and std::pow of
    // a negative base with the exponent 2.2 is NaN.
    const float s = Clamp01(value);
    // The phase grows with the fourth power of s, so the swings get faster towards the end, up to
    // 2.7 * PI.
    const float theta = PI * s * (2.5f * s * s * s + 0.2f);
    const float rest = 1.0f - s;
    // The power of rest damps the swing to nothing at s = 1, where the product is 1 and end is
    // met; at s = 0 both terms of the second bracket are 0. In between it overshoots: s = 0.5
    // gives 1.6 * (0.5 + 0.721 * 0.218), about 1.05 of the range.
    return start + c * (1.0f + 1.2f * rest) * (s + std::sin(theta) * std::pow(rest, 2.2f));
}

// The slope is constant and value is not looked at, so the result is c outside 0..1 too.
float EasyType::LinearD(float start, float end, float /*value*/) { return end - start; }

float EasyType::SpringD(float start, float end, float value) {
    const float c = end - start;
    const float s = Clamp01(value);
    // The factor of theta apart from PI * s, kept separate because the derivative of theta needs
    // it again.
    const float k = 2.5f * s * s * s + 0.2f;
    const float theta = PI * s * k;
    const float rest = 1.0f - s;
    const float restPow = std::pow(rest, 2.2f);
    const float sinTheta = std::sin(theta);
    // 23.561945 is 7.5 * PI: the derivative of theta is PI * k + 7.5 * PI * s^3, by the product
    // rule on s * k. At s = 1 the terms with rest vanish and c - 6 * c / 5 = -0.2 * c remains, as
    // the curve comes down to end from above.
    return c * (1.0f + 1.2f * rest) *
               (-2.2f * std::pow(rest, 1.2f) * sinTheta + std::cos(theta) * restPow * (23.561945f * s * s * s + PI * k) +
                1.0f) -
           6.0f * c * (s / 5.0f + restPow * sinTheta);
}

// --- Bounce -------------------------------------------------------------------------------------

float EasyType::EaseOutBounce(float start, float end, float value) {
    const float c = end - start;
    const BouncePiece piece = BouncePieceAt(value);
    // Signed distance from the parabola's lowest point. Value 0.5 falls in the second piece with x
    // = -0.04545, giving 7.5625 * x * x + 0.75 = 0.765625 of the range.
    const float x = value - piece.offset;
    return start + c * (BOUNCE * x * x + piece.lift);
}

float EasyType::EaseInBounce(float start, float end, float value) {
    const float c = end - start;
    // The out curve run backwards in time and turned upside down. Passing 0 and c makes the call
    // return a plain distance, which is taken from the far end; value 0 gives c - c and so start.
    return start + c - EaseOutBounce(0.0f, c, 1.0f - value);
}

float EasyType::EaseInOutBounce(float start, float end, float value) {
    const float c = end - start;
    // A half-size bounce-in: the argument runs from 1 down to 0 as value goes from 0 to 0.5, where
    // the call gives 0 and half of c is reached. The line below starts from the same point.
    if (value < 0.5f) return start + 0.5f * (c - EaseOutBounce(0.0f, c, 1.0f - 2.0f * value));
    return start + 0.5f * c + 0.5f * EaseOutBounce(0.0f, c, 2.0f * value - 1.0f);
}

float EasyType::EaseOutBounceD(float start, float end, float value) {
    const float c = end - start;
    // The lift is constant within a piece and drops out of the derivative. The rate jumps at the
    // borders, as a bounce should: at 4/11 it goes from 5.5 * c to -2.75 * c.
    return 2.0f * BOUNCE * c * (value - BouncePieceAt(value).offset);
}

float EasyType::EaseInBounceD(float start, float end, float value) {
    const float c = end - start;
    const float x = 1.0f - value;
    // Reversing time and flipping the curve each change the sign, so the out formula applies
    // unchanged at 1 - value.
    return 2.0f * BOUNCE * c * (x - BouncePieceAt(x).offset);
}

float EasyType::EaseInOutBounceD(float start, float end, float value) {
    const float c = end - start;
    // The same argument as in EaseInOutBounce: falling from 1 to 0 in the first half, rising from
    // 0 to 1 in the second. The sign changes cancel in the first half, so one formula follows.
    const float x = value < 0.5f ? 1.0f - 2.0f * value : 2.0f * value - 1.0f;
    return BOUNCE * c * (x - BouncePieceAt(x).offset);
}

// --- Back ---------------------------------------------------------------------------------------

float EasyType::EaseInBack(float start, float end, float value) {
    const float c = end - start;
    // The bracket is negative until value reaches BACK / BACK_PLUS_ONE, about 0.63, so results lie
    // on the far side of start till then: value 0.5 gives -0.088 * c. Code using the result must
    // accept values outside start..end.
    return start + c * value * value * (BACK_PLUS_ONE * value - BACK);
}

float EasyType::EaseOutBack(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    // The same swing mirrored to the other end: value 0.5 gives about 1.088 * c, past end, and
    // then the curve settles back.
    return start + c * (v * v * (BACK_PLUS_ONE * v + BACK) + 1.0f);
}

float EasyType::EaseInOutBack(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return start + c * 0.5f * u * u * (BACK_IN_OUT_PLUS_ONE * u - BACK_IN_OUT);
    const float w = u - 2.0f;
    return start + c * 0.5f * (w * w * (BACK_IN_OUT_PLUS_ONE * w + BACK_IN_OUT) + 2.0f);
}

float EasyType::EaseInBackD(float start, float end, float value) {
    const float c = end - start;
    // The curve multiplied out and differentiated: 8.10474 is 3 * BACK_PLUS_ONE and 3.40316 is 2 *
    // BACK, so both literals must follow any change to BACK. The rate is negative up to about
    // value 0.42, where the dip is deepest.
    return 8.10474f * c * value * value - 3.40316f * c * value;
}

float EasyType::EaseOutBackD(float start, float end, float value) {
    const float c = end - start;
    const float v = value - 1.0f;
    // Product rule on the square and the bracket of EaseOutBack; the rate starts at about 4.7 * c
    // and is 0 at value 1.
    return c * (BACK_PLUS_ONE * v * v + 2.0f * v * (BACK_PLUS_ONE * v + BACK));
}

float EasyType::EaseInOutBackD(float start, float end, float value) {
    const float c = end - start;
    const float u = value / 0.5f;
    if (u < 1.0f) return c * 0.5f * BACK_IN_OUT_PLUS_ONE * u * u + c * u * (BACK_IN_OUT_PLUS_ONE * u - BACK_IN_OUT);
    const float w = u - 2.0f;
    // Meets the first branch at u = 1, w = -1, where both give about 2.8 * c.
    return c * 0.5f * (BACK_IN_OUT_PLUS_ONE * w * w + 2.0f * w * (BACK_IN_OUT_PLUS_ONE * w + BACK_IN_OUT));
}

// --- Elastic ------------------------------------------------------------------------------------

float EasyType::EaseInElastic(float start, float end, float value) {
    const float c = end - start;
    // Without this test the curve would begin c / 2048 off start, because the sine is 0.5 and the
    // power 1 / 1024 there. The test for 1 below just spares end from rounding.
    if (value == 0.0f) return start;
    if (value == 1.0f) return start + c;
    const float a = value - 1.0f;
    return start - c * Pow2(10.0f * a) * std::sin(ElasticAngle(a));
}

float EasyType::EaseOutElastic(float start, float end, float value) {
    const float c = end - start;
    if (value == 0.0f) return start;
    // Here the far end needs the exact test: at value 1 the decaying term still leaves c / 2048.
    // At value 0 the sine is -1 and cancels c by itself.
    if (value == 1.0f) return start + c;
    return start + c + c * Pow2(-10.0f * value) * std::sin(ElasticAngle(value));
}

float EasyType::EaseInOutElastic(float start, float end, float value) {
    const float c = end - start;
    if (value == 0.0f) return start;
    const float u = value / 0.5f;
    // u is 2 exactly when value is 1. As with the test for 0, this removes a remainder of c /
    // 4096.
    if (u == 2.0f) return start + c;
    const float a = u - 1.0f;
    const float theta = ElasticAngle(a);
    if (u < 1.0f) return start - 0.5f * c * Pow2(10.0f * a) * std::sin(theta);
    // At a = 0 the sine is -1, so both branches pass through start + c / 2.
    return start + c + 0.5f * c * Pow2(-10.0f * a) * std::sin(theta);
}

// The in curve is the out curve turned by half a circle, so their rates agree at mirrored times.
// This depends on the quarter-period phase, which makes the sine equal to -cos of the unshifted
// angle and so the same for x and -x.
float EasyType::EaseInElasticD(float start, float end, float value) { return EaseOutElasticD(start, end, 1.0f - value); }

float EasyType::EaseOutElasticD(float start, float end, float value) {
    const float c = end - start;
    // Twice the decay factor of the curve; the halved constants PI and FIVE_LN2 below balance it.
    // At value 0 the cosine term vanishes and the rate is about 6.93 * c.
    const float a = Pow2(1.0f - 10.0f * value);
    const float theta = ElasticAngle(value);
    return PI * c * a * std::cos(theta) / ELASTIC_PERIOD - FIVE_LN2 * c * a * std::sin(theta);
}

float EasyType::EaseInOutElasticD(float start, float end, float value) {
    const float c = end - start;
    const float a = value - 1.0f;
    const float theta = ElasticAngle(a);
    if (value < 1.0f) {
        const float grow = Pow2(10.0f * a);
        return -FIVE_LN2 * c * grow * std::sin((a - 2.0f) * TWO_PI / ELASTIC_PERIOD) -
               std::cos(theta) * PI * c * grow / ELASTIC_PERIOD;
    }
    const float shrink = Pow2(10.0f * a);
    return PI * c * std::cos(theta) / (shrink * ELASTIC_PERIOD) - FIVE_LN2 * c * std::sin(theta) / shrink;
}

// --- Lookup -------------------------------------------------------------------------------------

namespace {

// One row of the lookup. The ease field plays no part in a lookup; it lets the compiler check that
// the row sits at its own index.
struct EaseEntry {
    Ease ease;
    EasyType::Function curve;
    EasyType::Function derivative;
};

// A new curve needs an enum member, a larger EASE_COUNT and a row at the matching position. A
// surplus row does not compile.
constexpr std::array<EaseEntry, EasyType::EASE_COUNT> EASE_TABLE{{
    {Ease::EaseInQuad, &EasyType::EaseInQuad, &EasyType::EaseInQuadD},
    {Ease::EaseOutQuad, &EasyType::EaseOutQuad, &EasyType::EaseOutQuadD},
    {Ease::EaseInOutQuad, &EasyType::EaseInOutQuad, &EasyType::EaseInOutQuadD},
    {Ease::EaseInCubic, &EasyType::EaseInCubic, &EasyType::EaseInCubicD},
    {Ease::EaseOutCubic, &EasyType::EaseOutCubic, &EasyType::EaseOutCubicD},
    {Ease::EaseInOutCubic, &EasyType::EaseInOutCubic, &EasyType::EaseInOutCubicD},
    {Ease::EaseInQuart, &EasyType::EaseInQuart, &EasyType::EaseInQuartD},
    {Ease::EaseOutQuart, &EasyType::EaseOutQuart, &EasyType::EaseOutQuartD},
    {Ease::EaseInOutQuart, &EasyType::EaseInOutQuart, &EasyType::EaseInOutQuartD},
    {Ease::EaseInQuint, &EasyType::EaseInQuint, &EasyType::EaseInQuintD},
    {Ease::EaseOutQuint, &EasyType::EaseOutQuint, &EasyType::EaseOutQuintD},
    {Ease::EaseInOutQuint, &EasyType::EaseInOutQuint, &EasyType::EaseInOutQuintD},
    {Ease::EaseInSine, &EasyType::EaseInSine, &EasyType::EaseInSineD},
    {Ease::EaseOutSine, &EasyType::EaseOutSine, &EasyType::EaseOutSineD},
    {Ease::EaseInOutSine, &EasyType::EaseInOutSine, &EasyType::EaseInOutSineD},
    {Ease::EaseInExpo, &EasyType::EaseInExpo, &EasyType::EaseInExpoD},
    {Ease::EaseOutExpo, &EasyType::EaseOutExpo, &EasyType::EaseOutExpoD},
    {Ease::EaseInOutExpo, &EasyType::EaseInOutExpo, &EasyType::EaseInOutExpoD},
    {Ease::EaseInCirc, &EasyType::EaseInCirc, &EasyType::EaseInCircD},
    {Ease::EaseOutCirc, &EasyType::EaseOutCirc, &EasyType::EaseOutCircD},
    {Ease::EaseInOutCirc, &EasyType::EaseInOutCirc, &EasyType::EaseInOutCircD},
    {Ease::Linear, &EasyType::Linear, &EasyType::LinearD},
    {Ease::Spring, &EasyType::Spring, &EasyType::SpringD},
    {Ease::EaseInBounce, &EasyType::EaseInBounce, &EasyType::EaseInBounceD},
    {Ease::EaseOutBounce, &EasyType::EaseOutBounce, &EasyType::EaseOutBounceD},
    {Ease::EaseInOutBounce, &EasyType::EaseInOutBounce, &EasyType::EaseInOutBounceD},
    {Ease::EaseInBack, &EasyType::EaseInBack, &EasyType::EaseInBackD},
    {Ease::EaseOutBack, &EasyType::EaseOutBack, &EasyType::EaseOutBackD},
    {Ease::EaseInOutBack, &EasyType::EaseInOutBack, &EasyType::EaseInOutBackD},
    {Ease::EaseInElastic, &EasyType::EaseInElastic, &EasyType::EaseInElasticD},
    {Ease::EaseOutElastic, &EasyType::EaseOutElastic, &EasyType::EaseOutElasticD},
    {Ease::EaseInOutElastic, &EasyType::EaseInOutElastic, &EasyType::EaseInOutElasticD},
}};

// Compares positions with enum values at compile time. A forgotten last row is caught too, since
// it would be zero-filled and carry ease 0. It does not look at the function pointers, so a row
// naming the wrong curve or derivative still passes.
constexpr bool TableFollowsEnum() {
    for (std::size_t i = 0; i < EASE_TABLE.size(); ++i)
        if (static_cast<std::size_t>(EASE_TABLE[i].ease) != i) return false;
    return true;
}
static_assert(TableFollowsEnum(), "EASE_TABLE must be indexed by Ease");

// Returns a pointer into the static table, valid for the whole run, or nullptr.
const EaseEntry* FindEntry(Ease ease) {
    const auto index = static_cast<int32_t>(ease);
    // The enum has a fixed int32_t type, so a cast can put any such number in it, for example from
    // stored data. Values such as -1 or 32 must be stopped before they index the table.
    if (index < 0 || index >= EasyType::EASE_COUNT) return nullptr;
    return &EASE_TABLE[static_cast<std::size_t>(index)];
}

}  // namespace

// The result must be tested before it is called, since an Ease outside the table yields nullptr.
EasyType::Function EasyType::GetEasingFunction(Ease easingFunction) {
    const EaseEntry* entry = FindEntry(easingFunction);
    return entry != nullptr ? entry->curve : nullptr;
}

EasyType::Function EasyType::GetEasingFunctionDerivative(Ease easingFunction) {
    const EaseEntry* entry = FindEntry(easingFunction);
    return entry != nullptr ? entry->derivative : nullptr;
}

}  // namespace bh
