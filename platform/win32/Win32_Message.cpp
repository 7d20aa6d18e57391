// The thread's message queue. SDL events become window messages in the order
// they arrive; a posted quit joins the same queue.
#include "platform/win32/Win32_Message.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "platform/win32/Win32_Internal.h"
#include "platform/win32/Win32_Window.h"

namespace {

constexpr WPARAM SIZE_RESTORED = 0;

// lParam bits of key messages.
constexpr LPARAM KeyRepeatCount = 1;

// A message and the record its lParam points to, if any. The record is heap
// owned so that its address survives moves inside the queue.
struct TQueued {
    MSG Msg{};
    std::unique_ptr<WINDOWPOS> Pos;
};

std::deque<TQueued>& Queue() {
    static std::deque<TQueued> queue;
    return queue;
}

// The record of the message last taken: it must stay valid while that message is dispatched.
std::unique_ptr<WINDOWPOS>& TakenPos() {
    static std::unique_ptr<WINDOWPOS> pos;
    return pos;
}

// Keys down as of the input messages taken so far: the key state follows the
// messages the program has seen, not the events SDL has already read ahead.
std::array<bool, 256>& KeysDown() {
    static std::array<bool, 256> down{};
    return down;
}

void TrackKey(const MSG& msg) {
    if (msg.wParam >= KeysDown().size()) return;
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) KeysDown()[msg.wParam] = true;
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) KeysDown()[msg.wParam] = false;
}

// Buttons held, as MK_* flags, following the button events in queue order.
WPARAM& HeldButtons() {
    static WPARAM held = 0;
    return held;
}

LPARAM MakeLParam(int low, int high) {
    return static_cast<LPARAM>((static_cast<DWORD>(high & 0xFFFF) << 16) | static_cast<DWORD>(low & 0xFFFF));
}

void Enqueue(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam, Uint32 time = SDL_GetTicks()) {
    TQueued entry;
    entry.Msg.hwnd = wnd;
    entry.Msg.message = message;
    entry.Msg.wParam = wParam;
    entry.Msg.lParam = lParam;
    entry.Msg.time = time;
    Queue().push_back(std::move(entry));
}

struct TKeyName {
    SDL_Keycode Sym;
    WORD Vk;
};

// Keys whose virtual-key code is not their upper-case character.
constexpr TKeyName NamedKeys[] = {
    {SDLK_BACKSPACE, VK_BACK},
    {SDLK_TAB, VK_TAB},
    {SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_SPACE, VK_SPACE},
    {SDLK_PAUSE, VK_PAUSE},
    {SDLK_CAPSLOCK, 0x14},
    {SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_END, VK_END},
    {SDLK_HOME, VK_HOME},
    {SDLK_LEFT, VK_LEFT},
    {SDLK_UP, VK_UP},
    {SDLK_RIGHT, VK_RIGHT},
    {SDLK_DOWN, VK_DOWN},
    {SDLK_PRINTSCREEN, 0x2C},
    {SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, VK_DELETE},
    {SDLK_LGUI, 0x5B},
    {SDLK_RGUI, 0x5C},
    {SDLK_APPLICATION, 0x5D},
    {SDLK_KP_MULTIPLY, VK_MULTIPLY},
    {SDLK_KP_PLUS, VK_ADD},
    {SDLK_KP_MINUS, VK_SUBTRACT},
    {SDLK_KP_PERIOD, VK_DECIMAL},
    {SDLK_KP_DIVIDE, VK_DIVIDE},
    {SDLK_NUMLOCKCLEAR, 0x90},
    {SDLK_SCROLLLOCK, 0x91},
    {SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, VK_MENU},
    {SDLK_RALT, VK_MENU},
    {SDLK_SEMICOLON, 0xBA},
    {SDLK_EQUALS, VK_OEM_PLUS},
    {SDLK_COMMA, 0xBC},
    {SDLK_MINUS, VK_OEM_MINUS},
    {SDLK_PERIOD, 0xBE},
    {SDLK_SLASH, 0xBF},
    {SDLK_BACKQUOTE, 0xC0},
    {SDLK_LEFTBRACKET, 0xDB},
    {SDLK_BACKSLASH, 0xDC},
    {SDLK_RIGHTBRACKET, 0xDD},
    {SDLK_QUOTE, 0xDE},
};

