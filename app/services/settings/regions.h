// Public header of services/settings/, included by the importer (date order).
// Regional defaults read from the person's free-text country: the date order a
// spreadsheet's ambiguous dates are read in ("DMY" or "MDY") and the year-start month
// worth suggesting in set-up. Exports plain functions in namespace regions; the
// setting-reading forms use the calling thread's connection, the rest are pure.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace regions {

// The country names a month-first, calendar-year country (the United States, and for
// the date order only, the Philippines).
bool month_first_country(std::string_view country);
bool calendar_year_country(std::string_view country);

// "DMY" or "MDY": `date_format` (any case) when it is one of them, else from the
// country (day first when the country is empty or anything else). Non-text values count
// as empty.
std::string date_order(const json& date_format, const json& country);
// 1 (January) for a calendar-year country, otherwise nothing.
std::optional<int> suggested_fy_start_month(const json& country);

// The same, read from the settings `date_format` and `country`.
std::string region_date_order();
std::optional<int> suggested_fy_start_month();

}  // namespace regions
