#pragma once
// The redirect and canonical chains of the open project (built by the crawler's chain builders).
// The canonical chains point at page records of the page store and are emptied with it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kes {

class TURIHTML;

// One canonical chain: the page that heads it, then every page reached through the
// canonical references. The pages belong to the page store.
class TCanonicalChainItem {
public:
    void Add(TURIHTML* AHTMLItem) { items_.push_back(AHTMLItem); }
    int ItemsCount() const { return static_cast<int>(items_.size()); }
    TURIHTML* GetURIHTML(int Index) const { return items_.at(static_cast<std::size_t>(Index)); }

private:
    std::vector<TURIHTML*> items_;
};

class TCanonicalChains {
public:
    TCanonicalChainItem* AddChainStart(TURIHTML* AHTMLItem);
    void AddChainItem(TCanonicalChainItem* chainStart, TURIHTML* AHTMLItem) { chainStart->Add(AHTMLItem); }
    void Clear() { chains_.clear(); }
    int ChainsCount() const { return static_cast<int>(chains_.size()); }
    // Throws std::out_of_range outside the list.
    TCanonicalChainItem* GetChain(int Index) const {
        return chains_.at(static_cast<std::size_t>(Index)).get();
    }

private:
    std::vector<std::unique_ptr<TCanonicalChainItem>> chains_;
};

// One hop of a redirect chain.
struct TSimpleRedirect {
    std::string URL;
    std::string RedirectURL;
    std::string Status;
    std::int32_t Code = 0;
    std::int32_t ChainNo = 0;  // from 1
};

class TSimpleRedirectList {
public:
    TSimpleRedirect* Add(const std::string& URL, const std::string& TargetURL, int Code,
                         const std::string& Status);
    int Count() const { return static_cast<int>(items_.size()); }
    TSimpleRedirect* operator[](int i) const { return items_.at(static_cast<std::size_t>(i)).get(); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TSimpleRedirect>> items_;
};

}  // namespace kes
