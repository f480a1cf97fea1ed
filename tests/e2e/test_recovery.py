"""Videos a power cut left behind, damaged as cards damage them, recovered
by the camera's card scan at its next start: what the damage took is lost
and nothing more. The cut is `recfeed --power-cut`; the camera runs on the
same card until SIGINT. Every recovered file is read back with ffprobe,
decoded whole with ffmpeg (-xerror) and listed; nothing is listed that
does not play."""
import json
import os
import random
import shutil
import struct
import subprocess
import unittest

from dashcam_board import RECFEED, SANITIZER_MARKS, Board, Camera, run_recfeed

STEM = "20240105083002"


def probe(path):
    """(video frames, seconds, audio streams) as ffprobe reads them."""
    r = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                        "stream=codec_type,nb_read_packets:format=duration", "-of", "json", path],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("ffprobe refuses %s: %s" % (path, r.stderr))
    doc = json.loads(r.stdout)
    video = [s for s in doc["streams"] if s["codec_type"] == "video"]
    audio = [s for s in doc["streams"] if s["codec_type"] == "audio"]
    return int(video[0]["nb_read_packets"]), float(doc["format"]["duration"]), len(audio)


def decode_errors(path):
    r = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"],
                       capture_output=True, text=True)
    return r.stderr if r.returncode == 0 else "exit %d: %s" % (r.returncode, r.stderr)


def moov_span(data):
    """Offset and size of the top-level moov box."""
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, at)
        if size == 1:
            size = struct.unpack_from(">Q", data, at + 8)[0]
        if kind == b"moov":
            return at, size
        if size < 8:
            break
        at += size
    raise AssertionError("no moov")


@unittest.skipUnless(os.path.exists(RECFEED) and shutil.which("ffprobe") and shutil.which("ffmpeg"),
                     "recfeed or ffmpeg missing")
