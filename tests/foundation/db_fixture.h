#pragma once
// A fresh database file in a temporary folder, opened on its own TBase.
#include <gtest/gtest.h>

#include "foundation/base.h"
#include "foundation/config_storage.h"
#include "support/temp_dir.h"

namespace kes::test {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDefaultDatabase(dbFile(), db); }
    std::filesystem::path dbFile() const { return dir.file("Base.db3"); }
    std::int64_t Scalar(const std::string& sql) {
        TFastQuery q(sql, db);
        q.Open();
        return q.AsInt(0);
    }
    TempDir dir;
    TBase db;
};

}  // namespace kes::test
