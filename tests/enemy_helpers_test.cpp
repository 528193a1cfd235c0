// The enemies' helpers: angles and their wrapping and stepping, the frame rotations and their
// signs, normalisation with its fallback, the keyword hashes, the property numbers and the
// signed random values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "enemies/alien_keywords.h"
#include "enemies/alien_math.h"
#include "enemies/alien_properties.h"
#include "enemies/signed_random.h"
#include "engine/matrix.h"
#include "engine/name_hash.h"
#include "engine/random.h"

namespace {

constexpr float kPi = 3.14159265f;

// Row r starts at element 4 * r; the fourth column is not compared, so tests that care about it
// look at it themselves.
void ExpectRow(const float* frame, int row, Vector3 expected) {
    SCOPED_TRACE(row);
    EXPECT_NEAR(frame[4 * row], expected.x, 1e-6);
    EXPECT_NEAR(frame[4 * row + 1], expected.y, 1e-6);
    EXPECT_NEAR(frame[4 * row + 2], expected.z, 1e-6);
}

TEST(EnemyAngles, WrapAndStep) {
    // The range is half open: -pi belongs to it and pi does not, so pi itself comes out as -pi.
    // Likewise 1.5 pi loses one full turn and gives -0.5 pi, and 7 pi loses four and gives -pi.
    struct {
        float angle, wrapped;
    } wraps[] = {{kPi, -kPi},    {-kPi, -kPi},    {1.5f * kPi, -0.5f * kPi},
                 {0.25f, 0.25f}, {7 * kPi, -kPi}, {-2.5f * kPi, -0.5f * kPi}};
    for (const auto& w : wraps) {
        EXPECT_NEAR(WrapAngle(w.angle), w.wrapped, 1e-5) << w.angle;
        EXPECT_GE(WrapAngle(w.angle), -kPi);
        EXPECT_LT(WrapAngle(w.angle), kPi);
    }
    // The result is the new rate, not the new angle. Braking takes one accel off the rate (0.3 -
    // 0.1 = 0.2) although the target is already reached; the top rate cuts 0.95 + 0.1 = 1.05 down
    // to 1.
    struct {
        float target, current, rate, accel, maxRate, result;
    } steps[] = {
        {0, 0, 0, 0.1f, 1, 0},         // arrived
        {0, 0, 0.3f, 0.1f, 1, 0.2f},   // braking
        {1, 0, 0, 0.1f, 1, 0.1f},      // accelerating
        {-1, 0, 0, 0.1f, 1, -0.1f},    // the other way
        {3, 0, 0.95f, 0.1f, 1, 1},     // held to the top rate
        {0.1f, 0, 0.05f, 0.1f, 1, 0},  // within one step: stops
    };
    for (const auto& s : steps) {
        EXPECT_FLOAT_EQ(StepAngle(s.target, s.current, s.rate, s.accel, s.maxRate), s.result)
            << s.target << " " << s.rate;
    }
    EXPECT_FLOAT_EQ(NegateAngle(0.5f), -0.5f);
    EXPECT_NEAR(DegreesToRadians(90), kPi / 2, 1e-6);
    EXPECT_NEAR(AngleFromCosSin(CosSinFromAngle(-2.0f)), -2.0f, 1e-6);
}

TEST(EnemyAngles, DirectionsGivePitchAndYawEvenAlongUp) {
    const Vector3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
    const PitchYaw ahead = AnglesOfDirection(right, up, forward, forward);
    EXPECT_FLOAT_EQ(ahead.pitch, 0);
    EXPECT_FLOAT_EQ(ahead.yaw, 0);
    // Fixes the sign: a direction along the right axis has a yaw of minus a quarter turn.
    EXPECT_NEAR(AnglesOfDirection(right, up, forward, {1, 0, 0}).yaw, -kPi / 2, 1e-6);
    // A rounded direction along up would take asin beyond its domain.
    const PitchYaw along = AnglesOfDirection(right, up, forward, {0, 1.0000002f, 0});
    // The expected value is exactly a quarter turn, so the sine has to be held to 1 first; asin of
    // anything larger is NaN.
    EXPECT_FLOAT_EQ(along.pitch, kPi / 2);
    EXPECT_FLOAT_EQ(AnglesOfDirection(right, up, forward, {0, -1.0000002f, 0}).pitch, -kPi / 2);
}

TEST(EnemyFrames, RotationsTurnTheRowsTheirWay) {
    float f[16];
    SetIdentity(f);
    SetMatrixRow(f, 3, {0, 1, 0});
    // The pair is cosine, then sine, so {0, 1} is a quarter turn and {1, 0} further down is no
    // turn at all.
    RotateX(f, {0, 1});
    ExpectRow(f, 1, {0, 0, -1});
    ExpectRow(f, 2, {0, 1, 0});
    ExpectRow(f, 3, {0, 0, -1});  // every row, the position too

    SetIdentity(f);
    RotateY(f, {0, 1});
    ExpectRow(f, 0, {0, 0, 1});
    ExpectRow(f, 2, {-1, 0, 0});
    SetIdentity(f);
    RotateZ(f, {0, 1});
    ExpectRow(f, 0, {0, -1, 0});
    ExpectRow(f, 1, {1, 0, 0});

    // About the z axis the axis rotation turns as RotateZ does; a long axis is made unit.
    SetIdentity(f);
    RotateAboutAxis(f, 0, 0, 1, {0, 1});
    ExpectRow(f, 0, {0, -1, 0});
    ExpectRow(f, 1, {1, 0, 0});
    // The axis here has length 5; without normalising it the result would not keep the length of
    // the turned vector.
    const Vector3 x = RotateVectorAboutAxis({1, 0, 0}, {0, 0, 5}, {0, 1});
    EXPECT_NEAR(x.y, -1, 1e-6);
    EXPECT_NEAR(x.x, 0, 1e-6);

    // The own axes of a turned frame: the position stays, the fourth column is reset.
    SetIdentity(f);
    RotateY(f, CosSinFromAngle(0.7f));
    SetMatrixRow(f, 3, {5, 6, 7});
    // A stray value planted in the fourth column, so that its reset to 0 can be seen.
    f[3] = 9;
    const Vector3 up = MatrixRow(f, 1);
    // Only the middle angle turns anything, and it turns about the frame's own up axis; that is
    // why row 1 must come out as it went in.
    RotateAboutOwnAxes(f, {1, 0}, CosSinFromAngle(0.3f), {1, 0});
    ExpectRow(f, 1, up);
    ExpectRow(f, 3, {5, 6, 7});
    EXPECT_EQ(f[3], 0);
    EXPECT_EQ(f[15], 1);

    // Undoing the angles is RotateY by the negated angle.
    SetIdentity(f);
    UndoRotations(f, {1, 0}, CosSinFromAngle(0.5f), {1, 0});
    // RotateY by +0.5 would give +sin in the last place, as the quarter turn above shows with its
    // 1; the minus sign is the proof of the undoing.
    ExpectRow(f, 0, {std::cos(0.5f), 0, -std::sin(0.5f)});
}

TEST(EnemyVectors, NormaliseClampAndOrthonormalise) {
    // A vector too short to have a direction gives the unit z axis instead of a division by nearly
    // zero; 1e-8 already counts as too short.
    EXPECT_EQ(Normalize({0, 0, 0}).z, 1);
    EXPECT_EQ(Normalize({1e-8f, 0, 0}).z, 1);
    EXPECT_FLOAT_EQ(Normalize({0, 3, 4}).y, 0.6f);
    // The length is 5, so a limit of 2.5 halves the vector and z goes from 4 to 2; a limit of 6
    // leaves it alone.
    EXPECT_FLOAT_EQ(ClampLength({0, 3, 4}, 2.5f).z, 2);
    EXPECT_FLOAT_EQ(ClampLength({0, 3, 4}, 6).z, 4);

    float f[16];
    SetIdentity(f);
    // Row 0 keeps its direction and is only made unit. Row 1 then loses its part along row 0, so
    // (1, 1, 0) becomes (0, 1, 0), and the zero row 2 comes out as the z axis.
    SetMatrixRow(f, 0, {2, 0, 0});
    SetMatrixRow(f, 1, {1, 1, 0});
    SetMatrixRow(f, 2, {0, 0, 0});
    Orthonormalize(f);
    ExpectRow(f, 0, {1, 0, 0});
    ExpectRow(f, 1, {0, 1, 0});
    ExpectRow(f, 2, {0, 0, 1});
    // With rows 0 and 1 both zero the rows still have defined values, but rows 0 and 2 are then
    // the same axis, so such a frame is not orthonormal.
    SetMatrixRow(f, 0, {0, 0, 0});
    SetMatrixRow(f, 1, {0, 0, 0});
    Orthonormalize(f);
    ExpectRow(f, 0, UNIT_Z);
    ExpectRow(f, 2, UNIT_Z);
}

TEST(EnemyKeywords, AreTheCaseBlindHashesOfTheirWords) {
    // The constants are signed while the hash is cast to fit, so both sides have to go through
    // int32_t.
    EXPECT_EQ(KEY_TYPE, int32_t(HashName("type")));
    EXPECT_EQ(KEY_CONSTRAINRADIUS, int32_t(HashName("CONSTRAINRADIUS")));
    EXPECT_EQ(KeywordId("TURRET"), KEY_TURRET);
    EXPECT_EQ(KeywordId("Start"), KEY_START);
    EXPECT_EQ(KeywordId(nullptr), -1);
    const std::vector<int32_t> all = {
        KEY_NAME,     KEY_LATSPEED,  KEY_LATACCEL, KEY_ROTSPEED, KEY_ROTACCEL,
        KEY_IQ,       KEY_HEALTH,    KEY_BOUNCE,   KEY_GRAVITY,  KEY_MASS,
        KEY_DAMAGE,   KEY_RELOAD,    KEY_BRAVE,    KEY_MISSION,  KEY_PROTECT,
        KEY_DESTROY,  KEY_CONSTRAIN, KEY_PATH,     KEY_START,    KEY_CONSTRAINRADIUS,
        KEY_FUNCTION, KEY_WAIT,      KEY_ESCORT,   KEY_PATROL,   KEY_ESCORTOBJ,
        KEY_OBJECT,   KEY_TYPE,      KEY_NONE,     KEY_TURRET,   KEY_MAN,
        KEY_TRUCK,    KEY_SHIP,      KEY_DRONE};
    EXPECT_EQ(all.size(), 33u);
    // Compares 33 * 32 / 2 = 528 pairs. Two words with the same hash could not be told apart by a
    // lookup, so a new keyword belongs in this list too.
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i], all[j]) << i << " " << j;
    }
}

