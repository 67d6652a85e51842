// Fuzz target: workbooks as the importer reads them. An input that starts like a zip is
// read as a whole file; any other input is split at lines of "====" into the workbook, sheet,
// shared-strings and styles parts of a workbook packed here, so the XML readers see
// well-formed archives. The only failures a reader may report are UnreadableFile and
// TooWide. Every text that comes out is UTF-8.
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/xlsx_reader.h"
#include "fuzz_check.h"

namespace {

constexpr const char* RELS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>";

std::vector<std::string> split_parts(std::string_view text) {
    std::vector<std::string> parts;
    while (parts.size() < 3) {
        const size_t at = text.find("\n====\n");
        if (at == std::string_view::npos) break;
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 6);
    }
    parts.emplace_back(text);
    return parts;
}

// A stored (not deflated) zip holding the parts; empty when libzip cannot make one.
std::string pack(const std::vector<std::string>& parts) {
    static const char* names[] = {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                  "xl/styles.xml"};
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return "";
    }
    zip_source_keep(source);
    const auto add = [&](const char* name, const std::string& content) {
        zip_source_t* part = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = part ? zip_file_add(archive, name, part, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (part) zip_source_free(part);
            return;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    };
    static const std::string rels = RELS;  // libzip reads the parts only when the archive is closed
    add("xl/_rels/workbook.xml.rels", rels);
    for (size_t i = 0; i < parts.size(); ++i) add(names[i], parts[i]);
    std::string bytes;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(source) == 0) {
        char buffer[65536];
        zip_int64_t n;
        while ((n = zip_source_read(source, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        zip_source_close(source);
    }
    zip_source_free(source);
    zip_error_fini(&error);
    return bytes;
}

void read_all_ways(std::string_view bytes) {
    formats::XlsxLimits limits;
    limits.max_inflated_bytes = 4u << 20;
    limits.max_rows = 20'000;
    limits.max_blank_cells = 200'000;
    try {
        formats::XlsxRows book(bytes, limits);
        for (const auto& name : book.sheet_names()) fuzz::check(fuzz::is_utf8(name), "sheet names are UTF-8");
        if (book.open_chosen("Sheet1")) {
            std::vector<std::string> cells;
            size_t number = 0, last = 0;
            bool first = true;
            while (book.next(cells, number)) {
                fuzz::check(first || number > last, "rows come in order");
                fuzz::check(number < limits.max_rows, "no row beyond the limit");
                fuzz::check(cells.size() <= formats::MAX_COLUMNS, "no more cells than the columns allowed");
                for (const auto& cell : cells) fuzz::check(fuzz::is_utf8(cell), "cells are UTF-8");
                first = false;
                last = number;
            }
        }
    } catch (const formats::UnreadableFile&) {
    } catch (const formats::TooWide&) {
    }
    try {
        const formats::Rows rows = formats::read_xlsx(bytes, "", limits);
        fuzz::check(rows.size() <= limits.max_rows, "no more rows than the limit");
    } catch (const formats::UnreadableFile&) {
    } catch (const formats::TooWide&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (formats::detect_kind(input) == formats::FileKind::Xlsx) {
        read_all_ways(input);
        return 0;
    }
    const std::string packed = pack(split_parts(input));
    if (!packed.empty()) read_all_ways(packed);
    return 0;
}
