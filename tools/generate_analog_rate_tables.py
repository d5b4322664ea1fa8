#!/usr/bin/python3
"""Designs the analog model's per-sample-rate tables and writes dsp/analog_rate_tables.cpp.

Each of the six rate blocks (44.1, 48, 88.2, 96, 176.4 and 192 kHz) holds nine engine entries.
An entry is five first-order sections (c0, c1, c2 of y = c0 x + c1 x[n-1] + c2 y[n-1]) and a
kernel in three forms: the low-latency mix d0..d5 of the input, its two previous values and
one-pole low-passes at 200, 1500 and 8000 Hz; a 17-tap FIR whose main tap is index 8; and a
193-tap FIR whose main tap is index 96. Those two indices are the kernels' delays, so the model
latencies stay 16 and 112 samples at every rate.

The voicing of an entry is defined once, at 48 kHz, and every other rate reproduces it in Hz:

* The fixed 48 kHz data: the sections and mix of the colour entry (2) and of the compression
  entry (4), all 17 standard taps of entry 2, and the main tap and tap sum of the other three
  FIRs. These values are written as they stand.
* The base response of entries 2 and 4 is their 48 kHz mix, a gentle tilt: colour +0.45 dB in
  the lows falling to -0.2 dB at 20 kHz, compression -0.13 dB in the lows rising to -0.08 dB.
  Above 20 kHz it holds its 20 kHz value.
* The FIRs not fixed at 48 kHz are least-squares fits of the base response delayed by the main
  tap's index, with the fixed main tap and sum as equality constraints and a ridge that grows
  with the distance from the main tap (so the long FIR stays short in effect).
* At every other rate each kernel form is fitted to the response of the same form at 48 kHz
  (the mix in magnitude, by iterating the phase; the FIRs in magnitude and phase, delayed by the
  main tap), with the DC gain held equal to that at 48 kHz.
* Sections keep their zero and pole frequencies in Hz (matched z: exp(-2 pi f / rate)) and
  their gain at 1 kHz.

The entries the wrapper never selects follow the same method: entry 1 is the plain path (the
colour entry's DC-blocking section and a neutral kernel), entries 3 and 5 repeat 2 and 4, entry
6 is colour and compression together (the four sections of both, the product of both base
responses, of both DC gains), and entries 7 and 8 repeat 6. Entry 0 is the identity.

Run from the repository root:  /usr/bin/python3 tools/generate_analog_rate_tables.py
Needs Debian's python3-numpy. The output is committed; the tests check the committed data, not
this script. The script prints the worst fit error of every rate and form.
"""

import os
import sys

import numpy as np

RATES = [44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0]
REFERENCE_RATE = 48000.0
ENTRY_COUNT = 9
SECTION_COUNT = 5
STANDARD_TAPS, STANDARD_CENTRE = 17, 8
HIGH_TAPS, HIGH_CENTRE = 193, 96
POLE_HZ = (200.0, 1500.0, 8000.0)
TOP_HZ = 20000.0  # the responses hold their value above this frequency
GAIN_REFERENCE_HZ = 1000.0  # sections keep their gain here

IDENTITY_SECTION = (1.0, 0.0, 0.0)

# Fixed 48 kHz data of the colour (2) and compression (4) entries.
COLOUR_SECTIONS = [(0.999646249, -0.999646249, 0.999659494), (1.0, -0.999877987, 0.999510951)]
COMPRESSION_SECTIONS = [(0.999990835, -0.999650331, 0.999641166), (1.0, -0.999510951, 0.999510951)]
COLOUR_MIX = [0.980943915, 0.0330960449, -0.00698356192, -0.00255632118, -0.00715587337, 0.0552375099]
COMPRESSION_MIX = [0.982696031, -0.00400057656, -0.000967284485, -0.00060195646, -0.00199049983, 0.00998853696]
COLOUR_STANDARD_TAPS = [
    8.35107e-05, -9.67116e-05, 0.000277779, -0.000402406, 0.000655464, -0.000835612, 0.000547545,
    0.00721679, 1.01328, 0.0420843, -0.0083652, 0.00489176, -0.00372148, 0.00168294, -0.00181315,
    0.000359685, -0.000911355,
]
# (main tap, sum of taps) of the FIRs that are not given whole
COLOUR_HIGH_FIXED = (1.0203855, 1.05296941)
COMPRESSION_STANDARD_FIXED = (0.988584936, 0.985591671)
COMPRESSION_HIGH_FIXED = (0.990323961, 0.985185881)

