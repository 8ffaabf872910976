#pragma once
// Keeps the addresses the program asked to open instead of starting a browser.
#include <string>
#include <vector>

#include "foundation/url_functions.h"

namespace kes::test {

class RecordingOpener : public TURLOpener {
public:
    std::vector<std::string> opened;
    bool OpenURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    bool OpenFile(const std::string&) override { return false; }
};

}  // namespace kes::test
