#pragma once
// Where HTML source folds: every element whose start tag and end tag begin on different lines,
// and every comment over several lines. Broken pages are read as a browser would read them,
// tolerantly: void elements, "/>" and end tags that close nothing open no fold, an element left
// open gets none, and the contents of script, style, textarea and title are not markup.
#include <atomic>
#include <string_view>
#include <vector>

namespace kes {

struct THtmlFold {
    int FirstLine = 0;  // the line the start tag (or "<!--") begins on, from 0
    int LastLine = 0;   // the line the end tag begins on (or the comment ends on); after FirstLine
    bool operator==(const THtmlFold&) const = default;
};

// The folds of a text whose lines end in '\n', by first line. Of the folds beginning on one line
// only the one reaching furthest is given: one mark per line folds them all. Once stop is set the
// search ends early with what it found so far.
std::vector<THtmlFold> FindHtmlFolds(std::string_view html, const std::atomic<bool>* stop = nullptr);

}  // namespace kes
