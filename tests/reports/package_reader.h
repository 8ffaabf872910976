#pragma once
// Reading written files back in tests: the parts of a ZIP package, whether a text is
// well-formed XML (libxml2), xmllint against a schema, and the workbook as openpyxl sees it.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace kes::test {

// Every entry of the archive by name; fails the test (and returns what it has) when the
// archive does not read.
std::map<std::string, std::string> ReadZipParts(const std::filesystem::path& file);
// Empty when well-formed, else libxml2's message.
std::string XmlError(const std::string& xml);
// xmllint --schema; empty when valid, else its output.
std::string SchemaErrors(const std::filesystem::path& file, const std::filesystem::path& xsd);
// tests/data/reports/read_xlsx.py's JSON.
nlohmann::json ReadWorkbook(const std::filesystem::path& file);
// A command's standard output and exit code.
int RunCommand(const std::string& command, std::string& output);
// Shell quoting of a path for RunCommand.
std::string ShellQuote(const std::string& s);

}  // namespace kes::test
