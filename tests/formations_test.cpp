/*
 * Checks where each formation puts its boxes and which shape each slot gets. Some tests compare
 * FormationPosition, FormationKind and BoxShape with fixed values; the others join the three
 * through Layout and look at the whole scene for shared positions, overlap, contact with the
 * ground and box counts. The slot number carries the structure: in formations 1 to 4 the beams
 * start at FirstBeam, and the walls of 3 and 4 fill rows of 80 from slot 0. The tests share no
 * state and can run in any order.
 */
#include "scenario/simulation/Tolvern_Formations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

struct TBox {
    TVector3 Centre;
    TVector3 Size;
};

// The index in the result is the slot number, so tests can report a box by its position in the
// vector.
std::vector<TBox> Layout(std::int32_t mode) {
    std::vector<TBox> boxes;
    for (int i = 0; i < BoxCount; ++i)
        boxes.push_back({FormationPosition(mode, i), BoxShape(FormationKind(mode, i)).Size});
    return boxes;
}

// Size is the full extent, hence the half: a box 1 high centred at y = -4 has its bottom at -4.5.
float Bottom(const TBox& box) { return box.Centre.y - box.Size.y / 2; }

TEST(Formations, SampleRows) {
    struct Case {
        std::int32_t mode;
        int i;
        TVector3 expected;
    };
    // Slot 995 of formation 3 is row 12, column 35, as 995 = 12 * 80 + 35. That gives x = -40 + 35
    // = -5 and y = -4 + 12 * 0.99999 = 7.99988.
    const Case cases[] = {
        {0, 0, {-6, -4, -6}},         {0, 2, {-2, 196, 0}}, {2, 24, {0, 386, 3}}, {3, 995, {-5, 7.99988f, 5}},
        {4, 80, {-79, -3.00001f, 5}}, {3, 0, {-40, -4, 5}}, {4, 0, {-80, -4, 5}}, {1, 999, {0, 91, 0}},
    };
    for (const Case& c : cases) {
        const TVector3 p = FormationPosition(c.mode, c.i);
        // The comparison is exact, so even a change in rounding order inside FormationPosition can
        // fail here.
        EXPECT_EQ(std::make_tuple(c.expected.x, c.expected.y, c.expected.z), std::make_tuple(p.x, p.y, p.z))
            << "formation " << c.mode << ", box " << c.i;
    }
}

TEST(Formations, KindsOfBoxes) {
    const std::tuple<TBoxKind, TVector3, float> cases[] = {
        {TBoxKind::Small, {1, 1, 1}, 0.1f},
        {TBoxKind::Long, {2, 1, 1}, 0.1f},
        {TBoxKind::Beam, {10, 1, 1}, 1.0f},
    };
    for (const auto& [kind, size, mass] : cases) {
        const TBoxShape shape = BoxShape(kind);
        EXPECT_EQ(std::make_tuple(size.x, size.y, size.z),
                  std::make_tuple(shape.Size.x, shape.Size.y, shape.Size.z));
        EXPECT_EQ(mass, shape.Mass);
    }
}

TEST(Formations, SlotsHoldTheRightKinds) {
    struct Case {
        std::int32_t mode;
        TBoxKind body;  // kind of slots 0..995
        TBoxKind last;  // kind of slots 996..999
    };
    const Case cases[] = {
        {0, TBoxKind::Small, TBoxKind::Small}, {1, TBoxKind::Small, TBoxKind::Beam},
        {2, TBoxKind::Small, TBoxKind::Beam},  {3, TBoxKind::Small, TBoxKind::Beam},
        {4, TBoxKind::Long, TBoxKind::Beam},
    };
    for (const Case& c : cases)
        for (int i = 0; i < BoxCount; ++i)
            ASSERT_EQ(i < FirstBeam ? c.body : c.last, FormationKind(c.mode, i))
                << "formation " << c.mode << ", slot " << i;
}

TEST(Formations, BeamsHangOneAboveTheOtherOverTheCentre) {
    // Formation 0 is left out because its last four slots hold small boxes, not beams.
    for (std::int32_t mode = 1; mode < FormationCount; ++mode)
        for (int i = FirstBeam; i < BoxCount; ++i) {
            const TVector3 p = FormationPosition(mode, i);
            // Slots 996 to 999 give y = 85, 87, 89 and 91. A beam is 1 high, so a gap of 1 stays
            // between neighbours.
            EXPECT_EQ(std::make_tuple(0.0f, float(85 + 2 * (i - FirstBeam)), 0.0f),
                      std::make_tuple(p.x, p.y, p.z))
                << "formation " << mode << ", slot " << i;
        }
}

