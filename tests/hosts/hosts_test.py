#!/usr/bin/env python3
"""Real-host tests of orvel9.so.

Three Linux hosts load the plug-in headless:
  - the plug-in scanners of Qtractor, MusE and Ardour, whose reports are checked
    fact by fact against the plug-in's identity;
  - an Ardour session (ardour7-lua, dummy audio backend) with the plug-in on a
    stereo track, a factory program chosen and knobs turned, saved, rendered
    with ardour7-export, compared with the same settings rendered by
    orvel9-render, and opened again to see that the state came back.

Every host loads the plug-in through trace_shim.so (built by run.sh) under the
name orvel9.so, so each run leaves a log of the calls between host and
plug-in; the summary of the call orders is written to WORK/host-calls.txt.

Usage: hosts_test.py --plugin orvel9.so --render orvel9-render --shim shim.so --work DIR
Prints one line per check and, last, "hosts: N passed, M failed".
"""
import argparse
import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))

# What the plug-in is, as a host should see it.
NAME = "ORVEL-9"
VENDOR = "KAROS77"
UNIQUE_ID = 0x576E346B  # 'Wn4k'
VERSION = 1000
PARAM_NAMES = ["Model", "Sync", "Division", "Time", "Repeats", "Tweak", "Tweez", "Mix", "Output"]
PARAM_IDS = ["model", "sync", "div", "time", "repeats", "tweak", "tweez", "mix", "output"]
# Integer ranges of the three choice parameters (index: (min, max)).
CHOICE_RANGES = {0: (0, 14), 1: (0, 1), 2: (0, 16)}
PROGRAM_NAMES = ["Tape Echo", "Tube Slap", "Space Heads", "Sweep Dream", "Warm Analog",
                 "Chorus Echo", "Crunch Echo", "Clean Digital", "Dotted Eighth",
                 "Clean Chorus Echo", "Dual Taps", "Ping Pong", "Octave Up Echoes",
                 "Reverse Wash", "Ducked Echo", "Swell Echo"]

# The Ardour scenario: "Ping Pong" (program 11: Ping Pong model, 1/4 note, so
# 1 beat) at 150 bpm, then repeats 60 %, tweak (stereo width) 80 %, mix 50 %
# and output -3 dB, set as normalized host values. The same settings in the
# plug-in's own units for orvel9-render, and the plain values every
# parameter must then hold.
RATE = 48000
TEMPO = 150.0
PROGRAM = 11
SETTINGS = [(4, 0.6, "repeats=60"), (5, 0.8, "tweak=80"), (7, 0.5, "mix=50"), (8, 0.5, "output=-3")]
PLAIN_AFTER = [10, 1, 10, 380, 60, 80, 60, 50, -3]
DELAY_SAMPLES = round(1.0 * 60.0 / TEMPO * RATE)  # one beat: 19200
# Stimulus: one click per channel, left louder than right so that swapped
# channels show, then silence long enough for five echoes.
CLICK_AT = 4800
CLICK_LEFT, CLICK_RIGHT = 0.5, 0.25
STIMULUS_FRAMES = CLICK_AT + 5 * DELAY_SAMPLES + RATE // 2
# Ardour and orvel9-render run the same plug-in code on the same float
# values at the same rate and tempo; the track fader, the stereo panner at its
# centre and the master bus are unity gains, so they agree to within float
# rounding of a gain stage. 1e-6 (-120 dBFS) allows that rounding and nothing
# audible; a wrong parameter, tempo, channel order or a restart of the delay
# memory moves samples by 1e-3 or more.
TOLERANCE = 1e-6

SC_PER_SAMPLE = 282240000 // RATE  # Ardour's superclock ticks per sample


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail="", info=""):
        """info is printed under a pass too (a measured value worth seeing)."""
        if ok:
            self.passed += 1
            print(f"PASS {name}" + (f" ({info})" if info else ""))
        else:
            self.failed += 1
            print(f"FAIL {name}" + (f": {detail}" if detail else ""))
        sys.stdout.flush()
        return ok


