// The updater in its safe form: the list and every file over verified https, a SHA-256 per
// file, targets confined to the program folder, staging and an all-or-nothing install. Every
// failure leaves the program folder as it was.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "analysis/maker_service_contract.h"
#include "analysis/updater_download.h"
#include "analysis/updater_install.h"
#include "analysis/updater_launch.h"
#include "analysis/updater_list.h"
#include "foundation/config.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/test_main_loop.h"

// Runs the update path from end to end against a local TLS server and a throwaway installation
// folder. A download parses the list, resolves the targets and stages the files next to the old
// ones. A separate install step then swaps them in from the plan file that the download returned,
// so it can only follow a successful download. The fixture records the folder's names and contents
// before anything runs, and the failure tests compare against that record. Target resolution, list
// parsing and the choice of update mode are tested directly, without a server.
extern char** environ;

namespace kes {
namespace {

namespace fs = std::filesystem;

// Parent folders come first because an output stream creates only the file. The stream is a
// temporary, so the data is flushed and the file closed before the function returns.
void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that is missing reads as an empty string instead of throwing, so a content comparison
// then fails with both values shown.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every entry of the folder with its content ("<dir>" for folders, "-> x" for links).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    // Holds names and contents only. Permissions and times are not recorded, so a test that cares
    // about them has to check them itself.
    std::map<std::string, std::string> m;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), dir).generic_string();
        // Links are tested before folders because is_directory follows a link and would report one
        // that leads to a folder as "<dir>".
        if (it->is_symlink())
            m[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            m[rel] = "<dir>";
        else
            m[rel] = ReadFile(it->path());
    }
    return m;
}

// An installation folder with two old files and a stand-in update server.
struct UpdateFixture {
    test::TempDir dir;
    // One level below the temporary folder, so a target such as "$path\..\evil" would still land
    // inside the temporary folder if it were ever written.
    fs::path install;
    // TLS is required here: the list parser refuses plain http addresses, and the entries point
    // back at this server.
    test::FixtureServer srv{{.tls = true, .trustCertificate = true}};
    std::map<std::string, std::string> before;

    UpdateFixture() {
        install = dir.path() / "kestrova";
        WriteFile(install / "kestrova", "old program");
        WriteFile(install / "lang" / "English.lng", "old english");
        // A newly written file has no execute bit. It is set here so that the install test can
        // check that the replaced program is still executable.
        fs::permissions(install / "kestrova", fs::perms::owner_all);
        // Taken last, once both files are in place. A test must not change the folder before its
        // download, or the comparison loses its meaning.
        before = Snapshot(install);
    }
    void serveList(const std::string& list) { srv.page("/en/_updater_64.txt", list, "text/plain"); }
    void serveFile(const std::string& path, const std::string& body) {
        srv.route(path, {.contentType = "application/octet-stream", .body = body});
    }
    // One line of the [update] section. The same key must be passed to hash(), because a file and
    // its checksum are paired by key across the two sections.
    std::string entry(const std::string& key, const std::string& path, const std::string& /*body*/) {
        return key + "=" + srv.siteUrl(path) + "\n";
    }
    // Computed from the body the list promises, not from what the server sends. Serving other
    // bytes under the same path therefore produces a mismatch.
    std::string hash(const std::string& key, const std::string& body) {
        return key + "=" + SHA256Hex(body) + "\n";
    }

    // The window runs the download on a worker; here the test thread is that worker.
    TUpdateOutcome download(std::function<void(TUpdateDownloader&, TProcessStatus)> onEvent = nullptr) {
        TUpdateDownloader d(srv.siteUrl("/en/_updater_64.txt"), install);
        // Set before Run, which raises the events while it works. The handler passes the
        // downloader on, so a test can call Cancel from inside the running download.
        d.OnProcessEvent = [&](TProcessStatus s, int) {
            if (onEvent) onEvent(d, s);
        };
        return d.Run();
    }
};

// Old and new contents are all 11 bytes long, so a file size cannot tell them apart and the tests
// have to compare the text.
const std::string kNewProgram = "new program";
const std::string kNewEnglish = "new english";

