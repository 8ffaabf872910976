#pragma once
// TZipPackage: a ZIP archive (minizip) written to a temporary file beside its target and put
// in place only by Commit, so a failed or cancelled export never leaves a partial file under
// the final name. Zip64 records are used where an entry or the archive needs them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kes {

class TReplacingFile;
class TDeflateSpool;

class TZipPackage {
public:
    // Throws EExportError when the target's folder takes no file.
    explicit TZipPackage(const std::filesystem::path& target);
    ~TZipPackage();
    TZipPackage(const TZipPackage&) = delete;
    TZipPackage& operator=(const TZipPackage&) = delete;

    // A small part, compressed here.
    void AddFile(std::string_view name, std::string_view data);
    // A part whose body the spool compressed already, with its head in front.
    void AddSpooled(std::string_view name, std::string_view head, TDeflateSpool& spool);
    // Ends the archive and renames it over the target. Throws EExportError.
    void Commit();
    // Drops the archive; the target stays as it was.
    void Discard();

    const std::filesystem::path& Target() const { return target_; }
    int CompressionLevel() const { return level_; }

private:
    void check(int ret, const char* what);

    std::filesystem::path target_;
    std::unique_ptr<TReplacingFile> file_;
    void* zip_ = nullptr;
    int level_ = 1;
};

}  // namespace kes
