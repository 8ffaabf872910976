// Fuzz target of the HTML tokenizer and the charset and script-cutting functions that
// run before it. Built with libFuzzer (-DKESTROVA_LIBFUZZER, clang -fsanitize=fuzzer) it
// is a plain libFuzzer target; otherwise main() mutates the fixture pages at random for a
// bounded time, so CI runs it too.
//   html_tokenizer_fuzz [--seconds N] [--iterations N] [--seed N] [corpus files or folders...]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crawler/page_text.h"
#include "foundation/text_decoding.h"
#include "html/html_charset.h"
#include "html/html_tokenizer.h"

namespace {

// Unlike assert, this also works in builds with NDEBUG. The abort raises SIGABRT, so in the
// standalone program a broken invariant goes through OnCrash and leaves its input on disk, just as
// a segmentation fault does.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Reads the whole input once and checks each piece against the limits of the buffer. Nothing is
// compared with an expected result, since the input is arbitrary; only properties that hold for
// any bytes are tested.
void Tokenize(std::string_view html, bool showAll) {
    kes::THtmlTokenizer t(html);
    t.SetShowAll(showAll);
    std::string value;
    std::size_t lastEnd = 0;
    std::size_t count = 0;
    bool readAhead = false;
    while (t.Next()) {
        // Every piece lies in the buffer after the previous one; the reader always advances.
        Check(++count <= 2 * html.size() + 2, "too many pieces (loop)");
        // Gaps between pieces are allowed, because without showAll comments and the like are
        // skipped, but a piece may not overlap the one before it.
        Check(t.Offset() >= lastEnd && t.Offset() + t.Source().size() <= html.size(), "piece outside buffer");
        lastEnd = t.Offset() + t.Source().size();
        const std::string_view text = t.Text();
        // Decoding can lengthen a text: a single NUL byte becomes the three bytes of U+FFFD. The
        // factor 4 leaves room for that and still catches runaway output.
        Check(text.size() <= 4 * t.Source().size() + 4, "decoded text too long");
        for (const kes::THtmlAttribute& a : t.Attributes()) {
            Check(t.GetAttribute(a.Name, value), "attribute lookup missed");
        }
        // Only the first start tag of a pass tries the read-ahead, and that stops at the 50th
        // piece, so large inputs stay cheap.
        if (!readAhead && t.Kind() == kes::THtmlTokenKind::tkStartTag) {
            readAhead = true;
            kes::THtmlTokenizer ahead;
            ahead.ContinueFrom(t);
            const std::size_t here = t.Offset();
            int n = 0;
            while (ahead.Next() && ++n < 50) {
            }
            Check(t.Offset() == here, "read-ahead moved the reader");
        }
    }
}

// Runs one input through each stage: the raw bytes in both tokenizer modes, the body decoded as a
// page, a forced conversion from some encoding, and the script cutting.
void RunOne(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    Tokenize(html, false);
    Tokenize(html, true);
    // Declared before the view it may back: text can point into storage or straight into html, so
    // both must outlive it.
    std::string storage;
    kes::TPageCharset used;
    const std::string_view text = kes::DecodeHtmlBody("text/html", html, storage, &used);
    Check(kes::IsValidUtf8(text), "decoded body is not UTF-8");
    Tokenize(text, false);
    static const char* const kEncodings[] = {"shift_jis",    "euc-jp",       "iso-2022-jp", "utf-16le",
                                             "utf-16be",     "gb18030",      "big5",        "euc-kr",
                                             "windows-1255", "windows-1258", "koi8-r",      "utf-8"};
    std::string converted;
    // The first byte picks the encoding, so a saved input replays the same conversion. With 12
    // names, '<' (60) gives 60 % 12 = 0, shift_jis. An empty input takes index 0 without reading
    // data[0].
    kes::ConvertToUtf8(html, kEncodings[size ? data[0] % std::size(kEncodings) : 0], converted);
    Check(kes::IsValidUtf8(converted), "converted body is not UTF-8");
    std::vector<std::string> sources;
    const std::string cut = kes::ExtractScriptBlocks(html, sources);
    // Both functions must cut the same text; one of them also collects the script sources.
    Check(cut == kes::RemoveScriptBlocks(html), "script cutting differs");
    Check(cut.size() <= html.size(), "script cutting grew the text");
    // The count is ignored; the call is here so that a crash or sanitizer report in it shows up.
    kes::CountDelimitedWords(text, kes::kPageWordDelimiters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RunOne(data, size);
    return 0;
}

#ifndef KESTROVA_LIBFUZZER

namespace {

// The input being run, for OnCrash to save. While it is null the handler writes no file.
const std::string* gCurrent = nullptr;

// Keeps the input that crashed, so the failure can be replayed: pass the file as corpus.
void OnCrash(int sig) {
    if (gCurrent) {
        const char name[] = "html-fuzz-crash.bin";
        // Plain open and write are used because they may be called in a signal handler; stdio or
        // an allocation could hang or fail on a damaged heap.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t w = ::write(fd, gCurrent->data(), gCurrent->size());
            ::close(fd);
        }
        const char msg[] = "crash input written to html-fuzz-crash.bin\n";
        [[maybe_unused]] ssize_t w = ::write(2, msg, sizeof msg - 1);
    }
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so the caller sees a crash and not a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

const char* const kDictionary[] = {
    "<",
    ">",
    "</",
    "/>",
    "<!--",
    "-->",
    "--!>",
    "<!",
    "<?",
    "&",
    "&amp;",
    "&#",
    "&#x",
    ";",
    "=",
    "\"",
    "'",
    " ",
    "\n",
    "\0",
    "<script>",
    "</script>",
    "<title>",
    "</title>",
    "<style>",
    "</style",
    "<textarea>",
    "<a href=",
    "<meta charset=",
    "<svg>",
    "&notin",
    "&#x10FFFF;",
    "\xC3",
    "\xE2\x82",
    "\xFF",
    "\xEF\xBB\xBF",
    "\xFF\xFE",
    "<!DOCTYPE",
    "<![CDATA[",
    "]]>",
};

// Applies one to eight random edits to a copy, leaving the corpus entry as it was. All choices
// come from rng, so one build with the same seed and the same corpus order makes the same sequence
// of inputs.
std::string Mutate(std::string s, std::mt19937_64& rng, const std::vector<std::string>& corpus) {
    // Gives 0 to n - 1, and 0 for n = 0, where the modulo would divide by zero.
    auto pick = [&](std::size_t n) { return n ? static_cast<std::size_t>(rng() % n) : 0; };
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; ++i) {
        // The + 1 lets an insertion land behind the last byte as well.
        const std::size_t pos = pick(s.size() + 1);
        switch (rng() % 7) {
            case 0:  // flip a byte
                if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
                break;
            case 1: {  // insert a token of the dictionary
                const char* tok = kDictionary[pick(std::size(kDictionary))];
                // The NUL entry of the dictionary has a strlen of 0; the minimum of 1 makes it
                // insert its one zero byte instead of nothing.
                s.insert(pos, tok, std::max<std::size_t>(1, std::strlen(tok)));
                break;
            }
            case 2:  // erase a run
                if (!s.empty()) s.erase(pick(s.size()), 1 + pick(16));
                break;
            case 3:  // cut the end off
                s.resize(pick(s.size() + 1));
                break;
            case 4: {  // splice in part of another input
                const std::string& other = corpus[pick(corpus.size())];
                const std::size_t from = pick(other.size() + 1);
                // from may equal the length of other; substr then gives an empty string and does
                // not throw.
                s.insert(pos, other.substr(from, 1 + pick(64)));
                break;
            }
            case 5:  // duplicate a run
                if (!s.empty()) {
                    const std::size_t from = pick(s.size());
                    s.insert(pos, s.substr(from, 1 + pick(32)));
                }
                break;
            default:  // random bytes
                for (std::size_t k = 1 + pick(8); k > 0; --k)
                    s.insert(s.begin() + pick(s.size() + 1), static_cast<char>(rng()));
                break;
        }
        // Splices and duplicates can add up over the steps; the cap of 65536 bytes keeps a single
        // run short.
        if (s.size() > 1 << 16) s.resize(1 << 16);
    }
    return s;
}

// Reads a file as one input, or a folder with all regular files below it. Files are opened as
// binary so that their bytes arrive unchanged.
void AddCorpus(const std::filesystem::path& p, std::vector<std::string>& corpus) {
    if (std::filesystem::is_directory(p)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(p))
            if (e.is_regular_file()) AddCorpus(e.path(), corpus);
        return;
    }
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    corpus.push_back(ss.str());
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    // A negative number means no limit on the count; the time limit applies in either case.
    long long iterations = -1;
    std::uint64_t seed = std::random_device{}();
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--iterations" && i + 1 < argc)
            iterations = std::atoll(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            AddCorpus(a, corpus);
    }
    // Keeps the corpus from being empty, which the modulo by corpus.size() below relies on.
    corpus.push_back("<p>seed <a href=\"x\">y</a> &amp; <title>t</title>");
    std::printf("html_tokenizer_fuzz: %zu corpus inputs, seed %llu\n", corpus.size(),
                static_cast<unsigned long long>(seed));
    // Flushed now because a crash would lose buffered output, and with it the seed needed to
    // repeat the run.
    std::fflush(stdout);

    std::signal(SIGSEGV, OnCrash);
    std::signal(SIGABRT, OnCrash);
    std::signal(SIGBUS, OnCrash);
    std::signal(SIGFPE, OnCrash);

    // Corpus entries run unchanged before any mutation, so a saved crash file given as an argument
    // is replayed exactly.
    for (const std::string& c : corpus) {
        gCurrent = &c;
        RunOne(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
    }
    std::mt19937_64 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long long done = 0;
    while (iterations < 0 || done < iterations) {
        // The clock is read once per 64 inputs. It is also read at 0, so "--seconds 0" runs just
        // the corpus.
        if ((done & 63) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        const std::string input = Mutate(corpus[rng() % corpus.size()], rng, corpus);
        gCurrent = &input;
        RunOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        ++done;
    }
    gCurrent = nullptr;
    std::printf("html_tokenizer_fuzz: %lld mutated inputs, no failure\n", done);
    return 0;
}

#endif
