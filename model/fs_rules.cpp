/*
 * Decides, page by page, whether a page belongs to each preset selection. Most tests run in
 * layers: InScope checks internal or external, TypeMatch adds the page type, Base adds code 200 or
 * the canonical conditions, and the concrete Match adds its own limit or issue bits. The early
 * layers also guard the later casts to TURIHTML, so they have to stay on the left of each &&.
 * Limits come from the project settings at the moment of the call, so a changed setting shows in
 * the next Match.
 */
#include "model/fs_rules.h"

#include <cmath>
#include <string>

#include "model/page_field.h"
#include "model/page_model.h"
#include "model/page_values.h"
#include "model/project_data.h"
#include "model/uri_item.h"

namespace kes {

namespace {

// Gives null for a page of another type, so callers test the result before reading image fields.
const TURIImage* AsImage(const TURIItem& p) {
    return p.GetPageType() == ptImage ? static_cast<const TURIImage*>(&p) : nullptr;
}
// Types outside the switch report no bits, so a rule that needs at least one flag rejects them.
std::uint64_t IssueBits(const TURIItem& p) {
    // Every class whose issue set a preset tests carries one.
    switch (p.GetPageType()) {
        case ptHTML:
        case ptRedirect:
        case ptImage:
        case ptVideo:
            return static_cast<const TURIItemWithFlags&>(p).OnPageErrors();
        default:
            return 0;
    }
}
const TModelSettings& Settings() {
    return ProjectData().Settings;
}

}  // namespace

bool TFSPageHTTPS::Match(const TURIItem& p) const {
    return p.IsInternal() && p.Code == 200 && !p.IsHTTP();
}
bool TFSPageHTTP::Match(const TURIItem& p) const {
    return p.IsInternal() && p.Code == 200 && p.IsHTTP();
}

// In links-set mode the internal/external choice is ignored and every page is in scope. The
// relaxed load is enough because only the flag's own value is used.
bool TFSPage::InScope(const TURIItem& p) const {
    if (ProjectData().LinksSetMode.load(std::memory_order_relaxed)) return true;
    switch (intExt_) {
        case fsAll:
            return true;
        case fsInternal:
            return p.IsInternal();
        default:
            return !p.IsInternal();
    }
}

bool TFSPageOptions::Match(const TURIItem& p) const {
    if (!InScope(p)) return false;
    // All the asked bits must be set. With options_ 6, a page holding only bit 2 gives 2 != 6, so
    // it fails the plain rule and passes the inverted one. Pages out of scope fail both.
    const bool all = (p.Options() & options_) == options_;
    return inverted_ ? !all : all;
}

bool TFSPageType::TypeMatch(const TURIItem& p) const {
    if (!InScope(p)) return false;
    const std::uint8_t t = p.GetPageType();
    if (pageType_ == kAnyPageType) return true;
    // Redirects are listed together with the other types, though asking for ptRedirect itself
    // takes redirects alone.
    if (pageType_ == ptOther) return t == ptOther || t == ptRedirect;
    return t == pageType_;
}

bool TFSPageCode::Match(const TURIItem& p) const {
    return TypeMatch(p) && p.Code == code_;
}

bool TFSPageCodeEx::Match(const TURIItem& p) const {
    return !p.IsSetOptionFlag(optRobotsBlocked) && TypeMatch(p) && p.Code >= code_ && p.Code <= codeMax_;
}

bool TFSRedirectOnPage::Match(const TURIItem& p) const {
    return TypeMatch(p) && (IssueBits(p) & flags_) == flags_;
}

bool TFSInternal200ContentTypeIndex::Match(const TURIItem& p) const {
    return p.IsInternal() && p.Code == 200 && p.ContentTypeSimpleIndex() == cti_;
}

bool TFSInternalHTML200::Base(const TURIItem& p) const {
    return p.Code == 200 && TypeMatch(p);
}

bool TFSCustomLackOfInLinks::Match(const TURIItem& p) const {
    return Base(p) && static_cast<const TURIHTML&>(p).IncomingIntLinks() < limit_;
}

bool TFSInternalHTML200Level::Match(const TURIItem& p) const {
    return Base(p) && p.Level() == level_;
}

bool TFSInternalHTML200OnPage::Match(const TURIItem& p) const {
    return Base(p) && (IssueBits(p) & flags_) == flags_;
}

TFSIntHTML200PropPresented::TFSIntHTML200PropPresented(TFieldID propID, TFilterSimplePropMode mode)
    : pf_(std::make_unique<TPageField>(propID, -1)), spm_(mode) {}

TFSIntHTML200PropPresented::~TFSIntHTML200PropPresented() = default;

bool TFSIntHTML200PropPresented::Match(const TURIItem& p) const {
    if (!Base(p)) return false;
    // One buffer per thread keeps its capacity from page to page; it is cleared so that no text of
    // the previous page can be taken for this one's.
    thread_local std::string value;
    value.clear();
    switch (GetPropertyAsString(p, *pf_, value, true)) {
        case vlExists:
            // An existing value splits into presented (not empty) and empty; a missing one answers
            // only to fspmNull. Any other status matches no mode.
            return spm_ == fspmPresented ? !value.empty() : spm_ == fspmEmpty && value.empty();
        case vlMissing:
            return spm_ == fspmNull;
        default:
            return false;
    }
}

bool TFSLotsOfOutLinks::Match(const TURIItem& p) const {
    // The limit is fixed here and exclusive: 100 links do not match, 101 do.
    return Base(p) && static_cast<const TURIHTML&>(p).ExternalLinks > 100;
}

bool TFSMaxInternalLinks::Match(const TURIItem& p) const {
    return Base(p) && static_cast<const TURIHTML&>(p).InternalLinks > Settings().IntLinksCountMax;
}

bool TFSMaxExternalLinks::Match(const TURIItem& p) const {
    return Base(p) && static_cast<const TURIHTML&>(p).ExternalLinks > Settings().ExtLinksCountMax;
}

bool TFSMinRatioTextHTML::Match(const TURIItem& p) const {
    if (!Base(p)) return false;
    // Halves round to even.
    const double pct = std::nearbyint(static_cast<const TURIHTML&>(p).TextHTMLRatio() * 100.0);
    // The comparison uses whole percents: with a minimum of 10, a ratio of 0.096 rounds to 10 and
    // does not match, while 0.094 rounds to 9 and does.
    return pct < Settings().TextHTMLRatioMin;
}

bool TFSAlternateMediaPresent::Match(const TURIItem& p) const {
    if (!Base(p)) return false;
    const THTMLRareData* r = static_cast<const TURIHTML&>(p).RareData();
    // Rare data may be null, which counts as having no alternate media.
    return r && !r->AlternateMedia.Value().empty();
}

bool TFSInternalNoIncomingLinks::Match(const TURIItem& p) const {
    // IsInternal is asked again because TypeMatch lets external pages through in links-set mode.
    return TypeMatch(p) && p.Code == 200 && p.IsInternal() &&
           static_cast<const TURIHTML&>(p).IncomingIntLinks() == 0;
}

bool TFSCanonical::Base(const TURIItem& p) const {
    // Code 200 only, as the statistics count them: a row's count and its list agree.
    return Settings().CheckRelCanonical && TypeMatch(p) && p.Code == 200 &&
           (IssueBits(p) & issue::HasCanonical);
}

bool TFSValidCanonical::Match(const TURIItem& p) const {
    return Base(p) && !(IssueBits(p) & issue::NonCanonical);
}
bool TFSNonCanonical::Match(const TURIItem& p) const {
    return Base(p) && (IssueBits(p) & issue::NonCanonical);
}
bool TFSWrongCanonical::Match(const TURIItem& p) const {
    return Base(p) && (IssueBits(p) & issue::CanonicalTargetBad);
}
bool TFSDupCanonical::Match(const TURIItem& p) const {
    return Base(p) && (IssueBits(p) & issue::MultiCanonical);
}

bool TFSInternalImage200::Match(const TURIItem& p) const {
    return TypeMatch(p) && p.Code == 200;
}

bool TFSInternalImageMaxSize::Match(const TURIItem& p) const {
    // Size is compared in units of 1024 bytes with the fraction kept: at a limit of 100, 102400
    // bytes pass unlisted and 102401 match. The response code is not looked at.
    return TypeMatch(p) && static_cast<double>(p.Size) / 1024.0 > Settings().ImageSizeMax;
}

bool TFSImageNoAlt::Match(const TURIItem& p) const {
    // The qualified call runs the base test itself; an unqualified Match would call this override
    // again without end.
    if (!TFSInternalImage200::Match(p)) return false;
    const TURIImage* i = AsImage(p);
    return i && i->InImgSrc && !i->InHEADOnly && i->ImgAlt.empty();
}

bool TFSImageNoTitle::Match(const TURIItem& p) const {
    if (!TFSInternalImage200::Match(p)) return false;
    const TURIImage* i = AsImage(p);
    return i && i->InImgSrc && !i->InHEADOnly && i->ImgTitle.empty();
}

}  // namespace kes