# Ridge per form: scaled by the squared distance from the main tap, relative to the grid size.
STANDARD_RIDGE = 1e-4
HIGH_RIDGE = 1e-2
# Weight of the band above 20 kHz for the FIRs and for the mix (the mix has too few degrees of
# freedom at the high rates to hold the extension and the audio band alike).
FIR_EXTENSION_WEIGHT = 0.05
MIX_EXTENSION_WEIGHT = 0.002
MIX_PHASE_ITERATIONS = 60


def poles(rate):
    return np.exp(-2.0 * np.pi * np.array(POLE_HZ) / rate)


def mix_basis(freqs, rate):
    z = np.exp(-2j * np.pi * np.asarray(freqs, float) / rate)
    columns = [np.ones_like(z), z, z * z] + [(1.0 - p) / (1.0 - p * z) for p in poles(rate)]
    return np.stack(columns, axis=-1)


def fir_basis(freqs, rate, count, centre):
    k = np.arange(count) - centre
    return np.exp(-2j * np.pi * np.outer(np.asarray(freqs, float), k) / rate)


def mix_response(d, rate):
    return lambda f: mix_basis(f, rate) @ np.asarray(d)


def fir_response(taps, rate, centre):
    """Response of a FIR with its delay of `centre` samples removed."""
    return lambda f: fir_basis(f, rate, len(taps), centre) @ np.asarray(taps)


def held_above_top(response):
    return lambda f: response(np.minimum(np.asarray(f, float), TOP_HZ))


def product(a, b):
    return lambda f: a(f) * b(f)


def frequency_grid(rate, extension_weight):
    top = min(TOP_HZ, rate / 2.0)
    log_part = np.concatenate([[0.0], np.geomspace(10.0, top, 400)])
    linear_part = np.linspace(0.0, top, 1500)
    freqs = [log_part, linear_part]
    weights = [np.ones_like(log_part), np.full_like(linear_part, 0.3)]
    if rate / 2.0 > top:
        extension = np.linspace(top, rate / 2.0, 1500)[1:]
        freqs.append(extension)
        weights.append(np.full_like(extension, extension_weight))
    return np.concatenate(freqs), np.concatenate(weights)


def constrained_least_squares(basis, target, weights, rows, values, ridge=None):
    """Minimises sum w |basis x - target|^2 + sum ridge x^2 subject to rows x = values."""
    root = np.sqrt(np.concatenate([weights, weights]))
    m = np.concatenate([basis.real, basis.imag]) * root[:, None]
    y = np.concatenate([target.real, target.imag]) * root
    gram = m.T @ m
    if ridge is not None:
        gram = gram + np.diag(ridge)
    rows = np.atleast_2d(np.asarray(rows, float))
    n, c = gram.shape[0], rows.shape[0]
    kkt = np.block([[gram, rows.T], [rows, np.zeros((c, c))]])
    return np.linalg.solve(kkt, np.concatenate([m.T @ y, values]))[:n]


def fit_fir(target, rate, count, centre, dc, main_tap=None):
    freqs, weights = frequency_grid(rate, FIR_EXTENSION_WEIGHT)
    rows, values = [np.ones(count)], [dc]
    if main_tap is not None:
        row = np.zeros(count)
        row[centre] = 1.0
        rows.append(row)
        values.append(main_tap)
    strength = STANDARD_RIDGE if count == STANDARD_TAPS else HIGH_RIDGE
    ridge = strength * len(freqs) * ((np.arange(count) - centre) / centre) ** 2
    return constrained_least_squares(fir_basis(freqs, rate, count, centre), target(freqs), weights, rows,
                                     np.array(values), ridge)


def fit_mix(target, rate, dc):
    freqs, weights = frequency_grid(rate, MIX_EXTENSION_WEIGHT)
    basis = mix_basis(freqs, rate)
    wanted = target(freqs)
    magnitude = np.abs(wanted)
    rows, values = np.ones((1, 6)), np.array([dc])
    d = constrained_least_squares(basis, wanted, weights, rows, values)
    for _ in range(MIX_PHASE_ITERATIONS):
        d = constrained_least_squares(basis, magnitude * np.exp(1j * np.angle(basis @ d)), weights, rows, values)
    return d


