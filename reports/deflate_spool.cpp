/*
 * Compresses written text in chunks into a nameless temporary file, then sends out a separately
 * compressed head followed by the stored bytes. Text gathers in a pending buffer, and each flush
 * updates the checksum and the sizes and passes the buffer through deflate to the file. Emit
 * finishes the body first, since the checksum and length of the whole are worked out from the
 * body's final values.
 */
#include "reports/deflate_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "reports/export_error.h"

namespace kes {

namespace {

int openAnonymous(const std::filesystem::path& folder) {
    auto dir = folder.empty() ? std::filesystem::path(".") : folder;
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // These errors can mean that O_TMPFILE itself is not supported, so the named file below is
    // tried; any other error is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL) return -1;
#endif
    // File systems without O_TMPFILE: a unique name, removed at once.
    static thread_local std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = dir / (".kes-spool-" + std::to_string(rng()) + ".tmp");
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::unlink(p.c_str());
            return fd;
        }
        // O_EXCL refuses a name already in use, and only that case is worth another random name.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

TDeflateSpool::TDeflateSpool(const std::filesystem::path& folder, const std::filesystem::path& reportAs,
                             int level)
    : reportAs_(reportAs), level_(level) {
    fd_ = openAnonymous(folder);
    if (fd_ < 0) ThrowExportError(reportAs_, errno);
    // Negative window bits give raw deflate without header or trailer, which lets the head's
    // blocks be joined in front of the body's.
    if (deflateInit2(&zs_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor is closed by
        // hand.
        fd_ = -1;
        ThrowExportError(reportAs_, 0, "compression failed to start");
    }
    zsInit_ = true;
    crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
    // Write appends before it compares with kChunk, so the buffer can pass 262144 bytes; the extra
    // 4096 spare a reallocation when the last piece is small.
    pending_.reserve(kChunk + 4096);
    out_.resize(kChunk);
}

TDeflateSpool::~TDeflateSpool() {
    if (zsInit_) deflateEnd(&zs_);
    if (fd_ >= 0) ::close(fd_);
}

void TDeflateSpool::writeOut(const unsigned char* data, std::size_t n) {
    compressed_ += n;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            ThrowExportError(reportAs_, errno);
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

void TDeflateSpool::flushPending(bool finish) {
    crc_ = static_cast<std::uint32_t>(
        crc32_z(crc_, reinterpret_cast<const Bytef*>(pending_.data()), pending_.size()));
    size_ += pending_.size();
    zs_.next_in = reinterpret_cast<Bytef*>(pending_.data());
    zs_.avail_in = static_cast<uInt>(pending_.size());
    int ret;
    do {
        zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
        zs_.avail_out = static_cast<uInt>(out_.size());
        ret = deflate(&zs_, finish ? Z_FINISH : Z_NO_FLUSH);
        if (ret == Z_STREAM_ERROR) ThrowExportError(reportAs_, 0, "compression failed");
        writeOut(reinterpret_cast<const unsigned char*>(out_.data()), out_.size() - zs_.avail_out);
    } while (zs_.avail_out == 0 || (finish && ret != Z_STREAM_END));
    pending_.clear();
}

void TDeflateSpool::Finish() {
    if (finished_) return;
    flushPending(true);
    finished_ = true;
}

void TDeflateSpool::Emit(std::string_view head, const std::function<void(const void*, std::size_t)>& sink) {
    Finish();
    // The head: its own stream, ended by a sync flush so the body's blocks follow on a byte
    // boundary.
    z_stream hs{};
    if (deflateInit2(&hs, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        ThrowExportError(reportAs_, 0, "compression failed to start");
    // The 64 spare bytes leave room for the marker that the sync flush adds.
    std::string headOut(deflateBound(&hs, head.size()) + 64, '\0');
    hs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.data()));
    hs.avail_in = static_cast<uInt>(head.size());
    hs.next_out = reinterpret_cast<Bytef*>(headOut.data());
    hs.avail_out = static_cast<uInt>(headOut.size());
    // Z_SYNC_FLUSH, unlike Z_FINISH, marks no block as the last, so a decoder reads on into the
    // body.
    int ret = deflate(&hs, Z_SYNC_FLUSH);
    std::size_t headLen = headOut.size() - hs.avail_out;
    deflateEnd(&hs);
    if (ret != Z_OK || hs.avail_in != 0) ThrowExportError(reportAs_, 0, "compression failed");
    std::uint32_t headCrc = static_cast<std::uint32_t>(
        crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(head.data()), head.size()));
    // Must come before size_ grows: combining needs the length of the second part, the body alone.
    // With a head of 300 bytes and a body of 1000, 1000 is passed here and size_ then becomes
    // 1300.
    crc_ = static_cast<std::uint32_t>(crc32_combine64(headCrc, crc_, static_cast<z_off64_t>(size_)));
    size_ += head.size();
    compressed_ += headLen;
    sink(headOut.data(), headLen);

    // The writes left the file position at the end, so reading starts with a rewind.
    if (::lseek(fd_, 0, SEEK_SET) < 0) ThrowExportError(reportAs_, errno);
    for (;;) {
        ssize_t r = ::read(fd_, out_.data(), out_.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            ThrowExportError(reportAs_, errno);
        }
        if (r == 0) break;
        sink(out_.data(), static_cast<std::size_t>(r));
    }
}

}  // namespace kes
