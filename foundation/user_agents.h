#pragma once
// The fixed table of user agents a project picks from: the name shown in the settings, the
// string sent in requests and the token under which robots.txt groups are chosen.
#include <string>

namespace kes {

inline constexpr int kUserAgentCount = 16;
inline constexpr int kDefaultUserAgentRow = 3;
inline constexpr const char* kDefaultBotAgent = "GoogleBot";
// The program's major.minor version (GetShortVersion).
std::string ProgramShortVersion();

// Empty outside 0..15. Row 0's string is a format whose "%s" takes the short version; these
// return it filled in.
std::string UserAgentName(int index);
std::string UserAgentString(int index, const std::string& shortVersion = ProgramShortVersion());
std::string UserAgentRobotsToken(int index);
// The user-agent row last chosen in the URL import form; a links-set crawl sends that agent.
int ImportUserAgentType();
void SetImportUserAgentType(int index);

// The raw row-0 format ("Kestrovabot/%s; +https://.../").
std::string UserAgentFormat(int index);

}  // namespace kes
