#!/usr/bin/env python3
"""Real-host tests of the orvel9.lv2 bundle.

Debian's LV2 tools and hosts load the bundle headless:
  - lv2_validate (lv2-dev, with sord_validate) checks every Turtle file of
    the bundle against the installed LV2 vocabularies;
  - lv2info (lilv-utils) reports the plug-in, its ports, units, scale points
    and presets, checked fact by fact against the design; the preset values
    in the bundle are checked against the VST 2.4 plug-in's own programs, as
    orvel9-render lists them;
  - lv2apply (lilv-utils) renders a file through the bundle, twice (set
    controls with sync off, and every default with the fallback tempo), and
    each render must equal orvel9-render on the VST 2.4 plug-in sample for
    sample; -c bpm 150 puts a synced 1/4 echo at 400 ms, and -c enabled 0
    returns the input bit for bit;
  - GStreamer (gst-inspect-1.0, gst-launch-1.0, its lv2 element) lists the
    plug-in as an audio filter with its properties and presets, and a
    pipeline from one WAV file to another renders the samples orvel9-render
    renders, bit for bit, for a plain and a modulated model; with
    enabled=false it returns its input bit for bit;
  - ecasound sets every control port by position, the tempo and enabled
    ports too: enabled 0 returns the input bit for bit, bpm 150 puts a
    synced 1/4 echo at 400 ms;
  - jalv runs the plug-in as a JACK client on JACK's dummy backend, lists the
    presets, applies one and sets a control from its command line;
  - an Ardour session (ardour7-lua, dummy backend): a stereo track with the
    plug-in, the factory preset "Ping Pong" chosen, four controls set, saved,
    opened again, rendered with ardour7-export; the echoes must fall at the
    delay the preset gives at the session's tempo and the render must equal
    orvel9-render with the same settings; then switched off mid-render by an
    automation lane on the enabled port (what Ardour writes when a plug-in
    with one is deactivated), the echoes ring out and a later click passes
    dry.

Every host loads the bundle through a copy of it whose module is
lv2_trace_shim.so (built by run.sh), so each run leaves a log of the calls
between host and plug-in; the summary of the call orders is written to
WORK/lv2-host-calls.txt.

Usage: lv2_hosts_test.py --bundle orvel9.lv2 --vst orvel9.so --render orvel9-render
                         --shim shim.so --work DIR
Prints one line per check and, last, "lv2 hosts: N passed, M failed".
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "hosts"))
import hosts_test as vst  # noqa: E402  (the VST 2.4 host tests' helpers and scenario)
from hosts_test import Report, run, tail, write_wav, read_wav, compare_facts  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import plugin_descriptor  # noqa: E402  (the VST 2.4 plug-in's JSON descriptor)

URI = "urn:karos77:orvel9"
NAME = vst.NAME
LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
UNITS = "http://lv2plug.in/ns/extensions/units#"
PPROPS = "http://lv2plug.in/ns/ext/port-props#"
PSET = "http://lv2plug.in/ns/ext/presets#"
RSZ = "http://lv2plug.in/ns/ext/resize-port#"
TIME = "http://lv2plug.in/ns/ext/time#"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"

# The model choices by number, filled in main from the VST 2.4 plug-in's own
# JSON descriptor: the bundle must offer the same models under the same
# numbers.
MODELS = []
DIVISIONS = ["1/64", "1/32T", "1/32", "1/16T", "1/16", "1/8T", "1/16D", "1/8", "1/4T", "1/8D",
             "1/4", "1/2T", "1/4D", "1/2", "1/2D", "1/1", "2/1"]

# The control ports as designed: symbol, name, minimum, maximum, default,
# unit (None: no unit), the port properties that must be there, and the
# scale points (None: none required). A maximum of None is the last model.
CONTROLS = [
    ("model", "Model", 0, None, 1, None, {"integer", "enumeration"}, MODELS),
    ("sync", "Sync", 0, 1, 1, None, {"toggled"}, None),
    ("div", "Division", 0, 16, 7, None, {"integer", "enumeration"}, DIVISIONS),
    ("time", "Time", 20, 2500, 380, "ms", {"logarithmic"}, None),
    ("repeats", "Repeats", 0, 100, 35, "pc", set(), None),
    ("tweak", "Tweak", 0, 100, 50, "pc", set(), None),
    ("tweez", "Tweez", 0, 100, 50, "pc", set(), None),
    ("mix", "Mix", 0, 100, 35, "pc", set(), None),
    ("output", "Output", -12, 6, 0, "db", set(), None),
]
SYMBOLS = [c[0] for c in CONTROLS]
# The binding's own control inputs after the atom port (index 14 on), each
# with its designation: symbol, name, minimum, maximum, default, unit, the
# port properties that must be there, the designation.
HOST_CONTROLS = [
    ("bpm", "Tempo", 20, 300, 120, "bpm", {"connectionOptional"}, TIME + "beatsPerMinute"),
    ("enabled", "Enabled", 0, 1, 1, None, {"connectionOptional", "toggled"}, LV2 + "enabled"),
]
HOST_SYMBOLS = [c[0] for c in HOST_CONTROLS]
ENABLED_PORT = 15
FIRST_HOST_CONTROL = 14
NUM_PORTS = FIRST_HOST_CONTROL + len(HOST_CONTROLS)
PROPERTY_URIS = {"integer": LV2 + "integer", "enumeration": LV2 + "enumeration",
                 "toggled": LV2 + "toggled", "logarithmic": PPROPS + "logarithmic",
                 "connectionOptional": LV2 + "connectionOptional"}

# The Ardour scenario of the VST 2.4 host test, in plain control values: the
# preset "Ping Pong" (1/4 note) at 150 bpm, then repeats 60 %, tweak 80 %,
# mix 50 % and output -3 dB.
PRESET = "Ping Pong"
LV2_SETTINGS = [(4, 60.0), (5, 80.0), (7, 50.0), (8, -3.0)]
RENDER_SETTINGS = [text for _, _, text in vst.SETTINGS]
PLAIN_AFTER = [float(v) for v in vst.PLAIN_AFTER]
# What Ardour shows in the host ports once it has run the plug-in: it
# writes the session's tempo into the port designated time:beatsPerMinute
# before every run (a new insert shows the port's default until then).
ARDOUR_HOST_VALUES = [float(vst.TEMPO), 1.0]

# The lv2apply renders: controls set with sync off (control symbol, plain
# value, orvel9-render's --set text), then every default.
APPLY_SETTINGS = [("model", 8, "model=Digital Mod"), ("sync", 0, "sync=Off"),
                  ("time", 250, "time=250"), ("repeats", 60, "repeats=60"),
                  ("tweak", 70, "tweak=70"), ("tweez", 30, "tweez=30"), ("mix", 50, "mix=50"),
                  ("output", -3, "output=-3")]
APPLY_FRAMES = 36000


# ---------------------------------------------------------------- RDF

NT_LINE = re.compile(r'^(<[^>]*>|_:\S+)\s+<([^>]*)>\s+(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@[\w-]+)?)\s*\.\s*$')


def ntriples(paths, prefix):
    """The triples of Turtle files as (subject, predicate, object) strings;
    URIs without brackets, literals as their text, blank nodes named per file."""
    out = []
    for n, path in enumerate(paths):
        rc, text, err = run(["sordi", "-o", "ntriples", path], timeout=30)
        if rc != 0:
            raise ValueError(f"sordi cannot read {path}: {err.strip()}")
        for line in text.splitlines():
            m = NT_LINE.match(line)
            if not m:
                continue
            out.append(tuple(term(t, f"{prefix}{n}") for t in (m.group(1), "<" + m.group(2) + ">", m.group(3))))
    return out


def term(t, blank_prefix):
    if t.startswith("<"):
        return t[1:-1]
    if t.startswith("_:"):
        return f"_:{blank_prefix}.{t[2:]}"
    body = t[1:t.rindex('"')]
    return body.encode().decode("unicode_escape").encode("latin-1").decode("utf-8")


class Graph:
    def __init__(self, triples):
        self.triples = triples

    def objects(self, s, p):
        return [o for (a, b, o) in self.triples if a == s and b == p]

    def subjects(self, p, o):
        return [a for (a, b, c) in self.triples if b == p and c == o]

    def one(self, s, p):
        v = self.objects(s, p)
        return v[0] if len(v) == 1 else None


def bundle_module(bundle):
    """The module file the manifest names for the plug-in."""
    g = Graph(ntriples([os.path.join(bundle, "manifest.ttl")], "m"))
    binary = g.one(URI, LV2 + "binary")
    if not binary or not binary.startswith("file://"):
        raise ValueError(f"manifest.ttl names no lv2:binary for {URI}")
    return os.path.basename(binary[len("file://"):])


# ---------------------------------------------------------------- lv2info

# "Name:   value" (a continuation line is a bare value, often a URI)
FIELD = re.compile(r"^([A-Z][A-Za-z ]*):(?:\s+(.*))?$")


def parse_lv2info(text):
    """lv2info's report: (header fields, presets, ports as dicts)."""
    header, presets, ports = {}, [], []
    port, field, in_presets, in_points = None, None, False, False
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            in_points = False
            continue
        m = re.match(r"^Port (\d+):$", line)
        if m:
            port = {"index": int(m.group(1)), "Type": [], "Properties": [], "points": {}}
            ports.append(port)
            in_presets = False
            continue
        if port is None:
            if line.startswith("Presets:"):
                in_presets = True
                rest = line[len("Presets:"):].strip()
                if rest:
                    presets.append(rest)
                continue
            m = FIELD.match(line)
            if m and not in_presets:
                field = m.group(1)
                header.setdefault(field, []).append(m.group(2) or "")
            elif in_presets:
                presets.append(line)
            elif field:
                header[field].append(line)
            continue
        if line.startswith("Scale Points:"):
            in_points = True
            continue
        m = re.match(r'^([-0-9.e+]+) = "(.*)"$', line)
        if in_points and m:
            port["points"][float(m.group(1))] = m.group(2)
            continue
        in_points = False
        m = FIELD.match(line)
        if m:
            field = m.group(1)
            if field in ("Type", "Properties"):
                port[field].append(m.group(2) or "")
            else:
                port[field] = m.group(2) or ""
        elif field in ("Type", "Properties"):
            port[field].append(line)
    return header, presets, ports


