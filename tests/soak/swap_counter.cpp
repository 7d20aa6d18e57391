// Preloaded into the demo by scripts/soak: counts buffer swaps, so the soak
// counts frames from outside and the program carries nothing for it. Every
// 50 swaps the count is written to the file named by TOLVERN_SWAP_COUNT_FILE.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct SDL_Window;

namespace {

void Publish(const char* FileName, unsigned long Swaps) {
    // Written beside and renamed, so a reader never sees half a number.
    const std::string Partial = std::string(FileName) + ".partial";
    if (std::FILE* File = std::fopen(Partial.c_str(), "w")) {
        std::fprintf(File, "%lu\n", Swaps);
        std::fclose(File);
        std::rename(Partial.c_str(), FileName);
    }
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* Window) {
    using TSwap = void (*)(SDL_Window*);
    static const auto Next = reinterpret_cast<TSwap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    static const char* const FileName = std::getenv("TOLVERN_SWAP_COUNT_FILE");
    static unsigned long Swaps = 0;
    Next(Window);
    if (++Swaps % 50 == 0 && FileName) Publish(FileName, Swaps);
}
