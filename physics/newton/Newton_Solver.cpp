#include "physics/newton/Newton_Solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/newton/Newton_Tuning.h"

namespace {

const btVector3 Zero(0, 0, 0);

// Colours of contacts that share no moving body; the last one takes the rest, one at a time.
constexpr int ColourCount = 64;
constexpr int Overflow = ColourCount;
// The separation of a missing point: far apart, so it never acts.
constexpr btScalar Apart = 1e6f;

btScalar InverseOrZero(btScalar k) { return k > 0 ? 1 / k : 0; }

btMatrix3x3 WorldInverseInertia(const btMatrix3x3& rotation, const btVector3& local) {
    return rotation.scaled(local) * rotation.transpose();
}

btVector3 Middle(const btManifoldPoint& point) {
    return (point.m_positionWorldOnA + point.m_positionWorldOnB) * btScalar(0.5);
}

// The contact's normal is that of its deepest point.
int Deepest(const btPersistentManifold& manifold) {
    int deepest = 0;
    for (int i = 1; i < manifold.getNumContacts(); ++i) {
        if (manifold.getContactPoint(i).getDistance() < manifold.getContactPoint(deepest).getDistance())
            deepest = i;
    }
    return deepest;
}

// The points of a manifold as a patch: its centre, and each point's offset
// from it in the plane of the contact. Bullet keeps two tangent impulses per
// point; the patch's friction is stored in them as shares that add up to its
// sliding impulse and its twist about the normal.
struct TPatch {
    TPatch(const btPersistentManifold& manifold, const btVector3& n) : count(manifold.getNumContacts()) {
        centre = Zero;
        for (int i = 0; i < count; ++i) centre += Middle(manifold.getContactPoint(i));
        centre /= btScalar(count);
        radius = 0;
        spread = 0;
        for (int i = 0; i < count; ++i) {
            offsets[i] = Middle(manifold.getContactPoint(i)) - centre;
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
    void Store(btPersistentManifold& manifold, const btVector3& n, const btVector3& t1, const btVector3& t2,
               const btVector3& force, btScalar twist) const {
        for (int i = 0; i < count; ++i) {
            btVector3 share = force / btScalar(count);
            if (spread > 0) share += n.cross(offsets[i]) * (twist / spread);
            btManifoldPoint& point = manifold.getContactPoint(i);
            point.m_appliedImpulseLateral1 = share.dot(t1);
            point.m_appliedImpulseLateral2 = share.dot(t2);
        }
    }

    int count;
    btVector3 centre;
    btVector3 offsets[MANIFOLD_CACHE_SIZE];
    btScalar radius;  // mean distance of the points from the centre
    btScalar spread;  // sum of their squared distances
};

}  // namespace

bool TContactSolver::HoldsFriction(const TBatch& batch) {
    const TLanes zero = Splat(0);
    return Any((batch.tangentImpulse1 != zero) | (batch.tangentImpulse2 != zero) |
               (batch.twistImpulse != zero));
}

// A spring of the given frequency and damping ratio, as impulse factors for a substep of h.
TContactSolver::TSoftness TContactSolver::MakeSoft(btScalar hertz, btScalar dampingRatio, btScalar h) {
    const btScalar omega = 2 * SIMD_PI * hertz;
    const btScalar a1 = 2 * dampingRatio + h * omega;
    const btScalar a2 = h * omega * a1;
    const btScalar a3 = 1 / (1 + a2);
    return {omega / a1, a2 * a3, a3};
}

TContactSolver::TContactSolver() {
    m_still.v = m_still.w = m_still.dp = m_still.turn = m_still.dv = m_still.dw = Zero;
    m_still.dq = btQuaternion::getIdentity();
    m_still.turned = false;
    m_still.invI.setValue(0, 0, 0, 0, 0, 0, 0, 0, 0);
    m_still.invMass = 0;
    m_still.start.setIdentity();
}

void TContactSolver::Clear() {
    m_bodies.clear();
    m_contacts.clear();
}

int TContactSolver::AddBody(const btTransform& pose, const btVector3& velocity, const btVector3& omega,
                            btScalar inverseMass, const btVector3& inverseInertia, const btVector3& force,
                            const btVector3& torque) {
    Body body;
    body.v = velocity;
    body.w = omega;
    body.dp = Zero;
    body.dq = btQuaternion::getIdentity();
    body.turn = Zero;
    body.turned = false;
    body.invI = WorldInverseInertia(pose.getBasis(), inverseInertia);
    body.invMass = inverseMass;
    body.dv = force * inverseMass;
    body.dw = body.invI * torque;
    body.start = pose;
    m_bodies.push_back(body);
    return int(m_bodies.size()) - 1;
}

void TContactSolver::AddContact(btPersistentManifold& manifold, int a, int b, bool toStatic) {
    m_contacts.push_back({&manifold, a, b, toStatic});
}

void TContactSolver::Solve(btScalar dt, int substeps) {
    const btScalar h = dt / btScalar(substeps);
    const btScalar hertz = std::min(ContactHertz, ContactHertzPerSubstepRate / h);
    const TSoftness soft = MakeSoft(hertz, ContactDampingRatio, h);
    const TSoftness staticSoft = MakeSoft(StaticStiffnessFactor * hertz, ContactDampingRatio, h);
    Colour();
    int next = 0;
    for (TBatch& batch : m_batches) {
        for (int lane = 0; lane < batch.count; ++lane)
            Prepare(batch, lane, m_contacts[size_t(m_byColour[size_t(next++)])], soft, staticSoft);
    }
    for (Body& body : m_bodies) {
        body.dv *= h;
        body.dw *= h;
    }
    for (int i = 0; i < substeps; ++i) {
        IntegrateVelocities();
        for (TBatch& batch : m_batches) WarmStart(batch);
        for (TBatch& batch : m_batches) SolveNormals(batch, true, h);
        IntegratePositions(h);
        for (TBatch& batch : m_batches) SolveNormals(batch, false, h);
    }
    StoreImpulses();
}

// Greedy colouring in the order of the contacts, then batches of up to four
// contacts of one colour; contacts left without a colour go one at a time.
void TContactSolver::Colour() {
    m_bodyColours.assign(m_bodies.size(), 0);
    m_colourOf.resize(m_contacts.size());
    int counts[ColourCount + 1] = {};
    for (size_t i = 0; i < m_contacts.size(); ++i) {
        const TContact& contact = m_contacts[i];
        std::uint64_t used = 0;
        for (int body : {contact.a, contact.b}) {
            if (body >= 0) used |= m_bodyColours[size_t(body)];
        }
        const int colour = used == ~std::uint64_t(0) ? Overflow : __builtin_ctzll(~used);
        for (int body : {contact.a, contact.b}) {
            if (body >= 0 && colour < Overflow) m_bodyColours[size_t(body)] |= std::uint64_t(1) << colour;
        }
        m_colourOf[i] = colour;
        ++counts[colour];
    }
    int starts[ColourCount + 2] = {};
    for (int colour = 0; colour <= ColourCount; ++colour)
        starts[colour + 1] = starts[colour] + counts[colour];
    m_byColour.resize(m_contacts.size());
    int fill[ColourCount + 1];
    std::copy(starts, starts + ColourCount + 1, fill);
    for (size_t i = 0; i < m_contacts.size(); ++i) m_byColour[size_t(fill[m_colourOf[i]]++)] = int(i);
    m_batches.clear();
    for (int colour = 0; colour <= ColourCount; ++colour) {
        const int width = colour == Overflow ? 1 : LaneCount;
        for (int first = starts[colour]; first < starts[colour + 1]; first += width) {
            m_batches.emplace_back();
            TBatch& batch = m_batches.back();
            std::memset(static_cast<void*>(&batch), 0, sizeof(batch));
            batch.count = std::min(width, starts[colour + 1] - first);
            for (int lane = 0; lane < LaneCount; ++lane) {
                batch.a[lane] = batch.b[lane] = &m_still;
                for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) batch.baseSeparation[j][lane] = Apart;
            }
        }
    }
}

void TContactSolver::Prepare(TBatch& batch, int lane, const TContact& contact, const TSoftness& soft,
                             const TSoftness& staticSoft) {
    const btPersistentManifold& manifold = *contact.manifold;
    Body& A = BodyOf(contact.a);
    Body& B = BodyOf(contact.b);
    batch.a[lane] = &A;
    batch.b[lane] = &B;
    batch.manifold[lane] = contact.manifold;
    batch.invMassA[lane] = A.invMass;
    batch.invMassB[lane] = B.invMass;
    // Bullet's normal points from B to A; ours from A to B.
    const btVector3 n = -manifold.getContactPoint(Deepest(manifold)).m_normalWorldOnB;
    btVector3 t1, t2;
    btPlaneSpace1(n, t1, t2);
    batch.n.Set(lane, n);
    batch.t1.Set(lane, t1);
    batch.t2.Set(lane, t2);
    const TSoftness& spring = contact.toStatic ? staticSoft : soft;
    batch.biasRate[lane] = spring.biasRate;
    batch.massScale[lane] = spring.massScale;
    batch.leak[lane] = spring.impulseScale;
    PreparePoints(batch, lane, A, B);
    PrepareFriction(batch, lane, A, B);
}

void TContactSolver::PreparePoints(TBatch& batch, int lane, const Body& A, const Body& B) const {
    const btPersistentManifold& manifold = *batch.manifold[lane];
    const btVector3 n = batch.n.Get(lane);
    const btScalar masses = A.invMass + B.invMass;
    btVector3 rnA[MANIFOLD_CACHE_SIZE], rnB[MANIFOLD_CACHE_SIZE], iA[MANIFOLD_CACHE_SIZE],
        iB[MANIFOLD_CACHE_SIZE];
    const int count = manifold.getNumContacts();
    for (int j = 0; j < count; ++j) {
        const btManifoldPoint& point = manifold.getContactPoint(j);
        const btVector3 middle = Middle(point);
        rnA[j] = (middle - A.start.getOrigin()).cross(n);
        rnB[j] = (middle - B.start.getOrigin()).cross(n);
        iA[j] = A.invI * rnA[j];
        iB[j] = B.invI * rnB[j];
        batch.rnA[j].Set(lane, rnA[j]);
        batch.rnB[j].Set(lane, rnB[j]);
        batch.iA[j].Set(lane, iA[j]);
        batch.iB[j].Set(lane, iB[j]);
        batch.baseSeparation[j][lane] = point.getDistance();
        batch.normalMass[j][lane] = InverseOrZero(masses + rnA[j].dot(iA[j]) + rnB[j].dot(iB[j]));
        batch.normalImpulse[j][lane] = point.m_appliedImpulse;
    }
    for (int j = 0; j < count; ++j) {
        for (int k = 0; k < count; ++k)
            batch.coupling[j][k][lane] = masses + rnA[k].dot(iA[j]) + rnB[k].dot(iB[j]);
    }
}

void TContactSolver::PrepareFriction(TBatch& batch, int lane, const Body& A, const Body& B) const {
    const btPersistentManifold& manifold = *batch.manifold[lane];
    const btVector3 n = batch.n.Get(lane), t1 = batch.t1.Get(lane), t2 = batch.t2.Get(lane);
    const TPatch patch(manifold, n);
    const btVector3 rA = patch.centre - A.start.getOrigin();
    const btVector3 rB = patch.centre - B.start.getOrigin();
    batch.twistRadius[lane] = patch.radius;
    const btScalar masses = A.invMass + B.invMass;
    const btVector3 armA1 = rA.cross(t1), armA2 = rA.cross(t2), armB1 = rB.cross(t1), armB2 = rB.cross(t2);
    const btVector3 slideA1 = A.invI * armA1, slideA2 = A.invI * armA2;
    const btVector3 slideB1 = B.invI * armB1, slideB2 = B.invI * armB2;
    batch.armA1.Set(lane, armA1);
    batch.armA2.Set(lane, armA2);
    batch.armB1.Set(lane, armB1);
    batch.armB2.Set(lane, armB2);
    batch.slideA1.Set(lane, slideA1);
    batch.slideA2.Set(lane, slideA2);
    batch.slideB1.Set(lane, slideB1);
    batch.slideB2.Set(lane, slideB2);
    batch.tangentMass1[lane] = InverseOrZero(masses + armA1.dot(slideA1) + armB1.dot(slideB1));
    batch.tangentMass2[lane] = InverseOrZero(masses + armA2.dot(slideA2) + armB2.dot(slideB2));
    const btVector3 twistA = A.invI * n, twistB = B.invI * n;
    batch.twistA.Set(lane, twistA);
    batch.twistB.Set(lane, twistB);
    batch.twistMass[lane] = InverseOrZero(n.dot(twistA) + n.dot(twistB));
    const btVector3 rollA1 = A.invI * t1, rollA2 = A.invI * t2, rollB1 = B.invI * t1, rollB2 = B.invI * t2;
    batch.rollA1.Set(lane, rollA1);
    batch.rollA2.Set(lane, rollA2);
    batch.rollB1.Set(lane, rollB1);
    batch.rollB2.Set(lane, rollB2);
    batch.rollMass1[lane] = InverseOrZero(t1.dot(rollA1) + t1.dot(rollB1));
    batch.rollMass2[lane] = InverseOrZero(t2.dot(rollA2) + t2.dot(rollB2));
    // Only a body lying flat resists rolling; on an edge or a corner it rocks freely.
    batch.rollingResistance[lane] = manifold.getNumContacts() >= 3 ? RollingResistance : 0;
    const btVector3 force = patch.Force(manifold, t1, t2);
    batch.tangentImpulse1[lane] = force.dot(t1);
    batch.tangentImpulse2[lane] = force.dot(t2);
    batch.twistImpulse[lane] = patch.Twist(manifold, n, t1, t2);
}

btTransform TContactSolver::Pose(int index) const {
    const Body& body = m_bodies[size_t(index)];
    btTransform pose = body.start;
    pose.setOrigin(body.start.getOrigin() + body.dp);
    if (body.turned) pose.setRotation((body.dq * body.start.getRotation()).normalized());
    return pose;
}

void TContactSolver::IntegrateVelocities() {
    for (Body& body : m_bodies) {
        body.v += body.dv;
        body.w += body.dw;
    }
}

TContactSolver::TBatchState TContactSolver::Load(const TBatch& batch) const {
    Body* const* a = batch.a;
    Body* const* b = batch.b;
    return {Gather(a[0]->v, a[1]->v, a[2]->v, a[3]->v), Gather(a[0]->w, a[1]->w, a[2]->w, a[3]->w),
            Gather(b[0]->v, b[1]->v, b[2]->v, b[3]->v), Gather(b[0]->w, b[1]->w, b[2]->w, b[3]->w)};
}

// The bodies of one batch are all different; the still one is never written.
void TContactSolver::Save(const TBatch& batch, const TBatchState& state) const {
    for (int lane = 0; lane < batch.count; ++lane) {
        if (batch.a[lane] != &m_still) {
            batch.a[lane]->v = state.vA.Get(lane);
            batch.a[lane]->w = state.wA.Get(lane);
        }
        if (batch.b[lane] != &m_still) {
            batch.b[lane]->v = state.vB.Get(lane);
            batch.b[lane]->w = state.wB.Get(lane);
        }
    }
}

void TContactSolver::WarmStart(TBatch& batch) const {
    TBatchState state = Load(batch);
    TLanes pressed = Splat(0);
    TLaneVector angularA = batch.slideA1 * batch.tangentImpulse1 + batch.slideA2 * batch.tangentImpulse2 +
                           batch.twistA * batch.twistImpulse;
    TLaneVector angularB = batch.slideB1 * batch.tangentImpulse1 + batch.slideB2 * batch.tangentImpulse2 +
                           batch.twistB * batch.twistImpulse;
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        pressed += batch.normalImpulse[j];
        angularA = angularA + batch.iA[j] * batch.normalImpulse[j];
        angularB = angularB + batch.iB[j] * batch.normalImpulse[j];
    }
    const TLaneVector linear =
        batch.n * pressed + batch.t1 * batch.tangentImpulse1 + batch.t2 * batch.tangentImpulse2;
    state.vA = state.vA - linear * batch.invMassA;
    state.wA = state.wA - angularA;
    state.vB = state.vB + linear * batch.invMassB;
    state.wB = state.wB + angularB;
    Save(batch, state);
}

