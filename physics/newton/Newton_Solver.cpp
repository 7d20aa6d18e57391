#include "physics/newton/Newton_Solver.h"

#include <algorithm>
#include <cassert>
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
constexpr int Unsupported = 1 << 30;

btScalar InverseOrZero(btScalar k) { return k > 0 ? 1 / k : 0; }

btMatrix3x3 WorldInverseInertia(const btMatrix3x3& rotation, const btVector3& local) {
    return rotation.scaled(local) * rotation.transpose();
}

// Cross(v) x = v x x.
btMatrix3x3 Cross(const btVector3& v) {
    return btMatrix3x3(0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0);
}

// A free body's angular momentum L, in its own axes, turns as dL/dt = L x w.
// Over a substep of h we take the implicit midpoint rule, L1 = L0 + h m x wm
// with m = (L0 + L1) / 2 and wm = I^-1 m, which keeps both |L| and the
// energy. Implicit Euler in one Newton step (Catto's, in Bullet) loses 13 %
// of the energy of a brick tumbling at 4 rad/s in a minute, 46 % at 9 rad/s,
// and scaled to keep |L| still gains up to 22 %. One Newton step from L0
// finds m well enough to keep the energy within 0.2 % over a minute, for a
// brick up to 290 rad/s and for beams and planks up to 60 rad/s, where
// iterating the rule itself converges slowly.
btVector3 Midpoint(const btVector3& momentum, const btVector3& invInertia, btScalar h) {
    const btVector3 w = invInertia * momentum;
    const btMatrix3x3 slope =
        btMatrix3x3::getIdentity() - (Cross(momentum).scaled(invInertia) - Cross(w)) * (h / 2);
    return momentum + slope.solve33((h / 2) * momentum.cross(w));
}

// v turned about half by 2 atan |half| (Cayley's rotation, as a unit
// quaternion so that nothing overflows).
btVector3 Turned(const btVector3& v, const btVector3& half) {
    const btScalar scalar = 1 / std::sqrt(1 + half.length2());
    const btVector3 axis = half * scalar;
    const btVector3 t = 2 * axis.cross(v);
    return v + scalar * t + axis.cross(t);
}

// The angular velocity w (world axes) after the substep's gyroscopic turn of
// a body whose own axes are the columns of axes. L0 turns about -wm by
// 2 atan (h |wm| / 2), as the rule has it, so |L| stays however well m was found.
btVector3 Gyroscopic(const btMatrix3x3& axes, const btVector3& inertia, const btVector3& invInertia,
                     const btVector3& w, btScalar h) {
    const btVector3 momentum = inertia * (w * axes);  // w * axes: axes^T w
    const btVector3 half = invInertia * Midpoint(momentum, invInertia, h) * (-h / 2);
    return axes * (invInertia * Turned(momentum, half));
}

bool Pressed(const btPersistentManifold& manifold) {
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        if (manifold.getContactPoint(i).m_appliedImpulse > 0) return true;
    }
    return false;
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
    m_stillSim.inertia = m_stillSim.invInertia = Zero;
    m_stillSim.lopsided = false;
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
    assert(Finite(velocity) && Finite(omega) && Finite(force) && Finite(torque));
    TBodyState state;
    state.v = velocity;
    state.w = omega;
    state.dp = state.turn = Zero;
    TBodySim sim;
    sim.start = pose;
    sim.invI = WorldInverseInertia(pose.getBasis(), inverseInertia);
    sim.inertia.setValue(InverseOrZero(inverseInertia.x()), InverseOrZero(inverseInertia.y()),
                         InverseOrZero(inverseInertia.z()));
    sim.invInertia = inverseInertia;
    sim.lopsided = inverseInertia.x() != inverseInertia.y() || inverseInertia.y() != inverseInertia.z();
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
    Colour();
    FindLevels();
    m_stackFactor = StackFactor();
    substeps *= m_stackFactor;
    const btScalar h = dt / btScalar(substeps);
    Run(TStage::PrepareContacts, h);
    for (int i = 0; i < substeps; ++i) {
        Run(TStage::IntegrateVelocities, h);
        Run(TStage::WarmStart, h);
        Run(TStage::Solve, h);
        Run(TStage::IntegratePositions, h);
        Run(TStage::Relax, h);
        Run(TStage::Support, h);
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
    case TStage::Support: Support(h); break;
    case TStage::StoreImpulses: StoreImpulses(); break;
    }
}

