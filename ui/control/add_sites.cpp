/*
 * Turns lines of text into saved projects, one line at a time: trim, normalise, lower the case of
 * scheme and host, skip what is already known, save, then add an include rule for a start folder.
 * A bad line is logged and the loop goes on.
 */
#include "ui/control/add_sites.h"

#include <algorithm>
#include <exception>

#include "foundation/base.h"
#include "foundation/config.h"
#include "foundation/lang_msg.h"
#include "foundation/project.h"
#include "foundation/projects_table.h"
#include "foundation/url_functions.h"
#include "platform/ascii.h"
#include "ui/control/project_url.h"

namespace kes {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    // Both searches succeed here, since a non-blank character was found above.
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Scheme and host name compare without regard to case, the path does not: "/Docs/" and "/docs/"
// are different pages on most servers.
std::string WithLowerSchemeAndHost(std::string url) {
    const std::size_t from = url.find("://");
    const std::size_t hostFrom = from == std::string::npos ? 0 : from + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", hostFrom), url.size());
    for (std::size_t i = 0; i < end; ++i) url[i] = LowerAscii(url[i]);
    return url;
}

}  // namespace

std::string AddProjectsFromList(const std::vector<std::string>& lines, const TProjectList& existing,
                                TBase& base, const TLogMessageEvent2& log) {
    const std::string title = GetLangMsg("Project adding");
    std::string firstHost;
    std::vector<std::string> added;  // a site listed twice is added once
    auto say = [&](TMessageLvl lvl, const std::string& msg) {
        if (log) log(lvl, title, msg);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line(TrimBlanks(lines[i]));
        if (line.empty()) continue;
        auto url = NormalizeProjectURL(line);
        if (!url) {
            say(Lvl_Error, GetLangMsg("Error") + ": " + line);
            continue;
        }
        url = WithLowerSchemeAndHost(*url);
        const std::string site = SiteKeyOfURL(*url);
        // Counts raw lines: a blank first line leaves this empty, while a first site that already
        // exists still sets it.
        if (i == 0) firstHost = site;
        // The given list is not updated here, so repeats within this call are caught by added.
        if (existing.FindByURL(*url) || std::find(added.begin(), added.end(), *url) != added.end()) {
            say(Lvl_Info, FormatLangText(GetLangMsg("Project %s already in database"), {site}));
            continue;
        }
        try {
            TProject project;
            project.SetURL(*url);
            TBaseLock lock(base);
            // Comes before the rule, which is stored under the project's ID.
            SaveProject(project, base);
            added.push_back(*url);
            if (const auto folderRule = StartFolderRule(*url)) {
                TConfig settings;
                settings.Include.Add(*folderRule);
                settings.SaveProjectSettingsToDB(project.ID, base);
            }
        } catch (const std::exception& e) {
            say(Lvl_Error, GetLangMsg("Project not added") + ": " + e.what());
        }
    }
    return firstHost;
}

}  // namespace kes
