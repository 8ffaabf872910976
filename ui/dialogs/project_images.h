#pragma once
// The pictures of the project lists: a project's (the paused or rescan mark while it has one,
// else the site's icon, else the default site picture) and a group's, a folder open or closed.
#include <QIcon>

namespace kes {

class TProject;
class TProjectList;

QIcon ProjectImage(const TProjectList& projects, const TProject& project);

// A group of projects: an open folder while its projects are shown below it, else a closed
// one. Drawn for this program, sharp at every size; the same icon object every time.
QIcon GroupImage(bool open);

}  // namespace kes
