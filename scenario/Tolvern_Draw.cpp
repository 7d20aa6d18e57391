#include "platform/Kx_Timer.h"
#include "scenario/Tolvern.h"
#include "scenario/simulation/Tolvern_Formations.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"

// The box's physics shape is its full size, so the unit cube scales to it.
TVector3 BoxScale(std::int32_t Mode, int Slot) { return BoxShape(FormationKind(Mode, Slot)).Size; }

TMatrix4 GroundModelMatrix() {
    OGL->PushMatrix();
    OGL->ModelTranslate(GroundCentre.x, GroundCentre.y, GroundCentre.z);
    OGL->ModelScale(GroundSize.x, GroundSize.y, GroundSize.z);
    const TMatrix4 Model = OGL->ModelMatrix;
    OGL->PopMatrix();
    return Model;
}

void TTolvern06::DrawScene() {
    OGL->BeginFrame();
    Camera->Update(FKeys, Timer->DeltaTime());
    Camera->ApplyView(*OGL);
    FVBO->Bind();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDepthFunc(GL_LESS);
    const TShading Programs = Shading();
    const TMatrix4 Ground = GroundModelMatrix();
    FindBoxModels();
    const int32_t Passes = Lighting->BatchCount();
    for (int32_t Pass = 0; Pass < Passes; ++Pass) {
        const int32_t Count = Lighting->BatchLightCount(Pass);
        const float* Lights = Lighting->PackBatch(Pass);
        FGroundLight->Prepare(Pass, Lights, Count, Ground, OGL->ViewMatrix, OGL->ProjMatrix, OGL->Width,
                              OGL->Height);
        BeginPass(Pass);
        FindBoxesNearLights(Lights, Count);
        DrawBoxes(Programs.Boxes, false, Lights, Count);
        DrawBoxes(Programs.NearBoxes, true, Lights, Count);
        if (FWireframe) OGL->WireframeOff();
        DrawGround(Programs, Ground);
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    DrawPanels();
    if (FFrameSaver) FFrameSaver->Save(FSim.FrameNumber(), OGL->Width, OGL->Height);
    // The renderer starts on the frame now; OnPresent shows it after the step.
    glFlush();
}

TTolvern06::TShading TTolvern06::Shading() const {
    if (FReference) return {*FReference, *FReference, *FReference};
    return {*FProgram, *FPerPixel, *FGroundTop};
}

// Every pass draws the boxes the same way; passes after the first add their
// light to the colour on the depth the first one wrote.
void TTolvern06::BeginPass(int32_t Pass) {
    if (Pass == 1) {
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
    }
    glBindTexture(GL_TEXTURE_2D, FBoxTexture.Name());
    if (FWireframe) OGL->WireframeOn();
}

bool TTolvern06::NearALight(int Slot, const float* Lights, int Count) const {
    const TMatrix4& Body = FSim.Cubes()[std::size_t(Slot)]->FMatrix;
    const TVector3 Size = BoxScale(FSim.Mode(), Slot);
    // Squared, as the distances: the half-diagonal squared is a quarter of the size's.
    const float Reach2 =
        NearLightReach * NearLightReach * 0.25f * (Size.x * Size.x + Size.y * Size.y + Size.z * Size.z);
    for (int Light = 0; Light < Count; ++Light) {
        const float* Position = Lights + LightBlockFloats * Light;
        const float X = Position[0] - Body[12], Y = Position[1] - Body[13], Z = Position[2] - Body[14];
        if (X * X + Y * Y + Z * Z < Reach2) return true;
    }
    return false;
}

void TTolvern06::FindBoxesNearLights(const float* Lights, int Count) {
    for (int Slot = 0; Slot < BoxCount; ++Slot) FNear[std::size_t(Slot)] = NearALight(Slot, Lights, Count);
}

// Each box is the unit cube under its body matrix, stretched to its physics shape.
void TTolvern06::FindBoxModels() {
    for (int Slot = 0; Slot < BoxCount; ++Slot) {
        OGL->PushMatrix();
        OGL->ModelMultiply(FSim.Cubes()[std::size_t(Slot)]->FMatrix);
        const TVector3 Scale = BoxScale(FSim.Mode(), Slot);
        OGL->ModelScale(Scale.x, Scale.y, Scale.z);
        FBoxModels[std::size_t(Slot)] = OGL->ModelMatrix;
        OGL->PopMatrix();
    }
}

// Program draws the boxes that are (Near) or are not near a light.
void TTolvern06::DrawBoxes(const TLitProgram& Program, bool Near, const float* Lights, int Count) {
    Program.Use();
    Program.UploadLights(Lights, Count);
    int Drawn = 0;
    for (int Slot = 0; Slot < BoxCount; ++Slot)
        if (FNear[std::size_t(Slot)] == Near) FDrawn[std::size_t(Drawn++)] = FBoxModels[std::size_t(Slot)];
    Program.DrawUnder(FDrawn.data(), Drawn, 0, CubeVertexCount, FInstances.get());
}

// The top face takes its light from the ground's maps. The thin sides and
// the bottom are lit at their corners, with the lights of the boxes' program:
// rarely seen, and dark under lights above the slab either way.
void TTolvern06::DrawGround(const TShading& Programs, const TMatrix4& Model) {
    glBindTexture(GL_TEXTURE_2D, FGroundTexture.Name());
    Programs.Boxes.Use();
    Programs.Boxes.DrawUnder(&Model, 1, 0, CubeTopFaceFirst, nullptr);
    Programs.GroundTop.Use();
    FGroundLight->Bind();
    const std::array<float, 2> Scale = FGroundLight->SpecularScale();
    glUniform2f(Programs.GroundTop.UniformLocation("specularScale"), Scale[0], Scale[1]);
    glUniform1f(Programs.GroundTop.UniformLocation("lightScale"), FGroundLight->LightScale());
    Programs.GroundTop.DrawUnder(&Model, 1, CubeTopFaceFirst, CubeVertexCount - CubeTopFaceFirst, nullptr);
}
