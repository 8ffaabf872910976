/*
 * Thin wrappers that keep a file private to its owner: the write hands mode 0600 to the shared
 * atomic writer, the read answers failure with an empty optional, and the unique-file helper turns
 * errno into an exception.
 */
#include "foundation/secure_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/replacing_file.h"

namespace kes {

namespace {
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& p, int err) {
    throw std::runtime_error(what + " " + p.string() + ": " + std::strerror(err));
}
}  // namespace

void WriteFileAtomicOwnerOnly(const std::filesystem::path& target, std::string_view data) {
    WriteFileAtomically(target, data, 0600);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file gives an empty string; a failed open or a read error gives nullopt.
    if (in.bad()) return std::nullopt;
    return s;
}

std::filesystem::path CreateUniqueOwnerOnlyFile(const std::filesystem::path& dir, const std::string& stem) {
    std::string tmpl = (dir / (stem + "XXXXXX")).string();
    // mkstemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) Fail("Cannot create a file in", dir, errno);
    ::close(fd);
    return std::filesystem::path(buf.data());
}

}  // namespace kes
