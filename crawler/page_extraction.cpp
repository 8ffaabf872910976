/*
 * Turns the HTML body of one response into the fields, issue flags and outgoing links of a page
 * object. ParseHTMLContent first prepares the page's URL parts, which all link resolution reads,
 * then cuts scripts, converts the charset, looks for a base href if configured, and hands over to
 * ExtractPageData. That walks the tokens once and sends tags and text to their handlers. Anchors
 * and images are gathered in lists that merge duplicates and become links only after the walk,
 * while other links are added at once. The parser's members hold the state of the current page, so
 * one parser handles one page at a time.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "crawler/page_parser.h"
#include "crawler/page_parser_text.h"
#include "crawler/page_text.h"
#include "foundation/config.h"
#include "foundation/content_type.h"
#include "foundation/lang_msg.h"
#include "foundation/text_helpers.h"
#include "foundation/url_functions.h"
#include "html/html_charset.h"
#include "model/page_model.h"
#include "model/task_items.h"
#include "platform/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kes {

using namespace page_parser_text;

namespace {
// No port, or one written as normalisation writes it (decimal, no leading zero, in range), so
// a URL on this origin normalises to itself.
bool PortWrittenAsNormalised(std::string_view origin) {
    // The search starts behind "://" so that the scheme's own colon is not taken for the port's.
    const std::size_t colon = origin.find(':', origin.find("://") + 3);
    if (colon == std::string_view::npos) return true;
    const std::string_view digits = origin.substr(colon + 1);
    // Five digits at most keep the sum below within int. "8080" passes, while an empty port or
    // "080" does not.
    if (digits.empty() || digits.size() > 5 || digits.front() == '0') return false;
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port <= 65535;
}
}  // namespace

// Extraction: what an HTML page says, read in one pass of the tokenizer.

void TPageParser::ParseHTML(const std::string& pageURL) {
    ParseHTMLContent(pageURL, curl_->Content(), curl_->PageXRobotsTags());
}

void TPageParser::ParseHTMLContent(const std::string& pageURL, std::string_view body,
                                   std::string_view xrobots) {
    // The fragment goes first, so none of the page's URL parts below contains one.
    const std::string u = CutAnchor(pageURL);
    pageURL_ = u;
    pageProtocol_ = GetURLProtocol(u);
    // Must be empty before ReadBaseHref runs: a relative base href is resolved against the page's
    // URL, not against the base of the page parsed before.
    preparedBaseHRef_.clear();
    pageURLNoParams_ = CutQuery(u);
    pageOrigin_ = std::string(OriginOf(pageURLNoParams_));
    // Lower-case scheme and host only: the fast resolution must give what the full one gives.
    if (std::any_of(pageOrigin_.begin(), pageOrigin_.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
        pageOrigin_.find('@') != std::string::npos)
        pageOrigin_.clear();
    pagePath_ = ExtractPath(u);
    // Stricter than a non-empty origin: punycode hosts and ports such as ":080" are excluded too,
    // because URLKey returns URLs on a plain origin without normalising them.
    originIsPlain_ = !pageOrigin_.empty() && pageOrigin_.find("xn--") == std::string::npos &&
                     PortWrittenAsNormalised(pageOrigin_);
    // The parser owns the page and ParsedPage only points at it. Unless ownership was taken
    // elsewhere, the previous page is destroyed here.
    parsedPageOwned_ = std::make_unique<TURIHTML>(u);
    ParsedPage = parsedPageOwned_.get();
    TURIHTML& page = *ParsedPage;
    const auto started = std::chrono::steady_clock::now();
    // The destructor writes the times when the function is left, so the whole extraction is
    // measured.
    struct TTimes {
        TPageParser& p;
        std::chrono::steady_clock::time_point t0;
        ~TTimes() {
            if (!p.ParsedPage) return;
            auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            // Under half a millisecond rounds to 0 and is stored as 10, while a measured 1 stays
            // 1.
            int v = static_cast<int>(std::lround(ms));
            p.ParsedPage->TimeParse = v == 0 ? 10 : v;
            p.ParsedPage->TimeLoad = p.timeLoad_;
        }
    } times{*this, started};

    // Comes before the digest test, which reads the page's fields.
    pageData_.AssignTo(page);
    page.TimeResponseMs = timeResponse_;
    FMD5Digest.reset();
    // Taken from the body as received, before scripts are cut and the charset is converted, so
    // equal digests stand for equal bytes. The reset above keeps a page that does not qualify from
    // inheriting the last page's digest.
    if (!SinglePageMode && page.IsInternal() && page.Code == 200) FMD5Digest = ::kes::MD5Digest(body);

    FJSList.clear();
    rawContentOriginal_ = body;
    // With IncludeJS off the list pointer is null and FJSList stays empty, so MoveURLListsToLinks
    // adds no scripts from it.
    const std::string_view cut = CutScriptBlocks(body, rawContent_, config_->IncludeJS ? &FJSList : nullptr);
    text_ = ApplyPageCharset(pageData_.ContentType, cut, decoded_, charset_);
    reader_.SetBuffer(text_);
    reader_.SetShowAll(false);

    // Needs a pass of its own before the extraction, because the base decides how the links found
    // there resolve.
    if (config_->CheckBaseHref && !SinglePageMode) {
        ReadBaseHref();
        if (!page.BaseHref().empty()) preparedBaseHRef_ = CutQuery(page.BaseHref());
    }
    // Bit 1 is noindex, 2 nofollow and 4 none. Without the header these flags are left alone.
    if (!xrobots.empty()) {
        std::int32_t d = ParseMetaRobotsDirectives(LowerAscii(xrobots));
        page.SetOptionFlag(optXRobotsNone, d & 4);
        page.SetOptionFlag(optXRobotsNoIndex, d & 1);
        page.SetOptionFlag(optXRobotsNoFollow, d & 2);
    }
    ExtractPageData();
}

// The first base tag decides, whatever its outcome. On failure the base stays empty and links
// resolve against the page's URL.
void TPageParser::ReadBaseHref() {
    TURIHTML& page = *ParsedPage;
    page.SetBaseHref("");
    reader_.Rewind();
    while (reader_.Next()) {
        // A base tag behind the end of the head has no effect.
        if (reader_.Kind() == THtmlTokenKind::tkEndTag && reader_.Element() == THtmlElement::heHead) break;
        if (!reader_.IsTag() || reader_.Element() != THtmlElement::heBase) continue;
        if (reader_.IsStartOrEmpty()) {
            std::string h(TrimSV(reader_.Attribute("href")));
            if (h.empty()) {
                page.SetOnPageErrorFlag(issue::BadBaseHref, true);
                break;
            }
            TProtocol p;
            std::string host, path;
            int port;
            int kind = ParseURL(h, p, host, port, path);
            if (kind == kURLAbsolute)
                page.SetBaseHref(BuildURL(p, DecodePunycodeHost(host), port, path));
            else if (kind == kURLHostOnly)
                page.SetBaseHref(BuildURL(p, host, port, path));
            else if (kind == kURLRelative)
                page.SetBaseHref(MakeAbsoluteURL(h, true));
            else
                page.SetOnPageErrorFlag(issue::BadBaseHref, true);
        }
        break;
    }
    reader_.Rewind();
}

// Resolves a reference against the prepared base href if there is one, otherwise against the
// page's URL. References that name their own scheme pass through. The result is empty only when
// cutAnchor leaves nothing of the reference.
std::string TPageParser::MakeAbsoluteURL(std::string_view ref, bool cutAnchor) const {
    std::string_view r = ref;
    if (cutAnchor) {
        // "#top" becomes empty here and names no other document, hence the empty result.
        r = r.substr(0, r.find('#'));
        if (r.empty()) return {};
    }
    std::string result;
    if (!preparedBaseHRef_.empty()) {
        // An empty reference gets this far only when cutAnchor is false. The '#' and '?' forms
        // return at once and skip the project root step at the end.
        if (r.empty())
            result = preparedBaseHRef_;
        else if (r[0] == '#' || r[0] == '?')
            return std::string(preparedBaseHRef_).append(r);
        else if (IsRelativeURL(r))
            result = ResolveRelativeURL(preparedBaseHRef_, r);
        else
            result = r;
    } else {
        if (r.empty()) {
            result = pageURLNoParams_;
        } else if (r[0] == '#') {
            return (IsRootURL(pageURL_) ? AddTrailingSlash(pageURL_) : std::string(pageURL_)).append(r);
        } else if (r[0] == '?') {
            return (IsRootURL(pageURLNoParams_) ? AddTrailingSlash(pageURLNoParams_)
                                                : std::string(pageURLNoParams_))
                .append(r);
        } else if (!pageOrigin_.empty() && IsSimpleRootRelative(r)) {
            // Shortcut for plain "/path" references: joining origin and path spares the full
            // resolution. An origin that was cleared in ParseHTMLContent never gets here.
            result.reserve(pageOrigin_.size() + r.size());
            result.assign(pageOrigin_).append(r);
        } else if (IsRelativeURL(r)) {
            result = ResolveRelativeURL(pageURLNoParams_, r);
        } else {
            result = r;
        }
    }
    // The site root can be written with or without its slash. Both spellings are turned into the
    // project's own, so that they count as one URL.
    if (ProjectRootURL && !result.empty() && IsRootFast(result)) {
        const std::string& root = *ProjectRootURL;
        if (!root.empty() && AddTrailingSlashIfNoQuery(result) == root) result = root;
    }
    return result;
}

std::string TPageParser::ExtractRefreshURL(std::string_view content) {
    // "URL=" is written in every letter case; browsers read it so.
    std::string lower = LowerAscii(content);
    std::size_t p = lower.find("url");
    // Empty tells HandleMeta to try ExtractFirstURL instead.
    if (p == std::string::npos) return {};
    std::string r;
    for (std::size_t i = p + 3; i < content.size(); ++i) {
        char c = content[i];
        // "0;url=/new" yields "/new". A quote directly after the equals sign ends the loop with an
        // empty result, and HandleMeta then falls back. Characters come from content, not from the
        // lowered copy, so the target keeps its letter case.
        if (c == ',' || c == ';' || c == '"' || c == '\'') break;
        if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        r += c;
    }
    return r;
}

void TPageParser::ExtractPageData() {
    TURIHTML& page = *ParsedPage;
    // Counters, headings and flags are members and still hold the last page's values, so they are
    // all reset before the walk.
    h1Count_ = scriptCount_ = noScriptCount_ = 0;
    titleCount_ = descriptionCount_ = canonicalCount_ = 0;
    Title.Clear();
    MetaDescription.Clear();
    for (auto& h : array_) h.clear();
    inH_.fill(false);
    headTagFlag_ = ignoreTitle_ = false;
    customSearchMatch_.clear();

    // Searches the whole converted text, markup included, before any token is read.
    bool searched = false;
    if (CustomSearchRules && !CustomSearchRules->Empty())
        searched = CheckCustomSearch(text_, *CustomSearchRules, customSearchMatch_);
    page.SetOnPageErrorFlag(issue::CustomSearch, searched);

    reader_.Rewind();
    while (reader_.Next()) {
        switch (reader_.Kind()) {
            case THtmlTokenKind::tkStartTag:
            case THtmlTokenKind::tkEmptyTag:
            case THtmlTokenKind::tkEndTag:
                HandleTag(reader_);
                break;
            case THtmlTokenKind::tkText:
                HandleText(reader_.Text());
                break;
            case THtmlTokenKind::tkTitleText:
                // The title of an inline svg image is not the page's title.
                if (!ignoreTitle_) {
                    // Only the first title is stored, but each is counted for MultiTitle.
                    if (++titleCount_ == 1) Title.SetValue(TrimSV(reader_.Text()));
                }
                break;
            default:
                break;
        }
    }
    // Has to wait for the end of the walk, because later tags can still change the gathered items.
    MoveURLListsToLinks();

    if (!customSearchMatch_.empty()) {
        auto m = std::make_unique<TCustomSearchMatch>();
        for (auto n : customSearchMatch_) m->push_back(static_cast<std::int8_t>(n));
        page.Rare().MatchedCustomSearch = std::move(m);
    }
    customSearchMatch_.clear();

    std::string h1Text;
    // All H1 texts are joined, so one H1 with text is enough to avoid NoH1 even when another is
    // blank.
    for (const auto& h : array_[0]) h1Text += h;
    const std::string& title = Title.Value();
    page.SetOnPageErrorFlag(issue::NoTitle, TrimSV(title).empty());
    page.SetOnPageErrorFlag(issue::NoDescription, TrimSV(MetaDescription.Value()).empty());
    page.SetOnPageErrorFlag(issue::NoH1, h1Count_ == 0 || TrimSV(h1Text).empty());
    page.SetOnPageErrorFlag(issue::MultiTitle, titleCount_ > 1);
    page.SetOnPageErrorFlag(issue::MultiDescription, descriptionCount_ > 1);
    page.SetOnPageErrorFlag(issue::MultiH1, h1Count_ > 1);
    // The title must equal the text of a single H1, not the joined text.
    page.SetOnPageErrorFlag(issue::TitleIsH1, !title.empty() && std::find(array_[0].begin(), array_[0].end(),
                                                                          title) != array_[0].end());
    if (canonicalCount_ > 0) page.SetOnPageErrorFlag(issue::MultiCanonical, canonicalCount_ > 1);
}

// Adds one piece of text to the open heading and to the page's word and character counts. Each
// piece is counted on its own, so a word never continues from one piece into the next.
void TPageParser::HandleText(std::string_view raw) {
    std::string_view t = TrimSV(raw);
    if (t.empty()) return;
    AppendHeadingText(t);
    // Words (runs between the page word delimiters) and code points in one pass.
    static const auto kDelim = [] {
        std::array<bool, 256> d{};
        // Indexed by unsigned char, since bytes of UTF-8 letters would be negative as plain char.
        for (char c : kPageWordDelimiters) d[static_cast<unsigned char>(c)] = true;
        return d;
    }();
    int words = 0, chars = 0;
    bool inWord = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: a word starts where a non-delimiter follows a delimiter.
    static_assert(kPageWordDelimiters == ".;,!? \t\r\n\f", "the byte compares below list the delimiters");
    const auto* p = reinterpret_cast<const unsigned char*>(t.data());
    // Runs only while 16 whole bytes remain, so the load never reads past the text; the plain loop
    // below takes the rest.
    for (; i + 16 <= t.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // UTF-8 continuation bytes look like 10xxxxxx. Leaving them out counts a two-byte letter
        // as one character.
        const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                            _mm_set1_epi8(static_cast<char>(0x80)));
        __m128i d =
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8(';')));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('!'))));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('?')), _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        d = _mm_or_si128(
            d, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\f'))));
        const unsigned delim = static_cast<unsigned>(_mm_movemask_epi8(d));
        const unsigned nonDelim = ~delim & 0xFFFFu;
        // Bit i tells whether byte i - 1 was a delimiter, and bit 0 comes from the previous block.
        // For "ab cd" the low five bits are: delim 00100, nonDelim 11011, delimBefore 01001. Their
        // AND has two bits set, so two words start.
        const unsigned delimBefore = (delim << 1) | (inWord ? 0u : 1u);
        words += Popcount16(nonDelim & delimBefore);
        chars += 16 - Popcount16(static_cast<unsigned>(_mm_movemask_epi8(cont)));
        // The last byte's state carries over, so a word that crosses the block border is counted
        // once.
        inWord = (nonDelim >> 15) & 1u;
    }
#endif
    // Applies the same rules byte by byte, continuing with the inWord left by the blocks. Without
    // SSE2 it handles the whole text.
    for (; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        chars += (c & 0xC0) != 0x80;
        const bool d = kDelim[c];
        words += !d && !inWord;
        inWord = !d;
    }
    ParsedPage->WordCount += words;
    ParsedPage->CharCount += chars;
}

// With several headings open at once, only the highest level receives the text: an H2 inside an
// open H1 adds to the H1.
void TPageParser::AppendHeadingText(std::string_view text) {
    for (int n = 0; n < 6; ++n) {
        if (!inH_[n]) continue;
        if (array_[n].empty()) array_[n].emplace_back();
        std::string& last = array_[n].back();
        last = JoinWithSpace(last, text);
        return;
    }
}

void TPageParser::HandleTag(THtmlTokenizer& r) {
    const bool start = r.IsStartOrEmpty();
    const THtmlElement e = r.Element();
    if (e == THtmlElement::heUnknown) {
        // While an svg is open, title texts are ignored. A self-closed svg has no end tag to lift
        // the flag, so it must not set it.
        if (r.Name() == "svg") {
            if (r.Kind() == THtmlTokenKind::tkStartTag)
                ignoreTitle_ = true;
            else if (r.Kind() == THtmlTokenKind::tkEndTag)
                ignoreTitle_ = false;
        }
        return;
    }
    if (int level = HeadingLevel(e); level >= 0) {
        if (r.Kind() == THtmlTokenKind::tkStartTag) {
            // Each heading gets an entry of its own, even if it stays empty.
            array_[level].emplace_back();
            inH_[level] = true;
            if (level == 0) ++h1Count_;
        } else if (r.Kind() == THtmlTokenKind::tkEndTag) {
            inH_[level] = false;
        }
        return;
    }
    switch (e) {
        case THtmlElement::heA:
            if (start) HandleAnchor(r);
            break;
        case THtmlElement::heHead:
            headTagFlag_ = start;
            break;
        case THtmlElement::heIframe:
            if (start) {
                // A frame's document is recorded as an ordinary link; "data:" sources carry their
                // content inline and have no URL to crawl.
                std::string src = CleanURLAttribute(r.Attribute("src"));
                if (!IStartsWith(TrimSV(src), "data:"))
                    OutLinks().DecodeAndAdd(MakeAbsoluteURL(src, true), ltLink);
            }
            break;
        case THtmlElement::heImg:
            // Images inside noscript are passed over in this walk.
            if (start && config_->IncludeImages && noScriptCount_ == 0) {
                std::string src = CleanURLAttribute(r.Attribute("src"));
                if (!src.empty() && !IStartsWith(src, "data:"))
                    AddImageURL(MakeAbsoluteURL(src, true), r.Attribute("alt"), r.Attribute("title"), true);
            }
            break;
        case THtmlElement::heLink:
            if (start) HandleLink(r);
            break;
        case THtmlElement::heMeta:
            if (start) HandleMeta(r);
            break;
        case THtmlElement::heNoscript:
            // A depth rather than a flag, so nested blocks work, and a stray end tag cannot push
            // it below zero.
            if (r.Kind() == THtmlTokenKind::tkStartTag)
                ++noScriptCount_;
            else if (r.Kind() == THtmlTokenKind::tkEndTag && noScriptCount_ > 0)
                --noScriptCount_;
            break;
        case THtmlElement::heScript:
            if (start) {
                if (r.Kind() == THtmlTokenKind::tkStartTag) ++scriptCount_;
                std::string src = CleanURLAttribute(r.Attribute("src"));
                if (!src.empty() && !IStartsWith(src, "data:"))
                    OutLinks().DecodeAndAdd(MakeAbsoluteURL(src, true), ltScript);
            } else if (scriptCount_ > 0) {
                --scriptCount_;
            }
            break;
        default:
            break;
    }
}

// Collects the text of a link whose start tag the reader has just delivered, and registers the
// images inside it on the way. A link that is never closed runs on to the next A tag or the end of
// the text.
std::string TPageParser::ReadAnchorText(const THtmlTokenizer& at) {
    // Reads ahead on a second reader: the main walk goes on after the A start tag and meets
    // the same pieces itself, so headings and word counts are counted once.
    THtmlTokenizer& ahead = ahead_;  // kept between links: its buffers stay allocated
    ahead.ContinueFrom(at);
    std::string anchor;
    while (ahead.Next()) {
        const THtmlTokenKind k = ahead.Kind();
        if (k == THtmlTokenKind::tkText) {
            std::string_view t = TrimSV(ahead.Text());
            if (!t.empty()) {
                // Pieces are trimmed and joined by one space: "<b>Read</b> more" becomes "Read
                // more".
                if (!anchor.empty()) anchor += ' ';
                anchor.append(t);
            }
        } else if (ahead.IsTag() && ahead.Element() == THtmlElement::heA) {
            break;  // its end, or a new link (which closes this one)
        } else if (ahead.IsStartOrEmpty() && ahead.Element() == THtmlElement::heImg) {
            // Added with inImgSrc false. If the main walk later records the same image,
            // AddImageURL finds this entry and switches IsInImgSrc on.
            std::string src = CleanURLAttribute(ahead.Attribute("src"));
            if (!src.empty() && !IStartsWith(src, "data:"))
                AddImageURL(MakeAbsoluteURL(src, true), ahead.Attribute("alt"), ahead.Attribute("title"),
                            false);
        }
    }
    return std::string(TrimSV(anchor));
}

void TPageParser::HandleAnchor(THtmlTokenizer& r) {
    std::string& h = attrBuf_;  // kept between links: its buffer stays allocated
    // An A element without href is a named place, not a link.
    if (!r.GetAttribute("href", h)) return;
    CleanURLAttributeInPlace(h);
    if (IStartsWith(h, "javascript")) return;
    // "wiki/Category:X" and "page.html#index-0-command:add" are relative links (a scheme has
    // no '/', '?' or '#' before its colon); "mailto:x" is not ours.
    if (HasURLScheme(h)) {
        const std::string_view scheme = std::string_view(h).substr(0, h.find(':'));
        if (!EqualsNoCaseAscii(scheme, "http") && !EqualsNoCaseAscii(scheme, "https")) return;
    }
    bool home = false, sub = false;
    TProtocol proto = pNA;
    const bool internal = THashedURL::IsInternalURLUncompressed(h, home, sub, proto);
    // Internal URLs are resolved with their fragment kept. External ones, and those with sub set,
    // stay as written.
    const std::string url = internal && !sub ? MakeAbsoluteURL(h, false) : h;
    bool noFollow = false;
    // This overwrites the shared buffer that held the href, so url must be complete before this
    // point.
    if (r.GetAttribute("rel", h)) noFollow = IContains(h, "nofollow");
    std::string anchor = ReadAnchorText(r);
    TParsedURLItem* item = AddAnchorURL(url, anchor, r.Attribute("alt"), r.Attribute("title"), noFollow);
    if (!item) return;
    if (internal) CheckSelfLink(url, anchor, noFollow);
    // The anchor text is moved away here, which is why this comes after every other use of it.
    if (projectMode_ == pmRegular && !(config_->CheckRelNoFollow && item->IsNoFollow))
        RawAnchors.push_back(std::move(anchor));
}

// Dispatches on the whole rel value, so a list of several words matches only where it is spelled
// out, as "shortcut icon" is.
void TPageParser::HandleLink(const THtmlTokenizer& r) {
    const std::string rel = LowerAscii(TrimSV(r.Attribute("rel")));
    // "//host/a.css" has no scheme of its own and takes the page's.
    std::string href = ResolveSchemeRelativeURL(CleanURLAttribute(r.Attribute("href")), pageProtocol_);
    auto absIfInternal = [&](const std::string& h) { return IsInternal(h) ? MakeAbsoluteURL(h, true) : h; };
    TURIHTML& page = *ParsedPage;
    if (rel == "alternate") {
        std::string hreflang;
        if (r.GetAttribute("hreflang", hreflang)) {
            std::string url = MakeAbsoluteURL(href, true);
            std::string hl(TrimSV(hreflang));
            if (LowerAscii(hl) == "x-default") {
                // The x-default target is kept on the page only: it is neither added to the links
                // nor counted in AltLngCount.
                page.Rare().HrefLang = "x-default";
                page.Rare().HrefLangURL = url;
                page.SetOnPageErrorFlag(issue::HasHrefLang, true);
            } else if (!href.empty()) {
                OutLinks().AddLinkAlternate(url, hl);
                ++page.AltLngCount;
                page.SetOnPageErrorFlag(issue::HasHrefLang, true);
                page.SetOnPageErrorFlag(issue::HrefLangOther, true);
            }
        } else if (std::string media; r.GetAttribute("media", media)) {
            page.Rare().AlternateMedia.SetValue(TrimSV(media));
            page.Rare().AlternateMediaURL.SetValue(href);
        }
    } else if (rel == "icon" || rel == "shortcut icon") {
        if (!href.empty() && !IStartsWith(href, "data:")) AddImageURL(absIfInternal(href), "", "", false);
    } else if (rel == "canonical") {
        // The first canonical wins; the later ones only raise the count for MultiCanonical.
        if (++canonicalCount_ == 1) SetCanonicalLink(href);
    } else if (rel == "stylesheet") {
        if (!href.empty()) OutLinks().DecodeAndAdd(absIfInternal(href), ltStylesheet);
    } else if (rel == "prev" || rel == "next") {
        if (!href.empty()) {
            // The page's previous or next URL is set only if the link list returned an entry for
            // it.
            std::string url = RebuildURL(absIfInternal(href));
            if (OutLinks().DecodeAndAdd(url, ltPrevNext))
                (rel == "prev" ? page.Rare().PrevURL : page.Rare().NextURL) = url;
        }
    }
}

void TPageParser::HandleMeta(const THtmlTokenizer& r) {
    TURIHTML& page = *ParsedPage;
    const std::string name = LowerAscii(TrimSV(r.Attribute("name")));
    // A meta tag with a name never reaches the refresh handling below, even if it carries
    // http-equiv as well.
    if (!name.empty()) {
        if (name == "keywords") {
            page.Rare().KeyWords.SetValue(r.Attribute("content"));
        } else if (name == "description") {
            if (++descriptionCount_ == 1) MetaDescription.SetValue(TrimSV(r.Attribute("content")));
        } else if (name == "robots") {
            page.SetMetaRobotsText(r.Attribute("content"));
        } else if (name == "googlebot") {
            page.SetMetaGoogleBotText(r.Attribute("content"));
        }
        return;
    }
    const std::string content(TrimSV(r.Attribute("content")));
    if (LowerAscii(TrimSV(r.Attribute("http-equiv"))) != "refresh" || content.empty()) return;
    std::string target = ExtractRefreshURL(content);
    if (target.empty()) target = ExtractFirstURL(content);
    if (!target.empty()) page.Rare().RefreshURL = MakeAbsoluteURL(target, true);
    // A refresh to the page's own URL merely reloads it and raises no flag.
    if (pageURL_ != page.RefreshURL()) page.SetOnPageErrorFlag(issue::MetaRefresh, true);
}

void TPageParser::SetCanonicalLink(const std::string& href) {
    TURIHTML& page = *ParsedPage;
    std::string host, norm;
    int kind = NormalizeURLParts(href, projectDomain_, host, norm);
    if (kind != kURLAbsolute && kind != kURLRelative) {
        // A value that is neither absolute nor relative is still shown as the canonical, but
        // yields no link.
        page.SetCanonical(DecodeHexInURL(href));
        return;
    }
    std::string url = kind == kURLRelative ? MakeAbsoluteURL(href, true) : href;
    // The canonical is copied from the stored link rather than from href, so both have the same
    // spelling.
    if (TParsedLink* l = OutLinks().DecodeAndAdd(url, ltLink)) {
        page.SetCanonical(l->URL);
        l->IsCanonical = true;
    }
}

void TPageParser::CheckSelfLink(std::string_view url, std::string_view anchor, bool noFollow) {
    const std::string_view target = url.substr(0, url.find('#'));
    const bool sameOrigin = !pageOrigin_.empty() && target.size() > pageOrigin_.size() &&
                            target[pageOrigin_.size()] == '/' &&
                            target.compare(0, pageOrigin_.size(), pageOrigin_) == 0;
    if (sameOrigin ? target.substr(pageOrigin_.size()) != pagePath_ : ExtractPath(target) != pagePath_)
        return;
    ParsedPage->SetOnPageErrorFlag(issue::SelfLink, true);
    SelfLinks.Add(ParsedPage, target, anchor, noFollow);
}

// Gives the spelling under which the anchor and image lists recognise a URL. What does not
// normalise to an absolute URL is its own key.
std::string TPageParser::URLKey(const std::string& url) const {
    // A URL on the page's own plain origin without escapes normalises to itself.
    if (originIsPlain_ && url.size() > pageOrigin_.size() && url[pageOrigin_.size()] == '/' &&
        url.compare(0, pageOrigin_.size(), pageOrigin_) == 0 && url.find('%') == std::string::npos)
        return url;
    std::string host, norm;
    int kind = NormalizeURLParts(url, projectDomain_, host, norm);
    return kind == kURLAbsolute ? norm : url;
}

TParsedURLItem* TPageParser::AddAnchorURL(const std::string& url, const std::string& anchor, std::string alt,
                                          std::string title, bool noFollow) {
    std::string key = URLKey(url);
    // The hash only speeds up the scan; URL and text are still compared. The factor keeps two
    // equal hashes from cancelling to zero under XOR.
    const std::size_t hash =
        std::hash<std::string_view>()(key) ^ (std::hash<std::string_view>()(anchor) * 31);
    TParsedURLItem* item = nullptr;
    // A duplicate needs the same URL and the same text, so two differently worded links to one
    // page stay separate items.
    for (std::size_t i = 0; i < FAHREFURLList.size(); ++i)
        if (FAHREFHashes[i] == hash && FAHREFURLList[i].URL == key && FAHREFURLList[i].Anchor == anchor) {
            item = &FAHREFURLList[i];
            break;
        }
    if (item) {
        // One followed occurrence makes the item followed for good; a later nofollow does not turn
        // it back.
        if (config_->CheckRelNoFollow && item->IsNoFollow && !noFollow) item->IsNoFollow = false;
        item->IsURLFromHEAD = headTagFlag_;
        // The title goes together with the alt text: both are replaced until a non-empty alt has
        // been found.
        if (item->Alt.empty()) {
            item->Alt = std::move(alt);
            item->Title = std::move(title);
        }
    } else {
        item = &FAHREFURLList.emplace_back();
        // FAHREFHashes runs parallel to FAHREFURLList, so the two must grow and be cleared
        // together.
        FAHREFHashes.push_back(hash);
        item->URL = std::move(key);
        item->Anchor = anchor;
        item->Alt = std::move(alt);
        item->Title = std::move(title);
        item->IsNoFollow = noFollow;
        item->IsURLFromHEAD = headTagFlag_;
    }
    // Tested on the URL as passed in, since normalisation may have changed the escapes in the key.
    item->IsCoded = HasPercentEscape(url);
    return item;
}

// Images are merged by URL alone, and the first entry collects what later occurrences add. An
// empty URL gives null and no entry.
TParsedURLItem* TPageParser::AddImageURL(const std::string& url, const std::string& alt,
                                         const std::string& title, bool inImgSrc) {
    if (url.empty()) return nullptr;
    const std::string key = URLKey(url);
    for (auto& it : imageURLList_) {
        if (it.URL != key) continue;
        it.IsURLFromHEAD = headTagFlag_;
        // Once set this stays set, unlike in AddAnchorURL, where the last occurrence decides.
        if (!it.IsCoded && HasPercentEscape(url)) it.IsCoded = true;
        // An alt text once found is kept; a later plain occurrence does not erase it.
        if (it.Alt.empty()) {
            it.Alt = alt;
            it.Title = title;
        }
        it.IsInImgSrc = it.IsInImgSrc || inImgSrc;
        return &it;
    }
    TParsedURLItem& it = imageURLList_.emplace_back();
    it.URL = key;
    it.Alt = alt;
    it.Title = title;
    it.IsURLFromHEAD = headTagFlag_;
    it.IsInImgSrc = inImgSrc;
    it.IsCoded = HasPercentEscape(url);
    return &it;
}

void TPageParser::MoveURLListsToLinks() {
    TParsedLinkList& out = OutLinks();
    std::unordered_set<std::string_view> images;
    images.reserve(imageURLList_.size());
    for (const auto& i : imageURLList_) images.insert(i.URL);
    for (auto& a : FAHREFURLList) {
        // A URL that is both linked and shown as an image becomes an image link only.
        if (images.count(a.URL)) continue;
        if (TParsedLink* l = out.Add(std::move(a.URL), ltLink)) l->Assign(std::move(a));
    }
    images.clear();  // its views point into the image items about to be moved
    for (auto& i : imageURLList_)
        if (TParsedLink* l = out.Add(std::move(i.URL), ltImage)) l->Assign(std::move(i));
    // Scripts found while the blocks were being cut are resolved only now, when the base href is
    // known.
    for (const auto& src : FJSList) out.DecodeAndAdd(MakeAbsoluteURL(src, true), ltScript);
    imageURLList_.clear();
    FAHREFURLList.clear();
    FAHREFHashes.clear();
}

}  // namespace kes
