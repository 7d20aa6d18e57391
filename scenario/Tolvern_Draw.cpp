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
    Camera->Update();
    Camera->ApplyView();
    FProgram->Use();
    glUniform1i(MaterialDiffuseLocation, 0);
    FVBO->Bind();
    FProgram->ApplyMatrices();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDepthFunc(GL_LESS);
    const TMatrix4 Ground = GroundModelMatrix();
    const int32_t Passes = Lighting->BatchCount();
    for (int32_t Pass = 0; Pass < Passes; ++Pass) {
        const int32_t Count = Lighting->BatchLightCount(Pass);
        const float* Lights = Lighting->PackBatch(Pass);
        FGroundLight->Prepare(Pass, Lights, Count, Ground, OGL->ViewMatrix, OGL->ProjMatrix, OGL->Width,
                              OGL->Height);
        FProgram->Use();
        BeginPass(Pass);
        glUniform3fv(LightDataLocation, 5 * Count, Lights);
        glUniform1i(NumLightsLocation, Count);
        DrawBoxes();
        if (FWireframe) OGL->WireframeOff();
        DrawGround(Ground);
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    OGL->EndFrame();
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

// Each box is the unit cube under its body matrix, stretched to its physics
// shape, lit at its corners.
void TTolvern06::DrawBoxes() {
    SetShading(TShading::PerVertex);
    for (int Slot = 0; Slot < BoxCount; ++Slot) {
        OGL->PushMatrix();
        OGL->ModelMultiply(FCubes[Slot]->FMatrix);
        const TVector3 Scale = BoxScale(FMode, Slot);
        OGL->ModelScale(Scale.x, Scale.y, Scale.z);
        FProgram->SetModelMatrix(OGL->ModelMatrix);
        glDrawElements(GL_TRIANGLES, CubeVertexCount, GL_UNSIGNED_SHORT, nullptr);
        OGL->PopMatrix();
    }
}

// The top face takes its light from the ground's maps. The thin sides and
// the bottom are lit at their corners: rarely seen, and dark under lights
// above the slab either way.
void TTolvern06::DrawGround(const TMatrix4& Model) {
    glBindTexture(GL_TEXTURE_2D, FGroundTexture.Name());
    FGroundLight->Bind();
    const std::array<float, 2> Scale = FGroundLight->SpecularScale();
    glUniform2f(FSpecularScaleLocation, Scale[0], Scale[1]);
    glUniform1f(FLightScaleLocation, FGroundLight->LightScale());
    FProgram->SetModelMatrix(Model);
    SetShading(TShading::PerVertex);
    glDrawElements(GL_TRIANGLES, CubeTopFaceFirst, GL_UNSIGNED_SHORT, nullptr);
    SetShading(TShading::GroundMaps);
    glDrawElements(GL_TRIANGLES, CubeVertexCount - CubeTopFaceFirst, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(CubeTopFaceFirst * sizeof(std::uint16_t)));
}

void TTolvern06::SetShading(TShading Shading) { glUniform1i(FShadingLocation, GLint(Shading)); }
