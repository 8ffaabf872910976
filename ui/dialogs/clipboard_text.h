#pragma once
// The one way text goes to the clipboard: as the desktop's programs paste it, every line break
// CR LF (a lone CR or LF too).
class QString;

namespace kes {

void PutOnClipboard(const QString& text);

}  // namespace kes
