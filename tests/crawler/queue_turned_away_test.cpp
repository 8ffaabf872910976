#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "crawler/queue_manager.h"
#include "foundation/base.h"
#include "model/links.h"
#include "model/project_data.h"

namespace kes {
namespace {

bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void PushFound(TQueueManager& queue, const std::string& url) {
    TLink l(url);
    l.LinkType = ltLink;
    queue.Push(l);
}

// A link to a page this crawl fetched and did not store (noindex), pushed by a page parsed before
// the worker knew, is neither queued nor counted: taken again it would count the page twice.
TEST(QueueTurnedAway, ALinkToAPageTurnedAwayIsNotQueuedAgain) {
    TProjectData data;
    data.SetCurrentProjectDomain("example.com", false);
    TBase base;
    TQueueManager queue(base, data);
    queue.Start();
    PushFound(queue, "http://example.com/a.html");
    ASSERT_TRUE(WaitUntil([&] { return queue.ReadyCount() == 1; }));

    data.NotWrittenURLs.AddLocked(TLink("http://example.com/hidden.html").CompressedURL());
    PushFound(queue, "http://example.com/hidden.html");
    PushFound(queue, "http://example.com/b.html");
    ASSERT_TRUE(WaitUntil([&] { return queue.ReadyCount() >= 2; }));
    EXPECT_EQ(queue.ReadyCount(), 2);
    EXPECT_EQ(queue.TotalPushedLinks(), 2);
    for (const auto& l : queue.ReadyLinks()) EXPECT_NE(l.URL, "http://example.com/hidden.html");

    queue.Terminate();
    queue.HaveIncomeItems.SetEvent();
    queue.WaitFor();
}

}  // namespace
}  // namespace kes
