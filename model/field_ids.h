#pragma once
// Field IDs: the 32-bit names of every page value that is shown, filtered, sorted or
// exported. Bits 16..19 hold the value type, the low 16 bits the field number, bits 20..23 a
// display flag (meta-data text columns that show the empty/missing words). The same IDs name
// grid columns, filter rules, the sort field, report columns and saved column layouts, so
// their values are stored data and never change.
#include <cstdint>

namespace kes {

using TFieldID = std::int32_t;

// Value types.
constexpr TFieldID ftText = 0x10000;
constexpr TFieldID ftInt = 0x20000;
constexpr TFieldID ftDateTime = 0x30000;
constexpr TFieldID ftBool = 0x40000;
constexpr TFieldID ftLength = 0x50000;  // length in characters of the text field with the same number
constexpr TFieldID ftReal = 0x60000;
constexpr TFieldID ftPixels = 0x70000;  // width in pixels of the text field with the same number

constexpr TFieldID fidTypeMask = 0xF0000;
constexpr TFieldID fidNumberMask = 0xFFFF;
constexpr TFieldID fidMetaDisplayFlag = 0x100000;

constexpr TFieldID FieldType(TFieldID id) {
    return id & fidTypeMask;
}
constexpr TFieldID FieldNumber(TFieldID id) {
    return id & fidNumberMask;
}
constexpr bool HasMetaDisplayFlag(TFieldID id) {
    return (id & 0xF00000) == fidMetaDisplayFlag;
}
// The ID without its display flag (what the catalogue and the records answer by).
constexpr TFieldID BaseFieldID(TFieldID id) {
    return id & (fidTypeMask | fidNumberMask);
}
constexpr TFieldID MakeFieldID(TFieldID type, TFieldID number) {
    return type | (number & fidNumberMask);
}

// The page content in filter rules; no column.
constexpr TFieldID fidContentSearch = -1;

// Field numbers.
namespace fnum {
constexpr TFieldID RowNumber = 1;
constexpr TFieldID URL = 4;
constexpr TFieldID Code = 5;
constexpr TFieldID Status = 7;
constexpr TFieldID ContentType = 8;
constexpr TFieldID Title = 9;
constexpr TFieldID Description = 10;
constexpr TFieldID Keywords = 11;
constexpr TFieldID H1 = 12;  // H1..H6 are 12..17
constexpr TFieldID H6 = 17;
constexpr TFieldID Size = 18;
constexpr TFieldID WordsCount = 19;
constexpr TFieldID Level = 20;
constexpr TFieldID LastChange = 21;
constexpr TFieldID ParsingTime = 22;
constexpr TFieldID ResponseTime = 23;
constexpr TFieldID DownloadTime = 24;
constexpr TFieldID ImgAlt = 25;
constexpr TFieldID ImgTitle = 26;
constexpr TFieldID HrefLang = 27;
constexpr TFieldID HrefLangURL = 28;
constexpr TFieldID HTTPS = 29;
constexpr TFieldID InternalLink = 30;
constexpr TFieldID InternalLinks = 31;
constexpr TFieldID ExternalLinks = 32;
constexpr TFieldID RedirectURL = 33;
constexpr TFieldID HTMLHash = 34;
constexpr TFieldID MetaRobots = 35;
constexpr TFieldID MetaRobotsText = 36;
constexpr TFieldID Canonical = 37;
constexpr TFieldID Prev = 38;
constexpr TFieldID Next = 39;
constexpr TFieldID Refresh = 40;
constexpr TFieldID Indexing = 41;
constexpr TFieldID LastCheck = 48;
constexpr TFieldID OpenInBrowser = 49;
constexpr TFieldID AlternateMedia = 50;
constexpr TFieldID MediaURL = 51;
constexpr TFieldID PageRank = 52;
constexpr TFieldID PRStatus = 53;
constexpr TFieldID XRobotsTag = 54;
constexpr TFieldID Server = 55;
constexpr TFieldID IncomingLinks = 56;
constexpr TFieldID AltLngCount = 57;
constexpr TFieldID Source = 64;
constexpr TFieldID Destination = 65;
constexpr TFieldID Domain = 66;  // text: an external domain; number: links to it
constexpr TFieldID Content = 67;
constexpr TFieldID CharsCount = 68;
constexpr TFieldID Uniq = 69;
constexpr TFieldID Question = 70;
constexpr TFieldID Score = 80;
constexpr TFieldID FCP = 82;
constexpr TFieldID SI = 83;
constexpr TFieldID LCP = 84;
constexpr TFieldID TTI = 85;
constexpr TFieldID TBT = 86;
constexpr TFieldID CLS = 87;
constexpr TFieldID SizeHTML = 88;
constexpr TFieldID SizeCSS = 89;
constexpr TFieldID SizeJS = 90;
constexpr TFieldID SizeImages = 91;
constexpr TFieldID SizeFonts = 92;
constexpr TFieldID SizeTotal = 93;
constexpr TFieldID Results = 94;
constexpr TFieldID ScrapResult = 95;
constexpr TFieldID Anchor = 96;
constexpr TFieldID Rep = 97;
constexpr TFieldID NoFollow = 98;
constexpr TFieldID LinkTo = 99;
constexpr TFieldID Indexable = 100;
constexpr TFieldID MatchedRobotsLine = 101;
constexpr TFieldID TextHTMLRatio = 102;
}  // namespace fnum

// Text fields.
constexpr TFieldID fidURL = 0x10004;
constexpr TFieldID fidStatus = 0x10007;
constexpr TFieldID fidContentType = 0x10008;
constexpr TFieldID fidTitle = 0x10009;
constexpr TFieldID fidDescription = 0x1000A;
constexpr TFieldID fidKeywords = 0x1000B;
constexpr TFieldID fidH1 = 0x1000C;
constexpr TFieldID fidH2 = 0x1000D;
constexpr TFieldID fidH3 = 0x1000E;
constexpr TFieldID fidH4 = 0x1000F;
constexpr TFieldID fidH5 = 0x10010;
constexpr TFieldID fidH6 = 0x10011;
constexpr TFieldID fidLastChange = 0x10015;
constexpr TFieldID fidImgAlt = 0x10019;
constexpr TFieldID fidImgTitle = 0x1001A;
constexpr TFieldID fidHrefLang = 0x1001B;
constexpr TFieldID fidHrefLangURL = 0x1001C;
constexpr TFieldID fidRedirectURL = 0x10021;
constexpr TFieldID fidHTMLHash = 0x10022;
constexpr TFieldID fidMetaRobots = 0x10023;
constexpr TFieldID fidMetaRobotsText = 0x10024;
constexpr TFieldID fidCanonical = 0x10025;
constexpr TFieldID fidPrev = 0x10026;
constexpr TFieldID fidNext = 0x10027;
constexpr TFieldID fidRefresh = 0x10028;
constexpr TFieldID fidAlternateMedia = 0x10032;
constexpr TFieldID fidMediaURL = 0x10033;
constexpr TFieldID fidXRobotsTag = 0x10036;
constexpr TFieldID fidServer = 0x10037;
constexpr TFieldID fidSource = 0x10040;
constexpr TFieldID fidDestination = 0x10041;
constexpr TFieldID fidDomain = 0x10042;
constexpr TFieldID fidContent = 0x10043;
constexpr TFieldID fidScrapResult = 0x1005F;
constexpr TFieldID fidAnchor = 0x10060;
constexpr TFieldID fidLinkTo = 0x10063;
constexpr TFieldID fidMatchedRobotsLine = 0x10065;

// Meta-data text columns with the display flag.
constexpr TFieldID fidTitleMeta = fidTitle | fidMetaDisplayFlag;              // 0x110009
constexpr TFieldID fidDescriptionMeta = fidDescription | fidMetaDisplayFlag;  // 0x11000A
constexpr TFieldID fidKeywordsMeta = fidKeywords | fidMetaDisplayFlag;        // 0x11000B
constexpr TFieldID fidH1Meta = fidH1 | fidMetaDisplayFlag;                    // 0x11000C

// Whole-number fields.
constexpr TFieldID fidRowNumber = 0x20001;
constexpr TFieldID fidCode = 0x20005;
constexpr TFieldID fidPageType = 0x20006;  // sort key only
constexpr TFieldID fidSize = 0x20012;
constexpr TFieldID fidWordsCount = 0x20013;
constexpr TFieldID fidLevel = 0x20014;
constexpr TFieldID fidParsingTime = 0x20016;
constexpr TFieldID fidResponseTime = 0x20017;
constexpr TFieldID fidDownloadTime = 0x20018;
constexpr TFieldID fidInternalLinks = 0x2001F;
constexpr TFieldID fidExternalLinks = 0x20020;
constexpr TFieldID fidMetaRobotsFlags = 0x20023;  // sort key only
constexpr TFieldID fidIndexing = 0x20029;
constexpr TFieldID fidPRStatus = 0x20035;
constexpr TFieldID fidIncomingLinks = 0x20038;
constexpr TFieldID fidAltLngCount = 0x20039;
constexpr TFieldID fidLinksToDomain = 0x20042;
constexpr TFieldID fidCharsCount = 0x20044;
constexpr TFieldID fidUniq = 0x20045;
constexpr TFieldID fidScore = 0x20050;
constexpr TFieldID fidFCP = 0x20052;
constexpr TFieldID fidSI = 0x20053;
constexpr TFieldID fidLCP = 0x20054;
constexpr TFieldID fidTTI = 0x20055;
constexpr TFieldID fidTBT = 0x20056;
constexpr TFieldID fidSizeHTML = 0x20058;
constexpr TFieldID fidSizeCSS = 0x20059;
constexpr TFieldID fidSizeJS = 0x2005A;
constexpr TFieldID fidSizeImages = 0x2005B;
constexpr TFieldID fidSizeFonts = 0x2005C;
constexpr TFieldID fidSizeTotal = 0x2005D;
constexpr TFieldID fidResults = 0x2005E;
constexpr TFieldID fidRep = 0x20061;
constexpr TFieldID fidIndexable = 0x20064;
constexpr TFieldID fidTextHTMLRatio = 0x20066;

// Date field.
constexpr TFieldID fidLastCheck = 0x30030;

// Yes/no fields.
constexpr TFieldID fidHTTPS = 0x4001D;
constexpr TFieldID fidInternalLink = 0x4001E;
constexpr TFieldID fidOpenInBrowser = 0x40031;
constexpr TFieldID fidQuestion = 0x40046;
constexpr TFieldID fidNoFollow = 0x40062;

// Lengths in characters.
constexpr TFieldID fidURLLength = 0x50004;
constexpr TFieldID fidTitleLength = 0x50009;
constexpr TFieldID fidDescriptionLength = 0x5000A;
constexpr TFieldID fidKeywordsLength = 0x5000B;
constexpr TFieldID fidH1Length = 0x5000C;
constexpr TFieldID fidH6Length = 0x50011;

// Real numbers.
constexpr TFieldID fidPageRank = 0x60034;
constexpr TFieldID fidCLS = 0x60057;

// Pixel widths.
constexpr TFieldID fidTitlePixels = 0x70009;
constexpr TFieldID fidDescriptionPixels = 0x7000A;

// The page-speed metric columns.
constexpr bool IsPageSpeedField(TFieldID id) {
    return id == fidScore || (id >= fidFCP && id <= fidTBT) || (id >= fidSizeHTML && id <= fidSizeTotal);
}

// Heading level (0 = H1 .. 5 = H6) of a text or length field, -1 when it is not a heading.
constexpr int HeadingLevelOf(TFieldID id) {
    const TFieldID n = FieldNumber(id);
    return n >= fnum::H1 && n <= fnum::H6 ? static_cast<int>(n - fnum::H1) : -1;
}

}  // namespace kes
