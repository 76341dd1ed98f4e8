#!/usr/bin/env python3
"""Runs every benchmark program of a Release build pinned to two cores and prints one table: each
figure beside its target.

    bench/run_all.py build/rel [--cores 6,7] [--only pos_bench,sync_bench] [--products 300000]

A benchmark states its targets in its label as "target: <counter> <= <value>" (or ">="), one or more
separated by ","; "time_ms" names the benchmark's own time per iteration. A figure without a target is
listed with "-".
"""

import argparse
import json
import os
import re
import subprocess
import sys

TARGET = re.compile(r"(?P<name>[A-Za-z][A-Za-z0-9_]*)\s*(?P<op><=|>=|<|>|==)\s*(?P<value>[0-9][0-9.,]*)")


def targets_of(label):
    found = {}
    if "target" not in label:
        return found
    for match in TARGET.finditer(label.split("target", 1)[1]):
        found[match.group("name")] = (match.group("op"), float(match.group("value").replace(",", "")))
    return found


def met(value, op, limit):
    return {"<=": value <= limit, ">=": value >= limit, "<": value < limit, ">": value > limit,
            "==": value == limit}[op]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", help="a Release build folder")
    parser.add_argument("--cores", default="6,7")
    parser.add_argument("--only", default="")
    parser.add_argument("--products", default="")
    args = parser.parse_args()

    folder = os.path.join(args.build, "bench")
    programs = sorted(p for p in os.listdir(folder) if p.endswith("_bench") and os.access(os.path.join(folder, p), os.X_OK))
    if args.only:
        wanted = set(args.only.split(","))
        programs = [p for p in programs if p in wanted]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if args.products:
        env["VELMAR_BENCH_PRODUCTS"] = args.products

    rows = []
    for program in programs:
        out = os.path.join("/tmp", program + ".json")
        command = ["taskset", "-c", args.cores, os.path.join(folder, program), "--benchmark_format=console",
                   "--benchmark_out=" + out, "--benchmark_out_format=json"]
        print("running", program, file=sys.stderr, flush=True)
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with open(out) as f:
                report = json.load(f)
        except (OSError, ValueError):
            rows.append((program, "(did not run)", "", "", "", "NOT RUN"))
            continue
        for bench in report.get("benchmarks", []):
            name = bench["name"].split("/iterations")[0]
            label = bench.get("label", "")
            limits = targets_of(label)
            # Older benchmarks give a target as a counter of its own: "target_ms" for the time,
            # "target_<figure>" for another figure.
            for key, value in list(bench.items()):
                if key.startswith("target_") and isinstance(value, (int, float)):
                    figure = "time_ms" if key == "target_ms" else key[len("target_"):]
                    limits.setdefault(figure, ("<=", float(value)))
            if bench.get("error_occurred"):
                rows.append((program, name, "", "", "", "ERROR: " + bench.get("error_message", "")))
                continue
            # The benchmark's own time, in ms, for labels that set a target on it ("time_ms").
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}.get(bench.get("time_unit", "ns"), 1.0)
            bench = dict(bench, time_ms=bench.get("real_time", 0) * scale)
            for key, value in bench.items():
                if not isinstance(value, (int, float)) or isinstance(value, bool):
                    continue
                if key.startswith("target_") or key in ("iterations", "real_time", "cpu_time", "repetitions", "repetition_index", "threads",
                           "family_index", "per_family_instance_index"):
                    continue
                if key in limits:
                    op, limit = limits[key]
                    verdict = "ok" if met(value, op, limit) else "MISSED"
                    rows.append((program, name, key, "%.4g" % value, "%s %g" % (op, limit), verdict))
                else:
                    rows.append((program, name, key, "%.4g" % value, "-", ""))

    widths = [max(len(str(r[i])) for r in rows + [("program", "benchmark", "figure", "value", "target", "")])
              for i in range(6)]
    header = ("program", "benchmark", "figure", "value", "target", "")
    for row in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip())
    missed = [r for r in rows if r[5] and r[5] != "ok"]
    print("\n%d figures, %d with a target, %d missed or not run" % (
        len(rows), sum(1 for r in rows if r[4] not in ("", "-")), len(missed)))


if __name__ == "__main__":
    main()
