#!/usr/bin/env python3
"""Formats orvel9_binding_bench's JSON output: per model the VST 2.4 and the
LV2 figure (ns per stereo frame) and their ratio.

Each figure is the median over the repetitions of one run (Google
Benchmark's median aggregate), then the median over the runs given. The
ratio divides the two medians of the same model; the target is an LV2 cost
within 3 % of the VST 2.4 one. The models and their names come from the
benchmark's rows (each model's rows carry its name as the label).
"""
import json
import statistics
import sys

TARGET = 1.03


def medians(path):
    """The run's context, its median figure per benchmark, and the model
    names by number from the rows' labels."""
    with open(path) as f:
        data = json.load(f)
    out, names = {}, {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = b["ns_per_frame"]
            parts = b["run_name"].split("/")
            if len(parts) == 2 and b.get("label"):
                names.setdefault(int(parts[1]), b["label"])
    return data.get("context", {}), out, names


def main(paths):
    runs = [medians(p) for p in paths]
    context = runs[0][0]
    figure, names = {}, {}
    for _, _, n in runs:
        for m, name in n.items():
            names.setdefault(m, name)
    for name in runs[0][1]:
        figure[name] = statistics.median(r[name] for _, r, _ in runs if name in r)
    print(f"{context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs at "
          f"{context.get('mhz_per_cpu', '?')} MHz; median of {len(runs)} run(s) of 9 interleaved "
          f"repetitions; 48 kHz, blocks of 128 frames")
    print()
    print("| model | VST 2.4 processReplacing, ns per frame | LV2 run, ns per frame | LV2 / VST 2.4 | within 3 % |")
    print("|---|---|---|---|---|")
    worst, missed = 0.0, 0
    for i, model in sorted(names.items()):
        vst = figure.get(f"BM_Vst2ProcessReplacing/{i}")
        lv2 = figure.get(f"BM_Lv2Run/{i}")
        if vst is None or lv2 is None:
            print(f"| {model} | {vst} | {lv2} | | missing |")
            missed += 1
            continue
        ratio = lv2 / vst
        worst = max(worst, ratio)
        ok = ratio <= TARGET
        missed += not ok
        print(f"| {model} | {vst:.1f} | {lv2:.1f} | {ratio:.3f} | {'yes' if ok else 'NO'} |")
    print()
    print(f"largest ratio {worst:.3f}; {missed} model(s) outside the target")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
