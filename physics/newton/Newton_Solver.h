#pragma once
// The soft-step contact solver: moves the awake bodies of one update through
// the contacts that Bullet found at its start. The update of dt is cut into
// substeps of h = dt / substeps, and runs these stages (TStage), in order:
//
//   PrepareContacts         once: anchors, masses and springs of every contact
//   per substep:
//     IntegrateVelocities   v += h F / m, w += h I^-1 T, with the update's force F and torque T,
//                           then w turns with the body's angular momentum (I dw/dt = -w x I w)
//     WarmStart             applies each contact's impulses so far, friction's too
//     Solve                 soft contacts push overlap apart (normal impulses only)
//     IntegratePositions    dp += h v, turn += h w (at most MaxRotationPerSubstep)
//     Relax                 rigid contacts take out what the push added, then friction
//     Support               bodies resting on bodies nearer the ground lose what approach is left
//   StoreImpulses           once: into Bullet's manifold points, whose persistence
//                           carries them to the next update's warm start
// There is no restitution, so no restitution stage after the last relax.
// A stack more than TallStackStart bodies high (FindLevels) takes an update
// of StackFactor times the substeps, its contacts StackFactor times as stiff:
// a soft contact under n bodies gives 2 n g / w^2, so a stack settles by the
// square of its height over its contacts' stiffness.
//
// Normal impulses, per point of a contact, with r the anchor from a body's
// centre, n the normal from A to B, vn the normal speed of B against A at
// the point and s its separation now (the start's moved with the bodies):
//   effective mass   m = 1 / (1/mA + 1/mB + (rA x n).IA^-1 (rA x n) + (rB x n).IB^-1 (rB x n))
//   spring of w = 2 pi hertz and damping ratio z (Box2D's soft step):
//     a1 = 2 z + h w,  a2 = h w a1,  a3 = 1 / (1 + a2)
//     biasRate = w / a1,  massScale = a2 a3,  leak (impulse scale) = a3
//   Solve, s <= 0:  bias = max(massScale biasRate s, -MaxPushOutSpeed)
//                   P = max(0, P - m (massScale vn + bias) - leak P)
//   Relax, s <= 0:  P = max(0, P - m vn)
//   s > 0, both:    P = max(0, P - m (vn + s / h)): closes the gap in this substep, no faster
// The points of one contact are solved together (Gauss-Seidel over them,
// each new impulse changing the others' vn through the coupling), in up to
// RelaxPassesPerContact passes: in Solve while an impulse changes a point's
// speed by more than SoftTolerance (at rest, one pass), in Relax by more than
// RelaxTolerance, after at least MinRelaxPasses.
//
// Support: where a body's force presses it onto one nearer the ground (the
// normal within SupportAngle of the force), the rigid impulses of Relax run
// once more on that body alone, from nil and not carried over, in order of
// the lower body's level (FindLevels), so that one sweep brings a stack to
// rest on what holds it. Gauss-Seidel carries a change through a stack one
// contact per pass: a box landing on a tower drove the boxes below into the
// ground, whose contact threw the tower up, and towers walked and fell.
// The lower body feels none of it; what it carries reaches it through the
// contact's own impulses, which stay as Solve and Relax left them.
//
// Friction acts in WarmStart and Relax only, on a contact's patch as a whole
// (its points' centre), bounded by the patch's normal impulse N = sum P:
//   sliding  (T1, T2) -= (mt1 vt1, mt2 vt2), mt = 1 / (1/mA + 1/mB + (rA x t).IA^-1 (rA x t) + ...),
//            then clamped to |(T1, T2)| <= Friction N (Coulomb's cone)
//   twist    Q = clamp(Q - mq (wB - wA).n, Friction N radius), mq = 1 / (n.IA^-1 n + n.IB^-1 n)
//   rolling  R = -mr (wB - wA).t per tangent, |(R1, R2)| <= RollingResistance N;
//            not carried over: it only takes speed out
//
// Contacts are coloured so that no two of one colour share a moving body;
// within a colour they are solved four side by side (Newton_Lanes.h), which
// gives the same result as solving them one after another. The contacts
// that no colour could take, and every contact when the solver is set to
// scalar, are solved one at a time by the same code in scalars
// (Newton_Solver_Stages.h): the reference that the lanes are checked
// against, bit for bit. A contact in a batch stops its passes when its own
// impulses settle, as it would alone, so its neighbours in the batch change
// nothing: Colour is free to order the contacts within a colour.
#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <vector>

