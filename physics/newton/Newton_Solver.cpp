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

// A spring of the given frequency and damping ratio, as impulse factors for a substep of h.
TContactSolver::TSoftness TContactSolver::MakeSoft(btScalar hertz, btScalar dampingRatio, btScalar h) {
    const btScalar omega = 2 * SIMD_PI * hertz;
    const btScalar a1 = 2 * dampingRatio + h * omega;
    const btScalar a2 = h * omega * a1;
    const btScalar a3 = 1 / (1 + a2);
    return {omega / a1, a2 * a3, a3};
}

TContactSolver::TContactSolver() {
    m_still.v = m_still.w = m_still.dp = m_still.turn = Zero;
    m_stillSim.start.setIdentity();
    m_stillSim.invI.setValue(0, 0, 0, 0, 0, 0, 0, 0, 0);
    m_stillSim.invMass = 0;
    m_stillSim.dv = m_stillSim.dw = Zero;
    m_stillSim.dq = btQuaternion::getIdentity();
    m_stillSim.turned = false;
}

void TContactSolver::Clear() {
    m_states.clear();
    m_sims.clear();
    m_contacts.clear();
}

int TContactSolver::AddBody(const btTransform& pose, const btVector3& velocity, const btVector3& omega,
                            btScalar inverseMass, const btVector3& inverseInertia, const btVector3& force,
                            const btVector3& torque) {
    TBodyState state;
    state.v = velocity;
    state.w = omega;
    state.dp = state.turn = Zero;
    TBodySim sim;
    sim.start = pose;
    sim.invI = WorldInverseInertia(pose.getBasis(), inverseInertia);
    sim.invMass = inverseMass;
    sim.dv = force * inverseMass;
    sim.dw = sim.invI * torque;
    sim.dq = btQuaternion::getIdentity();
    sim.turned = false;
    m_states.push_back(state);
    m_sims.push_back(sim);
    return int(m_states.size()) - 1;
}

void TContactSolver::AddContact(btPersistentManifold& manifold, int a, int b, bool toStatic) {
    m_contacts.push_back({&manifold, a, b, toStatic});
}

void TContactSolver::Solve(btScalar dt, int substeps) {
    const btScalar h = dt / btScalar(substeps);
    Colour();
    Run(TStage::PrepareContacts, h);
    for (int i = 0; i < substeps; ++i) {
        Run(TStage::IntegrateVelocities, h);
        Run(TStage::WarmStart, h);
        Run(TStage::Solve, h);
        Run(TStage::IntegratePositions, h);
        Run(TStage::Relax, h);
    }
    Run(TStage::StoreImpulses, h);
}

void TContactSolver::Run(TStage stage, btScalar h) {
    switch (stage) {
    case TStage::PrepareContacts: PrepareContacts(h); break;
    case TStage::IntegrateVelocities: IntegrateVelocities(h); break;
    case TStage::WarmStart: WarmStart(); break;
    case TStage::Solve: SolveSoft(h); break;
    case TStage::IntegratePositions: IntegratePositions(h); break;
    case TStage::Relax: Relax(h); break;
    case TStage::StoreImpulses: StoreImpulses(); break;
    }
}

// Greedy colouring in the order of the contacts, then batches of up to four
// contacts of one colour; contacts left without a colour go one at a time.
void TContactSolver::Colour() {
    m_bodyColours.assign(m_states.size(), 0);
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
                for (TLanePoint& point : batch.points) point.baseSeparation[lane] = Apart;
            }
        }
    }
}

void TContactSolver::PrepareContacts(btScalar h) {
    const btScalar hertz = std::min(ContactHertz, ContactHertzPerSubstepRate / h);
    const TSoftness soft = MakeSoft(hertz, ContactDampingRatio, h);
    const TSoftness staticSoft = MakeSoft(StaticStiffnessFactor * hertz, ContactDampingRatio, h);
    int next = 0;
    for (TBatch& batch : m_batches) {
        for (int lane = 0; lane < batch.count; ++lane) {
            const TContact& contact = m_contacts[size_t(m_byColour[size_t(next++)])];
            Prepare(batch, lane, contact, contact.toStatic ? staticSoft : soft);
        }
    }
}

