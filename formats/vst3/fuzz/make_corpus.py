#!/usr/bin/env python3
"""Writes the seed corpus of vst3_fuzz (the input layout is described at the
top of vst3_fuzz.cpp): for each effect, state records sound and hostile, and
process calls over every buffer layout with ordinary and hostile parameter
points.

Usage: make_corpus.py [DIRECTORY]   (default: corpus/ beside this script)
"""
import math
import os
import struct
import sys

# Name, four-character code, parameter count; the order is the target's.
EFFECTS = [("murkwell", b"Mrkw", 10), ("corvane", b"Crvn", 8), ("tessary", b"Tssy", 6), ("pamblet", b"Pmbl", 5)]

# Layout byte of a process call: the buffers (0 separate, 1 in place, 2 no
# input, 3 no output, 4 no buses) and these flags.
SEPARATE, IN_PLACE, NO_INPUT, NO_OUTPUT, NO_BUSES = range(5)
MONO, LOUD, RESTART, REFUSE = 0x08, 0x10, 0x20, 0x40


def float_bits(bits):
    return struct.pack("<I", bits)


def record(code, values, version=1, count=None, magic=b"VFXS"):
    """A state record; values are floats or raw 4-byte patterns."""
    count = len(values) if count is None else count
    body = b"".join(v if isinstance(v, bytes) else struct.pack("<f", v) for v in values)
    return magic + code + struct.pack("<HH", version, count) + body


def state_seed(effect, record_bytes, read_size=0):
    """read_size: bytes per stream read, 0 all at once, 31 a failing stream."""
    return bytes([(effect << 1) | (read_size << 3)]) + record_bytes


def id_byte(param, n, exact_offsets):
    """The id byte naming `param` (ids up to n + 1) without a u32 id."""
    base = 0x40 if exact_offsets else 0
    return next(b for b in range(base, base + 0x40) if b % (n + 2) == param)


class Call:
    def __init__(self, frames, layout, queue_count_byte=None):
        self.frames, self.layout, self.queue_count_byte, self.queues = frames, layout, queue_count_byte, []

    def queue(self, idbyte, points, wide_id=None):
        """points: (offset, value) with value an int byte (byte / 200 - 0.1)
        or a float (written as a raw double)."""
        self.queues.append((idbyte, wide_id, points))
        return self

    def encode(self):
        count = len(self.queues) if self.queue_count_byte is None else self.queue_count_byte
        out = struct.pack("<HBB", self.frames, self.layout, count)
        for idbyte, wide_id, points in self.queues:
            out += bytes([idbyte])
            if idbyte & 0x80:
                out += struct.pack("<I", wide_id)
            out += bytes([len(points)])
            for offset, value in points:
                out += struct.pack("<h", offset)
                out += bytes([value]) if isinstance(value, int) else b"\xff" + struct.pack("<d", value)
        return out


def process_seed(effect, calls):
    return bytes([(effect << 1) | 1]) + b"".join(c.encode() for c in calls)


