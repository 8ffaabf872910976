/*
 * Collects text in buffer_ and passes it on in large pieces, to a TReplacingFile for created files
 * or to a C stream for appended ones. Of replacing_ and file_ just one is set while the stream is
 * open, and flushBuffer and Close choose their path by it. Write errors can therefore surface in a
 * later write or in Close, not at the call that supplied the text.
 */
#include "foundation/file_string_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/replacing_file.h"
#include "platform/utf8.h"

namespace kes {

TFileStringStream::TFileStringStream(const std::filesystem::path& fileName, TFileOpenMode mode,
                                     bool ownerOnly)
    : fileName_(fileName), uncaught_(std::uncaught_exceptions()) {
    if (mode == TFileOpenMode::Append) {
        int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd < 0) fail("cannot open", errno);
        file_ = ::fdopen(fd, "ab");
        if (!file_) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            ::close(fd);
            fail("cannot open", err);
        }
    } else {
        replacing_ = std::make_unique<TReplacingFile>(fileName, ownerOnly ? 0600 : 0666, ownerOnly);
    }
    open_ = true;
    if (mode == TFileOpenMode::CreateWithBOM) writeRaw("\xEF\xBB\xBF");
}

TFileStringStream::~TFileStringStream() {
    if (!open_) return;
    // Compared with the count at construction, not with zero: a stream created during an
    // unwinding, with a count of 1, and destroyed at 1 still closes normally.
    if (std::uncaught_exceptions() > uncaught_) {
        Discard();
        return;
    }
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; callers that care call Close() themselves.
        Discard();
    }
}

// Each call is checked on its own, so a multi-byte character must not be split between two calls:
// both halves would be taken for stray bytes.
void TFileStringStream::WriteString(std::string_view str) {
    if (!open_) throw std::logic_error("TFileStringStream: write after close");
    if (str.empty()) return;
    // Valid text goes out as it is; a stray byte becomes "?", as a character the file's
    // encoding cannot hold would.
    if (IsValidUtf8(str))
        writeRaw(str);
    else
        writeRaw(ToValidUTF8(str));
}

void TFileStringStream::writeRaw(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= 64 * 1024) flushBuffer();
}

void TFileStringStream::flushBuffer() {
    if (buffer_.empty()) return;
    if (replacing_) {
        replacing_->Write(buffer_);
    } else if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        fail("cannot write", errno);
    }
    buffer_.clear();
}

void TFileStringStream::WriteLine(std::string_view str) {
    WriteString(str);
    writeRaw("\r\n");
}

void TFileStringStream::Close() {
    if (!open_) return;
    // Cleared before anything can throw, so the destructor does not try again after a failed
    // Close.
    open_ = false;
    try {
        flushBuffer();
    } catch (...) {
        Discard();
        throw;
    }
    if (replacing_) {
        replacing_->Commit();  // removes its temporary file itself on failure
        replacing_.reset();
        return;
    }
    // fclose releases the stream even when it fails, so file_ is given up first and Discard cannot
    // close it twice.
    std::FILE* f = file_;
    file_ = nullptr;
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    // The first error is kept, as it is nearer to the cause.
    if (std::fclose(f) != 0 && !err) err = errno;
    if (err) fail("cannot write", err);
}

// For an appended file this drops just the text still in buffer_; what flushBuffer has already
// passed on stays in the file.
void TFileStringStream::Discard() {
    open_ = false;
    buffer_.clear();
    replacing_.reset();  // an uncommitted replacement removes its temporary file
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void TFileStringStream::fail(const char* what, int err) {
    throw std::system_error(err, std::generic_category(), std::string(what) + " " + fileName_.string());
}

}  // namespace kes
