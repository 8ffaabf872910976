/*
 * Helpers for a graph window that keep no state between calls. The node search walks the page
 * store under its read lock and stops at the first hit. The two prompt readers share one strict
 * number parser, then differ: a scale outside its range is clamped, a rotation outside its range
 * is refused.
 */
#include "reports/site_graph_search.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "model/link_graph.h"
#include "model/page_store.h"
#include "model/uri_item.h"

namespace kes {

TNodeBasic* FindFirstMatchInNodes(TFilteredPageList& store, const std::string& text) {
    if (text.empty()) return nullptr;
    store.BeginRead();
    TNodeBasic* found = nullptr;
    try {
        const auto& items = store.Items();
        for (int i = 0; i < items.Count() && !found; ++i) {
            TURIItem* page = items.Items(i);
            TNodeBasic* node = page ? page->GetNode() : nullptr;
            if (!node) continue;
            if (page->URL().find(text) != std::string::npos) {
                found = node;
            } else if (page->IsHTML()) {
                if (static_cast<TURIHTML*>(page)->Title().find(text) != std::string::npos) found = node;
            }
        }
    } catch (...) {
        // The read lock must be released on this path too, or an exception in the loop would leave
        // it held.
        store.EndRead();
        throw;
    }
    store.EndRead();
    return found;
}

std::string GraphPNGDefaultName(const std::string& domainNoWWW, std::chrono::year_month_day day) {
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return domainNoWWW + "_VisualizationGraph_" + date;
}

std::string WithPNGExtension(const std::string& fileName) {
    if (fileName.size() >= 4) {
        std::string ext = fileName.substr(fileName.size() - 4);
        // The unsigned char parameter keeps tolower defined for non-ASCII bytes in the name.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png") return fileName;
    }
    return fileName + ".png";
}

namespace {

// A whole text as a number; a decimal comma is read as a point.
std::optional<double> ReadNumber(std::string text) {
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    text = text.substr(b, text.find_last_not_of(" \t") - b + 1);
    std::replace(text.begin(), text.end(), ',', '.');
    // from_chars accepts a leading minus but no plus.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    double v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // Trailing characters reject the text, so "50%" is no number; from_chars also reads "inf" and
    // "nan", which isfinite drops.
    if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> ParseScalePercent(const std::string& text) {
    auto v = ReadNumber(text);
    if (!v) return std::nullopt;
    return std::clamp(*v, 0.0, 100.0);
}

std::optional<double> RotatedAngle(double currentAngle, const std::string& text) {
    auto v = ReadNumber(text);
    if (!v || *v < -359 || *v > 359) return std::nullopt;
    double a = currentAngle + *v;
    // One wrap is enough while currentAngle is in 0 to below 360: 350 + 20 gives 10, 10 - 30 gives
    // 340.
    if (a >= 360) a -= 360;
    if (a < 0) a += 360;
    return a;
}

}  // namespace kes
