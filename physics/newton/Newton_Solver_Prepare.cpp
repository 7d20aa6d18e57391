// Between Bullet's manifolds and the solver's contacts: each update's
// contacts prepared from them, and the impulses stored back into them.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Solver_Points.h"
#include "physics/newton/Newton_Tuning.h"

namespace {

// Turns each contact into solver-ready numbers for one update, then writes the resulting impulses
// back into the manifolds, where the next update finds them as its starting point. PrepareContacts
// walks FByColour through the batches and then the contacts left alone, filling both through the
// same templates, and finishes with the supports. StoreImpulses walks the same order back, so
// neither the order nor the batch counts may change in between. Normal impulses travel point by
// point, while friction is condensed by TPatch into one force and one twist per contact and spread
// out again on the way back.
const btVector3 Zero(0, 0, 0);

// The points of a manifold as a patch: its centre, and each point's offset
// from it in the plane of the contact. Bullet keeps two tangent impulses per
// point; the patch's friction is stored in them as shares that add up to its
// sliding impulse and its twist about the normal.
struct TPatch {
    // Needs a manifold with at least one point, since it divides by count, and a normal n of unit
    // length.
    TPatch(const btPersistentManifold& manifold, const btVector3& n) : count(manifold.getNumContacts()) {
        centre = Zero;
        for (int i = 0; i < count; ++i) centre += Middle(manifold.getContactPoint(i));
        centre /= btScalar(count);
        radius = 0;
        spread = 0;
        for (int i = 0; i < count; ++i) {
            offsets[i] = Middle(manifold.getContactPoint(i)) - centre;
            // Takes out the part along n, so that each offset is a pure lever arm for twist about
            // the normal.
            offsets[i] -= n * offsets[i].dot(n);
            radius += offsets[i].length();
            spread += offsets[i].length2();
        }
        radius /= btScalar(count);
    }
    static btVector3 Share(const btManifoldPoint& point, const btVector3& t1, const btVector3& t2) {
        return point.m_appliedImpulseLateral1 * t1 + point.m_appliedImpulseLateral2 * t2;
    }
    btVector3 Force(const btPersistentManifold& manifold, const btVector3& t1, const btVector3& t2) const {
        btVector3 force = Zero;
        for (int i = 0; i < count; ++i) force += Share(manifold.getContactPoint(i), t1, t2);
        return force;
    }
    btScalar Twist(const btPersistentManifold& manifold, const btVector3& n, const btVector3& t1,
                   const btVector3& t2) const {
        btScalar twist = 0;
        for (int i = 0; i < count; ++i)
            twist += offsets[i].cross(Share(manifold.getContactPoint(i), t1, t2)).dot(n);
        return twist;
    }
    // The inverse of Force and Twist. The even shares add up to the force and have no net twist
    // because the offsets sum to zero; the turning shares cancel as a force and add up to the
    // twist. With points at +1 and -1 along x, n along z and a twist of 4, spread is 2, so the
    // shares are +2 and -2 along y, and their moments 2 + 2 give back 4.
    void Store(btPersistentManifold& manifold, const btVector3& n, const btVector3& t1, const btVector3& t2,
               const btVector3& force, btScalar twist) const {
        for (int i = 0; i < count; ++i) {
            btVector3 share = force / btScalar(count);
            // A single point has no spread and so no lever to carry a twist; its twist then reads
            // back as zero.
            if (spread > 0) share += n.cross(offsets[i]) * (twist / spread);
            btManifoldPoint& point = manifold.getContactPoint(i);
            point.m_appliedImpulseLateral1 = share.dot(t1);
            point.m_appliedImpulseLateral2 = share.dot(t2);
        }
    }

    int count;
    btVector3 centre;
    btVector3 offsets[MANIFOLD_CACHE_SIZE];
    // Becomes twistRadius, the lever by which the friction limit bounds the twist; it is zero for
    // a single point.
    btScalar radius;  // mean distance of the points from the centre
    btScalar spread;  // sum of their squared distances
};

}  // namespace

