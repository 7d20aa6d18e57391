#pragma once
// The rigid-body engine's C-style interface, implemented over Bullet.
// Handles are opaque; vectors are 3 floats and matrices 16 floats in
// OpenGL column-major order (position in elements 12..14).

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
void NewtonSetSolverModel(NewtonWorld* world, int model);
int NewtonMaterialGetDefaultGroupID(const NewtonWorld* world);
void NewtonMaterialSetCollisionCallback(NewtonWorld* world, int id0, int id1,
                                        NewtonOnAABBOverlap aabbOverlap,
                                        NewtonContactsProcess contactsProcess);

// Full edge lengths; offsetMatrix may be null for identity.
NewtonCollision* NewtonCreateBox(NewtonWorld* world, float dx, float dy, float dz, int shapeID,
                                 const float* offsetMatrix);
// Drops the caller's reference; bodies keep the shape alive.
void NewtonDestroyCollision(const NewtonCollision* collision);

// A new body that, in its first update, touches a static body directly or
// through other new bodies (and no older moving one) starts asleep: stacks
// stand as built until something moving hits them.
NewtonBody* NewtonCreateDynamicBody(NewtonWorld* world, const NewtonCollision* collision,
                                    const float* matrix);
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

void NewtonBodyGetMatrix(const NewtonBody* body, float* matrix);
void NewtonBodyGetVelocity(const NewtonBody* body, float* velocity);
void NewtonBodyGetOmega(const NewtonBody* body, float* omega);

// For the contact callback: the two bodies of a touching pair and its contact points.
const NewtonBody* NewtonJointGetBody0(const NewtonJoint* contact);
const NewtonBody* NewtonJointGetBody1(const NewtonJoint* contact);
int NewtonContactJointGetContactCount(const NewtonJoint* contact);
// Contact points cached between updates (what NewtonInvalidateCache forgets).
int NewtonWorldGetContactCount(const NewtonWorld* world);

// Exactly one step of timestep seconds; all callbacks run inside.
void NewtonUpdate(NewtonWorld* world, float timestep);
// Forgets cached contacts and warm-start state.
void NewtonInvalidateCache(NewtonWorld* world);