def section_at_rate(section, rate):
    c0, c1, c2 = section
    if section == IDENTITY_SECTION:
        return IDENTITY_SECTION
    if rate == REFERENCE_RATE:
        return section
    zero, pole = -c1 / c0, c2
    zero_hz = -np.log(zero) * REFERENCE_RATE / (2.0 * np.pi)
    pole_hz = -np.log(pole) * REFERENCE_RATE / (2.0 * np.pi)

    def shape(z, p, r):
        e = np.exp(-2j * np.pi * GAIN_REFERENCE_HZ / r)
        return abs((1.0 - z * e) / (1.0 - p * e))

    new_zero = np.exp(-2.0 * np.pi * zero_hz / rate)
    new_pole = np.exp(-2.0 * np.pi * pole_hz / rate)
    gain = c0 * shape(zero, pole, REFERENCE_RATE) / shape(new_zero, new_pole, rate)
    return (float(gain), float(-gain * new_zero), float(new_pole))


class Voicing:
    """One entry's 48 kHz data and how the other rates are derived from it."""

    def __init__(self, sections, mix, standard, high, neutral_kernel=False):
        self.sections = sections  # 48 kHz sections (at most five)
        self.mix = np.asarray(mix, float)  # 48 kHz d0..d5
        self.standard = np.asarray(standard, float)  # 48 kHz taps
        self.high = np.asarray(high, float)
        self.neutral_kernel = neutral_kernel  # a unit kernel, the same at every rate

    def at_rate(self, rate):
        sections = [section_at_rate(s, rate) for s in self.sections]
        sections += [IDENTITY_SECTION] * (SECTION_COUNT - len(sections))
        if rate == REFERENCE_RATE or self.neutral_kernel:
            return sections, self.mix, self.standard, self.high
        mix = fit_mix(held_above_top(mix_response(self.mix, REFERENCE_RATE)), rate, self.mix.sum())
        standard = fit_fir(held_above_top(fir_response(self.standard, REFERENCE_RATE, STANDARD_CENTRE)), rate,
                           STANDARD_TAPS, STANDARD_CENTRE, self.standard.sum())
        high = fit_fir(held_above_top(fir_response(self.high, REFERENCE_RATE, HIGH_CENTRE)), rate, HIGH_TAPS,
                       HIGH_CENTRE, self.high.sum())
        return sections, mix, standard, high


def unit_taps(count, centre):
    taps = np.zeros(count)
    taps[centre] = 1.0
    return taps


def identity_voicing():
    return Voicing([], [1, 0, 0, 0, 0, 0], unit_taps(STANDARD_TAPS, STANDARD_CENTRE), unit_taps(HIGH_TAPS, HIGH_CENTRE),
                   neutral_kernel=True)


def designed_voicings():
    colour_base = held_above_top(mix_response(COLOUR_MIX, REFERENCE_RATE))
    compression_base = held_above_top(mix_response(COMPRESSION_MIX, REFERENCE_RATE))
    r = REFERENCE_RATE

    colour = Voicing(COLOUR_SECTIONS, COLOUR_MIX, COLOUR_STANDARD_TAPS,
                     fit_fir(colour_base, r, HIGH_TAPS, HIGH_CENTRE, COLOUR_HIGH_FIXED[1], COLOUR_HIGH_FIXED[0]))
    compression = Voicing(
        COMPRESSION_SECTIONS, COMPRESSION_MIX,
        fit_fir(compression_base, r, STANDARD_TAPS, STANDARD_CENTRE, COMPRESSION_STANDARD_FIXED[1],
                COMPRESSION_STANDARD_FIXED[0]),
        fit_fir(compression_base, r, HIGH_TAPS, HIGH_CENTRE, COMPRESSION_HIGH_FIXED[1], COMPRESSION_HIGH_FIXED[0]))

    both_base = product(colour_base, compression_base)
    both = Voicing(
        COLOUR_SECTIONS + COMPRESSION_SECTIONS,
        fit_mix(both_base, r, colour.mix.sum() * compression.mix.sum()),
        fit_fir(both_base, r, STANDARD_TAPS, STANDARD_CENTRE, colour.standard.sum() * compression.standard.sum()),
        fit_fir(both_base, r, HIGH_TAPS, HIGH_CENTRE, colour.high.sum() * compression.high.sum()))

    plain = identity_voicing()
    plain.sections = COLOUR_SECTIONS[:1]

    return [identity_voicing(), plain, colour, colour, compression, compression, both, both, both]


