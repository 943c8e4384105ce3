// The benchmark's figures: printed as one table (Markdown, so that
// bench/README.md can carry it as printed), each figure next to its target,
// and written as JSON with the latency samples behind them for
// bench/plot.py.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vexa::bench {

enum class Met { Yes, No, NotMeasured, NoTarget };

class Report {
public:
    // `target` "-" for a figure that has none (Met::NoTarget); a figure
    // that has one and could not be measured misses it.
    void Row(const std::string& measure, const std::string& poll, const std::string& library,
             const std::string& target, Met met);
    void Row(const std::string& measure, const std::string& poll, const std::string& library,
             const std::string& target, bool met) {
        Row(measure, poll, library, target, met ? Met::Yes : Met::No);
    }
    // The latency samples of one host under one arrival model, in ms.
    void Latencies(const std::string& arrival, const std::string& host, const std::vector<double>& samples);
    // Anything else worth keeping beside the rows (the run's settings).
    void Setting(const std::string& name, double value) { settings_[name] = value; }

    void Print() const;
    bool WriteJson(const std::string& path, const std::vector<double>& floor) const;
    bool AllMet() const { return allMet_; }

private:
    struct Line {
        std::string measure, poll, library, target;
        Met met;
    };
    std::vector<Line> lines_;
    std::vector<std::string> arrivals_;  // in the order first reported
    std::map<std::string, std::map<std::string, std::vector<double>>> latencies_;
    std::map<std::string, double> settings_;
    bool allMet_ = true;
};

// "0.18 ms", "48.3 ms"; "1.001".
std::string Ms(double value);
std::string Fixed(const char* format, double value);

}  // namespace vexa::bench