def check_lv2info(report, env, work):
    rc, out, err = run(["lv2info", URI], env=env, timeout=30)
    if not report.check("lv2info: finds the plug-in on LV2_PATH", rc == 0 and out.startswith(URI),
                        f"exit {rc}{tail(out + err)}"):
        return None
    header, presets, ports = parse_lv2info(out)
    facts = [
        ("name", [NAME], header.get("Name")),
        ("required features (none, or urid:map only)", True,
         header.get("Required Features", []) in ([], ["http://lv2plug.in/ns/ext/urid#map"])),
        ("hardRTCapable offered", True, LV2 + "hardRTCapable" in header.get("Optional Features", [])),
        ("latency (none)", ["no"], header.get("Has latency")),
        ("author (the maintainer)", [vst.VENDOR], header.get("Author")),
        ("port count", NUM_PORTS, len(ports)),
    ]
    def control_port_facts(i, p, sym, name, lo, hi, default, props):
        """What lv2info must show of control input port i (p: its lines)."""
        return [
            (f"port {i} symbol", sym, p.get("Symbol")),
            (f"{sym} name", name, p.get("Name")),
            (f"{sym} is a control input", {LV2 + "ControlPort", LV2 + "InputPort"}, set(p.get("Type", []))),
            (f"{sym} range", (float(lo), float(hi)),
             (float(p.get("Minimum", "nan")), float(p.get("Maximum", "nan")))),
            (f"{sym} default", float(default), float(p.get("Default", "nan"))),
            (f"{sym} properties", True, {PROPERTY_URIS[x] for x in props} <= set(p.get("Properties", []))),
        ]

    for i, (sym, name, lo, hi, default, _, props, points) in enumerate(CONTROLS):
        p = ports[i] if i < len(ports) else {}
        hi = len(MODELS) - 1 if hi is None else hi
        facts += control_port_facts(i, p, sym, name, lo, hi, default, props)
        if points is not None:
            facts.append((f"{sym} scale points", {float(k): v for k, v in enumerate(points)}, p.get("points")))
        elif sym == "sync" and p.get("points"):
            facts.append(("sync scale points", {0.0: "Off", 1.0: "On"}, p.get("points")))
    for k, (direction, what) in enumerate([("Input", "audio in L"), ("Input", "audio in R"),
                                           ("Output", "audio out L"), ("Output", "audio out R")]):
        p = ports[9 + k] if 9 + k < len(ports) else {}
        facts.append((f"port {9 + k} is {what}", {LV2 + "AudioPort", LV2 + direction + "Port"},
                      set(p.get("Type", []))))
    p = ports[13] if len(ports) > 13 else {}
    facts.append(("port 13 is an atom input", {ATOM + "AtomPort", LV2 + "InputPort"}, set(p.get("Type", []))))
    for i, (sym, name, lo, hi, default, _, props, _) in enumerate(HOST_CONTROLS, FIRST_HOST_CONTROL):
        p = ports[i] if i < len(ports) else {}
        facts += control_port_facts(i, p, sym, name, lo, hi, default, props)
    bad = compare_facts(facts)
    report.check("lv2info: plug-in, ports, ranges, defaults, properties, scale points as designed",
                 not bad, bad)
    report.check("lv2info: the 16 factory programs as presets", sorted(presets) == sorted(vst.PROGRAM_NAMES),
                 f"got {presets}")

    # What lv2info's text leaves out (units, the atom port's details) from
    # its Turtle dump of the plug-in as lilv sees it.
    dump = os.path.join(work, "lv2info-plugin.ttl")
    if os.path.exists(dump):
        os.remove(dump)
    rc, out, err = run(["lv2info", "-p", dump, URI], env=env, timeout=30)
    try:
        g = Graph(ntriples([dump], "d"))
    except (ValueError, OSError) as e:
        report.check("lv2info -p: units and the atom port as designed", False, str(e))
        return ports
    by_symbol = {}
    for port in g.objects(URI, LV2 + "port"):
        sym = g.one(port, LV2 + "symbol")
        if sym:
            by_symbol[sym] = port
    facts = []
    for sym, _, _, _, _, unit, _, _ in CONTROLS + HOST_CONTROLS:
        node = by_symbol.get(sym)
        got = g.objects(node, UNITS + "unit") if node else None
        facts.append((f"{sym} unit", [UNITS + unit] if unit else [], got))
    for sym, _, _, _, _, _, _, designation in HOST_CONTROLS:
        node = by_symbol.get(sym)
        facts.append((f"{sym} designation", [designation], g.objects(node, LV2 + "designation") if node else None))
    atom = [by_symbol[s] for s in by_symbol if g.one(by_symbol[s], LV2 + "index") == "13"]
    node = atom[0] if atom else None
    props = g.objects(node, LV2 + "portProperty") if node else []
    facts += [
        ("atom port supports time:Position", True, node is not None and TIME + "Position" in g.objects(node, ATOM + "supports")),
        ("atom port buffer is a sequence", [ATOM + "Sequence"], g.objects(node, ATOM + "bufferType") if node else None),
        ("atom port is connectionOptional", True, LV2 + "connectionOptional" in props),
        ("atom port declares rsz:minimumSize", True, node is not None and len(g.objects(node, RSZ + "minimumSize")) == 1),
    ]
    # The version of the VST 2.4 plug-in, 1000, is LV2 version 10.0; the
    # description is one paragraph.
    comment = g.objects(URI, "http://www.w3.org/2000/01/rdf-schema#comment")
    facts += [
        ("lv2:minorVersion", [str(vst.VERSION // 100)], g.objects(URI, LV2 + "minorVersion")),
        ("lv2:microVersion", [str(vst.VERSION % 100)], g.objects(URI, LV2 + "microVersion")),
        ("one rdfs:comment of one paragraph", True,
         len(comment) == 1 and len(comment[0]) > 80 and "\n" not in comment[0]),
    ]
    bad = compare_facts(facts)
    report.check("lv2info -p: units (ms, %, dB, bpm), the atom port (time:Position, optional, minimum "
                 "size), the host ports' designations, version 10.0 and the description", not bad, bad)
    return ports


def vst_programs(render, vst_plugin):
    """The VST 2.4 plug-in's programs as orvel9-render --list prints them:
    [(name, [plain value per parameter])]."""
    rc, out, err = run([render, "--plugin", vst_plugin, "--list"], timeout=30)
    if rc != 0:
        raise ValueError(f"orvel9-render --list: exit {rc}{tail(err)}")
    choices = {"model": MODELS, "sync": ["Off", "On"], "div": DIVISIONS}
    programs = []
    for line in out.splitlines():
        m = re.match(r"^\s+(\d+)\s+(.+?)\s+(model=.*)$", line)
        if not m:
            continue
        values = dict(re.findall(r"(\w+)=(.*?)(?= \w+=|$)", m.group(3)))
        plain = [float(choices[s].index(values[s])) if s in choices else float(values[s]) for s in SYMBOLS]
        programs.append((m.group(2), plain))
    return programs


def check_presets(report, bundle, programs):
    """The preset data of the bundle against the VST 2.4 programs."""
    g = Graph(ntriples(sorted(glob.glob(os.path.join(bundle, "*.ttl"))), "b"))
    found = {}
    for preset in g.subjects(RDF_TYPE, PSET + "Preset"):
        values = {}
        for port in g.objects(preset, LV2 + "port"):
            values[g.one(port, LV2 + "symbol")] = float(g.one(port, PSET + "value") or "nan")
        found[g.one(preset, RDFS_LABEL)] = ([values.get(s) for s in SYMBOLS], sorted(values),
                                            g.objects(preset, LV2 + "appliesTo"), preset)
    bad = []
    for name, plain in programs:
        got = found.get(name)
        if got is None:
            bad.append(f"{name}: missing")
            continue
        values, symbols, applies, _ = got
        if values != plain:
            bad.append(f"{name}: {values} != {plain}")
        if symbols != sorted(SYMBOLS):
            bad.append(f"{name}: ports {symbols}")
        if set(applies) != {URI}:
            bad.append(f"{name}: applies to {applies}")
    report.check("bundle presets: every port value of all 16 equals the VST 2.4 program",
                 len(programs) == 16 and len(found) == 16 and not bad,
                 f"{len(programs)} programs, {len(found)} presets; " + "; ".join(bad))
    return {label: v[3] for label, v in found.items()}


# ---------------------------------------------------------------- lv2_validate

def check_validate(report, bundle):
    files = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
    rc, out, err = run(["lv2_validate"] + files, timeout=60)
    # sord_validate says which vocabulary file it skips; anything else on
    # its error stream is an error or a warning about the bundle.
    noise = [l for l in err.splitlines()
             if l.strip() and not re.match(r"^Skipping file /usr/(local/)?lib/lv2/", l)]
    summary = out.strip().splitlines()[-1] if out.strip() else ""
    report.check(f"lv2_validate: {len(files)} Turtle files, no error and no warning",
                 rc == 0 and re.match(r"^Found 0 errors among \d+ files", summary) and not noise
                 and len(files) >= 2,
                 f"exit {rc}, {summary!r}{tail(chr(10).join(noise), 30)}", summary)


# ---------------------------------------------------------------- lv2apply

def test_signal(frames, seed):
    """Decaying plucks with a little noise, different per channel."""
    import math
    out = []
    for i in range(frames):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        t = (i % 12000) / vst.RATE
        env = math.exp(-8.0 * t)
        out.append(env * (0.3 * math.sin(2 * math.pi * 220.0 * i / vst.RATE)
                          + 0.2 * math.sin(2 * math.pi * 331.0 * i / vst.RATE))
                   + 0.02 * ((seed >> 8) / 8388608.0 - 1.0))
    return out


def block_sizes(rows):
    sizes = {}
    for i, r in enumerate(rows):
        m = re.match(r"#\d+ frames=(\d+)", r[5])
        if r[4] == "run" and m:
            sizes[int(m.group(1))] = sizes.get(int(m.group(1)), 0) + 1
    return sizes


def vst_plain_values(render, vst_plugin, settings, signal_in, work):
    """The plain value of every parameter of the VST 2.4 plug-in after the
    --set texts, from its saved state, and that state's file: a text goes in
    through the normalized host value, so "time=250" holds 250.000015 ms,
    and the LV2 controls get exactly what the VST 2.4 plug-in holds."""
    state = os.path.join(work, "apply-settings.state")
    cmd = [render, "--plugin", vst_plugin, "--tail", "0", "--state-out", state]
    for text in settings:
        cmd += ["--set", text]
    rc, out, err = run(cmd + [signal_in, os.path.join(work, "apply-settings.wav")], timeout=60)
    if rc != 0:
        raise ValueError(f"orvel9-render --state-out: exit {rc}{tail(out + err)}")
    with open(state, "rb") as f:
        return {pid: plain for pid, plain, _ in vst.parse_chunk(f.read())}, state


def check_lv2apply(report, env, render, vst_plugin, work):
    signal_in = os.path.join(work, "apply-in.wav")
    write_wav(signal_in, [test_signal(APPLY_FRAMES, 1), test_signal(APPLY_FRAMES, 2)])
    cases = [("controls set, sync off", APPLY_SETTINGS), ("every default, fallback tempo", [])]
    for n, (what, settings) in enumerate(cases):
        texts = [text for _, _, text in settings]
        controls, state = [], None
        if settings:
            held, state = vst_plain_values(render, vst_plugin, texts, signal_in, work)
            controls = [(sym, held[sym]) for sym in SYMBOLS]
        title = f"lv2apply: {what}"
        vst.mark_trace(env, title)
        out_lv2 = os.path.join(work, f"apply-{n}.wav")
        cmd = ["lv2apply", "-i", signal_in, "-o", out_lv2]
        for sym, value in controls:
            cmd += ["-c", sym, f"{value:.9g}"]
        rc, out, err = run(cmd + [URI], env=env, timeout=120)
        if not report.check(f"lv2apply renders ({what})", rc == 0 and os.path.exists(out_lv2),
                            f"exit {rc}{tail(out + err)}"):
            continue
        # orvel9-render in the block size lv2apply used (from the trace).
        sizes = block_sizes(vst.trace_rows(env["HOSTTRACE_LOG"], title))
        block = max(sizes, key=sizes.get) if sizes else 1
        reference = os.path.join(work, f"apply-{n}-vst.wav")
        # The settings go in as a state, before the first block: --set texts
        # reach the plug-in once it runs, and the engine glides to them.
        cmd = [render, "--plugin", vst_plugin, "--block", str(block), "--tail", "0"]
        if state:
            cmd += ["--state-in", state]
        rc, out, err = run(cmd + [signal_in, reference], timeout=120)
        if not report.check(f"orvel9-render: same settings ({what})", rc == 0,
                            f"exit {rc}{tail(out + err)}"):
            continue
        _, a = read_wav(out_lv2)
        _, b = read_wav(reference)
        b = [c[:len(a[0])] for c in b] if len(a) == 2 else b
        diffs = sum(1 for c in range(min(len(a), len(b))) for x, y in zip(a[c], b[c]) if x != y)
        report.check(f"lv2apply equals orvel9-render on the VST 2.4 plug-in sample for sample ({what})",
                     len(a) == 2 and len(b) == 2 and len(a[0]) == APPLY_FRAMES and a == b,
                     f"{len(a)} channels of {len(a[0]) if a else 0} frames, {diffs} samples differ",
                     f"{APPLY_FRAMES} frames in runs of {sorted(sizes)} frames")


def first_echo(channel, after):
    """The first frame from `after` on whose sample is above -80 dBFS."""
    for i in range(after, len(channel)):
        if abs(channel[i]) > 1e-4:
            return i
    return None


def check_lv2apply_tempo(report, env, work):
    """A click through a synced 1/4 of "Digital": the echo lands one beat
    later, at the tempo port's value (lv2apply sends no time positions)."""
    click = [0.0] * APPLY_FRAMES
    click[0] = 0.5
    signal_in = os.path.join(work, "apply-click.wav")
    write_wav(signal_in, [click, click])
    base = ["-c", "model", "7", "-c", "sync", "1", "-c", "div", "10", "-c", "repeats", "0",
            "-c", "mix", "50"]
    for bpm, expected in [(None, vst.RATE * 60 // 120), ("150", vst.RATE * 60 // 150)]:
        what = f"bpm {bpm}" if bpm else "bpm not set (120)"
        out = os.path.join(work, f"apply-click-{bpm or 'default'}.wav")
        cmd = ["lv2apply", "-i", signal_in, "-o", out] + base + (["-c", "bpm", bpm] if bpm else [])
        rc, text, err = run(cmd + [URI], env=env, timeout=60)
        if not report.check(f"lv2apply renders a click ({what})", rc == 0 and os.path.exists(out),
                            f"exit {rc}{tail(text + err)}"):
            continue
        _, ch = read_wav(out)
        # The dry click is over within a few frames; the echo is the next sound.
        got = [first_echo(c, 100) for c in ch]
        report.check(f"lv2apply -c bpm: a 1/4 echo {expected / vst.RATE * 1000:.0f} ms after the "
                     f"click ({what})", got == [expected, expected],
                     f"echo at frames {got}, expected {expected}",
                     f"{expected} frames = {expected / vst.RATE * 1000:.0f} ms")


def check_lv2apply_bypassed(report, env, work):
    """lv2apply -c enabled 0: the plug-in starts bypassed (an echo that
    starts from silence has nothing to ring out), so the file comes back
    as it went in, bit for bit, whatever the controls."""
    signal_in = os.path.join(work, "apply-in.wav")
    out = os.path.join(work, "apply-bypassed.wav")
    cmd = ["lv2apply", "-i", signal_in, "-o", out, "-c", "enabled", "0", "-c", "mix", "100",
           "-c", "repeats", "90", URI]
    rc, text, err = run(cmd, env=env, timeout=120)
    if not report.check("lv2apply renders with enabled 0", rc == 0 and os.path.exists(out),
                        f"exit {rc}{tail(text + err)}"):
        return
    _, a = read_wav(out)
    _, b = read_wav(signal_in)
    diffs = sum(1 for c in range(min(len(a), len(b))) for x, y in zip(a[c], b[c]) if x != y)
    report.check("lv2apply -c enabled 0: the output is the input bit for bit", len(a) == 2 and a == b,
                 f"{len(a)} channels, {diffs} samples differ")


# ---------------------------------------------------------------- GStreamer

GST_ELEMENT = URI.replace(":", "-")  # the lv2 element names a plug-in after its URI
# Two renders through a gst-launch-1.0 pipeline, every property set (the
# element's own defaults differ from the ports' for toggles: it starts
# "sync" off): a plain model synced to the fallback tempo, and a modulated
# one with sync off.
GST_CASES = [
    ("Digital, synced to the fallback tempo",
     ["model=Digital", "sync=On", "div=1/4", "repeats=50", "tweak=30", "tweez=60", "mix=40",
      "output=-2"]),
    ("Digital Mod, sync off", [text for _, _, text in APPLY_SETTINGS]),
]


# The host ports as a pipeline sets them: the fallback tempo.
GST_HOST_CONTROLS = [("bpm", "120"), ("enabled", "true")]


def gst_properties(text):
    """The element's own properties in gst-inspect-1.0's report, and its
    presets."""
    props, presets, section = [], [], None
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            section = line.strip().rstrip(":")
            continue
        if section == "Element Properties":
            m = re.match(r"^  (\w+)\s+:", line)
            if m:
                props.append(m.group(1))
        elif section == "Presets":
            m = re.match(r'^\s+"(.*)"$', line)
            if m:
                presets.append(m.group(1))
    # name and parent (GstObject) and qos (GstBaseTransform) are GStreamer's own
    return [p for p in props if p not in ("name", "parent", "qos")], presets


def gst_value(sym, plain):
    if sym == "sync":
        return "true" if plain >= 0.5 else "false"
    if sym in ("model", "div"):
        return str(int(round(plain)))
    return f"{plain:.9g}"


def check_gstreamer(report, env, render, vst_plugin, work):
    env = dict(env, GST_REGISTRY_1_0=os.path.join(work, "gst-registry.bin"))
    rc, out, err = run(["gst-inspect-1.0", GST_ELEMENT], env=env, timeout=120)
    props, presets = gst_properties(out)
    report.check("gst-inspect-1.0: lists the plug-in as an audio filter with one property per "
                 "control port and the 16 presets",
                 rc == 0 and "GstAudioFilter" in out and sorted(props) == sorted(SYMBOLS + HOST_SYMBOLS)
                 and sorted(presets) == sorted(vst.PROGRAM_NAMES),
                 f"exit {rc}; properties {props}; presets {presets}{tail(err)}",
                 f"{len(props)} properties, {len(presets)} presets")
    if rc != 0:
        return
    signal_in = os.path.join(work, "gst-in.wav")
    write_wav(signal_in, [test_signal(APPLY_FRAMES, 3), test_signal(APPLY_FRAMES, 4)])
    for n, (what, texts) in enumerate(GST_CASES):
        held, state = vst_plain_values(render, vst_plugin, texts, signal_in, work)
        title = f"gstreamer: {what}"
        vst.mark_trace(env, title)
        out_gst = os.path.join(work, f"gst-{n}.wav")
        element = ([GST_ELEMENT] + [f"{sym}={gst_value(sym, held[sym])}" for sym in SYMBOLS]
                   + [f"{sym}={value}" for sym, value in GST_HOST_CONTROLS])
        cmd = (["gst-launch-1.0", "-q", "filesrc", f"location={signal_in}", "!", "wavparse", "!",
                "audioconvert", "!"] + element
               + ["!", "audioconvert", "!", "audio/x-raw,format=F32LE", "!", "wavenc", "!",
                  "filesink", f"location={out_gst}"])
        rc, out, err = run(cmd, env=env, timeout=120)
        if not report.check(f"gst-launch-1.0 renders ({what})", rc == 0 and os.path.exists(out_gst),
                            f"exit {rc}{tail(out + err)}"):
            continue
        sizes = block_sizes(vst.trace_rows(env["HOSTTRACE_LOG"], title))
        block = max(sizes, key=sizes.get) if sizes else 1
        reference = os.path.join(work, f"gst-{n}-vst.wav")
        rc, out, err = run([render, "--plugin", vst_plugin, "--block", str(block), "--tail", "0",
                            "--state-in", state, signal_in, reference], timeout=120)
        if not report.check(f"orvel9-render: same settings ({what})", rc == 0,
                            f"exit {rc}{tail(out + err)}"):
            continue
        _, a = read_wav(out_gst)
        _, b = read_wav(reference)
        diffs = sum(1 for c in range(min(len(a), len(b))) for x, y in zip(a[c], b[c]) if x != y)
        report.check(f"GStreamer render equals orvel9-render on the VST 2.4 plug-in bit for bit ({what})",
                     len(a) == 2 and len(b) == 2 and len(a[0]) == APPLY_FRAMES and a == b,
                     f"{len(a)} channels of {len(a[0]) if a else 0} frames, {diffs} samples differ",
                     f"{APPLY_FRAMES} frames in runs of {sorted(sizes)} frames")

    # The property enabled=false: the element passes its input through, bit
    # for bit (GStreamer 1.22 starts every toggled port off, this one too, so
    # a pipeline sets enabled=true to hear the echo).
    out_gst = os.path.join(work, "gst-bypassed.wav")
    cmd = ["gst-launch-1.0", "-q", "filesrc", f"location={signal_in}", "!", "wavparse", "!",
           "audioconvert", "!", GST_ELEMENT, "enabled=false", "model=7", "mix=100", "repeats=90",
           "!", "audioconvert", "!", "audio/x-raw,format=F32LE", "!", "wavenc", "!", "filesink",
           f"location={out_gst}"]
    rc, out, err = run(cmd, env=env, timeout=120)
    a = read_wav(out_gst)[1] if rc == 0 and os.path.exists(out_gst) else []
    b = read_wav(signal_in)[1]
    report.check("gst-launch-1.0 with enabled=false: the output is the input bit for bit",
                 len(a) == 2 and a == b, f"exit {rc}, {len(a)} channels{tail(out + err)}")


# ---------------------------------------------------------------- ecasound

def check_ecasound(report, env, work):
    """ecasound (no atom support) sets every control input by position in
    its -elv2 option, the tempo and enabled ports last: enabled 0 returns
    the file bit for bit, and bpm 150 puts a synced 1/4 echo at 400 ms."""
    signal_in = os.path.join(work, "apply-in.wav")
    click_in = os.path.join(work, "apply-click.wav")
    # model, sync, div, time, repeats, tweak, tweez, mix, output, bpm, enabled
    cases = [("enabled 0", signal_in, [8, 0, 7, 250, 60, 70, 30, 100, -3, 120, 0]),
             ("bpm 150", click_in, [7, 1, 10, 380, 0, 50, 50, 50, 0, 150, 1])]
    got = {}
    for what, signal, values in cases:
        out = os.path.join(work, f"eca-{what.replace(' ', '-')}.wav")
        option = "-elv2:" + URI + "," + ",".join(f"{v:g}" for v in values)
        title = f"ecasound: {what}"
        vst.mark_trace(env, title)
        rc, text, err = run(["ecasound", "-q", "-f:f32_le,2,48000", "-i", signal, "-o", out, option],
                            env=env, timeout=120)
        if report.check(f"ecasound renders ({what})", rc == 0 and os.path.exists(out),
                        f"exit {rc}{tail(text + err)}"):
            got[what] = read_wav(out)[1]
    if "enabled 0" in got:
        a, b = got["enabled 0"], read_wav(signal_in)[1]
        diffs = sum(1 for c in range(min(len(a), len(b))) for x, y in zip(a[c], b[c]) if x != y)
        report.check("ecasound: enabled 0 returns the input bit for bit", len(a) == 2 and a == b,
                     f"{len(a)} channels, {diffs} samples differ")
    if "bpm 150" in got:
        expected = vst.RATE * 60 // 150
        echoes = [first_echo(c, 100) for c in got["bpm 150"]]
        report.check("ecasound: bpm 150 puts a 1/4 echo 400 ms after the click",
                     echoes == [expected, expected], f"echo at frames {echoes}, expected {expected}")


# ---------------------------------------------------------------- jalv

class JackServer:
    """jackd on the dummy backend under a name of this run's own."""

    def __init__(self, name, work, period):
        self.name = name
        self.log = open(os.path.join(work, f"jackd-{name}.log"), "w")
        self.proc = None
        try:
            self.proc = subprocess.Popen(["jackd", "--no-realtime", "-n", name, "-d", "dummy",
                                          "-r", str(vst.RATE), "-p", str(period)],
                                         stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        except OSError:
            self.proc = None
        time.sleep(1.0)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def last_controls(rows, ports):
    """The control values the plug-in last saw, from the run lines."""
    held = {}
    for r in rows:
        if r[4] == "run" and " controls " in r[5]:
            for k, v in re.findall(r" (\d+)=([-0-9.e+naif]+)", r[5].split(" controls", 1)[1]):
                held[int(k)] = float(v)
    return [held.get(p) for p in ports]


def check_jalv(report, env, work, preset_uris, programs):
    server = JackServer(f"orvel9lv2-{os.getpid()}", work, 256)
    if not report.check("jackd: dummy backend started", server.running(),
                        tail(open(os.path.join(work, f"jackd-{server.name}.log")).read())):
        server.stop()
        return
    title = "jalv: start, presets, preset Ping Pong, repeats = 60, quit"
    vst.mark_trace(env, title)
    jenv = dict(env, JACK_DEFAULT_SERVER=server.name, JACK_NO_START_SERVER="1")
    uri = preset_uris.get(PRESET, "")
    script = [(1.5, "presets"), (0.4, f"preset {uri}"), (0.6, "controls"), (0.3, "repeats = 60"),
              (0.6, "controls"), (0.3, None)]
    proc = None
    try:
        proc = subprocess.Popen(["jalv", "-n", "orvel9", URI], env=jenv, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for delay, command in script:
            time.sleep(delay)
            if command and proc.poll() is None:
                proc.stdin.write(command + "\n")
                proc.stdin.flush()
        out, _ = proc.communicate(timeout=20)
        rc = proc.returncode
    except (OSError, subprocess.TimeoutExpired) as e:
        rc, out = -1, str(e)
        if proc:
            proc.kill()
            proc.wait()
    finally:
        server.stop()
    rows = vst.trace_rows(env["HOSTTRACE_LOG"], title)
    names = [r[4] for r in rows]
    runs = names.count("run")
    report.check("jalv: loads, activates, runs the plug-in in JACK periods, quits cleanly",
                 rc == 0 and "instantiate" in names and "activate" in names and runs >= 10
                 and names[-2:] == ["deactivate", "cleanup"] and set(block_sizes(rows)) == {256},
                 f"exit {rc}, calls {sorted(set(names))}, {runs} runs{tail(out)}",
                 f"{runs} runs of {sorted(block_sizes(rows))} frames")
    listed = re.findall(r"^(?:> )*(\S+) \((.+)\)$", out, re.M)
    report.check("jalv: lists the 16 presets", sorted(l for _, l in listed) == sorted(vst.PROGRAM_NAMES),
                 f"got {listed}")
    want = dict(programs)[PRESET][:]
    want[4] = 60.0
    shown = {}
    for sym, value in re.findall(r"(\w+) = ([-0-9.e+]+)", out):
        shown[sym] = float(value)
    held = last_controls(rows, list(range(9)))
    report.check("jalv: preset Ping Pong then repeats = 60 reach the plug-in's ports",
                 [shown.get(s) for s in SYMBOLS] == want and held == want,
                 f"jalv shows {[shown.get(s) for s in SYMBOLS]}, plug-in saw {held}, expected {want}")


# ---------------------------------------------------------------- Ardour

def lv2_ports_in_session(session_file):
    root = ET.parse(session_file).getroot()
    for proc in root.iter("Processor"):
        if proc.get("type") == "lv2" and proc.get("unique-id") == URI:
            node = proc.find("lv2")
            values = {p.get("symbol"): float(p.get("value")) for p in node.findall("Port")} if node is not None else {}
            return proc, node, values
    return None, None, {}


def check_ardour(report, env, render, vst_plugin, work):
    name = "lv2hosts"
    session_dir = os.path.join(work, name)
    env = vst.ardour_env(work) | {k: env[k] for k in env if k.startswith(("HOSTTRACE", "LV2_PATH"))}
    args = [session_dir, name, str(vst.TEMPO), URI, PRESET] + [f"{i}={v:g}" for i, v in LV2_SETTINGS]
    title = "ardour7-lua: create session, insert, preset, controls, save"
    vst.mark_trace(env, title)
    rc, out, err = vst.ardour_lua(os.path.join(HERE, "ardour_make_lv2_session.lua"), args, env)
    if not report.check("ardour: session with the LV2 plug-in built and saved",
                        rc == 0 and "saved" in out.splitlines(), f"exit {rc}{tail(out + err)}"):
        return
    plugin = vst.lines_with("plugin ", out)
    report.check("ardour: inserted plug-in shows name, maker, control count",
                 plugin == [f"{NAME}|{vst.VENDOR}|{9 + len(HOST_CONTROLS)}"], f"got {plugin}")
    presets = [p.split("|", 1)[1] for p in vst.lines_with("preset ", out)]
    report.check("ardour: preset list is the 16 factory programs",
                 sorted(presets) == sorted(vst.PROGRAM_NAMES), f"got {presets}")
    params = [p.split("|") for p in vst.lines_with("param ", out)]
    labels = [p[1] for p in params]
    values = [float(p[2]) for p in params]
    report.check("ardour: control labels", labels == vst.PARAM_NAMES + [c[1] for c in HOST_CONTROLS],
                 f"got {labels}")
    report.check("ardour: preset plus the four controls give the expected values",
                 values[:9] == PLAIN_AFTER, f"got {values}, expected {PLAIN_AFTER}")
    session_file = os.path.join(session_dir, name + ".ardour")
    proc, node, saved = lv2_ports_in_session(session_file)
    report.check("ardour: session file keeps every port value and the preset",
                 [saved.get(s) for s in SYMBOLS] == PLAIN_AFTER and node is not None
                 and node.get("last-preset-label") == PRESET,
                 f"ports {saved}, preset {node.get('last-preset-label') if node is not None else None}")

    left, right = vst.stimulus()
    audio_dir = os.path.join(session_dir, "interchange", name, "audiofiles")
    os.makedirs(audio_dir, exist_ok=True)
    write_wav(os.path.join(audio_dir, "stimulus%L.wav"), [left])
    write_wav(os.path.join(audio_dir, "stimulus%R.wav"), [right])
    stereo_in = os.path.join(work, "stimulus.wav")
    write_wav(stereo_in, [left, right])
    vst.add_region(session_file, "stimulus", vst.STIMULUS_FRAMES)

    title = "ardour7-lua: load session, read controls"
    vst.mark_trace(env, title)
    rc, out, err = vst.ardour_lua(os.path.join(HERE, "ardour_read_lv2_session.lua"),
                                  [session_dir, name, URI], env)
    if report.check("ardour: saved session opens again", rc == 0 and "closed" in out.splitlines(),
                    f"exit {rc}{tail(out + err)}"):
        back = [float(p.split("|")[2]) for p in vst.lines_with("param ", out)]
        report.check("ardour: every control value came back from the session, and the session "
                     "tempo is in the tempo port", back == PLAIN_AFTER + ARDOUR_HOST_VALUES,
                     f"expected {PLAIN_AFTER + ARDOUR_HOST_VALUES}, loaded {back}")

    exported = os.path.join(work, "ardour-lv2-export.wav")
    title = "ardour7-export: load session, render"
    vst.mark_trace(env, title)
    rc, out, err = run(["ardour7-export", "-b", "float", "-s", str(vst.RATE), "-o", exported,
                        session_dir, name], env=env, timeout=120)
    if not report.check("ardour: export renders the session", rc == 0 and os.path.exists(exported),
                        f"exit {rc}{tail(out + err)}"):
        return
    rows = vst.trace_rows(env["HOSTTRACE_LOG"], title)
    held = last_controls([r for r in rows if r[4] == "run"][:1],
                         list(range(9)) + list(range(FIRST_HOST_CONTROL, NUM_PORTS)))
    report.check("ardour: the reloaded plug-in runs its first block with every saved value and "
                 "the session tempo in the tempo port", held == PLAIN_AFTER + ARDOUR_HOST_VALUES,
                 f"expected {PLAIN_AFTER + ARDOUR_HOST_VALUES}, first run saw {held}")
    bpm = sorted({m for r in rows if r[4] == "run.atoms" for m in re.findall(r"bpm=([-0-9.e+]+)", r[5])})
    report.check("ardour: sends the session tempo as time:Position", bpm == [f"{vst.TEMPO:g}"],
                 f"bpm values sent: {bpm}")
    rate, ardour = read_wav(exported)
    if not report.check("ardour: export is stereo at the session rate", rate == vst.RATE and len(ardour) == 2,
                        f"rate {rate}, {len(ardour)} channels"):
        return
    click = vst.first_above(ardour[0], 0.1)
    offset = click - vst.CLICK_AT
    report.check("ardour: dry click at its place in the render (no added latency)", offset == 0,
                 f"click found at {click}, expected {vst.CLICK_AT}")
    delay = vst.DELAY_SAMPLES
    first = vst.peak_index(ardour[0], click + delay // 2, click + 3 * delay // 2)
    second = vst.peak_index(ardour[1], click + 3 * delay // 2, click + 5 * delay // 2)
    report.check("ardour: first echo, left, one beat (400 ms at 150 bpm) after the click",
                 first - click == delay, f"echo {first - click} samples after the click, expected {delay}")
    report.check("ardour: second echo, right, two beats after the click",
                 abs(second - click - 2 * delay) <= 1,
                 f"echo {second - click} samples after the click, expected {2 * delay}")

    sizes = block_sizes(rows)
    block = max(sizes, key=sizes.get) if sizes else 1024
    reference = os.path.join(work, "ardour-lv2-reference.wav")
    cmd = [render, "--program", str(vst.PROGRAM), "--tempo", str(vst.TEMPO), "--block", str(block),
           "--tail", "0", "--plugin", vst_plugin]
    for text in RENDER_SETTINGS:
        cmd += ["--set", text]
    rc, out, err = run(cmd + [stereo_in, reference], timeout=60)
    if not report.check("orvel9-render: same settings rendered", rc == 0, f"exit {rc}{tail(out + err)}"):
        return
    _, ref = read_wav(reference)
    end = min(len(ref[0]), len(ardour[0]) - offset)
    worst = [vst.max_diff(ardour[c], ref[c], offset, end) for c in range(2)]
    measured = ", ".join(
        f"{side} " + (f"differs by up to {w:.3g} (at sample {at})" if w > 0 else "identical")
        for side, (w, at) in zip(("left", "right"), worst)) + f" over {end} samples"
    report.check(f"ardour: LV2 render equals orvel9-render on the VST 2.4 plug-in within {vst.TOLERANCE:g}",
                 end > vst.STIMULUS_FRAMES // 2 and all(w <= vst.TOLERANCE for w, _ in worst),
                 measured, measured)
    check_ardour_trails(report, env, session_dir, name, audio_dir, ardour)


def enabled_runs(rows):
    """[transport frame, frames, enabled port value, row] of every run while
    the transport rolls, from the run lines and the time:Position each
    carries; a port value holds until a run line shows another."""
    runs, value = [], None
    for i, r in enumerate(rows):
        m = re.match(r"#\d+ frames=(\d+)", r[5])
        if r[4] == "run" and m:
            changed = re.search(r" controls .*\b15=([-0-9.e+naif]+)", r[5])
            value = float(changed.group(1)) if changed else value
            runs.append([None, int(m.group(1)), value, i])
        position = re.search(r"Position frame=(-?\d+) speed=1\b", r[5])
        if r[4] == "run.atoms" and position and runs:
            runs[-1][0] = int(position.group(1))
    return [r for r in runs if r[0] is not None]


def check_ardour_trails(report, env, session_dir, name, audio_dir, plain):
    """The session again, switched off half a beat after the click, before
    the first echo, by an automation lane on the port designated lv2:enabled
    (what Ardour writes when the user deactivates a plug-in that has one),
    and a second click half a beat after the second echo: the echoes of the
    first click ring out as in the render without the switch, and the
    second click passes at unity gain with no echo of its own."""
    switch = vst.CLICK_AT + vst.DELAY_SAMPLES // 2
    second = vst.CLICK_AT + 5 * vst.DELAY_SAMPLES // 2
    left, right = vst.stimulus()
    left[second], right[second] = vst.CLICK_LEFT, vst.CLICK_RIGHT
    write_wav(os.path.join(audio_dir, "stimulus%L.wav"), [left])
    write_wav(os.path.join(audio_dir, "stimulus%R.wav"), [right])
    rc, out, err = vst.ardour_lua(os.path.join(HERE, "ardour_bypass_lv2_session.lua"),
                                  [session_dir, name, URI, str(ENABLED_PORT), str(switch)], env)
    if not report.check("ardour: automation lane on the enabled port saved",
                        rc == 0 and "saved" in out.splitlines() and vst.lines_with("lane ", out) == ["2"],
                        f"exit {rc}{tail(out + err)}"):
        return
    report.check("ardour: deactivating the insert (enable false) writes 0 into the enabled port and "
                 "keeps the plug-in active; enable true writes 1",
                 vst.lines_with("enable ", out) == ["1|0|1|true"], f"got {vst.lines_with('enable ', out)}")

    exported = os.path.join(session_dir, "..", "ardour-lv2-trails.wav")
    title = "ardour7-export: render with the plug-in switched off mid-render"
    vst.mark_trace(env, title)
    rc, out, err = run(["ardour7-export", "-b", "float", "-s", str(vst.RATE), "-o", exported,
                        session_dir, name], env=env, timeout=120)
    if not report.check("ardour: export renders the session with the switch", rc == 0 and os.path.exists(exported),
                        f"exit {rc}{tail(out + err)}"):
        return
    rows = vst.trace_rows(env["HOSTTRACE_LOG"], title)
    runs = enabled_runs(rows)
    names = [r[4] for r in rows]
    first_off = next(((at, n) for at, n, v, _ in runs if v == 0.0), None)
    runs_at_switch = [n for at, n, v, _ in runs if at < switch <= at + n]
    on_before = all(v == 1.0 for at, n, v, _ in runs if first_off and at < first_off[0])
    off_after = all(v == 0.0 for at, n, v, _ in runs if first_off and at >= first_off[0])
    # (Ardour deactivates and activates the plug-in again once the export
    # has ended, as it locates back to the start.)
    rolling = range(runs[0][3], runs[-1][3]) if runs else range(0)
    stays_active = runs and not any(names[i] == "deactivate" for i in rolling)
    report.check("ardour: the enabled port is 1 up to the switch and 0 from the run that starts at it, "
                 "the plug-in stays active",
                 first_off is not None and first_off[0] == switch and on_before and off_after
                 and stays_active,
                 f"first run with 0: {first_off}, expected at frame {switch}; calls {sorted(set(names))}",
                 f"Ardour ends a run at the switch: runs of {runs_at_switch} frames up to frame {switch}, "
                 f"then {first_off[1] if first_off else '?'} frames with the port at 0")
    rate, trails = read_wav(exported)
    if not report.check("ardour: export with the switch is stereo at the session rate",
                        rate == vst.RATE and len(trails) == 2, f"rate {rate}, {len(trails)} channels"):
        return
    # The plain render plus the second click, dry at unity: the echoes of
    # the first click ring out after the switch at the level they had, and
    # nothing of the second click enters the lines.
    want = [list(plain[c]) for c in range(2)]
    want[0][second] += vst.CLICK_LEFT
    want[1][second] += vst.CLICK_RIGHT
    end = min(len(want[0]), len(trails[0]))
    worst = [vst.max_diff(trails[c], want[c], 0, end) for c in range(2)]
    delay = vst.DELAY_SAMPLES
    echo = max(abs(x) for x in trails[1][switch:second])
    report.check("ardour: switched off mid-render, the echoes ring out (the render without the switch, "
                 f"within {vst.TOLERANCE:g}) and a click while off passes dry with no echo",
                 end == len(plain[0]) and all(w <= vst.TOLERANCE for w, _ in worst),
                 f"differs by up to {worst} (value, frame)",
                 f"second echo (right, after the switch) peaks at {echo:.4g}")


# ---------------------------------------------------------------- call traces

def summarize(path):
    """The call log as readable text, as the VST 2.4 test writes it, with the
    frame positions of time:Position folded out of the repeats."""
    saved = vst.fold_calls

    def fold(rows):
        rows = [r[:5] + [re.sub(r" frame=\d+| barBeat=[-0-9.e+]+| bar=\d+| beat=[-0-9.e+]+", "", r[5])]
                + r[6:] for r in rows]
        return saved(rows)

    vst.fold_calls = fold
    try:
        return vst.summarize_trace(path)
    finally:
        vst.fold_calls = saved


def make_traced_bundle(bundle, shim, work):
    """A copy of the bundle on LV2_PATH with the tracing shim as its module."""
    module = bundle_module(bundle)
    lv2_dir = os.path.join(work, "lv2")
    traced = os.path.join(lv2_dir, os.path.basename(os.path.normpath(bundle)))
    os.makedirs(traced, exist_ok=True)
    for f in glob.glob(os.path.join(bundle, "*.ttl")):
        shutil.copy(f, traced)
    shutil.copy(shim, os.path.join(traced, module))
    return lv2_dir, os.path.join(os.path.abspath(bundle), module)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bundle", required=True, help="the built orvel9.lv2 folder")
    ap.add_argument("--vst", required=True, help="the built orvel9.so (VST 2.4)")
    ap.add_argument("--render", required=True, help="the built orvel9-render")
    ap.add_argument("--shim", required=True, help="lv2_trace_shim.so")
    ap.add_argument("--work", required=True, help="an empty folder for this run")
    a = ap.parse_args()

    work = os.path.abspath(a.work)
    trace = os.path.join(work, "lv2-host-calls.log")
    report = Report()
    started = time.monotonic()
    bundle = os.path.abspath(a.bundle)
    render, vst_plugin = os.path.abspath(a.render), os.path.abspath(a.vst)
    try:
        MODELS[:] = plugin_descriptor.model_names(vst_plugin)
        os.makedirs(work, exist_ok=True)
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        lv2_dir, module = make_traced_bundle(bundle, a.shim, work)
        # The hosts see the traced copy and the system's LV2 vocabularies, not
        # a bundle installed elsewhere; each sees its own home.
        os.environ.update(HOME=home, LV2_PATH=f"{lv2_dir}:/usr/lib/lv2", HOSTTRACE_PLUGIN=module,
                          HOSTTRACE_LOG=trace, HOSTTRACE_CONTROL_PORTS=",".join(map(str, list(range(9)) + list(range(FIRST_HOST_CONTROL, NUM_PORTS)))),
                          HOSTTRACE_AUDIO_PORTS="9,10,11,12", HOSTTRACE_ATOM_PORT="13")
        env = dict(os.environ)

        check_validate(report, bundle)
        check_lv2info(report, env, work)
        programs = vst_programs(render, vst_plugin)
        preset_uris = check_presets(report, bundle, programs)
        check_lv2apply(report, env, render, vst_plugin, work)
        check_lv2apply_tempo(report, env, work)
        check_lv2apply_bypassed(report, env, work)
        check_gstreamer(report, env, render, vst_plugin, work)
        check_ecasound(report, env, work)
        check_jalv(report, env, work, preset_uris, programs)
        check_ardour(report, env, render, vst_plugin, work)
    except Exception as e:  # a broken step is a failed check, never a silent stop
        report.check("lv2 hosts test ran to the end", False, f"{type(e).__name__}: {e}")

    summary = os.path.join(work, "lv2-host-calls.txt")
    text = summarize(trace)
    try:
        with open(summary, "w") as f:
            f.write(text)
    except OSError:
        pass
    if report.failed:
        print("host calls of this run:\n" + text[:20000])
    print(f"host call orders: {summary} (run.sh keeps the folder after a failure or with "
          f"HOSTS_KEEP=1); {time.monotonic() - started:.1f} s")
    print(f"lv2 hosts: {report.passed} passed, {report.failed} failed")
    return 0 if report.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
