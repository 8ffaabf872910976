/*
 * Declares the filters as a class tree under TFSRule, where callers see only Match. Each level
 * keeps its parameters from construction and offers a protected test (InScope, TypeMatch, Base)
 * that the levels below call before their own condition. Rules derived straight from TFSRule skip
 * InScope, so links-set mode does not widen them. Parameters are not changed after construction,
 * which is what lets threads share one rule object.
 */
#pragma once
// Preset page filters: each answers whether one page belongs to a fixed selection (a node
// of the statistics trees). They keep no state between calls, so any thread holding the
// page store's lock may ask them.
#include <cstdint>
#include <memory>

#include "model/field_ids.h"

namespace kes {

class TURIItem;
class TPageField;

enum TFilterSimpleIntExt : std::uint8_t { fsAll, fsInternal, fsExternal };
// Presented is a value with text, empty is a value that exists without text, null is a value that
// is missing.
enum TFilterSimplePropMode : std::uint8_t { fspmPresented, fspmEmpty, fspmNull };

// Page type parameter that takes every type.
constexpr std::uint8_t kAnyPageType = 255;

// The destructor is virtual so that a rule can be deleted through a TFSRule pointer, whatever it
// holds.
class TFSRule {
public:
    virtual ~TFSRule() = default;
    virtual bool Match(const TURIItem& page) const = 0;
};

// Gives an empty selection whatever the page.
class TFSRuleBlockAll : public TFSRule {
public:
    bool Match(const TURIItem&) const override { return false; }
};

class TFSPageHTTPS : public TFSRule {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSPageHTTP : public TFSRule {
public:
    bool Match(const TURIItem& page) const override;
};

// Base of the rules that honour the internal/external choice; by itself it tests nothing else.
class TFSPage : public TFSRule {
public:
    explicit TFSPage(TFilterSimpleIntExt intExt) : intExt_(intExt) {}
    bool Match(const TURIItem& page) const override { return InScope(page); }

protected:
    bool InScope(const TURIItem& page) const;
    TFilterSimpleIntExt intExt_;
};

// Tests a set of option bits as a whole; inverted_ turns round the bit test but not the scope
// test.
class TFSPageOptions : public TFSPage {
public:
    TFSPageOptions(TFilterSimpleIntExt intExt, std::int32_t options, bool inverted)
        : TFSPage(intExt), inverted_(inverted), options_(options) {}
    bool Match(const TURIItem& page) const override;

private:
    bool inverted_;
    std::int32_t options_;
};

// Adds the page type to the scope. Derived rules call TypeMatch rather than Match, since Match is
// virtual and would lead back to their own override.
class TFSPageType : public TFSPage {
public:
    TFSPageType(TFilterSimpleIntExt intExt, std::uint8_t pageType) : TFSPage(intExt), pageType_(pageType) {}
    bool Match(const TURIItem& page) const override { return TypeMatch(page); }

protected:
    bool TypeMatch(const TURIItem& page) const;
    std::uint8_t pageType_;
};

// Takes one exact response code; kAnyPageType as the type leaves only scope and code to decide.
class TFSPageCode : public TFSPageType {
public:
    TFSPageCode(TFilterSimpleIntExt intExt, std::uint8_t pageType, std::uint16_t code)
        : TFSPageType(intExt, pageType), code_(code) {}
    bool Match(const TURIItem& page) const override;

private:
    std::uint16_t code_;
};

// The hundred codes of one class (code .. code + 99), pages blocked by robots.txt excluded.
class TFSPageCodeEx : public TFSPageType {
public:
    TFSPageCodeEx(TFilterSimpleIntExt intExt, std::uint8_t pageType, std::uint16_t code)
        : TFSPageType(intExt, pageType), code_(code), codeMax_(static_cast<std::uint16_t>(code + 99)) {}
    bool Match(const TURIItem& page) const override;

private:
    // Both ends are included: a code_ of 400 gives a codeMax_ of 499.
    std::uint16_t code_, codeMax_;
};

// Takes pages of type 8, internal or not, that carry all the given issue bits; with flags 0 every
// page of that type matches.
class TFSRedirectOnPage : public TFSPageType {
public:
    explicit TFSRedirectOnPage(std::uint32_t flags) : TFSPageType(fsAll, 8), flags_(flags) {}
    bool Match(const TURIItem& page) const override;

private:
    std::uint32_t flags_;
};

// Compares the page's content type index, not its page type, and always demands an internal page
// with code 200.
class TFSInternal200ContentTypeIndex : public TFSRule {
public:
    explicit TFSInternal200ContentTypeIndex(std::int32_t contentTypeIndex) : cti_(contentTypeIndex) {}
    bool Match(const TURIItem& page) const override;

private:
    std::int32_t cti_;
};

// Internal HTML pages with code 200 (any HTML page in a links-set project).
class TFSInternalHTML200 : public TFSPageType {
public:
    TFSInternalHTML200() : TFSPageType(fsInternal, 1) {}
    bool Match(const TURIItem& page) const override { return Base(page); }

protected:
    // Besides filtering, it settles the page type, so derived rules may cast to TURIHTML once it
    // has returned true.
    bool Base(const TURIItem& page) const;
};

class TFSCustomLackOfInLinks : public TFSInternalHTML200 {
public:
    explicit TFSCustomLackOfInLinks(std::int32_t limit) : limit_(limit) {}
    bool Match(const TURIItem& page) const override;

private:
    // Exclusive: with a limit of 3, pages with 0 to 2 incoming internal links match.
    std::int32_t limit_;
};

class TFSInternalHTML200Level : public TFSInternalHTML200 {
public:
    explicit TFSInternalHTML200Level(std::int32_t level) : level_(level) {}
    bool Match(const TURIItem& page) const override;

private:
    std::int32_t level_;
};

class TFSInternalHTML200OnPage : public TFSInternalHTML200 {
public:
    explicit TFSInternalHTML200OnPage(std::uint64_t flags) : flags_(flags) {}
    bool Match(const TURIItem& page) const override;

private:
    // All of these bits must be present in the page's issue set, not just one of them.
    std::uint64_t flags_;
};

class TFSIntHTML200PropPresented : public TFSInternalHTML200 {
public:
    TFSIntHTML200PropPresented(TFieldID propID, TFilterSimplePropMode mode);
    // Defined in the source file, because destroying pf_ needs the full TPageField and only its
    // forward declaration is known here.
    ~TFSIntHTML200PropPresented() override;
    bool Match(const TURIItem& page) const override;

private:
    std::unique_ptr<TPageField> pf_;
    TFilterSimplePropMode spm_;
};

class TFSLotsOfOutLinks : public TFSInternalHTML200 {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSMaxInternalLinks : public TFSInternalHTML200 {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSMaxExternalLinks : public TFSInternalHTML200 {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSMinRatioTextHTML : public TFSInternalHTML200 {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSAlternateMediaPresent : public TFSInternalHTML200 {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSInternalNoIncomingLinks : public TFSPageType {
public:
    TFSInternalNoIncomingLinks() : TFSPageType(fsInternal, 1) {}
    bool Match(const TURIItem& page) const override;
};

// Base holds what all canonical rules share; each derived class then looks at one more issue bit.
// Valid and non-canonical split the base selection in two, while the wrong and duplicate ones may
// overlap with either.
class TFSCanonical : public TFSPageType {
public:
    TFSCanonical() : TFSPageType(fsInternal, 1) {}
    bool Match(const TURIItem& page) const override { return Base(page); }

protected:
    bool Base(const TURIItem& page) const;
};

class TFSValidCanonical : public TFSCanonical {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSNonCanonical : public TFSCanonical {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSWrongCanonical : public TFSCanonical {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSDupCanonical : public TFSCanonical {
public:
    bool Match(const TURIItem& page) const override;
};

// Takes images of any response code; TFSInternalImage200 narrows this to code 200, while the size
// rule builds on the wider selection.
class TFSInternalImage : public TFSPageType {
public:
    TFSInternalImage() : TFSPageType(fsInternal, 2) {}
    bool Match(const TURIItem& page) const override { return TypeMatch(page); }
};

class TFSInternalImage200 : public TFSInternalImage {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSInternalImageMaxSize : public TFSInternalImage {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSImageNoAlt : public TFSInternalImage200 {
public:
    bool Match(const TURIItem& page) const override;
};

class TFSImageNoTitle : public TFSInternalImage200 {
public:
    bool Match(const TURIItem& page) const override;
};

}  // namespace kes