// Greedy colouring in the order of the contacts, then batches of up to four
// contacts of one colour; contacts left without a colour go one at a time.
void TContactSolver::Colour() {
    m_bodyColours.assign(m_states.size(), 0);
    m_colourOf.resize(m_contacts.size());
    m_pressed.resize(m_contacts.size());
    int counts[ColourCount + 1] = {}, pressedCounts[ColourCount + 1] = {};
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
        // Contacts of one colour are independent, so their order within it
        // is free: those that pressed in the last update go first, and the
        // ones side by side or ahead of time, which mostly carry nothing,
        // fill batches of their own that the stages pass over. In formation
        // 1's collapse a batch at work had 2.5 of its 4 lanes busy; this
        // takes out a quarter of the batches at work. Those of no colour
        // share bodies and keep their order.
        m_pressed[i] = colour == Overflow || Pressed(*contact.manifold);
        pressedCounts[colour] += m_pressed[i];
    }
    int starts[ColourCount + 2] = {};
    for (int colour = 0; colour <= ColourCount; ++colour)
        starts[colour + 1] = starts[colour] + counts[colour];
    m_byColour.resize(m_contacts.size());
    int pressedFill[ColourCount + 1], restFill[ColourCount + 1];
    for (int colour = 0; colour <= ColourCount; ++colour) {
        pressedFill[colour] = starts[colour];
        restFill[colour] = starts[colour] + pressedCounts[colour];
    }
    for (size_t i = 0; i < m_contacts.size(); ++i)
        m_byColour[size_t((m_pressed[i] ? pressedFill : restFill)[m_colourOf[i]]++)] = int(i);
    m_batches.clear();
    const int batched = m_scalar ? 0 : starts[Overflow];
    for (int colour = 0; colour < Overflow && !m_scalar; ++colour) {
        for (int first = starts[colour]; first < starts[colour + 1]; first += LaneCount) {
            m_batches.emplace_back();
            TBatch& batch = m_batches.back();
            std::memset(static_cast<void*>(&batch), 0, sizeof(batch));
            batch.count = std::min(LaneCount, starts[colour + 1] - first);
            for (int lane = 0; lane < LaneCount; ++lane) {
                batch.a[lane] = batch.b[lane] = &m_still;
                for (auto& point : batch.points) point.baseSeparation[lane] = Apart;
            }
        }
    }
    m_constraints.resize(m_contacts.size() - size_t(batched));
    assert(ColoursIndependent());
}

bool TContactSolver::ColoursIndependent() const {
    // In colour order, a body met twice in one colour is met twice in a row of that colour.
    std::vector<int> lastColour(m_states.size(), -1);
    for (int contact : m_byColour) {
        const int colour = m_colourOf[size_t(contact)];
        if (colour == Overflow) continue;
        for (int body : {m_contacts[size_t(contact)].a, m_contacts[size_t(contact)].b}) {
            if (body < 0) continue;
            if (lastColour[size_t(body)] == colour) return false;
            lastColour[size_t(body)] = colour;
        }
    }
    return true;
}

// Breadth first from the bodies on static or sleeping ones, over the
// contacts between moving bodies, in the contacts' order.
void TContactSolver::FindLevels() {
    const size_t bodies = m_states.size();
    m_touchStart.assign(bodies + 1, 0);
    for (const TContact& contact : m_contacts) {
        if (contact.a < 0 || contact.b < 0) continue;
        ++m_touchStart[size_t(contact.a) + 1];
        ++m_touchStart[size_t(contact.b) + 1];
    }
    for (size_t i = 0; i < bodies; ++i) m_touchStart[i + 1] += m_touchStart[i];
    m_touches.resize(size_t(m_touchStart[bodies]));
    // The queue serves first as each body's next free place in m_touches.
    m_queue.assign(m_touchStart.begin(), m_touchStart.end() - 1);
    for (const TContact& contact : m_contacts) {
        if (contact.a < 0 || contact.b < 0) continue;
        m_touches[size_t(m_queue[size_t(contact.a)]++)] = contact.b;
        m_touches[size_t(m_queue[size_t(contact.b)]++)] = contact.a;
    }
    m_levels.assign(bodies, Unsupported);
    m_queue.clear();
    for (const TContact& contact : m_contacts) {
        const int body = contact.a < 0 ? contact.b : contact.b < 0 ? contact.a : -1;
        if (body < 0 || m_levels[size_t(body)] != Unsupported) continue;
        m_levels[size_t(body)] = 1;
        m_queue.push_back(body);
    }
    for (size_t next = 0; next < m_queue.size(); ++next) {
        const int body = m_queue[next];
        for (int t = m_touchStart[size_t(body)]; t < m_touchStart[size_t(body) + 1]; ++t) {
            const int other = m_touches[size_t(t)];
            if (m_levels[size_t(other)] != Unsupported) continue;
            m_levels[size_t(other)] = m_levels[size_t(body)] + 1;
            m_queue.push_back(other);
        }
    }
}

