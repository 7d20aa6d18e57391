#include "scenario/simulation/Tolvern_Formations.h"

namespace {

// Built from integers; converted to float once, at the end.
TVector3 At(int x, int y, int z) { return MakeVector(float(x), float(y), float(z)); }

// The wall rows overlap by 0.00001: the height is formed at long double and
// rounded once.
float WallRowHeight(int Row) { return float(0.99999L * Row - 4); }

// 5 x 5 cells per layer; the middle row and column are lifted as a cross.
TVector3 Pillars(int i) {
    const int a = i % 5, b = (i / 5) % 5, L = i / 25;
    if (a == 2 || b == 2) return At(b - 2, 196 + 4 * L, a - 2);
    return At(3 * b - 6, L - 4, 3 * a - 6);
}

TVector3 Columns(int i) {
    const int a = i % 5, b = (i / 5) % 5, L = i / 25;
    if (a == 2 || b == 2) return At(b - 2, 386 + L, a - 2);
    return At(b - 2, L - 4, a - 2);
}

TVector3 Pattern(int i) {
    const int a = i % 7, b = (i / 7) % 7, L = i / 49;
    // The lifted boxes spread their z with i mod 9, not mod 7.
    if (a == 3 || b == 3) return At(b - 3, 386 + L, i % 9 - 3);
    return At(2 * b - 6, L - 4, 2 * a - 6);
}

TVector3 SmallWall(int i) {
    const int r = i / 80;
    return MakeVector(float(i % 80 - 40), WallRowHeight(r), 5);
}

TVector3 BrickWall(int i) {
    const int r = i / 80;
    return MakeVector(float(2 * (i % 80) - 80 + r % 2), WallRowHeight(r), 5);
}

bool IsBeam(std::int32_t Mode, int i) { return Mode > 0 && i >= FirstBeam; }

}  // namespace

TBoxShape BoxShape(TBoxKind Kind) {
    static constexpr TBoxShape Shapes[] = {
        {{1, 1, 1}, 0.1f},   // Small
        {{2, 1, 1}, 0.1f},   // Long
        {{10, 1, 1}, 1.0f},  // Beam
    };
    return Shapes[static_cast<int>(Kind)];
}

TBoxKind FormationKind(std::int32_t Mode, int i) {
    if (IsBeam(Mode, i)) return TBoxKind::Beam;
    return Mode == 4 ? TBoxKind::Long : TBoxKind::Small;
}

TVector3 FormationPosition(std::int32_t Mode, int i) {
    // The beams start one above the other at 85, 87, 89 and 91.
    if (IsBeam(Mode, i)) return At(0, 85 + 2 * (i - FirstBeam), 0);
    switch (Mode) {
    case 0: return Pillars(i);
    case 1: return Columns(i);
    case 2: return Pattern(i);
    case 3: return SmallWall(i);
    default:  // 4; settings and keys give nothing else
        return BrickWall(i);
    }
}

const char* FormationName(std::int32_t Mode) {
    static const char* const Names[FormationCount] = {"pillars and a falling cross", "touching columns",
                                                      "7 x 7 pattern", "wall of small boxes", "brick wall"};
    return Mode >= 0 && Mode < FormationCount ? Names[Mode] : "";
}
