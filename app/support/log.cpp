// The program's one log channel, "tallycrate": lines "LEVEL message" on standard error.
#include "support/log.h"

#include <memory>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace support {

namespace {

constexpr const char* CHANNEL = "tallycrate";

// "%*": the level's name in capitals, as the program's lines show it.
class UpperLevel final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::trace: name = "TRACE"; break;
            case spdlog::level::debug: name = "DEBUG"; break;
            case spdlog::level::info: name = "INFO"; break;
            case spdlog::level::warn: name = "WARNING"; break;
            case spdlog::level::err: name = "ERROR"; break;
            case spdlog::level::critical: name = "CRITICAL"; break;
            default: name = ""; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperLevel>();
    }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<UpperLevel>('*').set_pattern("%* %v");
    return f;
}

std::shared_ptr<spdlog::logger> make_channel() {
    if (auto existing = spdlog::get(CHANNEL)) return existing;
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(CHANNEL, std::move(sink));
    logger->set_formatter(line_formatter());
    logger->set_level(spdlog::level::warn);
    logger->flush_on(spdlog::level::warn);
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        if (auto existing = spdlog::get(CHANNEL)) return existing;
    }
    return logger;
}

}  // namespace

spdlog::logger& log() {
    // Built on first use; the shared pointer keeps it alive even if the registry drops it.
    static std::shared_ptr<spdlog::logger> channel = make_channel();
    return *channel;
}

void init_console_logging(spdlog::level::level_enum level) {
    spdlog::logger& channel = log();
    channel.set_formatter(line_formatter());
    channel.set_level(level);
    channel.flush_on(level);
}

}  // namespace support
