// Model and view matrices composed as the fixed-function matrix calls did:
// each new transform goes in front of the current matrix.
#include "render/Kx_OpenGL.h"

namespace {

void Compose(TMatrix4& Current, const TMatrix4& Op) { Current = MultiplyMatrix(Op, Current); }

// Counter-clockwise as OpenGL reads it, hence the negated angle.
TMatrix4 Rotation(float X, float Y, float Z, float Angle) {
    return RotationMatrix(MakeVector(X, Y, Z), DegreesToRadians(-Angle));
}

}  // namespace

void TOGL::WireframeOn() { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }

void TOGL::WireframeOff() { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }

void TOGL::ModelIdentity() { ModelMatrix = IdentityMatrix; }

void TOGL::ModelTranslate(float X, float Y, float Z) {
    Compose(ModelMatrix, TranslationMatrix(MakeVector(X, Y, Z)));
}

void TOGL::ModelRotate(float X, float Y, float Z, float Angle) {
    Compose(ModelMatrix, Rotation(X, Y, Z, Angle));
}

void TOGL::ModelScale(float X, float Y, float Z) { Compose(ModelMatrix, ScaleMatrix(MakeVector(X, Y, Z))); }

void TOGL::ModelMultiply(TMatrix4 M) { Compose(ModelMatrix, M); }

void TOGL::PushMatrix() { Stack->Push(ModelMatrix); }

void TOGL::PopMatrix() { ModelMatrix = Stack->Pop(); }

void TOGL::ViewIdentity() { ViewMatrix = IdentityMatrix; }

void TOGL::ViewTranslate(float X, float Y, float Z) {
    Compose(ViewMatrix, TranslationMatrix(MakeVector(X, Y, Z)));
}

void TOGL::ViewRotate(float X, float Y, float Z, float Angle) {
    Compose(ViewMatrix, Rotation(X, Y, Z, Angle));
}
