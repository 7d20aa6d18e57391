// Support: the contacts where a body rests on one nearer the ground, found
// and batched by level, and their stage (Newton_Solver.h).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Solver_Passes.h"
#include "physics/newton/Newton_Solver_Points.h"
#include "physics/newton/Newton_Tuning.h"

bool TContactSolver::RestsOn(int Index, const btVector3& n) const {
    static const btScalar within = std::cos(SupportAngle);
    const btVector3& pull = FSims[size_t(Index)].dv;
    return pull.dot(n) < -within * pull.length();
}

void TContactSolver::PrepareSupports() {
    FSupports.clear();
    FSupportOrder.clear();
    for (const TContact& contact : FContacts) {
        const int levelA = contact.a < 0 ? 0 : FLevels[size_t(contact.a)];
        const int levelB = contact.b < 0 ? 0 : FLevels[size_t(contact.b)];
        if (levelA == levelB) continue;
        const bool bRests = levelB > levelA;
        const int upper = bRests ? contact.b : contact.a, lower = bRests ? contact.a : contact.b;
        const btPersistentManifold& manifold = *contact.manifold;
        // Bullet's normal points from B to A.
        const btVector3 fromB = manifold.getContactPoint(Deepest(manifold)).m_normalWorldOnB;
        const btVector3 n = bRests ? -fromB : fromB;
        if (!RestsOn(upper, n)) continue;
        FSupportOrder.emplace_back(std::min(levelA, levelB), int(FSupports.size()));
        FSupports.push_back({upper, lower, contact.manifold, n});
    }
    std::sort(FSupportOrder.begin(), FSupportOrder.end());
    BatchSupports();
}

// Level by level: each support goes to the first batch of its level with
// room after the last one that holds its upper body, so that every body
// meets its supports in their order. Within a level the lower bodies are
// only read: no upper body of a level is a lower body of it.
void TContactSolver::BatchSupports() {
    FSupportBatches.clear();
    size_t levelStart = 0;
    int level = -1;
    for (const auto& entry : FSupportOrder) {
        if (entry.first != level) level = entry.first, levelStart = FSupportBatches.size();
        const TSupport& support = FSupports[size_t(entry.second)];
        const TBodyState* upper = &StateOf(support.upper);
        size_t at = levelStart;
        for (size_t k = levelStart; k < FSupportBatches.size(); ++k) {
            const TSupportBatch& batch = FSupportBatches[k];
            if (std::find(batch.upper, batch.upper + batch.count, upper) != batch.upper + batch.count)
                at = k + 1;
        }
        while (at < FSupportBatches.size() && FSupportBatches[at].count == LaneCount) ++at;
        TSupportBatch& batch = at < FSupportBatches.size() ? FSupportBatches[at] : NewSupportBatch();
        Prepare(batch, batch.count++, support);
    }
}

TContactSolver::TSupportBatch& TContactSolver::NewSupportBatch() {
    FSupportBatches.emplace_back();
    TSupportBatch& batch = FSupportBatches.back();
    std::memset(static_cast<void*>(&batch), 0, sizeof(batch));
    for (int lane = 0; lane < LaneCount; ++lane) {
        batch.upper[lane] = &FStill;
        batch.lower[lane] = &FStill;
        for (auto& point : batch.points) point.baseSeparation[lane] = Apart;
    }
    return batch;
}

void TContactSolver::Prepare(TSupportBatch& batch, int lane, const TSupport& support) {
    const TBodySim& U = FSims[size_t(support.upper)];
    const TBodySim& L = SimOf(support.lower);
    const btVector3& n = support.n;
    batch.upper[lane] = &StateOf(support.upper);
    batch.lower[lane] = &StateOf(support.lower);
    batch.n.Set(lane, n);
    batch.invMass[lane] = U.invMass;
    const int count = support.manifold->getNumContacts();
    btVector3 rnUpper[MANIFOLD_CACHE_SIZE], iUpper[MANIFOLD_CACHE_SIZE];
    for (int j = 0; j < count; ++j) {
        const btManifoldPoint& point = support.manifold->getContactPoint(j);
        const btVector3 middle = Middle(point);
        rnUpper[j] = (middle - U.start.getOrigin()).cross(n);
        iUpper[j] = U.invI * rnUpper[j];
        auto& p = batch.points[j];
        p.rnUpper.Set(lane, rnUpper[j]);
        p.rnLower.Set(lane, (middle - L.start.getOrigin()).cross(n));
        p.iUpper.Set(lane, iUpper[j]);
        p.baseSeparation[lane] = point.getDistance();
        p.normalMass[lane] = InverseOrZero(U.invMass + rnUpper[j].dot(iUpper[j]));
    }
    for (int j = 0; j < count; ++j) {
        for (int k = 0; k < count; ++k)
            batch.points[j].coupling[k][lane] = U.invMass + rnUpper[k].dot(iUpper[j]);
    }
}

// The rigid normal impulses of Relax on the upper bodies alone, from nil;
// a lane takes part only if its body closes on its support faster than
// SupportSpeed, and stops when its impulses settle.
void TContactSolver::Support(TSupportBatch& batch, btScalar h) const {
    TLaneVector vU = Of(batch.upper, &TBodyState::v);
    TLaneVector wU = Of(batch.upper, &TBodyState::w);
    const TLaneVector vL = Of(batch.lower, &TBodyState::v);
    const TLaneVector wL = Of(batch.lower, &TBodyState::w);
    const TLaneVector turnU = Of(batch.upper, &TBodyState::turn);
    const TLaneVector turnL = Of(batch.lower, &TBodyState::turn);
    const TLaneVector shift = Of(batch.upper, &TBodyState::dp) - Of(batch.lower, &TBodyState::dp);
    const TLanes approach = Dot(vU - vL, batch.n);
    const TLanes offset = Dot(shift, batch.n);
    TLanes speed[MANIFOLD_CACHE_SIZE], bias[MANIFOLD_CACHE_SIZE], impulse[MANIFOLD_CACHE_SIZE];
    TMask going = TMask{0, 0, 0, 0};
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        const auto& point = batch.points[j];
        speed[j] = approach + Dot(wU, point.rnUpper) - Dot(wL, point.rnLower);
        const TLanes s =
            point.baseSeparation + offset + Dot(turnU, point.rnUpper) - Dot(turnL, point.rnLower);
        bias[j] = Gap(s, h);
        impulse[j] = Splat(0);
        going |= speed[j] + bias[j] < Splat(-SupportSpeed);
    }
    if (!Any(going)) return;
    Settle(going, MANIFOLD_CACHE_SIZE, 1, RelaxTolerance, batch.points, impulse, speed, [&](int j) {
        return Max(impulse[j] - batch.points[j].normalMass * (speed[j] + bias[j]), Splat(0));
    });
    TLanes sum = Splat(0);
    for (int j = 0; j < MANIFOLD_CACHE_SIZE; ++j) {
        sum += impulse[j];
        wU = wU + batch.points[j].iUpper * impulse[j];
    }
    vU = vU + batch.n * (batch.invMass * sum);
    assert(Finite(vU) && Finite(wU));
    for (int lane = 0; lane < batch.count; ++lane) {
        batch.upper[lane]->v = vU.Get(lane);
        batch.upper[lane]->w = wU.Get(lane);
    }
}
