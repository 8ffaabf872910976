/*
 * Creates the shared export progress state on the first call.
 */
#include "reports/export_progress.h"

namespace kes {

TExportProgressState& ExportProgress() {
    static TExportProgressState state;
    return state;
}

}  // namespace kes
