#pragma once
// Adding several sites at once: each line a project, saved at once; a site given with a path
// gets an include rule that keeps its crawl below that path.
#include <string>
#include <vector>

#include "foundation/log.h"

namespace kes {

class TBase;
class TProjectList;

// AddProjectsFromList: the site (TProject::SiteKey) of the first line when that line was valid (else
// empty). Lines are trimmed, their scheme and host lower-cased (the path keeps its case); invalid ones
// and sites already in the list are logged and skipped. Every new project is saved to the database;
// the caller reloads the list.
std::string AddProjectsFromList(const std::vector<std::string>& lines, const TProjectList& existing,
                                TBase& base, const TLogMessageEvent2& log);

}  // namespace kes