# ------------------------------------------------------------------------------------------------
# Report and output


def report(voicings, tables):
    probe = np.array([20, 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 10000, 12000, 15000, 18000, 20000.0])
    for entry in (2, 4, 6):
        _, mix48, std48, high48 = tables[REFERENCE_RATE][entry]
        references = (mix_response(mix48, REFERENCE_RATE), fir_response(std48, REFERENCE_RATE, STANDARD_CENTRE),
                      fir_response(high48, REFERENCE_RATE, HIGH_CENTRE))
        for rate in RATES:
            _, mix, std, high = tables[rate][entry]
            f = probe[probe < 0.5 * rate]
            errors = []
            for reference, response in zip(references,
                                           (mix_response(mix, rate), fir_response(std, rate, STANDARD_CENTRE),
                                            fir_response(high, rate, HIGH_CENTRE))):
                errors.append(np.max(np.abs(20 * np.log10(np.abs(response(f)) / np.abs(reference(f))))))
            print(f"entry {entry} {rate:8.0f} Hz: worst difference from 48 kHz, dB: mix {errors[0]:.4f}"
                  f"  standard {errors[1]:.4f} (main {np.argmax(np.abs(std))})"
                  f"  high {errors[2]:.4f} (main {np.argmax(np.abs(high))})", file=sys.stderr)


def double_literal(v):
    text = repr(float(v))
    return text if any(c in text for c in ".en") else text + ".0"


def float_literal(v):
    text = "%.9g" % np.float32(v)
    if not any(c in text for c in ".en"):
        text += ".0"
    return text + "f"


def wrapped(items, indent, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(" " * indent + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(lines)


def write_tables(tables, path):
    out = []
    out.append("// Per-sample-rate data of the analog model: for each of six rates the first-order sections")
    out.append("// and the kernels of the nine engine entries. Generated by tools/generate_analog_rate_tables.py,")
    out.append("// which documents the design; edit the generator, not this file.")
    out.append('#include "analog_internal.h"')
    out.append("")
    out.append("namespace tavrin::dsp")
    out.append("{")
    out.append("")
    out.append("// clang-format off")
    out.append("const AnalogRateSectionBlock analogRateSections[analogRateBlockCount] = {")
    for rate in RATES:
        out.append("    { %s, {" % double_literal(rate))
        for entry in range(ENTRY_COUNT):
            sections = tables[rate][entry][0]
            text = ", ".join("{ %s }" % ", ".join(double_literal(c) for c in s) for s in sections)
            out.append("        { { %s } }, // entry %d" % (text, entry))
        out.append("    } },")
    out.append("};")
    out.append("")
    out.append("const AnalogRateKernelBlock analogRateKernels[analogRateBlockCount] = {")
    for rate in RATES:
        out.append("    { %s, { %s }, {" % (double_literal(rate), ", ".join(double_literal(p) for p in poles(rate))))
        for entry in range(ENTRY_COUNT):
            _, mix, std, high = tables[rate][entry]
            out.append("        { // entry %d" % entry)
            out.append("            { %s }," % ", ".join(double_literal(d) for d in mix))
            out.append("            {")
            out.append(wrapped([float_literal(t) for t in std], 16, 6))
            out.append("            },")
            out.append("            {")
            out.append(wrapped([float_literal(t) for t in high], 16, 6))
            out.append("            },")
            out.append("        },")
        out.append("    } },")
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace tavrin::dsp")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    voicings = designed_voicings()
    tables = {rate: [v.at_rate(rate) for v in voicings] for rate in RATES}
    report(voicings, tables)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    write_tables(tables, os.path.join(root, "dsp", "analog_rate_tables.cpp"))


if __name__ == "__main__":
    main()