def run(cmd, env=None, timeout=60, stdin=None):
    """Runs a host tool; never raises. Returns (returncode, stdout, stderr)."""
    try:
        p = subprocess.run(cmd, env=env, input=stdin if stdin is not None else "",
                           capture_output=True, text=True, timeout=timeout, errors="replace")
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        return -999, out, f"timed out after {timeout} s"
    except OSError as e:
        return -998, "", str(e)


def tail(text, lines=12):
    return "\n    " + "\n    ".join(text.strip().splitlines()[-lines:]) if text.strip() else ""


# ---------------------------------------------------------------- WAV files

def write_wav(path, channels, rate=RATE):
    """32-bit float WAV, channels = list of equal-length sample lists."""
    n = len(channels[0])
    data = bytearray()
    frame = struct.Struct("<" + "f" * len(channels))
    for i in range(n):
        data += frame.pack(*(c[i] for c in channels))
    fmt = struct.pack("<HHIIHH", 3, len(channels), rate, rate * 4 * len(channels),
                      4 * len(channels), 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """Returns (rate, [channel sample lists]) of a PCM or float WAV."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] not in (b"RIFF", b"RF64") or blob[8:12] != b"WAVE":
        raise ValueError(f"{path} is not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        cid, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = body
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise ValueError(f"{path} has no fmt or data chunk")
    tag, nch, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:
        tag = struct.unpack("<H", fmt[24:26])[0]
    width = bits // 8
    frames = len(data) // (width * nch)
    if tag == 3 and bits == 32:
        flat = struct.unpack(f"<{frames * nch}f", data[:frames * nch * 4])
    elif tag == 1 and bits in (16, 32):
        code = "h" if bits == 16 else "i"
        scale = float(1 << (bits - 1))
        flat = [v / scale for v in struct.unpack(f"<{frames * nch}{code}", data[:frames * nch * width])]
    elif tag == 1 and bits == 24:
        flat = []
        for i in range(frames * nch):
            b = data[3 * i:3 * i + 3]
            flat.append(int.from_bytes(b, "little", signed=True) / 8388608.0)
    else:
        raise ValueError(f"{path}: unsupported WAV format {tag}/{bits}")
    return rate, [list(flat[c::nch]) for c in range(nch)]


def stimulus():
    left = [0.0] * STIMULUS_FRAMES
    right = [0.0] * STIMULUS_FRAMES
    left[CLICK_AT] = CLICK_LEFT
    right[CLICK_AT] = CLICK_RIGHT
    return left, right


# ---------------------------------------------------------------- scanners

def compare_facts(facts):
    """facts: list of (what, expected, got); returns the mismatches as text."""
    bad = [f"{what}: expected {exp!r}, got {got!r}" for what, exp, got in facts if exp != got]
    return "; ".join(bad)


def check_qtractor(report, shim_path, scanner):
    # The scan helper reads "TYPE:path" lines on standard input and prints one
    # line per plug-in found: VST|name|audio in:out|MIDI in:out|
    # parameters in:out|flags|path|index|unique id.
    rc, out, err = run([scanner], stdin=f"VST:{shim_path}\n", timeout=30)
    lines = [l for l in out.splitlines() if l.startswith("VST|")]
    if not report.check("qtractor: scan finds one plug-in", rc == 0 and len(lines) == 1,
                        f"exit {rc}, output {out.strip()!r}{tail(err)}"):
        return
    f = lines[0].split("|")
    flags = set(f[5].split(",")) if len(f) > 5 else set()
    facts = [
        ("field count", 9, len(f)),
        ("name", NAME, f[1]),
        ("audio in:out", "2:2", f[2]),
        ("MIDI in:out (no MIDI)", "0:0", f[3]),
        ("parameters in:out", f"{len(PARAM_NAMES)}:0", f[4]),
        ("editor (GUI flag)", False, "GUI" in flags),
        ("state in a chunk (EXT flag)", True, "EXT" in flags),
        ("real-time (RT flag)", True, "RT" in flags),
        ("path", shim_path, f[6] if len(f) > 6 else None),
        ("index", "0", f[7] if len(f) > 7 else None),
        ("unique id", f"0x{UNIQUE_ID:08x}", f[8].lower() if len(f) > 8 else None),
    ]
    bad = compare_facts(facts)
    report.check("qtractor: reported identity matches", not bad, bad)


def check_muse(report, shim_path, work):
    # muse_plugin_scan -t 16 (Linux VST) -p (with ports) writes an XML
    # description into an existing output file.
    out_file = os.path.join(work, "muse-scan.xml")
    open(out_file, "w").close()
    rc, out, err = run(["muse_plugin_scan", "-t", "16", "-f", shim_path, "-o", out_file, "-p"],
                       timeout=30)
    try:
        root = ET.parse(out_file).getroot()
        plugins = root.findall("plugin")
    except ET.ParseError as e:
        plugins, err = [], f"{err}\nunreadable XML: {e}"
    if not report.check("muse: scan finds one plug-in", rc == 0 and len(plugins) == 1,
                        f"exit {rc}{tail(out + err)}"):
        return
    p = plugins[0]
    text = lambda tag: (p.findtext(tag) or "").strip()
    ports = p.findall("port")
    # Port types as MusE writes them: 9 audio input, 17 audio output,
    # 10 control input.
    audio_in = [q for q in ports if q.get("type") == "9"]
    audio_out = [q for q in ports if q.get("type") == "17"]
    controls = [q for q in ports if q.get("type") == "10"]
    facts = [
        ("file", shim_path, p.get("file")),
        ("label", NAME, p.get("label")),
        ("type (Linux VST)", "16", text("type")),
        ("class (effect, no MIDI input)", "1", text("class")),
        ("uniqueID", str(UNIQUE_ID), text("uniqueID")),
        ("name", NAME, text("name")),
        ("maker", VENDOR, text("maker")),
        ("VST version", "2400", text("apiVersionMajor")),
        ("plug-in version", str(VERSION), text("pluginVersionMinor")),
        # bit 0: editor, bit 1: state in chunks
        ("plug-in flags (chunks, no editor)", "2", text("pluginFlags")),
        # one bit per capability MusE asks; only receiveVstTimeInfo (bit 5)
        ("capabilities (receiveVstTimeInfo only)", "32", text("vstPluginFlags")),
        ("inports", "2", text("inports")),
        ("outports", "2", text("outports")),
        ("ctlInports", str(len(PARAM_NAMES)), text("ctlInports")),
        ("ctlOutports", "", text("ctlOutports")),
        ("portCount", str(4 + len(PARAM_NAMES)), text("portCount")),
        ("audio input ports", 2, len(audio_in)),
        ("audio output ports", 2, len(audio_out)),
        ("control names", PARAM_NAMES, [q.get("name") for q in controls]),
    ]
    for index, (lo, hi) in CHOICE_RANGES.items():
        q = controls[index] if index < len(controls) else None
        got = (q.findtext("min"), q.findtext("max"), q.findtext("step")) if q is not None else None
        facts.append((f"{PARAM_NAMES[index]} integer range", (str(lo), str(hi), "1"), got))
    for index in range(len(PARAM_NAMES)):
        if index in CHOICE_RANGES or index >= len(controls):
            continue
        facts.append((f"{PARAM_NAMES[index]} without integer range", None,
                      controls[index].findtext("min")))
    bad = compare_facts(facts)
    report.check("muse: reported identity matches", not bad, bad)


def ardour_env(work):
    """Fresh Ardour settings and caches for this run, the dummy backend shown."""
    config = os.path.join(work, "ardour-config")
    cache = os.path.join(work, "ardour-cache")
    os.makedirs(os.path.join(config, "ardour7"), exist_ok=True)
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(config, "ardour7", "config"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                '    <Option name="hide-dummy-backend" value="0"/>\n  </Config>\n</Ardour>\n')
    env = dict(os.environ)
    env.update(XDG_CONFIG_HOME=config, XDG_CACHE_HOME=cache)
    return env


def check_ardour_scan(report, shim_path, env):
    # ardour-vst-scanner is the helper Ardour runs for each new VST2 file; it
    # writes what it found to a cache file that Ardour reads on start-up.
    scanner = "/usr/lib/ardour7/ardour-vst-scanner"
    scan_env = dict(env)
    scan_env["LD_LIBRARY_PATH"] = "/usr/lib/ardour7"
    rc, out, err = run([scanner, "-f", shim_path], env=scan_env, timeout=60)
    cache_dir = os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst")
    files = sorted(os.listdir(cache_dir)) if os.path.isdir(cache_dir) else []
    if not report.check("ardour: scan writes one cache file", rc == 0 and len(files) == 1,
                        f"exit {rc}, cache {files}{tail(out + err)}"):
        return False
    root = ET.parse(os.path.join(cache_dir, files[0])).getroot()
    infos = root.findall("VST2Info")
    info = infos[0].attrib if len(infos) == 1 else {}
    facts = [
        ("plug-ins in the file", 1, len(infos)),
        ("binary", shim_path, root.get("binary")),
        ("id", str(UNIQUE_ID), info.get("id")),
        ("name", NAME, info.get("name")),
        ("creator", VENDOR, info.get("creator")),
        ("category", "Effect", info.get("category")),
        ("n_inputs", "2", info.get("n_inputs")),
        ("n_outputs", "2", info.get("n_outputs")),
        ("n_midi_inputs", "0", info.get("n_midi_inputs")),
        ("n_midi_outputs", "0", info.get("n_midi_outputs")),
        ("is_instrument", "0", info.get("is_instrument")),
        ("can_process_replace", "1", info.get("can_process_replace")),
        ("has_editor", "0", info.get("has_editor")),
    ]
    bad = compare_facts(facts)
    return report.check("ardour: cached identity matches", not bad, bad)


# ---------------------------------------------------------------- Ardour session

def lines_with(prefix, text):
    return [l[len(prefix):] for l in text.splitlines() if l.startswith(prefix)]


def ardour_lua(script, args, env, timeout=90):
    return run(["ardour7-lua", os.path.join(HERE, script)] + args, env=env, timeout=timeout)


def add_region(session_file, name, frames):
    """Puts the stimulus on the track as one stereo region from 0 and sets the
    session range to it, writing the same elements Ardour writes for a
    recorded take (Ardour 7's session tools have no import call)."""
    tree = ET.parse(session_file)
    root = tree.getroot()
    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    length = f"a{frames * SC_PER_SAMPLE}@a0"
    sources = root.find("Sources")
    src = []
    for channel in ("L", "R"):
        sid = new_id()
        src.append(sid)
        ET.SubElement(sources, "Source", {
            "name": f"{name}%{channel}.wav", "type": "audio", "flags": "", "id": sid,
            "natural-position": "a0", "channel": "0", "origin": "", "gain": "1"})
    common = {"muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "import": "0",
              "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0",
              "hidden": "0", "position-locked": "0", "valid-transients": "0", "start": "a0",
              "length": length, "sync-position": "a0", "ancestral-start": "a0",
              "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
              "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
              "default-fade-out": "0", "fade-in-active": "1", "fade-out-active": "1",
              "scale-amplitude": "1", "type": "audio", "first-edit": "nothing",
              "source-0": src[0], "source-1": src[1], "master-source-0": src[0],
              "master-source-1": src[1], "channels": "2"}
    whole = dict(common, name=name, automatic="1", id=new_id())
    whole["whole-file"] = "1"
    ET.SubElement(root.find("Regions"), "Region", whole)
    playlists = root.find("Playlists").findall("Playlist")
    if len(playlists) != 1:
        raise ValueError(f"expected one playlist, found {len(playlists)}")
    used = dict(common, name=f"{name}.1", automatic="0", id=new_id())
    used["whole-file"] = "0"
    ET.SubElement(playlists[0], "Region", used)
    locations = root.find("Locations")
    ET.SubElement(locations, "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": f"a{frames * SC_PER_SAMPLE}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    root.set("id-counter", str(next_id + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def read_chunk(session_file):
    """The state chunk Ardour stored for the plug-in: (program attr, bytes)."""
    root = ET.parse(session_file).getroot()
    for proc in root.iter("Processor"):
        if proc.get("type") == "lxvst" and proc.get("unique-id") == str(UNIQUE_ID):
            chunk = proc.find("lxvst/chunk")
            if chunk is not None and chunk.text:
                return chunk.get("program"), base64.b64decode(chunk.text)
    return None, b""


def parse_chunk(data):
    """Parameter records of a state chunk: [(id, plain, normalized)]; raises
    ValueError when the bytes are not a complete chunk."""
    if data[:4] != b"KIVP":
        raise ValueError("no KIVP magic")
    version, count = struct.unpack("<II", data[4:12])
    pos, out = 12, []
    for _ in range(count):
        n = data[pos]
        pid = data[pos + 1:pos + 1 + n].decode()
        pos += 1 + n
        plain, = struct.unpack("<f", data[pos:pos + 4])
        pos += 4
        norm = None
        if version >= 2:
            norm, = struct.unpack("<f", data[pos:pos + 4])
            pos += 4
        out.append((pid, plain, norm))
    extra, = struct.unpack("<I", data[pos:pos + 4])
    if pos + 4 + extra != len(data):
        raise ValueError(f"{len(data) - pos - 4 - extra} bytes left over")
    return out


def first_above(samples, level, start=0):
    for i in range(start, len(samples)):
        if abs(samples[i]) > level:
            return i
    return -1


def peak_index(samples, lo, hi):
    lo, hi = max(lo, 0), min(hi, len(samples))
    best, at = -1.0, -1
    for i in range(lo, hi):
        if abs(samples[i]) > best:
            best, at = abs(samples[i]), i
    return at


def max_diff(a, b, offset, end):
    """Largest |a[i + offset] - b[i]| for i < end, and where it is."""
    worst, at = 0.0, -1
    for i in range(end):
        j = i + offset
        x = a[j] if 0 <= j < len(a) else 0.0
        d = abs(x - b[i])
        if d > worst:
            worst, at = d, i
    return worst, at


def check_ardour_session(report, shim_path, real_plugin, render, work, env):
    name = "hosts"
    # Ardour names the session's media folder after the session folder.
    session_dir = os.path.join(work, name)
    env = dict(env)
    env["LXVST_PATH"] = os.path.dirname(shim_path)

    # 1. Build the session as a user would.
    args = [session_dir, name, str(TEMPO), str(PROGRAM)] + [f"{i}={v}" for i, v, _ in SETTINGS]
    mark_trace(env, "ardour7-lua: create session, insert, program, parameters, save")
    rc, out, err = ardour_lua("ardour_make_session.lua", args, env)
    saved = "saved" in out.splitlines()
    if not report.check("ardour: session with the plug-in built and saved", rc == 0 and saved,
                        f"exit {rc}{tail(out + err)}"):
        return
    plugin = lines_with("plugin ", out)
    report.check("ardour: inserted plug-in shows name, maker, parameter count",
                 plugin == [f"{NAME}|{VENDOR}|{len(PARAM_NAMES)}"], f"got {plugin}")
    presets = lines_with("preset ", out)
    want = [f"VST:{UNIQUE_ID}:{i:04d}|{i} - {n}" for i, n in enumerate(PROGRAM_NAMES)]
    report.check("ardour: preset list is the 16 factory programs", presets == want,
                 f"got {presets}")
    params = [l.split("|") for l in lines_with("param ", out)]
    labels = [p[1] for p in params]
    report.check("ardour: parameter labels", labels == PARAM_NAMES, f"got {labels}")
    set_values = [p[2] for p in params]

    session_file = os.path.join(session_dir, name + ".ardour")
    program, chunk = read_chunk(session_file)
    try:
        records = parse_chunk(chunk)
        plain = [round(r[1], 3) for r in records]
        ids = [r[0] for r in records]
        detail = f"ids {ids}, plain {plain}, program {program}"
        # Ardour keeps the plug-in's current program (effGetProgram) beside
        # the chunk and selects it before loading the chunk.
        ok = ids == PARAM_IDS and plain == [float(v) for v in PLAIN_AFTER] and program == str(PROGRAM)
    except (ValueError, IndexError, struct.error) as e:
        ok, detail = False, f"{len(chunk)} bytes: {e}"
    report.check("ardour: saved chunk holds the program plus the knob changes", ok, detail)

    # 2. Put the test signal on the track as a region.
    left, right = stimulus()
    audio_dir = os.path.join(session_dir, "interchange", name, "audiofiles")
    os.makedirs(audio_dir, exist_ok=True)
    write_wav(os.path.join(audio_dir, "stimulus%L.wav"), [left])
    write_wav(os.path.join(audio_dir, "stimulus%R.wav"), [right])
    stereo_in = os.path.join(work, "stimulus.wav")
    write_wav(stereo_in, [left, right])
    add_region(session_file, "stimulus", STIMULUS_FRAMES)

    # 3. Open it again: the region is there and every parameter came back.
    title = "ardour7-lua: load session, read parameters"
    mark_trace(env, title)
    rc, out, err = ardour_lua("ardour_read_session.lua", [session_dir, name], env)
    if report.check("ardour: saved session opens again", rc == 0 and "closed" in out.splitlines(),
                    f"exit {rc}{tail(out + err)}"):
        tracks = lines_with("track ", out)
        report.check("ardour: the track holds the stimulus region",
                     tracks == [f"Echo|1|{STIMULUS_FRAMES}"], f"got {tracks}")
        back = [p.split("|")[2] for p in lines_with("param ", out)]
        report.check("ardour: every parameter value came back from the session",
                     back == set_values, f"saved {set_values}, loaded {back}")
        # Ardour's own controls could show cached values: the plug-in's last
        # getParameter answers in that run are what the plug-in really holds.
        answers = {}
        for r in trace_rows(env["HOSTTRACE_LOG"], title):
            m = re.match(r"index=(\d+) -> (\S+)$", r[5])
            if r[4] == "getParameter" and m:
                answers[int(m.group(1))] = m.group(2)
        held = [answers.get(i) for i in range(len(PARAM_NAMES))]
        report.check("ardour: the reopened plug-in itself holds every saved value",
                     held == set_values, f"saved {set_values}, plug-in answers {held}")

    # 4. Render the session with Ardour's export tool.
    exported = os.path.join(work, "ardour-export.wav")
    mark_trace(env, "ardour7-export: load session, render")
    rc, out, err = run(["ardour7-export", "-b", "float", "-s", str(RATE), "-o", exported,
                        session_dir, name], env=env, timeout=120)
    if not report.check("ardour: export renders the session", rc == 0 and os.path.exists(exported),
                        f"exit {rc}{tail(out + err)}"):
        return
    rate, ardour = read_wav(exported)
    report.check("ardour: export is stereo at the session rate",
                 rate == RATE and len(ardour) == 2, f"rate {rate}, {len(ardour)} channels")
    if len(ardour) != 2:
        return

    # Ardour reports no latency for the plug-in, so the click should sit where
    # the region has it; the measured offset aligns the two renders anyway.
    click = first_above(ardour[0], 0.1)
    offset = click - CLICK_AT
    report.check("ardour: dry click at its place in the render (no added latency)", offset == 0,
                 f"click found at {click}, expected {CLICK_AT}")

    # 5. The echoes of the program at the session tempo: one beat at 150 bpm
    # is 400 ms. Ping Pong sends the first echo left, the second right.
    first = peak_index(ardour[0], click + DELAY_SAMPLES // 2, click + 3 * DELAY_SAMPLES // 2)
    second = peak_index(ardour[1], click + 3 * DELAY_SAMPLES // 2, click + 5 * DELAY_SAMPLES // 2)
    report.check("ardour: first echo, left, one beat (400 ms at 150 bpm) after the click",
                 first - click == DELAY_SAMPLES,
                 f"echo {first - click} samples after the click, expected {DELAY_SAMPLES}")
    report.check("ardour: second echo, right, two beats after the click",
                 abs(second - click - 2 * DELAY_SAMPLES) <= 1,
                 f"echo {second - click} samples after the click, expected {2 * DELAY_SAMPLES}")

    # 6. The same settings through the project's own host.
    reference = os.path.join(work, "reference.wav")
    cmd = [render, "--program", str(PROGRAM), "--tempo", str(TEMPO), "--block", "1024",
           "--tail", "0", "--plugin", real_plugin]
    for _, _, text in SETTINGS:
        cmd += ["--set", text]
    rc, out, err = run(cmd + [stereo_in, reference], timeout=60)
    if not report.check("orvel9-render: same settings rendered", rc == 0, f"exit {rc}{tail(out + err)}"):
        return
    _, ref = read_wav(reference)
    end = min(len(ref[0]), len(ardour[0]) - offset)
    worst = [max_diff(ardour[c], ref[c], offset, end) for c in range(2)]
    measured = ", ".join(
        f"{side} " + (f"differs by up to {w:.3g} (at sample {at})" if w > 0 else "identical")
        for side, (w, at) in zip(("left", "right"), worst)) + f" over {end} samples"
    report.check(f"ardour: render equals orvel9-render within {TOLERANCE:g} (both channels)",
                 end > STIMULUS_FRAMES // 2 and all(w <= TOLERANCE for w, _ in worst),
                 measured, measured)

    # 7. The chunk Ardour keeps restores the whole sound in another host.
    state = os.path.join(work, "ardour-chunk.bin")
    with open(state, "wb") as f:
        f.write(chunk)
    from_chunk = os.path.join(work, "from-chunk.wav")
    cmd = [render, "--state-in", state, "--tempo", str(TEMPO), "--block", "1024", "--tail", "0",
           "--plugin", real_plugin, stereo_in, from_chunk]
    rc, out, err = run(cmd, timeout=60)
    if report.check("orvel9-render: accepts the chunk Ardour saved", rc == 0,
                    f"exit {rc}{tail(out + err)}"):
        _, again = read_wav(from_chunk)
        report.check("orvel9-render: Ardour's chunk renders the same samples as the settings",
                     again == ref, "renders differ")


# ---------------------------------------------------------------- call traces

def mark_trace(env, title):
    """Starts a new section of the call log."""
    path = env.get("HOSTTRACE_LOG") or os.environ.get("HOSTTRACE_LOG")
    if path:
        with open(path, "a") as f:
            f.write(f"== {title}\n")


def trace_rows(path, title):
    """The logged calls of one section, in the order they started."""
    rows, inside = [], False
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("== "):
                inside = line[3:] == title
            elif inside:
                parts = line.split("\t")
                if len(parts) >= 6:
                    rows.append(parts)
    return sorted(rows, key=lambda r: (r[0], int(r[2])))


def summarize_trace(path):
    """The call log as readable text: per section, per process, the calls in
    the order they started, with repeated runs of one to four calls (a
    processReplacing with its time request, say) folded into one group."""
    if not os.path.exists(path):
        return "no call log\n"
    sections, current = [], None
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("== "):
                current = (line[3:], [])
                sections.append(current)
                continue
            parts = line.split("\t")
            if len(parts) < 6:
                continue
            if current is None:
                current = ("(no title)", [])
                sections.append(current)
            current[1].append(parts)
    out = []
    for title, rows in sections:
        out.append(f"== {title}")
        pids = []
        for r in rows:
            if r[0] not in pids:
                pids.append(r[0])
        for pid in pids:
            mine = sorted((r for r in rows if r[0] == pid), key=lambda r: int(r[2]))
            threads = sorted({r[1] for r in mine}, key=lambda t: int(t[1:]))
            out.append(f"-- process {pid}, threads {', '.join(threads)}")
            out += fold_calls(mine)
    return "\n".join(out) + "\n"


def fold_calls(rows):
    # Positions move on every block: fold on the call, not on those numbers.
    keys = [(r[1], r[3], r[4], re.sub(r"samplePos=\d+ |ppq=[-0-9.e+]+ ", "", r[5])) for r in rows]
    lines, i = [], 0
    while i < len(rows):
        period, repeats = 1, 1
        for p in range(1, 5):
            n = 1
            while keys[i + n * p:i + (n + 1) * p] == keys[i:i + p]:
                n += 1
            if n > 1 and p * n > period * repeats:
                period, repeats = p, n
        for k, r in enumerate(rows[i:i + period]):
            mark = f"  [x{repeats}]" if repeats > 1 and k == 0 else ("  [  ]" if repeats > 1 else "")
            lines.append(f"{r[1]:>3} {r[3]:4} {r[4]} {keys[i + k][3]}{mark}")
        i += period * repeats
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--plugin", required=True, help="the built orvel9.so")
    ap.add_argument("--render", required=True, help="the built orvel9-render")
    ap.add_argument("--shim", required=True, help="trace_shim.so")
    ap.add_argument("--work", required=True, help="an empty folder for this run")
    a = ap.parse_args()

    work = os.path.abspath(a.work)
    trace = os.path.join(work, "host-calls.log")
    report = Report()
    started = time.monotonic()
    try:
        os.makedirs(work, exist_ok=True)
        # The hosts load the shim as ".../plugin/orvel9.so"; it loads the real one.
        plugin_dir = os.path.join(work, "plugin")
        os.makedirs(plugin_dir, exist_ok=True)
        shim_path = os.path.join(plugin_dir, "orvel9.so")
        shutil.copy(a.shim, shim_path)
        # Ardour takes a scan cache written within the second of the plug-in's
        # modification time for stale and then does not offer the plug-in, so
        # the copy is dated a few seconds back.
        stamp = int(time.time()) - 5
        os.utime(shim_path, (stamp, stamp))
        # Every host of this run sees its own home, settings and caches.
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        os.environ.update(HOME=home, HOSTTRACE_PLUGIN=os.path.abspath(a.plugin), HOSTTRACE_LOG=trace)

        env = ardour_env(work)
        mark_trace(env, "qtractor_plugin_scan")
        check_qtractor(report, shim_path, qtractor_scanner())
        mark_trace(env, "muse_plugin_scan")
        check_muse(report, shim_path, work)
        mark_trace(env, "ardour-vst-scanner")
        if check_ardour_scan(report, shim_path, env):
            check_ardour_session(report, shim_path, os.path.abspath(a.plugin),
                                 os.path.abspath(a.render), work, env)
    except Exception as e:  # a broken step is a failed check, never a silent stop
        report.check("hosts test ran to the end", False, f"{type(e).__name__}: {e}")

    summary = os.path.join(work, "host-calls.txt")
    text = summarize_trace(trace)
    try:
        with open(summary, "w") as f:
            f.write(text)
    except OSError:
        pass
    if report.failed:
        print("host calls of this run:\n" + text)
    print(f"host call orders: {summary} (run.sh keeps the folder after a failure or with "
          f"HOSTS_KEEP=1); {time.monotonic() - started:.1f} s")
    print(f"hosts: {report.passed} passed, {report.failed} failed")
    return 0 if report.failed == 0 else 1


def qtractor_scanner():
    for lib in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib/arm-linux-gnueabihf", "/usr/lib"):
        path = os.path.join(lib, "qtractor", "qtractor_plugin_scan")
        if os.access(path, os.X_OK):
            return path
    return "qtractor_plugin_scan"


if __name__ == "__main__":
    sys.exit(main())
