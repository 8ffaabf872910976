#include "foundation/lang_msg.h"

#include "foundation/text_messages.h"

namespace kes {

std::string GetLangMsg(std::string_view key) {
    auto text = TextMessages().GetSMsg(key);
    return text ? std::move(*text) : std::string(key);
}

std::string GetLangMsgDots(std::string_view key) {
    return GetLangMsg(key) + "...";
}
std::string GetLangMsgColon(std::string_view key) {
    return GetLangMsg(key) + ":";
}
std::string GetLangMsgColonSpace(std::string_view key) {
    return GetLangMsg(key) + ": ";
}
std::string GetLangMsgSpace(std::string_view key) {
    return GetLangMsg(key) + " ";
}
std::string GetLangMsgSpaced(std::string_view key) {
    return " " + GetLangMsg(key) + " ";
}

std::string FormatLangText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 's') {
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace kes
