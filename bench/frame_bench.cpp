// The demo's frames, formation by formation, next to the same scene drawn and
// stepped directly with OpenGL and Bullet in the same run and window, plus
// the heap allocations of the demo's frames.
//
// Run from the runnable folder under a 1280 x 720 screen:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/bin/frame_bench
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/AllocCount.h"
#include "bench/DirectBullet.h"
#include "platform/Kx_Engine.h"
#include "platform/Kx_Timer.h"
#include "platform/Kx_Window.h"
#include "scenario/Tolvern.h"
#include "scenario/Tolvern_Settings.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"

namespace {

constexpr int MeasuredFrames = 600;
constexpr GLint ScreenWidth = 1280;
constexpr GLint ScreenHeight = 720;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration Span) { return std::chrono::duration<double, std::milli>(Span).count(); }

long double Seconds(Clock::duration Span) { return std::chrono::duration<long double>(Span).count(); }

// The measured frames of one run; the frame before them rebuilds the formation.
struct TFrameTimes {
    TFrameTimes()
    {
        Frame.reserve(MeasuredFrames);
        Draw.reserve(MeasuredFrames);
        Physics.reserve(MeasuredFrames);
    }
    void Add(Clock::time_point Start, Clock::time_point Drawn, Clock::time_point End, bool Stepped)
    {
        Frame.push_back(Milliseconds(End - Start));
        Draw.push_back(Milliseconds(Drawn - Start));
        Physics.push_back(Milliseconds(End - Drawn));
        Steps += Stepped;
    }

    std::vector<double> Frame, Draw, Physics;  // ms
    int Steps = 0;
    TAllocCounts Allocs{};
};

// Nearest rank.
double Percentile(std::vector<double> Values, double Fraction)
{
    const auto Rank = std::size_t(std::ceil(Fraction * Values.size()));
    const auto Nth = Values.begin() + std::max<std::ptrdiff_t>(std::ptrdiff_t(Rank) - 1, 0);
    std::nth_element(Values.begin(), Nth, Values.end());
    return *Nth;
}

TAllocCounts operator-(const TAllocCounts& After, const TAllocCounts& Before)
{
    TAllocCounts Result{};
    for (int i = 0; i < AllocPhaseCount; ++i)
        Result[i] = After[i] - Before[i];
    return Result;
}

double PerFrame(std::uint64_t Count) { return double(Count) / MeasuredFrames; }

// The demo's own frame handler in the window's own loop, rebuilding into
// Mode first. Drawing ends at the finished frame; the rest of the handler is
// the physics step.
TFrameTimes RunDemo(TTolvern06& Demo, std::int32_t Mode)
{
    // The handlers the demo installed, wrapped by the measuring ones.
    const std::function<void()> DemoDraw = Demo.OnDraw;
    const TNotifyEvent DemoIdle = Window->OnIdle;
    TFrameTimes Times;
    bool Measuring = false;
    Clock::time_point Drawn;
    long double Owed = 0;
    Demo.OnDraw = [&] {
        SetAllocPhase(Measuring ? TAllocPhase::Draw : TAllocPhase::Off);
        DemoDraw();
        glFinish();
        Drawn = Clock::now();
        // What StepPhysics is about to see; it steps when that much is owed.
        Owed = std::min(PhysicsTime + Timer->DeltaTime(), 1.0L);
        SetAllocPhase(Measuring ? TAllocPhase::Physics : TAllocPhase::Off);
    };
    int Frame = 0;
    Window->OnIdle = [&] {
        Measuring = Frame > 0;
        SetAllocPhase(Measuring ? TAllocPhase::Frame : TAllocPhase::Off);
        const Clock::time_point Start = Clock::now();
        DemoIdle();
        glFinish();
        const Clock::time_point End = Clock::now();
        SetAllocPhase(TAllocPhase::Off);
        if (Measuring)
            Times.Add(Start, Drawn, End, PhysicsTime < Owed);
        // The loop's turn up to the next frame is the demo's too.
        SetAllocPhase(Measuring ? TAllocPhase::Frame : TAllocPhase::Off);
        if (++Frame > MeasuredFrames)
            Window->Stop();
    };
    Demo.FMode = Mode;
    Demo.FReset = true;
    const TAllocCounts Before = AllocCounts();
    Window->FStopped = false;
    Window->Run();
    SetAllocPhase(TAllocPhase::Off);
    Times.Allocs = AllocCounts() - Before;
    Demo.OnDraw = DemoDraw;
    Window->OnIdle = DemoIdle;
    return Times;
}

