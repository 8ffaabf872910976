#pragma once
// A page model of its own for each test, on the example.com project.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/links_table.h"
#include "model/nodes_writer.h"
#include "model/page_model.h"
#include "model/pages_table.h"
#include "model/project_data.h"
#include "support/temp_dir.h"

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

// The same with the project's pages, links and graph tables in a database of its own.
class StoredProjectTest : public CrawlListsTest {
protected:
    explicit StoredProjectTest(std::int64_t projectID) { project_.ID = projectID; }
    void SetUp() override {
        CrawlListsTest::SetUp();
        GlobalBase().Open(dir_.file("r.db3"), true);
        CreatePagesTable(&project_, GlobalBase());
        CreateLinksTable(&project_, GlobalBase());
        CreateNodesTable(&project_, GlobalBase());
        lists_->ProjectNodesList.SetProject(&project_);
    }
    void TearDown() override {
        GlobalBase().Close();
        CrawlListsTest::TearDown();
    }
    TempDir dir_;
    TProject project_;
};

}  // namespace kes::test
