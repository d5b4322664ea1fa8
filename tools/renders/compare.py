#!/usr/bin/python3
"""Compares two render sets sample by sample.

    compare.py <reference-dir> <candidate-dir> [--limit-db -100]

For every render in the reference set (files named <clip>-<rate>-q<quality>-p<program>.wav) the
candidate must hold a file of the same name, length and channel count. Per render it finds the
largest absolute sample difference, in dB of full scale, and whether the two are bit-identical;
it prints one line per set of renders (clip, rate, quality mode) with the largest difference and
the count of bit-identical renders, then the overall figures. Exits 1 when a render is missing,
differs in shape, or differs by more than the limit (default -100 dBFS).
"""
import argparse
import math
import pathlib
import re
import sys

import numpy as np
from scipy.io import wavfile

NAME = re.compile(r"^(?P<clip>[a-z]+)-(?P<rate>\d+)-q(?P<quality>\d)-p(?P<program>\d+)\.wav$")


def db(x):
    return -math.inf if x == 0.0 else 20.0 * math.log10(x)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("reference")
    parser.add_argument("candidate")
    parser.add_argument("--limit-db", type=float, default=-100.0)
    args = parser.parse_args()

    reference = pathlib.Path(args.reference)
    candidate = pathlib.Path(args.candidate)
    groups = {}
    failures = []
    for path in sorted(reference.glob("*.wav")):
        match = NAME.match(path.name)
        if not match:
            continue
        key = (match["clip"], int(match["rate"]), int(match["quality"]))
        group = groups.setdefault(key, {"renders": 0, "identical": 0, "worst": 0.0, "worstName": ""})
        group["renders"] += 1
        other = candidate / path.name
        if not other.exists():
            failures.append(f"{path.name}: missing in {candidate}")
            continue
        _, a = wavfile.read(path)
        _, b = wavfile.read(other)
        if a.shape != b.shape or a.dtype != b.dtype:
            failures.append(f"{path.name}: shape {a.shape} {a.dtype} against {b.shape} {b.dtype}")
            continue
        if a.tobytes() == b.tobytes():
            group["identical"] += 1
            continue
        difference = float(np.max(np.abs(a.astype(np.float64) - b.astype(np.float64))))
        if not math.isfinite(difference):
            failures.append(f"{path.name}: non-finite samples")
            continue
        if difference > group["worst"]:
            group["worst"] = difference
            group["worstName"] = path.name
        if db(difference) > args.limit_db:
            failures.append(f"{path.name}: largest difference {db(difference):.1f} dBFS")

    if not groups:
        sys.exit(f"no renders in {reference}")

    print(f"{'clip':6} {'rate':>6} {'mode':>4} {'renders':>7} {'identical':>9} {'largest difference':>20}")
    total = identical = 0
    worst = 0.0
    for (clip, rate, quality), g in sorted(groups.items()):
        total += g["renders"]
        identical += g["identical"]
        worst = max(worst, g["worst"])
        shown = "identical" if g["worst"] == 0.0 else f"{db(g['worst']):.1f} dBFS"
        print(f"{clip:6} {rate:>6} {quality:>4} {g['renders']:>7} {g['identical']:>9} {shown:>20}")
    shown = "identical" if worst == 0.0 else f"{db(worst):.1f} dBFS"
    print(f"all: {identical} of {total} renders bit-identical; largest difference {shown}")
    for line in failures:
        print("FAIL " + line)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
