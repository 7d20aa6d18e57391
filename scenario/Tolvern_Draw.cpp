#include "scenario/Tolvern.h"

#include "scenario/Tolvern_Formations.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"

// The box's physics shape is its full size, so the unit cube scales to it.
TVector3 BoxScale(std::int32_t Mode, int Slot) {
    return BoxShape(FormationKind(Mode, Slot)).Size;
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
    const int32_t Passes = Lighting->BatchCount();
    for (int32_t Pass = 0; Pass < Passes; ++Pass) {
        BeginPass(Pass);
        const int32_t Count = Lighting->BatchLightCount(Pass);
        glUniform3fv(LightDataLocation, 5 * Count, Lighting->PackBatch(Pass));
        glUniform1i(NumLightsLocation, Count);
        DrawBoxes();
        if (FWireframe)
            OGL->WireframeOff();
        DrawGround();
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
    if (FWireframe)
        OGL->WireframeOn();
}

// Each box is the unit cube under its body matrix, stretched to its physics shape.
void TTolvern06::DrawBoxes() {
    for (int Slot = 0; Slot < BoxCount; ++Slot) {
        OGL->PushMatrix();
        OGL->ModelMultiply(FCubes[Slot]->FMatrix);
        const TVector3 Scale = BoxScale(FMode, Slot);
        OGL->ModelScale(Scale.x, Scale.y, Scale.z);
        FProgram->SetModelMatrix(OGL->ModelMatrix);
        glDrawArrays(GL_TRIANGLES, 0, CubeVertexCount);
        OGL->PopMatrix();
    }
}

void TTolvern06::DrawGround() {
    glBindTexture(GL_TEXTURE_2D, FGroundTexture.Name());
    OGL->PushMatrix();
    OGL->ModelTranslate(GroundCentre.x, GroundCentre.y, GroundCentre.z);
    OGL->ModelScale(GroundSize.x, GroundSize.y, GroundSize.z);
    FProgram->SetModelMatrix(OGL->ModelMatrix);
    glDrawArrays(GL_TRIANGLES, 0, CubeVertexCount);
    OGL->PopMatrix();
}
