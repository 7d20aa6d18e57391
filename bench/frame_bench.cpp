// The demo's frames, formation by formation, next to the same scene drawn
// with the per-pixel shading it replaced (every light summed in every
// pixel) and stepped directly with Bullet, in the same run and window; and
// the demo's frame with nothing rasterized, the floor that drawing less
// cannot go below. Demo, baseline and floor take turns in blocks, so the
// shared machine's noise falls on all three. Before that, the demo runs as
// shipped for its first seconds: do the beams reach the wall before the
// first automatic switch?
//
// Run from the runnable folder; the window takes the whole screen, so the
// screen's size is the size measured:
//   xvfb-run -a -s "-screen 0 1280x720x24" build/bin/frame_bench
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/frame_bench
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
#include "bench/probes/Tolvern_Probes.h"
#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "scenario/Tolvern.h"
#include "scenario/simulation/Tolvern_Settings.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"
#include "window/Kx_Engine.h"
#include "window/Kx_Window.h"

namespace {

constexpr int BlockFrames = 40;
constexpr int Blocks = 4;
constexpr int MeasuredFrames = BlockFrames * Blocks;
// A wall box that moved this far has been struck.
constexpr float StruckDistance = 0.01f;
const std::string ReferenceShaders = TOLVERN_SOURCE_DIR "/bench/reference/perpixel";

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration Span) { return std::chrono::duration<double, std::milli>(Span).count(); }

long double Seconds(Clock::duration Span) { return std::chrono::duration<long double>(Span).count(); }

TAllocCounts operator-(const TAllocCounts& After, const TAllocCounts& Before) {
    TAllocCounts Result{};
    for (int i = 0; i < AllocPhaseCount; ++i) Result[i] = After[i] - Before[i];
    return Result;
}

TAllocCounts& operator+=(TAllocCounts& Sum, const TAllocCounts& Part) {
    for (int i = 0; i < AllocPhaseCount; ++i) Sum[i] += Part[i];
    return Sum;
}

// The measured frames of one kind, over all its blocks.
struct TFrameTimes {
    // The step ran from Drawn to StepEnd; the frame's drawing is the rest.
    void Add(Clock::time_point Start, Clock::time_point Drawn, Clock::time_point StepEnd,
             Clock::time_point End) {
        Frame.push_back(Milliseconds(End - Start));
        Draw.push_back(Milliseconds(End - Start - (StepEnd - Drawn)));
        Physics.push_back(Milliseconds(StepEnd - Drawn));
    }

    std::vector<double> Frame, Draw, Physics;  // ms
    int Steps = 0;
    TAllocCounts Allocs{};
};

// Nearest rank.
double Percentile(std::vector<double> Values, double Fraction) {
    const auto Rank = std::size_t(std::ceil(Fraction * double(Values.size())));
    const auto Nth = Values.begin() + std::max<std::ptrdiff_t>(std::ptrdiff_t(Rank) - 1, 0);
    std::nth_element(Values.begin(), Nth, Values.end());
    return *Nth;
}

double Median(const std::vector<double>& Values) { return Percentile(Values, 0.5); }

double PerFrame(std::uint64_t Count, const TFrameTimes& Times) {
    return double(Count) / double(Times.Frame.size());
}

// Both panels (F1, F2) shown or hidden.
void ShowPanels(TTolvern06& Demo, bool Shown) {
    if (Demo.PanelsShown().Help != Shown) Demo.OnKey(VK_F1);
    if (Demo.PanelsShown().Status != Shown) Demo.OnKey(VK_F2);
}

// Runs the demo's frame in the window's own loop, in the parts and order of
// the demo's own frame, with the clocks read between them: Frames frames
// after a turn of the loop that only lets Setup act. The physics step runs
// between the drawing's last command and the frame shown; drawing is the
// rest of the frame. Each frame's view matrix goes to Views when given.
class TDemoRunner {
public:
    explicit TDemoRunner(TTolvern06& Demo) : FDemo(Demo) {}
    ~TDemoRunner() { Window->OnIdle = nullptr; }
    TDemoRunner(const TDemoRunner&) = delete;
    TDemoRunner& operator=(const TDemoRunner&) = delete;