void TContactSolver::SolveNormals(TBatch& batch, bool push, btScalar h) const {
    TBatchState state = Load(batch);
    Body* const* a = batch.a;
    Body* const* b = batch.b;
    const TLaneVector shift =
        Gather(b[0]->dp, b[1]->dp, b[2]->dp, b[3]->dp) - Gather(a[0]->dp, a[1]->dp, a[2]->dp, a[3]->dp);
    const TLaneVector turnA = Gather(a[0]->turn, a[1]->turn, a[2]->turn, a[3]->turn);
    const TLaneVector turnB = Gather(b[0]->turn, b[1]->turn, b[2]->turn, b[3]->turn);
    // The anchors move and turn with their bodies; the normal stays.
    const TLanes offset = Dot(shift, batch.n);
    const TLanes approach = Dot(state.vB - state.vA, batch.n);
    // Per point: the velocity to reach, how much of the current velocity
    // counts, and how much of the impulse so far leaks away.
    TLanes speed[MANIFOLD_CACHE_SIZE], bias[MANIFOLD_CACHE_SIZE], massScale[MANIFOLD_CACHE_SIZE],
        leak[MANIFOLD_CACHE_SIZE];
    TMask active = TMask{0, 0, 0, 0};
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const TLanes s =
            batch.baseSeparation[j] + offset + Dot(turnB, batch.rnB[j]) - Dot(turnA, batch.rnA[j]);
        speed[j] = approach + Dot(state.wB, batch.rnB[j]) - Dot(state.wA, batch.rnA[j]);
        // Still apart: close the gap in this substep, no faster.
        const TMask apart = s > 0;
        const TLanes pushOut =
            push ? Max(batch.massScale * batch.biasRate * s, Splat(-MaxPushOutSpeed)) : Splat(0);
        bias[j] = Select(apart, s * Splat(1 / h), pushOut);
        massScale[j] = push ? Select(apart, Splat(1), batch.massScale) : Splat(1);
        leak[j] = push ? Select(apart, Splat(0), batch.leak) : Splat(0);
        active |= (batch.normalImpulse[j] != 0) | (massScale[j] * speed[j] + bias[j] < 0);
    }
    // Nothing pressed, nothing closing in, no friction held: the common case of boxes side by side.
    if (!Any(active) && (push || !HoldsFriction(batch))) return;
    TLanes impulse[MANIFOLD_CACHE_SIZE], start[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) impulse[j] = start[j] = batch.normalImpulse[j];
    // The points of a contact are solved together, in passes until no
    // impulse changes its point's velocity by more than the tolerance.
    const int passes = push ? 1 : RelaxPassesPerContact;
    for (int pass = 0; pass < passes; ++pass) {
        TMask changed = TMask{0, 0, 0, 0};
        for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
            const TLanes total = Max(
                impulse[j] - batch.normalMass[j] * (massScale[j] * speed[j] + bias[j]) - leak[j] * impulse[j],
                Splat(0));
            const TLanes delta = total - impulse[j];
            changed |= Abs(delta) > Splat(RelaxTolerance) * batch.normalMass[j];
            impulse[j] = total;
            for (int k = 0; k < MANIFOLD_CACHE_SIZE; ++k) speed[k] += batch.coupling[j][k] * delta;
        }
        if (!Any(changed)) break;
    }
    TLanes sum = Splat(0), pressed = Splat(0);
    TLaneVector angularA{Splat(0), Splat(0), Splat(0)}, angularB = angularA;
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const TLanes applied = impulse[j] - start[j];
        batch.normalImpulse[j] = impulse[j];
        sum += applied;
        pressed += impulse[j];
        angularA = angularA + batch.iA[j] * applied;
        angularB = angularB + batch.iB[j] * applied;
    }
    state.vA = state.vA - batch.n * (batch.invMassA * sum);
    state.wA = state.wA - angularA;
    state.vB = state.vB + batch.n * (batch.invMassB * sum);
    state.wB = state.wB + angularB;
    if (!push) SolveFriction(batch, pressed, state);
    Save(batch, state);
}

