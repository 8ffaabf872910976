#include "foundation/lang_msg.h"

namespace kes {

// Until language files are loaded every key stands for itself.
std::string GetLangMsg(std::string_view key) { return std::string(key); }

}  // namespace kes
