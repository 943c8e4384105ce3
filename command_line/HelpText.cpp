// Help rows wrapped at word boundaries.
#include "HelpText.h"

#include <sstream>

namespace vexa::command_line {

// Gathers the row in `line` and moves it to `out` when the next word would not fit or a line of
// `text` ends.
std::string HelpRow(const std::string& left, const std::string& text, size_t column, size_t width) {
    std::string out;
    std::string line = "  " + left;
    // Keeps at least one space after the name: "  --json" is 8 long, so it shares the row from
    // column 9 up.
    if (line.size() + 1 > column) {
        out += line + "\n";
        line.clear();
    }
    line.resize(column, ' ');
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        // Splitting on white space drops indentation and repeated blanks within the help.
        std::istringstream words(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        bool lineHasWords = false;
        std::string word;
        while (words >> word) {
            // A word too long for the width stays whole and overruns it; without `lineHasWords` a
            // blank line would precede it.
            if (lineHasWords && line.size() + 1 + word.size() > width) {
                out += line + "\n";
                line.assign(column, ' ');
                lineHasWords = false;
            }
            if (lineHasWords) line += ' ';
            line += word;
            lineHasWords = true;
        }
        out += line + "\n";
        if (end == std::string::npos) return out;
        line.assign(column, ' ');
        start = end + 1;
    }
}

std::string Indented(const std::string& lines, size_t column) {
    const std::string indent(column, ' ');
    std::string out;
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        // `next` lies past the line end, so the copy carries it along.
        const size_t next = end == std::string::npos ? lines.size() : end + 1;
        out += indent + lines.substr(start, next - start);
        start = next;
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

}  // namespace vexa::command_line
