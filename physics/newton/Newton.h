#pragma once
// The rigid-body engine's C-style interface. Bullet finds the contacts; our
// soft-step solver (Newton_Solver.h) moves the bodies.
// Handles are opaque; vectors are 3 floats and matrices 16 floats in
// OpenGL column-major order (position in elements 12..14).
//
// Callbacks run inside NewtonUpdate. From a callback, NewtonCreateDynamicBody,
// NewtonDestroyBody, NewtonBodySetMassProperties and
// NewtonBodySetMaterialGroupID take effect when the update ends, in the order
// they were called: a new body's handle is usable at once (user data,
// callbacks), it joins the world then and takes its first step in the next
// update; a destroyed body gets no further callbacks, still moves and collides
// to the end of this update and is gone when NewtonUpdate returns.
// NewtonUpdate, NewtonInvalidateCache and NewtonDestroy are refused there:
// they throw std::logic_error naming the call.
//
// Numbers are checked at the call: NaN or infinity anywhere, a negative
// mass, a box edge not positive and the limits of Newton_Tuning.h (MinLength
// to MaxLength, mass 0 or MinMass to MaxMass, force and torque components up
// to MaxLoad, time step up to MaxTimeStep) throw std::invalid_argument
// naming the call and the value, and nothing changes. A force or torque
// refused inside the force callback ends that NewtonUpdate with the
// exception: the step is not taken, no body moves, the loads asked so far
// are dropped and changes deferred by callbacks are made.

#include <memory>

struct NewtonWorld;
struct NewtonBody;
struct NewtonCollision;
struct NewtonMaterial;
struct NewtonJoint;

using NewtonApplyForceAndTorque = void (*)(const NewtonBody* body, float timestep, int threadIndex);
using NewtonSetTransform = void (*)(const NewtonBody* body, const float* matrix, int threadIndex);
// Asked once when two bodies' bounding boxes begin to overlap; return 0 to make the pair never collide.
using NewtonOnAABBOverlap = int (*)(const NewtonMaterial* material, const NewtonBody* body0,
                                    const NewtonBody* body1, int threadIndex);
using NewtonContactsProcess = void (*)(const NewtonJoint* contact, float timestep, int threadIndex);

NewtonWorld* NewtonCreate();
// The demo keeps its world for the whole run; tests and benchmarks free theirs.
void NewtonDestroy(NewtonWorld* world);
// An owner of a world for C++ code: NewtonDestroy when it goes.
struct TNewtonWorldDeleter {
    void operator()(NewtonWorld* world) const { NewtonDestroy(world); }
};
using TNewtonWorldOwner = std::unique_ptr<NewtonWorld, TNewtonWorldDeleter>;
// Substeps per update: 0 is the most exact setting (20), n >= 1 takes
// 2n + 2 (4 takes 10), at most 20. Fewer are cheaper and softer.
void NewtonSetSolverModel(NewtonWorld* world, int model);
// 1 solves the contacts one at a time instead of four side by side: slower,
// the reference that the four-wide solver is checked against: same formulas
// in the same order, the same state bit for bit. 0, the default, goes back
// to four.
void NewtonSetSolverScalar(NewtonWorld* world, int state);
// 1, the default, gives boxes that approach each other their contacts ahead
// of time, while still apart, so that a fast box stops at the box it meets
// instead of passing through, and a landing box stops on the face below
// instead of sinking into it and being pushed out. 0 finds contacts only
// where boxes overlap: cheaper where fast boxes fly through a crowd, and the
// benchmarks' plain comparison (docs/physics.md).
void NewtonSetContactsAhead(NewtonWorld* world, int state);
int NewtonMaterialGetDefaultGroupID(const NewtonWorld* world);
void NewtonMaterialSetCollisionCallback(NewtonWorld* world, int id0, int id1, NewtonOnAABBOverlap aabbOverlap,
                                        NewtonContactsProcess contactsProcess);

