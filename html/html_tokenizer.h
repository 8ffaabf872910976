// One-pass HTML tokenizer for the page parser: tags, attributes, text and title text,
// with comments, doctype and processing instructions on request. It builds no tree and
// keeps string_views into the caller's buffer; character references are decoded only
// when a text or an attribute value is asked for. The buffer must outlive the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kes {

// Elements the tokenizer knows (HTML elements; svg and math are foreign and unknown).
// clang-format off
#define KES_HTML_ELEMENTS(X)                                                                       \
  X(heA, "a") X(heAbbr, "abbr") X(heAcronym, "acronym") X(heAddress, "address")                   \
  X(heApplet, "applet") X(heArea, "area") X(heArticle, "article") X(heAside, "aside")             \
  X(heAudio, "audio") X(heB, "b") X(heBase, "base") X(heBasefont, "basefont") X(heBdi, "bdi")     \
  X(heBdo, "bdo") X(heBgsound, "bgsound") X(heBig, "big") X(heBlink, "blink")                     \
  X(heBlockquote, "blockquote") X(heBody, "body") X(heBr, "br") X(heButton, "button")             \
  X(heCanvas, "canvas") X(heCaption, "caption") X(heCenter, "center") X(heCite, "cite")           \
  X(heCode, "code") X(heCol, "col") X(heColgroup, "colgroup") X(heData, "data")                   \
  X(heDatalist, "datalist") X(heDd, "dd") X(heDel, "del") X(heDetails, "details")                 \
  X(heDfn, "dfn") X(heDialog, "dialog") X(heDir, "dir") X(heDiv, "div") X(heDl, "dl")             \
  X(heDt, "dt") X(heEm, "em") X(heEmbed, "embed") X(heFieldset, "fieldset")                       \
  X(heFigcaption, "figcaption") X(heFigure, "figure") X(heFont, "font") X(heFooter, "footer")     \
  X(heForm, "form") X(heFrame, "frame") X(heFrameset, "frameset") X(heH1, "h1") X(heH2, "h2")      \
  X(heH3, "h3") X(heH4, "h4") X(heH5, "h5") X(heH6, "h6") X(heHead, "head")                       \
  X(heHeader, "header") X(heHgroup, "hgroup") X(heHr, "hr") X(heHtml, "html") X(heI, "i")         \
  X(heIframe, "iframe") X(heImage, "image") X(heImg, "img") X(heInput, "input") X(heIns, "ins")   \
  X(heIsindex, "isindex") X(heKbd, "kbd") X(heKeygen, "keygen") X(heLabel, "label")               \
  X(heLegend, "legend") X(heLi, "li") X(heLink, "link") X(heListing, "listing") X(heMain, "main") \
  X(heMap, "map") X(heMark, "mark") X(heMarquee, "marquee") X(heMenu, "menu")                     \
  X(heMenuitem, "menuitem") X(heMeta, "meta") X(heMeter, "meter") X(heMulticol, "multicol")       \
  X(heNav, "nav") X(heNextid, "nextid") X(heNobr, "nobr") X(heNoembed, "noembed")                 \
  X(heNoframes, "noframes") X(heNoscript, "noscript") X(heObject, "object") X(heOl, "ol")         \
  X(heOptgroup, "optgroup") X(heOption, "option") X(heOutput, "output") X(heP, "p")               \
  X(heParam, "param") X(hePicture, "picture") X(hePlaintext, "plaintext") X(hePre, "pre")         \
  X(heProgress, "progress") X(heQ, "q") X(heRb, "rb") X(heRp, "rp") X(heRt, "rt")                 \
  X(heRtc, "rtc") X(heRuby, "ruby") X(heS, "s") X(heSamp, "samp") X(heScript, "script")           \
  X(heSearch, "search") X(heSection, "section") X(heSelect, "select") X(heSlot, "slot")           \
  X(heSmall, "small") X(heSource, "source") X(heSpacer, "spacer") X(heSpan, "span")               \
  X(heStrike, "strike") X(heStrong, "strong") X(heStyle, "style") X(heSub, "sub")                 \
  X(heSummary, "summary") X(heSup, "sup") X(heTable, "table") X(heTbody, "tbody") X(heTd, "td")   \
  X(heTemplate, "template") X(heTextarea, "textarea") X(heTfoot, "tfoot") X(heTh, "th")           \
  X(heThead, "thead") X(heTime, "time") X(heTitle, "title") X(heTr, "tr") X(heTrack, "track")     \
  X(heTt, "tt") X(heU, "u") X(heUl, "ul") X(heVar, "var") X(heVideo, "video") X(heWbr, "wbr")     \
  X(heXmp, "xmp")
// clang-format on

enum class THtmlElement : std::uint8_t {
    heUnknown = 0,
#define KES_HTML_ENUM(id, name) id,
    KES_HTML_ELEMENTS(KES_HTML_ENUM)
#undef KES_HTML_ENUM
};

