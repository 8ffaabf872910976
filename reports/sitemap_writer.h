#pragma once
// TSitemapWriter: XML sitemaps of the sitemap protocol 0.9, for pages or with the image
// extension 1.1. URLs are added one by one and written at once, so any number fits in the
// memory of one buffer. Files hold at most 50,000 URLs and 50 MB (the protocol's limits,
// whatever smaller count the user set); more URLs give numbered files "sitemap1.xml", ...
// beside the chosen file and an index "sitemap.xml" naming them.
//
// Every file is written under a temporary name. Prepare ends them and tells which existing files
// their final names would replace; Commit gives them those names. Between the two the caller
// may ask the user once about exactly those files. A declined question, an error or a writer
// dropped without Commit leaves every existing file as it was and no partial file under a
// final name.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

class TReplacingFile;

enum TSitemapMode : std::uint8_t { smPages = 0, smImages = 1 };

struct TSitemapImage {
    std::string URL;
    std::string Title;
};

// Whether the existing files a run would replace may be replaced: asked once, with every such
// file, and only when there is at least one.
using TConfirmOverwrite = std::function<bool(const std::vector<std::filesystem::path>& replaced)>;

inline constexpr int kSitemapMaxURLs = 50000;
inline constexpr std::uint64_t kSitemapMaxBytes = 50ull * 1024 * 1024;

struct TSitemapOptions {
    TSitemapMode Mode = smPages;
    std::filesystem::path FileName;  // the file the user chose
    int URLsPerFile = 0;             // the setting; 0 (or above the protocol's limit) means the limit
    std::uint64_t MaxFileBytes = kSitemapMaxBytes;  // lowered by tests only
    std::string SiteRoot;                           // "https://host/": the index names the files under it
    std::string HomeURL;                            // the product's address in the header comment
    TConfirmOverwrite ConfirmOverwrite;             // none: files are replaced
    std::time_t Now = 0;                            // the time written where pages have none; 0: the clock
};

struct TSitemapResult {
    enum TStatus { Written, NothingToExport, Declined } Status = NothingToExport;
    std::vector<std::filesystem::path> Files;  // in order; one: the chosen file
    std::filesystem::path Index;               // empty with one file
    std::int64_t URLs = 0;
    std::int64_t Skipped = 0;  // URLs longer than the protocol allows (2,048 characters)
    // The existing files among Files and Index, which Commit replaces; in that order.
    std::vector<std::filesystem::path> Replaced;
};

class TSitemapWriter {
public:
    explicit TSitemapWriter(TSitemapOptions options);
    ~TSitemapWriter();
    TSitemapWriter(const TSitemapWriter&) = delete;
    TSitemapWriter& operator=(const TSitemapWriter&) = delete;

    // One page: its full URL, its Last-Modified time (days since 1899-12-30 in UTC, 0 or
    // below when unknown) and its URL level. Images are written in images mode only. A URL
    // longer than the protocol allows is left out (counted in Skipped), as is such an image.
    // Throws EExportError.
    void Add(std::string_view url, double lastModified, int level,
             std::span<const TSitemapImage> images = {});
    // Ends the files under their temporary names: Written with the names they take and the
    // files those replace, or NothingToExport when no URL was added. Throws EExportError.
    TSitemapResult Prepare();
    // Gives the prepared files their names, the numbered files first and the index last, so an
    // index never names a missing file. Throws EExportError.
    void Commit();
    // Prepare, the question (when the options have one and a file would be replaced), Commit.
    TSitemapResult Finish();
    // Drops the files not yet committed; every existing file stays as it was.
    void Discard();

    TSitemapMode Mode() const { return opt_.Mode; }

    // The URL as a sitemap holds it: an international host in its ASCII (punycode) form, then
    // everything outside printable ASCII percent-encoded and the XML characters escaped.
    static void AppendLoc(std::string& out, std::string_view url);

    // "YYYY-MM-DDThh:mm:ss+00:00".
    static std::string W3CTime(std::time_t t);
    // Days since 1899-12-30 (UTC) as a time; false when out of the range years 1 .. 9999.
    static bool DateTimeToTime(double dateTime, std::time_t& t);

private:
    void startFile();
    void endFile();
    void flush();
    void appendURL(std::string& out, double lastModified, int level, std::span<const TSitemapImage> images);

    TSitemapOptions opt_;
    int maxURLs_;
    std::filesystem::path folder_;
    std::string header_;
    std::string nowText_;
    std::vector<std::unique_ptr<TReplacingFile>> files_;
    std::string buffer_;
    std::string entry_;
    std::string loc_;
    std::uint64_t fileBytes_ = 0;
    int fileURLs_ = 0;
    std::int64_t urls_ = 0;
    std::int64_t skipped_ = 0;
    std::unique_ptr<TReplacingFile> index_;
    bool open_ = false;
    bool prepared_ = false;
};

}  // namespace kes
