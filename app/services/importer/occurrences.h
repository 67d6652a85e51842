// Internal to services/importer/: for its own files (and their unit tests) only.
// Counting repeats within one import: how many earlier rows of the run had the same
// identity (date, money, description and reference), which numbers identical rows so that
// each gets a fingerprint of its own. Exports importer::detail::Occurrences, kept by a
// 64-bit digest of the identity so that a file of millions of rows costs eight bytes a row.
// One per run; not shared across threads.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace importer::detail {

// How many times each row identity has been seen in this run, kept by a 64-bit digest of
// the identity: eight bytes a slot (sized once from the rows expected) rather than a
// string apiece, and a count only for identities seen more than once. Two identities
// sharing a digest (about one chance in ten million for a million rows) would only number
// a row's repeats from the wrong start, which changes its fingerprint; it is still imported.
class Occurrences {
public:
    void expect(size_t rows) {
        if (rows * 4 / 3 > keys_.size()) rehash(rows * 4 / 3 + 1);
    }

    // The number of earlier calls with the same identity.
    int next(std::string_view identity) {
        uint64_t key = std::hash<std::string_view>{}(identity);
        if (key == 0) key = 1;  // 0 marks a free slot
        if ((used_ + 1) * 4 > keys_.size() * 3) rehash(std::max<size_t>(keys_.size() * 2, 1024));
        const size_t at = slot(key);
        if (keys_[at] == 0) {
            keys_[at] = key;
            ++used_;
            return 0;
        }
        return static_cast<int>(++repeats_[key]);
    }

private:
    size_t slot(uint64_t key) const {
        size_t at = static_cast<size_t>((static_cast<unsigned __int128>(key) * keys_.size()) >> 64);
        while (keys_[at] != 0 && keys_[at] != key)
            if (++at == keys_.size()) at = 0;
        return at;
    }
    void rehash(size_t slots) {
        std::vector<uint64_t> keys(slots);
        keys.swap(keys_);
        for (uint64_t key : keys)
            if (key != 0) keys_[slot(key)] = key;
    }

    std::vector<uint64_t> keys_;
    std::unordered_map<uint64_t, uint32_t> repeats_;  // sightings after the first
    size_t used_ = 0;
};

}  // namespace importer::detail
