// Where save dialogs open: the last folder saved to, else Documents, else home.
#include "ui/control/save_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kes {
namespace {

// Each case walks the candidates in order: the last folder, then docs, then home. With last
// missing, site.csv lands in Documents, and with no folder at all the bare name comes back
// unchanged.
TEST(SaveFolder, ABareNameGoesIntoTheFirstFolderThatExists) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "kes-save-folder-test";
    // Leftovers of an earlier run go first, so that gone really is missing when the cases run.
    std::filesystem::remove_all(root);
    const std::string last = (root / "last").string(), docs = (root / "Documents").string(),
                      home = root.string(), gone = (root / "gone").string();
    // Creating last and docs also makes root, which serves as home; gone is never created.
    std::filesystem::create_directories(last);
    std::filesystem::create_directories(docs);
    struct Case {
        std::string proposed, last, docs, home, expected;
    };
    const Case cases[] = {
        {"site.csv", last, docs, home, (root / "last" / "site.csv").string()},
        {"site.csv", gone, docs, home, (root / "Documents" / "site.csv").string()},
        {"site.csv", "", gone, home, (root / "site.csv").string()},
        {"site.csv", gone, gone, gone, "site.csv"},
        // A name with a folder of its own stays as proposed.
        {"/srv/out/site.csv", last, docs, home, "/srv/out/site.csv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaveDialogStartPath(c.proposed, c.last, c.docs, c.home), c.expected)
            << c.proposed << " " << c.last;
    EXPECT_EQ(FolderOfChosenFile("/srv/out/site.csv"), "/srv/out");
    // With no file chosen there is no folder to remember, so the result is empty.
    EXPECT_EQ(FolderOfChosenFile(""), "");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kes
