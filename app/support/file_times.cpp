#include "support/file_times.h"

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

std::error_code copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifndef _WIN32
    struct stat source {};
    if (::stat(from.c_str(), &source) != 0) return {errno, std::generic_category()};
#ifdef __APPLE__
    const struct timespec times[2] = {source.st_atimespec, source.st_mtimespec};
#else
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
#endif
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) return {errno, std::generic_category()};
    return {};
#else
    std::error_code ec;
    const auto when = std::filesystem::last_write_time(from, ec);
    if (!ec) std::filesystem::last_write_time(to, when, ec);
    return ec;
#endif
}
