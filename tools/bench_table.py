#!/usr/bin/env python3
"""Formats orvel9_bench's JSON output as tables (medians over repetitions).

Given the outputs of several runs, every figure is the median of the runs'
medians: a burst of load from elsewhere on a shared machine then moves one
run's figure, not the table's.

Every ratio divides by the bare delay-line baseline of the same run and the
same block size. The last column of the main table checks the targets at
blocks of 128: at most 60 ns per stereo frame for every model, at most 4
times the baseline for the models that need no sine of a moving phase, and
at most 8 times for "Tape Echo".

The models, their names and which of them needs a sine of a moving phase
come from the benchmark's rows: each model's row carries its name as the
label and the counter moving_sine (1 or 0), both written from the engine's
list of models.
"""
import json
import statistics
import sys

TARGET_NS = 60.0
TARGET_RATIO = 4.0
# "Tape Echo", four sines a frame: at most 8 times the baseline.
TARGET_TAPE_RATIO = 8.0
DECAY_KINDS = ["normal", "into silence", "subnormal-level signal"]


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        rows[name] = b
    return data.get("context", {}), rows


def load_runs(paths):
    """The rows of every run, each figure the median over the runs."""
    context, merged = {}, {}
    runs = [load(p) for p in paths]
    context = runs[0][0]
    for name in runs[0][1]:
        present = [rows[name] for _, rows in runs if name in rows]
        row = dict(present[0])
        for key in ("ns_per_frame", "rt_factor", "MB"):
            if key in row:
                row[key] = statistics.median(r[key] for r in present)
        merged[name] = row
    return context, merged, len(runs)


def models(rows):
    """[(number, name, moving sine)] of the models the rows measured, by
    number: the name from the label of the model's rows, whether its sound
    takes a sine of a moving phase from its BM_Process rows' counter."""
    found = {}
    for key, row in rows.items():
        parts = key.split("/")
        if parts[0] in ("BM_Process", "BM_ProcessReplacing", "BM_Decay") and len(parts) >= 3:
            m = int(parts[1])
            name, moving = found.get(m, (None, None))
            name = name or row.get("label")
            if "moving_sine" in row:
                moving = row["moving_sine"] >= 0.5
            found[m] = (name, moving)
    return [(m, name or f"model {m}", moving) for m, (name, moving) in sorted(found.items())]


def target_check(name, moving_sine, block, ns, ratio):
    if block != 128:
        return ""
    no_moving_sine = moving_sine is False
    ok = ns <= TARGET_NS and (not no_moving_sine or ratio <= TARGET_RATIO)
    ok = ok and (name != "Tape Echo" or ratio <= TARGET_TAPE_RATIO)
    limit = f"<= {TARGET_NS:.0f} ns" + (f", <= {TARGET_RATIO:.0f}x" if no_moving_sine else "")
    if name == "Tape Echo":
        limit += f", <= {TARGET_TAPE_RATIO:.0f}x"
    return f"{'met' if ok else 'MISSED'} ({limit})"


def main():
    context, rows, count = load_runs(sys.argv[1:])
    runs = f", median of {count} runs" if count > 1 else ""
    print(f"machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} cpus "
          f"at {context.get('mhz_per_cpu', '?')} MHz; medians of repetitions{runs}")
    base = {blk: rows[f"BM_Baseline/{blk}"]["ns_per_frame"] for blk in (32, 128, 512)
            if f"BM_Baseline/{blk}" in rows}
    print()
    print("| model | block | process ns/frame | ratio to baseline | rt factor "
          "| processReplacing ns/frame | ratio | target (block 128) |")
    print("|---|---|---|---|---|---|---|---|")
    for blk in (32, 128, 512):
        if blk in base:
            print(f"| baseline delay line | {blk} | {base[blk]:.1f} | 1.00 | "
                  f"{rows[f'BM_Baseline/{blk}']['rt_factor']:.0f} | | | |")
    missed = []
    listed = models(rows)
    for m, name, moving_sine in listed:
        for blk in (32, 128, 512):
            p = rows.get(f"BM_Process/{m}/{blk}")
            r = rows.get(f"BM_ProcessReplacing/{m}/{blk}")
            if not p:
                continue
            ratio = p["ns_per_frame"] / base.get(blk, float("nan"))
            line = (f"| {name} | {blk} | {p['ns_per_frame']:.1f} | {ratio:.2f} | "
                    f"{p['rt_factor']:.0f} |")
            if r:
                line += (f" {r['ns_per_frame']:.1f} | "
                         f"{r['ns_per_frame'] / base.get(blk, float('nan')):.2f} |")
            else:
                line += " | |"
            check = target_check(name, moving_sine, blk, p["ns_per_frame"], ratio)
            if check.startswith("MISSED"):
                missed.append(name)
            line += f" {check} |"
            print(line)
    print()
    print("| model | " + " | ".join(f"{k} ns/frame" for k in DECAY_KINDS) +
          " | silence / normal | subnormal / normal |")
    print("|---|" + "---|" * (len(DECAY_KINDS) + 2))
    for m, name, _ in listed:
        runs = [rows.get(f"BM_Decay/{m}/{k}") for k in range(len(DECAY_KINDS))]
        if not all(runs):
            continue
        ns = [r["ns_per_frame"] for r in runs]
        print(f"| {name} | " + " | ".join(f"{v:.1f}" for v in ns) +
              f" | {ns[1] / ns[0]:.2f} | {ns[2] / ns[0]:.2f} |")
    print()
    for rate in (48000, 96000):
        r = rows.get(f"BM_MemoryPerInstance/{rate}/iterations:1")
        if r:
            print(f"memory per instance after prepare at {rate} Hz: {r['MB']:.2f} MB")
    if missed:
        print()
        print("targets missed at blocks of 128: " + ", ".join(missed))


if __name__ == "__main__":
    main()
