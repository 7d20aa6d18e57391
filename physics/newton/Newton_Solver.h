#pragma once
// The soft-step contact solver: moves the awake bodies of one update through
// the contacts that Bullet found at its start. Each update is cut into
// substeps; each substep applies the update's forces, warm-starts the
// contacts with their last impulses, pushes overlapping contacts apart
// through soft springs (stiffer against static bodies), moves the bodies,
// and relaxes with rigid contacts and friction. The impulses go back into
// Bullet's manifold points, whose persistence carries them to the next update.
//
// Contacts are coloured so that no two of one colour share a moving body;
// within a colour they are solved four side by side (Newton_Lanes.h), which
// gives the same result as solving them one after another.
#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <vector>

#include "physics/newton/Newton_Lanes.h"

class TContactSolver {
public:
    TContactSolver();
    // Forgets the bodies and contacts of the last update; keeps the storage.
    void Clear();
    // A moving body with its pose and velocities at the update's start, its
    // inverse mass and inverse inertia about its own axes, and the force and
    // torque that act for the whole update. Returns the body's index.
    int AddBody(const btTransform& pose, const btVector3& velocity, const btVector3& omega,
                btScalar inverseMass, const btVector3& inverseInertia, const btVector3& force,
                const btVector3& torque);
    // The points of a touching manifold between bodies a and b (indices of
    // AddBody, or -1 for a body that does not move). Contacts take their
    // colours, and so their turn, in the order they are added.
    void AddContact(btPersistentManifold& manifold, int a, int b, bool toStatic);
    // Advances every body by dt in the given number of substeps and stores
    // the contact impulses in the manifold points.
    void Solve(btScalar dt, int substeps);

    const btVector3& Velocity(int body) const { return m_bodies[size_t(body)].v; }
    const btVector3& Omega(int body) const { return m_bodies[size_t(body)].w; }
    // The pose at the end of the update; the start pose, bit for bit, for a
    // body that neither moved nor turned.
    btTransform Pose(int body) const;

private:
    struct Body {
        btVector3 v, w;
        // Motion since the update's start: the shift, and the turn both as a
        // quaternion and as a rotation vector for the contacts' separation.
        btVector3 dp;
        btQuaternion dq;
        btVector3 turn;
        bool turned;
        // Velocity change per substep from the update's force and torque.
        btVector3 dv, dw;
        btMatrix3x3 invI;  // in world axes, held for the whole update
        btScalar invMass;
        btTransform start;
    };
    struct TContact {
        btPersistentManifold* manifold;
        int a, b;
        bool toStatic;
    };
    // Up to four contacts of one colour. Each has up to four points, and
    // friction for its patch as a whole: sliding at its centre, twisting
    // about its normal and rolling, bounded by the normal impulses.
    struct TBatch {
        Body* a[LaneCount];
        Body* b[LaneCount];
        btPersistentManifold* manifold[LaneCount];
        int count;  // contacts in use
        TLanes invMassA, invMassB;
        TLaneVector n, t1, t2;  // n from A to B
        // The soft spring of each contact.
        TLanes biasRate, massScale, leak;
        // Per point: r x n for the anchors r from the body centres, and the
        // angular velocity change per unit of normal impulse.
        TLaneVector rnA[MANIFOLD_CACHE_SIZE], rnB[MANIFOLD_CACHE_SIZE];
        TLaneVector iA[MANIFOLD_CACHE_SIZE], iB[MANIFOLD_CACHE_SIZE];
        TLanes baseSeparation[MANIFOLD_CACHE_SIZE], normalMass[MANIFOLD_CACHE_SIZE];
        TLanes normalImpulse[MANIFOLD_CACHE_SIZE];
        // coupling[j][k]: change of the normal velocity at point k per unit of impulse at point j.
        TLanes coupling[MANIFOLD_CACHE_SIZE][MANIFOLD_CACHE_SIZE];
        // r x t at the patch centre, and the angular velocity change per unit
        // of sliding impulse along t1, t2; likewise for twist, and for rolling
        // about t1, t2.
        TLaneVector armA1, armA2, armB1, armB2;
        TLaneVector slideA1, slideA2, slideB1, slideB2;
        TLaneVector twistA, twistB, rollA1, rollA2, rollB1, rollB2;
        TLanes rollMass1, rollMass2, rollingResistance;
        TLanes tangentMass1, tangentMass2, twistMass, twistRadius;
        TLanes tangentImpulse1, tangentImpulse2, twistImpulse;
    };
    struct TSoftness {
        btScalar biasRate, massScale, impulseScale;
    };
    // The velocities of a batch's bodies, by lane.
    struct TBatchState {
        TLaneVector vA, wA, vB, wB;
    };

    static TSoftness MakeSoft(btScalar hertz, btScalar dampingRatio, btScalar h);
    Body& BodyOf(int index) { return index < 0 ? m_still : m_bodies[size_t(index)]; }
    void Colour();
    void Prepare(TBatch& batch, int lane, const TContact& contact, const TSoftness& soft,
                 const TSoftness& staticSoft);
    void PreparePoints(TBatch& batch, int lane, const Body& A, const Body& B) const;
    void PrepareFriction(TBatch& batch, int lane, const Body& A, const Body& B) const;
    void IntegrateVelocities();
    void WarmStart(TBatch& batch) const;
    // Pushes overlap apart with soft contacts, or relaxes with rigid contacts
    // and friction what the push added beyond the contacts' need.
    void SolveNormals(TBatch& batch, bool push, btScalar h) const;
    void SolveFriction(TBatch& batch, TLanes pressed, TBatchState& state) const;
    static bool HoldsFriction(const TBatch& batch);
    void IntegratePositions(btScalar h);
    void StoreImpulses();
    TBatchState Load(const TBatch& batch) const;
    void Save(const TBatch& batch, const TBatchState& state) const;

    std::vector<Body> m_bodies;
    std::vector<TContact> m_contacts;
    std::vector<TBatch> m_batches;
    // Colouring: the colours each body's contacts took, the colour of each
    // contact, and the contacts ordered by colour.
    std::vector<std::uint64_t> m_bodyColours;
    std::vector<int> m_colourOf;
    std::vector<int> m_byColour;
    // Stands in for static and sleeping bodies and for empty lanes: never moves, never changes.
    Body m_still;
};
