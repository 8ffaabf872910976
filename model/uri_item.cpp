/*
 * Fills, resets and reads the records of a crawl's addresses and counts them into the project's
 * statistics. Strings that repeat live in vocabularies and hashed storages reached through
 * ProjectData(); a record keeps an index or a slot. AdjustStats feeds two sets of counters, one
 * aware of canonicals and one plain, and the AdjustStatsIn of a derived kind runs the base one
 * first. A record has to be counted out with the same values it was counted in with, or the totals
 * drift. On an HTML page the canonical must be set before the title, description and H1, which
 * consult it when they are filed.
 */
#include "model/uri_item.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "foundation/lang_any.h"
#include "foundation/lang_msg.h"
#include "foundation/transfer_error_text.h"
#include "model/page_model.h"
#include "model/project_data.h"
#include "model/shown_status.h"
#include "model/stats.h"
#include "model/task_items.h"
#include "model/text_width.h"
#include "platform/ascii.h"

namespace kes {

namespace {

// Gives a view into s, so the text behind s must outlive the result.
std::string_view Trim(std::string_view s) {
    return TrimAsciiSpace(s);
}

// Calls fn for every comma-separated part, trimmed (blanks do not split).
template <class F>
void ForEachDirective(std::string_view text, F fn) {
    // Empty parts reach fn as well: "noindex,,follow" calls it with "noindex", "" and "follow",
    // and an empty text calls it once with "".
    std::size_t pos = 0;
    while (true) {
        std::size_t c = text.find(',', pos);
        fn(Trim(text.substr(pos, c == std::string_view::npos ? std::string_view::npos : c - pos)));
        if (c == std::string_view::npos) break;
        pos = c + 1;
    }
}

bool IsHomeCompressed(std::string_view u) {
    // Comes first because the lines below read u[0], the flag byte of a compressed URL; the
    // address proper starts at u[1].
    if (!THashedURL::IsCompressedURL(u)) return false;
    if (!(static_cast<unsigned char>(u[0]) & kUrlFlagMainDomain)) return false;
    // A home page has nothing after the flag byte, or just "/".
    return u.size() == 1 || (u.size() == 2 && u[1] == '/');
}

}  // namespace

// ---- TURIItem ----

TURIItem::TURIItem(std::string_view url) {
    if (!url.empty()) SetURL(url);
}

void TURIItem::ResetItem() {
    ClearURL();
    // -1 stands for "none" in the ID and the indexes, as 0 is a valid vocabulary index.
    ID = -1;
    sourceID_ = -1;
    statusIndex_ = -1;
    serverIndex_ = -1;
    contentTypeIndex_ = -1;
    contentTypeSimpleIndex_ = -1;
    RobotsMatchLine = -1;
    Code = 0;
    Size = 0;
    TimeResponseMs = 0;
    LastModified = 0;
    // The whole word is replaced: robots, X-Robots and other flags all drop, and optWriteToDB
    // alone is set.
    options_.store(optWriteToDB, std::memory_order_relaxed);
}

void TURIItem::Clear() {
    ResetItem();
}

std::uint32_t TURIItem::GetFontColor() const {
    return ProjectData().Settings.FontColorOther;
}

std::string TURIItem::Status() const {
    return ProjectData().StatusVocabulary->GetString(statusIndex_);
}
void TURIItem::SetStatus(std::string_view s) {
    statusIndex_ = ProjectData().StatusVocabulary->AddString(s);
}
std::string TURIItem::Server() const {
    return ProjectData().ServerVocabulary->GetString(serverIndex_);
}
void TURIItem::SetServer(std::string_view s) {
    serverIndex_ = ProjectData().ServerVocabulary->AddString(s);
}
std::string TURIItem::ContentType() const {
    return ProjectData().ContentTypeVocabulary->GetString(contentTypeIndex_);
}

void TURIItem::SetContentType(std::string_view s) {
    // Trim gives a view of LowerAscii's temporary, so the text has to be copied into t within this
    // statement.
    std::string t(Trim(LowerAscii(s)));
    if (t.empty()) {
        contentTypeIndex_ = -1;
        return;
    }
    auto& m = ProjectData();
    contentTypeIndex_ = static_cast<std::int16_t>(m.ContentTypeVocabulary->AddString(t));
    // Both forms are filed: "Text/HTML; charset=UTF-8" is kept as "text/html; charset=utf-8", and
    // its simple form "text/html" is what the content type statistics count.
    contentTypeSimpleIndex_ =
        static_cast<std::int16_t>(m.SimpleContentTypeVocabulary->AddString(GetBaseContentType(t)));
}

// Takes indexes that already name vocabulary entries, so the vocabularies must be filled first.
// The simple type is not passed in but derived again from the full one.
void TURIItem::SetVocabularyIndexes(std::int32_t status, std::int32_t contentType, std::int32_t server) {
    auto& m = ProjectData();
    statusIndex_ = status;
    serverIndex_ = server;
    contentTypeIndex_ = static_cast<std::int16_t>(contentType);
    // Set beforehand, so a page without a content type, or with an empty one, keeps no simple type
    // from an earlier use.
    contentTypeSimpleIndex_ = -1;
    if (contentType >= 0) {
        std::string t = m.ContentTypeVocabulary->GetString(contentType);
        if (!t.empty())
            contentTypeSimpleIndex_ =
                static_cast<std::int16_t>(m.SimpleContentTypeVocabulary->AddString(GetBaseContentType(t)));
    }
}

std::string_view TURIItem::GetBaseContentType(std::string_view s) {
    std::size_t p = s.find(';');
    // The result is a view into s. A text that starts with ';' comes back whole, so a base type is
    // not cut down to nothing.
    return (p != std::string_view::npos && p >= 1) ? s.substr(0, p) : s;
}

// Status text is stored in the language in use when it was set. The cases recognised here are
// worded again in the current language, and any other status is shown as stored.
std::string ShownStatus(const TURIItem& page) {
    std::string s = page.Status();
    if (page.Code == 600 && page.IsSetOptionFlag(optRobotsBlocked))
        return GetLangMsg("Filtered due to robots.txt");
    // Code 0 means no answer was received. The time-out is tested ahead of the general transfer
    // errors, which would otherwise take every status with code 0.
    if (page.Code == 0 && IsKeyTextInAnyLanguage(s, "nameTimeOut", "Time-out")) {
        std::string t = GetLangMsg("nameTimeOut");
        // Getting the key itself back means the language has no text for it, so the English words
        // are used.
        return t == "nameTimeOut" ? std::string("Time-out") : t;
    }
    if (page.Code == 0) return ShownTransferError(s);
    return s;
}

void TURIItem::FilteredInRobots() {
    SetStatus(GetLangMsg("Filtered due to robots.txt"));
    // 600 is outside the HTTP range, and ShownStatus accepts it as a robots.txt block together
    // with optRobotsBlocked. Both are therefore set here.
    Code = 600;
    SetOptionFlag(optUnused10, false);
    SetOptionFlag(optRobotsBlocked, true);
}

bool TURIItem::IsHomePage() const {
    return IsHomeCompressed(CompressedURL());
}

// Lists the flags as they were set, without deriving one from another: optXRobotsNone alone gives
// "None", not "NoIndex, NoFollow".
std::string TURIItem::XRobots() const {
    std::string r;
    auto add = [&r](const char* t) {
        if (!r.empty()) r += ", ";
        r += t;
    };
    if (Options() & optXRobotsNoIndex) add("NoIndex");
    if (Options() & optXRobotsNoFollow) add("NoFollow");
    if (Options() & optXRobotsNone) add("None");
    return r;
}

std::string TURIItem::RobotsMatchLineStr(const std::vector<std::string>& lines) const {
    // -1 after a reset and 0 both mean no line to show. The number indexes lines directly, so 3
    // gives lines[3].
    if (RobotsMatchLine <= 0) return {};
    auto i = static_cast<std::size_t>(RobotsMatchLine);
    return i < lines.size() ? lines[i] : std::string();
}

// Blocked pages are out first, whatever their type. Of HTML pages just the external ones qualify;
// of the rest, all but redirects, scripts, Flash and the types from kPageTypeText up to, not
// including, kPageTypeNoContentType.
bool TURIItem::TakesSourcePage() const {
    if (IsSetOptionFlag(optRobotsBlocked)) return false;
    const std::uint8_t type = GetPageType();
    if (type == ptHTML) return !IsInternal();
    return type != ptRedirect && type != ptScript && type != ptFlash &&
           !(type >= kPageTypeText && type < kPageTypeNoContentType);
}

TURIHTML* TURIItem::SourcePage() const {
    const std::int32_t id = SourceID();
    if (id <= 0 || !HasProjectData()) return nullptr;
    // The source is kept as an ID and looked up on each call, so a source no longer in the store
    // gives null and not a stale pointer.
    TURIItem* p = ProjectData().PageStore.Items().ItemByID(id);
    // The type is checked before the static_cast, which does not check anything itself.
    return p && p->GetPageType() == ptHTML ? static_cast<TURIHTML*>(p) : nullptr;
}

std::string TURIItem::SourceURL() const {
    const TURIHTML* p = SourcePage();
    return p ? p->URL() : std::string();
}

// shift is 1 to count the record in and -1 to count it out. Fields and flags that feed the
// counters must not change between the two calls unless the change moves the counters too.
void TURIItem::AdjustStats(std::int32_t shift) {
    auto& m = ProjectData();
    AdjustStatsIn(*m.CanonicalStats, shift, true);
    AdjustStatsIn(*m.PlainStats, shift, false);
}

void TURIItem::AdjustStatsIn(TStats& st, std::int32_t shift, bool /*respectCanonical*/) {
    std::uint8_t type = GetPageType();
    // k is the type's place in the per-type counters; redirects and every type not named share 6.
    int k;
    switch (type) {
        case ptHTML:
            k = 0;
            break;
        case ptImage:
            k = 1;
            break;
        case ptScript:
            k = 2;
            break;
        case ptStyleSheet:
            k = 3;
            break;
        case ptDocument:
            k = 4;
            break;
        case ptVideo:
            k = 5;
            break;
        default:
            k = 6;
    }
    st.PageStatsTotal().AdjTotal(shift);
    st.PageStatsTotal().AdjVal(k, shift);
    // A page kept out by robots.txt has no real answer, so it counts in the totals but in no code
    // class.
    if (!(Options() & optRobotsBlocked)) {
        if (Code >= 400 && Code <= 499 && type != ptVideo) st.Links().AdjVal(0, shift);
        // -1 means no class: a video with code 0, and codes outside 200 to 599 other than 0, are
        // not counted here.
        int c = -1;
        if (Code == 0)
            c = type == ptVideo ? -1 : 0;
        else if (Code >= 200 && Code <= 299)
            c = 1;
        else if (Code >= 300 && Code <= 399)
            c = 2;
        else if (Code >= 400 && Code <= 499)
            c = 3;
        else if (Code >= 500 && Code <= 599)
            c = 4;
        if (c >= 0) st.PageStatsCode().AdjVal(c, shift);
    }
    // An external page ends here; the index, protocol and content type counters below describe the
    // site's own pages.
    if (!IsInternal()) {
        st.PageStatsExternal().AdjTotal(shift);
        st.PageStatsExternal().AdjVal(k, shift);
        return;
    }
    st.PageStatsInternal().AdjTotal(shift);
    st.PageStatsInternal().AdjVal(k, shift);
    if (Options() & optRobotsBlocked) {
        st.IndexStats().AdjVal(1, shift);
    } else {
        if (Options() & optXRobotsNoIndex) st.IndexStats().AdjVal(3, shift);
        if (Options() & optXRobotsNoFollow) st.IndexStats().AdjVal(5, shift);
        if (Options() & optPercentEscape) st.OnPage().AdjVal(13, shift);
    }
    if (Code == 200) {
        st.Protocol().AdjVal(IsHTTP() ? 0 : 1, shift);
        if (contentTypeSimpleIndex_ >= 0) {
            // These calls take no amount, so just the sign of shift matters and each call moves
            // the count once. This is why shift has to be 1 or -1.
            if (shift > 0)
                st.ContentTypeStats().CountValue(contentTypeSimpleIndex_);
            else
                st.ContentTypeStats().DecCountValue(contentTypeSimpleIndex_);
        }
    }
}

// ---- TURIItemIncCounter ----

void TURIItemIncCounter::Clear() {
    TURIItem::Clear();
    // -1 is the unknown depth, which UpdateClickDepth replaces with whatever depth comes first.
    SetMinClickDepth(-1);
    SetIncomingIntLinks(0);
}

// One mutex of the project guards the counters of all records. Each call needs its
// ReleaseCounterMutex, on early returns as well.
void TURIItemIncCounter::AcuireCounterMutex() {
    ProjectData().CounterMutex.lock();
}
void TURIItemIncCounter::ReleaseCounterMutex() {
    ProjectData().CounterMutex.unlock();
}

void TURIItemIncCounter::IncIncomingIntLinks(std::int32_t counter) {
    // The fields are atomic so readers outside the mutex see whole values.
    std::lock_guard g(ProjectData().CounterMutex);
    // The counter is an amount to add, so a negative one takes links away.
    incoming_.fetch_add(counter, std::memory_order_relaxed);
    SetOnPageErrorFlag(issue::IncomingChanged, true);
}

// Keeps the shortest way to the page and returns whether it changed. From a source at depth 2 the
// offer is 3: a page at -1 or 5 takes it, a page at 3 or less does not. The lock covers comparison
// and store together, so a longer path cannot overwrite a shorter one found at the same moment.
bool TURIItemIncCounter::UpdateClickDepth(std::int32_t sourceClickDepth) {
    std::lock_guard g(ProjectData().CounterMutex);
    std::int32_t d = sourceClickDepth + 1;
    std::int32_t cur = MinClickDepth();
    if (cur == -1 || d < cur) {
        SetMinClickDepth(d);
        SetOnPageErrorFlag(issue::ClickDepthChanged, true);
        return true;
    }
    return false;
}

// ---- TURIRedirect ----

void (*TURIRedirect::CopyClickDepthToNode)(TNodeBasic*, std::int32_t) = nullptr;

void TURIRedirect::SetNode(TNodeBasic* node) {
    node_ = node;
    // The hook is null until other code sets it; without it the node is kept and no depth is
    // passed on.
    if (node && CopyClickDepthToNode) CopyClickDepthToNode(node, MinClickDepth());
}

void TURIRedirect::Clear() {
    TURIItemIncCounter::Clear();
    redirects_.Clear();
}

// Packs one hop into a single string: target "ab", code 301, url "cd" and status "Moved" give
// "ab(*301*)(+cd+)(-Moved-)". DecodeRedirect looks for exactly these marks, so the two must change
// together.
std::string TURIRedirect::EncodeRedirect(std::string_view target, std::string_view url, int code,
                                         std::string_view status) {
    std::string r(target);
    r += "(*";
    r += std::to_string(code);
    r += "*)(+";
    r.append(url);
    r += "+)(-";
    r.append(status);
    r += "-)";
    return r;
}

void TURIRedirect::DecodeRedirect(std::string_view e, std::string& targetURL, std::string& url, int& code,
                                  std::string& status) {
    // Outputs are written as their part is found: when the code's marks are missing, all four keep
    // what the caller had in them. For "ab(*301*)" p is 2 and q is 7, so the number is the 3
    // characters from position 4.
    std::size_t p = e.find("(*");
    if (p == std::string_view::npos || p < 2) return;  // the target needs two characters at least
    std::size_t q = e.find("*)");
    if (q == std::string_view::npos || q <= p) return;
    targetURL.assign(e.substr(0, p));
    std::string_view num = e.substr(p + 2, q - p - 2);
    code = 0;
    if (!num.empty()) {
        char* end = nullptr;
        std::string n(num);
        long v = std::strtol(n.c_str(), &end, 10);
        // The whole text must be a number that fits 32 bits; otherwise the code is 0.
        if (end && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX) code = static_cast<int>(v);
    }
    auto between = [&e](std::string_view open, std::string_view close, std::string& out) {
        std::size_t a = e.find(open);
        // A missing or misplaced pair of marks leaves that output alone, so an entry without a
        // status still gives its target and url.
        if (a == std::string_view::npos || a < 2) return;
        std::size_t b = e.find(close);
        if (b == std::string_view::npos || b <= a) return;
        out.assign(e.substr(a + 2, b - a - 2));
    };
    between("(+", "+)", url);
    between("(-", "-)", status);
}

void TURIRedirect::AddRedirect(std::string_view url, std::string_view target, int code,
                               std::string_view status) {
    // The order differs between the two: this method takes url before target, while EncodeRedirect
    // takes target first. Both are plain views, so the compiler would not notice a swap.
    redirects_.Add(EncodeRedirect(target, url, code, status));
}

// Gives just the target of the hop; the other parts are decoded and dropped. An entry that cannot
// be decoded gives an empty string. The caller keeps index below RedirectCount().
std::string TURIRedirect::GetRedirects(int index) const {
    std::string t, u, s;
    int c = 0;
    DecodeRedirect(redirects_.GetItem(static_cast<std::size_t>(index)), t, u, c, s);
    return t;
}

// Compares against the targets of the hops, not the addresses that redirected, and decodes every
// entry until one matches.
bool TURIRedirect::FindInRedirects(std::string_view url) const {
    for (int i = 0; i < RedirectCount(); ++i)
        if (GetRedirects(i) == url) return true;
    return false;
}

std::string TURIRedirect::LastRedirectURL() const {
    return redirects_.Count() == 0 ? std::string() : GetRedirects(RedirectCount() - 1);
}

void TURIRedirect::AdjustStatsIn(TStats& st, std::int32_t shift, bool respectCanonical) {
    TURIItem::AdjustStatsIn(st, shift, respectCanonical);
    // Other 3xx codes, such as 307, have no counter of their own and appear just in the base
    // class's 300 to 399 count.
    if (Code == 301) st.Redirects().AdjVal(6, shift);
    if (Code == 302) st.Redirects().AdjVal(7, shift);
    static constexpr std::pair<std::uint64_t, int> kTable[] = {
        {issue::RedirTooMany, 3}, {issue::RedirCode400, 1}, {issue::RedirExternal, 5},
        {issue::RedirLoop, 2},    {issue::RedirRobots, 0},
    };
    std::uint64_t e = OnPageErrors();
    // The bits are independent, so one redirect can be counted at several indexes.
    for (auto [bit, idx] : kTable)
        if (e & bit) st.Redirects().AdjVal(idx, shift);
    if (e & issue::RedirInternalTarget) st.PR().AdjVal(1, shift);
}

// ---- TURIImage and the plain kinds ----

std::uint32_t TURIImage::GetFontColor() const {
    return ProjectData().Settings.FontColorImage;
}
std::uint32_t TURIVideo::GetFontColor() const {
    return ProjectData().Settings.FontColorVideo;
}
std::uint32_t TURICSS::GetFontColor() const {
    return ProjectData().Settings.FontColorCSS;
}
std::uint32_t TURIJavaScript::GetFontColor() const {
    return ProjectData().Settings.FontColorJS;
}
std::uint32_t TURIDoc::GetFontColor() const {
    return ProjectData().Settings.FontColorDocument;
}

void TURIImage::Clear() {
    TURIItemWithFlags::Clear();
    ImgAlt.clear();
    ImgTitle.clear();
}

void TURIImage::AdjustStatsIn(TStats& st, std::int32_t shift, bool respectCanonical) {
    TURIItem::AdjustStatsIn(st, shift, respectCanonical);
    auto& img = st.ImagesStats();
    img.AdjTotal(shift);
    // Broken images are counted by the rule of their list (any image answered 4xx, not one
    // robots.txt kept out), so the count and the list agree.
    if (Code >= 400 && Code <= 499 && !IsSetOptionFlag(optRobotsBlocked)) img.AdjVal(0, shift);
    // The total and the broken images above include external ones; missing texts and size are
    // judged on the site's own images alone.
    if (!IsInternal()) return;
    if (Code == 200) {
        if (InImgSrc && !InHEADOnly) {
            if (ImgAlt.empty()) img.AdjVal(1, shift);
            if (ImgTitle.empty()) img.AdjVal(2, shift);
        }
        // Size is in bytes and the limit in units of 1024. With a limit of 100, an image of 102400
        // bytes passes and one of 102401 is counted.
        if (static_cast<double>(Size) / 1024.0 > ProjectData().Settings.ImageSizeMax) img.AdjVal(3, shift);
    }
}

// ---- TURIHTML ----

THTMLRareData::THTMLRareData() = default;
THTMLRareData::~THTMLRareData() = default;

// The H1 containers get raw pointers to the project's storages, so the project data must exist
// before a page is made and the storages must outlive its use of them.
TURIHTML::TURIHTML(std::string_view url)
    : TURIItemIncCounter(url),
      metaH1_(ProjectData().H1Storage.get()),
      metaH1RC_(ProjectData().H1StorageRC.get()) {}

TURIHTML::~TURIHTML() = default;

std::uint32_t TURIHTML::GetFontColor() const {
    return ProjectData().Settings.FontColorHTML;
}

// Made on the first write. Readers test rare_ instead of calling this, since a call would allocate
// the block for a page that has nothing to keep in it.
THTMLRareData& TURIHTML::Rare() {
    if (!rare_) rare_ = std::make_unique<THTMLRareData>();
    return *rare_;
}

// Puts the page's own values back to their defaults. Title, description, H1 and digest entries are
// not touched: RemoveFromStorage, RemoveFromHStorage and RemoveFromMD5HStorage ask the storages to
// drop the page.
void TURIHTML::ResetHTML() {
    // -5 means not measured yet. It has to differ from -1, which MeasureCached keeps for a page
    // without the text.
    titlePx_.store(-5, std::memory_order_relaxed);
    descrPx_.store(-5, std::memory_order_relaxed);
    Uniq = -1;
    PageRank = 0;
    WordCount = CharCount = TimeParse = TimeLoad = InternalLinks = ExternalLinks = 0;
    metaRobotsTextIndex_ = metaGoogleBotTextIndex_ = -1;
    canonical_.clear();
    canonicalIsSelf_ = false;
    SetMinClickDepth(-1);
    SetOnPageErrors(0);
    if (rare_) {
        rare_->ScraperDataIndex = rare_->PageSpeedDataIndex = rare_->PageSpeedScore = -1;
        rare_->HrefLang.clear();
        rare_->HrefLangURL.clear();
        rare_->KeyWords.Clear();
        rare_->MatchedCustomSearch.reset();
    }
}

void TURIHTML::Clear() {
    TURIItemIncCounter::Clear();
    ResetHTML();
}

std::string_view TURIHTML::BaseHref() const {
    return rare_ ? std::string_view(rare_->BaseHref) : std::string_view();
}
void TURIHTML::SetBaseHref(std::string_view v) {
    std::string_view t = Trim(v);
    // A blank value is not worth allocating the rare block for, but when the block exists the
    // value must go through to replace the old one.
    if (t.empty() && !rare_) return;
    Rare().BaseHref.assign(t);
}
std::string_view TURIHTML::PrevURL() const {
    return rare_ ? std::string_view(rare_->PrevURL) : std::string_view();
}
std::string_view TURIHTML::NextURL() const {
    return rare_ ? std::string_view(rare_->NextURL) : std::string_view();
}
std::string_view TURIHTML::RefreshURL() const {
    return rare_ ? std::string_view(rare_->RefreshURL) : std::string_view();
}
std::string_view TURIHTML::AlternateMediaURL() const {
    return rare_ ? std::string_view(rare_->AlternateMediaURL.Value()) : std::string_view();
}

std::string TURIHTML::Title() const {
    return titleSlot_ ? std::string(titleSlot_->Key()) : std::string();
}

// Takes the storage locks itself, one after the other and never both. The first non-empty title or
// description wins: once the slot is set, a later value is not filed in that storage.
void TURIHTML::SetMetaStringLocked(TMetaIndex index, const TStringWithTrigger& v) {
    auto& m = ProjectData();
    if (index == stIndexKeywords) {
        // An unset value still has to reach an existing rare block, to replace the keywords there.
        if (v.IsSet() || rare_) Rare().KeyWords.CopyFrom(v);
        return;
    }
    bool title = index == stIndexTitle;
    TStringHashSlot*& slot = title ? titleSlot_ : descrSlot_;
    TStringHashSlot*& slotRC = title ? titleSlotRC_ : descrSlotRC_;
    THashedStorage& st = title ? *m.TitleStorage : *m.DescriptionStorage;
    THashedStorage& stRC = title ? *m.TitleStorageRC : *m.DescriptionStorageRC;
    // A missing or empty text is never filed, so its slot stays null and pages without a title do
    // not count as duplicates of each other.
    if (!v.IsSetAndNotEmpty()) return;
    // The plain storage first, so the canonical-aware one can share the key's bytes.
    if (!slot) {
        TStorageLock g(st);
        slot = st.AddPage(v.Value(), this);
    }
    // The answer of IsCanonicalMatched() at this moment decides, so a canonical set later does not
    // move the page into or out of this storage.
    if (m.Settings.CheckRelCanonical && IsCanonicalMatched() && !slotRC) {
        TStorageLock g(stRC);
        // The keys differ when the plain slot holds an earlier text; the new value then needs
        // bytes of its own.
        slotRC = slot && slot->Key() == v.Value() ? stRC.AddPage(slot->SharedKey(), this)
                                                  : stRC.AddPage(v.Value(), this);
    }
}

// On vlMissing value is left as it was, so the caller must look at the result before using it.
TFieldStatus TURIHTML::GetMetaString(TMetaIndex index, std::string& value) const {
    if (index == stIndexKeywords) {
        if (!KeyWordsSet()) return vlMissing;
        value = rare_->KeyWords.Value();
        return vlExists;
    }
    TStringHashSlot* s = index == stIndexTitle ? titleSlot_ : descrSlot_;
    if (!s) return vlMissing;
    value.assign(s->Key());
    return vlExists;
}

std::string TURIHTML::GetStorageStringOrEmpty(TMetaIndex index) const {
    std::string v;
    return GetMetaString(index, v) == vlMissing ? std::string() : v;
}

bool TURIHTML::GetMetaHaveDupesLocked(TMetaIndex index) const {
    if (index == stIndexKeywords) return false;
    auto& m = ProjectData();
    bool rc = m.Settings.CheckRelCanonical;
    bool title = index == stIndexTitle;
    // Slot and storage are chosen by the same setting, as the lock taken below has to be the one
    // that guards this slot.
    TStringHashSlot* s = title ? (rc ? titleSlotRC_ : titleSlot_) : (rc ? descrSlotRC_ : descrSlot_);
    THashedStorage& st = title ? (rc ? *m.TitleStorageRC : *m.TitleStorage)
                               : (rc ? *m.DescriptionStorageRC : *m.DescriptionStorage);
    if (!s || s->Key().empty()) return false;
    TStorageLock g(st);
    // The page itself is one of the linked objects, so a duplicate needs at least two.
    return s->LinkedCount() > 1;
}

// Asks both storages whatever CheckRelCanonical says now, as the page may have been filed under
// another setting. Keywords are in no storage, so that index does nothing.
void TURIHTML::RemoveFromStorage(TMetaIndex index) {
    auto& m = ProjectData();
    if (index == stIndexTitle) {
        m.TitleStorage->RemovePage(this);
        m.TitleStorageRC->RemovePage(this);
    } else if (index == stIndexDescription) {
        m.DescriptionStorage->RemovePage(this);
        m.DescriptionStorageRC->RemovePage(this);
    }
}

// With lock false nothing is locked here, and the caller must keep other threads off both H1
// storages.
void TURIHTML::FileH1(std::string_view text, bool lock) {
    auto& m = ProjectData();
    {
        // The optional lets the lock depend on a flag and still be released at the end of the
        // block, before the second storage is locked.
        std::optional<TStorageLock> g;
        if (lock) g.emplace(*m.H1Storage);
        metaH1_.AddPage(text, this);
    }
    if (m.Settings.CheckRelCanonical && IsCanonicalMatched()) {
        // The canonical-aware storage shares the bytes the plain one keeps.
        TSharedKey key = metaH1_.Slot(metaH1_.Count() - 1)->SharedKey();
        std::optional<TStorageLock> g;
        if (lock) g.emplace(*m.H1StorageRC);
        metaH1RC_.AddPage(key, this);
    }
}

// Level 0 is H1, which goes to the shared storages to find duplicates. Levels 1 to 5 are H2 to H6,
// kept in the page's own list at level - 1. Any other level is ignored.
void TURIHTML::SetHStringLocked(int level, std::string_view text) {
    if (level == 0)
        FileH1(text, true);
    else if (level >= 1 && level <= 5)
        Rare().MetaH25[level - 1].Add(text);
}

void TURIHTML::SetHString(int level, std::string_view text) {
    if (level == 0)
        FileH1(text, false);
    else if (level >= 1 && level <= 5)
        Rare().MetaH25[level - 1].Add(text);
}

// Reads back the stored form, one heading to a line. It files through the SetHString that takes no
// lock, so the caller serialises access to the H1 storages.
void TURIHTML::SetEscapedHText(int level, std::string_view value) {
    if (value.empty()) return;
    TLFSepStringEnumerator en(value);
    std::string e;
    while (en.GetElement(e)) {
        // The stored H2..H6 form ends every text with CR LF: the part after the last LF is empty.
        if (level != 0 && en.IsEnd()) break;
        // Lines are split at LF alone, so trimming also takes off the CR: "A\r\nB\r\n" at level 1
        // gives "A" and "B".
        std::string_view t = Trim(e);
        if (level == 0)
            SetHString(0, THashedHContainer::Unescape(t));
        else
            SetHString(level, t);
    }
}

void TURIHTML::GetHText(int level, std::string& text, int& textLen) const {
    if (level == 0) {
        metaH1_.GetText(text, textLen);
        return;
    }
    // A level outside 0 to 5 leaves both text and textLen as they were.
    if (level < 1 || level > 5) return;
    text.clear();
    if (rare_) {
        const auto& l = rare_->MetaH25[level - 1];
        for (std::size_t i = 0; i < l.Count(); ++i)
            if (l[i].IsSet()) text += l[i].Value() + "\r\n";
    }
    // The CR LF after each heading is part of the count, so a single heading "AB" gives 4.
    textLen = static_cast<int>(Utf8Length(text));
}

TFieldStatus TURIHTML::GetHEscapedText(int level, std::string& text) const {
    if (level == 0) return metaH1_.GetEscapedText(text);
    if (level < 1 || level > 5) return vlNA;
    if (!rare_ || rare_->MetaH25[level - 1].Count() == 0) return vlMissing;
    text.clear();
    const auto& l = rare_->MetaH25[level - 1];
    for (std::size_t i = 0; i < l.Count(); ++i)
        if (l[i].IsSet()) text += l[i].Value() + "\r\n";
    return vlNA;
}

int TURIHTML::GetHTagCount(int level) const {
    if (level == 0) return metaH1_.Count();
    if (level < 1 || level > 5) return 0;
    return rare_ ? static_cast<int>(rare_->MetaH25[level - 1].Count()) : 0;
}

bool TURIHTML::GetH1HaveDupes() const {
    const auto& c = ProjectData().Settings.CheckRelCanonical ? metaH1RC_ : metaH1_;
    // Looks at the page's first H1. The count includes the page itself, hence more than 1.
    return c.GetDupesCount(0) > 1;
}

bool TURIHTML::GetH1HaveDupesLocked() const {
    const auto& c = ProjectData().Settings.CheckRelCanonical ? metaH1RC_ : metaH1_;
    // The lock is taken on the storage of the container just chosen, so the two cannot get out of
    // step.
    TStorageLock g(*c.Storage());
    return c.GetDupesCount(0) > 1;
}

void TURIHTML::RemoveFromHStorage() {
    auto& m = ProjectData();
    m.H1Storage->RemovePage(this);
    m.H1StorageRC->RemovePage(this);
}

void TURIHTML::RemoveFromMD5HStorage() {
    auto& m = ProjectData();
    m.ContentHashStorage->RemovePage(this);
    m.ContentHashStorageRC->RemovePage(this);
}

namespace {
// Files a digest and marks duplicates as they appear. The second page with a digest marks itself
// and the first one; a third marks itself alone, as the others carry the mark already. The lock is
// held throughout, so no page can join between the count and the marking.
TMD5HashSlot* StoreDigest(THashedStorage& st, std::span<const std::uint8_t> md5, TURIHTML* page,
                          std::uint64_t bit, const TMD5HashSlot* share) {
    TStorageLock g(st);
    // When the plain storage holds the same digest its bytes are shared, so the second storage
    // needs no copy.
    bool same = share && share->Key().size() == md5.size() &&
                std::equal(md5.begin(), md5.end(), share->Key().begin());
    TMD5HashSlot* slot = same ? st.AddBytesPage(share->SharedKey(), page) : st.AddPage(md5, page);
    if (slot->LinkedCount() > 1) page->SetOnPageErrorFlag(bit, true);
    // Exactly 2 is the one moment when the first page is still unmarked.
    if (slot->LinkedCount() == 2)
        if (auto* first = dynamic_cast<TURIHTML*>(slot->FirstLinkedObject()))
            first->SetOnPageErrorFlag(bit, true);
    return slot;
}
}  // namespace

void TURIHTML::StoreMD5(std::span<const std::uint8_t> md5) {
    htmlSlot_ = StoreDigest(*ProjectData().ContentHashStorage, md5, this, issue::DupContent, nullptr);
}

void TURIHTML::StoreMD5RC(std::span<const std::uint8_t> md5) {
    // Call StoreMD5 first so that htmlSlot_ is there to share; without it the digest is stored on
    // its own. Whether the page belongs in this storage is not checked here and is left to the
    // caller.
    htmlSlotRC_ = StoreDigest(*ProjectData().ContentHashStorageRC, md5, this, issue::DupContentRC, htmlSlot_);
}

bool TURIHTML::GetHTMLHaveDupesLocked() const {
    auto& m = ProjectData();
    bool rc = m.Settings.CheckRelCanonical;
    TMD5HashSlot* s = rc ? htmlSlotRC_ : htmlSlot_;
    // With CheckRelCanonical on, a page that was not filed in the canonical-aware storage has no
    // slot there and so never counts as a duplicate.
    if (!s) return false;
    TStorageLock g(rc ? *m.ContentHashStorageRC : *m.ContentHashStorage);
    return s->LinkedCount() > 1;
}

std::string TURIHTML::HashHTML() const {
    if (!htmlSlot_) return {};
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (std::uint8_t b : htmlSlot_->Key()) {
        r += hex[b >> 4];
        r += hex[b & 15];
    }
    return r;
}

// Stores the canonical and decides whether it names this page. It compares with CompressedURL(),
// so the page's own address must be set first.
void TURIHTML::SetCanonical(std::string_view value) {
    std::string_view v = Trim(value);
    if (v.empty()) {
        SetOnPageErrorFlag(issue::HasCanonical, false);
        canonical_.clear();
        canonicalIsSelf_ = false;
        return;
    }
    std::string c = IsCompressedURL(v) ? std::string(v) : CompressURL(v);
    SetOnPageErrorFlag(issue::HasCanonical, true);

    bool match = false;
    std::string_view page = CompressedURL();
    if (IsCompressedURL(page) && !c.empty() && IsCompressedURL(c)) {
        // The first byte of a compressed URL holds its flags; XOR leaves the bits in which page
        // and canonical differ.
        unsigned pf = static_cast<unsigned char>(page[0]), cf = static_cast<unsigned char>(c[0]);
        // Whether the author wrote a scheme has to be read from v, since the compressed form in c
        // always carries a scheme bit.
        bool hasScheme = IsCompressedURL(v) || v.starts_with("http://") || v.starts_with("https://");
        bool flagsOk = ((pf ^ cf) & kUrlFlagMainDomain) == 0;
        if (flagsOk) {
            if (hasScheme)
                flagsOk = ((pf ^ cf) & (kUrlFlagHTTP | kUrlFlagWWW)) == 0;
            else
                flagsOk = !(cf & kUrlFlagWWW) || (pf & kUrlFlagWWW);
        }
        if (flagsOk) {
            std::string_view pr = page.substr(1), cr = std::string_view(c).substr(1);
            // The home page may be written with or without the final slash, so "/" and the empty
            // path are made equal before the comparison.
            if (IsHome()) {
                if (pr == "/") pr = {};
                if (cr == "/") cr = {};
            }
            match = pr == cr;
        }
    }
    SetOnPageErrorFlag(issue::NonCanonical, !match);
    // Most pages name themselves: keep no second copy of the URL for them.
    canonicalIsSelf_ = c == page;
    // This needs byte equality, which is stricter than match: a home page stored as "/" whose
    // canonical has an empty path matches, yet keeps the canonical's own text so that it is shown
    // as given.
    if (canonicalIsSelf_)
        canonical_.clear();
    else
        canonical_ = c;
}

std::string TURIHTML::CompressedCanonical() const {
    return canonicalIsSelf_ ? std::string(CompressedURL()) : canonical_.str();
}

std::string TURIHTML::Canonical() const {
    return RenderURL(CompressedCanonical());
}

void TURIHTML::SetMetaRobotsText(std::string_view text) {
    // The text is kept as written for display, while the flags carry its meaning. Parts apply from
    // left to right, so "noindex, index" ends with the flag off. Unknown parts are ignored, and a
    // flag no part names keeps its value from an earlier call.
    metaRobotsTextIndex_ = ProjectData().RobotsTextVocabulary->AddString(text);
    ForEachDirective(text, [this](std::string_view w) {
        if (EqualsNoCaseAscii(w, "noindex"))
            SetOnPageErrorFlag(issue::MetaNoIndex, true);
        else if (EqualsNoCaseAscii(w, "index"))
            SetOnPageErrorFlag(issue::MetaNoIndex, false);
        else if (EqualsNoCaseAscii(w, "nofollow"))
            SetOnPageErrorFlag(issue::MetaNoFollow, true);
        else if (EqualsNoCaseAscii(w, "follow"))
            SetOnPageErrorFlag(issue::MetaNoFollow, false);
        else if (EqualsNoCaseAscii(w, "none"))
            SetOnPageErrorFlag(issue::MetaNoIndex | issue::MetaNoFollow, true);
    });
}

std::string TURIHTML::MetaRobotsText() const {
    return ProjectData().RobotsTextVocabulary->GetString(metaRobotsTextIndex_);
}

void TURIHTML::SetMetaGoogleBotText(std::string_view text) {
    // Shares the vocabulary with the robots text but sets flags of its own, so one tag does not
    // overwrite what the other said.
    metaGoogleBotTextIndex_ = ProjectData().RobotsTextVocabulary->AddString(text);
    ForEachDirective(text, [this](std::string_view w) {
        if (EqualsNoCaseAscii(w, "noindex"))
            SetOnPageErrorFlag(issue::GoogleBotNoIndex, true);
        else if (EqualsNoCaseAscii(w, "index"))
            SetOnPageErrorFlag(issue::GoogleBotNoIndex, false);
        else if (EqualsNoCaseAscii(w, "nofollow"))
            SetOnPageErrorFlag(issue::GoogleBotNoFollow, true);
        else if (EqualsNoCaseAscii(w, "follow"))
            SetOnPageErrorFlag(issue::GoogleBotNoFollow, false);
        else if (EqualsNoCaseAscii(w, "none"))
            SetOnPageErrorFlag(issue::GoogleBotNoIndex | issue::GoogleBotNoFollow, true);
    });
}

std::string TURIHTML::MetaGoogleBotText() const {
    return ProjectData().RobotsTextVocabulary->GetString(metaGoogleBotTextIndex_);
}

// Built from the flags and not from the stored text, so a tag saying "none" reads "NoIndex,
// NoFollow".
std::string TURIHTML::MetaRobots() const {
    std::string r;
    if (IsSetOnPageErrorFlag(issue::MetaNoIndex)) r = "NoIndex";
    if (IsSetOnPageErrorFlag(issue::MetaNoFollow)) r += r.empty() ? "NoFollow" : ", NoFollow";
    return r;
}

std::string TURIHTML::GetIndexabilityText() const {
    // The meta tag adds 2 and the X-Robots header 1, giving 0 for neither and 3 for both.
    // IndexabilityTexts must hold its four texts in that order.
    int i = (IsSetOnPageErrorFlag(issue::MetaNoIndex) ? 2 : 0) + (IsSetOptionFlag(optXRobotsNoIndex) ? 1 : 0);
    return ProjectData().IndexabilityTexts[static_cast<std::size_t>(i)];
}

double TURIHTML::TextHTMLRatio() const {
    // Also keeps a page with no recorded size from dividing by zero.
    if (Size <= 0) return 0;
    return static_cast<double>(CharCount) / static_cast<double>(Size);
}

int TURIHTML::TextHTMLRatioPercent() const {
    // 250 characters in 1000 bytes give 25. In the default rounding mode a half goes to the even
    // number, so 12.5 becomes 12.
    return static_cast<int>(std::nearbyint(TextHTMLRatio() * 100));
}

int TURIHTML::MeasureCached(std::atomic<std::int32_t>& cache, bool has, std::string_view text,
                            double divisor) {
    // The first result is kept until ResetHTML puts -5 back, so a text filed after it was measured
    // does not change the width. Measure once the title and description are in.
    std::int32_t v = cache.load(std::memory_order_acquire);
    if (v != -5) return v;
    // -1 is no text at all and 0 an empty one; otherwise the table width is scaled, as 1365 /
    // 1.365 gives 1000.
    std::int32_t w = !has ? -1
                     : text.empty()
                         ? 0
                         : static_cast<std::int32_t>(std::nearbyint(TextPixelWidth(text) / divisor));
    // Several threads may measure at once; they compute the same value and the first stays.
    std::int32_t expected = -5;
    cache.compare_exchange_strong(expected, w, std::memory_order_acq_rel);
    // Read again because another thread's value may have been stored in place of w.
    return cache.load(std::memory_order_acquire);
}

int TURIHTML::GetTitlePixelLen() const {
    return MeasureCached(titlePx_, titleSlot_ != nullptr, titleSlot_ ? titleSlot_->Key() : std::string_view(),
                         1.365);
}

int TURIHTML::GetDescriptionPixelLen() const {
    return MeasureCached(descrPx_, descrSlot_ != nullptr, descrSlot_ ? descrSlot_->Key() : std::string_view(),
                         2.11);
}

// For a page already counted in: sets the flags and moves just the counters they affect, with no
// need to count the page out and in. For a page with a matching canonical, setting NonCanonical
// and CanonicalTargetBad adds 1 at Redirects 12, takes 1 from MetaDirStats 8 and adds 1 at
// MetaDirStats 2.
void TURIHTML::MarkCanonicalAfterCount(std::uint64_t flags) {
    const std::uint64_t before = OnPageErrors();
    SetOnPageErrorFlag(flags, true);
    const std::uint64_t after = OnPageErrors();
    // The same pages and the same set as AdjustStatsIn counts them in.
    if (before == after || Code != 200 || !IsInternal()) return;
    // The canonical-aware set alone has these counters filled, so the plain one needs no change.
    TStats& st = *ProjectData().CanonicalStats;
    auto move = [](TIntegerCounters& c, int i, bool was, bool is) {
        if (was != is) c.AdjVal(i, is ? 1 : -1);
    };
    // These two rules repeat the conditions in AdjustStatsIn; if they differed, counting the page
    // out later would not cancel what was added here.
    auto valid = [](std::uint64_t e) { return (e & issue::HasCanonical) && !(e & issue::NonCanonical); };
    auto bad = [](std::uint64_t e) { return (e & issue::HasCanonical) && (e & issue::CanonicalTargetBad); };
    move(st.Redirects(), 12, before & issue::NonCanonical, after & issue::NonCanonical);
    move(st.MetaDirStats(), 8, valid(before), valid(after));
    move(st.MetaDirStats(), 2, bad(before), bad(after));
}

// AdjustStatsIn counts these flags, so they must be settled before the page is counted in.
// Recomputing them for a counted page means counting it out first and in again afterwards.
void TURIHTML::CalculateSEOLimitFlags() {
    auto& m = ProjectData();
    if (Code != 200 || !(IsInternal() || m.LinksSetMode.load())) return;
    const TModelSettings& s = m.Settings;
    std::string t = Title();
    if (!t.empty()) {
        auto n = static_cast<int>(Utf8Length(t));
        // A length equal to a limit passes: with TitleMaxLen 70, 70 characters are fine and 71 are
        // too long. Lengths are in characters, not bytes.
        SetOnPageErrorFlag(issue::TitleLong, n > s.TitleMaxLen);
        SetOnPageErrorFlag(issue::TitleShort, n < s.TitleMinLen);
    }
    std::string d = GetStorageStringOrEmpty(stIndexDescription);
    // A page without a description is not judged too short; neither flag is touched.
    if (!d.empty()) {
        auto n = static_cast<int>(Utf8Length(d));
        SetOnPageErrorFlag(issue::DescriptionLong, n > s.DescriptionMaxLen);
        SetOnPageErrorFlag(issue::DescriptionShort, n < s.DescriptionMinLen);
    }
    SetOnPageErrorFlag(issue::TextRatioLow, TextHTMLRatioPercent() < s.TextHTMLRatioMin);
    std::string h;
    metaH1_.GetStringValue(0, h);
    auto hn = static_cast<int>(Utf8Length(h));
    // Recomputed both ways, so a recount after the limits change clears what no longer holds.
    SetOnPageErrorFlag(issue::H1Long, hn > s.H1H6MaxLen);
    SetOnPageErrorFlag(issue::H1Short, hn < s.H1H6MinLen);
    SetOnPageErrorFlag(issue::ContentShort, CharCount < s.ContentMinLen);
    SetOnPageErrorFlag(issue::ContentLong, CharCount > s.ContentMaxLen);
}

void TURIHTML::AdjustStatsIn(TStats& st, std::int32_t shift, bool respectCanonical) {
    TURIItem::AdjustStatsIn(st, shift, respectCanonical);
    auto& m = ProjectData();
    // The base class has counted the page by now. External pages go further just in LinksSetMode,
    // and pages not answered 200 never do, as their content says nothing about the site.
    if (Code != 200 || !(IsInternal() || m.LinksSetMode.load())) return;
    std::uint64_t e = OnPageErrors();
    auto add = [shift](TIntegerCounters& c, int i) { c.AdjVal(i, shift); };

    // As with content types, the level moves by one each call, so Level() must give the same value
    // when the page is counted out.
    if (shift > 0)
        st.LevelStats().CountValue(Level());
    else
        st.LevelStats().DecCountValue(Level());

    // Read at the time of the call: the page has to be counted out before its incoming links
    // change and in again after.
    if (IncomingIntLinks() == 0) add(st.Links(), 1);
    if (e & issue::NoHTMLOutLinks) add(st.Links(), 2);
    if (e & issue::IntNoFollowLinks) add(st.Links(), 3);
    if (e & issue::ExtNoFollowLinks) add(st.Links(), 4);
    if (e & issue::ExtFollowLinks) add(st.Links(), 5);

    if (e & issue::BadBaseHref) add(st.IndexStats(), 0);
    if (e & issue::MetaNoIndex) add(st.IndexStats(), 2);
    if (e & issue::MetaNoFollow) add(st.IndexStats(), 4);

    if (!AlternateMediaURL().empty()) {
        add(st.MetaDirStats(), 4);
        add(st.Localisation(), 0);
    }

    struct Row {
        std::uint64_t bits;
        int index;
        int mode;  // 0 both sets, 1 plain only, 2 canonical-aware only
    };
    // Each row ties an issue bit to its place in the OnPage counters. The first two rows share
    // index 0, each for one of the two sets, so that place counts a different bit in each set.
    // Index 13 is absent because TURIItem::AdjustStatsIn counts it.
    static constexpr Row kOnPage[] = {
        {0x1, 0, 1},      {0x4000000000000, 0, 2}, {0x4, 2, 0},       {0x8, 3, 0},       {0x10, 4, 0},
        {0x100, 8, 0},    {0x200, 9, 0},           {0x400, 10, 0},    {0x800, 11, 0},    {0x1000, 12, 0},
        {0x2000, 14, 0},  {0x4000, 15, 0},         {0x8000, 16, 0},   {0x10000, 17, 0},  {0x20000, 18, 0},
        {0x40000, 19, 0}, {0x80000, 20, 0},        {0x100000, 21, 0}, {0x200000, 22, 0},
    };
    for (const Row& r : kOnPage) {
        if ((e & r.bits) != r.bits) continue;
        // A page goes through this loop once for each set, and mode drops the row that belongs to
        // the other one.
        if (r.mode == 1 && respectCanonical) continue;
        if (r.mode == 2 && !respectCanonical) continue;
        add(st.OnPage(), r.index);
    }

    // MarkCanonicalAfterCount moves three of these counters, so a change to the conditions here
    // must be made there too. IsInternal() is asked again because LinksSetMode lets external pages
    // get this far.
    if (respectCanonical && IsInternal()) {
        if (e & issue::NonCanonical) add(st.Redirects(), 12);
        if (e & issue::HasCanonical) {
            // A valid canonical is one that is present and matches the page. A page with a bad
            // target is counted as well at 2, so the two places can overlap unless NonCanonical is
            // set with the bad mark.
            if (!(e & issue::NonCanonical)) add(st.MetaDirStats(), 8);
            if (e & issue::CanonicalTargetBad) add(st.MetaDirStats(), 2);
        }
        if (e & issue::MultiCanonical) add(st.Redirects(), 11);
        if (e & issue::CanonicalRobots) add(st.Redirects(), 9);
    }
    // Outside the block above, so this one counts in both sets.
    if (IsInternal() && (e & issue::OtherScheme)) add(st.Redirects(), 13);
    if (e & issue::MetaRefresh) add(st.Redirects(), 8);

    if (!NextURL().empty()) add(st.MetaDirStats(), 0);
    if (!PrevURL().empty()) add(st.MetaDirStats(), 1);
    if (!RefreshURL().empty()) add(st.MetaDirStats(), 3);
    // The same two flags were counted in IndexStats earlier; the two groups each keep their own
    // figure.
    if (e & issue::MetaNoIndex) add(st.MetaDirStats(), 6);
    if (e & issue::MetaNoFollow) add(st.MetaDirStats(), 7);

    // The limit itself passes. The settings are read on each call, so when a limit changes, pages
    // must be counted out under the old one and in under the new one.
    if (ExternalLinks > m.Settings.ExtLinksCountMax) add(st.Links(), 7);
    if (InternalLinks > m.Settings.IntLinksCountMax) add(st.Links(), 6);
    if (e & issue::SelfLink) add(st.Links(), 8);

    if (e & issue::HrefLangOther) add(st.Localisation(), 0);
    if (e & issue::HasHrefLang) {
        // One flag feeds two groups, so both lines must stay together.
        add(st.MetaDirStats(), 5);
        add(st.Localisation(), 1);
    }
    if (e & issue::XDefaultNot200) add(st.Localisation(), 2);
    if (e & issue::Hanging) add(st.PR(), 0);
}

// ---- factory and helpers ----

static_assert(alignof(TURIHTML) <= 8 && alignof(TURIImage) <= 8 && alignof(TURIRedirect) <= 8 &&
                  alignof(TURIOther) <= 8,
              "slab records are 8-byte aligned");

// Makes the record whose class fits the type, which code elsewhere relies on when it casts by
// GetPageType(), as SourcePage does for ptHTML.
std::unique_ptr<TURIItem> CreateURIItemByType(std::uint8_t t, std::string_view url) {
    switch (t) {
        case ptHTML:
            return std::make_unique<TURIHTML>(url);
        case ptImage:
            return std::make_unique<TURIImage>(url);
        case ptScript:
            return std::make_unique<TURIJavaScript>(url);
        case ptStyleSheet:
            return std::make_unique<TURICSS>(url);
        case ptDocument:
            return std::make_unique<TURIDoc>(url);
        case ptVideo:
            return std::make_unique<TURIVideo>(url);
        case ptRedirect:
            return std::make_unique<TURIRedirect>(url);
        case ptOther:
            return std::make_unique<TURIOther>(url);
        default:
            // Types without a class of their own get the plain base record, so the result is never
            // null.
            return std::make_unique<TURIItem>(url);
    }
}

// Returns bits: 1 for noindex, 2 for nofollow, 4 for none, so "noindex, nofollow" gives 3. Unlike
// SetMetaRobotsText, "none" has its own bit, and "index" or "follow" does not clear an earlier
// part.
std::int32_t ParseMetaRobotsDirectives(std::string_view text) {
    if (text.empty()) return 0;
    std::int32_t r = 0;
    ForEachDirective(text, [&r](std::string_view w) {
        if (EqualsNoCaseAscii(w, "noindex"))
            r |= 1;
        else if (EqualsNoCaseAscii(w, "nofollow"))
            r |= 2;
        else if (EqualsNoCaseAscii(w, "none"))
            r |= 4;
    });
    return r;
}

}  // namespace kes
