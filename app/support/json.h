// The JSON value type used everywhere: an object keeps its keys in insertion order,
// because the order of keys is part of several replies. Safe across threads as values.
#pragma once
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