    // With Closed, both panels are open on every other frame, those measured
    // in Times, and closed on the frames between, measured in Closed.
    void RunBlock(int Frames, bool Discard, TFrameTimes* Times, std::vector<TMatrix4>* Views,
                  TFrameTimes* Closed = nullptr) {
        const bool Measuring = Times != nullptr;
        TTolvernSim& Sim = FDemo.Simulation();
        int Frame = 0;
        TAllocCounts Before = AllocCounts();
        Window->OnIdle = [&] {
            const bool Open = Closed && Frame % 2 == 0;
            if (Closed) ShowPanels(FDemo, Open);
            SetAllocPhase(Measuring ? TAllocPhase::Frame : TAllocPhase::Off);
            const Clock::time_point Start = Clock::now();
            Sim.BeginFrame(*Timer);
            SetAllocPhase(Measuring ? TAllocPhase::Draw : TAllocPhase::Off);
            if (Discard) glEnable(GL_RASTERIZER_DISCARD);
            FDemo.DrawScene();
            glDisable(GL_RASTERIZER_DISCARD);
            const Clock::time_point Drawn = Clock::now();
            if (Views) Views->push_back(OGL->ViewMatrix);
            SetAllocPhase(Measuring ? TAllocPhase::Physics : TAllocPhase::Off);
            // The renderer may still be busy with the frame while the step runs.
            const bool Stepped = Sim.StepPhysics(Timer->DeltaTime());
            const Clock::time_point StepEnd = Clock::now();
            SetAllocPhase(Measuring ? TAllocPhase::Draw : TAllocPhase::Off);
            OGL->EndFrame();
            glFinish();
            const Clock::time_point End = Clock::now();
            SetAllocPhase(TAllocPhase::Off);
            FSteps += Stepped;
            if (Measuring) {
                TFrameTimes& Into = Closed && !Open ? *Closed : *Times;
                Into.Add(Start, Drawn, StepEnd, End);
                Into.Steps += Stepped;
            }
            if (++Frame >= Frames) Window->Stop();
            // The loop's turn up to the next frame is the demo's too.
            SetAllocPhase(Measuring ? TAllocPhase::Frame : TAllocPhase::Off);
        };
        // The time since the last block is not this block's frame time.
        Timer->Update();
        Window->Resume();
        Window->Run();
        SetAllocPhase(TAllocPhase::Off);
        if (Times) Times->Allocs += AllocCounts() - Before;
    }

    // Physics steps the demo has taken in all blocks.
    int Steps() const { return FSteps; }

private:
    TTolvern06& FDemo;
    int FSteps = 0;
};

// The baseline: the demo's cube buffer, textures and lights drawn with the
// per-pixel reference shaders, one draw per box after its model-matrix
// upload, and a Bullet world with the same boxes and settings.
class TBaseline {
public:
    explicit TBaseline(const TTolvern06& Demo)
        : FDC(OGL->DC),
          FVAO(Demo.CubeBuffer().VAO),
          FBoxTexture(Demo.BoxTexture()),
          FGroundTexture(Demo.GroundTexture()) {
        if (Lighting->BatchCount() != 1)
            throw std::runtime_error("the baseline draws one light batch, the demo has " +
                                     std::to_string(Lighting->BatchCount()));
        FProgram.LoadFromFile(ReferenceShaders);
        if (!FProgram.ErrorText.empty())
            throw std::runtime_error(ReferenceShaders + ": " + FProgram.ErrorText);
        FDiffuse = FProgram.UniformLocation("material.diffuse");
        FLightData = FProgram.UniformLocation("lightdata");
        FNumLights = FProgram.UniformLocation("numLights");
        FLightCount = Lighting->BatchLightCount(0);
        const float* Lights = Lighting->PackBatch(0);
        FLights.assign(Lights, Lights + LightBlockFloats * FLightCount);
        FProjMatrix = OGL->ProjMatrix;
        FGroundMatrix = GroundModelMatrix();
    }

    // Frames drawn from Views, one each, with the same stepping as the demo.
    void RunBlock(TDirectBulletScene& Scene, const std::vector<TMatrix4>& Views, TFrameTimes& Times) {
        SetState();
        const TAllocCounts Before = AllocCounts();
        long double Owed = 0;
        Clock::time_point LastStart = Clock::now();
        for (const TMatrix4& View : Views) {
            SetAllocPhase(TAllocPhase::Draw);
            const Clock::time_point Start = Clock::now();
            Owed = std::min(Owed + Seconds(Start - LastStart), 1.0L);
            LastStart = Start;
            Draw(Scene, View);
            glFinish();
            const Clock::time_point Drawn = Clock::now();
            SetAllocPhase(TAllocPhase::Physics);
            if (Owed >= StepTime) {
                Scene.Step();
                ++FSteps;
                ++Times.Steps;
                Owed -= StepTime;
            }
            glFinish();
            const Clock::time_point End = Clock::now();
            SetAllocPhase(TAllocPhase::Off);
            Times.Add(Start, Drawn, End, End);
        }
        Times.Allocs += AllocCounts() - Before;
    }

    // One unmeasured frame, so that the driver's first-draw work is not counted.
    void Warm(const TDirectBulletScene& Scene) {
        SetState();
        Draw(Scene, OGL->ViewMatrix);
    }

