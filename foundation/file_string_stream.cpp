#include "foundation/file_string_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

namespace kes {

namespace {

// umask() both reads and sets the mask, which races with other threads; the kernel reports
// it read-only in /proc/self/status.
mode_t currentUmask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (...) {
                break;
            }
        }
    }
    return 022;
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t validSequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(k) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    if (c == 0xED && b(1) > 0x9F) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) > 0x8F) return 0;
    return n;
}

}  // namespace

std::string ToValidUTF8(std::string_view str) {
    std::string out;
    out.reserve(str.size());
    for (std::size_t i = 0; i < str.size();) {
        std::size_t n = validSequence(str, i);
        if (n == 0) {
            out += '?';
            ++i;
        } else {
            out.append(str.substr(i, n));
            i += n;
        }
    }
    return out;
}

TFileStringStream::TFileStringStream(const std::filesystem::path& fileName, TFileOpenMode mode, bool ownerOnly)
    : fileName_(fileName), uncaught_(std::uncaught_exceptions()) {
    if (mode == TFileOpenMode::Append) {
        int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd < 0) fail("cannot open", errno);
        file_ = ::fdopen(fd, "ab");
        if (!file_) {
            int err = errno;
            ::close(fd);
            fail("cannot open", err);
        }
        return;
    }

    auto dir = fileName.parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / ("." + fileName.filename().string() + ".XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) fail("cannot create", errno);
    tempName_ = buf.data();

    mode_t perms = 0600;
    if (!ownerOnly) {
        struct stat st {};
        perms = ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    }
    ::fchmod(fd, perms);

    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        int err = errno;
        ::close(fd);
        ::unlink(tempName_.c_str());
        fail("cannot create", err);
    }
    if (mode == TFileOpenMode::CreateWithBOM) writeRaw("\xEF\xBB\xBF");
}

TFileStringStream::~TFileStringStream() {
    if (!file_) return;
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

void TFileStringStream::WriteString(std::string_view str) {
    if (!file_) throw std::logic_error("TFileStringStream: write after close");
    if (str.empty()) return;
    // Valid text goes out as it is; a stray byte becomes "?", as a character the file's
    // encoding cannot hold would.
    std::string fixed;
    for (std::size_t i = 0; i < str.size();) {
        std::size_t n = validSequence(str, i);
        if (n == 0) {
            fixed = ToValidUTF8(str);
            str = fixed;
            break;
        }
        i += n;
    }
    if (std::fwrite(str.data(), 1, str.size(), file_) != str.size()) fail("cannot write", errno);
}

void TFileStringStream::writeRaw(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("cannot write", errno);
}

void TFileStringStream::WriteLine(std::string_view str) {
    WriteString(str);
    WriteString("\r\n");
}

void TFileStringStream::Close() {
    if (!file_) return;
    std::FILE* f = file_;
    file_ = nullptr;
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    if (!err && !tempName_.empty() && ::fsync(::fileno(f)) != 0) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    if (err) {
        if (!tempName_.empty()) ::unlink(tempName_.c_str());
        fail("cannot write", err);
    }
    if (!tempName_.empty()) {
        if (::rename(tempName_.c_str(), fileName_.c_str()) != 0) {
            err = errno;
            ::unlink(tempName_.c_str());
            fail("cannot replace", err);
        }
        tempName_.clear();
    }
}

void TFileStringStream::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempName_.empty()) {
        ::unlink(tempName_.c_str());
        tempName_.clear();
    }
}

void TFileStringStream::fail(const char* what, int err) {
    throw std::system_error(err, std::generic_category(), std::string(what) + " " + fileName_.string());
}

}  // namespace kes