// SDL numbers the keypad digits 1..9 then 0.
WORD KeypadDigit(SDL_Keycode sym) {
    if (sym == SDLK_KP_0) return VK_NUMPAD0;
    if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return static_cast<WORD>(VK_NUMPAD0 + 1 + (sym - SDLK_KP_1));
    return 0;
}

// 0 for a key without a virtual-key code.
WORD VirtualKey(SDL_Keycode sym) {
    if (sym >= SDLK_a && sym <= SDLK_z) return static_cast<WORD>('A' + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9) return static_cast<WORD>('0' + (sym - SDLK_0));
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return static_cast<WORD>(VK_F1 + (sym - SDLK_F1));
    if (sym >= SDLK_F13 && sym <= SDLK_F24) return static_cast<WORD>(VK_F1 + 12 + (sym - SDLK_F13));
    if (WORD digit = KeypadDigit(sym)) return digit;
    for (const TKeyName& key : NamedKeys)
        if (key.Sym == sym) return key.Vk;
    return 0;
}

// Windows reports F10, the Alt keys and anything typed with Alt held as system keys.
bool IsSystemKey(const SDL_KeyboardEvent& key) {
    SDL_Keycode sym = key.keysym.sym;
    return (key.keysym.mod & KMOD_ALT) || sym == SDLK_F10 || sym == SDLK_LALT || sym == SDLK_RALT;
}

