// Precompiled header for the heavy third-party headers shared by most of the code.
#pragma once
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
