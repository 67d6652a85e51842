// The program's entry logic: picks the front (the console server on this platform),
// runs it, and turns a start-up failure into a recorded problem, a plain message and
// exit status 1. Called once from main().
#pragma once
#include <iosfwd>

namespace shell {

inline constexpr const char* COULD_NOT_START_TITLE = "Ledgerwick could not start";

// Runs the program; returns the exit status (0 after a normal end or Ctrl+C).
int launch(bool open_browser);

// The console form of a start-up failure: prints the report to `out`, waits for Enter
// on `in` (end of input counts), and returns 1.
int report_console_failure(const std::exception& failure, std::istream& in, std::ostream& out);

}  // namespace shell
