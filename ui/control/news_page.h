#pragma once
// The news tab: the maker's news page, read from the web service off the main thread. Without a
// usable service address nothing is asked and the tab says why in one line.
#include <functional>
#include <string>

#include "ui/control/detached_step.h"

namespace kes {

struct TServiceSettings;

// The news page under the service site address; empty while none (or no https one) is set.
std::string NewsPageURL(const TServiceSettings& s);

class TNewsPage {
public:
    // Main thread: the page's HTML, or (notice) one line of plain text saying why there is none.
    using TShow = std::function<void(const std::string& text, bool notice)>;
    explicit TNewsPage(TShow show) : show_(std::move(show)) {}

    // Asks for the page again (a load under way is given up); shows the line at once without an
    // address.
    void Load(const TServiceSettings& s);
    bool Loading() const { return step_.Busy(); }

private:
    TShow show_;
    TDetachedStep step_;
};

}  // namespace kes
