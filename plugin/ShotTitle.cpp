#include "ShotTitle.h"

#include <algorithm>
#include <vector>

#include "ClearLayerName.h"
#include "Shot.h"

namespace {

// A key shows two short lines. The widths are those the keys always had: seven characters
// on the first line, eight on the second.
constexpr std::size_t kFirstLineWidth = 7;
constexpr std::size_t kSecondLineWidth = 8;
/// Stands for the characters left out of a shortened name.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

/// A name as characters: the byte offset where each UTF-8 character starts, so that no cut
/// ever falls inside one (a title holding half a character could not be sent). A stray
/// continuation byte counts as a character of its own.
class Characters {
public:
    explicit Characters(const std::string& text) : mText(text) {
        for (std::size_t at = 0; at < text.size(); ++at) {
            if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 || at == 0) {
                mStarts.push_back(at);
            }
        }
    }

    std::size_t Count() const { return mStarts.size(); }
    bool IsSpace(std::size_t character) const { return mText[mStarts[character]] == ' '; }
    /// Characters [first, last) as text.
    std::string Range(std::size_t first, std::size_t last) const {
        const std::size_t begin = first < Count() ? mStarts[first] : mText.size();
        const std::size_t end = last < Count() ? mStarts[last] : mText.size();
        return mText.substr(begin, end - begin);
    }

private:
    const std::string& mText;
    std::vector<std::size_t> mStarts;
};

/// [first, last) without the spaces at either end.
void Trim(const Characters& name, std::size_t& first, std::size_t& last) {
    while (first < last && name.IsSpace(first)) ++first;
    while (last > first && name.IsSpace(last - 1)) --last;
}

/// The length of the word that holds character `at`.
std::size_t WordLength(const Characters& name, std::size_t at) {
    std::size_t first = at;
    std::size_t last = at;
    while (first > 0 && !name.IsSpace(first - 1)) --first;
    while (last < name.Count() && !name.IsSpace(last)) ++last;
    return last - first;
}

/// The last space within the first line's reach, which ends the first line at a word;
/// 0 when the first word alone is longer than a line.
std::size_t LastSpaceWithinFirstLine(const Characters& name) {
    for (std::size_t at = std::min(kFirstLineWidth, name.Count() - 1); at > 0; --at) {
        if (name.IsSpace(at)) return at;
    }
    return 0;
}

/// Characters [first, last) in at most kSecondLineWidth characters: the start, an
/// ellipsis and the last word (or the end of it), so that names sharing a beginning
/// ("Lower Third Host", "Lower Third Guest") still end apart.
std::string ShortenedLine(const Characters& name, std::size_t first, std::size_t last) {
    std::size_t endStart = last;
    while (endStart > first && !name.IsSpace(endStart - 1)) --endStart;
    // At least two characters of the start stay, so the line never begins with the ellipsis.
    endStart = std::max(endStart, last - std::min(last - first, kSecondLineWidth - 3));
    std::size_t headEnd = first + (kSecondLineWidth - 1 - (last - endStart));
    std::size_t headFirst = first;
    Trim(name, headFirst, headEnd);
    return name.Range(headFirst, headEnd) + kEllipsis + name.Range(endStart, last);
}

/// A name longer than one line, laid out on two: broken at a space where one ends the first
/// line and the rest fits the second, inside a word only when that word could not stand on
/// a line of its own anyway, and shortened in the middle when it is too long for both.
std::string TwoLineTitle(const Characters& name) {
    const std::size_t count = name.Count();
    const std::size_t space = LastSpaceWithinFirstLine(name);
    if (space > 0) {
        std::size_t restFirst = space + 1;
        std::size_t restLast = count;
        Trim(name, restFirst, restLast);
        std::size_t lineFirst = 0;
        std::size_t lineLast = space;
        Trim(name, lineFirst, lineLast);
        const std::string firstLine = name.Range(lineFirst, lineLast);
        if (restLast - restFirst <= kSecondLineWidth) {
            return firstLine + "\n" + name.Range(restFirst, restLast);
        }
        // The words after the first line do not fit: a cut at the first line's width may
        // still keep the whole name, when the word it falls in is too long for any line.
        if (count <= kFirstLineWidth + kSecondLineWidth && !name.IsSpace(kFirstLineWidth) &&
            !name.IsSpace(kFirstLineWidth - 1) &&
            WordLength(name, kFirstLineWidth) > kSecondLineWidth) {
            return name.Range(0, kFirstLineWidth) + "\n" + name.Range(kFirstLineWidth, count);
        }
        return firstLine + "\n" + ShortenedLine(name, restFirst, restLast);
    }
    // The first word is longer than the first line, so it is cut wherever it is cut.
    if (count <= kFirstLineWidth + kSecondLineWidth) {
        // One word is cut near its middle; a first word of several is cut at the line's end.
        const bool oneWord = WordLength(name, 0) == count;
        const std::size_t cut =
            oneWord ? std::max(count - kSecondLineWidth, std::min(kFirstLineWidth, (count + 1) / 2))
                    : kFirstLineWidth;
        return name.Range(0, cut) + "\n" + name.Range(cut, count);
    }
    const std::size_t firstWord = WordLength(name, 0);
    if (firstWord == count) {
        return name.Range(0, kFirstLineWidth) + "\n" + ShortenedLine(name, kFirstLineWidth, count);
    }
    // The start of the first word, then the words after it, shortened if need be.
    std::string firstLine = name.Range(0, kFirstLineWidth - 1) + kEllipsis;
    std::size_t restFirst = firstWord;
    std::size_t restLast = count;
    Trim(name, restFirst, restLast);
    if (restLast - restFirst <= kSecondLineWidth) {
        return firstLine + "\n" + name.Range(restFirst, restLast);
    }
    return firstLine + "\n" + ShortenedLine(name, restFirst, restLast);
}

}  // namespace

std::string ShotNameTitle(const std::string& name) {
    if (IsClearLayerName(name)) return "Clear " + std::to_string(ClearLayerNumber(name));
    if (name.empty()) return "None";
    const Characters characters(name);
    if (characters.Count() <= kFirstLineWidth) return name;
    return TwoLineTitle(characters);
}

std::string ShotTitle(const Shot& shot) {
    if (shot.FollowsName()) return ShotNameTitle(shot.name);
    // The index is counted as everywhere else the operator sees it: 0 is the layer's
    // Clear Layer shot, 1 its first shot.
    std::string title = "Layer: " + std::to_string(static_cast<unsigned>(shot.layer)) + "\n";
    if (shot.index == 0) return title + "Clear";
    return title + "Index: " + std::to_string(static_cast<int>(shot.index));
}
