/*
 * Lets tests check written packages with independent readers: minizip for the archive, libxml2 for
 * its parts, and xmllint and a Python script for whole files. The two external tools run through
 * RunCommand(), with paths passed through ShellQuote() first. Archive and workbook problems are
 * recorded as test failures here, while the XML checks return a message for the caller to judge.
 */
#include "package_reader.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <minizip/unzip.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/test_paths.h"

namespace kes::test {

std::map<std::string, std::string> ReadZipParts(const std::filesystem::path& file) {
    std::map<std::string, std::string> parts;
    unzFile uf = unzOpen64(file.c_str());
    EXPECT_NE(uf, nullptr) << "not a ZIP archive: " << file;
    if (!uf) return parts;
    // An empty entry skips the read loop, and a repeated name replaces the earlier content.
    int ret = unzGoToFirstFile(uf);
    while (ret == UNZ_OK) {
        char name[512];
        unz_file_info64 info{};
        EXPECT_EQ(unzGetCurrentFileInfo64(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
        EXPECT_EQ(unzOpenCurrentFile(uf), UNZ_OK);
        std::string data;
        data.resize(static_cast<std::size_t>(info.uncompressed_size));
        std::size_t got = 0;
        while (got < data.size()) {
            // One call may deliver less than asked, hence the loop. The cap keeps each request
            // within the int that reports the count.
            int n =
                unzReadCurrentFile(uf, data.data() + got,
                                   static_cast<unsigned>(std::min<std::size_t>(data.size() - got, 1 << 30)));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(got, data.size()) << name;
        // Closing checks the CRC.
        EXPECT_EQ(unzCloseCurrentFile(uf), UNZ_OK) << "bad CRC in " << name;
        parts[name] = std::move(data);
        ret = unzGoToNextFile(uf);
    }
    // Any other code means the walk broke off early.
    EXPECT_EQ(ret, UNZ_END_OF_LIST_OF_FILE);
    unzClose(uf);
    return parts;
}

std::string XmlError(const std::string& xml) {
    // Clears an older error, so that a message found below belongs to this parse.
    xmlResetLastError();
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
        xmlFreeDoc(doc);
        return {};
    }
    const xmlError* e = xmlGetLastError();
    return e && e->message ? e->message : "not well-formed";
}

int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    // Standard error joins the output, so a tool's complaints reach the test's message.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    int rc = pclose(p);
    // A command ended by a signal has no exit code and gives -1, as a failed popen() does.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string SchemaErrors(const std::filesystem::path& file, const std::filesystem::path& xsd) {
    std::string out;
    int rc = RunCommand(
        "xmllint --noout --nonet --schema " + ShellQuote(xsd.string()) + " " + ShellQuote(file.string()),
        out);
    // The exit code decides, because xmllint also prints a line when the file validates.
    return rc == 0 ? std::string() : out;
}

nlohmann::json ReadWorkbook(const std::filesystem::path& file) {
    std::string out;
    auto script = std::filesystem::path(TestDataDir()) / "reports" / "read_xlsx.py";
    // The system's interpreter, where the distribution's openpyxl is installed.
    std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    int rc = RunCommand(python + " " + ShellQuote(script.string()) + " " + ShellQuote(file.string()), out);
    EXPECT_EQ(rc, 0) << out;
    if (rc != 0) return {};
    // Standard error shares this string, so the script must print nothing beside its JSON.
    return nlohmann::json::parse(out);
}

}  // namespace kes::test
