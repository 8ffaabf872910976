#pragma once
// A page model of its own for each test, on the example.com project.
#include <gtest/gtest.h>

#include <memory>

#include "model/crawl_lists.h"
#include "model/page_model.h"

namespace kes::test {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = std::make_unique<TPageModel>();
        model_->SetCurrentProjectDomain("example.com", false);
    }
    void TearDown() override { model_.reset(); }
    TPageModel& M() { return *model_; }

    std::unique_ptr<TPageModel> model_;
};

// A page model with the page store and the link graph of an open project.
class CrawlListsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        lists_ = std::make_unique<TCrawlLists>();
    }
    void TearDown() override {
        lists_.reset();
        ModelTest::TearDown();
    }
    std::unique_ptr<TCrawlLists> lists_;
};

}  // namespace kes::test
