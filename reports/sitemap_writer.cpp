/*
 * Streams sitemap entries into one or more size-limited files and puts them in place as a separate
 * last step. Add builds an entry and opens or closes files as the limits demand, Prepare closes
 * the last file, settles the final names and writes an index when there are several, and Commit or
 * Discard ends the job; Finish runs the whole sequence. Text collects in buffer_ and belongs to
 * the newest file, so a file has to be flushed before the next one starts. loc_ is shared scratch
 * space for addresses.
 */
#include "reports/sitemap_writer.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "foundation/url_functions.h"
#include "platform/replacing_file.h"
#include "reports/export_error.h"
#include "reports/xml_text.h"

namespace kes {

namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
constexpr std::string_view kPagesOpen =
    "<urlset xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
    "xsi:schemaLocation=\"http://www.sitemaps.org/schemas/sitemap/0.9 "
    "http://www.sitemaps.org/schemas/sitemap/0.9/sitemap.xsd\">";
constexpr std::string_view kImagesOpen =
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
    "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\">";
// Starts with the line break because entries begin with one and do not end with one.
constexpr std::string_view kClose = "\r\n</urlset>";
constexpr std::size_t kBufferBytes = 1 << 18;
constexpr std::size_t kMaxLocChars = 2048;

constexpr const char* kPriority[] = {"1.0", "0.9", "0.8", "0.7", "0.6", "0.5",
                                     "0.4", "0.3", "0.2", "0.1", "0.0"};

// Right for 0 to 99 only; larger values would leave the digits.
void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

std::filesystem::path partPath(const std::filesystem::path& folder, std::size_t i) {
    return folder / ("sitemap" + std::to_string(i) + ".xml");
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    // A bare file name has no parent, so the current folder stands in.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

void TSitemapWriter::AppendLoc(std::string& out, std::string_view url) {
    auto scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        std::size_t hostStart = scheme + 3;
        std::size_t hostEnd = url.find_first_of(":/?#", hostStart);
        if (hostEnd == std::string_view::npos) hostEnd = url.size();
        std::string_view host = url.substr(hostStart, hostEnd - hostStart);
        bool ascii = true;
        for (unsigned char c : host) ascii = ascii && c < 0x80;
        if (!ascii) {
            try {
                // Converted before anything is appended, so a failure leaves out untouched and the
                // whole address is written once by the last line.
                std::string asciiHost = IDNToASCII(host);
                AppendXmlURL(out, url.substr(0, hostStart));
                AppendXmlURL(out, asciiHost);
                AppendXmlURL(out, url.substr(hostEnd));
                return;
            } catch (const EIDNError&) {
                // Not a valid international name: percent-encoded like the rest.
            }
        }
    }
    AppendXmlURL(out, url);
}

std::string TSitemapWriter::W3CTime(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The template supplies the separators and the zero offset, which fits because gmtime_r gives
    // UTC; only the digits are overwritten, and 25 characters are returned.
    char buf[32] = "0000-00-00T00:00:00+00:00";
    int year = tm.tm_year + 1900;
    buf[0] = static_cast<char>('0' + year / 1000 % 10);
    buf[1] = static_cast<char>('0' + year / 100 % 10);
    put2(buf + 2, year % 100);
    put2(buf + 5, tm.tm_mon + 1);
    put2(buf + 8, tm.tm_mday);
    put2(buf + 11, tm.tm_hour);
    put2(buf + 14, tm.tm_min);
    put2(buf + 17, tm.tm_sec);
    return std::string(buf, 25);
}

bool TSitemapWriter::DateTimeToTime(double dateTime, std::time_t& t) {
    // Days 25569 is 1970-01-01; -693593 is year 1, 2958465 the end of year 9999.
    if (!std::isfinite(dateTime) || dateTime <= 0 || dateTime < -693593.0 || dateTime >= 2958466.0)
        return false;
    // A day has 86400 seconds: 25570.5 is 1.5 days past the base, or 129600, which is noon on
    // 1970-01-02.
    t = static_cast<std::time_t>(std::llround((dateTime - 25569.0) * 86400.0));
    return true;
}

TSitemapWriter::TSitemapWriter(TSitemapOptions options) : opt_(std::move(options)) {
    maxURLs_ =
        opt_.URLsPerFile > 0 && opt_.URLsPerFile < kSitemapMaxURLs ? opt_.URLsPerFile : kSitemapMaxURLs;
    if (opt_.MaxFileBytes == 0 || opt_.MaxFileBytes > kSitemapMaxBytes) opt_.MaxFileBytes = kSitemapMaxBytes;
    folder_ = folderOf(opt_.FileName);
    // "--" may not stand inside a comment.
    std::string home = opt_.HomeURL;
    // Repeated because one replacement can leave a new pair: "---" turns into "--" and then "-".
    for (std::size_t p; (p = home.find("--")) != std::string::npos;) home.replace(p, 2, "-");
    header_ = "<!--created with " + home + "-->\r\n";
    // Taken once, so pages without a usable date and the index entries carry the same time.
    nowText_ = W3CTime(opt_.Now ? opt_.Now : std::time(nullptr));
    buffer_.reserve(kBufferBytes + 4096);
}

TSitemapWriter::~TSitemapWriter() = default;  // unfinished files are dropped with their objects

void TSitemapWriter::flush() {
    if (buffer_.empty()) return;
    try {
        files_.back()->Write(buffer_);
    } catch (const std::system_error& e) {
        ThrowExportError(opt_.FileName, e.code().value());
    }
    buffer_.clear();
}

void TSitemapWriter::startFile() {
    // Named after the chosen file until a second one shows the set needs numbered names.
    try {
        files_.push_back(std::make_unique<TReplacingFile>(opt_.FileName));
    } catch (const std::system_error& e) {
        ThrowExportError(opt_.FileName, e.code().value());
    }
    buffer_ += kDecl;
    buffer_ += header_;
    buffer_ += opt_.Mode == smImages ? kImagesOpen : kPagesOpen;
    // buffer_ holds just this file's opening text here, since endFile flushed the file before.
    fileBytes_ = buffer_.size();
    fileURLs_ = 0;
    open_ = true;
}

void TSitemapWriter::endFile() {
    buffer_ += kClose;
    flush();
    try {
        files_.back()->FinishWriting();
    } catch (const std::system_error& e) {
        ThrowExportError(opt_.FileName, e.code().value());
    }
    open_ = false;
}

void TSitemapWriter::appendURL(std::string& out, double lastModified, int level,
                               std::span<const TSitemapImage> images) {
    out += "\r\n  <url>\r\n    <loc>";
    // Used before the image loop below, which overwrites loc_ with image addresses.
    out += loc_;  // made by Add
    out += "</loc>\r\n    <lastmod>";
    std::time_t t;
    if (DateTimeToTime(lastModified, t))
        out += W3CTime(t);
    else
        out += nowText_;
    out += "</lastmod>\r\n    <changefreq>";
    out += level <= 2 ? "daily" : level == 3 ? "weekly" : "monthly";
    out += "</changefreq>\r\n    <priority>";
    // Clamped to the table: level -1 gives 1.0, 3 gives 0.7 and 25 gives 0.0.
    out += kPriority[level < 0 ? 0 : level > 10 ? 10 : level];
    out += "</priority>";
    if (opt_.Mode == smImages) {
        for (const auto& img : images) {
            loc_.clear();
            AppendLoc(loc_, img.URL);
            // Only this image is left out; the page stays and the skipped count does not change.
            if (loc_.size() > kMaxLocChars) continue;
            out += "\r\n    <image:image>\r\n      <image:loc>";
            out += loc_;
            out += "</image:loc>\r\n      <image:title>";
            AppendXmlText(out, img.Title);
            out += "</image:title>\r\n    </image:image>";
        }
    }
    out += "\r\n  </url>";
}

void TSitemapWriter::Add(std::string_view url, double lastModified, int level,
                         std::span<const TSitemapImage> images) {
    loc_.clear();
    // A site's root is "http://host/": its path is never empty in a sitemap.
    const std::size_t scheme = url.find("://");
    // path is where the host part ends. If a query or nothing follows the host, a slash goes in at
    // that point; an address without a scheme is left as it is.
    const std::size_t path = scheme == std::string_view::npos ? scheme : url.find_first_of("/?#", scheme + 3);
    if (scheme != std::string_view::npos && (path == std::string_view::npos || url[path] != '/')) {
        std::string withSlash(url);
        withSlash.insert(path == std::string_view::npos ? withSlash.size() : path, "/");
        AppendLoc(loc_, withSlash);
    } else {
        AppendLoc(loc_, url);
    }
    // Measured escaped ("&amp;" counts five): errs on the safe side of the limit.
    if (loc_.size() > kMaxLocChars) {
        ++skipped_;
        return;
    }
    entry_.clear();
    appendURL(entry_, lastModified, level, images);
    // The closing tag is counted ahead because it still has to fit. With a limit of 2 addresses,
    // the third Add ends the first file and startFile opens another.
    if (open_ && (fileURLs_ >= maxURLs_ || fileBytes_ + entry_.size() + kClose.size() > opt_.MaxFileBytes))
        endFile();
    // Opened on demand, so without a single accepted page no file is created.
    if (!open_) startFile();
    buffer_ += entry_;
    fileBytes_ += entry_.size();
    ++fileURLs_;
    ++urls_;
    if (buffer_.size() >= kBufferBytes) flush();
}

TSitemapResult TSitemapWriter::Prepare() {
    TSitemapResult result;
    // Later calls get an empty result; the first one carries the names and counts.
    if (prepared_) return result;
    prepared_ = true;
    result.Skipped = skipped_;
    if (files_.empty()) return result;
    if (open_) endFile();
    result.URLs = urls_;
    if (files_.size() == 1) {
        result.Files.push_back(opt_.FileName);
    } else {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            result.Files.push_back(partPath(folder_, i + 1));
            // All files were opened under the chosen name. Three of them become sitemap1.xml to
            // sitemap3.xml, listed in sitemap.xml, and of the chosen name only the folder is kept.
            files_[i]->Retarget(result.Files.back());
        }
        result.Index = folder_ / "sitemap.xml";
        std::string text(kDecl);
        text += header_;
        text += "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\r\n";
        for (std::size_t i = 0; i < files_.size(); ++i) {
            text += "  <sitemap>\r\n    <loc>";
            // SiteRoot is joined without a separator, so it has to end in a slash.
            AppendXmlURL(text, opt_.SiteRoot + "sitemap" + std::to_string(i + 1) + ".xml");
            text += "</loc>\r\n    <lastmod>" + nowText_ + "</lastmod>\r\n  </sitemap>\r\n";
        }
        text += "</sitemapindex>";
        try {
            index_ = std::make_unique<TReplacingFile>(result.Index);
            index_->Write(text);
            index_->FinishWriting();
        } catch (const std::system_error& e) {
            ThrowExportError(result.Index, e.code().value());
        }
    }
    std::vector<std::filesystem::path> targets = result.Files;
    if (index_) targets.push_back(result.Index);
    for (const auto& t : targets) {
        std::error_code ec;
        // With the error code form a failed check does not throw and counts as not existing.
        if (std::filesystem::exists(t, ec)) result.Replaced.push_back(t);
    }
    result.Status = TSitemapResult::Written;
    return result;
}

void TSitemapWriter::Commit() {
    if (!prepared_) Prepare();
    // The parts go first, so the index is not put in place before the files it lists.
    for (auto& f : files_) {
        try {
            f->Commit();
        } catch (const std::system_error& e) {
            ThrowExportError(f->Target(), e.code().value());
        }
    }
    if (index_) {
        try {
            index_->Commit();
        } catch (const std::system_error& e) {
            ThrowExportError(index_->Target(), e.code().value());
        }
    }
    // Dropped so that a second Commit has nothing left to do.
    files_.clear();
    index_.reset();
}

void TSitemapWriter::Discard() {
    files_.clear();  // the temporary files go with their objects
    index_.reset();
    open_ = false;
}

TSitemapResult TSitemapWriter::Finish() {
    TSitemapResult result = Prepare();
    if (result.Status != TSitemapResult::Written) return result;
    // Asked only when something would be replaced; without a callback the files are replaced
    // unasked. This has to come before Commit, which puts the files in place.
    if (opt_.ConfirmOverwrite && !result.Replaced.empty() && !opt_.ConfirmOverwrite(result.Replaced)) {
        Discard();
        result.Status = TSitemapResult::Declined;
        return result;
    }
    Commit();
    return result;
}

}  // namespace kes
