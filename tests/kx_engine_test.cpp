// The engine start-up: the global objects it creates and frees, and the
// floating-point exceptions it masks. No display needed.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "platform/win32/Win32_Counter.h"
#include "render/Kx_OpenGL.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"
#include "window/Kx_Engine.h"
#include "window/Kx_Window.h"

namespace {

// Leaves out OGL and Window, which the engine does not make.
bool NoEngineObjects() { return !Timer && !Input && !Camera && !Lighting; }

TEST(EngineStartUp, CreatesTheFourObjectsWithTheirDefaultsAndFreesThem) {
    ASSERT_TRUE(NoEngineObjects());
    int counterReads = 0;
    // Each read moves this clock on by 1000 ticks, one second at its frequency: the start-up reads
    // 1000, the Update below reads 2000, and the difference gives a frame time of 1.
    SetPerformanceClock(
        {[&] { return std::int64_t(++counterReads * 1000); }, [] { return std::int64_t(1000); }});
    {
        // The inner block ends the engine's life, so its destructor has run before the objects are
        // checked again.
        TKx_Engine engine;
        ASSERT_TRUE(Timer && Input && Camera && Lighting);
        EXPECT_EQ(counterReads, 1) << "the timer's time base is the start-up";
        EXPECT_EQ(Timer->DeltaTime(), 0);
        EXPECT_FALSE(Input->IsKeyDown('W') || Input->IsKeyDown(0) || Input->IsKeyDown(65535));
        EXPECT_EQ(Camera->Speed, 500.0f);
        EXPECT_EQ(Camera->Pitch, 0);
        EXPECT_EQ(Lighting->Count(), 0);
        EXPECT_FALSE(OGL) << "the scenario makes the context";
        EXPECT_FALSE(Window) << "and the window";
        Timer->Update();
        EXPECT_EQ(Timer->DeltaTime(), 1) << "measured from start-up";
    }
    EXPECT_TRUE(NoEngineObjects());
    ResetPerformanceClock();
}

// Division by zero, overflow and invalid operations must give infinities and
// NaNs, even where something had asked for traps before the start-up.
TEST(EngineStartUp, FloatingPointExceptionsNeverTrap) {
    // Unmasks three exceptions, so a division by zero below would raise SIGFPE and end the process
    // if the engine did not mask them.
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
    {
        TKx_Engine engine;
        // volatile keeps the compiler from working out the results itself, so the operations run
        // in the floating-point hardware.
        volatile float zero = 0;
        volatile long double extendedZero = 0;
        volatile double big = 1e308;
        EXPECT_TRUE(std::isinf(1.0f / zero));
        EXPECT_TRUE(std::isinf(-1.0L / extendedZero)) << "the x87 unit, for long double";
        EXPECT_TRUE(std::isnan(zero / zero));
        EXPECT_TRUE(std::isnan(extendedZero / extendedZero));
        EXPECT_TRUE(std::isinf(big * 10));
        EXPECT_EQ(fegetexcept(), 0) << "all masked";
#if defined(__i386__) || defined(__x86_64__)
        std::uint16_t controlWord;
        asm volatile("fnstcw %0" : "=m"(controlWord));
        // The low six bits mask the six x87 exceptions, and 0x300 selects the full 64-bit
        // significand.
        EXPECT_EQ(controlWord & ~0x40, 0x133F) << "bit 6 is reserved and reads as set";
#endif
    }
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW)
        << "the caller's setting comes back at the end";
    // The restored traps would outlast this test and could stop a later one in the same process.
    fedisableexcept(FE_ALL_EXCEPT);
}

}  // namespace
