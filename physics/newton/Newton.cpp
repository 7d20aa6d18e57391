/*
 * Puts a plain function interface over a Bullet-based world. Calls that take sizes, masses, loads,
 * matrices, ray ends or time steps check the numbers and throw std::invalid_argument for a bad one
 * before they touch the world or the body. Float arrays are converted to and from Bullet types
 * here, while the stepping itself is left to NewtonWorld. Forces, torques and callbacks are stored
 * on the body, and a body refers to its world, so calls on a body need no world argument.
 */
#include "physics/newton/Newton.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "physics/newton/Newton_World.h"

namespace {

// Bad numbers are refused before anything changes, with the call and the value named.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// Produces texts such as "NewtonCreateBox: size -1 is not positive".
[[noreturn]] void Refuse(const char* call, const char* what, float value, const std::string& problem) {
    throw std::invalid_argument(std::string(call) + ": " + what + " " + Number(value) + " " + problem);
}

// A limit's name and value, for the message.
std::string Limit(const char* name, float limit) { return std::string(name) + " " + Number(limit); }

// Runs before the range checks because a NaN makes every < and > test false and would slip through
// them.
void CheckFinite(const char* call, const char* what, float value) {
    if (!std::isfinite(value)) Refuse(call, what, value, "is not finite");
}

void CheckMatrix(const char* call, const char* what, const float* matrix) {
    // Passing no matrix is allowed: FromMatrix then gives the identity.
    if (!matrix) return;
    for (int i = 0; i < 16; ++i) CheckFinite(call, what, matrix[i]);
}

// Zero and negative lengths are caught before the MinLength test so that the message names the
// more basic problem.
void CheckLength(const char* call, float length) {
    CheckFinite(call, "size", length);
    if (length <= 0) Refuse(call, "size", length, "is not positive");
    if (length < MinLength) Refuse(call, "size", length, Limit("is below the smallest size", MinLength));
    if (length > MaxLength) Refuse(call, "size", length, Limit("is above the largest size", MaxLength));
}

// The limit holds for each component in one call, so neither the vector's length nor the sum that
// repeated NewtonBodyAddForce calls build up is held to MaxLoad.
void CheckLoad(const char* call, const char* what, const float* vector) {
    for (int i = 0; i < 3; ++i) {
        CheckFinite(call, what, vector[i]);
        if (std::fabs(vector[i]) > MaxLoad)
            Refuse(call, what, vector[i], Limit("is above the largest load", MaxLoad));
    }
}

btTransform FromMatrix(const float* matrix) {
    btTransform transform = btTransform::getIdentity();
    // Bullet reads the rotation and the translation; elements 3, 7, 11 and 15 have no effect.
    if (matrix) transform.setFromOpenGLMatrix(matrix);
    return transform;
}

// The handles are const in the interface, but every body is made mutable by its world.
NewtonBody& Mutable(const NewtonBody* body) { return const_cast<NewtonBody&>(*body); }

void CopyVector(const btVector3& from, float* to) { to[0] = from.x(), to[1] = from.y(), to[2] = from.z(); }

}  // namespace

NewtonWorld* NewtonCreate() { return new NewtonWorld(); }

void NewtonDestroy(NewtonWorld* world) {
    // A callback must not delete the world whose update is calling it.
    world->RefuseInsideUpdate("NewtonDestroy");
    delete world;
}

void NewtonSetSolverModel(NewtonWorld* world, int model) { world->substeps = SubstepsForModel(model); }

void NewtonSetSolverScalar(NewtonWorld* world, int state) { world->SetScalarSolver(state != 0); }

void NewtonSetContactsAhead(NewtonWorld* world, int state) { world->contactsAhead = state != 0; }

// The id is the same for every world, so the argument is not used.
int NewtonMaterialGetDefaultGroupID(const NewtonWorld*) { return DefaultGroupID; }

void NewtonMaterialSetCollisionCallback(NewtonWorld* world, int id0, int id1, NewtonOnAABBOverlap aabbOverlap,
                                        NewtonContactsProcess contactsProcess) {
    world->SetMaterial(id0, id1, NewtonMaterial{aabbOverlap, contactsProcess});
}

NewtonCollision* NewtonCreateBox(NewtonWorld*, float dx, float dy, float dz, int, const float* offsetMatrix) {
    for (float length : {dx, dy, dz}) CheckLength("NewtonCreateBox", length);
    CheckMatrix("NewtonCreateBox", "offset matrix element", offsetMatrix);
    // Sizes arrive as full edge lengths while the shape takes half extents: an edge of 2 becomes
    // 1.
    const btVector3 halfExtents(dx / 2, dy / 2, dz / 2);
    // The handle holds a shared pointer, so deleting the handle leaves the shape alive for
    // whatever else shares it.
    return new NewtonCollision{std::make_shared<TShape>(halfExtents, FromMatrix(offsetMatrix))};
}

void NewtonDestroyCollision(const NewtonCollision* collision) { delete collision; }

NewtonBody* NewtonCreateDynamicBody(NewtonWorld* world, const NewtonCollision* collision,
                                    const float* matrix) {
    CheckMatrix("NewtonCreateDynamicBody", "matrix element", matrix);
    return world->Create(collision->shape, FromMatrix(matrix));
}

void NewtonDestroyBody(const NewtonBody* body) { body->world.Destroy(Mutable(body)); }