int TContactSolver::StackFactor() const {
    int highest = 0;
    for (int level : m_levels)
        if (level != Unsupported) highest = std::max(highest, level);
    if (highest <= TallStackStart) return 1;
    return std::min((highest + TallStackLevels - 1) / TallStackLevels, MaxStackFactor);
}

btScalar TContactSolver::SupportScale(int Index, int Other) const {
    if (Index < 0 || Other < 0 || m_levels[size_t(Index)] >= m_levels[size_t(Other)]) return 1;
    const btScalar mine = m_sims[size_t(Index)].invMass, others = m_sims[size_t(Other)].invMass;
    // Inverse masses: the other is heavier by mine / others.
    return mine > SupportMassRatio * others ? others / mine : 1;
}

const TContactSolver::TBodySim& TContactSolver::SimAgainst(int Index, int Other, TBodySim& Scaled) const {
    const btScalar scale = SupportScale(Index, Other);
    if (scale == 1) return SimOf(Index);
    Scaled = SimOf(Index);
    Scaled.invMass *= scale;
    Scaled.invI = Scaled.invI.scaled(btVector3(scale, scale, scale));
    return Scaled;
}

void TContactSolver::PrepareContacts(btScalar h) {
    const btScalar hertz = std::min(ContactHertz * btScalar(m_stackFactor), ContactHertzPerSubstepRate / h);
    const TSoftness soft = MakeSoft(hertz, ContactDampingRatio, h);
    const TSoftness staticSoft = MakeSoft(StaticStiffnessFactor * hertz, ContactDampingRatio, h);
    int next = 0;
    for (TBatch& batch : m_batches) {
        for (int lane = 0; lane < batch.count; ++lane) {
            const TContact& contact = m_contacts[size_t(m_byColour[size_t(next++)])];
            batch.a[lane] = &StateOf(contact.a);
            batch.b[lane] = &StateOf(contact.b);
            Prepare(batch, lane, contact, contact.toStatic ? staticSoft : soft);
        }
    }
    for (TConstraint& alone : m_constraints) {
        const TContact& contact = m_contacts[size_t(m_byColour[size_t(next++)])];
        std::memset(static_cast<void*>(&alone), 0, sizeof(alone));
        for (auto& point : alone.points) point.baseSeparation = Apart;
        alone.a = &StateOf(contact.a);
        alone.b = &StateOf(contact.b);
        alone.manifold = contact.manifold;
        alone.pointCount = contact.manifold->getNumContacts();
        Prepare(alone, 0, contact, contact.toStatic ? staticSoft : soft);
    }
    PrepareSupports();
}

bool TContactSolver::RestsOn(int Index, const btVector3& n) const {
    static const btScalar within = std::cos(SupportAngle);
    const btVector3& pull = m_sims[size_t(Index)].dv;
    return pull.dot(n) < -within * pull.length();
}

