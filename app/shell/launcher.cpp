// Launcher: console front here; the packaged Windows and Mac fronts plug in at the
// marked place when they are built.
#include "shell/launcher.h"

#include <iostream>
#include <string>

#include "config/config.h"
#include "http/server.h"
#include "support/log.h"
#include "support/problems.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace shell {

int report_console_failure(const std::exception& failure, std::istream& in, std::ostream& out) {
    const std::string log_path = support::record(failure, "startup");
    out << "\n  Ledgerwick could not start.\n\n" << support::describe_failure(failure) << "\n\n";
    if (!log_path.empty()) out << "  This has been written down in:\n    " << log_path << "\n\n";
    out << "  Nothing in your books has been changed.\n\n";
    out << "  Press Enter to close this window. " << std::flush;
    std::string ignored;
    std::getline(in, ignored);
    return 1;
}

int launch(bool open_browser) {
#ifdef _WIN32
    SetConsoleTitleW(L"Ledgerwick");  // a console run; a failure here does not matter
#endif
    try {
        http::ensure_output_streams();
        support::init_console_logging();
        config::init();
        http::serve(open_browser);
        return 0;
    } catch (const std::exception& failure) {
        try {
            return report_console_failure(failure, std::cin, std::cout);
        } catch (...) {
            return 1;
        }
    } catch (...) {
        return report_console_failure(std::runtime_error("a failure of an unknown kind"), std::cin, std::cout);
    }
}

}  // namespace shell