TEST(EnemyProperties, NumbersAsTheConversionsReadThemWithinRange) {
    // An empty value counts as absent and keeps the default, while text without a number reads as
    // 0. A float that is not finite keeps the default as well. The integer reads leading digits
    // only, so "1e40" gives 1, and it is held to the int32_t range.
    struct Case {
        const char* value;  // null: absent
        float number;
        int32_t integer;
    } cases[] = {
        {nullptr, 2.8f, 100},
        {"", 2.8f, 100},
        {"abc", 0, 0},
        {"120.7", 120.7f, 120},
        {" -3x", -3, -3},
        {"nan", 2.8f, 0},
        {"1e40", 2.8f, 1},
        {"-1e40", 2.8f, -1},
        {"99999999999", 1e11f, INT32_MAX},
        {"-99999999999", -1e11f, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        std::string text = c.value ? c.value : "";
        std::string other = "9";
        Property unrelated{KEY_MASS, other.data(), nullptr};
        Property entry{KEY_LATSPEED, text.data(), &unrelated};
        Property duplicate{KEY_LATSPEED, other.data(), nullptr};
        // The duplicate stands behind the entry with the value "9", so the case passes only if the
        // first match wins. In the absent case the list holds just the unrelated key.
        entry.next = c.value ? &duplicate : nullptr;
        unrelated.next = nullptr;
        PropertyList list = c.value ? &entry : &unrelated;
        float number = 2.8f;
        ReadFloatProperty(list, KEY_LATSPEED, number);
        EXPECT_FLOAT_EQ(number, c.number);
        int32_t integer = 100;
        Property iq{KEY_IQ, text.data(), nullptr};
        ReadIntProperty(c.value ? &iq : nullptr, KEY_IQ, integer);
        EXPECT_EQ(integer, c.integer);
    }
    EXPECT_EQ(LookupProperty(KEY_NAME, nullptr), nullptr);
}

TEST(EnemyRandom, SignedValuesSpanTheScaleWithOneDrawEach) {
    SeedRandom(5);
    std::vector<int32_t> draws;
    for (int i = 0; i < 1000; ++i)
        draws.push_back(Rand());
    // The same seed replays the same draws. Since value i must match draw i all the way through,
    // SignedRandom has to take exactly one Rand per call.
    SeedRandom(5);
    float lowest = 1, highest = -1;
    for (int i = 0; i < 1000; ++i) {
        const float v = SignedRandom(2);
        // The low 12 bits run from 0 to 4095. With scale 2, 0 gives -2 and 4095 gives 4095 *
        // 0.0004884005 - 1, a hair over 1, times 2; hence the slack in the upper bound below.
        EXPECT_FLOAT_EQ(v, (float(draws[size_t(i)] & 0xFFF) * 0.0004884005f - 1) * 2);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, -2);
    EXPECT_LE(highest, 2.0001f);
    EXPECT_LT(lowest, -1.9f);
    EXPECT_GT(highest, 1.9f);
}

}  // namespace
