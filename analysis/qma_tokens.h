#pragma once
// The stored OAuth tokens of the analytics services: the global table qma_tokens of the project
// database (id, name, token), one row per token. A row's service is told by its name prefix
// ("YWM_Token", "YM_Token", "GSC_Token"); a name is the prefix, "_", a number and an optional
// note in parentheses. The refresh token and the expiry live in two more columns, added to
// older tables when first needed, so older databases keep working.
//
// Every value is a bound parameter; names compare as plain texts.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/qma_data.h"

namespace kes {

class TBase;

struct TQmaStoredToken {
    std::string Name;
    std::string Token;
    std::string RefreshToken;
    std::int64_t ExpiresAt = 0;  // Unix seconds, 0 when unknown
};

// The first row of that name; empty when there is none. Database errors raise.
std::string GetQmaTokenByName(const std::string& Name, TBase& base);
TQmaStoredToken GetQmaStoredToken(const std::string& Name, TBase& base);
// The names of the service's tokens in row order; every token for a mode without a prefix.
std::vector<std::string> LoadQmaTokenNames(TQmaMode Mode, TBase& base);
std::int64_t CountQmaTokens(TQmaMode Mode, TBase& base);
// False when the statement failed.
bool RenameQmaToken(const std::string& OldName, const std::string& NewName, TBase& base);
bool DeleteQmaToken(const std::string& Name, TBase& base);
// Stores a new token; returns its name, empty on any failure or for a mode without a prefix.
// The number is one above the highest number of the service's names, so a name is never
// given twice while the older token exists.
std::string AddQmaToken(TQmaMode Mode, const std::string& Token, const std::string& Note, TBase& base,
                        const std::string& RefreshToken = {}, std::int64_t ExpiresAt = 0);
// A refreshed access token (and refresh token, when the service sent a new one).
bool UpdateQmaToken(const std::string& Name, const std::string& Token, const std::string& RefreshToken,
                    std::int64_t ExpiresAt, TBase& base);
// The service's prefix, "_" and the entered text trimmed (what a rename stores).
std::string QmaRenamedTokenName(TQmaMode Mode, const std::string& Entered);

}  // namespace kes
