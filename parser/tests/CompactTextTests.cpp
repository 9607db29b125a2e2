// The compact-form search against the plain way: copy the text without its blanks and
// search the copy.

#include "parser/CompactText.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using compact::Scanner;
using compact::Word;

// Where each word's anchor byte lies in text for every occurrence in the compact form, the
// smallest first, found by searching a blank-free copy.
std::vector<size_t> PlainOccurrences(std::string_view text, const std::vector<Word>& words) {
    std::string kept;
    std::vector<size_t> origin;  // the position in text of each byte of kept
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') {
            kept += text[i];
            origin.push_back(i);
        }
    }
    std::vector<size_t> anchors;
    for (const Word& word : words)
        for (size_t at = kept.find(word.text); at != std::string::npos; at = kept.find(word.text, at + 1))
            anchors.push_back(origin[at + word.anchor]);
    std::sort(anchors.begin(), anchors.end());
    return anchors;
}

// Walks the scanner from `from` as a caller does, each search starting past the last hit.
std::vector<size_t> ScannedOccurrences(std::string_view text, const std::vector<Word>& words) {
    std::vector<size_t> anchors;
    Scanner scanner(text, compact::WordList(words));
    for (size_t at = scanner.Next(0); at != Scanner::npos; at = scanner.Next(at + 1)) anchors.push_back(at);
    return anchors;
}

std::vector<size_t> Unique(std::vector<size_t> anchors) {
    anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
    return anchors;
}

TEST(CompactText, ScannerFindsWhatASearchOfTheBlankFreeCopyFinds) {
    // Few letters, so that words overlap, share anchors and are cut by blanks, NULs (line
    // ends) and other white space often.
    const char alphabet[] = {' ', ' ', ' ', 'a', 'b', '\0', '\t', '\xC3', '\xEB', '\xD2'};
    const std::vector<std::vector<Word>> lists = {
        {Word("ab")},
        {Word("aab"), Word("ba")},
        {Word("\xC3\xEB\xBC\xD2"), Word("\xC3\xEB"),
         Word("a\xEB"
              "b")},
        {Word("a"), Word("bbb"), Word("\xD2\xD2"), Word("ab\xC3\xEB")},
    };
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int length = random() % 40;
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        for (const auto& words : lists)
            ASSERT_EQ(ScannedOccurrences(text, words), Unique(PlainOccurrences(text, words)))
                << "text of " << text.size() << " bytes, round " << round;
    }
}

TEST(CompactText, WordsAtTheEdgesAndSpreadByBlanks) {
    const Word word("\xC3\xEB\xBC\xD2");  // 취소
    const struct {
        std::string_view text;
        bool found;
    } cases[] = {
        {"\xC3\xEB\xBC\xD2", true},
        {"   \xC3 \xEB  \xBC   \xD2   ", true},
        {"\xC3\xEB\xBC", false},
        {"\xEB\xBC\xD2", false},
        {std::string_view("\xC3\xEB\0\xBC\xD2", 5), false},  // a line end between the halves
        {"\xC3\xEB\t\xBC\xD2", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(compact::Contains(c.text, word), c.found) << c.text;
}

TEST(CompactText, AssignCompactDropsBlanksOnly) {
    std::string out = "old";
    compact::AssignCompact(out, " a \tb  c\r ");
    EXPECT_EQ(out, "a\tbc\r");
    compact::AssignCompact(out, "   ");
    EXPECT_EQ(out, "");
}

}  // namespace
