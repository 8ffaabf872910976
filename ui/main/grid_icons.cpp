#include "ui/main/grid_icons.h"

#include "ui/dialogs/main_images.h"

namespace kes {

// The cell marks are places of the main image list, so a tick is one picture everywhere.
QIcon GridIcon(TGridIcon kind) {
    switch (kind) {
        case TGridIcon::Tick:
            return MainImage(image::Tick);
        case TGridIcon::Cross:
            return MainImage(image::NotIndexed);
        case TGridIcon::Skipped:
            return MainImage(image::Skipped);
        case TGridIcon::Browser:
            return MainImage(image::Browser);
        case TGridIcon::Similar:
            return MainImage(image::Similar);
    }
    return {};
}

}  // namespace kes