// What the baseline draws with: the demo's program, cube buffer, textures,
// lights, view and projection, taken once.
struct TBaselineGL {
    HDC DC;
    GLuint Program, VAO, BoxTexture, GroundTexture;
    GLint Model, View, Proj, Diffuse, LightData, NumLights;
    TMatrix4 ViewMatrix, ProjMatrix;
    std::vector<float> Lights;
    GLint LightCount;
};

TBaselineGL CaptureBaseline(const TTolvern06& Demo)
{
    if (Lighting->BatchCount() != 1)
        throw std::runtime_error("the baseline draws one light batch, the demo has " +
                                 std::to_string(Lighting->BatchCount()));
    Camera->ApplyView();
    const auto Program = GLuint(Demo.FProgram->Handle);
    const GLint LightCount = Lighting->BatchLightCount(0);
    const float* Lights = Lighting->PackBatch(0);
    return TBaselineGL{OGL->DC,
                       Program,
                       Demo.FVBO->VAO,
                       Demo.FBoxTexture.Name(),
                       Demo.FGroundTexture.Name(),
                       glGetUniformLocation(Program, "ModelMatrix"),
                       glGetUniformLocation(Program, "ViewMatrix"),
                       glGetUniformLocation(Program, "ProjMatrix"),
                       glGetUniformLocation(Program, "material.diffuse"),
                       glGetUniformLocation(Program, "lightdata"),
                       glGetUniformLocation(Program, "numLights"),
                       OGL->ViewMatrix,
                       OGL->ProjMatrix,
                       std::vector<float>(Lights, Lights + LightBlockFloats * LightCount),
                       LightCount};
}

// The ground slab: the unit cube scaled, then moved down.
constexpr float GroundMatrix[16] = {GroundSize.x, 0, 0, 0, 0, GroundSize.y, 0, 0,
                                    0, 0, GroundSize.z, 0, GroundCentre.x, GroundCentre.y, GroundCentre.z, 1};

void SetBaselineState()
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glClearColor(0, 0, 0, 0);
}

void DrawBaseline(const TBaselineGL& GL, const TDirectBulletScene& Scene)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(GL.Program);
    glUniform1i(GL.Diffuse, 0);
    glBindVertexArray(GL.VAO);
    glUniformMatrix4fv(GL.View, 1, GL_FALSE, GL.ViewMatrix.data());
    glUniformMatrix4fv(GL.Proj, 1, GL_FALSE, GL.ProjMatrix.data());
    glUniform3fv(GL.LightData, 5 * GL.LightCount, GL.Lights.data());
    glUniform1i(GL.NumLights, GL.LightCount);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GL.BoxTexture);
    float Model[16];
    for (int i = 0; i < BoxCount; ++i) {
        Scene.ModelMatrix(i, Model);
        glUniformMatrix4fv(GL.Model, 1, GL_FALSE, Model);
        glDrawArrays(GL_TRIANGLES, 0, CubeVertexCount);
    }
    glBindTexture(GL_TEXTURE_2D, GL.GroundTexture);
    glUniformMatrix4fv(GL.Model, 1, GL_FALSE, GroundMatrix);
    glDrawArrays(GL_TRIANGLES, 0, CubeVertexCount);
    SwapBuffers(GL.DC);
}