// Full edge lengths; offsetMatrix may be null for identity.
NewtonCollision* NewtonCreateBox(NewtonWorld* world, float dx, float dy, float dz, int shapeID,
                                 const float* offsetMatrix);
// Drops the caller's reference; bodies keep the shape alive.
void NewtonDestroyCollision(const NewtonCollision* collision);

// A new body is static (mass 0) until its mass is set, and awake: its first
// update calls its force callback, whether or not it rests on something.
NewtonBody* NewtonCreateDynamicBody(NewtonWorld* world, const NewtonCollision* collision,
                                    const float* matrix);
// Removes the body at once (between updates) and wakes every body it touched.
void NewtonDestroyBody(const NewtonBody* body);
void NewtonBodySetUserData(const NewtonBody* body, void* userData);
void* NewtonBodyGetUserData(const NewtonBody* body);
// Mass 0 makes the body static: it never moves.
void NewtonBodySetMassProperties(const NewtonBody* body, float mass, const NewtonCollision* collision);
void NewtonBodySetMaterialGroupID(const NewtonBody* body, int id);
void NewtonBodySetForceAndTorqueCallback(const NewtonBody* body, NewtonApplyForceAndTorque callback);
void NewtonBodySetTransformCallback(const NewtonBody* body, NewtonSetTransform callback);
// Inside the force callback: act for the coming step only.
void NewtonBodyAddForce(const NewtonBody* body, const float* force);
void NewtonBodySetTorque(const NewtonBody* body, const float* torque);

// Sleeping: bodies that touch each other form an island. When every body of
// an island has moved slower than 0.05 m/s for half a second, the island
// sleeps: no callbacks, no motion, no cost. An island wakes as a whole when a
// moving body touches it, when a body it touched is destroyed, or on request.
// A body without auto-sleep keeps its island awake.
void NewtonBodySetAutoSleep(const NewtonBody* body, int state);
// 0 wakes the body (and, in the next update, its island); 1 puts it to sleep
// until something wakes it.
void NewtonBodySetSleepState(const NewtonBody* body, int state);
int NewtonBodyGetSleepState(const NewtonBody* body);

void NewtonBodyGetMatrix(const NewtonBody* body, float* matrix);
void NewtonBodyGetVelocity(const NewtonBody* body, float* velocity);
void NewtonBodyGetOmega(const NewtonBody* body, float* omega);

// For the contact callback: the two bodies of a touching pair and its contact points.
const NewtonBody* NewtonJointGetBody0(const NewtonJoint* contact);
const NewtonBody* NewtonJointGetBody1(const NewtonJoint* contact);
int NewtonContactJointGetContactCount(const NewtonJoint* contact);
// Contact points cached between updates (what NewtonInvalidateCache forgets).
int NewtonWorldGetContactCount(const NewtonWorld* world);

// A ray from p0 to p1 against every body's shape where it stands now. For
// each body it hits nearer than the farthest fraction still asked for,
// filter gets the body, the world point and normal of the hit and the hit's
// fraction of the way from p0 (0..1); what it returns becomes that farthest
// fraction (return the fraction itself to end at the nearest hit, 1 to see
// them all). Bodies are offered in creation order. Refused inside an update.
using NewtonWorldRayFilterCallback = float (*)(const NewtonBody* body, const float* hitContact,
                                               const float* hitNormal, void* userData, float intersectParam);
void NewtonWorldRayCast(const NewtonWorld* world, const float* p0, const float* p1,
                        NewtonWorldRayFilterCallback filter, void* userData);

// Exactly one step of timestep seconds; a step of 0 does nothing. Contacts are found at its start;
// then the contact callback for every touching pair with an awake body, the
// force callback of every awake body, the solve, and the transform callback
// of every body that moved, each in an order fixed by the order of creation,
// so that the same calls give bit-identical results. A body fast enough to
// pass through a static body within the step stops just inside it.
void NewtonUpdate(NewtonWorld* world, float timestep);
// Forgets cached contacts and warm-start state, and wakes every body so that
// the next update finds its contacts again.
void NewtonInvalidateCache(NewtonWorld* world);
