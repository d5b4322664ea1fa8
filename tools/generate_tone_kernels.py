#!/usr/bin/python3
"""Designs the four tone-character impulse responses and writes plugin/ToneKernelData.cpp.

Each kernel is a mono 4096-sample response at 48 kHz: 13 samples of silence, then a
minimum-phase filter whose main peak (positive, the largest magnitude) sits at index 13. The
magnitude response follows a target curve through twelve anchor levels per character, measured
after the plug-in's own normalisation (unit mean power over 96 log-spaced frequencies from 100 Hz
to 12 kHz), together with the DC gain (sum of samples) and energy each character should have.

The curve is a C1 Hermite spline in log frequency through the anchors, a shelf floor below
40 Hz and an edge value at 24 kHz (0 to 12 dB below the 20 kHz level). Its free values are solved by
least squares so that the normalised response hits the anchors, the sum and the energy
(the energy only loosely). The minimum-phase response comes from the folded real cepstrum on a
2^17-point grid; a low seeded noise floor makes the decay irregular, as in a captured response,
and a smooth taper over the last samples brings the end to about 1e-8.

Run from the repository root:  /usr/bin/python3 tools/generate_tone_kernels.py
Needs Debian's python3-numpy and python3-scipy. The output is committed; the tests check the
committed data, not this script.
"""

import os
import sys

import numpy as np
from scipy.interpolate import CubicHermiteSpline, PchipInterpolator
from scipy.optimize import least_squares

RATE = 48000.0
LENGTH = 4096
LEAD = 13
GRID = 1 << 17
FLOOR_FREQUENCY = 40.0

ANCHOR_HZ = np.array([100, 200, 500, 1000, 2000, 3000, 5000, 8000, 10000, 12000, 16000, 20000.0])

# name, peak value at index 13, sum of samples, energy, anchor levels in dB (normalised)
CHARACTERS = [
    ("Silver", 1.567514, 0.1633, 2.915,
     [0.19, -1.57, -3.14, -2.18, -1.98, -0.20, 1.49, 3.68, 5.06, 4.35, 0.75, -1.16]),
    ("Pearl", 1.355909, 0.0864, 2.228,
     [-1.24, 0.22, -1.15, -0.29, -1.21, -1.99, 0.61, 2.44, 2.24, 1.47, 1.97, -0.09]),
    ("Gold", 1.237901, 0.2849, 1.839,
     [-2.91, -0.72, -2.43, -0.33, -0.73, -0.73, -0.93, 1.82, 5.61, 6.60, 3.12, 6.06]),
    ("Brass", 1.253690, 0.1683, 1.679,
     [1.08, -0.35, -1.43, -0.34, -0.15, 0.63, 0.73, -0.18, 1.85, 2.65, 0.96, -0.72]),
]

# The energy is a looser target than the anchors and the sum.
ENERGY_WEIGHT = 0.3

