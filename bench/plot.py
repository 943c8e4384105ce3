#!/usr/bin/env python3
"""Draws the scan benchmark's latency figures (vexa-scan-benchmark --json FILE)
as bench/latency.svg: for each arrival model, the distribution of the time
from the decode's last byte becoming readable to its delivery, the library's
beside the 100 ms poll's, with the targets (median 2 ms, max 10 ms) marked.

    python3 bench/plot.py FILE [OUT.svg]

Needs matplotlib (Debian: python3-matplotlib)."""

import json
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

# The same figures give the same file: no date, no random ids.
matplotlib.rcParams["svg.hashsalt"] = "vexa-scan-benchmark"
matplotlib.rcParams["svg.fonttype"] = "none"

COLOURS = {"library": "#1f6fb4", "100 ms poll": "#c8553d"}
TARGETS = (2.0, 10.0)  # ms: the median's and the maximum's


def cumulative(samples):
    """Each sample against the share of samples at or below it."""
    ordered = sorted(samples)
    count = len(ordered)
    return ordered, [(i + 1) / count for i in range(count)]


def median(samples):
    ordered = sorted(samples)
    return ordered[len(ordered) // 2] if ordered else 0.0


def main(arguments):
    if len(arguments) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    with open(arguments[1], encoding="utf-8") as source:
        figures = json.load(source)
    out = arguments[2] if len(arguments) == 3 else "bench/latency.svg"
    arrivals = figures["arrivals"]
    columns = 2
    rows = (len(arrivals) + columns - 1) // columns
    figure, axes = plt.subplots(rows, columns, figsize=(10, 3.4 * rows), sharex=True, squeeze=False)
    for index, arrival in enumerate(arrivals):
        plot = axes[index // columns][index % columns]
        for host, samples in figures["latency_ms"][arrival].items():
            if not samples:
                continue
            x, y = cumulative([max(s, 0.01) for s in samples])
            label = f"{host} (median {median(samples):.2f} ms, max {max(samples):.1f} ms)"
            plot.step(x, y, where="post", color=COLOURS.get(host), label=label)
        for at in TARGETS:
            label = "targets: median 2 ms, max 10 ms" if at == TARGETS[0] else None
            plot.axvline(at, color="grey", linestyle="--", linewidth=0.8, label=label)
        plot.set_xscale("log")
        plot.set_xlim(0.05, 200)
        # Room above the curves for the legend.
        plot.set_ylim(0, 1.45)
        plot.set_yticks([0, 0.2, 0.4, 0.6, 0.8, 1.0])
        plot.set_title(f"arrival: {arrival}")
        plot.set_ylabel("share of decodes")
        plot.legend(loc="upper left", fontsize="small")
        plot.grid(True, which="major", linewidth=0.3)
    for index in range(len(arrivals), rows * columns):
        axes[index // columns][index % columns].set_visible(False)
    for plot in axes[-1]:
        plot.set_xlabel("last byte readable -> delivery, ms")
    figure.suptitle(f"Scan benchmark, {figures['date'][:10]}: the library beside the 100 ms poll")
    figure.tight_layout()
    figure.savefig(out, metadata={"Date": None})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