def seeds_of(effect, code, n):
    ramp = [i / (n - 1) for i in range(n)]  # 0 to 1, the range ends included
    foreign = EFFECTS[(effect + 1) % len(EFFECTS)][1]
    seeds = {
        "state-sound": state_seed(effect, record(code, ramp)),
        "state-one-byte-reads": state_seed(effect, record(code, ramp), 1),
        "state-odd-reads": state_seed(effect, record(code, ramp), 7),
        # -0, the smallest subnormal, 1 and 0: taken, and saved bit for bit.
        "state-range-ends": state_seed(effect, record(code, [float_bits(0x80000000), float_bits(1), 1.0] + [0.0] * (n - 3))),
        "state-empty": state_seed(effect, b""),
        "state-header-only": state_seed(effect, record(code, [], count=n)),
        "state-short": state_seed(effect, record(code, ramp)[:-1]),
        "state-long": state_seed(effect, record(code, ramp) + b"\x00"),
        "state-magic": state_seed(effect, record(code, ramp, magic=b"VFXs")),
        "state-foreign": state_seed(effect, record(foreign, ramp)),
        "state-version": state_seed(effect, record(code, ramp, version=2)),
        "state-count": state_seed(effect, record(code, ramp + [0.5])),
        "state-nan": state_seed(effect, record(code, ramp[:-1] + [float_bits(0x7FC00000)])),
        "state-infinite": state_seed(effect, record(code, [float_bits(0x7F800000)] + ramp[1:]), 3),
        "state-above-one": state_seed(effect, record(code, [float_bits(0x3F800001)] + ramp[1:])),
        "state-negative": state_seed(effect, record(code, ramp[:1] + [-0.25] + ramp[2:])),
        "state-stream-error": state_seed(effect, record(code, ramp), 31),
    }

    # Every layout, each parameter moved at the start, inside and at the end.
    calls = [Call(4096, SEPARATE), Call(300, IN_PLACE), Call(1, NO_INPUT), Call(0, NO_OUTPUT),
             Call(777, NO_BUSES), Call(1000, SEPARATE)]
    for p in range(n):
        calls[0].queue(id_byte(p, n, False), [(0, 20 + 15 * p), (16, 120), (63, 200)])  # offsets times 64
        calls[1].queue(id_byte(p, n, True), [(299, 60)])
        calls[4].queue(id_byte(p, n, True), [(0, 150), (400, 30)])
    calls[5].queue(id_byte(0, n, True), [(10, 0), (10, 200), (500, 100)])
    seeds["process-layouts"] = process_seed(effect, calls)

    # Values outside 0..1 or no number, ids that are no parameter, offsets
    # before the block, far past it and out of order.
    inf = math.inf
    calls = [Call(4096, SEPARATE), Call(2048, IN_PLACE), Call(513, NO_INPUT)]
    calls[0].queue(id_byte(0, n, True), [(-5, math.nan), (100, inf), (200, -inf), (300, 1e300), (4095, -1e-300)])
    calls[0].queue(id_byte(n, n, False), [(0, 200)]).queue(id_byte(n + 1, n, False), [(0, 0)])
    calls[0].queue(0x80, [(10, 100)], wide_id=0xFFFFFFFF).queue(0xC0, [(10, 100)], wide_id=0x80000000)
    calls[1].queue(id_byte(1, n, False), [(-32768, 254), (32767, 0), (5, 201), (2, 254)])
    calls[1].queue(id_byte(2, n, True), [(1000, 5e-324), (999, -0.0), (2047, 1.0000000000000002), (2048, 0.9999999)])
    calls[2].queue(id_byte(n - 1, n, True), [(256, math.nan)] * 8)
    seeds["process-hostile"] = process_seed(effect, calls)

    # One channel per bus, loud input, restarts between calls, refused points.
    calls = [Call(1024, SEPARATE | MONO), Call(512, IN_PLACE | MONO), Call(700, NO_INPUT | MONO | LOUD),
             Call(4096, SEPARATE | LOUD | RESTART), Call(333, IN_PLACE | LOUD | REFUSE),
             Call(2000, SEPARATE | REFUSE | RESTART)]
    calls[0].queue(id_byte(0, n, True), [(100, 200), (900, 0)])
    calls[4].queue(id_byte(n - 1, n, True), [(0, 200), (10, 0), (20, 100), (30, 150), (40, 10)])
    calls[5].queue(id_byte(1, n, True), [(0, 0), (500, 200), (1000, 50), (1500, 150)])
    seeds["process-mono-loud-restart"] = process_seed(effect, calls)

    # More queues with points than the plug-in follows (64): 70, each
    # parameter's several times over (count byte 0x80 | 10: 60 + 10).
    call = Call(2048, SEPARATE, 0x80 | 10)
    for k in range(70):
        call.queue(id_byte(k % n, n, True), [(k * 25, (k * 37) % 255)])
    seeds["process-many-queues"] = process_seed(effect, [call])
    return seeds


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    for effect, (name, code, n) in enumerate(EFFECTS):
        for case, data in seeds_of(effect, code, n).items():
            with open(os.path.join(out, f"{name}-{case}"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