_n = np.arange(LENGTH)
_norm_hz = 100.0 * np.exp(((np.arange(96) + 0.5) / 96.0) * np.log(12000.0 / 100.0))
_grid_hz = np.arange(GRID // 2 + 1) * RATE / GRID
_midpoint_hz = np.sqrt(ANCHOR_HZ[:-1] * ANCHOR_HZ[1:])


def _dft_basis(freqs):
    w = 2.0 * np.pi * np.asarray(freqs)[:, None] / RATE
    return np.cos(_n * w), np.sin(_n * w)


_NORM_BASIS = _dft_basis(_norm_hz)
_ANCHOR_BASIS = _dft_basis(ANCHOR_HZ)


def magnitude(h, basis):
    c, s = basis
    return np.hypot(c @ h, s @ h)


def normalisation(h):
    return 1.0 / np.sqrt(np.mean(magnitude(h, _NORM_BASIS) ** 2))


_noise_cache = {}


def xorshift_noise(count, seed):
    if (count, seed) in _noise_cache:
        return _noise_cache[(count, seed)]
    out = np.empty(count)
    x = seed
    for i in range(count):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = x / 2147483648.0 - 1.0
    _noise_cache[(count, seed)] = out
    return out


def target_curve(params, anchors):
    """dB on the design grid. params: 12 anchor knots, floor level, 24 kHz level relative to the
    20 kHz knot, midpoint offset."""
    knots, floor_db, offset = params[:12], params[12], params[14]
    edge_db = knots[11] + params[13]
    mids = PchipInterpolator(np.log(ANCHOR_HZ), anchors)(np.log(_midpoint_hz)) + offset
    xs = np.concatenate([[np.log(FLOOR_FREQUENCY)], np.log(ANCHOR_HZ), np.log(_midpoint_hz), [np.log(RATE / 2)]])
    ys = np.concatenate([[floor_db], knots, mids, [edge_db]])
    order = np.argsort(xs)
    xs, ys = xs[order], ys[order]
    slopes = PchipInterpolator(xs, ys).derivative()(xs)
    slopes[0] = slopes[-1] = 0.0  # flat into DC and Nyquist: no kink in the folded log spectrum
    spline = CubicHermiteSpline(xs, ys, slopes)
    return spline(np.log(np.clip(_grid_hz, FLOOR_FREQUENCY, RATE / 2)))


def minimum_phase(curve_db):
    log_mag = curve_db * (np.log(10.0) / 20.0)
    cepstrum = np.fft.ifft(np.concatenate([log_mag, log_mag[-2:0:-1]])).real
    fold = np.zeros(GRID)
    fold[0] = 1.0
    fold[1:GRID // 2] = 2.0
    fold[GRID // 2] = 1.0
    return np.fft.ifft(np.exp(np.fft.fft(cepstrum * fold))).real


def shape_tail(h, seed):
    body = LENGTH - LEAD
    k = np.arange(body)
    # Noise floor about 90 dB below the peak, fading by another 70 dB over the response.
    noise = 3e-5 * np.exp(-k / (body / np.log(10 ** 3.5))) * xorshift_noise(body, seed)
    # Taper: flat for the first 1500 samples, then a smooth fall of 2.5 decades to the end.
    start = 1500
    u = np.clip((k - start) / (body - 1 - start), 0.0, 1.0)
    taper = 10.0 ** (-2.5 * u * u)
    return (h[:body] + noise * abs(h[0])) * taper


def design(params, anchors, peak, seed):
    h = shape_tail(minimum_phase(target_curve(params, anchors)), seed)
    h = np.concatenate([np.zeros(LEAD), h])
    return h * (peak / h[LEAD])


def residuals(params, anchors, peak, total, energy, seed):
    h = design(params, anchors, peak, seed)
    levels = 20.0 * np.log10(magnitude(h, _ANCHOR_BASIS) * normalisation(h))
    return np.concatenate([levels - anchors,
                           [10.0 * np.log10(h.sum() / total),
                            ENERGY_WEIGHT * 10.0 * np.log10(np.dot(h, h) / energy)]])


def upsampled_peak_index(h, factor):
    """Peak of the band-limited interpolation (64-tap Blackman-windowed sinc), as the plug-in does."""
    out_len = len(h) * factor
    j = np.arange(0, min(out_len, (LEAD + 8) * factor))
    p = j / factor
    acc = np.zeros(len(j))
    for k in range(0, LEAD + 40):
        v = p - k
        inside = np.abs(v) < 32
        w = 0.42 + 0.5 * np.cos(np.pi * v / 32) + 0.08 * np.cos(2 * np.pi * v / 32)
        acc += np.where(inside, h[k] * w * np.sinc(v), 0.0)
    return int(np.argmax(np.abs(acc)))


def make_kernel(index, name, peak, total, energy, anchors):
    anchors = np.asarray(anchors)
    seed = 0x9E3779B9 ^ (index + 1)
    p0 = np.concatenate([anchors, [-18.0, -1.0, 0.0]])
    lower = np.full(15, -np.inf)
    upper = np.full(15, np.inf)
    lower[13], upper[13] = -12.0, 0.0  # above 20 kHz a roll-off of at most 12 dB, never a rise
    solution = least_squares(residuals, p0, bounds=(lower, upper), diff_step=1e-4, xtol=1e-12,
                             ftol=1e-10, max_nfev=300, args=(anchors, peak, total, energy, seed))
    h = design(solution.x, anchors, peak, seed).astype(np.float32)
    hd = h.astype(np.float64)
    levels = 20.0 * np.log10(magnitude(hd, _ANCHOR_BASIS) * normalisation(hd))
    report = {
        "max deviation dB": float(np.max(np.abs(levels - anchors))),
        "sum": float(hd.sum()),
        "energy": float(np.dot(hd, hd)),
        "last 64 max": float(np.max(np.abs(hd[-64:]))),
        "argmax": int(np.argmax(np.abs(hd))),
        "2x peak": upsampled_peak_index(hd, 2),
        "4x peak": upsampled_peak_index(hd, 4),
    }
    assert np.all(h[:LEAD] == 0.0) and h[LEAD] == np.float32(peak)
    assert report["argmax"] == LEAD and report["2x peak"] == 2 * LEAD
    assert report["max deviation dB"] < 0.05
    return h, levels - anchors, report


def write_source(path, kernels):
    lines = [
        "// Generated by tools/generate_tone_kernels.py; do not edit by hand.",
        "// Four mono tone-character impulse responses, 4096 samples each at 48 kHz, one after",
        "// another in tone-index order: silver, pearl, gold, brass.",
        "#include \"ToneKernelData.h\"",
        "",
        "const float toneKernelData[toneKernelCount * toneKernelLength] = {",
    ]
    for index, (name, h) in enumerate(kernels):
        lines.append("    // %d: %s" % (index, name))
        values = ["%.9gf" % v if v != 0.0 else "0.0f" for v in h]
        values = [v if ("." in v or "e" in v) else v[:-1] + ".0f" for v in values]
        for i in range(0, len(values), 6):
            lines.append("    " + ", ".join(values[i:i + 6]) + ",")
    lines += ["};", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "plugin", "ToneKernelData.cpp")
    kernels = []
    for index, (name, peak, total, energy, anchors) in enumerate(CHARACTERS):
        h, deviations, report = make_kernel(index, name, peak, total, energy, anchors)
        kernels.append((name, h))
        print("%-6s %s" % (name, ", ".join("%s %s" % (k, ("%.4g" % v) if isinstance(v, float) else v)
                                            for k, v in report.items())))
        print("       deviations dB: " + " ".join("%+.4f" % d for d in deviations))
    write_source(out, kernels)
    print("wrote " + os.path.relpath(out, root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
