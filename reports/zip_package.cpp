/*
 * Builds a ZIP archive in a temporary file and moves it to the target at the end. Two members
 * share that file: zip_ writes the entries, file_ holds the name and does the replacing. Entries
 * are added one after another, each opened, filled and closed within AddFile or AddSpooled. Commit
 * must close zip_ before file_ commits; Discard closes both without replacing the target.
 */
#include "reports/zip_package.h"

#include <minizip/zip.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "platform/replacing_file.h"
#include "reports/deflate_spool.h"
#include "reports/export_error.h"

namespace kes {

namespace {

// The 32-bit size fields of a ZIP header use this value as the mark for zip64, so a size equal to
// it needs zip64 too.
constexpr std::uint64_t kZip64Limit = 0xFFFFFFFFull;

zip_fileinfo fileInfoNow() {
    zip_fileinfo zi{};
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    zi.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    zi.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    zi.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    zi.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    // minizip counts months from 0 as tm does, but takes the full year, hence the 1900 below.
    zi.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    zi.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
    return zi;
}

}  // namespace

TZipPackage::TZipPackage(const std::filesystem::path& target) : target_(target) {
    try {
        file_ = std::make_unique<TReplacingFile>(target_);
    } catch (const std::system_error& e) {
        ThrowExportError(target_, e.code().value());
    }
    // minizip writes through its own handle on the temporary file; the replacing file keeps
    // the name reserved and puts it in place.
    zip_ = zipOpen64(file_->TempPath().c_str(), APPEND_STATUS_CREATE);
    if (!zip_) {
        // errno is saved first because Discard may change it. The destructor does not run when a
        // constructor throws, so the temporary file is dropped here.
        int err = errno;
        file_->Discard();
        ThrowExportError(target_, err);
    }
}

TZipPackage::~TZipPackage() {
    Discard();
}

void TZipPackage::check(int ret, const char* what) {
    if (ret == ZIP_OK) return;
    int err = ret == ZIP_ERRNO ? errno : 0;
    ThrowExportError(target_, err, err ? std::string() : std::string(what));
}

void TZipPackage::AddFile(std::string_view name, std::string_view data) {
    zip_fileinfo zi = fileInfoNow();
    // Decided before writing because the local header, with or without zip64 room, precedes the
    // data.
    int zip64 = data.size() >= kZip64Limit ? 1 : 0;
    std::string n(name);
    check(zipOpenNewFileInZip4_64(zip_, n.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level_,
                                  0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64),
          "cannot add a part");
    while (!data.empty()) {
        // minizip takes a 32-bit length, so data goes in pieces of at most 1 GiB: 2.5 GiB makes
        // three. Empty data skips the loop and gives an empty entry.
        unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(data.size(), 1u << 30));
        check(zipWriteInFileInZip(zip_, data.data(), chunk), "cannot write a part");
        data.remove_prefix(chunk);
    }
    check(zipCloseFileInZip(zip_), "cannot end a part");
}

void TZipPackage::AddSpooled(std::string_view name, std::string_view head, TDeflateSpool& spool) {
    // Must come before the sizes are read for the zip64 choice.
    spool.Finish();
    zip_fileinfo zi = fileInfoNow();
    // Sizes are known now: the local header gets zip64 room only when they need it (the
    // head adds at most a few hundred bytes, compressed or not).
    bool zip64 = spool.UncompressedSize() + head.size() + 1024 >= kZip64Limit ||
                 spool.CompressedSize() + head.size() + 1024 >= kZip64Limit;
    std::string n(name);
    check(zipOpenNewFileInZip4_64(zip_, n.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level_,
                                  1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, zip64 ? 1 : 0),
          "cannot add a part");
    spool.Emit(head, [&](const void* p, std::size_t len) {
        check(zipWriteInFileInZip(zip_, p, static_cast<unsigned>(len)), "cannot write a part");
    });
    // The entry was opened raw, so minizip stores the bytes as they come and cannot work out size
    // and checksum itself. Both must describe the whole uncompressed part, head included, so they
    // are read after Emit.
    check(zipCloseFileInZipRaw64(zip_, spool.UncompressedSize(), spool.Crc32()), "cannot end a part");
}

void TZipPackage::Commit() {
    if (!zip_) ThrowExportError(target_, 0, "the package is closed");
    int ret = zipClose(zip_, nullptr);
    int err = errno;
    // zipClose frees the handle even when it fails; clearing it keeps Discard from closing it
    // again and makes a second Commit throw.
    zip_ = nullptr;
    if (ret != ZIP_OK) {
        file_->Discard();
        ThrowExportError(target_, ret == ZIP_ERRNO ? err : 0,
                         ret == ZIP_ERRNO ? "" : "cannot end the archive");
    }
    try {
        file_->Commit();
    } catch (const std::system_error& e) {
        ThrowExportError(target_, e.code().value());
    }
}

void TZipPackage::Discard() {
    if (zip_) {
        // Closing is how minizip frees its handle; the result is ignored because the file is
        // dropped. After a successful Commit neither branch acts, so the destructor can call this
        // every time.
        zipClose(zip_, nullptr);
        zip_ = nullptr;
    }
    if (file_ && !file_->Committed()) file_->Discard();
}

}  // namespace kes
