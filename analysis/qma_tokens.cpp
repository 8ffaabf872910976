/*
 * Reads and writes the qma_tokens table, where a row belongs to a service only through the prefix
 * of its name. AddQmaToken numbers a new name from those already there, and the list and count
 * functions select by the same prefix condition. Functions that touch refresh_token or expires_at
 * first call EnsureTokenColumns, so that their SQL also works on an older table. The lookups let
 * database errors through, while the writing functions turn them into false or an empty name.
 */
#include "analysis/qma_tokens.h"

#include <algorithm>
#include <cctype>

#include "foundation/base.h"
#include "foundation/text_helpers.h"

namespace kes {

namespace {
// Older tables have only (id, name, token).
void EnsureTokenColumns(TBase& base) {
    // Held across each column test and its ALTER, so another thread taking the same lock cannot
    // add the column in between.
    TBaseLock lock(base);
    CreateQmaTokensTable(base);
    if (!base.HasColumn("qma_tokens", "refresh_token"))
        base.ExecSQLChecked("ALTER TABLE qma_tokens ADD COLUMN refresh_token TEXT");
    if (!base.HasColumn("qma_tokens", "expires_at"))
        base.ExecSQLChecked("ALTER TABLE qma_tokens ADD COLUMN expires_at INTEGER");
}

// Rows of the service: the name begins with the prefix (compared exactly: "YM_Token" never
// takes "YWM_Token" names); a mode without a prefix takes every row.
const char* const kPrefixCondition = "substr(name, 1, length(:PREFIX)) = :PREFIX";

// The number of a generated name "<prefix>_<digits>[ (note)]", -1 for other names.
long long NameNumber(const std::string& name, const std::string& prefix) {
    // With prefix "YM_Token", "YM_Token_12 (note)" gives 12, while "YM_Token_main" and
    // "YM_Token_12b" give -1.
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
        name[prefix.size()] != '_')
        return -1;
    std::size_t i = prefix.size() + 1, start = i;
    long long n = 0;
    // Eighteen digits always fit in a long long. A nineteenth stops the loop and, not being a
    // space, makes the name count as not generated.
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && i - start < 18)
        n = n * 10 + (name[i++] - '0');
    if (i == start || (i < name.size() && name[i] != ' ')) return -1;
    return n;
}
}  // namespace

std::string GetQmaTokenByName(const std::string& Name, TBase& base) {
    TFastQuery q("SELECT token FROM qma_tokens WHERE name = :NAME", base);
    q.BindText(":NAME", Name);
    q.Open();
    return q.Eof() ? std::string() : q.AsText(0);
}

TQmaStoredToken GetQmaStoredToken(const std::string& Name, TBase& base) {
    EnsureTokenColumns(base);
    TFastQuery q("SELECT name, token, refresh_token, expires_at FROM qma_tokens WHERE name = :NAME", base);
    q.BindText(":NAME", Name);
    q.Open();
    TQmaStoredToken t;
    if (!q.Eof()) {
        t.Name = q.AsText(0);
        t.Token = q.AsText(1);
        // Rows stored before the columns were added hold NULL here; they read as no refresh token
        // and unknown expiry, so ConnectQmaToken does not try to refresh them.
        t.RefreshToken = q.IsNull(2) ? std::string() : q.AsText(2);
        t.ExpiresAt = q.IsNull(3) ? 0 : q.AsInt(3);
    }
    return t;
}

std::vector<std::string> LoadQmaTokenNames(TQmaMode Mode, TBase& base) {
    TFastQuery q(std::string("SELECT name FROM qma_tokens WHERE ") + kPrefixCondition + " ORDER BY id", base);
    q.BindText(":PREFIX", GetQmaTokenPrefix(Mode));
    std::vector<std::string> names;
    for (q.Open(); !q.Eof(); q.Next()) names.push_back(q.AsText(0));
    return names;
}

std::int64_t CountQmaTokens(TQmaMode Mode, TBase& base) {
    TFastQuery q(std::string("SELECT Count(*) FROM qma_tokens WHERE ") + kPrefixCondition, base);
    q.BindText(":PREFIX", GetQmaTokenPrefix(Mode));
    q.Open();
    return q.Eof() ? 0 : q.AsInt(0);
}

// True means the statement ran, even when no row has the old name.
bool RenameQmaToken(const std::string& OldName, const std::string& NewName, TBase& base) {
    try {
        TFastQuery q("UPDATE qma_tokens SET name = :NEW WHERE name = :OLD", base);
        q.BindText(":NEW", NewName).BindText(":OLD", OldName);
        q.ExecSQL();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DeleteQmaToken(const std::string& Name, TBase& base) {
    try {
        TFastQuery q("DELETE FROM qma_tokens WHERE name = :NAME", base);
        q.BindText(":NAME", Name);
        q.ExecSQL();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string AddQmaToken(TQmaMode Mode, const std::string& Token, const std::string& Note, TBase& base,
                        const std::string& RefreshToken, std::int64_t ExpiresAt) {
    const std::string prefix = GetQmaTokenPrefix(Mode);
    // Without a prefix the row could not be assigned to a service again, so nothing is stored.
    if (prefix.empty()) return {};
    try {
        EnsureTokenColumns(base);
        // Covers both reading the highest number and the insert, which depends on it.
        TTransaction tr(base);
        long long highest = 0;
        // Names that are not generated return -1 and never lower the maximum: numbers 1 and 3
        // beside "YM_Token_main" give 4, and a service without tokens starts at 1.
        for (const auto& name : LoadQmaTokenNames(Mode, base))
            highest = std::max(highest, NameNumber(name, prefix));
        std::string name = prefix + "_" + std::to_string(highest + 1);
        if (!Note.empty()) name += " " + InParentheses(Note);
        TFastQuery q(
            "INSERT INTO qma_tokens (name, token, refresh_token, expires_at) VALUES (:NAME, :TOKEN, "
            ":REFRESH, "
            ":EXPIRES)",
            base);
        q.BindText(":NAME", name).BindText(":TOKEN", Token).BindText(":REFRESH", RefreshToken);
        q.BindInt(":EXPIRES", ExpiresAt);
        q.ExecSQL();
        tr.Commit();
        return name;
    } catch (const std::exception&) {
        return {};
    }
}

// Unlike rename and delete, this returns true only when a row was changed, so an unknown name
// gives false.
bool UpdateQmaToken(const std::string& Name, const std::string& Token, const std::string& RefreshToken,
                    std::int64_t ExpiresAt, TBase& base) {
    try {
        EnsureTokenColumns(base);
        // A refresh reply may omit the refresh token. The CASE then keeps the stored one, without
        // which the next expiry could not be renewed.
        TFastQuery q(
            "UPDATE qma_tokens SET token = :TOKEN, refresh_token = CASE WHEN :REFRESH = '' THEN "
            "refresh_token "
            "ELSE :REFRESH END, expires_at = :EXPIRES WHERE name = :NAME",
            base);
        q.BindText(":TOKEN", Token).BindText(":REFRESH", RefreshToken).BindInt(":EXPIRES", ExpiresAt);
        q.BindText(":NAME", Name);
        return q.ExecSQL() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Keeping the prefix keeps the row in its service's list. Entering "12" yields a name that
// NameNumber counts, so the next token added gets at least 13.
std::string QmaRenamedTokenName(TQmaMode Mode, const std::string& Entered) {
    return GetQmaTokenPrefix(Mode) + "_" + TrimText(Entered);
}

}  // namespace kes
