#!/usr/bin/env python3
"""Checks a finished recording on its own (struct only), as a player needs
it, and prints what it holds:

  video N keys K audio M seconds S

ftyp first, the writer's head, mdat, moov ending the file; every track's
sample tables (stsz, stco or co64, stsc, stts, stss) naming samples inside
mdat's payload, none over another; every video sample one H.264 slice
behind its 4-byte length, the key frames IDR slices, the first one a key
frame. Exits 1 with the reason when anything does not hold.

Usage: MP4SampleCheck.py FILE
"""
import struct
import sys

HEAD = (struct.pack(">I4s4sI", 36, b"ftyp", b"isom", 0x200) + b"isomiso2avc1mp41mp42"
        + struct.pack(">I4s4s", 12, b"free", b"#*Q#") + struct.pack(">I4s", 8, b"free"))


def fail(why):
    sys.exit(why)


def boxes(data, start, end):
    at = start
    while at < end:
        if at + 8 > end:
            fail("truncated box header at %d" % at)
        size, kind = struct.unpack_from(">I4s", data, at)
        header = 8
        if size == 1:
            (size,) = struct.unpack_from(">Q", data, at + 8)
            header = 16
        if size < header or at + size > end:
            fail("box %r at %d has bad size %d" % (kind, at, size))
        yield at, size, header, kind.decode("latin-1")
        at += size


def child(data, parent, kind, skip=0, need=True):
    at, size, header, _ = parent
    for b in boxes(data, at + header + skip, at + size):
        if b[3] == kind:
            return b
    if need:
        fail("no %s inside %s" % (kind, parent[3]))
    return None


def words(data, box, fmt, skip=0):
    """The entry count and entries of a full box's table."""
    at = box[0] + box[2] + 4 + skip
    (count,) = struct.unpack_from(">I", data, at)
    step = struct.calcsize(fmt)
    if at + 4 + count * step > box[0] + box[1]:
        fail("%s of %d entries runs past its box" % (box[3], count))
    return [struct.unpack_from(fmt, data, at + 4 + i * step) for i in range(count)]


def track(data, trak, mdat_start, mdat_end):
    mdia = child(data, trak, "mdia")
    hdlr = child(data, mdia, "hdlr")
    handler = data[hdlr[0] + 16:hdlr[0] + 20].decode("latin-1")
    mdhd = child(data, mdia, "mdhd")
    timescale = struct.unpack_from(">I", data, mdhd[0] + (28 if data[mdhd[0] + 8] == 1 else 20))[0]
    stbl = child(data, child(data, mdia, "minf"), "stbl")
    stsz = child(data, stbl, "stsz")
    fixed, count = struct.unpack_from(">II", data, stsz[0] + 12)
    sizes = [fixed] * count if fixed else [struct.unpack_from(">I", data, stsz[0] + 20 + 4 * i)[0]
                                           for i in range(count)]
    co = child(data, stbl, "stco", need=False)
    if co is None:
        co = child(data, stbl, "co64")
    offsets = [o[0] for o in words(data, co, ">I" if co[3] == "stco" else ">Q")]
    stsc = words(data, child(data, stbl, "stsc"), ">III")
    stts = words(data, child(data, stbl, "stts"), ">II")
    if sum(n for n, _ in stts) != count:
        fail("%s: stts names %d of %d samples" % (handler, sum(n for n, _ in stts), count))
    duration = sum(n * d for n, d in stts)
    stss = child(data, stbl, "stss", need=False)
    keys = [k[0] for k in words(data, stss, ">I")] if stss else list(range(1, count + 1))
    if not stsc or stsc[0][0] != 1:
        fail("%s: stsc does not begin at chunk 1" % handler)
    samples = []
    for i, (first, per, _) in enumerate(stsc):
        last = stsc[i + 1][0] if i + 1 < len(stsc) else len(offsets) + 1
        for c in range(first, last):
            at = offsets[c - 1]
            for _ in range(per):
                if len(samples) == count:
                    fail("%s: chunks name more than %d samples" % (handler, count))
                samples.append((at, sizes[len(samples)]))
                at += samples[-1][1]
    if len(samples) != count:
        fail("%s: chunks name %d of %d samples" % (handler, len(samples), count))
    for at, size in samples:
        if at < mdat_start or at + size > mdat_end:
            fail("%s: a sample at %d of %d bytes outside mdat" % (handler, at, size))
    return handler, timescale, duration, samples, set(keys)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:56] != HEAD:
        fail("not the writer's head")
    top = list(boxes(data, 0, len(data)))
    kinds = [b[3] for b in top]
    if kinds[:4] != ["ftyp", "free", "free", "mdat"] or kinds[-1] != "moov" or len(kinds) > 6:
        fail("top-level boxes " + " ".join(kinds))
    mdat = top[3]
    mdat_start, mdat_end = mdat[0] + mdat[2], mdat[0] + mdat[1]
    moov = top[-1]
    tracks = [track(data, t, mdat_start, mdat_end)
              for t in boxes(data, moov[0] + 8, moov[0] + moov[1]) if t[3] == "trak"]
    video = [t for t in tracks if t[0] == "vide"]
    audio = [t for t in tracks if t[0] == "soun"]
    if len(video) != 1 or len(audio) > 1:
        fail("%d video and %d audio tracks" % (len(video), len(audio)))
    placed = sorted(s for t in tracks for s in t[3])
    for (a, n), (b, _) in zip(placed, placed[1:]):
        if a + n > b:
            fail("samples at %d and %d overlap" % (a, b))
    _, timescale, duration, samples, keys = video[0]
    if not samples or 1 not in keys:
        fail("no key frame first")
    for i, (at, size) in enumerate(samples):
        (length,) = struct.unpack_from(">I", data, at)
        nal = data[at + 4] if size > 4 else 0x80
        if length != size - 4 or nal & 0x80 or (nal & 0x1F) not in (1, 5) or ((nal & 0x1F) == 5) != (i + 1 in keys):
            fail("video sample %d at %d is no slice of its own (length %d of %d, NAL 0x%02x)"
                 % (i + 1, at, length, size, nal))
    print("video %d keys %d audio %d seconds %.2f" % (len(samples), len(keys), len(audio[0][3]) if audio else 0,
                                                     duration / timescale))


if __name__ == "__main__":
    main()
