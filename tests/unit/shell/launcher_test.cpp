// The launcher's console report of a start-up failure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/config.h"
#include "shell/launcher.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

TEST(Launcher, ConsoleFailureIsRecordedShownAndWaitsForEnter) {
    TempBooks books;
    std::istringstream closed_input;  // end of input counts as Enter
    std::ostringstream out;
    const int status =
        shell::report_console_failure(std::runtime_error("the port is taken"), closed_input, out);
    EXPECT_EQ(status, 1);
    const std::string log = (config::data_dir() / "problems.log").string();
    EXPECT_EQ(out.str(), "\n  Ledgerwick could not start.\n\nruntime_error: the port is taken\n\n"
                         "  This has been written down in:\n    " + log + "\n\n"
                         "  Nothing in your books has been changed.\n\n"
                         "  Press Enter to close this window. ");
}

TEST(Launcher, WithoutAWritableLogTheReportHasNoLogParagraph) {
    TempBooks books(false);
    const auto blocker = books.root / "not-a-folder";
    { std::ofstream(blocker) << "x"; }
    setenv("LWK_DATA_DIR", (blocker / "data").c_str(), 1);
    config::init();
    std::istringstream input("\n");
    std::ostringstream out;
    EXPECT_EQ(shell::report_console_failure(StorageUnavailable("cannot write"), input, out), 1);
    EXPECT_EQ(out.str().find("written down"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("StorageUnavailable: cannot write"), std::string::npos) << out.str();
}

}  // namespace
