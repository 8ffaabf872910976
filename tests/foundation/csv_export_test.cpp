/*
 * Checks how rows become CSV lines and how an output file is created, replaced, appended to and
 * kept valid UTF-8. Formatting is compared with exact strings first; then rows go through AddCell
 * and EndLine into a temporary file, whose raw bytes are parsed by a small reader kept here, so
 * the writer is not judged by its own code. Inner blocks matter: leaving one destroys the stream,
 * and the checks after it read what that left on disk.
 */
#include "foundation/csv_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "foundation/file_string_stream.h"
#include "support/temp_dir.h"

namespace kes {
namespace {

// Binary mode keeps CR LF and the byte order mark as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kBOM = "\xEF\xBB\xBF";

// A reader of the lines TCSVExport writes (RFC 4180 quoting with a given separator).
std::vector<std::vector<std::string>> parseCSV(std::string_view text, std::string_view sep) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    std::size_t i = 0;
    // A row is stored only when its CR LF is met, so text after the last line end is dropped. The
    // separator must not be empty, or it would match at every position and i would not move.
    while (i < text.size()) {
        char c = text[i];
        // Tested before the separator and the line end, so that inside quotes both are plain data.
        if (quoted) {
            if (c == '"') {
                // Looks one byte ahead: a doubled quote is one literal quote, a single one ends
                // the quoted part. Of the three quotes that end "say ""hi""", the first two give a
                // quote and the third closes the cell.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                cell += c;
            }
            ++i;
        } else if (c == '"') {
            quoted = true;
            ++i;
        } else if (text.substr(i, sep.size()) == sep) {
            row.push_back(std::move(cell));
            // A moved-from string has no guaranteed value, so it is cleared before it is filled
            // again.
            cell.clear();
            i += sep.size();
        } else if (text.substr(i, 2) == "\r\n") {
            row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            i += 2;
        } else {
            cell += c;
            ++i;
        }
    }
    return rows;
}

// Quoting depends on the separator in use: a,b is quoted when cells are split by a comma and bare
// when they are split by a semicolon. One empty cell is written as a pair of quotes, while two
// empty cells are just the separator.
TEST(CSVExport, QuotingCases) {
    struct Case {
        std::vector<std::string> cells;
        std::string sep, line;
    };
    const Case cases[] = {
        {{"abc123", "x"}, ",", "abc123,x"},
        {{"a,b"}, ",", "\"a,b\""},
        {{"a,b"}, ";", "a,b"},
        {{"a;b"}, ";", "\"a;b\""},
        {{"say \"hi\""}, ",", "\"say \"\"hi\"\"\""},
        {{" "}, ",", "\" \""},
        {{"a\tb", "c\r\nd"}, ",", "\"a\tb\",\"c\r\nd\""},
        {{""}, ",", "\"\""},
        {{"", ""}, ",", ","},
        {{"", ""}, ";", ";"},
        {{"привет"}, ",", "привет"},
    };
    for (const auto& c : cases) EXPECT_EQ(TCSVExport::FormatLine(c.cells, c.sep), c.line);
}

TEST(CSVExport, WritesLinesWithBOMAndCRLFAndEveryValueReadsBack) {
    test::TempDir dir;
    auto file = dir.file("out.csv");
    const std::vector<std::vector<std::string>> rows = {
        {"url", "title", "note"},        {"https://a.test/?q=1,2", "He said \"no\"", "line1\nline2"},
        {"", "  padded  ", "tab\there"}, {""},
        {"кириллица", "", "\"\""},
    };
    for (std::string sep : {",", ";"}) {
        {
            TCSVExport csv(file, sep);
            EXPECT_EQ(csv.Separator(), sep);
            for (const auto& row : rows) {
                for (const auto& cell : row) csv.AddCell(cell);
                // What counts is whether a cell is pending, not whether it has text: the row {""}
                // must still give a line.
                csv.EndLine();
                csv.EndLine();  // a second EndLine writes nothing
            }
            csv.AddCell("pending");
            csv.ClearLine();
            csv.WriteLine("# raw");
            csv.AddCell("dropped");  // still pending at the end: not written
        }
        std::string text = readAll(file);
        ASSERT_EQ(text.substr(0, 3), kBOM);
        // "# raw" is five bytes and CR LF two, so the last 7 bytes are this line. They and the 3
        // bytes of the mark are cut off before parsing, since neither belongs to the rows.
        ASSERT_EQ(text.substr(text.size() - 7), "# raw\r\n");
        auto parsed = parseCSV(std::string_view(text).substr(3, text.size() - 3 - 7), sep);
        EXPECT_EQ(parsed, rows) << sep;
    }
}

TEST(FileStringStream, ReplacesTheOldFileOnlyWhenComplete) {
    test::TempDir dir;
    auto file = dir.file("report.txt");
    { std::ofstream(file) << "old"; }
    ::chmod(file.c_str(), 0640);
    try {
        TFileStringStream out(file);
        out.WriteLine("half");
        // Unwinding destroys the stream without a Close, and on that path the new text is
        // discarded. Leaving a block normally, as with token.json below, keeps it.
        throw std::runtime_error("export failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(readAll(file), "old");  // an export that failed leaves the old file alone

    {
        TFileStringStream out(file);
        out.WriteString("new");
        EXPECT_EQ(readAll(file), "old");  // not in place until closed
        out.WriteLine("");
        out.Close();
        out.Close();
    }
    // The default mode starts the file with the byte order mark; the streams opened with Create
    // below write none. The empty WriteLine adds just CR LF.
    EXPECT_EQ(readAll(file), kBOM + "new\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its permissions
    // Must run before token.json is created in the same folder, or the count would be 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left

    {
        // The third argument gives the new file mode 0600. No Close is called: the destructor
        // completes the file.
        TFileStringStream secret(dir.file("token.json"), TFileOpenMode::Create, true);
        secret.WriteString("{}");
    }
    ASSERT_EQ(::stat(dir.file("token.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readAll(dir.file("token.json")), "{}");

    {
        TFileStringStream log(dir.file("token.json"), TFileOpenMode::Append);
        log.WriteString("+");
    }
    EXPECT_EQ(readAll(dir.file("token.json")), "{}+");
}

TEST(FileStringStream, CreationErrorsNameTheFile) {
    test::TempDir dir;
    try {
        // The parent folder does not exist, so the constructor itself throws.
        TFileStringStream out(dir.file("missing-folder") / "x.csv");
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.csv"), std::string::npos);
    }
    TFileStringStream out(dir.file("a.txt"));
    out.Close();
    EXPECT_THROW(out.WriteString("late"), std::logic_error);
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// Replacement goes by byte, not by character: the four bytes F4 90 80 80 give four question marks,
// and the cut short E2 82 gives two. Valid sequences of two, three and four bytes pass unchanged.
TEST(FileStringStream, BytesThatAreNotUTF8BecomeQuestionMarks) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"кириллица €𝄞", "кириллица €𝄞"},
        {"caf\xE9", "caf?"},           // a windows-1252 byte
        {"\xC0\xAF", "??"},            // overlong "/"
        {"\xED\xA0\x80", "???"},       // a surrogate
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"ok\xE2\x82", "ok??"},        // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(ToValidUTF8(c.in), c.out);
    test::TempDir dir;
    {
        TFileStringStream out(dir.file("t.txt"), TFileOpenMode::Create);
        // WriteString makes the same replacement on the way to the file, and the text after the
        // bad byte survives.
        out.WriteString("caf\xE9 ok");
    }
    EXPECT_EQ(readAll(dir.file("t.txt")), "caf? ok");
}

}  // namespace
}  // namespace kes