    // Unmeasured steps up to the demo's step count, so both draw the same moment of the formation.
    void CatchUp(TDirectBulletScene& Scene, int DemoSteps) {
        for (; FSteps < DemoSteps; ++FSteps) Scene.Step();
    }

    void Restart() { FSteps = 0; }

private:
    static void SetState() {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glClearColor(0, 0, 0, 0);
        glViewport(0, 0, OGL->Width, OGL->Height);
    }

    void Draw(const TDirectBulletScene& Scene, const TMatrix4& View) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        FProgram.Use();
        glUniform1i(FDiffuse, 0);
        glBindVertexArray(FVAO);
        FProgram.SetMatrices(IdentityMatrix, View, FProjMatrix);
        glUniform3fv(FLightData, 5 * FLightCount, FLights.data());
        glUniform1i(FNumLights, FLightCount);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, FBoxTexture);
        TMatrix4 Model;
        for (int i = 0; i < BoxCount; ++i) {
            Scene.ModelMatrix(i, Model.data());
            FProgram.SetModelMatrix(Model);
            glDrawArrays(GL_TRIANGLES, 0, CubeVertexCount);
        }
        glBindTexture(GL_TEXTURE_2D, FGroundTexture);
        FProgram.SetModelMatrix(FGroundMatrix);
        glDrawArrays(GL_TRIANGLES, 0, CubeVertexCount);
        SwapBuffers(FDC);
    }

    HDC FDC;
    GLuint FVAO, FBoxTexture, FGroundTexture;
    TGLSL_Program FProgram;
    GLint FDiffuse, FLightData, FNumLights;
    std::vector<float> FLights;
    GLint FLightCount;
    TMatrix4 FProjMatrix, FGroundMatrix;
    int FSteps = 0;
};

struct TFormationRun {
    TFrameTimes Demo, Baseline, Floor;
    // With panels: the demo's frames with the panels closed, between those with them open.
    TFrameTimes Closed;
};

// Formation Mode rebuilt in the demo and the baseline, then the blocks in
// turn. Moving holds W for the whole run; the baseline follows the same path.
// Panels opens both panels on every other frame of the demo's blocks.
TFormationRun RunFormation(TTolvern06& Demo, TBaseline& Baseline, std::int32_t Mode, bool Moving,
                           bool Panels = false) {
    TFormationRun Run;
    TDemoRunner Runner(Demo);
    StartCamera();
    Demo.Simulation().SelectFormation(Mode);
    Demo.Simulation().RequestRebuild();
    Runner.RunBlock(1, false, nullptr, nullptr);
    // The baseline takes the rebuild's first step too.
    TDirectBulletScene Scene(Mode);
    Scene.Step();
    Baseline.Restart();
    Baseline.Warm(Scene);
    if (Moving) Input->KeyDown(Camera->KeyForward);
    for (int Block = 0; Block < Blocks; ++Block) {
        const int StepsBefore = Runner.Steps();
        std::vector<TMatrix4> Views;
        Views.reserve(BlockFrames);
        Runner.RunBlock(BlockFrames, false, &Run.Demo, &Views, Panels ? &Run.Closed : nullptr);
        ShowPanels(Demo, false);
        Baseline.CatchUp(Scene, StepsBefore);
        Baseline.RunBlock(Scene, Views, Run.Baseline);
        Runner.RunBlock(BlockFrames, true, &Run.Floor, nullptr);
    }
    Input->KeyUp(Camera->KeyForward);
    return Run;
}