// The program comes first and the language file second. The failure tests break the second one, so
// that the first has already been staged when things go wrong.
std::string GoodList(UpdateFixture& f) {
    return "[main]\nMainHint=Updating to 2.0\n[update]\n" +
           f.entry("$path\\kestrova", "/f/kestrova", kNewProgram) +
           f.entry("$path\\lang\\English.lng", "/f/English.lng", kNewEnglish) + "[sha256]\n" +
           f.hash("$path\\kestrova", kNewProgram) + f.hash("$path\\lang\\English.lng", kNewEnglish) +
           "[action]\nchangelog=https://site.test/changes\n";
}

TEST(Updater, TargetsStayInsideTheProgramFolder) {
    test::TempDir dir;
    // The expected paths are built on the canonical folder because the resolver returns canonical
    // paths, and the temporary folder may itself be reached through a link.
    const fs::path base = fs::weakly_canonical(dir.path());
    WriteFile(dir.path() / "lang" / "English.lng", "x");
    EXPECT_EQ(ResolveUpdateTarget("$path\\lang\\English.lng", dir.path()), base / "lang" / "English.lng");
    // Neither the file nor its parent folder has to exist yet, so an update can add new files.
    EXPECT_EQ(ResolveUpdateTarget("$path/new/file.txt", dir.path()), base / "new" / "file.txt");
    EXPECT_EQ(ResolveUpdateTarget("lang/English.lng", dir.path()), base / "lang" / "English.lng");
    fs::create_directory(dir.path() / "outside");
    // The link leads to a folder that is still inside the base, and "$path/linked/file" is refused
    // all the same: links are not followed, wherever they point.
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "linked");
    fs::create_symlink("/etc/hostname", dir.path() / "link.txt");
    // Covers absolute paths, climbing out ("lang/../../escape" goes down one level and up two), a
    // drive letter, "$path" without a separator after it, names of folders instead of files,
    // links, a repeated "$path" and an empty name.
    for (const char* bad : {"/etc/passwd", "$path\\..\\escape", "$path/lang/../../escape", "..",
                            "C:\\Windows\\x.dll", "$pathfoo", "$path", "$path/", "$path/linked/file",
                            "$path/link.txt", "$path/lang", "$path/$path/x", ""})
        EXPECT_THROW(ResolveUpdateTarget(bad, dir.path()), EUpdateError) << bad;
}

TEST(Updater, ListNeedsAnHttpsAddressAndAHashForEveryFile) {
    auto list = ParseUpdateList(
        "[main]\nMainHint=Hi\nMainHint=Second\n[update]\n$path\\a=https://x.test/a\n[sha256]\n$path\\a=" +
        std::string(64, 'A') + "\n[action]\nchangelog=https://x.test/c\n");
    // Of two entries with the same key, the first one counts.
    EXPECT_EQ(list.MainHint, "Hi");
    ASSERT_EQ(list.Files.size(), 1u);
    // The hash was given as 64 capital letters and comes back in lower case, so later comparisons
    // need only one spelling.
    EXPECT_EQ(list.Files[0].SHA256, std::string(64, 'a'));
    EXPECT_EQ(list.ChangelogURL, "https://x.test/c");
    EXPECT_THROW(ParseUpdateList("[update]\na=https://x.test/a\n"), EUpdateError);
    // The 64 zeros have the form of a hash, which leaves the http address as the only reason for
    // refusal.
    EXPECT_THROW(ParseUpdateList("[update]\na=http://x.test/a\n[sha256]\na=" + std::string(64, '0')),
                 EUpdateError);
    EXPECT_THROW(ParseUpdateList("[update]\na=https://x.test/a\n[sha256]\na=1234"), EUpdateError);
    // Text without sections gives an empty list and no exception, so a caller must look at Files
    // to see that there is nothing to do.
    EXPECT_TRUE(ParseUpdateList("not an ini file at all").Files.empty());
}

