#include "engine/matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "engine/vector.h"

namespace {

using Matrix = std::array<float, kMatrixElements>;

constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;
constexpr float kTolerance = 1e-5f;

class MatrixTest : public ::testing::Test {
  protected:
    void SetUp() override { TheMatrixStack = {}; }
};

Matrix Current() {
    Matrix m;
    MatrixStore(m.data());
    return m;
}

void ExpectMatrix(const Matrix& expected, const Matrix& actual) {
    for (int i = 0; i < kMatrixElements; ++i) {
        EXPECT_NEAR(expected[i], actual[i], kTolerance)
            << "element [" << i / 4 << "][" << i % 4 << "]";
    }
}

void ExpectVec(Vec3 expected, Vec3 actual) {
    EXPECT_NEAR(expected.x, actual.x, kTolerance);
    EXPECT_NEAR(expected.y, actual.y, kTolerance);
    EXPECT_NEAR(expected.z, actual.z, kTolerance);
}

const Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A general matrix (last column not (0, 0, 0, 1)) used to see that operations touch all of it.
const Matrix kGeneral = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(MatrixTest, LoadStoreAndIdentity) {
    ExpectMatrix(Matrix{}, Current());  // zeros until loaded
    MatrixLoad(kGeneral.data());
    ExpectMatrix(kGeneral, Current());
    MatrixIdentity();
    ExpectMatrix(kIdentity, Current());
    Matrix m = kGeneral;
    SetIdentity(m.data());
    ExpectMatrix(kIdentity, m);
}

TEST_F(MatrixTest, MultiplyIsCurrentTimesArgument) {
    const Matrix b = {2, 0, 0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    MatrixLoad(kGeneral.data());
    MatrixMultiply(b.data());
    // Row r of the result is row r of kGeneral times b.
    ExpectMatrix({5, 6, 3, 5, 17, 18, 7, 13, 29, 30, 11, 21, 41, 42, 15, 29}, Current());

    // The argument may be a copy of the current matrix: kGeneral squared.
    MatrixLoad(kGeneral.data());
    const Matrix copy = Current();
    MatrixMultiply(copy.data());
    ExpectMatrix({90, 100, 110, 120, 202, 228, 254, 280, 314, 356, 398, 440, 426, 484, 542, 600},
                 Current());
}

// Seen from the positive end of the axis, a quarter turn takes the first listed axis to the second.
TEST_F(MatrixTest, AxisRotationsTurnCounterClockwise) {
    struct Case {
        void (*rotate)(float);
        Vec3 from, to;
    };
    const Case cases[] = {
        {MatrixRotateX, {0, 1, 0}, {0, 0, 1}}, {MatrixRotateX, {0, 0, 1}, {0, -1, 0}},
        {MatrixRotateY, {0, 0, 1}, {1, 0, 0}}, {MatrixRotateY, {1, 0, 0}, {0, 0, -1}},
        {MatrixRotateZ, {1, 0, 0}, {0, 1, 0}}, {MatrixRotateZ, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        MatrixIdentity();
        c.rotate(kQuarterTurn);
        ExpectVec(c.to, TransformPoint(c.from));
    }
}

TEST_F(MatrixTest, RotateAxisTurnsTheOtherWay) {
    MatrixIdentity();
    MatrixRotateAxis(0, 0, 1, kQuarterTurn);
    ExpectVec({0, -1, 0}, TransformPoint({1, 0, 0}));

    // About each coordinate axis, at any length, it equals the axis rotation by minus the angle.
    struct Case {
        Vec3 axis;
        void (*rotate)(float);
    };
    const Case cases[] = {
        {{3, 0, 0}, MatrixRotateX}, {{0, 0.5f, 0}, MatrixRotateY}, {{0, 0, 2}, MatrixRotateZ}};
    for (const Case& c : cases) {
        for (float angle : {0.3f, -1.2f, 2.5f}) {
            MatrixLoad(kGeneral.data());
            c.rotate(-angle);
            const Matrix expected = Current();
            MatrixLoad(kGeneral.data());
            MatrixRotateAxis(c.axis.x, c.axis.y, c.axis.z, angle);
            ExpectMatrix(expected, Current());
        }
    }

    // A third of a turn about (1, 1, 1) cycles the axes x -> z -> y.
    MatrixIdentity();
    MatrixRotateAxis(1, 1, 1, 2 * std::numbers::pi_v<float> / 3);
    ExpectVec({0, 0, 1}, TransformPoint({1, 0, 0}));
    ExpectVec({1, 0, 0}, TransformPoint({0, 1, 0}));
    ExpectVec({0, 1, 0}, TransformPoint({0, 0, 1}));
}

TEST_F(MatrixTest, RotateAxisIgnoresZeroAxis) {
    MatrixLoad(kGeneral.data());
    MatrixRotateAxis(0, 0, 0, 1.0f);
    ExpectMatrix(kGeneral, Current());
}

TEST_F(MatrixTest, ScaleTakesColumnsTranslateTakesRowThree) {
    MatrixIdentity();
    MatrixTranslate(1, 2, 3);
    MatrixScale(2, 2, 2);
    ExpectMatrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 1}, Current());

    MatrixLoad(kGeneral.data());
    MatrixScale(2, 3, -1);
    ExpectMatrix({2, 6, -3, 4, 10, 18, -7, 8, 18, 30, -11, 12, 26, 42, -15, 16}, Current());

    MatrixLoad(kGeneral.data());
    MatrixTranslate(1, -2, 0.5f);
    ExpectMatrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 12, 15.5f, 16}, Current());
}

