"""`make test` goes through every stage when one fails, and then fails
naming the stages that failed."""
import os
import shutil
import subprocess
import tempfile
import unittest

from dashcam_board import SOURCE_DIR

# What a make run started from another make (ctest under `make test`) must
# not pass on to the one it starts.
MAKE_VARS = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES")


class MakeTestStagesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dashcam-make-")
        self.env = {k: v for k, v in os.environ.items() if k not in MAKE_VARS}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_every_stage_runs_after_a_failed_one(self):
        # every stage's build fails at once: no generator of that name
        r = subprocess.run(["make", "--no-print-directory", "-C", SOURCE_DIR, "test",
                            "BUILD=" + os.path.join(self.dir, "b"), "TSAN=" + os.path.join(self.dir, "t"),
                            "FUZZ=" + os.path.join(self.dir, "f"), "CMAKE_GEN=-G NoSuchGenerator"],
                           capture_output=True, text=True, env=self.env, timeout=600)
        out = r.stdout + r.stderr
        self.assertNotEqual(r.returncode, 0, out)
        self.assertEqual(out.count("Could not create named generator NoSuchGenerator"), 3, out)
        self.assertIn("make test: failed stages: test-unit test-tsan fuzz\n", r.stderr)


if __name__ == "__main__":
    unittest.main()