// The element for a lower-case tag name; heUnknown when the tokenizer does not know it.
THtmlElement HtmlElementByName(std::string_view lowerName);

enum class THtmlTokenKind : std::uint8_t {
    tkStartTag,               // <p ...>
    tkEndTag,                 // </p>
    tkEmptyTag,               // <br ... /> (start tag closed by "/>")
    tkText,                   // text between tags, and the text of a textarea (references decoded on request)
    tkRawText,                // contents of script and style, never decoded
    tkTitleText,              // the whole contents of one title element, one piece per element
    tkComment,                // <!-- ... -->, and bogus comments such as <![CDATA[ ... ]> (show-all only)
    tkDoctype,                // <!DOCTYPE ...> (show-all only)
    tkProcessingInstruction,  // <? ... > (show-all only)
};

struct THtmlAttribute {
    std::string_view Name;      // as written (compare case-insensitively)
    std::string_view RawValue;  // as written, without quotes; empty when there is no value
    bool HasValue = false;      // an '=' followed by a value (possibly empty quotes)
};

// Appends text with its character references decoded (named and numeric) and NUL as U+FFFD.
// inAttribute applies the attribute-value rule for legacy references ("&amp=" stays as is).
void AppendDecodedHtml(std::string_view raw, bool inAttribute, std::string& out);
std::string DecodeHtmlText(std::string_view raw);

class THtmlTokenizer {
public:
    // Where the reader stands; copy it to re-read from the same place later.
    struct TPosition {
        std::size_t Offset = 0;
        THtmlElement PendingRaw = THtmlElement::heUnknown;  // raw-text element whose contents come next
        std::string_view PendingRawName;
    };

    THtmlTokenizer() = default;
    explicit THtmlTokenizer(std::string_view buffer) { SetBuffer(buffer); }

    // Points the reader at a new buffer, from its start.
    void SetBuffer(std::string_view buffer);
    std::string_view Buffer() const { return buf_; }
    // Show comments, doctype and processing instructions too.
    void SetShowAll(bool showAll) { showAll_ = showAll; }
    bool ShowAll() const { return showAll_; }

    void Rewind();
    TPosition SavePosition() const { return pos_; }
    void RestorePosition(const TPosition& pos) { pos_ = pos; }
    // Reads on from where another reader stands, leaving that reader untouched (read-ahead).
    void ContinueFrom(const THtmlTokenizer& other);

    // Reads the next piece; false at the end. Always advances: never loops on any input.
    bool Next();

    THtmlTokenKind Kind() const { return kind_; }
    bool IsTag() const { return kind_ <= THtmlTokenKind::tkEmptyTag; }
    bool IsStartOrEmpty() const {
        return kind_ == THtmlTokenKind::tkStartTag || kind_ == THtmlTokenKind::tkEmptyTag;
    }
    // Lower-case tag name (tags), or the raw-text/title element's name (their contents).
    std::string_view Name() const { return name_; }
    THtmlElement Element() const { return element_; }
    bool IsKnownElement() const { return element_ != THtmlElement::heUnknown; }
    // Undecoded contents: text, title text, comment body, doctype body, instruction body.
    std::string_view RawData() const { return data_; }
    // The piece exactly as written in the buffer (writing every piece back gives the buffer).
    std::string_view Source() const { return source_; }
    std::size_t Offset() const { return source_.data() - buf_.data(); }

    // Text and title text with references decoded; raw text and markup as they stand.
    // The view stays valid until the next call of Text or Next.
    std::string_view Text();

    const std::vector<THtmlAttribute>& Attributes() const { return attrs_; }
    // First attribute of this name (case-insensitive), nullptr when missing.
    const THtmlAttribute* FindAttribute(std::string_view name) const;
    bool HasAttribute(std::string_view name) const { return FindAttribute(name) != nullptr; }
    // The decoded value into value; false (and value empty) when the attribute is missing.
    bool GetAttribute(std::string_view name, std::string& value) const;
    // The decoded value, empty when missing or empty.
    std::string Attribute(std::string_view name) const;

private:
    bool ReadRawContents();
    bool ReadText(std::size_t start);
    bool ReadTag(std::size_t lt, bool endTag);
    bool ReadMarkupDeclaration(std::size_t lt);
    bool ReadBogus(std::size_t lt, std::size_t bodyStart, THtmlTokenKind kind);
    void SetName(std::string_view raw);
    bool Emit(THtmlTokenKind kind, std::size_t start, std::size_t end);

    std::string_view buf_;
    TPosition pos_;
    bool showAll_ = false;

    THtmlTokenKind kind_ = THtmlTokenKind::tkText;
    THtmlElement element_ = THtmlElement::heUnknown;
    std::string_view name_;
    std::string_view data_;
    std::string_view source_;
    std::string nameBuf_;  // lower-cased name when the source is not lower case already
    std::string textBuf_;
    std::vector<THtmlAttribute> attrs_;
};

}  // namespace kes