TEST_F(MatrixTest, TransformPointUsesRowsAsAxes) {
    MatrixLoad(kGeneral.data());
    // 1 row0 + 2 row1 + 3 row2 + row3, the fourth column ignored.
    ExpectVec({1 + 10 + 27 + 13, 2 + 12 + 30 + 14, 3 + 14 + 33 + 15}, TransformPoint({1, 2, 3}));
    // Rotations compose left to right: rotate about z first, then move.
    MatrixIdentity();
    MatrixRotateZ(kQuarterTurn);
    MatrixTranslate(10, 0, 0);
    ExpectVec({10, 1, 0}, TransformPoint({1, 0, 0}));
}

TEST_F(MatrixTest, InvertGivesTheInverse) {
    struct Case {
        const char* name;
        Matrix m;
    };
    Matrix placement;
    MatrixIdentity();
    MatrixRotateAxis(1, 2, -0.5f, 0.7f);
    MatrixRotateX(-1.1f);
    MatrixScale(2, 0.5f, 3);
    MatrixTranslate(5, -7, 11);
    MatrixStore(placement.data());
    const Case cases[] = {
        {"placement", placement},
        // Zero diagonal: only pivoting by row swaps can invert it.
        {"permutation", {0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 4, 0, -3, 0, 0}},
        {"general", {2, 1, 0, 1, 4, 3, 1, 0, 0, 1, 5, 2, 1, 0, 2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixLoad(c.m.data());
        MatrixInvert();
        MatrixMultiply(c.m.data());
        ExpectMatrix(kIdentity, Current());
    }
}

TEST_F(MatrixTest, InvertOfSingularGivesZeros) {
    const Matrix cases[] = {
        {},
        {1, 2, 0, 0, 2, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // dependent rows
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 5, 6, 1},  // a flattened axis
        {NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    };
    for (const Matrix& m : cases) {
        MatrixLoad(m.data());
        MatrixInvert();
        const Matrix result = Current();
        for (float v : result)
            EXPECT_EQ(0.0f, v);
    }
}

TEST_F(MatrixTest, OrthonormalizeRows) {
    MatrixLoad(std::array<float, 16>{2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 3, 0, 7, 8, 9, 1}.data());
    MatrixOrthonormalize();
    ExpectMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}, Current());

    // A row that vanishes after the subtraction (parallel to row 0) keeps what is left of it;
    // a tiny row keeps its length.
    MatrixLoad(
        std::array<float, 16>{0, 3, 0, 0, 0, 2, 0.0001f, 0, 0, 0, 0.0005f, 0, 0, 0, 0, 1}.data());
    MatrixOrthonormalize();
    ExpectMatrix({0, 1, 0, 0, 0, 0, 0.0001f, 0, 0, 0, 0.0005f, 0, 0, 0, 0, 1}, Current());
}

TEST(VectorTest, NormalizeAndCross) {
    float x = 3, y = 0, z = -4;
    EXPECT_EQ(&x, NormalizeVector(&x, &y, &z));
    ExpectVec({0.6f, 0, -0.8f}, {x, y, z});
    x = y = z = 0;  // no direction: left alone rather than divided by zero
    NormalizeVector(&x, &y, &z);
    ExpectVec({0, 0, 0}, {x, y, z});

    Vec3 o;
    CrossProduct(1, 0, 0, 0, 1, 0, o.x, o.y, o.z);
    ExpectVec({0, 0, 1}, o);
    CrossProduct(1, 2, 3, 4, 5, 6, o.x, o.y, o.z);
    ExpectVec({-3, 6, -3}, o);
}

Matrix Numbered(float n) {
    Matrix m = kIdentity;
    m[12] = n;
    return m;
}

TEST_F(MatrixTest, PushPopRestoreInReverseOrder) {
    MatrixLoad(Numbered(1).data());
    ASSERT_TRUE(MatrixPush());
    MatrixLoad(Numbered(2).data());
    ASSERT_TRUE(MatrixPush());
    MatrixLoad(Numbered(3).data());
    MatrixPop();
    ExpectMatrix(Numbered(2), Current());
    MatrixPop();
    ExpectMatrix(Numbered(1), Current());
    MatrixPop();  // nothing saved: the current matrix stays
    ExpectMatrix(Numbered(1), Current());
    EXPECT_EQ(0, TheMatrixStack.depth);
}

// A push refused on a full stack is undone by its own pop, so every caller further out still gets
// back the matrix it saved.
TEST_F(MatrixTest, FullStackRefusesPushAndKeepsPairsMatched) {
    for (int i = 0; i < kMatrixStackCapacity; ++i) {
        MatrixLoad(Numbered(static_cast<float>(i)).data());
        ASSERT_TRUE(MatrixPush()) << i;
    }
    MatrixLoad(Numbered(100).data());
    EXPECT_FALSE(MatrixPush());
    EXPECT_FALSE(MatrixPush());
    EXPECT_EQ(kMatrixStackCapacity, TheMatrixStack.depth);

    MatrixLoad(Numbered(200).data());
    MatrixPop();
    MatrixPop();
    ExpectMatrix(Numbered(200), Current());
    for (int i = kMatrixStackCapacity - 1; i >= 0; --i) {
        MatrixPop();
        ExpectMatrix(Numbered(static_cast<float>(i)), Current());
    }
    MatrixLoad(Numbered(300).data());
    MatrixPop();
    ExpectMatrix(Numbered(300), Current());
    EXPECT_EQ(0, TheMatrixStack.depth);
    EXPECT_EQ(0, TheMatrixStack.refused);

    // Extra pops on an empty stack do not make a later push/pop pair lose its matrix.
    ASSERT_TRUE(MatrixPush());
    MatrixLoad(Numbered(400).data());
    MatrixPop();
    ExpectMatrix(Numbered(300), Current());
}

}  // namespace
