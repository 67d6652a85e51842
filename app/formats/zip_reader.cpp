// Reading entries of an in-memory zip archive within caps on inflated bytes.
#include "formats/zip_reader.h"

#include <zip.h>

#include <algorithm>

namespace formats {

namespace zip_detail {
// zip_discard closes the archive without writing anything back, which fits an archive only read
// from.
void CloseArchive::operator()(zip* archive) const { zip_discard(archive); }
void CloseFile::operator()(zip_file* file) const { zip_fclose(file); }
}  // namespace zip_detail

namespace {

struct FreeSource {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

}  // namespace

ZipReader::ZipReader(std::string_view bytes, size_t max_inflated)
    : cap_(max_inflated), budget_(max_inflated) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, FreeSource> source(
        zip_source_buffer_create(bytes.empty() ? "" : bytes.data(), bytes.size(), 0, &error));
    if (!source) {
        zip_error_fini(&error);
        throw ZipError("cannot read the archive");
    }
    zip_t* archive = zip_open_from_source(source.get(), ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) throw ZipError("not a zip archive");
    // Until the archive has opened, the unique_ptr still owns the source and frees it on either
    // throw above.
    source.release();  // the archive owns it now
    archive_.reset(archive);
}

// Tries the exact name first, then a case-insensitive match; the result is negative when neither
// is found.
long long ZipReader::locate(const std::string& name) const {
    zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (index < 0) index = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_NOCASE);
    return index;
}

bool ZipReader::contains(const std::string& name) const { return locate(name) >= 0; }

ZipEntry ZipReader::open(const std::string& name) {
    zip_int64_t index = locate(name);
    if (index < 0) throw ZipError("no entry " + name);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The stated size may lie; it only lets an honest oversized entry fail before inflating.
    const bool stated = zip_stat_index(archive_.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
    // Refused up front when the stated size is above the smaller of the per-entry cap and what is
    // left of the archive budget. Example: a 100 MB cap with 30 MB left refuses a stated 40 MB
    // entry.
    if (stated && stat.size > std::min(cap_, budget_)) throw ZipError("entry too large: " + name);
    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (!file) throw ZipError("cannot open entry " + name);
    return ZipEntry(file, &budget_, cap_, stated ? static_cast<size_t>(stat.size) : 0);
}

size_t ZipEntry::read(char* out, size_t size) {
    // Ask for one byte more than allowed, so passing the cap is noticed rather than truncated.
    size_t allowed = std::min(left_, *budget_);
    // Example: with 10 bytes allowed and a 64 KiB buffer, 11 bytes are asked for; receiving 11
    // proves the entry is larger and throws.
    size_t want = std::min(size, allowed + 1);
    // Only a zero-size request ends here; with nothing allowed, one byte is still asked for, so
    // data left past the cap is caught.
    if (want == 0) return 0;
    zip_int64_t got = zip_fread(file_.get(), out, want);
    if (got < 0) throw ZipError("corrupt entry data");
    auto n = static_cast<size_t>(got);
    if (n > allowed) throw ZipError("entry inflates past the cap");
    // Both this entry's own allowance and the reader's shared budget shrink, so later entries get
    // only what remains.
    left_ -= n;
    *budget_ -= n;
    inflated_ += n;
    return n;
}

std::string ZipReader::read_all(const std::string& name) {
    ZipEntry entry = open(name);
    std::string text;
    char chunk[1 << 16];
    while (size_t n = entry.read(chunk, sizeof chunk)) text.append(chunk, n);
    return text;
}

}  // namespace formats
