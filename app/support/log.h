// The program's one log channel ("tallycrate"), lines written as "LEVEL message".
// log() is safe from any thread; init_console_logging() is called once by the front.
#pragma once
#include <spdlog/logger.h>

namespace support {
spdlog::logger& log();
// Sends the channel to standard error at the given level (INFO for a console run).
void init_console_logging(spdlog::level::level_enum level = spdlog::level::info);
}  // namespace support
