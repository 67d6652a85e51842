// Reading a workbook back for tests.
#include "support/xlsx_peek.h"

#include <zip.h>

#include <memory>
#include <pugixml.hpp>
#include <stdexcept>

namespace testing_support {
namespace {

// Deleters for unique_ptr. zip_discard closes the archive without writing back, which suits a
// read-only open.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Throws with the part's name when pugixml cannot parse it, so a failure says which part was bad.
pugi::xml_document parse(const std::string& xml, const std::string& name) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) throw std::runtime_error("bad XML in " + name);
    return doc;
}

// Zero-based column of a cell reference such as "C12".
int column_of(const std::string& ref) {
    // Reads the leading capital letters as base 26 with A as 1. "C12" gives 3 and then stops at
    // '1', returning 2. "AA1" gives 1*26+1 = 27, returning 26. A reference with no leading letter
    // returns -1, which rows() refuses.
    int col = 0;
    for (char c : ref) {
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + (c - 'A' + 1);
    }
    return col - 1;
}

std::string all_text(const pugi::xml_node& node) {
    std::string out;
    // Joins every t element below the node, whatever its namespace prefix, so the runs of a
    // rich-text string come out as one string.
    for (auto t : node.select_nodes(".//*[local-name()='t']")) out += t.node().text().get();
    return out;
}

}  // namespace

XlsxPeek::XlsxPeek(const std::filesystem::path& file) {
    int error = 0;
    // Every entry is read into memory by name, so later lookups never reopen the zip. Entries
    // whose name or stat cannot be had are skipped, while a failed open or a short read throws.
    std::unique_ptr<zip_t, ZipCloser> z(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!z) throw std::runtime_error("not a zip: " + file.string());
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0);
        zip_stat_t st;
        if (!name || zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::unique_ptr<zip_file_t, EntryCloser> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
        if (!f) throw std::runtime_error(std::string("cannot read ") + name);
        std::string bytes(static_cast<size_t>(st.size), '\0');
        if (zip_fread(f.get(), bytes.data(), st.size) != static_cast<zip_int64_t>(st.size))
            throw std::runtime_error(std::string("short read of ") + name);
        parts_[name] = std::move(bytes);
    }

    // Relationship Ids map to part paths. A target such as "/xl/styles.xml" just loses its slash,
    // and "worksheets/sheet1.xml" is taken relative to xl/ to give "xl/worksheets/sheet1.xml".
    std::map<std::string, std::string> targets;
    auto rels = parse(part("xl/_rels/workbook.xml.rels"), "workbook relationships");
    for (auto r : rels.select_nodes("//*[local-name()='Relationship']")) {
        std::string target = r.node().attribute("Target").value();
        targets[r.node().attribute("Id").value()] = target.starts_with('/') ? target.substr(1) : "xl/" + target;
    }
    auto book = parse(part("xl/workbook.xml"), "workbook");
    // An r:id with no relationship maps to "" through operator[], so sheet_part later throws
    // "missing part" for that sheet.
    for (auto s : book.select_nodes("//*[local-name()='sheet']"))
        sheets_.emplace_back(s.node().attribute("name").value(), targets[s.node().attribute("r:id").value()]);
    // The shared strings part is optional. Without it, a cell of type "s" makes shared_.at throw.
    if (parts_.count("xl/sharedStrings.xml")) {
        auto strings = parse(part("xl/sharedStrings.xml"), "shared strings");
        for (auto si : strings.select_nodes("//*[local-name()='si']")) shared_.push_back(all_text(si.node()));
    }
}

std::string XlsxPeek::part(const std::string& name) const {
    auto it = parts_.find(name);
    if (it == parts_.end()) throw std::runtime_error("missing part " + name);
    return it->second;
}

std::string XlsxPeek::sheet_part(const std::string& sheet) const {
    for (const auto& [name, path] : sheets_)
        if (name == sheet) return part(path);
    throw std::runtime_error("no sheet named " + sheet);
}

std::vector<std::string> XlsxPeek::sheet_names() const {
    std::vector<std::string> out;
    for (const auto& s : sheets_) out.push_back(s.first);
    return out;
}

// Rows are placed by their r attribute, so gaps stay as empty rows. For example, rows numbered 1
// and 3 give three rows with the middle one empty.
std::vector<std::vector<std::string>> XlsxPeek::rows(const std::string& sheet) const {
    auto doc = parse(sheet_part(sheet), sheet);
    std::vector<std::vector<std::string>> out;
    for (auto row : doc.select_nodes("//*[local-name()='sheetData']/*[local-name()='row']")) {
        const size_t number = row.node().attribute("r").as_uint();
        // Both a missing r and a non-numeric r read as 0 and are refused.
        if (number == 0) throw std::runtime_error("row without a number in " + sheet);
        out.resize(std::max(out.size(), number));
        auto& cells = out[number - 1];
        for (auto c : row.node().children()) {
            const std::string type = c.attribute("t").value();
            std::string value;
            // A cell of type "s" is looked up by index in the shared strings, and an inlineStr
            // cell takes the text under is. Any other cell keeps its v text exactly as written, so
            // 12.50 stored as a number reads "12.5".
            if (type == "s")
                value = shared_.at(c.child("v").text().as_uint());
            else if (type == "inlineStr")
                value = all_text(c.child("is"));
            else
                value = c.child("v").text().get();
            const int col = column_of(c.attribute("r").value());
            if (col < 0) throw std::runtime_error("bad cell reference in " + sheet);
            // A row grows only to its highest cell, so trailing cells that are absent from the
            // file are not added.
            cells.resize(std::max(cells.size(), static_cast<size_t>(col) + 1));
            cells[static_cast<size_t>(col)] = value;
        }
    }
    return out;
}

// Each col element covers columns min to max, one-based and inclusive. min=2, max=3, width=9 sets
// keys 1 and 2 to 9. A later col element overwrites an earlier one for the same column.
std::map<int, double> XlsxPeek::widths(const std::string& sheet) const {
    auto doc = parse(sheet_part(sheet), sheet);
    std::map<int, double> out;
    for (auto col : doc.select_nodes("//*[local-name()='cols']/*[local-name()='col']"))
        for (int i = col.node().attribute("min").as_int(); i <= col.node().attribute("max").as_int(); ++i)
            out[i - 1] = col.node().attribute("width").as_double();
    return out;
}

int XlsxPeek::frozen_rows(const std::string& sheet) const {
    auto doc = parse(sheet_part(sheet), sheet);
    // Only the first pane in the sheet is looked at. A missing pane or one that is not frozen
    // gives 0, and otherwise ySplit is the number of rows above the split.
    auto pane = doc.select_node("//*[local-name()='pane']").node();
    if (!pane || std::string(pane.attribute("state").value()) != "frozen") return 0;
    return pane.attribute("ySplit").as_int();
}

}  // namespace testing_support
