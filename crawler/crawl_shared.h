#pragma once
// The events and sets one crawl's threads coordinate through: the pool resets them in Start,
// the queue, the workers and the writers read and set them. One crawl runs at a time.
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/lightweight_event.h"
#include "model/link_recount.h"
#include "model/page_store.h"

namespace kes {

class TContentSearcher;

// Response codes of URLs that pages point at (their x-default alternates): each URL is asked
// once per crawl however many pages name it. Thread-safe; a caller that asks for a URL whose
// check is under way waits for that check's answer.
class TCheckedCodes {
public:
    // The code of url; check runs only the first time (an exception counts as code 0).
    int CodeOf(const std::string& url, const std::function<int()>& check);
    // The url's check gave no verdict (the crawl was stopping): it is no answer.
    void Forget(const std::string& url);
    // The answers of the checks that have ended, by URL as asked.
    std::unordered_map<std::string, int> Answers() const;
    void Clear();
    std::size_t Count() const;

private:
    mutable std::mutex m_;
    std::unordered_map<std::string, std::shared_future<int>> codes_;
};

struct TCrawlShared {
    // Set by the queue thread as the very last act of its run.
    TLightweightEvent QueueFinishedEvent;
    // Set while the page writer keeps pace with the crawl; workers wait on it before a pop.
    TLightweightEvent WriterGateEvent;
    // Set when a worker ends (stop, page limit, idle end): no further page is stored.
    TLightweightEvent StopIdleWorkersEvent;
    TLightweightEvent PageWriterFinishedEvent;
    // Compressed URLs fetched but not kept.
    TLockedHashedStringList NotStoredURLs;
    // Set once the crawled HTML pages reached the page limit: nobody fetches any more.
    std::atomic<bool> LimitReached{false};
    // Distinct URLs deeper than the folder depth limit, told to the user once at the crawl's end.
    TLockedHashedStringList DepthLimitedURLs;
    // Alternate targets checked during this crawl.
    TCheckedCodes CheckedTargets;
    // Pages followed but not stored (noindex), whose links count for the pages they link to.
    TNoIndexPages NoIndexPages;

    void SetUserAgent(std::string ua) {
        std::lock_guard g(m_);
        userAgent_ = std::move(ua);
    }
    std::string UserAgent() const {
        std::lock_guard g(m_);
        return userAgent_;
    }
    void SetCookiesFile(std::filesystem::path p) {
        std::lock_guard g(m_);
        cookies_ = std::move(p);
    }
    std::filesystem::path CookiesFile() const {
        std::lock_guard g(m_);
        return cookies_;
    }
    // The content search of this crawl (null: none), compiled when it starts.
    void SetContentSearch(std::shared_ptr<const TContentSearcher> s) {
        std::lock_guard g(m_);
        contentSearch_ = std::move(s);
    }
    std::shared_ptr<const TContentSearcher> ContentSearch() const {
        std::lock_guard g(m_);
        return contentSearch_;
    }

private:
    mutable std::mutex m_;
    std::string userAgent_;
    std::filesystem::path cookies_;
    std::shared_ptr<const TContentSearcher> contentSearch_;
};

TCrawlShared& CrawlShared();

}  // namespace kes
