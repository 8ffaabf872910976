#pragma once
// What the element that leads from a page to an image says of where it stands (an image
// element's src, the head), as the pages written by a rescan or an addition said it. The links
// table keeps the link's type and texts but not these: a row given a source after such a work
// takes them from the page that wrote them, as a crawl reading that element sets them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kes {

struct TImageElement {
    bool InImgSrc = false, InHEADOnly = false;
};

class TImageElements {
public:
    // The first element of a page leading to the image counts, as the first links-table row does.
    void Note(std::int32_t source, std::string_view url, TImageElement element);
    std::optional<TImageElement> Find(std::int32_t source, std::string_view url) const;

private:
    static std::string Key(std::int32_t source, std::string_view url);
    mutable std::mutex mutex_;
    std::unordered_map<std::string, TImageElement> elements_;
};

}  // namespace kes