TEST(Updater, DownloadStagesVerifiedFilesAndTheHelperStepInstallsThem) {
    UpdateFixture f;
    f.serveList(GoodList(f));
    f.serveFile("/f/kestrova", kNewProgram);
    f.serveFile("/f/English.lng", kNewEnglish);
    std::vector<TProcessStatus> events;
    auto out = f.download([&](TUpdateDownloader&, TProcessStatus s) { events.push_back(s); });
    ASSERT_TRUE(out.Ok) << out.Error;
    EXPECT_EQ(out.FileCount, 2);
    EXPECT_EQ(out.MainHint, "Updating to 2.0");
    EXPECT_EQ(out.ChangelogURL, "https://site.test/changes");
    // One psFileLoaded per file, after a single start event for the list and one for the files.
    EXPECT_EQ(events,
              (std::vector<TProcessStatus>{psStartLoadList, psStartFilesLoad, psFileLoaded, psFileLoaded}));
    // Nothing is replaced before the program has exited.
    EXPECT_EQ(ReadFile(f.install / "kestrova"), "old program");
    // The staged copy lies beside its target under the "_new_" prefix, and the old file stays
    // usable until the install.
    EXPECT_EQ(ReadFile(f.install / "_new_kestrova"), kNewProgram);
    EXPECT_TRUE(fs::exists(out.PlanFile));

    std::string error;
    ASSERT_TRUE(InstallStagedUpdate(f.install, out.PlanFile, error)) << error;
    EXPECT_EQ(ReadFile(f.install / "kestrova"), kNewProgram);
    EXPECT_EQ(ReadFile(f.install / "lang" / "English.lng"), kNewEnglish);
    // A download carries no file mode, so the execute bit has to be restored for the program to
    // start again.
    EXPECT_TRUE((fs::status(f.install / "kestrova").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    auto after = Snapshot(f.install);
    // Both targets existed before, so replacing them keeps the number of entries, and one leftover
    // would raise it.
    EXPECT_EQ(after.size(), f.before.size()) << "no staged, backup or plan file is left";
}

TEST(Updater, EveryFailureLeavesTheFolderAsItWas) {
    struct Case {
        const char* name;
        std::function<void(UpdateFixture&)> setup;
        int filesFetched;  // -1: any
    } cases[] = {
        {"hash mismatch",
         [](UpdateFixture& f) {
             f.serveList(GoodList(f));
             f.serveFile("/f/kestrova", kNewProgram);
             f.serveFile("/f/English.lng", "tampered");
         },
         2},
        {"target outside the folder",
         [](UpdateFixture& f) {
             // The outside target is listed second, with a matching hash and a file that is
             // served. Only its location can fail it, and no request for the first file may have
             // been made by then.
             f.serveList("[update]\n" + f.entry("$path\\kestrova", "/f/kestrova", kNewProgram) +
                         "$path\\..\\evil=" + f.srv.siteUrl("/f/evil") + "\n[sha256]\n" +
                         f.hash("$path\\kestrova", kNewProgram) + f.hash("$path\\..\\evil", "x"));
             f.serveFile("/f/kestrova", kNewProgram);
             f.serveFile("/f/evil", "x");
         },
         0},
        {"404 in the middle (after a new folder was made)",
         [](UpdateFixture& f) {
             // Staging the second file creates "new/deep". The snapshot lists folders too, so both
             // levels must be removed again.
             f.serveList("[update]\n" + f.entry("$path\\kestrova", "/f/kestrova", kNewProgram) +
                         f.entry("$path\\new\\deep\\file.dat", "/f/file.dat", "data") +
                         f.entry("$path\\lang\\English.lng", "/f/missing", kNewEnglish) + "[sha256]\n" +
                         f.hash("$path\\kestrova", kNewProgram) +
                         f.hash("$path\\new\\deep\\file.dat", "data") +
                         f.hash("$path\\lang\\English.lng", kNewEnglish));
             f.serveFile("/f/kestrova", kNewProgram);
             f.serveFile("/f/file.dat", "data");
         },
         1},
        {"list answering 500",
         [](UpdateFixture& f) { f.srv.route("/en/_updater_64.txt", {.status = 500, .body = GoodList(f)}); },
         0},
        {"file without a hash",
         [](UpdateFixture& f) {
             f.serveList("[update]\n" + f.entry("$path\\kestrova", "/f/kestrova", kNewProgram));
             f.serveFile("/f/kestrova", kNewProgram);
         },
         0},
    };
    // The list sent with status 500 is a good one, so the status alone has to stop that case.
    for (const auto& c : cases) {
        UpdateFixture f;
        c.setup(f);
        auto out = f.download();
        EXPECT_FALSE(out.Ok) << c.name;
        EXPECT_FALSE(out.Error.empty()) << c.name;
        EXPECT_EQ(Snapshot(f.install), f.before) << c.name;
        // Only zero or above zero matters here: 1 and 2 both expect one request for the program
        // file, 0 expects none.
        EXPECT_EQ(f.srv.hits("/f/kestrova"), c.filesFetched > 0 ? 1 : 0) << c.name;
    }
}

TEST(Updater, CancelDuringTheDownloadsLeavesTheFolderAsItWas) {
    UpdateFixture f;
    f.serveList(GoodList(f));
    f.serveFile("/f/kestrova", kNewProgram);
    // The three-second delay keeps the second file outstanding when the cancel arrives after the
    // first.
    f.srv.route(
        "/f/English.lng",
        {.contentType = "application/octet-stream", .body = kNewEnglish, .delay = std::chrono::seconds(3)});
    auto out = f.download([](TUpdateDownloader& d, TProcessStatus s) {
        if (s == psFileLoaded) d.Cancel();
    });
    EXPECT_FALSE(out.Ok);
    EXPECT_TRUE(out.Cancelled);
    EXPECT_EQ(Snapshot(f.install), f.before);
}

TEST(Updater, AFailedInstallRollsBackEveryFile) {
    UpdateFixture f;
    f.serveList(GoodList(f));
    f.serveFile("/f/kestrova", kNewProgram);
    f.serveFile("/f/English.lng", kNewEnglish);
    auto out = f.download();
    ASSERT_TRUE(out.Ok) << out.Error;
    // The second file cannot be put in place: its staged copy is gone.
    fs::remove(f.install / "lang" / "_new_English.lng");
    std::string error;
    EXPECT_FALSE(InstallStagedUpdate(f.install, out.PlanFile, error));
    EXPECT_FALSE(error.empty());
    // The record predates the download, so the other staged file and the plan must be gone as
    // well.
    EXPECT_EQ(Snapshot(f.install), f.before);
}

TEST(Updater, HelperProgramWaitsInstallsAndNeedsNoShell) {
    UpdateFixture f;
    f.serveList(GoodList(f));
    f.serveFile("/f/kestrova", kNewProgram);
    f.serveFile("/f/English.lng", kNewEnglish);
    auto out = f.download();
    ASSERT_TRUE(out.Ok) << out.Error;

    // A process standing in for the running program: the helper waits until it has exited.
    pid_t program = fork();
    if (program == 0) {
        // The child leaves through _exit, so it does not run exit handlers or flush buffers
        // inherited from the test process.
        usleep(300 * 1000);
        _exit(0);
    }
    std::vector<std::string> args = UpdateHelperArguments(program, f.install, out.PlanFile, "/bin/true");
    std::string error;
    // This call must return without waiting for the helper, because the child keeps its process id
    // until the waitpid below has reaped it.
    ASSERT_TRUE(StartUpdateHelper(KESTROVA_UPDATE_HELPER, args, error)) << error;
    // Our child: reap it so the helper sees it gone.
    waitpid(program, nullptr, 0);
    // The plan file disappearing is the sign that the install has finished. On a timeout the
    // content checks below fail instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(out.PlanFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    EXPECT_EQ(ReadFile(f.install / "kestrova"), kNewProgram);
    EXPECT_EQ(ReadFile(f.install / "lang" / "English.lng"), kNewEnglish);
}

TEST(Updater, ReadOnlyInstallationsOpenTheDownloadPage) {
    TServiceSettings s;
    test::TempDir dir;
    EXPECT_EQ(ChooseUpdateMode(dir.path(), s), TUpdateMode::Unavailable);
    s.UpdateURL = "https://updates.example";
    EXPECT_EQ(ChooseUpdateMode(dir.path(), s), TUpdateMode::SelfUpdate);
    // Relies on the tests running as a user who cannot write to /usr/bin.
    EXPECT_EQ(ChooseUpdateMode("/usr/bin", s), TUpdateMode::Unavailable);
    s.DownloadPageURL = "https://maker.example/download";
    EXPECT_EQ(ChooseUpdateMode("/usr/bin", s), TUpdateMode::OpenDownloadPage);
    // A download page over plain http counts as no page at all.
    s.DownloadPageURL = "http://maker.example/download";
    EXPECT_EQ(ChooseUpdateMode("/usr/bin", s), TUpdateMode::Unavailable);
}

}  // namespace
}  // namespace kes