void TContactSolver::SolveFriction(TBatch& batch, TLanes pressed, TBatchState& state) const {
    const TLanes limit = Splat(Friction) * pressed;
    // Sliding at the patch centre, within Coulomb's cone.
    const TLaneVector dv = state.vB - state.vA;
    TLanes slide1 =
        batch.tangentImpulse1 -
        batch.tangentMass1 * (Dot(dv, batch.t1) + Dot(state.wB, batch.armB1) - Dot(state.wA, batch.armA1));
    TLanes slide2 =
        batch.tangentImpulse2 -
        batch.tangentMass2 * (Dot(dv, batch.t2) + Dot(state.wB, batch.armB2) - Dot(state.wA, batch.armA2));
    ClampLength(slide1, slide2, limit);
    const TLanes slid1 = slide1 - batch.tangentImpulse1, slid2 = slide2 - batch.tangentImpulse2;
    batch.tangentImpulse1 = slide1;
    batch.tangentImpulse2 = slide2;
    const TLaneVector P = batch.t1 * slid1 + batch.t2 * slid2;
    state.vA = state.vA - P * batch.invMassA;
    state.wA = state.wA - batch.slideA1 * slid1 - batch.slideA2 * slid2;
    state.vB = state.vB + P * batch.invMassB;
    state.wB = state.wB + batch.slideB1 * slid1 + batch.slideB2 * slid2;
    // Twist about the normal, held by the same friction at the points' mean distance.
    const TLanes twist = Clamp(batch.twistImpulse - batch.twistMass * Dot(state.wB - state.wA, batch.n),
                               limit * batch.twistRadius);
    const TLanes twisted = twist - batch.twistImpulse;
    batch.twistImpulse = twist;
    state.wA = state.wA - batch.twistA * twisted;
    state.wB = state.wB + batch.twistB * twisted;
    // Rolling: a body lying flat tips over an edge only once its weight acts
    // beyond the edge by more than RollingResistance. Unlike the other
    // impulses this one is not carried from substep to substep: it only
    // takes speed out, so a rocking stack comes to rest.
    const TLaneVector spin = state.wB - state.wA;
    TLanes roll1 = -batch.rollMass1 * Dot(spin, batch.t1);
    TLanes roll2 = -batch.rollMass2 * Dot(spin, batch.t2);
    ClampLength(roll1, roll2, batch.rollingResistance * pressed);
    state.wA = state.wA - batch.rollA1 * roll1 - batch.rollA2 * roll2;
    state.wB = state.wB + batch.rollB1 * roll1 + batch.rollB2 * roll2;
}