void TContactSolver::Prepare(TBatch& batch, int lane, const TContact& contact, const TSoftness& spring) {
    const btPersistentManifold& manifold = *contact.manifold;
    const TBodySim& A = SimOf(contact.a);
    const TBodySim& B = SimOf(contact.b);
    batch.a[lane] = &StateOf(contact.a);
    batch.b[lane] = &StateOf(contact.b);
    batch.invMassA[lane] = A.invMass;
    batch.invMassB[lane] = B.invMass;
    // Bullet's normal points from B to A; ours from A to B.
    const btVector3 n = -manifold.getContactPoint(Deepest(manifold)).m_normalWorldOnB;
    btVector3 t1, t2;
    btPlaneSpace1(n, t1, t2);
    batch.n.Set(lane, n);
    batch.t1.Set(lane, t1);
    batch.t2.Set(lane, t2);
    batch.biasRate[lane] = spring.biasRate;
    batch.massScale[lane] = spring.massScale;
    batch.leak[lane] = spring.impulseScale;
    PreparePoints(batch, lane, manifold, A, B);
    PrepareFriction(batch, lane, manifold, A, B);
}

void TContactSolver::PreparePoints(TBatch& batch, int lane, const btPersistentManifold& manifold,
                                   const TBodySim& A, const TBodySim& B) const {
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
        TLanePoint& p = batch.points[j];
        p.rnA.Set(lane, rnA[j]);
        p.rnB.Set(lane, rnB[j]);
        p.iA.Set(lane, iA[j]);
        p.iB.Set(lane, iB[j]);
        p.baseSeparation[lane] = point.getDistance();
        p.normalMass[lane] = InverseOrZero(masses + rnA[j].dot(iA[j]) + rnB[j].dot(iB[j]));
        p.normalImpulse[lane] = point.m_appliedImpulse;
    }
    for (int j = 0; j < count; ++j) {
        for (int k = 0; k < count; ++k)
            batch.points[j].coupling[k][lane] = masses + rnA[k].dot(iA[j]) + rnB[k].dot(iB[j]);
    }
}

void TContactSolver::PrepareFriction(TBatch& batch, int lane, const btPersistentManifold& manifold,
                                     const TBodySim& A, const TBodySim& B) const {
    TLaneFriction& f = batch.friction;
    const btVector3 n = batch.n.Get(lane), t1 = batch.t1.Get(lane), t2 = batch.t2.Get(lane);
    const TPatch patch(manifold, n);
    const btVector3 rA = patch.centre - A.start.getOrigin();
    const btVector3 rB = patch.centre - B.start.getOrigin();
    f.twistRadius[lane] = patch.radius;
    const btScalar masses = A.invMass + B.invMass;
    const btVector3 armA1 = rA.cross(t1), armA2 = rA.cross(t2), armB1 = rB.cross(t1), armB2 = rB.cross(t2);
    const btVector3 slideA1 = A.invI * armA1, slideA2 = A.invI * armA2;
    const btVector3 slideB1 = B.invI * armB1, slideB2 = B.invI * armB2;
    f.armA1.Set(lane, armA1);
    f.armA2.Set(lane, armA2);
    f.armB1.Set(lane, armB1);
    f.armB2.Set(lane, armB2);
    f.slideA1.Set(lane, slideA1);
    f.slideA2.Set(lane, slideA2);
    f.slideB1.Set(lane, slideB1);
    f.slideB2.Set(lane, slideB2);
    f.tangentMass1[lane] = InverseOrZero(masses + armA1.dot(slideA1) + armB1.dot(slideB1));
    f.tangentMass2[lane] = InverseOrZero(masses + armA2.dot(slideA2) + armB2.dot(slideB2));
    const btVector3 twistA = A.invI * n, twistB = B.invI * n;
    f.twistA.Set(lane, twistA);
    f.twistB.Set(lane, twistB);
    f.twistMass[lane] = InverseOrZero(n.dot(twistA) + n.dot(twistB));
    const btVector3 rollA1 = A.invI * t1, rollA2 = A.invI * t2, rollB1 = B.invI * t1, rollB2 = B.invI * t2;
    f.rollA1.Set(lane, rollA1);
    f.rollA2.Set(lane, rollA2);
    f.rollB1.Set(lane, rollB1);
    f.rollB2.Set(lane, rollB2);
    f.rollMass1[lane] = InverseOrZero(t1.dot(rollA1) + t1.dot(rollB1));
    f.rollMass2[lane] = InverseOrZero(t2.dot(rollA2) + t2.dot(rollB2));
    // Only a body lying flat resists rolling; on an edge or a corner it rocks freely.
    f.rollingResistance[lane] = manifold.getNumContacts() >= 3 ? RollingResistance : 0;
    const btVector3 force = patch.Force(manifold, t1, t2);
    f.tangentImpulse1[lane] = force.dot(t1);
    f.tangentImpulse2[lane] = force.dot(t2);
    f.twistImpulse[lane] = patch.Twist(manifold, n, t1, t2);
}

