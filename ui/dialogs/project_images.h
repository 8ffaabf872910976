#pragma once
// A project's picture as the project lists show it: the paused or rescan mark while it has one,
// else the site's icon, else the default site picture.
#include <QIcon>

namespace kes {

class TProject;
class TProjectList;

QIcon ProjectImage(const TProjectList& projects, const TProject& project);

}  // namespace kes
