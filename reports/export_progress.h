#pragma once
// The progress of a workbook export as the export dialog shows it: tabs to write and written,
// rows of the sheet being written, and the dialog's request to stop. The exporter writes it,
// the dialog's timer reads it from another moment (or thread), so every value is atomic.
#include <atomic>
#include <cstdint>

#include "reports/sheet_rows.h"

namespace kes {

struct TExportProgressState {
    std::atomic<std::int32_t> TabsCount{0}, TabsDone{0}, RowsCount{0}, RowsDone{0};
    std::atomic<bool> Cancelled{false};

    void Reset() {
        TabsCount = 0;
        TabsDone = 0;
        RowsCount = 0;
        RowsDone = 0;
        Cancelled = false;
    }
    // A row progress for the sheet writers: it records the rows and answers the stop request.
    TExportProgress RowsProgress() {
        return [this](std::int64_t done, std::int64_t total) {
            RowsCount = static_cast<std::int32_t>(total);
            RowsDone = static_cast<std::int32_t>(done);
            return !Cancelled.load();
        };
    }
};

// The one state of the program's export dialog.
TExportProgressState& ExportProgress();

}  // namespace kes
