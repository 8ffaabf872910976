#pragma once
// What the main controller gives its parts (the projects and the crawls): the window, the
// database, the loaded project's data, the log, the shared worker with its progress model, and a narrow view
// of the controller itself through which they read and change the working status. The parts hold these
// references for their lifetime; the controller that owns them outlives them.
#include "ui/control/working_status.h"

namespace kes {

class IMainView;
class TBase;
class TBackgroundStep;
class TDupH1Recount;
class TLogBuffer;
class TProgress2Model;
class TProjectData;

// The main controller as its parts see it.
class IControllerStatus {
public:
    virtual ~IControllerStatus() = default;
    virtual TWorkingStatus WorkingStatus() const = 0;
    bool IsIdle() const { return WorkingStatus() == wsIdle; }
    // Applies a status change with its effects on the window.
    virtual void SetWorkingStatus(TWorkingStatus value) = 0;
    // Some work (a crawl, its completion, a load, a worker step) is under way.
    virtual bool Busy() const = 0;
    // The loaded pages have settled: idle, and no crawl, completion step, load, removal or graph
    // rebuild is under way. Every "nothing runs" test of a command asks this.
    virtual bool PagesSettled() const = 0;
    // Some work began or ended: the settled notice is sent once the pages have settled again.
    virtual void WorkChanged() = 0;
    // A close waits for the work to end.
    virtual bool ClosePending() const = 0;
    virtual bool DatabaseOpen() const = 0;
    // The status bar again; clear: from nothing (a new crawl or project).
    virtual void RefreshStatus(bool clear) = 0;
    // The database failed a crawl's start: the user may have it made anew.
    virtual void AskRecreateDB() = 0;
};

struct TControllerContext {
    IMainView& view;
    TBase& base;
    TProjectData& data;  // the loaded project's memory, emptied only through it
    TLogBuffer& log;
    IControllerStatus& status;
    TBackgroundStep& step;      // the one worker of project loads and crawl completions
    TProgress2Model& progress;  // the two-bar progress window's model
    TDupH1Recount& dupH1;       // the statistics' recount of duplicate H1s
};

// A part of the controller: the context's references, kept under the same names in every part.
class TControllerPart {
protected:
    explicit TControllerPart(const TControllerContext& context)
        : view_(context.view),
          base_(context.base),
          data_(context.data),
          log_(context.log),
          status_(context.status),
          step_(context.step),
          progressModel_(context.progress),
          dupH1_(context.dupH1) {}

    IMainView& view_;
    TBase& base_;
    TProjectData& data_;
    TLogBuffer& log_;
    IControllerStatus& status_;
    TBackgroundStep& step_;
    TProgress2Model& progressModel_;
    TDupH1Recount& dupH1_;
};

}  // namespace kes
