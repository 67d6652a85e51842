// Reading entries of a zip archive held in memory (libzip). Every byte inflated counts
// against a cap per entry and a budget for the whole archive, so a hostile archive (a "zip
// bomb") is refused after a bounded amount of work. Exports formats::ZipReader, ZipEntry, ZipError.
// A reader and the entries it opened belong to one thread; entries must not outlive their reader.
#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

namespace formats {

// A corrupt archive, a missing entry, or more inflated bytes than allowed.
struct ZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace zip_detail {
struct CloseArchive {
    void operator()(zip* archive) const;
};
struct CloseFile {
    void operator()(zip_file* file) const;
};
}  // namespace zip_detail

// One entry opened for reading, inflated chunk by chunk.
class ZipEntry {
public:
    // Up to `size` inflated bytes into `out`; 0 at the end of the entry.
    // Throws ZipError when the data is corrupt or a cap is passed.
    size_t read(char* out, size_t size);
    // Bytes inflated so far, and the size the archive states for the entry (which may lie:
    // only good for estimates; 0 when not stated).
    size_t inflated() const { return inflated_; }
    size_t stated_size() const { return stated_; }

private:
    friend class ZipReader;
    ZipEntry(zip_file* file, size_t* budget, size_t cap, size_t stated)
        : file_(file), budget_(budget), left_(cap), stated_(stated) {}

    std::unique_ptr<zip_file, zip_detail::CloseFile> file_;
    size_t* budget_;  // the reader's remaining budget
    size_t left_;     // what this entry may still inflate
    size_t stated_;
    size_t inflated_ = 0;
};

class ZipReader {
public:
    // `bytes` must stay alive while the reader is in use. `max_inflated` caps each entry and,
    // summed over everything read, the whole archive. Throws ZipError when it is not a zip.
    ZipReader(std::string_view bytes, size_t max_inflated);

    bool contains(const std::string& name) const;
    // Throws ZipError when there is no such entry or it cannot be opened.
    ZipEntry open(const std::string& name);
    // The whole entry, within the caps.
    std::string read_all(const std::string& name);

private:
    long long locate(const std::string& name) const;

    std::unique_ptr<zip, zip_detail::CloseArchive> archive_;
    size_t cap_;
    size_t budget_;
};

}  // namespace formats