void TContactSolver::IntegratePositions(btScalar h) {
    const btScalar maxTurn2 = MaxRotationPerSubstep * MaxRotationPerSubstep;
    for (Body& body : m_bodies) {
        const btScalar turn2 = body.w.length2() * h * h;
        if (turn2 > maxTurn2) body.w *= MaxRotationPerSubstep / std::sqrt(turn2);
        body.dp += h * body.v;
        if (body.w.isZero()) continue;
        body.turn += h * body.w;
        body.dq += (body.w * body.dq) * (h / 2);
        body.dq.normalize();
        body.turned = true;
    }
}

void TContactSolver::StoreImpulses() {
    for (const TBatch& batch : m_batches) {
        for (int lane = 0; lane < batch.count; ++lane) {
            btPersistentManifold& manifold = *batch.manifold[lane];
            for (int j = 0; j < manifold.getNumContacts(); ++j)
                manifold.getContactPoint(j).m_appliedImpulse = batch.normalImpulse[j][lane];
            const btVector3 n = batch.n.Get(lane), t1 = batch.t1.Get(lane), t2 = batch.t2.Get(lane);
            const btVector3 force = batch.tangentImpulse1[lane] * t1 + batch.tangentImpulse2[lane] * t2;
            TPatch(manifold, n).Store(manifold, n, t1, t2, force, batch.twistImpulse[lane]);
        }
    }
}