void TContactSolver::PrepareSupports() {
    m_supports.clear();
    m_supportOrder.clear();
    for (const TContact& contact : m_contacts) {
        const int levelA = contact.a < 0 ? 0 : m_levels[size_t(contact.a)];
        const int levelB = contact.b < 0 ? 0 : m_levels[size_t(contact.b)];
        if (levelA == levelB) continue;
        const bool bRests = levelB > levelA;
        const int upper = bRests ? contact.b : contact.a, lower = bRests ? contact.a : contact.b;
        const btPersistentManifold& manifold = *contact.manifold;
        // Bullet's normal points from B to A.
        const btVector3 fromB = manifold.getContactPoint(Deepest(manifold)).m_normalWorldOnB;
        const btVector3 n = bRests ? -fromB : fromB;
        if (!RestsOn(upper, n)) continue;
        const TBodySim& U = m_sims[size_t(upper)];
        const TBodySim& L = SimOf(lower);
        TSupport support;
        support.upper = &m_states[size_t(upper)];
        support.lower = &StateOf(lower);
        support.pointCount = manifold.getNumContacts();
        support.n = n;
        support.invMass = U.invMass;
        for (int j = 0; j < support.pointCount; ++j) {
            const btManifoldPoint& point = manifold.getContactPoint(j);
            const btVector3 middle = Middle(point);
            auto& p = support.points[j];
            p.rnUpper = (middle - U.start.getOrigin()).cross(n);
            p.rnLower = (middle - L.start.getOrigin()).cross(n);
            p.iUpper = U.invI * p.rnUpper;
            p.baseSeparation = point.getDistance();
            p.normalMass = InverseOrZero(U.invMass + p.rnUpper.dot(p.iUpper));
        }
        for (int j = 0; j < support.pointCount; ++j) {
            auto& p = support.points[j];
            for (int k = 0; k < support.pointCount; ++k)
                p.coupling[k] = U.invMass + support.points[k].rnUpper.dot(p.iUpper);
        }
        m_supportOrder.emplace_back(std::min(levelA, levelB), int(m_supports.size()));
        m_supports.push_back(support);
    }
    std::sort(m_supportOrder.begin(), m_supportOrder.end());
    BatchSupports();
}

// Level by level: each support goes to the first batch of its level with
// room after the last one that holds its upper body, so that every body
// meets its supports in their order. Within a level the lower bodies are
// only read: no upper body of a level is a lower body of it.
void TContactSolver::BatchSupports() {
    m_supportBatches.clear();
    size_t levelStart = 0;
    int level = -1;
    for (const auto& entry : m_supportOrder) {
        if (entry.first != level) level = entry.first, levelStart = m_supportBatches.size();
        const TSupport& support = m_supports[size_t(entry.second)];
        size_t at = levelStart;
        for (size_t k = levelStart; k < m_supportBatches.size(); ++k) {
            const TSupportBatch& batch = m_supportBatches[k];
            if (std::find(batch.upper, batch.upper + batch.count, support.upper) != batch.upper + batch.count)
                at = k + 1;
        }
        while (at < m_supportBatches.size() && m_supportBatches[at].count == LaneCount) ++at;
        TSupportBatch& batch = at < m_supportBatches.size() ? m_supportBatches[at] : NewSupportBatch();
        SetLane(batch, batch.count++, support);
    }
}

TContactSolver::TSupportBatch& TContactSolver::NewSupportBatch() {
    m_supportBatches.emplace_back();
    TSupportBatch& batch = m_supportBatches.back();
    std::memset(static_cast<void*>(&batch), 0, sizeof(batch));
    for (int lane = 0; lane < LaneCount; ++lane) {
        batch.upper[lane] = &m_still;
        batch.lower[lane] = &m_still;
        for (auto& point : batch.points) point.baseSeparation[lane] = Apart;
    }
    return batch;
}

void TContactSolver::SetLane(TSupportBatch& batch, int lane, const TSupport& support) {
    batch.upper[lane] = support.upper;
    batch.lower[lane] = support.lower;
    batch.n.Set(lane, support.n);
    batch.invMass[lane] = support.invMass;
    for (int j = 0; j < support.pointCount; ++j) {
        const auto& from = support.points[j];
        auto& to = batch.points[j];
        to.rnUpper.Set(lane, from.rnUpper);
        to.rnLower.Set(lane, from.rnLower);
        to.iUpper.Set(lane, from.iUpper);
        to.baseSeparation[lane] = from.baseSeparation;
        to.normalMass[lane] = from.normalMass;
        for (int k = 0; k < support.pointCount; ++k) to.coupling[k][lane] = from.coupling[k];
    }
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
        Put(p.normalMass, lane, InverseOrZero(masses + rnA[j].dot(iA[j]) + rnB[j].dot(iB[j])));
        Put(p.normalImpulse, lane, point.m_appliedImpulse);
    }
    for (int j = 0; j < count; ++j) {
        for (int k = 0; k < count; ++k)
            Put(points[j].coupling[k], lane, masses + rnA[k].dot(iA[j]) + rnB[k].dot(iB[j]));
    }
}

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
    Put(f.twistMass, lane, InverseOrZero(n.dot(twistA) + n.dot(twistB)));
    const btVector3 rollA1 = A.invI * t1, rollA2 = A.invI * t2, rollB1 = B.invI * t1, rollB2 = B.invI * t2;
    Put(f.rollA1, lane, rollA1), Put(f.rollA2, lane, rollA2), Put(f.rollB1, lane, rollB1),
        Put(f.rollB2, lane, rollB2);
    Put(f.rollMass1, lane, InverseOrZero(t1.dot(rollA1) + t1.dot(rollB1)));
    Put(f.rollMass2, lane, InverseOrZero(t2.dot(rollA2) + t2.dot(rollB2)));
    // Only a body lying flat resists rolling; on an edge or a corner it rocks freely.
    Put(f.rollingResistance, lane, manifold.getNumContacts() >= 3 ? RollingResistance : 0);
    const btVector3 force = patch.Force(manifold, t1, t2);
    Put(f.tangentImpulse1, lane, force.dot(t1));
    Put(f.tangentImpulse2, lane, force.dot(t2));
    Put(f.twistImpulse, lane, patch.Twist(manifold, n, t1, t2));
}

