// Text for the numbers of a workbook: whole numbers without a decimal point, others in their
// shortest round-trip form, and date serials as ISO 8601 text, chosen by the kind of the cell's
// number format. Exports formats::NumberKind, builtin_kind, format_kind, number_text, serial_text.
// Pure functions; safe from any thread.
#pragma once
#include <string>
#include <string_view>

namespace formats {

enum class NumberKind { Plain, Date, DateTime, Time };

// The built-in number formats: 14-17 dates, 18-21 times, 22 date-time, 45-47 times.
NumberKind builtin_kind(int id);
// A format code such as "dd/mm/yyyy hh:mm": date and time letters count outside quotes,
// escapes and brackets (elapsed-time brackets like [h] count as time).
NumberKind format_kind(std::string_view code);

// "12" for 12.0, "-0.5", "0.00001"; never an exponent.
std::string number_text(double value);
// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or "HH:MM:SS" from an Excel serial (1900 system with its
// leap-year quirk, or the 1904 system), to the nearest second. Plain text for a Plain kind or a
// serial outside years 1900-9999.
std::string serial_text(double serial, NumberKind kind, bool date1904);

}  // namespace formats
