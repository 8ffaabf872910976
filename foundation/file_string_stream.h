#pragma once
// TFileStringStream: writes texts to a file as UTF-8, the files the user opens in
// spreadsheets and editors start with a byte-order mark.
//
// A created file never replaces an existing one half-written: the texts go to a uniquely
// named temporary file in the same folder, which Close() flushes, syncs and renames over the
// target. The destructor closes too, unless it runs because an exception is unwinding, in
// which case the temporary file is dropped and the old file stays as it was.
//
// Errors (cannot create, cannot write, cannot replace) throw std::system_error naming the file.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace kes {

class TReplacingFile;

enum class TFileOpenMode {
    CreateWithBOM,  // create or replace; starts with the UTF-8 byte-order mark
    Create,         // create or replace; no byte-order mark (formats that fix their encoding)
    Append,         // append to the file, creating it when missing; written in place
};

// The text with every byte that is not part of a valid UTF-8 sequence replaced by "?".
inline std::string ToValidUTF8(std::string_view str) {
    return RepairUtf8(str, "?");
}

class TFileStringStream {
public:
    // ownerOnly: the file is made readable by the owner only (files that can hold secrets);
    // otherwise a new file gets the usual permissions and a replaced one keeps its own.
    explicit TFileStringStream(const std::filesystem::path& fileName,
                               TFileOpenMode mode = TFileOpenMode::CreateWithBOM, bool ownerOnly = false);
    virtual ~TFileStringStream();
    TFileStringStream(const TFileStringStream&) = delete;
    TFileStringStream& operator=(const TFileStringStream&) = delete;

    // Bytes that are not valid UTF-8 are written as "?".
    void WriteString(std::string_view str);
    void WriteLine(std::string_view str);  // str + CR LF

    // Finishes the file: flushes it and, for a created file, puts it in place. Idempotent.
    void Close();
    // Drops what was written; a replaced file stays as it was. Idempotent.
    void Discard();

    const std::filesystem::path& FileName() const { return fileName_; }

private:
    void writeRaw(std::string_view bytes);
    void flushBuffer();
    [[noreturn]] void fail(const char* what, int err);

    std::filesystem::path fileName_;
    std::unique_ptr<TReplacingFile> replacing_;  // created files
    std::FILE* file_ = nullptr;                  // appended files, written in place
    std::string buffer_;
    bool open_ = false;
    int uncaught_ = 0;
};

}  // namespace kes
