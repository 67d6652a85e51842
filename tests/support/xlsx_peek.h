// Test helper: reads back an .xlsx file the way an outside reader would (libzip and
// pugixml, following the workbook's relationships): sheet names, each sheet's cell texts
// row by row, its column widths and its frozen rows. Throws std::runtime_error when the
// file is not a readable workbook. One object per file; not shared across threads.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

class XlsxPeek {
public:
    explicit XlsxPeek(const std::filesystem::path& file);

    std::vector<std::string> sheet_names() const;
    // Every row of a sheet, each cell as text at its column (numbers as written in the file,
    // shared and inline text resolved); missing cells are "".
    std::vector<std::vector<std::string>> rows(const std::string& sheet) const;
    // Column widths as stored, by zero-based column.
    std::map<int, double> widths(const std::string& sheet) const;
    // The rows frozen at the top (0 when none).
    int frozen_rows(const std::string& sheet) const;

private:
    std::string part(const std::string& name) const;
    std::string sheet_part(const std::string& sheet) const;

    std::map<std::string, std::string> parts_;  // every file in the zip, by name
    std::vector<std::pair<std::string, std::string>> sheets_;  // name, part path
    std::vector<std::string> shared_;
};

}  // namespace testing_support
