// The console's program: the terminal's commands, or the window.
//
// The terminal's commands (run, journal, --help, --version,
// --list-components) need Qt Core and what the journal and the components
// need; the window needs Qt's widgets, GUI and X11 libraries besides. Those
// come with the window's own library (windowmain), which is opened only when
// the window is asked for: a `run` in a script loads none of them.
#include "cli/commandline.h"
#include "windowmain.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

constexpr const char WindowLibraryName[] = "settlement-console-window.so";

bool exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// In an install, the program's private library folder, found from the
// program's own place (so that an install moved from its prefix finds its
// own); in the build tree, beside the program.
std::string windowLibrary()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return SETTLEMENT_WINDOW_LIBRARY_INSTALLED;
    std::string folder(self, std::size_t(length));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string &candidate : {folder + SETTLEMENT_WINDOW_LIBRARY_FROM_PROGRAM, folder + WindowLibraryName}) {
        if (exists(candidate))
            return candidate;
    }
    return SETTLEMENT_WINDOW_LIBRARY_INSTALLED;
}

} // namespace

int main(int argc, char *argv[])
{
    using namespace settlement;
    // Help, version and runs answer in the terminal and never need a display.
    if (wantsTerminal(argc, argv))
        return runTerminal(argc, argv);

    const std::string path = windowLibrary();
    // Kept loaded until the program ends. Bound lazily, as the program's own
    // libraries are: binding every function of the widgets and GUI libraries
    // at once made the window's first paint 3 ms later.
    void *library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const auto windowMain =
        library ? reinterpret_cast<int (*)(int, char **)>(::dlsym(library, SETTLEMENT_WINDOW_MAIN)) : nullptr;
    if (!windowMain) {
        const char *why = ::dlerror();
        std::fprintf(stderr, "settlement-console：窗口的程序库载不进来：%s\n", why ? why : path.c_str());
        return ExitStatus::Usage;
    }
    return windowMain(argc, argv);
}
