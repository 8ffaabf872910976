// The content-search rules kept between runs, so the builder and the next crawl start from the words
// the user gave last time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kes {

class TFilterRules;

// The file beside the settings that holds the rules.
std::filesystem::path ContentSearchRulesFile();

std::string ContentSearchRulesText(const TFilterRules& rules);
// Replaces the rules by those of text; a damaged or foreign text leaves no rule.
void ReadContentSearchRules(std::string_view text, TFilterRules& rules);

// Writes the rules (owner-only, atomically); false when the file cannot be written.
bool SaveContentSearchRules(const std::filesystem::path& file, const TFilterRules& rules);
// Reads the rules back; a missing or unreadable file leaves no rule.
void LoadContentSearchRules(const std::filesystem::path& file, TFilterRules& rules);

}  // namespace kes
