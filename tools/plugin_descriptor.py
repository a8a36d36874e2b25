#!/usr/bin/env python3
"""The plug-in's JSON descriptor, asked of the built VST 2.4 library as a host
asks it: loaded in this process (so a library of this machine's build),
opened through VSTPluginMain, the descriptor taken with the vendor request
'KIvs' (type 1: the JSON text), the instance closed again.

As a module: descriptor(path) gives the parsed JSON, model_names(path) the
choices of the "model" parameter, in the order of their numbers. As a
command: prints the model names, one a line (or the whole JSON with --json).

Usage: plugin_descriptor.py [--json] build/native/orvel9.so
"""
import ctypes
import json
import sys

EFF_OPEN = 0
EFF_CLOSE = 1
EFF_VENDOR_SPECIFIC = 50
AUDIO_MASTER_VERSION = 1
DESCRIPTOR_REQUEST = 0x4B497673  # 'KIvs'
DESCRIPTOR_JSON = 1
EFFECT_MAGIC = 0x56737450  # 'VstP'

# intptr_t (*)(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt),
# the host's callback and the plug-in's dispatcher alike.
Callback = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                            ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_float)


class EffectHead(ctypes.Structure):
    """The first two fields of the effect record: all this reader needs."""
    _fields_ = [("magic", ctypes.c_int32), ("dispatcher", Callback)]


def _host(effect, opcode, index, value, ptr, opt):
    return 2400 if opcode == AUDIO_MASTER_VERSION else 0


def descriptor(path):
    """The descriptor of the plug-in at `path`, parsed; ValueError when it
    does not load or does not answer."""
    library = ctypes.CDLL(path)
    entry = library.VSTPluginMain
    entry.restype = ctypes.POINTER(EffectHead)
    entry.argtypes = [Callback]
    host = Callback(_host)  # kept alive while the instance lives
    effect = entry(host)
    if not effect or effect.contents.magic != EFFECT_MAGIC:
        raise ValueError(f"{path}: VSTPluginMain gave no effect")
    dispatch = effect.contents.dispatcher
    dispatch(effect, EFF_OPEN, 0, 0, None, 0.0)
    try:
        text = ctypes.c_char_p()
        length = dispatch(effect, EFF_VENDOR_SPECIFIC, DESCRIPTOR_REQUEST, DESCRIPTOR_JSON,
                          ctypes.byref(text), 0.0)
        if length <= 0 or not text:
            raise ValueError(f"{path}: no JSON descriptor")
        data = ctypes.string_at(text, length)
    finally:
        dispatch(effect, EFF_CLOSE, 0, 0, None, 0.0)
    return json.loads(data.decode("utf-8"))


def model_names(path):
    """The choices of the plug-in's "model" parameter, by number."""
    for param in descriptor(path)["params"]:
        if param["id"] == "model":
            return list(param["choices"])
    raise ValueError(f"{path}: no parameter \"model\" in the descriptor")


def main(args):
    whole = "--json" in args
    paths = [a for a in args if a != "--json"]
    if len(paths) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if whole:
        print(json.dumps(descriptor(paths[0]), indent=2))
    else:
        print("\n".join(model_names(paths[0])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
