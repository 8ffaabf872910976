#pragma once
// A page model of its own for each test, on the example.com project.
#include <gtest/gtest.h>

#include <memory>

#include "model/page_model.h"
#include "model/project_data.h"

namespace kes::test {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = std::make_unique<TProjectData>();
        model_->SetCurrentProjectDomain("example.com", false);
    }
    void TearDown() override { model_.reset(); }
    TProjectData& M() { return *model_; }

    std::unique_ptr<TProjectData> model_;
};

// A page model with the page store and the link graph of an open project.
class CrawlListsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        lists_ = model_.get();
    }
    void TearDown() override {
        lists_ = nullptr;
        ModelTest::TearDown();
    }
    TProjectData* lists_ = nullptr;
};

}  // namespace kes::test
