"""True cuts of the power: the camera frozen (SIGSTOP) while it records,
the card image copied as it is on the card then (what had not reached it is
lost, as with the power), the camera killed, and the copy put in as the card
of the next start. 21 cuts on one card, at moments drawn from a fixed seed:
in loop recording, around file changes, and a few seconds after an alarm,
the first of them on a fresh card. After every cut the next start checks
the dirty card, mounts it and records; at the end no video on the card or
in its lists fails to decode, and the last run ends with SIGINT, exit
status 0 and no sanitizer report."""
import os
import random
import signal
import subprocess
import time
import unittest

from card_rig import card_image, fs_state, inspect_card
from power_cut_case import START, PowerCutCase, started_name

CHECKED = r"^SD Card Checked: |^SD Card Mount Error\."
SEED = 4343
CUTS = 21


class TrueCutTest(PowerCutCase):
    def freeze_and_copy(self, kind, delay):
        """The card as the camera left it on the medium, for the next start."""
        copy = card_image(self.b.dir) + ".cut"
        self.cam.kill_camera(signal.SIGSTOP)
        subprocess.run(["cp", "--sparse=always", card_image(self.b.dir), copy], check=True)
        self.cut_at(time.time(), kind, delay)
        os.replace(copy, card_image(self.b.dir))

    def records_after_a_cut(self):
        """A start on the card of a cut: checked (it was not cleanly
        unmounted), mounted, and a file begun."""
        self.launch()
        checked = self.cam.wait_line(CHECKED, 1, 120)
        self.assertIsNotNone(checked, self.cam.stdout()[-3000:])
        self.assertNotIn("Mount Error", checked[1], self.cam.stdout()[-3000:])
        return self.first_file()

    def test_cut_frozen_at_many_moments(self):
        rnd = random.Random(SEED)
        # The first: a few seconds after the first alarm on a fresh card.
        self.launch()
        self.first_file()
        time.sleep(2.0)
        at = self.alarm()
        time.sleep(max(0.0, at + rnd.uniform(2.0, 4.0) - time.time()))
        self.freeze_and_copy("first alarm", 0.0)
        self.assertEqual(fs_state(self.b.dir) & 1, 0)  # mounted when the power went
        for n in range(1, CUTS):
            began = self.records_after_a_cut()
            kind = ("loop", "alarm", "change")[n % 3]
            if kind == "loop":
                delay = rnd.uniform(0.5, 12.0)
                time.sleep(max(0.0, began + delay - time.time()))
            elif kind == "alarm":
                time.sleep(rnd.uniform(1.0, 4.0))
                delay = rnd.uniform(0.0, 4.0)
                at = self.alarm()
                time.sleep(max(0.0, at + delay - time.time()))
            else:
                # Around the loop file's cut for an alarm: the alarm file
                # begins within the second after it.
                time.sleep(rnd.uniform(1.0, 3.0))
                self.alarm()
                self.assertIsNotNone(self.cam.wait_line(START, 2, 30), self.cam.stdout()[-3000:])
                delay = rnd.uniform(0.0, 1.5)
                time.sleep(delay)
            self.freeze_and_copy(kind, delay)
        self.records_after_a_cut()
        time.sleep(1.0)
        docs = self.cam.lists()
        recording = started_name(self.cam.lines(START)[-1][1])[1]
        self.stop_camera()

        found = inspect_card(self.b.dir)
        self.assertIsNone(found.get("error"), found)
        self.assertGreaterEqual(len(self.runs), 20)
        self.report("%d cuts; on the card after them:" % len(self.runs),
                    ["%s %.1f s" % (n, v.get("duration", 0.0)) for n, v in sorted(found.items()) if n != "other"])
        self.check_media(dict(found), docs, [recording])


if __name__ == "__main__":
    unittest.main()
