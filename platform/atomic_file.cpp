/*
 * Replaces a file by writing a hidden temporary file in the same folder, flushing it with fsync
 * and renaming it over the target, so whoever opens the target finds the old content or the new,
 * not a mix. Failures throw std::system_error.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace kes {

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    auto fail = [&](const char* what, int err) {
        throw std::system_error(err, std::generic_category(), std::string(what) + " " + file.string());
    };
    auto dir = file.parent_path();
    if (dir.empty()) dir = ".";
    // For "a/b.conf" the pattern is "a/.b.conf.XXXXXX". The same folder matters because rename
    // cannot cross file systems. mkostemp fills in the X's in place, hence the writable,
    // zero-terminated copy.
    std::string pattern = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create", errno);
    auto abandon = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(name.data());
        fail(what, err);
    };
    if (::fchmod(fd, mode) != 0) abandon("cannot set permissions of");
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon("cannot write");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(name.data());
        fail("cannot write", err);
    }
    if (::rename(name.data(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(name.data());
        fail("cannot replace", err);
    }
}

}  // namespace kes
