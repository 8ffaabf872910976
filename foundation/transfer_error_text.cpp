#include "foundation/transfer_error_text.h"

#include <vector>

#include "foundation/lang_msg.h"

namespace kes {

namespace {

// libcurl's accounts, each "%s" standing for what it names. The pattern is the language key.
constexpr std::string_view kPatterns[] = {
    "Could not resolve host: %s",
    "Could not resolve proxy: %s",
    "Couldn't resolve host name",
    "Couldn't resolve proxy name",
    "Failed to connect to %s port %s after %s ms: %s",
    "Couldn't connect to server",
    "Connection refused",
    "Connection reset by peer",
    "Operation timed out after %s milliseconds with %s out of %s bytes received",
    "Operation timed out after %s milliseconds with %s bytes received",
    "Operation timed out after %s seconds",
    "Connection timed out after %s milliseconds",
    "Resolving timed out after %s milliseconds",
    "Timeout was reached",
    "SSL certificate problem: %s",
    "SSL peer certificate or SSH remote key was not OK",
    "Empty reply from server",
    "Server returned nothing (no headers, no data)",
    "Recv failure: %s",
    "Send failure: %s",
    "Failure when receiving data from the peer",
    "Failed sending data to the peer",
    "Maximum (%s) redirects followed",
};

// The parts "%s" stands for when text has the pattern's shape; false otherwise. A part ends
// where the pattern's next literal text first follows (the last one takes the rest).
bool Match(std::string_view pattern, std::string_view text, std::vector<std::string_view>& parts) {
    parts.clear();
    while (true) {
        const std::size_t hole = pattern.find("%s");
        const std::string_view lead = pattern.substr(0, hole);
        if (!text.starts_with(lead)) return false;
        text.remove_prefix(lead.size());
        if (hole == std::string_view::npos) return text.empty();
        pattern.remove_prefix(hole + 2);
        const std::string_view next = pattern.substr(0, pattern.find("%s"));
        const std::size_t end = next.empty() ? text.size() : text.find(next);
        if (end == std::string_view::npos || end == 0) return false;
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

}  // namespace

std::string ShownTransferError(std::string_view text) {
    std::vector<std::string_view> parts;
    for (const std::string_view pattern : kPatterns) {
        if (!Match(pattern, text, parts)) continue;
        const std::string shown = GetLangMsg(pattern);
        if (shown == pattern) return std::string(text);
        // What follows a colon is an account of its own ("...: Connection refused").
        std::vector<std::string> filled;
        for (std::string_view p : parts) filled.push_back(ShownTransferError(p));
        std::initializer_list<std::string_view> none{};
        switch (filled.size()) {
            case 0:
                return FormatLangText(shown, none);
            case 1:
                return FormatLangText(shown, {filled[0]});
            case 2:
                return FormatLangText(shown, {filled[0], filled[1]});
            case 3:
                return FormatLangText(shown, {filled[0], filled[1], filled[2]});
            default:
                return FormatLangText(shown, {filled[0], filled[1], filled[2], filled[3]});
        }
    }
    return std::string(text);
}

}  // namespace kes
