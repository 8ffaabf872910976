#pragma once
// The dashboard tab: the current project's SEO audit rendered by the report builder, the PDF
// export of the same report (btnExportPDF and ActionExportPDF), the report's Qt painter, and
// the sizes of the window's four folding panels, restored at start and saved on close.
#include <QString>
#include <functional>

class QWidget;

namespace kes {

class IWindowHost;

void InstallDashboard(IWindowHost& w);

// The PDF save dialog behind the export: (owner, suggested name, filter) -> chosen name.
// Replaceable so tests can answer it; an empty function restores QFileDialog.
using TPdfFileChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
void SetPdfFileChooser(TPdfFileChooser chooser);

}  // namespace kes