#include "physics/newton/Newton_Lanes.h"

class TContactSolver {
public:
    enum class TStage {
        PrepareContacts,
        IntegrateVelocities,
        WarmStart,
        Solve,
        IntegratePositions,
        Relax,
        Support,
        StoreImpulses,
    };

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
    // Advances every body by dt in the given number of substeps (more for
    // a tall stack) and stores the contact impulses in the manifold points.
    void Solve(btScalar dt, int substeps);
    // Every contact one at a time, instead of four side by side.
    void SetScalar(bool scalar) { FScalar = scalar; }

    const btVector3& Velocity(int body) const { return FStates[size_t(body)].v; }
    const btVector3& Omega(int body) const { return FStates[size_t(body)].w; }
    // The pose at the end of the update; the start pose, bit for bit, for a
    // body that neither moved nor turned.
    btTransform Pose(int body) const;

private:
    // What the contact stages read and write of a body, for every contact in
    // every substep: one cache line, in an array of its own.
    struct TBodyState {
        btVector3 v, w;
        // Motion since the update's start: the shift, and the turn as a
        // rotation vector for the contacts' separation.
        btVector3 dp, turn;
    };
    // The rest of a body, read once per update or once per substep.
    struct TBodySim {
        btTransform start;
        btMatrix3x3 invI;  // in world axes, held for the whole update
        // About the body's own axes, for the gyroscopic turn of each substep,
        // which only a body with unequal moments takes: a cube's is nil.
        btVector3 inertia, invInertia;
        bool lopsided;
        btScalar invMass;
        // Velocity change per second from the update's force and torque.
        btVector3 dv, dw;
        // The turn since the update's start as a quaternion, for the pose.
        btQuaternion dq;
        bool turned;
    };
    struct TContact {
        btPersistentManifold* manifold;
        int a, b;
        bool toStatic;
    };
    // One point of a contact, alone (btScalar, btVector3) or four side by
    // side (TLanes, TLaneVector).
    template <class TNumber, class TVector>
    struct TPointOf {
        // r x n for the anchors r from the body centres, and the angular
        // velocity change per unit of normal impulse.
        TVector rnA, rnB, iA, iB;
        TNumber baseSeparation, normalMass, normalImpulse;
        // coupling[k]: change of the normal speed at point k per unit of impulse here.
        TNumber coupling[MANIFOLD_CACHE_SIZE];
    };
    // The friction of a contact's patch: sliding at its centre, twisting
    // about its normal and rolling, bounded by the normal impulses.
    template <class TNumber, class TVector>
    struct TFrictionOf {
        // r x t at the patch centre, and the angular velocity change per unit
        // of sliding impulse along t1, t2; likewise for twist, and for rolling
        // about t1, t2.
        TVector armA1, armA2, armB1, armB2;
        TVector slideA1, slideA2, slideB1, slideB2;
        TVector twistA, twistB, rollA1, rollA2, rollB1, rollB2;
        TNumber rollMass1, rollMass2, rollingResistance;
        TNumber tangentMass1, tangentMass2, twistMass, twistRadius;
        TNumber tangentImpulse1, tangentImpulse2, twistImpulse;
    };
    // What the contact stages (Newton_Solver_Stages.h) read and write of a contact.
    template <class TNumberType, class TVectorType>
    struct TContactOf {
        using TNumber = TNumberType;
        using TVector = TVectorType;
        using TTruth = decltype(TNumber{} < TNumber{});
        TNumber invMassA, invMassB;
        TVector n, t1, t2;  // n from A to B
        // The soft spring of the contact.
        TNumber biasRate, massScale, leak;
        // Points past the contact's own are far apart and weightless, so that they never act.
        TPointOf<TNumber, TVector> points[MANIFOLD_CACHE_SIZE];
        TFrictionOf<TNumber, TVector> friction;
    };
    // One contact, solved alone.
    struct TConstraint : TContactOf<btScalar, btVector3> {
        TBodyState* a;
        TBodyState* b;
        btPersistentManifold* manifold;
        int pointCount;
    };
    // Up to four contacts of one colour. The manifolds are found again
    // through the colour order when storing.
    struct TBatch : TContactOf<TLanes, TLaneVector> {
        TBodyState* a[LaneCount];
        TBodyState* b[LaneCount];
        int count;  // contacts in use
    };
    // The velocities of a contact's bodies.
    template <class TVector>
    struct TVelocitiesOf {
        TVector vA, wA, vB, wB;
    };
    // How far the bodies of a contact moved and turned since the update's start.
    template <class TVector>
    struct TMotionOf {
        TVector shift, turnA, turnB;  // shift: B's less A's
    };
    // Per point of a contact: its normal impulse as the passes find it, and as they started.
    template <class TNumber>
    struct TImpulsesOf {
        TNumber now[MANIFOLD_CACHE_SIZE];
        TNumber start[MANIFOLD_CACHE_SIZE];
    };
    // Per point of a contact: its separation now and the speed it closes at (negative).
    template <class TNumber>
    struct TMeasureOf {
        TNumber separation[MANIFOLD_CACHE_SIZE];
        TNumber speed[MANIFOLD_CACHE_SIZE];
    };
    // A contact seen from the body resting on the other, for Support.
    struct TSupport {
        int upper, lower;  // bodies, as in AddContact
        const btPersistentManifold* manifold;
        btVector3 n;  // from the lower body to the upper
    };
    // Up to four supports of one level with four different upper bodies:
    // side by side they come out as one after another.
    struct TSupportBatch {
        TBodyState* upper[LaneCount];
        const TBodyState* lower[LaneCount];
        int count;
        TLaneVector n;
        TLanes invMass;  // the upper body's
        // Per point: r x n from each body's centre, the upper body's angular
        // velocity change per unit of impulse, the separation at the update's
        // start and the effective mass of the upper body alone.
        struct {
            TLaneVector rnUpper, rnLower, iUpper;
            TLanes baseSeparation, normalMass;
            // coupling[k]: change of the normal speed at point k per unit of impulse here.
            TLanes coupling[MANIFOLD_CACHE_SIZE];
        } points[MANIFOLD_CACHE_SIZE];
    };
    struct TSoftness {
        btScalar biasRate, massScale, impulseScale;
    };
    static TSoftness MakeSoft(btScalar hertz, btScalar dampingRatio, btScalar h);
    TBodyState& StateOf(int index) { return index < 0 ? FStill : FStates[size_t(index)]; }
    const TBodySim& SimOf(int index) const { return index < 0 ? FStillSim : FSims[size_t(index)]; }
    void Run(TStage stage, btScalar h);
    // The stages, in the order of TStage.
    void PrepareContacts(btScalar h);
    void IntegrateVelocities(btScalar h);
    void WarmStart();
    void SolveSoft(btScalar h);
    void IntegratePositions(btScalar h);
    void Relax(btScalar h);
    void Support(btScalar h);
    void StoreImpulses();