// A spring of the given frequency and damping ratio, as impulse factors for a substep of h.
TContactSolver::TSoftness TContactSolver::MakeSoft(btScalar hertz, btScalar dampingRatio, btScalar h) {
    const btScalar omega = 2 * SIMD_PI * hertz;
    const btScalar a1 = 2 * dampingRatio + h * omega;
    const btScalar a2 = h * omega * a1;
    const btScalar a3 = 1 / (1 + a2);
    // The last two factors add up to 1. With h * omega = 1 and a damping ratio of 1, a1 = 3, a2 =
    // 3 and a3 = 0.25, giving omega / 3, 0.75 and 0.25.
    return {omega / a1, a2 * a3, a3};
}

// The factor on Index's inverse mass when it meets Other. It differs from 1 only if Index has the
// strictly lower level and is lighter by more than SupportMassRatio, so at most one body of a pair
// is scaled. The scaled inverse mass equals Other's: 1 against 0.1 gives 0.1, if the ratio is
// below 10.
btScalar TContactSolver::SupportScale(int Index, int Other) const {
    if (Index < 0 || Other < 0 || FLevels[size_t(Index)] >= FLevels[size_t(Other)]) return 1;
    const btScalar mine = FSims[size_t(Index)].invMass, others = FSims[size_t(Other)].invMass;
    // Inverse masses: the other is heavier by mine / others.
    return mine > SupportMassRatio * others ? others / mine : 1;
}

// The result may refer to Scaled, so the caller must keep that alive as long as it uses the
// result. The stored body is left as it is, because the scaling holds for this pair alone.
const TContactSolver::TBodySim& TContactSolver::SimAgainst(int Index, int Other, TBodySim& Scaled) const {
    const btScalar scale = SupportScale(Index, Other);
    if (scale == 1) return SimOf(Index);
    Scaled = SimOf(Index);
    Scaled.invMass *= scale;
    // Inertia takes the same factor as mass, so the body acts as a uniformly denser one.
    Scaled.invI = Scaled.invI.scaled(btVector3(scale, scale, scale));
    return Scaled;
}

void TContactSolver::PrepareContacts(btScalar h) {
    const btScalar hertz = std::min(ContactHertz * btScalar(FStackFactor), ContactHertzPerSubstepRate / h);
    const TSoftness soft = MakeSoft(hertz, ContactDampingRatio, h);
    // The factor comes after the cap on hertz, so the cap does not bound the static stiffness.
    const TSoftness staticSoft = MakeSoft(StaticStiffnessFactor * hertz, ContactDampingRatio, h);
    // Runs on through both loops: the contacts alone follow the batched ones in FByColour.
    int next = 0;
    for (TBatch& batch : FBatches) {
        for (int lane = 0; lane < batch.count; ++lane) {
            const TContact& contact = FContacts[size_t(FByColour[size_t(next++)])];
            batch.a[lane] = &StateOf(contact.a);
            batch.b[lane] = &StateOf(contact.b);
            // Writes this lane only, and in it only the points the manifold has; the rest of the
            // batch keeps what it held.
            Prepare(batch, lane, contact, contact.toStatic ? staticSoft : soft);
        }
    }
    for (TConstraint& alone : FConstraints) {
        const TContact& contact = FContacts[size_t(FByColour[size_t(next++)])];
        std::memset(static_cast<void*>(&alone), 0, sizeof(alone));
        // After the memset a missing point would have a separation of 0, which counts as touching,
        // so it is moved apart.
        for (auto& point : alone.points) point.baseSeparation = Apart;
        alone.a = &StateOf(contact.a);
        alone.b = &StateOf(contact.b);
        alone.manifold = contact.manifold;
        alone.pointCount = contact.manifold->getNumContacts();
        Prepare(alone, 0, contact, contact.toStatic ? staticSoft : soft);
    }
    PrepareSupports();
}