// The same frame written directly: draw and present, then at most one step
// when a step of time is owed, as the demo does.
TFrameTimes RunBaseline(const TBaselineGL& GL, std::int32_t Mode)
{
    TFrameTimes Times;
    TDirectBulletScene Scene(Mode);
    // The first step of the new formation, as the demo's rebuild takes it.
    Scene.Step();
    SetBaselineState();
    const TAllocCounts Before = AllocCounts();
    long double Owed = 0;
    Clock::time_point LastStart = Clock::now();
    for (int Frame = 0; Frame <= MeasuredFrames; ++Frame) {
        const bool Measuring = Frame > 0;
        SetAllocPhase(Measuring ? TAllocPhase::Draw : TAllocPhase::Off);
        const Clock::time_point Start = Clock::now();
        Owed = std::min(Owed + Seconds(Start - LastStart), 1.0L);
        LastStart = Start;
        DrawBaseline(GL, Scene);
        glFinish();
        const Clock::time_point Drawn = Clock::now();
        SetAllocPhase(Measuring ? TAllocPhase::Physics : TAllocPhase::Off);
        const bool Stepped = Owed >= StepTime;
        if (Stepped) {
            Scene.Step();
            Owed -= StepTime;
        }
        glFinish();
        const Clock::time_point End = Clock::now();
        SetAllocPhase(TAllocPhase::Off);
        if (Measuring)
            Times.Add(Start, Drawn, End, Stepped);
    }
    Times.Allocs = AllocCounts() - Before;
    return Times;
}

void Report(std::int32_t Mode, const TFrameTimes& Demo, const TFrameTimes& Base)
{
    const double DemoMedian = Percentile(Demo.Frame, 0.5);
    const double BaseMedian = Percentile(Base.Frame, 0.5);
    std::printf("formation %d: demo p50 %.1f ms p99 %.1f ms (draw %.1f, physics %.1f) | "
                "baseline p50 %.1f ms p99 %.1f ms | ratio %.2f\n",
                Mode, DemoMedian, Percentile(Demo.Frame, 0.99), Percentile(Demo.Draw, 0.5),
                Percentile(Demo.Physics, 0.5), BaseMedian, Percentile(Base.Frame, 0.99),
                DemoMedian / BaseMedian);
    const TAllocCounts& A = Demo.Allocs;
    const TAllocCounts& B = Base.Allocs;
    const auto Ours = A[int(TAllocPhase::Frame)] + A[int(TAllocPhase::Draw)];
    const auto Physics = A[int(TAllocPhase::Physics)];
    std::printf("formation %d: allocations per frame %.2f (draw %.2f, physics %.2f) | "
                "baseline %.2f (draw %.2f, physics %.2f)\n",
                Mode, PerFrame(Ours + Physics), PerFrame(Ours), PerFrame(Physics),
                PerFrame(B[int(TAllocPhase::Draw)] + B[int(TAllocPhase::Physics)]),
                PerFrame(B[int(TAllocPhase::Draw)]), PerFrame(B[int(TAllocPhase::Physics)]));
    std::printf("formation %d: p99 demo draw %.1f, physics %.1f | baseline p50 draw %.1f, physics %.1f, "
                "p99 draw %.1f, physics %.1f | steps demo %d, baseline %d of %d frames\n",
                Mode, Percentile(Demo.Draw, 0.99), Percentile(Demo.Physics, 0.99), Percentile(Base.Draw, 0.5),
                Percentile(Base.Physics, 0.5), Percentile(Base.Draw, 0.99), Percentile(Base.Physics, 0.99),
                Demo.Steps, Base.Steps, MeasuredFrames);
    std::fflush(stdout);
}

void RunAll()
{
    const TKx_Engine Engine;
    auto Demo = std::make_unique<TTolvern06>();
    // Each formation is held for its whole run; only the benchmark rebuilds.
    SwitchDelay = std::numeric_limits<std::int32_t>::max();
    Demo->Start();
    // Measure the work, not the swap interval.
    OGL->SetVSync(false);
    if (OGL->Width != ScreenWidth || OGL->Height != ScreenHeight)
        throw std::runtime_error("the window is " + std::to_string(OGL->Width) + " x " +
                                 std::to_string(OGL->Height) + ", not 1280 x 720: run under a 1280x720 screen");
    std::printf("%d x %d, %s, %d frames per formation after its rebuild\n", OGL->Width, OGL->Height,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), MeasuredFrames);
    const TBaselineGL GL = CaptureBaseline(*Demo);
    for (std::int32_t Mode = 0; Mode < FormationCount; ++Mode) {
        const TFrameTimes DemoTimes = RunDemo(*Demo, Mode);
        const TFrameTimes BaseTimes = RunBaseline(GL, Mode);
        Report(Mode, DemoTimes, BaseTimes);
    }
}

}  // namespace

int main()
{
    CountBulletAllocations();
    try {
        RunAll();
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "frame_bench: %s\n", Error.what());
        return 1;
    }
    return 0;
}
