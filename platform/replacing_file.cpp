/*
 * Writes new content into a hidden temporary file beside the target and renames it into place. The
 * constructor settles the final path and permissions and opens the temporary file, Write fills it,
 * and Commit calls FinishWriting unless that was done before, then renames. The descriptor,
 * finished_ and committed_ together record how far the object has come and decide which calls are
 * still accepted. Discard serves both the failure paths and the destructor.
 */
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace kes {

namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 rng(std::random_device{}());
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    // sizeof counts the closing NUL, so subtracting 1 leaves the 36 usable characters.
    for (int i = 0; i < 8; ++i) s += digits[rng() % (sizeof digits - 1)];
    return s;
}

}  // namespace

TReplacingFile::TReplacingFile(std::filesystem::path target, mode_t mode, bool forceMode) {
    std::error_code ec;
    // Replace what a symbolic link points at, not the link.
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::canonical(target, ec);
        if (!ec) target = resolved;
    }
    target_ = std::move(target);
    struct stat st {};
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw std::system_error(EISDIR, std::generic_category(), target_.string());
    auto dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The folder must be the target's own, since rename cannot cross file systems; a/page.html
        // gives a name like a/.page.html.k3x9q0ab.part.
        auto candidate = dir / ("." + target_.filename().string() + "." + randomSuffix() + ".part");
        // O_EXCL makes a taken name fail with EEXIST instead of opening someone else's file, and
        // the loop tries another suffix. Where fchmod sets the permissions below, the file starts
        // as 0600; otherwise open applies the umask, so 0666 under umask 022 becomes 0644.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        exists || forceMode ? 0600 : mode);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = std::move(candidate);
            if (forceMode)
                ::fchmod(fd_, mode);
            else if (exists)
                ::fchmod(fd_, st.st_mode & 07777);
            return;
        }
        if (errno != EEXIST) throwErrno(candidate.string());
    }
    throw std::system_error(EEXIST, std::generic_category(), target_.string());
}

TReplacingFile::~TReplacingFile() {
    if (!committed_) Discard();
}

void TReplacingFile::Write(std::string_view data) {
    if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), target_.string());
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(temp_.string());
        }
        // A write may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TReplacingFile::FinishWriting() {
    if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), target_.string());
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        int err = errno;
        fd_ = -1;
        Discard();
        throw std::system_error(err, std::generic_category(), temp_.string());
    }
    fd_ = -1;
    finished_ = true;
}

void TReplacingFile::Retarget(std::filesystem::path target) {
    // Parents are compared as written: going from a to ./b is refused, though both lie in the
    // current folder.
    if (target.parent_path() != target_.parent_path())
        throw std::system_error(EXDEV, std::generic_category(), target.string());
    target_ = std::move(target);
}

void TReplacingFile::Commit() {
    // Either an open or a finished file will do; after Discard it is neither, and the call throws.
    if (committed_ || (fd_ < 0 && !finished_))
        throw std::system_error(EBADF, std::generic_category(), target_.string());
    if (!finished_) FinishWriting();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        Discard();
        throw std::system_error(err, std::generic_category(), target_.string());
    }
    // The temporary name is gone after the rename, so this mark keeps Discard from unlinking it.
    committed_ = true;
    // Make the rename itself durable.
    auto dir = target_.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void TReplacingFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    finished_ = false;
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

void WriteFileReplacing(const std::filesystem::path& target, std::string_view content, mode_t mode) {
    TReplacingFile f(target, mode);
    f.Write(content);
    f.Commit();
}

void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
    TReplacingFile f(file, mode, true);
    f.Write(bytes);
    f.Commit();
}

}  // namespace kes