template <class TContactType>
void TContactSolver::Prepare(TContactType& c, int lane, const TContact& contact,
                             const TSoftness& spring) const {
    const btPersistentManifold& manifold = *contact.manifold;
    TBodySim scaledA, scaledB;
    const TBodySim& A = SimAgainst(contact.a, contact.b, scaledA);
    const TBodySim& B = SimAgainst(contact.b, contact.a, scaledB);
    Put(c.invMassA, lane, A.invMass);
    Put(c.invMassB, lane, B.invMass);
    // Bullet's normal points from B to A; ours from A to B.
    const btVector3 n = -manifold.getContactPoint(Deepest(manifold)).m_normalWorldOnB;
    btVector3 t1, t2;
    // The tangents depend on n alone, so while the normal holds, the lateral impulses stored last
    // time read back along the same directions.
    btPlaneSpace1(n, t1, t2);
    Put(c.n, lane, n);
    Put(c.t1, lane, t1);
    Put(c.t2, lane, t2);
    Put(c.biasRate, lane, spring.biasRate);
    Put(c.massScale, lane, spring.massScale);
    Put(c.leak, lane, spring.impulseScale);
    PreparePoints(c.points, lane, manifold, n, A, B);
    PrepareFriction(c.friction, lane, manifold, n, t1, t2, A, B);
}

template <class TPoint>
void TContactSolver::PreparePoints(TPoint* points, int lane, const btPersistentManifold& manifold,
                                   const btVector3& n, const TBodySim& A, const TBodySim& B) {
    const int count = manifold.getNumContacts();
    const btScalar masses = A.invMass + B.invMass;
    btVector3 rnA[MANIFOLD_CACHE_SIZE], rnB[MANIFOLD_CACHE_SIZE], iA[MANIFOLD_CACHE_SIZE],
        iB[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < count; ++j) {
        const btManifoldPoint& point = manifold.getContactPoint(j);
        const btVector3 middle = Middle(point);
        // The speed a spin w gives the point along n is w.dot(r.cross(n)), so this one vector
        // serves for both speed and separation.
        rnA[j] = (middle - A.start.getOrigin()).cross(n);
        rnB[j] = (middle - B.start.getOrigin()).cross(n);
        iA[j] = A.invI * rnA[j];
        iB[j] = B.invI * rnB[j];
        TPoint& p = points[j];
        Put(p.rnA, lane, rnA[j]);
        Put(p.rnB, lane, rnB[j]);
        Put(p.iA, lane, iA[j]);
        Put(p.iB, lane, iB[j]);
        Put(p.baseSeparation, lane, point.getDistance());
        // Zero when neither body can move, which keeps the point from taking any impulse.
        Put(p.normalMass, lane, InverseOrZero(masses + rnA[j].dot(iA[j]) + rnB[j].dot(iB[j])));
        Put(p.normalImpulse, lane, point.m_appliedImpulse);
    }
    for (int j = 0; j < count; ++j) {
        // The change in speed along n at point k for a unit impulse at point j, as Settle uses it;
        // hence a second loop, once all arms are known. With A immovable, B of inverse mass 1 and
        // unit inverse inertia, and rnB of +0.5 and -0.5 along x, a point changes its own speed by
        // 1.25 and the other's by 0.75. The diagonal is the inverse of normalMass.
        for (int k = 0; k < count; ++k)
            Put(points[j].coupling[k], lane, masses + rnA[k].dot(iA[j]) + rnB[k].dot(iB[j]));
    }
}

