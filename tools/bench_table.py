#!/usr/bin/env python3
"""Formats orvel9_bench's JSON output as tables (medians over repetitions)."""
import json
import sys

MODELS = ["Tube Echo", "Tape Echo", "Multi-Head", "Sweep Echo", "Analog", "Analog Mod",
          "Lo-Res", "Digital", "Digital Mod", "Dual Delay", "Ping Pong", "Pitch Echo",
          "Reverse", "Ducked", "Auto-Vol"]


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


def main():
    context, rows = load(sys.argv[1])
    print(f"machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} cpus "
          f"at {context.get('mhz_per_cpu', '?')} MHz; medians of repetitions")
    base = {blk: rows[f"BM_Baseline/{blk}"]["ns_per_frame"] for blk in (32, 128, 512)
            if f"BM_Baseline/{blk}" in rows}
    print()
    print("| model | block | process ns/frame | ratio to baseline | rt factor "
          "| processReplacing ns/frame | ratio |")
    print("|---|---|---|---|---|---|---|")
    for blk in (32, 128, 512):
        if blk in base:
            print(f"| baseline delay line | {blk} | {base[blk]:.1f} | 1.00 | "
                  f"{rows[f'BM_Baseline/{blk}']['rt_factor']:.0f} | | |")
    for m, name in enumerate(MODELS):
        for blk in (32, 128, 512):
            p = rows.get(f"BM_Process/{m}/{blk}")
            r = rows.get(f"BM_ProcessReplacing/{m}/{blk}")
            if not p:
                continue
            line = (f"| {name} | {blk} | {p['ns_per_frame']:.1f} | "
                    f"{p['ns_per_frame'] / base.get(blk, float('nan')):.2f} | {p['rt_factor']:.0f} |")
            if r:
                line += (f" {r['ns_per_frame']:.1f} | "
                         f"{r['ns_per_frame'] / base.get(blk, float('nan')):.2f} |")
            else:
                line += " | |"
            print(line)
    print()
    print("| model | normal ns/frame | into silence ns/frame | silence / normal |")
    print("|---|---|---|---|")
    for m in range(len(MODELS)):
        a = rows.get(f"BM_Decay/{m}/0")
        b = rows.get(f"BM_Decay/{m}/1")
        if a and b:
            print(f"| {MODELS[m]} | {a['ns_per_frame']:.1f} | {b['ns_per_frame']:.1f} | "
                  f"{b['ns_per_frame'] / a['ns_per_frame']:.2f} |")
    print()
    for rate in (48000, 96000):
        r = rows.get(f"BM_MemoryPerInstance/{rate}/iterations:1")
        if r:
            print(f"memory per instance after prepare at {rate} Hz: {r['MB']:.2f} MB")


if __name__ == "__main__":
    main()
