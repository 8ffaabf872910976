#pragma once
// A page model on the example.com project 7 with a database of its own in a temporary folder.
#include <string>

#include "foundation/base.h"
#include "foundation/project.h"
#include "model/pages_table.h"
#include "support/model_fixture.h"
#include "support/temp_dir.h"

namespace kes::test {

class TablesDbTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        base_.Open(dir_.file("t.db3"), true);
        project_.ID = 7;
    }
    void TearDown() override {
        PrepareProjectInsertQueries(0, base_);
        ModelTest::TearDown();
    }
    std::int64_t Scalar(const std::string& sql) {
        TFastQuery q(sql, base_);
        q.Open();
        return q.AsInt(0);
    }
    std::string Text(const std::string& sql) {
        TFastQuery q(sql, base_);
        q.Open();
        return q.IsNull(0) ? "<null>" : q.AsText(0);
    }
    TempDir dir_;
    TBase base_;
    TProject project_;
};

}  // namespace kes::test
