// The log channel: "LEVEL message" lines on standard error, usable before set-up.
#include <gtest/gtest.h>

#include "support/log.h"

TEST(Log, LinesAreLevelThenMessage) {
    testing::internal::CaptureStderr();
    support::log().info("not shown before set-up");
    support::log().warn("shown {}", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING shown 1\n");

    support::init_console_logging(spdlog::level::debug);
    testing::internal::CaptureStderr();
    support::log().info("started on {}", "127.0.0.1:8420");
    support::log().error("failed");
    support::log().debug("detail");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INFO started on 127.0.0.1:8420\nERROR failed\nDEBUG detail\n");
    EXPECT_EQ(support::log().name(), "tallycrate");
    support::init_console_logging(spdlog::level::warn);
}
