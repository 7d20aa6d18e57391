// A modal message box over SDL's simple box. Windows breaks lines at a bare
// CR where SDL's X11 box would draw a glyph, so each CR becomes a line break.
#include "platform/win32/Win32_MessageBox.h"

#include <SDL.h>

#include <cstdio>

#include "platform/win32/Win32_Internal.h"

namespace {

TMessageBoxHandler& Handler() {
    static TMessageBoxHandler handler;
    return handler;
}

// CR LF and a lone CR both end a line; LF stays as it is.
std::string WithLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

}  // namespace

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    if (Handler()) return Handler()(body, title, type);

    std::string shown = WithLineBreaks(body);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), shown.c_str());
    TWin32Window* parent = Win32FindWindow(owner);
    Win32EnsureVideo();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), shown.c_str(),
                             parent ? parent->Sdl : nullptr);
    return IDOK;
}
