/*
 * Joins the file name, the caller's cause and the errno text into one message and throws it as
 * EExportError.
 */
#include "reports/export_error.h"

#include <cstring>

namespace kes {

void ThrowExportError(const std::filesystem::path& file, int err, const std::string& cause) {
    std::string msg = "Cannot write \"" + file.string() + "\"";
    std::string why = cause;
    if (err != 0) why = why.empty() ? std::strerror(err) : why + ": " + std::strerror(err);
    if (!why.empty()) msg += ": " + why;
    throw EExportError(msg);
}

}  // namespace kes