class RecoveryTest(unittest.TestCase):
    def setUp(self):
        self.b = Board()
        self.card = self.b.card
        self.dir = os.path.join(self.card, "DCIM", "100video")

    def tearDown(self):
        self.b.close()

    def path(self, name):
        return os.path.join(self.dir, name)

    def cut(self, seconds, *alarms):
        """recfeed --power-cut: the name of the video it leaves unfinished."""
        r = run_recfeed(self.card, seconds, *alarms, options=("--power-cut",))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("POWER CUT", r.stdout)
        left = [n for n in os.listdir(self.dir) if n.endswith("_0.MP4")]
        self.assertEqual(len(left), 1, os.listdir(self.dir))
        self.assertTrue(os.path.exists(self.path("." + left[0] + ".jnl")))
        return left[0]

    def change(self, name, how):
        with open(name, "r+b") as f:
            data = bytearray(f.read())
            how(data)
            f.seek(0)
            f.truncate()
            f.write(data)

    def start_camera(self):
        """The camera's next start on the card, its lists while it runs, and
        its end by SIGINT; its standard output and the common video list."""
        cam = Camera(self.b.dir)
        try:
            self.assertTrue(cam.wait_for("Main Loop...\n", timeout=90), cam.stdout()[-3000:] + cam.stderr()[-3000:])
            r = cam.run(["curl", "-s", "--max-time", "60", "http://127.0.0.1/ini.htm?cmd=commonvideolist"],
                        capture_output=True, text=True, timeout=90)
            self.assertEqual(r.returncode, 0, r.stderr)
            listed = [e["filename"] for e in json.loads(r.stdout)["mp4data"]]
            status = cam.stop(timeout=60)
            self.assertEqual(status, 0, cam.stderr()[-3000:])
            for mark in SANITIZER_MARKS:
                self.assertNotIn(mark, cam.stderr())
            return cam.stdout(), listed
        finally:
            cam.close()

    def recovered(self, stem, listed):
        """The one video of `stem` the scan finished, checked whole: it
        plays, it is listed, no journal or recording name is left."""
        names = [n for n in os.listdir(self.dir) if n.startswith(stem + "_")]
        self.assertEqual(len(names), 1, os.listdir(self.dir))
        name = names[0]
        self.assertFalse(name.endswith("_0.MP4"), name)
        self.assertFalse([n for n in os.listdir(self.dir) if n.startswith(".")])
        self.assertIn(name, listed)
        self.assertEqual(decode_errors(self.path(name)), "", name)
        return name, probe(self.path(name))

    def test_head_lost(self):
        """The first 64 bytes zeroed: the head is written again."""
        name = self.cut(40)
        self.change(self.path(name), lambda d: d.__setitem__(slice(0, 64), bytes(64)))
        out, listed = self.start_camera()
        self.assertIn(name + ": its head is not the writer's.", out)
        video, (frames, seconds, audio) = self.recovered(STEM, listed)
        self.assertGreaterEqual(seconds, 34, video)
        self.assertGreaterEqual(frames, 34 * 30, video)
        self.assertEqual(audio, 1)

    def test_journal_garbled_in_its_middle(self):
        """2 KiB garbled in the journal's middle lose the records they hit."""
        name = self.cut(40)
        rnd = random.Random(43)

        def garble(d):
            mid = len(d) // 2
            for i in range(mid, mid + 2048):
                d[i] ^= rnd.randrange(1, 256)
        self.change(self.path("." + name + ".jnl"), garble)
        out, listed = self.start_camera()
        self.assertIn("read on at record", out)
        video, (frames, seconds, audio) = self.recovered(STEM, listed)
        self.assertGreaterEqual(seconds, 30, video)
        self.assertGreaterEqual(frames, 30 * 30, video)
        self.assertEqual(audio, 1)

    def test_journal_of_random_bytes_keeps_the_video(self):
        """A journal that cannot be read: the video track comes back from
        the data, with the parameter sets of a finished video of the card."""
        name = self.cut(40, 20)
        stem = name[:14]
        finished = sorted(n for n in os.listdir(self.dir) if not n.startswith(".") and n != name)
        self.assertTrue(finished)
        size = os.path.getsize(self.path("." + name + ".jnl"))
        with open(self.path("." + name + ".jnl"), "wb") as f:
            f.write(random.Random(7).randbytes(size))
        out, listed = self.start_camera()
        self.assertIn(name + ": journal unreadable, video recovered from its data", out)
        video, (frames, seconds, audio) = self.recovered(stem, listed)
        # The file began at 24 s with the key frame that left the cache then.
        self.assertGreaterEqual(seconds, 15, video)
        self.assertEqual(audio, 0, "the audio is lost")
        for n in finished:
            self.assertIn(n, listed)

    def test_torn_trailer_beside_its_journal_is_rebuilt(self):
        """A file whose trailer went in before the cut but tore, under its
        recording name beside its journal: made again from the journal,
        never taken whole."""
        name = self.cut(40)
        with open(self.path(name), "rb") as f:
            cut_video = f.read()
        with open(self.path("." + name + ".jnl"), "rb") as f:
            journal = f.read()
        # The trailer as the writer would have written it: the next run's
        # scan finishes the file.
        r = run_recfeed(self.card, 1)
        self.assertEqual(r.returncode, 0, r.stderr)
        whole = [n for n in os.listdir(self.dir) if n.startswith(STEM + "_")]
        self.assertEqual(len(whole), 1)
        frames_whole = probe(self.path(whole[0]))[0]
        with open(self.path(whole[0]), "rb") as f:
            data = bytearray(f.read())
        self.assertEqual(bytes(data[64:len(cut_video)]), cut_video[64:])
        os.remove(self.path(whole[0]))
        at, size = moov_span(data)
        data[at + size // 2:at + size] = bytes(size - size // 2)
        with open(self.path(name), "wb") as f:
            f.write(data)
        with open(self.path("." + name + ".jnl"), "wb") as f:
            f.write(journal)
        out, listed = self.start_camera()
        self.assertIn(name + ": its trailer is not whole", out)
        self.assertNotIn("holds its index already", out)
        video, (frames, seconds, audio) = self.recovered(STEM, listed)
        self.assertEqual(frames, frames_whole)
        self.assertGreaterEqual(seconds, 34)
        self.assertEqual(audio, 1)


if __name__ == "__main__":
    unittest.main()
