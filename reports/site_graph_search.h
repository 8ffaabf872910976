#pragma once
// The graph window's rules that need no window: the node search over the page store, the PNG
// file name, and reading the scale and rotation prompts.
#include <chrono>
#include <optional>
#include <string>

namespace kes {

class TFilteredPageList;
class TNodeBasic;

// The node of the first page in store order whose URL, or (HTML pages) title, contains text
// (case-sensitive); pages without a node are skipped. Takes the store's read lock. nullptr when
// nothing matches or text is empty.
TNodeBasic* FindFirstMatchInNodes(TFilteredPageList& store, const std::string& text);

// "<domain without www>_VisualizationGraph_YYYY-MM-DD".
std::string GraphPNGDefaultName(const std::string& domainNoWWW, std::chrono::year_month_day day);
// The name with ".png" appended unless it already ends in it (any case).
std::string WithPNGExtension(const std::string& fileName);

// The scale prompt's text as a percentage 0 to 100 (clamped); nullopt when it is no number.
std::optional<double> ParseScalePercent(const std::string& text);
// The angle after turning currentAngle by the prompt's text (-359 to 359), wrapped into 0 to
// 359; nullopt when the text is no number or out of range.
std::optional<double> RotatedAngle(double currentAngle, const std::string& text);

}  // namespace kes
