#!/usr/bin/env python3
"""Writes the generated seeds of the file-format fuzz targets: documents that nest far deeper
than any real one and documents that repeat one part until they reach a reader's limits. They are
made at each run, so no large file lives in the repository.

    fuzz/seeds.py <folder>      writes <folder>/<target>/<seed>
"""
import io
import json
import struct
import sys
import zipfile
from pathlib import Path

MIB = 1 << 20
# Levels: the readers' bound, one past it, and far past it.
LEVELS = (128, 129, 10_000, 100_000)
VALUE = b'root\\app\\amp\\gain:{"value":5.0}\r\n'


def nested_array(levels):
    return b"[" * levels + b"1" + b"]" * levels


def nested_object(levels):
    return b'{"a":' * levels + b"1" + b"}" * levels


def stored_zip(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return out.getvalue()


def settings(body=b'{}'):
    return b'{"format":"brevado-backup","version":2,"pedal":{"model":"Quintavellor PRO"},"settings":' + body + b'}'


def bundle_manifest(values):
    return (b'{"format":"brevado-preset-bundle","version":1,"name":"Seed","values":' + values
            + b',"files":[]}')


def native_info(preset):
    return (b'{"applicationName":"Quintavellor PRO","preset":' + preset + b',"dependencies":[]}')


def wav(bits, code, frames, extra_chunks=b""):
    block = bits // 8
    fmt = struct.pack("<HHIIHH", code, 1, 48000, 48000 * block, block, bits)
    data = bytes(frames * block)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + extra_chunks
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def seeds():
    deep = {}
    for levels in LEVELS:
        deep[f"array{levels}"] = nested_array(levels)
        deep[f"object{levels}"] = nested_object(levels)

    yield "fuzz_json", {**deep, "repeated_numbers": b"[" + b"0," * (MIB // 2 - 2) + b"0]",
                        "repeated_members": b"{" + b",".join(b'"k%d":1' % i for i in range(60_000)) + b"}"}

    yield "fuzz_preset_manifest", {
        **{f"values_{k}": bundle_manifest(v) for k, v in deep.items()},
        "many_values": bundle_manifest(b"{" + b",".join(b'"root\\\\app\\\\x%d":1' % i for i in range(30_000)) + b"}"),
    }

    pst = {f"value_{k}": b'root\\app\\amp\\gain:{"value":' + v + b"}\r\n" for k, v in deep.items()}
    pst["many_lines"] = VALUE * (MIB // len(VALUE) - 1)
    pst["one_long_line"] = b'root\\app\\amp\\name:{"value":"' + b"x" * (MIB - 64) + b'"}\r\n'
    yield "fuzz_preset_text", pst

    archives = {
        "bundle_deep": stored_zip([("preset.json", bundle_manifest(nested_array(100_000)))]),
        "native_deep": stored_zip([("bdinfo.json", native_info(nested_object(10_000))), ("x.pst", VALUE)]),
        "loose_deep_line": stored_zip([("x.pst", pst["value_array100000"])]),
        "loose_256": stored_zip([(f"p{i:03}.pst", VALUE) for i in range(256)]),
        "loose_257": stored_zip([(f"p{i:03}.pst", VALUE) for i in range(257)]),
        "loose_with_models": stored_zip([("x.pst", VALUE)] + [(f"m{i}.nam", b"{}") for i in range(200)]),
    }
    yield "fuzz_preset_archive", archives
    yield "fuzz_preset_import", archives

    backups = {f"bare_{k}": settings(v) for k, v in deep.items()}
    backups.update({
        "zip_settings_deep": stored_zip([("settings.json", settings(nested_array(100_000)))]),
        "zip_preset_deep": stored_zip([("settings.json", settings()), ("presets/01 - A.pst", pst["value_object100000"])]),
        "zip_256_presets": stored_zip([("settings.json", settings())]
                                      + [(f"presets/{i:02} - P.pst", VALUE) for i in range(1, 257)]),
        "zip_5000_presets": stored_zip([("settings.json", settings())]
                                       + [(f"presets/{i} - P.pst", VALUE) for i in range(1, 5001)]),
        "many_settings": settings(b"{" + b",".join(b'"root\\\\settings\\\\x%d":%d' % (i, i) for i in range(30_000))
                                  + b"}"),
    })
    yield "fuzz_backup", backups

    container = b'{"version":"0.5.4","architecture":"ParametricOutputGain","config":{"layers":[{"channels":8}],' \
                b'"base_architecture":"WaveNet"},"weights":['
    yield "fuzz_pnam_fitting", {
        **{f"config_{k}": b'{"version":"0.5.4","architecture":"WaveNet","config":' + v + b',"weights":[0.1]}'
           for k, v in deep.items() if not k.endswith("100000")},
        "many_weights": container + b"0.0841," * (MIB // 8) + b"0.1]}",
    }

    tone = b'{"id":7,"title":"Seed tone","user":{"username":"seed"}}'
    model = b'{"id":%d,"name":"Model","model_url":"https://127.0.0.1/m%d.nam","size":"1"}'
    yield "fuzz_tone3000", {
        "tone": tone,
        "page_of_models": b'{"id":7,"title":"T","data":[' + b",".join(model % (i, i) for i in range(3000)) + b"]}",
        **{f"tone_{k}": b'{"id":7,"title":' + v + b"}" for k, v in deep.items()},
        **{f"models_{k}": b'{"id":7,"data":[' + v + b"]}" for k, v in deep.items()},
    }

    yield "fuzz_wav_ir", {
        "pcm16": wav(16, 1, 2048),
        "pcm24": wav(24, 1, 2048),
        "float32": wav(32, 3, 2048),
        "many_chunks": wav(16, 1, 16, (b"junk" + struct.pack("<I", 4) + b"abcd") * 20_000),
        "long_response": wav(32, 3, MIB // 4 - 16),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = Path(sys.argv[1])
    for target, files in seeds():
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            if len(data) > MIB:
                sys.exit(f"seed {target}/{name} is larger than 1 MiB")
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
