"""The camera on a card smaller than the free-space floor: recording stops at
the first free-space pass, and the card check of the supervision loop asks
the driver to check the card. On a card just over the floor filled with
alarm videos, recording stops the same way and starts again once the phone
deletes them."""
import sys
import unittest

from card_rig import RigCamera, rig_unavailable
from dashcam_board import BOARD_TOOL, CARD_RIG, DASHCAM, SANITIZER_MARKS, Board, Camera, board, wait_until


@unittest.skipUnless(CARD_RIG, "the card rig needs root and loop devices")
class CardTooSmallTest(unittest.TestCase):
    def setUp(self):
        self.b = Board(card_mb=448)
        self.cam = None

    def tearDown(self):
        if self.cam is not None:
            self.cam.close()
        self.b.close()

    def prompts(self):
        return board("prompts", self.b.dir).stdout.splitlines()

    def test_no_room_to_record_gives_the_card_check_prompt(self):
        self.cam = Camera(self.b.dir, command=[sys.executable, BOARD_TOOL, "card", self.b.dir, "attach", "--",
                                               DASHCAM])
        self.assertTrue(self.cam.wait_for("Main Loop...\n", timeout=60), self.cam.stdout() + self.cam.stderr())
        self.assertIn("SD Card Mounted.Block Size:4096 Byte\n", self.cam.stdout())
        self.assertTrue(wait_until(lambda: "NOT ANY COMMON RECORD FILE TO DELETE..." in self.cam.stderr(), 30),
                        self.cam.stdout()[-2000:] + self.cam.stderr())
        self.assertEqual(self.prompts(), [])
        # the card check runs once a minute (every 1200 cycles of 50 ms)
        self.assertTrue(wait_until(lambda: "PCM 12" in self.prompts(), 120), self.prompts())
        self.assertEqual(self.prompts(), ["PCM 12"])
        status = self.cam.stop()
        out, err = self.cam.stdout(), self.cam.stderr()
        self.assertEqual(status, 0, out[-2000:] + err)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(out.splitlines()[-1], "Exiting...")


# Four 40 MiB alarm videos on a 640 MiB card: under their 30 % quota, and
# less than the 512 MiB floor left free.
FILL_ALARMS = r"""
mount "$1/dev/mmcblk0p1" "$1/tmp/mmc0" || exit 1
mkdir -p "$1/tmp/mmc0/DCIM/101video"
for i in 1 2 3 4; do
    head -c 41943040 /dev/zero > "$1/tmp/mmc0/DCIM/101video/2024010508301${i}_10.MP4" || { umount "$1/tmp/mmc0"; exit 1; }
done
umount "$1/tmp/mmc0"
"""


@unittest.skipIf(rig_unavailable(), rig_unavailable())
class CardFullOfAlarmsTest(unittest.TestCase):
    def setUp(self):
        self.b = Board(card_mb=640)
        self.cam = None
        board("card", self.b.dir, "attach", "--", "sh", "-c", FILL_ALARMS, "sh", self.b.dir)

    def tearDown(self):
        if self.cam is not None:
            self.cam.close()
        self.b.close()

    def test_deleting_alarm_videos_from_the_phone_starts_recording_again(self):
        self.cam = RigCamera(self.b.dir)
        self.assertTrue(self.cam.wait_for("Main Loop...\n", timeout=60), self.cam.stdout() + self.cam.stderr())
        self.assertTrue(wait_until(lambda: "NOT ANY COMMON RECORD FILE TO DELETE..." in self.cam.stderr(), 60),
                        self.cam.stdout()[-2000:] + self.cam.stderr())
        self.assertEqual(len(self.cam.lists()["alarmvideolist"]["mp4data"]), 4)
        self.assertIsNone(self.cam.wait_line(r"RECORDING AGAIN", timeout=0))

        loop_start = r"^STARTING RECORD \[.*/DCIM/100video/"
        before = len(self.cam.lines(loop_start))
        code, _ = self.cam.curl("http://127.0.0.1/ini.htm?cmd=cleanallalarmvideofile")
        self.assertEqual(code, 0)
        self.assertEqual(self.cam.lists()["alarmvideolist"]["mp4data"], [])
        again = self.cam.wait_line(r"^SD FREE SPACE = \d+, RECORDING AGAIN$", timeout=60)
        self.assertIsNotNone(again, self.cam.stdout()[-3000:])
        started = self.cam.wait_line(loop_start, count=before + 1, timeout=90)
        self.assertIsNotNone(started, self.cam.stdout()[-3000:])
        self.assertGreaterEqual(started[0], again[0])

        status = self.cam.stop()
        out, err = self.cam.stdout(), self.cam.stderr()
        self.assertEqual(status, 0, out[-2000:] + err)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(out.splitlines()[-1], "Exiting...")


if __name__ == "__main__":
    unittest.main()
