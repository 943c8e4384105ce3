/*
 * Gathers finished rows and raw latency samples, then renders them as an aligned table and as
 * JSON. Row also keeps the overall verdict, which the JSON repeats. Print and WriteJson only read
 * what was gathered, so rows, samples and settings must be added before them. Rows hold text that
 * is already formatted, so both outputs show the same figures, while samples and settings stay
 * numeric until written.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace vexa::bench {

namespace {

// NotMeasured takes the default branch, and Row counts it as a miss.
const char* MetText(Met met) {
    switch (met) {
        case Met::Yes: return "yes";
        case Met::No: return "NO";
        case Met::NoTarget: return "-";
        default: return "n/a";
    }
}

// Escapes quotes and backslashes only, so the text must hold no control characters, which JSON
// forbids inside strings. For example, a"b becomes "a\"b".
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Four decimals, so 0.18 becomes 0.1800. The value must be finite, as JSON has no form for nan or
// infinity.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string Numbers(const std::vector<double>& values) {
    std::string list = "[";
    for (size_t i = 0; i < values.size(); ++i) list += (i > 0 ? ", " : "") + Number(values[i]);
    return list + "]";
}

}  // namespace

// The format must consume exactly one double. Text beyond 63 characters is cut off.
std::string Fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The choice is made before rounding: 9.996 prints as "10.00 ms", but 10 as "10.0 ms".
std::string Ms(double value) { return Fixed(value < 10 ? "%.2f ms" : "%.1f ms", value); }

void Report::Row(const std::string& measure, const std::string& poll, const std::string& library,
                 const std::string& target, Met met) {
    lines_.push_back({measure, poll, library, target, met});
    // One miss holds for the rest of the run; with no rows the verdict stays true.
    allMet_ = allMet_ && (met == Met::Yes || met == Met::NoTarget);
}

void Report::Latencies(const std::string& arrival, const std::string& host, const std::vector<double>& samples) {
    // The map sorts by name, so this list keeps the reporting order. Reporting the same arrival
    // and host again replaces the samples.
    if (std::find(arrivals_.begin(), arrivals_.end(), arrival) == arrivals_.end()) arrivals_.push_back(arrival);
    latencies_[arrival][host] = samples;
}

void Report::Print() const {
    // Starting from the heading lengths keeps the headings aligned even when every cell is
    // shorter.
    size_t widths[4] = {7, 11, 7, 6};  // "measure", "100 ms poll", "library", "target"
    for (const Line& line : lines_) {
        widths[0] = std::max(widths[0], line.measure.size());
        widths[1] = std::max(widths[1], line.poll.size());
        widths[2] = std::max(widths[2], line.library.size());
        widths[3] = std::max(widths[3], line.target.size());
    }
    const auto print = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                           const std::string& e) {
        // The * width takes an int, hence the casts from size_t.
        std::printf("| %-*s | %-*s | %-*s | %-*s | %-3s |\n", static_cast<int>(widths[0]), a.c_str(),
                    static_cast<int>(widths[1]), b.c_str(), static_cast<int>(widths[2]), c.c_str(),
                    static_cast<int>(widths[3]), d.c_str(), e.c_str());
    };
    print("measure", "100 ms poll", "library", "target", "met");
    // Two extra dashes cover the spaces around each cell: a width of 7 needs 9.
    std::printf("|%s|%s|%s|%s|-----|\n", std::string(widths[0] + 2, '-').c_str(),
                std::string(widths[1] + 2, '-').c_str(), std::string(widths[2] + 2, '-').c_str(),
                std::string(widths[3] + 2, '-').c_str());
    for (const Line& line : lines_) print(line.measure, line.poll, line.library, line.target, MetText(line.met));
}

bool Report::WriteJson(const std::string& path, const std::vector<double>& floor) const {
    std::ofstream out(path);
    if (!out) return false;
    char date[32];
    const std::time_t now = std::time(nullptr);
    // The Z suffix means UTC, so the time must come from gmtime, not localtime.
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    out << "{\n  \"date\": " << Quoted(date) << ",\n  \"settings\": {";
    bool first = true;
    for (const auto& [name, value] : settings_) {
        out << (first ? "" : ", ") << Quoted(name) << ": " << Number(value);
        first = false;
    }
    out << "},\n  \"all_met\": " << (allMet_ ? "true" : "false") << ",\n  \"rows\": [\n";
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        out << "    {\"measure\": " << Quoted(line.measure) << ", \"poll\": " << Quoted(line.poll)
            << ", \"library\": " << Quoted(line.library) << ", \"target\": " << Quoted(line.target)
            << ", \"met\": " << Quoted(MetText(line.met)) << "}" << (i + 1 < lines_.size() ? "," : "") << "\n";
    }
    out << "  ],\n  \"arrivals\": [";
    for (size_t i = 0; i < arrivals_.size(); ++i) out << (i > 0 ? ", " : "") << Quoted(arrivals_[i]);
    out << "],\n  \"latency_ms\": {\n";
    for (size_t i = 0; i < arrivals_.size(); ++i) {
        out << "    " << Quoted(arrivals_[i]) << ": {";
        bool firstHost = true;
        // operator[] is not available on a const map; at() finds the entry because Latencies fills
        // the list and the map together.
        for (const auto& [host, samples] : latencies_.at(arrivals_[i])) {
            out << (firstHost ? "" : ", ") << Quoted(host) << ": " << Numbers(samples);
            firstHost = false;
        }
        out << "}" << (i + 1 < arrivals_.size() ? "," : "") << "\n";
    }
    out << "  },\n  \"floor_ms\": " << Numbers(floor) << "\n}\n";
    // A failed write leaves the stream in a failed state, so one test here covers the earlier
    // ones.
    return static_cast<bool>(out);
}

}  // namespace vexa::bench
