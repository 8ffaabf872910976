/*
 * Keeps image-element flags in memory by source and url, behind one mutex so that Note and Find
 * may run on different threads.
 */
#include "model/image_elements.h"

namespace kes {

std::string TImageElements::Key(std::int32_t source, std::string_view url) {
    std::string key = std::to_string(source);
    // The tab ends the digits: without it source 1 with "2x" and source 12 with "x" would share a
    // key.
    key += '\t';
    key += url;
    return key;
}

void TImageElements::Note(std::int32_t source, std::string_view url, TImageElement element) {
    std::lock_guard g(mutex_);
    elements_.try_emplace(Key(source, url), element);
}

std::optional<TImageElement> TImageElements::Find(std::int32_t source, std::string_view url) const {
    std::lock_guard g(mutex_);
    const auto it = elements_.find(Key(source, url));
    if (it == elements_.end()) return std::nullopt;
    return it->second;
}

}  // namespace kes
