#include "window/Kx_Engine.h"

#include "platform/Kx_Input.h"
#include "platform/Kx_Timer.h"
#include "scene/Kx_Camera.h"
#include "scene/Kx_Lighting.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>

namespace {

// All six exceptions masked, 64-bit mantissa, round to nearest.
constexpr std::uint16_t MaskedControlWord = 0x133F;
constexpr std::uint32_t MxcsrExceptionMasks = 0x1F80;
constexpr std::uint32_t MxcsrExceptionFlags = 0x003F;

std::uint16_t ControlWord() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void SetControlWord(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

}  // namespace

TKx_Engine::TFloatingPointMask::TFloatingPointMask()
    : SavedControlWord(ControlWord()), SavedMxcsr(_mm_getcsr()) {
    SetControlWord(MaskedControlWord);
    _mm_setcsr(SavedMxcsr | MxcsrExceptionMasks);
}

// The exceptions raised while masked are forgotten first: unmasking the x87
// unit with one pending would trap at its next instruction.
TKx_Engine::TFloatingPointMask::~TFloatingPointMask() {
    asm volatile("fnclex");
    SetControlWord(SavedControlWord);
    _mm_setcsr(SavedMxcsr & ~MxcsrExceptionFlags);
}
#else
// Elsewhere floating-point exceptions do not trap unless asked to.
TKx_Engine::TFloatingPointMask::TFloatingPointMask() = default;
TKx_Engine::TFloatingPointMask::~TFloatingPointMask() = default;
#endif

TKx_Engine::TKx_Engine() {
    Timer = std::make_unique<TKx_Timer>();
    Input = std::make_unique<TKx_Input>();
    Camera = std::make_unique<TKx_Camera>();
    Lighting = std::make_unique<TKx_Lighting>();
}

TKx_Engine::~TKx_Engine() {
    Lighting.reset();
    Camera.reset();
    Input.reset();
    Timer.reset();
}
