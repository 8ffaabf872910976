/*
 * Checks a writer that keeps new content apart from its target and puts it in place only on
 * Commit, so the old file stays whole until then. FinishWriting ends the content but leaves that
 * last step open, and Retarget may still change the file name in between. An object destroyed
 * without Commit takes its unfinished file with it, which the tests see by counting folder
 * entries. WriteFileReplacing does it all in one call.
 */
#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "foundation/file_names.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// directory_iterator leaves out only the dot and dot-dot entries, so a temporary file with a
// hidden name is counted too.
std::size_t entries(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(ReplacingFile, FinishedFilesWaitForTheirCommitUnderANameChosenLater) {
    test::TempDir dir;
    TReplacingFile f(dir.file("part.xml"));
    f.Write("body");
    f.FinishWriting();
    EXPECT_FALSE(std::filesystem::exists(dir.file("part.xml")));
    f.Retarget(dir.file("final.xml"));
    // A name in another folder is refused, and the refusal leaves final.xml as the target for the
    // Commit below.
    EXPECT_THROW(f.Retarget(dir.path() / "sub" / "x.xml"), std::system_error);
    f.Commit();
    EXPECT_EQ(readAll(dir.file("final.xml")), "body");
    EXPECT_EQ(entries(dir.path()), 1u);
    {
        TReplacingFile dropped(dir.file("dropped.xml"));
        dropped.Write("x");
        dropped.FinishWriting();
    }
    // Still one entry, final.xml: finishing alone does not keep a file, and the destructor has
    // discarded it.
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplacingFile, OldFileSurvivesUntilCommit) {
    test::TempDir dir;
    auto target = dir.file("report.csv");
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), 0640);
    {
        TReplacingFile f(target);
        f.Write("new ");
        EXPECT_EQ(readAll(target), "old");
        f.Write("content");
        f.Commit();
    }
    EXPECT_EQ(readAll(target), "new content");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // keeps the replaced file's permissions
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplacingFile, AbandonedWriteLeavesTargetAndNoLeftovers) {
    test::TempDir dir;
    auto target = dir.file("report.csv");
    std::ofstream(target) << "old";
    try {
        TReplacingFile f(target);
        f.Write("half");
        // Unwinding destroys f before the handler is entered, so the checks below see what its
        // destructor left.
        throw std::runtime_error("cancelled");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplacingFile, ErrorsAreReported) {
    test::TempDir dir;
    // Both failures come from the constructor, before a caller has produced any content.
    EXPECT_THROW(TReplacingFile(dir.file("missing/x.csv")), std::system_error);
    EXPECT_THROW(TReplacingFile(dir.path()), std::system_error);  // a folder is not replaced
}

TEST(ReplacingFile, NewFileAndOwnerOnlyMode) {
    test::TempDir dir;
    WriteFileReplacing(dir.file("a.txt"), "x");
    EXPECT_EQ(readAll(dir.file("a.txt")), "x");
    WriteFileReplacing(dir.file("secret.json"), "{}", 0600);
    struct stat st {};
    ::stat(dir.file("secret.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(ReplacingFile, WritesThroughSymlink) {
    test::TempDir dir;
    std::ofstream(dir.file("real.csv")) << "old";
    std::filesystem::create_symlink(dir.file("real.csv"), dir.file("link.csv"));
    WriteFileReplacing(dir.file("link.csv"), "new");
    // Renaming over the link itself would make link.csv a regular file and leave real.csv with the
    // old text.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
    EXPECT_EQ(readAll(dir.file("real.csv")), "new");
}

TEST(SaveFileNames, ExtensionRules) {
    struct Case {
        const char* chosen;
        TSaveFileKind kind;
        const char* result;
    } cases[] = {
        {"report.CSV", TSaveFileKind::Csv, "report.CSV"},
        {"report.txt", TSaveFileKind::Csv, "report.txt.csv"},
        {"report", TSaveFileKind::Csv, "report.csv"},
        {"/tmp/a.b/report", TSaveFileKind::Text, "/tmp/a.b/report.txt"},
        {"notes.TxT", TSaveFileKind::Text, "notes.TxT"},
        {"book.XLSX", TSaveFileKind::Excel, "book.XLSX"},
        {"book", TSaveFileKind::Excel, "book.xlsx"},
        {"book.xls", TSaveFileKind::Excel, "book.xlsx"},
        {"book.csv", TSaveFileKind::Excel, "book.csv.xlsx"},
        {"", TSaveFileKind::Csv, ""},
    };
    // A matching extension counts in any case and stays as typed. Another one is kept and added
    // to, so report.txt becomes report.txt.csv, except that xls turns into xlsx. The dot in the
    // folder a.b is no extension, and an empty name stays empty.
    for (const auto& c : cases) EXPECT_EQ(SaveFileNameWithExtension(c.chosen, c.kind), c.result) << c.chosen;
}

}  // namespace
}  // namespace kes
