/*
 * Works out the JSON result of a print with plain string code, as a yardstick for parsePacket. The
 * constructor splits the caller's buffer in place and collects the lines. Parse then runs three
 * steps that must stay in order: IsReceipt sets m_start to the marker line, the method for the
 * type adds menu items and moves m_start to the last line it examined, and Totals searches from
 * there. Items and totals gather in m_root, so an object serves one Parse only.
 */
#include "parser/tests/ReferenceParser.h"

#include "parser/PrintText.h"
#include "shared/json/JsonWriter.h"

#include <cstring>
#include <optional>
#include <vector>

#include <json/value.h>

namespace parsertest {

namespace {

using Strings = std::vector<std::string>;

const std::string kReceiptWord = "\xBF\xB5\xBC\xF6\xC1\xF5";  // 영수증
const std::string kDoubleRule = "====";
const std::string kSingleRule = "----";
const std::string kHeavyRule = "\xA6\xAC\xA6\xAC\xA6\xAC\xA6\xAC";  // ━━━━
const std::string kMenuWord = "\xB8\xDE\xB4\xBA";                   // 메뉴
const std::string kQuantityWord = "\xBC\xF6\xB7\xAE";               // 수량
const std::string kAmountWord = "\xB1\xDD\xBE\xD7";                 // 금액
const Strings kEsposCancelWords = {"\xC0\xE7\xB9\xDF\xC7\xE0", "\xC3\xEB\xBC\xD2", "\xB9\xDD\xC7\xB0",
                                   "\xC1\xD6\xB9\xAE\xBC\xAD"};
const Strings kCancelWords = {"\xBF\xF8\xB0\xC5\xB7\xA1\xBD\xC2\xC0\xCE",
                              "\xC7\xF6\xB1\xDD\xB0\xE1\xC1\xA6\xC3\xEB\xBC\xD2", "\xC3\xEB\xBC\xD2\xC1\xD6\xB9\xAE"};
const Strings kTaxWords = {"\xB0\xFA\xBC\xBC", "\xBC\xBC\xBE\xD7"};
// Tried in this order on every line, and several may match one line; each writes only to its own
// key, and a key that is filled stays as it is.
const std::pair<std::string, const char*> kTotalLabels[] = {
    {"\xC7\xD5\xB0\xE8", "sumPrice"},
    {"\xB9\xDE\xC0\xBA\xB1\xDD\xBE\xD7", "sumPrice"},
    {"\xC6\xC7\xB8\xC5\xC3\xD1\xBE\xD7", "sumPrice"},
    {"\xC3\xD1\xBE\xD7", "totalPrice"},
    {"\xBC\xD2\xB0\xE8", "totalPrice"},
    {"\xC7\xD5\xB0\xE8\xB1\xDD\xBE\xD7", "totalPrice"},
    {"\xC1\xD6\xB9\xAE\xC3\xD1\xBE\xD7", "totalPrice"},
    {"\xC1\xD6\xB9\xAE\xB1\xDD\xBE\xD7", "totalPrice"},
};

bool Has(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

// Treats bytes as a set, not as a word. The blanks, commas and colons it is asked to drop cannot
// be halves of a two-byte character, whose second byte is 0x41 or higher in code page 949.
std::string Without(const std::string& text, const std::string& bytes) {
    std::string kept;
    for (char c : text)
        if (bytes.find(c) == std::string::npos) kept += c;
    return kept;
}

std::string Compact(const std::string& line) { return Without(line, " "); }

// Ordinary cutting; blank-terminated cutting drops the last piece.
Strings Pieces(const std::string& line, bool blankTerminated) {
    // Runs of blanks count as one cut. "A 1 100 " gives A, 1, 100 and an empty last piece in
    // ordinary cutting, but just the three pieces when blankTerminated.
    Strings pieces;
    std::string piece;
    for (char c : line) {
        if (c != ' ') {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!blankTerminated) pieces.push_back(piece);
    return pieces;
}

class Reference {
public:
    explicit Reference(char* text) {
        // No lines are collected, so IsReceipt finds no marker and m_start is never used as an
        // index.
        if (text == nullptr) return;
        std::string line;
        for (char* p = text;; ++p) {
            if (*p == '\r' || *p == '\n' || *p == '\0') {
                // Empty lines are dropped, so CR LF makes one cut and offsets such as header + 2
                // count non-empty lines.
                if (!line.empty()) m_lines.push_back(line);
                line.clear();
                if (*p == '\0') break;
                *p = '\0';
            } else {
                line += *p;
            }
        }
    }

    std::string Parse(const std::string& posType) {
        const int type = posType == "qapos"                          ? 1
                         : posType == "espos"                        ? 2
                         : posType == "okpos" || posType == "netpos" ? 3
                         : posType == "posbank"                      ? 4
                         : posType == "arumnet"                      ? 5
                         : posType == "pops"                         ? 6
                                                                     : 0;
        // Kept apart from m_root so that a refusal holds result and nothing else.
        Json::Value root;
        if (type == 0 || !IsReceipt(type)) {
            root["result"] = "isnotreceipt";
            return json::WriteStyled(root);
        }
        m_root["menu"] = Json::Value();
        if (type == 1)
            Qapos();
        else if (type == 2)
            Espos();
        else if (type == 3)
            Okpos();
        else if (type == 4)
            PosbankOrPops(m_start + 1);
        else if (type == 5)
            Arumnet();
        else
            PosbankOrPops(m_start);
        m_root["result"] = "success";
        m_root["menucount"] = static_cast<Json::UInt>(m_root["menu"].size());
        Totals();
        return json::WriteStyled(m_root);
    }

private:
    bool AnyLineHas(const Strings& words) const {
        for (const std::string& line : m_lines)
            for (const std::string& word : words)
                if (Has(Compact(line), word)) return true;
        return false;
    }

    bool IsReceipt(int type) {
        if (type == 2 && AnyLineHas(kEsposCancelWords)) return false;
        const std::string& marker = type == 2 ? kDoubleRule : kReceiptWord;
        bool found = false;
        for (size_t i = 0; i < m_lines.size() && !found; ++i) {
            const std::string compact = Compact(m_lines[i]);
            // The marker is tested before the rules: for espos it is ==== itself, which the rule
            // test would refuse.
            if (Has(compact, marker)) {
                m_start = static_cast<int>(i);
                found = true;
            } else if (Has(compact, kDoubleRule) || Has(compact, kSingleRule) || Has(compact, kHeavyRule)) {
                return false;
            }
        }
        return found && !AnyLineHas(kCancelWords);
    }

    int Count() const { return static_cast<int>(m_lines.size()); }

    void Add(const std::string& name, const std::string& amount, const std::string& price) {
        Json::Value item;
        item["name"] = name;
        item["amount"] = Without(amount, ",");
        item["price"] = Without(price, ",");
        m_root["menu"].append(item);
    }

    int HeaderFrom(int from, bool allWords) const {
        for (int i = from; i < Count(); ++i) {
            const std::string compact = Compact(m_lines[i]);
            const int words = Has(compact, kMenuWord) + Has(compact, kQuantityWord) + Has(compact, kAmountWord);
            if (allWords ? words == 3 : words > 0) return i;
        }
        return -1;
    }

    bool IsMenuEnd(int i) const { return Has(m_lines[i], kDoubleRule) || Has(m_lines[i], kSingleRule); }

    void Qapos() {
        const int header = HeaderFrom(m_start, true);
        if (header < 0) return;
        // The line right below the header is passed over unread, whatever it holds.
        for (int i = header + 2; i < Count() && !IsMenuEnd(i); ++i) {
            const Strings p = Pieces(m_lines[i], false);
            const size_t n = p.size();
            // Comes before m_start moves, so a line with quantity 0 does not shift the start of
            // the totals search.
            if (n >= 3 && printtext::ReadLeadingInt(p[n - 2]) == 0) continue;
            m_start = i;
            if (n < 3) continue;
            std::string name = p[0];
            // With n = 4, k stops at 1: two name pieces, then quantity and price.
            for (size_t k = 1; k <= n - 3; ++k) name += " " + p[k];
            Add(name, p[n - 2], p[n - 1]);
        }
    }

    void Espos() {
        std::string pending;
        for (int i = m_start + 1; i < Count() && !IsMenuEnd(i); ++i) {
            if (pending.empty()) {
                // A line of blanks leaves pending empty, so the next line is taken as the name.
                pending = Compact(m_lines[i]);
                continue;
            }
            m_start = i;
            const Strings p = Pieces(m_lines[i], false);
            if (p.size() == 3) {
                Add(pending, p[1], p[2]);
                pending.clear();
            }
        }
    }

    void Okpos() {
        int rule = -1;
        for (int i = m_start; i < Count() && rule < 0; ++i)
            if (Has(m_lines[i], kSingleRule)) rule = i;
        if (rule < 0) return;
        std::string pending;
        for (int i = rule + 1; i < Count() && !IsMenuEnd(i); ++i) {
            const Strings p = Pieces(m_lines[i], false);
            if (p.size() == 2) {
                pending = p[0];
                continue;
            }
            m_start = i;
            if (p.size() == 4 && !pending.empty()) Add(pending, p[2], p[3]);
            // A name is good for the very next line only; without this a later detail line would
            // be added under an old name.
            pending.clear();
        }
    }

    void PosbankOrPops(int from) {
        const int header = HeaderFrom(from, false);
        if (header < 0) return;
        // Only the heavy rule ends this menu; without one the loop runs to the last line and
        // Totals starts there.
        for (int i = header + 2; i < Count() && !Has(m_lines[i], kHeavyRule); ++i) {
            m_start = i;
            const Strings p = Pieces(m_lines[i], false);
            if (p.size() == 4) Add(p[0], p[2], p[3]);
        }
    }

    void Arumnet() {
        int rule = -1;
        // Blanks inside the rule are allowed for the opening rule but not for the closing one,
        // which is matched on the raw line.
        for (int i = m_start + 2; i < Count() && rule < 0; ++i)
            if (Has(Compact(m_lines[i]), kSingleRule)) rule = i;
        if (rule < 0) return;
        for (int i = rule + 1; i < Count() && !Has(m_lines[i], kSingleRule); ++i) {
            m_start = i;
            const Strings p = Pieces(m_lines[i], true);
            const size_t n = p.size();
            if (n < 5) continue;
            const size_t dot = p[0].find('.');
            std::string name = dot == std::string::npos ? p[0] : p[0].substr(dot + 1);
            // With n = 5 the name is p[0] after its dot plus p[1]; p[2] is dropped, p[3] and p[4]
            // are quantity and price.
            for (size_t k = 1; k <= n - 4; ++k) name += p[k];
            Add(name, p[n - 2], p[n - 1]);
        }
    }

    static std::string ValueAfter(const std::string& rest) {
        std::string value = Without(rest, ":,");
        // find gives npos when the tax word is absent, and substr then keeps the whole text.
        for (const std::string& tax : kTaxWords) value = value.substr(0, value.find(tax));
        // The number only decides; the text is returned, so "13,500원" comes back as "13500원". "0"
        // stands for no usable amount, negative ones included.
        return printtext::ReadLeadingInt(value) <= 0 ? "0" : value;
    }

    void Totals() {
        for (int i = m_start; i < Count(); ++i) {
            const std::string compact = Compact(m_lines[i]);
            for (const auto& [label, key] : kTotalLabels) {
                const size_t at = compact.find(label);
                if (m_root.isMember(key) || at == std::string::npos) continue;
                const std::string value = ValueAfter(compact.substr(at + label.size()));
                if (value != "0") m_root[key] = value;
            }
        }
    }

    Strings m_lines;
    // Stays -1 until a marker line is found; usable as an index only after IsReceipt has returned
    // true.
    int m_start = -1;
    Json::Value m_root;
};

}  // namespace

std::string ReferenceParse(const std::string& posType, char* buffer) { return Reference(buffer).Parse(posType); }

}  // namespace parsertest
