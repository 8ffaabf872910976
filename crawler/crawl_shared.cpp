/*
 * Shares one check per URL among threads: the first caller stores a future and checks unlocked,
 * later callers wait on it until the URL is forgotten.
 */
#include "crawler/crawl_shared.h"

#include <chrono>

namespace kes {

int TCheckedCodes::CodeOf(const std::string& url, const std::function<int()>& check) {
    std::promise<int> answer;
    {
        std::unique_lock g(m_);
        auto it = codes_.find(url);
        if (it != codes_.end()) {
            std::shared_future<int> known = it->second;
            // Waiting under the lock would block callers asking about other URLs.
            g.unlock();
            return known.get();
        }
        codes_.emplace(url, answer.get_future().share());
    }
    int code = 0;
    try {
        code = check();
    } catch (...) {
        // A check that throws counts as code 0, so the waiting callers still get an answer.
        code = 0;
    }
    answer.set_value(code);
    return code;
}

void TCheckedCodes::Forget(const std::string& url) {
    std::lock_guard g(m_);
    codes_.erase(url);
}

std::unordered_map<std::string, int> TCheckedCodes::Answers() const {
    std::lock_guard g(m_);
    // Checks still running are left out, so get() never blocks here.
    std::unordered_map<std::string, int> out;
    for (const auto& [url, code] : codes_)
        if (code.wait_for(std::chrono::seconds(0)) == std::future_status::ready) out.emplace(url, code.get());
    return out;
}

void TCheckedCodes::Clear() {
    std::lock_guard g(m_);
    codes_.clear();
}

std::size_t TCheckedCodes::Count() const {
    std::lock_guard g(m_);
    return codes_.size();
}

TCrawlShared& CrawlShared() {
    static TCrawlShared shared;
    return shared;
}

}  // namespace kes