TEST(Formations, NoTwoBoxesShareAPosition) {
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) {
        // Equal positions collapse into one entry, so a set smaller than BoxCount reveals a
        // duplicate.
        std::set<std::tuple<float, float, float>> seen;
        for (const TBox& box : Layout(mode)) seen.insert({box.Centre.x, box.Centre.y, box.Centre.z});
        EXPECT_EQ(std::size_t(BoxCount), seen.size()) << "formation " << mode;
    }
}

// Boxes may touch, and wall rows overlap by 0.00001, but none may sink into
// another: the solver would throw the pair apart on the first step.
TEST(Formations, NoTwoBoxesInterpenetrate) {
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) {
        const std::vector<TBox> boxes = Layout(mode);
        for (std::size_t a = 0; a < boxes.size(); ++a)
            for (std::size_t b = a + 1; b < boxes.size(); ++b) {
                const TBox &p = boxes[a], &q = boxes[b];
                // The smallest overlap of the three axes is the depth; a negative value on one
                // axis already means the boxes are apart. Neighbours in a row of unit boxes give 1
                // - 1 = 0 on x, and a box one wall row higher gives 1 - 0.99999 = 0.00001 on y.
                const float depth = std::min({
                    (p.Size.x + q.Size.x) / 2 - std::fabs(p.Centre.x - q.Centre.x),
                    (p.Size.y + q.Size.y) / 2 - std::fabs(p.Centre.y - q.Centre.y),
                    (p.Size.z + q.Size.z) / 2 - std::fabs(p.Centre.z - q.Centre.z),
                });
                // The limit is twice the intended row overlap, which leaves room for float
                // rounding.
                ASSERT_LT(depth, 2e-5f) << "formation " << mode << ", boxes " << a << " and " << b;
            }
    }
}

TEST(Formations, LowestBoxesRestOnTheGround) {
    const float groundTop = GroundCentre.y + GroundSize.y / 2;
    EXPECT_EQ(-4.5f, groundTop);
    // Pillars, columns, pattern cells, wall width.
    const int onGround[] = {16, 16, 36, 80, 80};
    // The expected counts are indexed by mode, so a new formation needs an entry of its own.
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) {
        const std::vector<TBox> boxes = Layout(mode);
        float lowest = boxes[0].Centre.y;
        int resting = 0;
        for (const TBox& box : boxes) {
            lowest = std::min(lowest, Bottom(box));
            // Adds 1 only on exact equality, so a box that hovers or sinks by a rounding error is
            // not counted.
            resting += Bottom(box) == groundTop;
        }
        EXPECT_EQ(groundTop, lowest) << "formation " << mode;
        EXPECT_EQ(onGround[mode], resting) << "formation " << mode;
    }
}

TEST(Formations, StructuresAsDescribed) {
    // Boxes that start high above the scene and fall onto it.
    const int falling[] = {360, 359, 262, 0, 0};
    for (std::int32_t mode = 0; mode < FormationCount; ++mode) {
        const std::vector<TBox> boxes = Layout(mode);
        // The limit of 150 lies well above the highest beam at 91, so beams are not counted as
        // falling.
        EXPECT_EQ(falling[mode], std::count_if(boxes.begin(), boxes.end(),
                                               [](const TBox& box) { return box.Centre.y > 150; }))
            << "formation " << mode;
    }
    // Walls: rows 0..11 full, row 12 holds 36 boxes, all in the plane z = 5.
    for (std::int32_t mode : {3, 4}) {
        // Keyed by exact height and sorted upwards: boxes of one row must share the same y to the
        // last bit, and the last entry is the top row.
        std::map<float, int> rows;
        for (int i = 0; i < FirstBeam; ++i) {
            const TVector3 p = FormationPosition(mode, i);
            EXPECT_EQ(5.0f, p.z);
            ++rows[p.y];
        }
        ASSERT_EQ(13u, rows.size()) << "formation " << mode;
        EXPECT_EQ(36, rows.rbegin()->second) << "formation " << mode;
        // Stops before the top row, which is the partial one.
        for (auto row = rows.begin(); row != std::prev(rows.end()); ++row)
            EXPECT_EQ(80, row->second) << "formation " << mode << ", row at " << row->first;
    }
}

TEST(Formations, BrickRowsAlternateTheirJoints) {
    // Odd rows are shifted by one, so each joint sits over the middle of a brick below.
    for (int i = 0; i < 80; ++i) {
        // Slots 0, 80 and 160 start rows 0, 1 and 2, at x = -80, -79 and -80 again.
        EXPECT_EQ(FormationPosition(4, i).x + 1, FormationPosition(4, 80 + i).x);
        EXPECT_EQ(FormationPosition(4, i).x, FormationPosition(4, 160 + i).x);
    }
}

}  // namespace