    // Colouring and stack levels (Newton_Solver_Colour.cpp).
    void Colour();
    // No two contacts of one colour share a moving body: what lets a batch's lanes run side by side.
    bool ColoursIndependent() const;
    // Each body's number of contacts from a static body (1: touches one);
    // bodies with no such path stay at Unsupported.
    void FindLevels();
    // 1, or more where the highest level is over TallStackStart.
    int StackFactor() const;

    // Preparing the contacts and storing their impulses (Newton_Solver_Prepare.cpp).
    // How much of its inverse mass body Index shows in contact with Other:
    // less than all when Other rests on it and is far heavier.
    btScalar SupportScale(int Index, int Other) const;
    // The body as contact with Other sees it.
    const TBodySim& SimAgainst(int Index, int Other, TBodySim& Scaled) const;
    // Writes the contact into its lane of c (of a TConstraint, into c itself).
    template <class TContactType>
    void Prepare(TContactType& c, int lane, const TContact& contact, const TSoftness& spring) const;
    template <class TPoint>
    static void PreparePoints(TPoint* points, int lane, const btPersistentManifold& manifold,
                              const btVector3& n, const TBodySim& A, const TBodySim& B);
    template <class TFriction>
    static void PrepareFriction(TFriction& f, int lane, const btPersistentManifold& manifold,
                                const btVector3& n, const btVector3& t1, const btVector3& t2,
                                const TBodySim& A, const TBodySim& B);
    // Stores the impulses of the contact in lane of c into the manifold's points.
    template <class TContactType>
    static void Store(const TContactType& c, int lane, btPersistentManifold& manifold);