void NewtonBodySetUserData(const NewtonBody* body, void* userData) { Mutable(body).userData = userData; }

void* NewtonBodyGetUserData(const NewtonBody* body) { return body->userData; }

void NewtonBodySetMassProperties(const NewtonBody* body, float mass, const NewtonCollision* collision) {
    constexpr const char* call = "NewtonBodySetMassProperties";
    CheckFinite(call, "mass", mass);
    if (mass < 0) Refuse(call, "mass", mass, "is negative");
    // Zero is exempt from the lower limit; TDN_Object gives an object of that mass no gravity and
    // no pull.
    if (mass != 0 && mass < MinMass) Refuse(call, "mass", mass, Limit("is below the smallest mass", MinMass));
    if (mass > MaxMass) Refuse(call, "mass", mass, Limit("is above the largest mass", MaxMass));
    NewtonBody& target = Mutable(body);
    // Without a collision the body's present shape is used.
    target.world.SetMass(target, mass, collision ? collision->shape : target.shape);
}

void NewtonBodySetMaterialGroupID(const NewtonBody* body, int id) {
    body->world.SetMaterialGroup(Mutable(body), id);
}

void NewtonBodySetForceAndTorqueCallback(const NewtonBody* body, NewtonApplyForceAndTorque callback) {
    Mutable(body).forceCallback = callback;
}

void NewtonBodySetTransformCallback(const NewtonBody* body, NewtonSetTransform callback) {
    Mutable(body).transformCallback = callback;
}

void NewtonBodyAddForce(const NewtonBody* body, const float* force) {
    CheckLoad("NewtonBodyAddForce", "force", force);
    // Forces add up, so gravity and a pull can be given in separate calls.
    Mutable(body).force += btVector3(force[0], force[1], force[2]);
}

void NewtonBodySetTorque(const NewtonBody* body, const float* torque) {
    CheckLoad("NewtonBodySetTorque", "torque", torque);
    // Replaces what was set before, unlike a force: of two calls the later one counts.
    Mutable(body).torque = btVector3(torque[0], torque[1], torque[2]);
}

void NewtonBodySetAutoSleep(const NewtonBody* body, int state) {
    NewtonBody& target = Mutable(body);
    target.autoSleep = state != 0;
    // The resting time restarts for either state, so rest from before the call is not carried
    // over.
    target.restingTime = 0;
}

void NewtonBodySetSleepState(const NewtonBody* body, int state) {
    NewtonBody& target = Mutable(body);
    // A static body keeps its state, whichever one is asked for.
    if (target.IsStatic()) return;
    if (state == 0)
        target.Wake();
    else
        target.Sleep();
}

int NewtonBodyGetSleepState(const NewtonBody* body) { return body->asleep ? 1 : 0; }

void NewtonBodyGetMatrix(const NewtonBody* body, float* matrix) {
    // Writes 16 floats, column by column, so matrix needs room for all of them.
    body->object.getWorldTransform().getOpenGLMatrix(matrix);
}

void NewtonBodyGetVelocity(const NewtonBody* body, float* velocity) { CopyVector(body->velocity, velocity); }

void NewtonBodyGetOmega(const NewtonBody* body, float* omega) { CopyVector(body->omega, omega); }

const NewtonBody* NewtonJointGetBody0(const NewtonJoint* joint) { return joint->body0; }

const NewtonBody* NewtonJointGetBody1(const NewtonJoint* joint) { return joint->body1; }

int NewtonContactJointGetContactCount(const NewtonJoint* joint) { return joint->manifold->getNumContacts(); }

int NewtonWorldGetContactCount(const NewtonWorld* world) {
    // Bullet's manifold access is non-const only.
    btDispatcher& dispatcher = const_cast<NewtonWorld*>(world)->dispatcher;
    int count = 0;
    // Bullet can keep a manifold for a close pair that has no contact point, so the points are
    // summed and not the manifolds.
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
        count += dispatcher.getManifoldByIndexInternal(i)->getNumContacts();
    return count;
}

void NewtonWorldRayCast(const NewtonWorld* world, const float* p0, const float* p1,
                        NewtonWorldRayFilterCallback filter, void* userData) {
    constexpr const char* call = "NewtonWorldRayCast";
    world->RefuseInsideUpdate(call);
    // Both ends are checked before the cast begins, so the filter is not called for a bad ray.
    for (int i = 0; i < 3; ++i) {
        CheckFinite(call, "start", p0[i]);
        CheckFinite(call, "end", p1[i]);
    }
    world->RayCast(btVector3(p0[0], p0[1], p0[2]), btVector3(p1[0], p1[1], p1[2]), filter, userData);
}

void NewtonUpdate(NewtonWorld* world, float timestep) {
    constexpr const char* call = "NewtonUpdate";
    // An update started from a callback would run inside the one that is still going on.
    world->RefuseInsideUpdate(call);
    CheckFinite(call, "time step", timestep);
    if (timestep < 0) Refuse(call, "time step", timestep, "is negative");
    // A step that is too long is refused, not split or shortened, so the caller has to divide it.
    if (timestep > MaxTimeStep)
        Refuse(call, "time step", timestep, Limit("is above the longest step", MaxTimeStep));
    // A step of no time moves nothing; the solver divides by it.
    if (timestep == 0) return;
    world->Update(timestep);
}

void NewtonInvalidateCache(NewtonWorld* world) { world->InvalidateCache(); }