// Friction acts once per contact, at the patch centre: two slides, a twist about n and two rolls
// about the tangents. The slide vectors are the spin a unit impulse gives each body, and the arms
// measure the sliding speed that spin causes.
template <class TFriction>
void TContactSolver::PrepareFriction(TFriction& f, int lane, const btPersistentManifold& manifold,
                                     const btVector3& n, const btVector3& t1, const btVector3& t2,
                                     const TBodySim& A, const TBodySim& B) {
    const TPatch patch(manifold, n);
    const btVector3 rA = patch.centre - A.start.getOrigin();
    const btVector3 rB = patch.centre - B.start.getOrigin();
    Put(f.twistRadius, lane, patch.radius);
    const btScalar masses = A.invMass + B.invMass;
    const btVector3 armA1 = rA.cross(t1), armA2 = rA.cross(t2), armB1 = rB.cross(t1), armB2 = rB.cross(t2);
    const btVector3 slideA1 = A.invI * armA1, slideA2 = A.invI * armA2;
    const btVector3 slideB1 = B.invI * armB1, slideB2 = B.invI * armB2;
    Put(f.armA1, lane, armA1), Put(f.armA2, lane, armA2), Put(f.armB1, lane, armB1),
        Put(f.armB2, lane, armB2);
    Put(f.slideA1, lane, slideA1), Put(f.slideA2, lane, slideA2);
    Put(f.slideB1, lane, slideB1), Put(f.slideB2, lane, slideB2);
    Put(f.tangentMass1, lane, InverseOrZero(masses + armA1.dot(slideA1) + armB1.dot(slideB1)));
    Put(f.tangentMass2, lane, InverseOrZero(masses + armA2.dot(slideA2) + armB2.dot(slideB2)));
    const btVector3 twistA = A.invI * n, twistB = B.invI * n;
    Put(f.twistA, lane, twistA), Put(f.twistB, lane, twistB);
    // Twisting and rolling impulses are pure torques that move no centre of mass, so the linear
    // masses are left out here and in the roll masses.
    Put(f.twistMass, lane, InverseOrZero(n.dot(twistA) + n.dot(twistB)));
    const btVector3 rollA1 = A.invI * t1, rollA2 = A.invI * t2, rollB1 = B.invI * t1, rollB2 = B.invI * t2;
    Put(f.rollA1, lane, rollA1), Put(f.rollA2, lane, rollA2), Put(f.rollB1, lane, rollB1),
        Put(f.rollB2, lane, rollB2);
    Put(f.rollMass1, lane, InverseOrZero(t1.dot(rollA1) + t1.dot(rollB1)));
    Put(f.rollMass2, lane, InverseOrZero(t2.dot(rollA2) + t2.dot(rollB2)));
    // Only a body lying flat resists rolling; on an edge or a corner it rocks freely.
    Put(f.rollingResistance, lane, manifold.getNumContacts() >= 3 ? RollingResistance : 0);
    // Sums over the points the manifold has now, so the share of a point that Bullet has dropped
    // is lost with it.
    const btVector3 force = patch.Force(manifold, t1, t2);
    Put(f.tangentImpulse1, lane, force.dot(t1));
    Put(f.tangentImpulse2, lane, force.dot(t2));
    Put(f.twistImpulse, lane, patch.Twist(manifold, n, t1, t2));
}

// Relies on FByColour and the batch counts being as PrepareContacts found them; otherwise impulses
// would land in another contact's manifold.
void TContactSolver::StoreImpulses() {
    int next = 0;
    for (const TBatch& batch : FBatches) {
        for (int lane = 0; lane < batch.count; ++lane)
            Store(batch, lane, *FContacts[size_t(FByColour[size_t(next++)])].manifold);
    }
    for (const TConstraint& c : FConstraints) Store(c, 0, *c.manifold);
}

template <class TContactType>
void TContactSolver::Store(const TContactType& c, int lane, btPersistentManifold& manifold) {
    for (int j = 0; j < manifold.getNumContacts(); ++j) {
        const btScalar normal = Get(c.points[j].normalImpulse, lane);
        // Settle's targets are cut off at zero, so a contact pushes and never pulls.
        assert(std::isfinite(normal) && normal >= 0);
        manifold.getContactPoint(j).m_appliedImpulse = normal;
    }
    const auto& f = c.friction;
    const btScalar tangent1 = Get(f.tangentImpulse1, lane), tangent2 = Get(f.tangentImpulse2, lane);
    const btScalar twist = Get(f.twistImpulse, lane);
    assert(std::isfinite(tangent1) && std::isfinite(tangent2) && std::isfinite(twist));
    const btVector3 n = Get(c.n, lane), t1 = Get(c.t1, lane), t2 = Get(c.t2, lane);
    // The patch is built afresh from the manifold, with the normal and tangents the contact was
    // solved in. Its points must still be those of Prepare, or the shares would not add up to the
    // same twist when read back.
    TPatch(manifold, n).Store(manifold, n, t1, t2, tangent1 * t1 + tangent2 * t2, twist);
}
