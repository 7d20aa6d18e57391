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
