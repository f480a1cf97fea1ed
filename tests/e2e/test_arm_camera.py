"""The cross-built camera on a simulated board under the emulator: it records
from its sensor (placeholder video packs) and microphone (AAC over fdk-aac),
shuts down cleanly on SIGINT, and the card scan of its next start keeps the
file it finished."""
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from capture_media import audio_tone, probe, stream
from dashcam_board import SANITIZER_MARKS, BoardCase, Camera, board, wait_until

TONE_HZ = 1000
RECORD_SECONDS = 20
FPS = 30


class ArmCameraTest(BoardCase):
    def media(self):
        """The media layer's state, or None while it is being rewritten."""
        try:
            with open(os.path.join(self.b.dir, "log", "media.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def main_packs(self):
        """Packs the capture thread has taken from the main stream's encoder."""
        media = self.media()
        if media is None:
            return None
        chn = [v for v in media["venc"] if v["chn"] == 0]
        return chn[0]["got"] if chn else None

    def stop_cleanly(self, cam):
        status = cam.stop(timeout=120)
        out, err = cam.stdout(), cam.stderr()
        self.assertEqual(status, 0, out[-3000:] + err[-3000:])
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(out.splitlines()[-1], "Exiting...")
        return out

    def videos(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.b.card, "DCIM", "100video", "*.MP4")))

    def audio_decode_errors(self, path):
        """What a full decode of the audio track alone prints (the placeholder
        video would not decode)."""
        tmp = tempfile.mkdtemp(prefix="dashcam-arm-")
        try:
            audio = os.path.join(tmp, "audio.m4a")
            subprocess.run(["ffmpeg", "-v", "quiet", "-i", path, "-map", "0:a", "-c", "copy", audio],
                           capture_output=True, check=True)
            r = subprocess.run(["ffmpeg", "-v", "error", "-i", audio, "-f", "null", "-"],
                               capture_output=True, text=True)
            return r.stdout + r.stderr
        finally:
            shutil.rmtree(tmp, ignore_errors=True)

    def test_records_and_the_next_start_keeps_the_file(self):
        board("mic", self.b.dir, "tone", TONE_HZ)
        self.cam = Camera(self.b.dir)
        self.assertTrue(self.cam.wait_for("Main Loop...\n", timeout=120), self.cam.stdout() + self.cam.stderr())
        self.assertTrue(self.cam.wait_for("STARTING RECORD", timeout=120), self.cam.stdout() + self.cam.stderr())
        self.assertTrue(wait_until(lambda: self.main_packs() is not None, timeout=30), self.media())
        start = self.main_packs()
        self.assertTrue(wait_until(lambda: (self.main_packs() or 0) >= start + RECORD_SECONDS * FPS, timeout=180,
                                   step=0.2), self.media())
        self.stop_cleanly(self.cam)
        self.assertIn("CAVCapture Thread Quiting...", self.cam.stdout())
        first = self.videos()
        self.assertEqual(len(first), 1, first)
        name = first[0]
        # finished under its final name: start time and seconds recorded
        m = re.match(r"^\d{14}_(\d+)\.MP4$", name)
        self.assertIsNotNone(m, name)
        self.assertGreaterEqual(int(m.group(1)), RECORD_SECONDS, name)
        path = os.path.join(self.b.card, "DCIM", "100video", name)
        size = os.path.getsize(path)
        self.cam.close()

        # the next start scans the card before its loop runs
        self.cam = Camera(self.b.dir)
        self.assertTrue(self.cam.wait_for("Main Loop...\n", timeout=120), self.cam.stdout() + self.cam.stderr())
        out = self.stop_cleanly(self.cam)
        self.assertLess(out.index("IN CRecord SD STATE CALLBACK...\n"), out.index("Main Loop...\n"))
        self.assertNotIn("[RECOVER]", out)
        self.assertIn(name, self.videos())
        self.assertEqual(os.path.getsize(path), size)

        info = probe(path)
        video = stream(info, "video")
        audio = stream(info, "audio")
        self.assertEqual((video["codec_name"], video["width"], video["height"]), ("h264", 1920, 1080))
        self.assertGreaterEqual(int(video["nb_frames"]), RECORD_SECONDS * FPS)
        self.assertEqual((audio["codec_name"], int(audio["sample_rate"]), audio["channels"]), ("aac", 8000, 1))
        self.assertGreaterEqual(float(audio["duration"]), RECORD_SECONDS - 1)
        self.assertEqual(self.audio_decode_errors(path), "")
        # the microphone's tone, through the ARM build's encoder
        rms, crossings = audio_tone(path)
        self.assertGreater(rms, 1000.0)
        self.assertAlmostEqual(crossings, 2 * TONE_HZ, delta=0.1 * 2 * TONE_HZ)


if __name__ == "__main__":
    unittest.main()
