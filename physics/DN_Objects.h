#pragma once
// Objects that tie one thing of the demo to one body of the physics world.
// The body's user data is its object; the object owns the body.
#include <array>
#include <cstdint>

#include "math/VectorGeometry.h"
#include "physics/newton/Newton.h"

// What every physics object falls with (m/s^2, along y); the world itself has no gravity.
constexpr long double Gravity = -9.8L;

// A spring with critical damping that pulls one point of a body towards a
// target, as a hand holding it would. The force is what gives the point
// itself the spring's acceleration, the body's turning included (the point's
// mass matrix), so every point of every body follows alike, and none is
// spun faster than a step can follow. The body's turning is damped as well,
// so a held body stops swinging.
struct TPull {
    TVector3 LocalAnchor{0, 0, 0};  // in the body's own frame
    TVector3 Target{0, 0, 0};       // in the world
    // In the body's frame: force per acceleration of the anchor (row by row),
    // and the principal moments of inertia.
    std::array<float, 9> PointMass{};
    TVector3 Inertia{0, 0, 0};
};
// The spring's own frequency (Hz), the most acceleration it gives (m/s^2),
// and how fast a held body's swinging dies away (1/s).
constexpr float PullFrequency = 4.0f;
constexpr float MaxPullAcceleration = 2000.0f;
constexpr float PullTurnDecay = 10.0f;
// The pull on a box of full size Size and mass Mass, held at LocalAnchor.
TPull PullOn(float Mass, const TVector3& Size, const TVector3& LocalAnchor);

class TDN_Object {
public:
    explicit TDN_Object(NewtonWorld* World);
    // Destroys the body, if any.
    virtual ~TDN_Object();
    TDN_Object(const TDN_Object&) = delete;
    TDN_Object& operator=(const TDN_Object&) = delete;

    virtual void CreateBody(const NewtonCollision* Shape);
    virtual void DestroyBody();
    // Makes the shape and the body; a bare object has none.
    virtual void Build();
    // Gravity: a force of mass * Gravity along y; and the pull, while one is set.
    virtual void ApplyForceAndTorque(float TimeStep, int32_t ThreadIndex);
    // Copies the engine's 16 floats into FMatrix.
    virtual void SetTransform(const float* Matrix, int32_t ThreadIndex);

    NewtonWorld* FWorld;
    NewtonBody* FBody = nullptr;
    // The placement for the body to be made, then the last matrix the engine reported.
    TMatrix4 FMatrix;
    float FMass = 1.0f;
    int32_t FMaterialID;
    // Set while something holds the body; the holder owns it.
    const TPull* FPull = nullptr;

private:
    void ApplyPull();
};

// A box of full edge lengths FSize that can apply a torque in its first step.
class TDN_Cube : public TDN_Object {
public:
    TDN_Cube(NewtonWorld* World, float Mass, const TVector3& Size, const TMatrix4& Matrix);

    void Build() override;
    // Gravity, then the pending torque once.
    void ApplyForceAndTorque(float TimeStep, int32_t ThreadIndex) override;
    // Torque to apply in the body's first step only.
    void TorqueOnce(const TVector3& Torque);

    TVector3 FSize;
    TVector3 FTorque{0.0f, 0.0f, 0.0f};
    bool FApplyTorque = false;
};

// Registered with every body an object makes. They act only when the body's
// user data is a live physics object that owns that body; otherwise nothing.
void ForceAndTorqueCallback(const NewtonBody* Body, float TimeStep, int ThreadIndex);
void TransformCallback(const NewtonBody* Body, const float* Matrix, int ThreadIndex);