    // Support (Newton_Solver_Support.cpp).
    // Whether body Index's force presses it against the normal n of a
    // contact (n pointing from the other body to it).
    bool RestsOn(int Index, const btVector3& n) const;
    // The contacts where one body rests on the other, in order of the lower
    // body's level, in batches.
    void PrepareSupports();
    void BatchSupports();
    TSupportBatch& NewSupportBatch();
    // Writes the support into its lane of the batch.
    void Prepare(TSupportBatch& batch, int lane, const TSupport& support);
    void Support(TSupportBatch& batch, btScalar h) const;

    // The contact stages, written once for a contact alone and four side by
    // side (Newton_Solver_Stages.h); made for TConstraint in
    // Newton_Solver_Scalar.cpp and for TBatch in Newton_Solver_Lanes.cpp.
    template <class TContactType>
    void WarmStart(TContactType& c) const;
    template <class TContactType>
    void SolveSoft(TContactType& c, btScalar h) const;
    template <class TContactType>
    void Relax(TContactType& c, btScalar h) const;
    template <class TContactType>
    static void RelaxFriction(TContactType& c, typename TContactType::TNumber pressed,
                              TVelocitiesOf<typename TContactType::TVector>& state);
    template <class TContactType>
    static TVelocitiesOf<typename TContactType::TVector> Load(const TContactType& c);
    template <class TContactType>
    static TMeasureOf<typename TContactType::TNumber> Measure(
        const TContactType& c, const TVelocitiesOf<typename TContactType::TVector>& state);
    template <class TContactType>
    static TImpulsesOf<typename TContactType::TNumber> Impulses(const TContactType& c);
    // Applies the change of the normal impulses since they started; returns
    // their sum, the contact's pressure.
    template <class TContactType>
    static typename TContactType::TNumber ApplyNormalImpulses(
        TContactType& c, const TImpulsesOf<typename TContactType::TNumber>& impulses,
        TVelocitiesOf<typename TContactType::TVector>& state);

    // What differs between a contact alone and four side by side.
    static int PointCount(const TConstraint& c) { return c.pointCount; }
    static int PointCount(const TBatch&) { return MANIFOLD_CACHE_SIZE; }
    // A field of the contact's bodies, by lane.
    static const btVector3& Of(const TBodyState* body, btVector3 TBodyState::*field) { return body->*field; }
    static TLaneVector Of(const TBodyState* const* bodies, btVector3 TBodyState::*field);
    // Whether the warm start has nothing to apply, given the contact's pressure.
    static bool Idle(const TConstraint& c, btScalar pressed);
    static bool Idle(const TBatch& batch, TLanes pressed);
    void Save(const TConstraint& c, const TVelocitiesOf<btVector3>& state) const;
    void Save(const TBatch& batch, const TVelocitiesOf<TLaneVector>& state) const;

    // Moving bodies by index, hot and cold apart.
    std::vector<TBodyState> FStates;
    std::vector<TBodySim> FSims;
    std::vector<TContact> FContacts;
    bool FScalar = false;
    // The contacts in colour order: four at a time in the batches, then one
    // at a time those of no colour, or all of them when scalar.
    std::vector<TBatch> FBatches;
    std::vector<TConstraint> FConstraints;
    // Colouring: the colours each body's contacts took, the colour of each
    // contact, and the contacts ordered by colour.
    std::vector<std::uint64_t> m_bodyColours;
    std::vector<int> FColourOf;
    std::vector<char> FPressed;  // by contact: goes first in its colour
    std::vector<int> FByColour;
    std::vector<int> FLevels;       // by body, from FindLevels
    int FStackFactor = 1;           // of this update, from StackFactor
    std::vector<int> m_touchStart;  // by body: its first entry in FTouches
    std::vector<int> FTouches;      // the moving bodies each body touches
    std::vector<int> FQueue;
    std::vector<TSupport> FSupports;
    std::vector<TSupportBatch> FSupportBatches;
    std::vector<std::pair<int, int>> FSupportOrder;  // (level of the lower body, support)
    // Stands in for static and sleeping bodies and for empty lanes: never moves, never changes.
    TBodyState FStill;
    TBodySim FStillSim;
};
