// Ledgerwick's entry point: reads the command line and hands over to the launcher.
#include <CLI/CLI.hpp>

#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "shell/launcher.h"
#include "support/version.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Before any thread starts: the workers share two malloc arenas instead of glibc's
    // eight per core, so memory one worker frees can serve another.
    mallopt(M_ARENA_MAX, 2);
#endif
    CLI::App app{"Ledgerwick: bookkeeping for a small online reseller, served on this computer."};
    bool no_browser = false;
    bool version = false;
    app.add_flag("--no-browser", no_browser, "Serve without opening the browser");
    app.add_flag("--version", version, "Print the version and exit");
    CLI11_PARSE(app, argc, argv);
    if (version) {
        std::cout << support::VERSION << "\n";
        return 0;
    }
    return shell::launch(!no_browser);
}
