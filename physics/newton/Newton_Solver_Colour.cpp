// Colouring, which puts the contacts in their order and batches, and the
// stack levels of the bodies.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "physics/newton/Newton_Solver.h"
#include "physics/newton/Newton_Solver_Points.h"
#include "physics/newton/Newton_Tuning.h"

namespace {

// Colours of contacts that share no moving body; the last one takes the rest, one at a time.
constexpr int ColourCount = 64;
constexpr int Overflow = ColourCount;
constexpr int Unsupported = 1 << 30;

bool Pressed(const btPersistentManifold& manifold) {
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        if (manifold.getContactPoint(i).m_appliedImpulse > 0) return true;
    }
    return false;
}

}  // namespace

// Greedy colouring in the order of the contacts, then batches of up to four
// contacts of one colour; contacts left without a colour go one at a time.
void TContactSolver::Colour() {
    m_bodyColours.assign(FStates.size(), 0);
    FColourOf.resize(FContacts.size());
    FPressed.resize(FContacts.size());
    int counts[ColourCount + 1] = {}, pressedCounts[ColourCount + 1] = {};
    for (size_t i = 0; i < FContacts.size(); ++i) {
        const TContact& contact = FContacts[i];
        std::uint64_t used = 0;
        for (int body : {contact.a, contact.b}) {
            if (body >= 0) used |= m_bodyColours[size_t(body)];
        }
        const int colour = used == ~std::uint64_t(0) ? Overflow : __builtin_ctzll(~used);
        for (int body : {contact.a, contact.b}) {
            if (body >= 0 && colour < Overflow) m_bodyColours[size_t(body)] |= std::uint64_t(1) << colour;
        }
        FColourOf[i] = colour;
        ++counts[colour];
        // Contacts of one colour are independent, so their order within it
        // is free: those that pressed in the last update go first, and the
        // ones side by side or ahead of time, which mostly carry nothing,
        // fill batches of their own that the stages pass over. In formation
        // 1's collapse a batch at work had 2.5 of its 4 lanes busy; this
        // takes out a quarter of the batches at work. Those of no colour
        // share bodies and keep their order.
        FPressed[i] = colour == Overflow || Pressed(*contact.manifold);
        pressedCounts[colour] += FPressed[i];
    }
    int starts[ColourCount + 2] = {};
    for (int colour = 0; colour <= ColourCount; ++colour)
        starts[colour + 1] = starts[colour] + counts[colour];
    FByColour.resize(FContacts.size());
    int pressedFill[ColourCount + 1], restFill[ColourCount + 1];
    for (int colour = 0; colour <= ColourCount; ++colour) {
        pressedFill[colour] = starts[colour];
        restFill[colour] = starts[colour] + pressedCounts[colour];
    }
    for (size_t i = 0; i < FContacts.size(); ++i)
        FByColour[size_t((FPressed[i] ? pressedFill : restFill)[FColourOf[i]]++)] = int(i);
    FBatches.clear();
    const int batched = FScalar ? 0 : starts[Overflow];
    for (int colour = 0; colour < Overflow && !FScalar; ++colour) {
        for (int first = starts[colour]; first < starts[colour + 1]; first += LaneCount) {
            FBatches.emplace_back();
            TBatch& batch = FBatches.back();
            std::memset(static_cast<void*>(&batch), 0, sizeof(batch));
            batch.count = std::min(LaneCount, starts[colour + 1] - first);
            for (int lane = 0; lane < LaneCount; ++lane) {
                batch.a[lane] = batch.b[lane] = &FStill;
                for (auto& point : batch.points) point.baseSeparation[lane] = Apart;
            }
        }
    }
    FConstraints.resize(FContacts.size() - size_t(batched));
    assert(ColoursIndependent());
}

bool TContactSolver::ColoursIndependent() const {
    // In colour order, a body met twice in one colour is met twice in a row of that colour.
    std::vector<int> lastColour(FStates.size(), -1);
    for (int contact : FByColour) {
        const int colour = FColourOf[size_t(contact)];
        if (colour == Overflow) continue;
        for (int body : {FContacts[size_t(contact)].a, FContacts[size_t(contact)].b}) {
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
    const size_t bodies = FStates.size();
    m_touchStart.assign(bodies + 1, 0);
    for (const TContact& contact : FContacts) {
        if (contact.a < 0 || contact.b < 0) continue;
        ++m_touchStart[size_t(contact.a) + 1];
        ++m_touchStart[size_t(contact.b) + 1];
    }
    for (size_t i = 0; i < bodies; ++i) m_touchStart[i + 1] += m_touchStart[i];
    FTouches.resize(size_t(m_touchStart[bodies]));
    // The queue serves first as each body's next free place in FTouches.
    FQueue.assign(m_touchStart.begin(), m_touchStart.end() - 1);
    for (const TContact& contact : FContacts) {
        if (contact.a < 0 || contact.b < 0) continue;
        FTouches[size_t(FQueue[size_t(contact.a)]++)] = contact.b;
        FTouches[size_t(FQueue[size_t(contact.b)]++)] = contact.a;
    }
    FLevels.assign(bodies, Unsupported);
    FQueue.clear();
    for (const TContact& contact : FContacts) {
        const int body = contact.a < 0 ? contact.b : contact.b < 0 ? contact.a : -1;
        if (body < 0 || FLevels[size_t(body)] != Unsupported) continue;
        FLevels[size_t(body)] = 1;
        FQueue.push_back(body);
    }
    for (size_t next = 0; next < FQueue.size(); ++next) {
        const int body = FQueue[next];
        for (int t = m_touchStart[size_t(body)]; t < m_touchStart[size_t(body) + 1]; ++t) {
            const int other = FTouches[size_t(t)];
            if (FLevels[size_t(other)] != Unsupported) continue;
            FLevels[size_t(other)] = FLevels[size_t(body)] + 1;
            FQueue.push_back(other);
        }
    }
}

int TContactSolver::StackFactor() const {
    int highest = 0;
    for (int level : FLevels)
        if (level != Unsupported) highest = std::max(highest, level);
    if (highest <= TallStackStart) return 1;
    return std::min((highest + TallStackLevels - 1) / TallStackLevels, MaxStackFactor);
}