btTransform TContactSolver::Pose(int index) const {
    const TBodySim& sim = m_sims[size_t(index)];
    btTransform pose = sim.start;
    pose.setOrigin(sim.start.getOrigin() + m_states[size_t(index)].dp);
    if (sim.turned) pose.setRotation((sim.dq * sim.start.getRotation()).normalized());
    return pose;
}

void TContactSolver::IntegrateVelocities(btScalar h) {
    const btScalar maxTurn2 = MaxRotationPerSubstep * MaxRotationPerSubstep;
    const btScalar minSpin2 = MinGyroscopicSpin * MinGyroscopicSpin;
    for (size_t i = 0; i < m_states.size(); ++i) {
        const TBodySim& sim = m_sims[i];
        TBodyState& body = m_states[i];
        body.v += sim.dv * h;
        body.w += sim.dw * h;
        // A spin beyond the cap is cut to it before it moves the body; its turn could only overflow.
        // Below MinGyroscopicSpin the body rests on others, whose contacts outweigh the term.
        const btScalar spin2 = body.w.length2();
        if (sim.lopsided && spin2 >= minSpin2 && spin2 * h * h <= maxTurn2) {
            const btMatrix3x3 axes = btMatrix3x3(sim.dq) * sim.start.getBasis();
            body.w = Gyroscopic(axes, sim.inertia, sim.invInertia, body.w, h);
        }
        assert(Finite(body.v) && Finite(body.w));
    }
}

void TContactSolver::WarmStart() {
    for (TBatch& batch : m_batches) WarmStart(batch);
    for (TConstraint& c : m_constraints) WarmStart(c);
}

void TContactSolver::SolveSoft(btScalar h) {
    for (TBatch& batch : m_batches) SolveSoft(batch, h);
    for (TConstraint& c : m_constraints) SolveSoft(c, h);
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
    for (TConstraint& c : m_constraints) Relax(c, h);
}

void TContactSolver::Support(btScalar h) {
    for (TSupportBatch& batch : m_supportBatches) Support(batch, h);
}

void TContactSolver::StoreImpulses() {
    int next = 0;
    for (const TBatch& batch : m_batches) {
        for (int lane = 0; lane < batch.count; ++lane)
            Store(batch, lane, *m_contacts[size_t(m_byColour[size_t(next++)])].manifold);
    }
    for (const TConstraint& c : m_constraints) Store(c, 0, *c.manifold);
}

template <class TContactType>
void TContactSolver::Store(const TContactType& c, int lane, btPersistentManifold& manifold) {
    for (int j = 0; j < manifold.getNumContacts(); ++j) {
        const btScalar normal = Get(c.points[j].normalImpulse, lane);
        assert(std::isfinite(normal) && normal >= 0);
        manifold.getContactPoint(j).m_appliedImpulse = normal;
    }
    const auto& f = c.friction;
    const btScalar tangent1 = Get(f.tangentImpulse1, lane), tangent2 = Get(f.tangentImpulse2, lane);
    const btScalar twist = Get(f.twistImpulse, lane);
    assert(std::isfinite(tangent1) && std::isfinite(tangent2) && std::isfinite(twist));
    const btVector3 n = Get(c.n, lane), t1 = Get(c.t1, lane), t2 = Get(c.t2, lane);
    TPatch(manifold, n).Store(manifold, n, t1, t2, tangent1 * t1 + tangent2 * t2, twist);
}