void Report(const std::string& Name, const TFormationRun& Run) {
    const double Demo = Median(Run.Demo.Frame);
    const double Baseline = Median(Run.Baseline.Frame);
    std::printf(
        "%s: demo p50 %.1f ms p99 %.1f ms (draw %.1f, physics %.1f) | baseline p50 %.1f ms | "
        "floor p50 %.1f ms | speed-up %.2f\n",
        Name.c_str(), Demo, Percentile(Run.Demo.Frame, 0.99), Median(Run.Demo.Draw), Median(Run.Demo.Physics),
        Baseline, Median(Run.Floor.Frame), Baseline / Demo);
    const TAllocCounts& A = Run.Demo.Allocs;
    const TAllocCounts& B = Run.Baseline.Allocs;
    const auto Ours = A[int(TAllocPhase::Frame)] + A[int(TAllocPhase::Draw)];
    const auto Physics = A[int(TAllocPhase::Physics)];
    const auto BaseDraw = B[int(TAllocPhase::Draw)];
    const auto BasePhysics = B[int(TAllocPhase::Physics)];
    std::printf(
        "%s: allocations per frame %.2f (draw %.2f, physics %.2f) | baseline %.2f (draw %.2f, physics "
        "%.2f)\n",
        Name.c_str(), PerFrame(Ours + Physics, Run.Demo), PerFrame(Ours, Run.Demo),
        PerFrame(Physics, Run.Demo), PerFrame(BaseDraw + BasePhysics, Run.Baseline),
        PerFrame(BaseDraw, Run.Baseline), PerFrame(BasePhysics, Run.Baseline));
    std::printf(
        "%s: p99 demo draw %.1f, physics %.1f | baseline p50 draw %.1f, physics %.1f | "
        "steps demo %d, baseline %d of %d frames\n",
        Name.c_str(), Percentile(Run.Demo.Draw, 0.99), Percentile(Run.Demo.Physics, 0.99),
        Median(Run.Baseline.Draw), Median(Run.Baseline.Physics), Run.Demo.Steps, Run.Baseline.Steps,
        MeasuredFrames);
    if (!Run.Closed.Frame.empty())
        std::printf(
            "%s: panels closed on the frames between: p50 %.1f ms (draw %.1f); the panels cost %.1f ms\n",
            Name.c_str(), Median(Run.Closed.Frame), Median(Run.Closed.Draw), Demo - Median(Run.Closed.Frame));
    std::fflush(stdout);
}

// The farthest any box below the beams has moved from where it was built.
float LargestWallMove(const TTolvern06& Demo, const std::vector<TMatrix4>& Built) {
    float Largest = 0;
    for (int i = 0; i < FirstBeam; ++i)
        Largest = std::max(Largest, Distance(Demo.Simulation().Cubes()[i]->FMatrix, Built[i]));
    return Largest;
}

// The shipped settings from start-up to the first automatic switch, as a
// user sees them: when do the beams strike the formation?
void ReportShippedStart(TTolvern06& Demo) {
    std::vector<TMatrix4> Built;
    for (int i = 0; i < FirstBeam; ++i) Built.push_back(Demo.Simulation().Cubes()[i]->FMatrix);
    const std::int32_t Mode = Demo.Simulation().Mode();
    const Clock::time_point Start = Clock::now();
    int Frames = 0, StruckFrame = -1;
    double StruckAt = 0;
    Window->OnIdle = [&] {
        Demo.Frame();
        if (Demo.Simulation().Mode() != Mode) {
            Window->Stop();
            return;
        }
        ++Frames;
        if (StruckFrame < 0 && LargestWallMove(Demo, Built) > StruckDistance) {
            StruckFrame = Frames;
            StruckAt = double(Seconds(Clock::now() - Start));
        }
    };
    Window->Resume();
    Window->Run();
    const double SwitchAt = double(Seconds(Clock::now() - Start));
    if (StruckFrame < 0)
        std::printf(
            "shipped test.ini, formation %d: the beams do not reach it before the first switch "
            "(%.1f s, %d frames)\n",
            Mode, SwitchAt, Frames);
    else
        std::printf(
            "shipped test.ini, formation %d: the beams strike it %.1f s after start (frame %d, "
            "%.1f s simulated); first switch at %.1f s after %d frames\n",
            Mode, StruckAt, StruckFrame, StruckFrame / 60.0, SwitchAt, Frames);
    std::fflush(stdout);
}

void RunAll() {
    const TKx_Engine Engine;
    auto Demo = std::make_unique<TTolvern06>();
    Demo->Start();
    std::printf("%d x %d, %s; %d blocks of %d frames each for the demo, the baseline and the floor\n",
                OGL->Width, OGL->Height, reinterpret_cast<const char*>(glGetString(GL_RENDERER)), Blocks,
                BlockFrames);
    ReportShippedStart(*Demo);
    // From here each formation is held for its whole run; only the benchmark rebuilds.
    TSettings Held = Demo->Simulation().Settings();
    Held.SwitchDelay = std::numeric_limits<std::int32_t>::max();
    Demo->Simulation().SetSettings(Held);
    // Measure the work, not the swap interval.
    OGL->SetVSync(false);
    TBaseline Baseline(*Demo);
    for (std::int32_t Mode = 0; Mode < FormationCount; ++Mode)
        Report("formation " + std::to_string(Mode), RunFormation(*Demo, Baseline, Mode, false));
    Report("formation 3 moving", RunFormation(*Demo, Baseline, 3, true));
    // Both panels open, the frame graph included.
    Demo->StartPanels();
    Report("formation 3 panels", RunFormation(*Demo, Baseline, 3, false, true));
}

}  // namespace

int main() {
    CountBulletAllocations();
    try {
        RunAll();
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "frame_bench: %s\n", Error.what());
        return 1;
    }
    return 0;
}
