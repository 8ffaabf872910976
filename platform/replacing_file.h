#pragma once
// Writing a file so that the old one stays intact until the new one is complete: the text
// goes to a temporary file beside the target, and Commit() flushes it to disk and renames it
// over the target in one step. Dropped without Commit() (an error, a cancel), the temporary
// file is removed and the target is untouched.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kes {

class TReplacingFile {
public:
    // Creates the temporary file; throws std::system_error when the folder is not writable.
    // A new target gets `mode` (less the umask); an existing one keeps its permissions,
    // unless forceMode, which gives the file exactly `mode` (owner-only files).
    explicit TReplacingFile(std::filesystem::path target, mode_t mode = 0666, bool forceMode = false);
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // Throws std::system_error on a write error.
    void Write(std::string_view data);
    // Flushes, syncs and renames over the target; throws std::system_error on failure (the
    // temporary file is then removed). Once only.
    void Commit();
    // Removes the temporary file now; the target is untouched.
    void Discard();
    // Flushes, syncs and closes the temporary file, keeping it for a later Commit (which then
    // only renames): many finished files need not hold a descriptor each. Throws
    // std::system_error on failure (the temporary file is then removed).
    void FinishWriting();
    // Changes the name Commit gives the file, before Commit; the new target must be in the
    // same folder as the old (the temporary file is there).
    void Retarget(std::filesystem::path target);

    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& TempPath() const { return temp_; }
    bool Committed() const { return committed_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool committed_ = false;
    bool finished_ = false;  // written and closed, not yet renamed
};

// The whole content in one call.
void WriteFileReplacing(const std::filesystem::path& target, std::string_view content, mode_t mode = 0666);

// The whole content, and the file gets exactly `mode` (owner-only by default).
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode = 0600);

}  // namespace kes