btTransform TContactSolver::Pose(int index) const {
    const TBodySim& sim = m_sims[size_t(index)];
    btTransform pose = sim.start;
    pose.setOrigin(sim.start.getOrigin() + m_states[size_t(index)].dp);
    if (sim.turned) pose.setRotation((sim.dq * sim.start.getRotation()).normalized());
    return pose;
}

void TContactSolver::IntegrateVelocities(btScalar h) {
    for (size_t i = 0; i < m_states.size(); ++i) {
        m_states[i].v += m_sims[i].dv * h;
        m_states[i].w += m_sims[i].dw * h;
    }
}

void TContactSolver::WarmStart() {
    for (TBatch& batch : m_batches) WarmStart(batch);
}

void TContactSolver::SolveSoft(btScalar h) {
    for (TBatch& batch : m_batches) SolveSoft(batch, h);
}

void TContactSolver::IntegratePositions(btScalar h) {
    const btScalar maxTurn2 = MaxRotationPerSubstep * MaxRotationPerSubstep;
    for (size_t i = 0; i < m_states.size(); ++i) {
        TBodyState& body = m_states[i];
        const btScalar turn2 = body.w.length2() * h * h;
        if (turn2 > maxTurn2) body.w *= MaxRotationPerSubstep / std::sqrt(turn2);
        body.dp += h * body.v;
        if (body.w.isZero()) continue;
        body.turn += h * body.w;
        TBodySim& sim = m_sims[i];
        sim.dq += (body.w * sim.dq) * (h / 2);
        sim.dq.normalize();
        sim.turned = true;
    }
}

void TContactSolver::Relax(btScalar h) {
    for (TBatch& batch : m_batches) Relax(batch, h);
}

void TContactSolver::StoreImpulses() {
    int next = 0;
    for (const TBatch& batch : m_batches) {
        for (int lane = 0; lane < batch.count; ++lane) {
            btPersistentManifold& manifold = *m_contacts[size_t(m_byColour[size_t(next++)])].manifold;
            for (int j = 0; j < manifold.getNumContacts(); ++j)
                manifold.getContactPoint(j).m_appliedImpulse = batch.points[j].normalImpulse[lane];
            const TLaneFriction& f = batch.friction;
            const btVector3 n = batch.n.Get(lane), t1 = batch.t1.Get(lane), t2 = batch.t2.Get(lane);
            const btVector3 force = f.tangentImpulse1[lane] * t1 + f.tangentImpulse2[lane] * t2;
            TPatch(manifold, n).Store(manifold, n, t1, t2, force, f.twistImpulse[lane]);
        }
    }
}
