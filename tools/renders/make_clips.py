#!/usr/bin/python3
"""Writes the two input clips of a render set as 32-bit float stereo WAVs at 48 kHz.

    make_clips.py <espeak.wav> <out-dir>

voice.wav: the spoken clip made stereo (the right channel a little later and quieter, so the
two channels differ), normalised to a -6 dBFS peak.
noise.wav: four seconds of seeded white noise under a syllable-like envelope with louder bursts,
so that the dynamics, de-essing and adaptive stages all move.
"""
import sys

import numpy as np
from scipy.io import wavfile
from scipy.signal import resample_poly

RATE = 48000


def voice(path):
    rate, data = wavfile.read(path)
    x = data.astype(np.float64)
    if x.ndim > 1:
        x = x.mean(axis=1)
    x /= np.max(np.abs(x)) or 1.0
    if rate != RATE:
        g = np.gcd(rate, RATE)
        x = resample_poly(x, RATE // g, rate // g)
    right = 0.8 * np.concatenate([np.zeros(7), x[:-7]])
    stereo = np.stack([x, right], axis=1)
    return 0.5 * stereo / np.max(np.abs(stereo))


def noise():
    rng = np.random.default_rng(20240520)
    n = 4 * RATE
    t = np.arange(n) / RATE
    envelope = 0.5 - 0.5 * np.cos(2 * np.pi * 3.0 * t)
    bursts = np.where((t % 0.7) < 0.08, 3.0, 1.0)
    white = rng.standard_normal((n, 2))
    white[:, 1] = 0.7 * white[:, 1] + 0.3 * white[:, 0]
    return 0.12 * (envelope * bursts)[:, None] * white


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out = sys.argv[2]
    wavfile.write(f"{out}/voice.wav", RATE, voice(sys.argv[1]).astype(np.float32))
    wavfile.write(f"{out}/noise.wav", RATE, noise().astype(np.float32))


if __name__ == "__main__":
    main()
