// The first-person camera: movement by held keys, turning with its clamps,
// and the view matrix it writes, through the forms that take what they use;
// then the forms that take the global Input, Timer and OGL. No display
// needed: the context object is never bound to a window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "platform/win32/Win32_Counter.h"
#include "render/Kx_OpenGL.h"
#include "scene/Kx_Camera.h"
#include "tests/saved_globals.h"

namespace {

constexpr float TurnScale = 6.2831855f;  // a Turn of this much moves FOV degrees

// A camera with its own keys and context.
class CameraTest : public ::testing::Test {
protected:
    // Presses add up, as nothing here releases a key, so a test that runs several cases must first
    // put a fresh TKx_Input in Keys.
    void Hold(std::initializer_list<std::uint16_t> keys) {
        for (std::uint16_t key : keys) Keys.KeyDown(key);
    }

    TKx_Camera Cam;
    TKx_Input Keys;
    TKx_Timer Clock;
    TOGL Context{0.1, 4000, 45, Clock};
};

TEST_F(CameraTest, StartsWithItsDefaults) {
    EXPECT_EQ(Cam.Pitch, 0);
    EXPECT_EQ(Cam.Yaw, 0);
    EXPECT_EQ(Cam.Position.x, 0);
    EXPECT_EQ(Cam.Position.y, 0);
    EXPECT_EQ(Cam.Position.z, 0);
    EXPECT_EQ(Cam.Speed, 500.0f);
    EXPECT_EQ(Cam.KeyForward, 'W');
    EXPECT_EQ(Cam.KeyBack, 'S');
    EXPECT_EQ(Cam.KeyLeft, 'A');
    EXPECT_EQ(Cam.KeyRight, 'D');
}

// X, Y and Z give a direction, which the test multiplies by the 10 units of its frame. Keys only
// refers to its elements: they live as long as MoveCases because the table is brace-initialised in
// place, while assigning a braced list to Keys later would leave it dangling.
struct TMoveCase {
    const char* Name;
    float Yaw, Pitch;
    std::initializer_list<std::uint16_t> Keys;
    double X, Y, Z;  // expected direction of the move, unit length or zero
};

// About 0.7071, each component of a unit vector halfway between two axes. The constants stay above
// MoveCases because objects at namespace scope are initialised from top to bottom.
const double Half = std::sqrt(0.5);
const double Sin30 = 0.5, Cos30 = std::sqrt(0.75);

// A positive pitch looks down, so W at pitch 30 moves towards -y; yaw grows from -z towards +x.
const TMoveCase MoveCases[] = {
    {"no key", 0, 0, {}, 0, 0, 0},
    {"forward and back cancel", 0, 0, {'W', 'S'}, 0, 0, 0},
    {"all four cancel", 30, 20, {'W', 'S', 'A', 'D'}, 0, 0, 0},
    {"unrelated key", 0, 0, {'Q', 'E'}, 0, 0, 0},
    {"forward looks along -z", 0, 0, {'W'}, 0, 0, -1},
    {"back", 0, 0, {'S'}, 0, 0, 1},
    {"right is +x", 0, 0, {'D'}, 1, 0, 0},
    {"left", 0, 0, {'A'}, -1, 0, 0},
    {"forward at yaw 90 is +x", 90, 0, {'W'}, 1, 0, 0},
    {"right at yaw 90 is +z", 90, 0, {'D'}, 0, 0, 1},
    {"diagonal is no faster", 0, 0, {'W', 'D'}, Half, 0, -Half},
    {"forward follows the pitch", 0, 30, {'W'}, 0, -Sin30, -Cos30},
    {"sideways stays level", 0, 30, {'D'}, 1, 0, 0},
    {"forward looking up", 0, -30, {'W'}, 0, Sin30, -Cos30},
};

// With W and D held, the camera moves 40 * 0.25 = 10 units along (0.7071, 0, -0.7071), from (10,
// 20, 30) to about (17.07, 20, 22.93).
TEST_F(CameraTest, UpdateMovesSpeedTimesFrameTimeTowardsTheView) {
    for (const TMoveCase& c : MoveCases) {
        SCOPED_TRACE(c.Name);
        Keys = TKx_Input();
        Hold(c.Keys);
        Cam.Yaw = c.Yaw;
        Cam.SetPitch(c.Pitch);
        Cam.SetPosition(MakeVector(10, 20, 30));
        Cam.Speed = 40;
        Cam.Update(Keys, 0.25);  // 10 units
        EXPECT_NEAR(Cam.Position.x, 10 + 10 * c.X, 1e-4);
        EXPECT_NEAR(Cam.Position.y, 20 + 10 * c.Y, 1e-4);
        EXPECT_NEAR(Cam.Position.z, 30 + 10 * c.Z, 1e-4);
    }
}

TEST_F(CameraTest, StraightDownOrUpAtExactlyNinetyDegrees) {
    struct {
        float Pitch;
        std::uint16_t Key;
        float Sign;  // of the vertical move
    } cases[] = {{90, 'W', -1}, {90, 'S', 1}, {-90, 'W', 1}, {-90, 'S', -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.Pitch << " key " << char(c.Key));
        Keys = TKx_Input();
        Hold({c.Key});
        Cam.SetPosition(MakeVector(0, 0, 0));
        Cam.SetPitch(c.Pitch);
        Cam.Yaw = 33;
        Cam.Update(Keys, 1);
        const TVector3 p = Cam.Position;
        EXPECT_NEAR(p.y, c.Sign * 500, 1e-3);
        // The cosine of 90 degrees in rounded radians need not be exactly zero, so some sideways
        // drift is allowed, but less than 1e-7 of the vertical move: 5e-5 in 500 units.
        EXPECT_LT(std::hypot(p.x, p.z), std::fabs(p.y) * 1e-7);
    }
}

TEST_F(CameraTest, TurnScalesByFieldOfViewAndClampsPitch) {
    Cam.Turn(TurnScale, 0, 45);  // a mouse to the right turns right by FOV degrees
    EXPECT_NEAR(Cam.Yaw, 45, 1e-4);
    Cam.Turn(0, TurnScale, 45);  // a mouse below the centre looks down
    EXPECT_NEAR(Cam.Pitch, 45, 1e-4);
    // 45 + 90 = 135 is held at 90, then 90 - 225 = -135 is held at -90. The last turn takes 90
    // from yaw 45, and the -45 wraps to 315.
    Cam.Turn(0, 2 * TurnScale, 45);
    EXPECT_EQ(Cam.Pitch, 90);
    Cam.Turn(0, -5 * TurnScale, 45);
    EXPECT_EQ(Cam.Pitch, -90);
    Cam.Turn(-TurnScale, 0, 90);
    EXPECT_NEAR(Cam.Yaw, 315, 1e-4);
}

TEST_F(CameraTest, SetPitchIsUnclampedUntilTheNextTurn) {
    Cam.SetPitch(100);
    EXPECT_EQ(Cam.Pitch, 100);
    Cam.Turn(0, 0, 45);
    EXPECT_EQ(Cam.Pitch, 90);
    Cam.SetPitch(-100);
    Cam.Turn(0, 0, 45);
    EXPECT_EQ(Cam.Pitch, -90);
}

// Turn corrects by 360 at most once per call: -10 becomes 350 and 360 becomes 0, but 720 comes out
// as 360 and 1000 as 640. Callers can't count on a yaw below 360 after one call.
TEST_F(CameraTest, TurnWrapsYawWithASingleCorrection) {
    struct {
        float Before, After;
    } cases[] = {{359.5f, 359.5f}, {359, 359}, {360, 0},   {-10, 350},
                 {-0.5f, 359.5f},  {720, 360}, {1000, 640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "yaw " << c.Before);
        Cam.Yaw = c.Before;
        Cam.Turn(0, 0, 45);
        EXPECT_FLOAT_EQ(Cam.Yaw, c.After);
    }
    Cam.Yaw = 700;
    // At a field of view of 45 this turns by 100 degrees: 700 + 100 = 800 drops to 440, and the
    // empty turn below brings it to 80.
    Cam.Turn(100 * TurnScale / 45, 0, 45);
    EXPECT_NEAR(Cam.Yaw, 440, 1e-3) << "800 loses only one 360";
    Cam.Turn(0, 0, 45);
    EXPECT_NEAR(Cam.Yaw, 80, 1e-3);
}

// Column-major 4x4 product and the matrices of the expected view, in double.
using TM = std::array<double, 16>;

// Element (row, c) sits at c * 4 + row. The product applies b first, then a; r has to start at
// zero because the loop adds into it.
TM Mul(const TM& a, const TM& b) {
    TM r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
}

// At 90 degrees this takes a point straight below, (0, -10, 0), to (0, 0, -10), in front of the
// eye.
TM RotX(double deg) {
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

TM RotY(double deg) {
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

TM Translate(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

TEST_F(CameraTest, ApplyViewIsRotationsTimesTranslationFromScratch) {
    struct {
        float Pitch, Yaw, X, Y, Z;
    } cases[] = {{0, 0, 0, 0, 0},       {30, 0, 0, 0, 0},         {0, 45, 0, 0, 0},
                 {-20, 300, 5, -7, 12}, {35, 200, 10, 400, -800}, {90, 90, -1, 2, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.Pitch << " yaw " << c.Yaw);
        Context.ViewMatrix.fill(7);  // nothing of an earlier view may survive
        Cam.SetPitch(c.Pitch);
        Cam.Yaw = c.Yaw;
        Cam.SetPosition(MakeVector(c.X, c.Y, c.Z));
        Cam.ApplyView(Context);
        // Reads from right to left: the camera is moved to the origin, then the world is turned by
        // yaw, then by pitch. With the two rotations swapped, a pitch after a yaw would tilt the
        // horizon.
        TM expected = Mul(Mul(RotX(c.Pitch), RotY(c.Yaw)), Translate(-c.X, -c.Y, -c.Z));
        // The tolerance grows with the element because neighbouring floats near 800 are already
        // about 6e-5 apart.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(Context.ViewMatrix[i], expected[i], 1e-5 * (1 + std::fabs(expected[i])))
                << "element " << i;
    }
}

// Checks the view without the matrix helpers above. At yaw 90 the point (11, 2, 3) is (10, 0, 0)
// away from the camera and must land at (0, 0, -10), as the eye looks along -z.
TEST_F(CameraTest, ViewPutsWhatTheCameraFacesInFrontOfTheEye) {
    struct {
        float Pitch, Yaw;
        double X, Y, Z;  // a world point 10 units straight ahead of a camera at (1, 2, 3)
    } cases[] = {{0, 0, 1, 2, -7}, {0, 90, 11, 2, 3}, {90, 0, 1, -8, 3}, {0, 180, 1, 2, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pitch " << c.Pitch << " yaw " << c.Yaw);
        Cam.SetPitch(c.Pitch);
        Cam.Yaw = c.Yaw;
        Cam.SetPosition(MakeVector(1, 2, 3));
        Cam.ApplyView(Context);
        const TMatrix4& m = Context.ViewMatrix;
        double eye[3];
        for (int row = 0; row < 3; ++row)
            eye[row] = m[row] * c.X + m[4 + row] * c.Y + m[8 + row] * c.Z + m[12 + row];
        EXPECT_NEAR(eye[0], 0, 1e-4);
        EXPECT_NEAR(eye[1], 0, 1e-4);
        EXPECT_NEAR(eye[2], -10, 1e-4);
    }
}

}  // namespace
