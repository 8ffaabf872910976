#pragma once
// Field IDs of the page values that grids sort by. A field ID is the value type in bits 16
// to 19 and the field number in the low 16 bits. One header, so the column catalogue and
// the sort order name the same numbers.
#include <cstdint>

namespace kes::fid {

// Texts (type 1).
constexpr std::uint32_t URL = 0x10004;
constexpr std::uint32_t StatusText = 0x10007;
constexpr std::uint32_t ContentType = 0x10008;
constexpr std::uint32_t Title = 0x10009;
constexpr std::uint32_t Description = 0x1000a;
constexpr std::uint32_t Keywords = 0x1000b;
constexpr std::uint32_t H1 = 0x1000c;  // H1..H6: 0x1000c..0x10011
constexpr std::uint32_t H6 = 0x10011;
constexpr std::uint32_t LastModified = 0x10015;
constexpr std::uint32_t ImgAlt = 0x10019;
constexpr std::uint32_t ImgTitle = 0x1001a;
constexpr std::uint32_t RedirectTarget = 0x10021;
constexpr std::uint32_t HashHTML = 0x10022;
constexpr std::uint32_t MetaRobots = 0x10023;
constexpr std::uint32_t MetaRobotsText = 0x10024;
constexpr std::uint32_t Canonical = 0x10025;
constexpr std::uint32_t PrevURL = 0x10026;
constexpr std::uint32_t NextURL = 0x10027;
constexpr std::uint32_t RefreshURL = 0x10028;
constexpr std::uint32_t XRobotsTag = 0x10036;
constexpr std::uint32_t Server = 0x10037;
constexpr std::uint32_t SourceURL = 0x10040;
constexpr std::uint32_t ScrapResult = 0x1005f;
constexpr std::uint32_t RobotsLine = 0x10065;
// Integers (type 2).
constexpr std::uint32_t ID = 0x20001;
constexpr std::uint32_t Code = 0x20005;
constexpr std::uint32_t PageType = 0x20006;
constexpr std::uint32_t Size = 0x20012;
constexpr std::uint32_t WordCount = 0x20013;
constexpr std::uint32_t ClickDepth = 0x20014;
constexpr std::uint32_t TimeParse = 0x20016;
constexpr std::uint32_t TimeResponse = 0x20017;
constexpr std::uint32_t TimeLoad = 0x20018;
constexpr std::uint32_t InternalLinks = 0x2001f;
constexpr std::uint32_t ExternalLinks = 0x20020;
constexpr std::uint32_t MetaRobotsFlags = 0x20023;
constexpr std::uint32_t Indexing = 0x20029;
constexpr std::uint32_t PageRankError = 0x20035;
constexpr std::uint32_t IncomingLinks = 0x20038;
constexpr std::uint32_t AltLngCount = 0x20039;
constexpr std::uint32_t CharCount = 0x20044;
constexpr std::uint32_t Uniq = 0x20045;
constexpr std::uint32_t PageSpeedFirst = 0x20050;  // 0x20050, 0x20052..0x20056, 0x20058..0x2005d
constexpr std::uint32_t PageSpeedLast = 0x2005d;
constexpr std::uint32_t ScrapResultCount = 0x2005e;
constexpr std::uint32_t Indexability = 0x20064;
constexpr std::uint32_t TextRatio = 0x20066;
// Dates (type 3).
constexpr std::uint32_t IndexingCheckDate = 0x30030;
// Flags (type 4).
constexpr std::uint32_t Protocol = 0x4001d;
constexpr std::uint32_t Internal = 0x4001e;
// Lengths (type 5).
constexpr std::uint32_t URLLength = 0x50004;
constexpr std::uint32_t TitleLength = 0x50009;
constexpr std::uint32_t DescriptionLength = 0x5000a;
constexpr std::uint32_t KeywordsLength = 0x5000b;
constexpr std::uint32_t H1Length = 0x5000c;  // H1..H6: 0x5000c..0x50011
constexpr std::uint32_t H6Length = 0x50011;
// Reals (type 6) and pixel widths (type 7).
constexpr std::uint32_t PageRank = 0x60034;
constexpr std::uint32_t TitleWidth = 0x70009;
constexpr std::uint32_t DescriptionWidth = 0x7000a;

constexpr bool IsPageSpeedMetric(std::uint32_t id) {
    return id == 0x20050 || (id >= 0x20052 && id <= 0x20056) || (id >= 0x20058 && id <= 0x2005d);
}

}  // namespace kes::fid