void TranslateKey(const SDL_KeyboardEvent& key) {
    WORD vk = VirtualKey(key.keysym.sym);
    if (vk == 0) return;
    bool pressed = key.type == SDL_KEYDOWN;
    LPARAM lParam = KeyRepeatCount;
    if (key.keysym.mod & KMOD_ALT) lParam |= KeyFlag(KF_ALTDOWN);
    if (key.repeat || !pressed) lParam |= KeyFlag(KF_REPEAT);
    if (!pressed) lParam |= KeyFlag(KF_UP);
    UINT message =
        IsSystemKey(key) ? (pressed ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (pressed ? WM_KEYDOWN : WM_KEYUP);
    Enqueue(Win32WindowFromSdlId(key.windowID), message, vk, lParam, key.timestamp);
}

WPARAM ModifierFlags() {
    SDL_Keymod mod = SDL_GetModState();
    WPARAM flags = 0;
    if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
    if (mod & KMOD_CTRL) flags |= MK_CONTROL;
    return flags;
}

WPARAM ButtonFlags(Uint32 sdlState) {
    WPARAM flags = 0;
    if (sdlState & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (sdlState & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (sdlState & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    return flags;
}

void TranslateMotion(const SDL_MouseMotionEvent& motion) {
    HeldButtons() = ButtonFlags(motion.state);
    Enqueue(Win32WindowFromSdlId(motion.windowID), WM_MOUSEMOVE, HeldButtons() | ModifierFlags(),
            MakeLParam(motion.x, motion.y), motion.timestamp);
}

void TranslateButton(const SDL_MouseButtonEvent& button) {
    WPARAM flag = ButtonFlags(SDL_BUTTON(button.button));
    UINT down = 0;
    if (button.button == SDL_BUTTON_LEFT) down = WM_LBUTTONDOWN;
    if (button.button == SDL_BUTTON_RIGHT) down = WM_RBUTTONDOWN;
    if (button.button == SDL_BUTTON_MIDDLE) down = WM_MBUTTONDOWN;
    if (down == 0) return;
    bool pressed = button.type == SDL_MOUSEBUTTONDOWN;
    HeldButtons() = pressed ? (HeldButtons() | flag) : (HeldButtons() & ~flag);
    // Each button's up message follows its down message.
    Enqueue(Win32WindowFromSdlId(button.windowID), pressed ? down : down + 1, HeldButtons() | ModifierFlags(),
            MakeLParam(button.x, button.y), button.timestamp);
}

// The event carries what changed; the rest of the rectangle is the window's current one.
void EnqueuePosChanged(HWND wnd, SDL_Window* sdl, const SDL_WindowEvent& event) {
    auto pos = std::make_unique<WINDOWPOS>();
    pos->hwnd = wnd;
    SDL_GetWindowPosition(sdl, &pos->x, &pos->y);
    SDL_GetWindowSize(sdl, &pos->cx, &pos->cy);
    if (event.event == SDL_WINDOWEVENT_MOVED) {
        pos->x = event.data1;
        pos->y = event.data2;
        pos->flags = SWP_NOSIZE;
    } else {
        pos->cx = event.data1;
        pos->cy = event.data2;
        pos->flags = SWP_NOMOVE;
    }
    Enqueue(wnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(pos.get()), event.timestamp);
    Queue().back().Pos = std::move(pos);
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
    HWND wnd = Win32WindowFromSdlId(event.windowID);
    TWin32Window* window = Win32FindWindow(wnd);
    if (!window) return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: Enqueue(wnd, WM_CLOSE, 0, 0, event.timestamp); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: Enqueue(wnd, WM_ACTIVATE, WA_ACTIVE, 0, event.timestamp); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: Enqueue(wnd, WM_ACTIVATE, WA_INACTIVE, 0, event.timestamp); break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: EnqueuePosChanged(wnd, window->Sdl, event); break;
    default: break;
    }
}

void Translate(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(event.key); break;
    case SDL_MOUSEMOTION: TranslateMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(event.button); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_QUIT:
        // Only from SIGINT or SIGTERM (see PumpEvents): end the loop as Windows ends it.
        Enqueue(nullptr, WM_QUIT, 0, 0, event.quit.timestamp);
        break;
    default: break;
    }
}

// SDL releases every held key when a window loses the keyboard focus, in the
// same call just before it reports the loss. Those keys were not released in
// the window: Windows sends no WM_KEYUP for them, and a command acting on one
// would run while the user works in another program.
bool ReleasedByFocusLoss(const std::vector<SDL_Event>& events, std::size_t at) {
    const Uint32 window = events[at].key.windowID;
    for (std::size_t i = at; i < events.size(); ++i) {
        const SDL_Event& event = events[i];
        if (event.type == SDL_KEYUP && event.key.windowID == window) continue;
        return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
               event.window.windowID == window;
    }
    return false;
}

// Moves every waiting SDL event into the queue, so a posted quit and input keep their order.
void PumpEvents() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    // Closing a window is WM_CLOSE; what the owner makes of it is up to the owner.
    static const SDL_bool hinted = SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    (void)hinted;
    // Kept between calls, so a frame allocates nothing here.
    static std::vector<SDL_Event> events;
    events.clear();
    SDL_Event event;
    while (SDL_PollEvent(&event)) events.push_back(event);
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].type != SDL_KEYUP || !ReleasedByFocusLoss(events, i)) Translate(events[i]);
}

}  // namespace

bool Win32KeyDown(int virtKey) {
    return virtKey >= 0 && virtKey < static_cast<int>(KeysDown().size()) && KeysDown()[virtKey];
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT) {
    if (!msg) return FALSE;
    PumpEvents();
    auto& queue = Queue();
    if (queue.empty()) return FALSE;
    *msg = queue.front().Msg;
    TrackKey(*msg);
    TakenPos() = std::move(queue.front().Pos);
    queue.pop_front();
    return TRUE;
}

// Character messages are not produced: nothing here reads them.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    UINT m = msg->message;
    return (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Posting first takes in the events that happened before it, to keep the order.
void PostQuitMessage(int exitCode) {
    PumpEvents();
    Enqueue(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT DefWindowProcA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE: DestroyWindow(wnd); return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos) return 0;
        if (!(pos->flags & SWP_NOSIZE))
            SendMessageA(wnd, WM_SIZE, SIZE_RESTORED, MakeLParam(pos->cx, pos->cy));
        if (!(pos->flags & SWP_NOMOVE)) SendMessageA(wnd, WM_MOVE, 0, MakeLParam(pos->x, pos->y));
        return 0;
    }
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (HIWORD(lParam) & KF_ALTDOWN)) SendMessageA(wnd, WM_CLOSE, 0, 0);
        return 0;
    default: return 0;
    }
}
