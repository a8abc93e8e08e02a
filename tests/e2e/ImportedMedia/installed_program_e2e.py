"""The program as `cmake --install` lays it out under a prefix, inside the private headless
desktop: it finds the modules it loads on first use beside its bin/ and transcribes a
named file; an installation missing its media module tells why in the file's window.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
import imported_media_e2e as media  # noqa: E402  (its windows are read over AT-SPI)
from imported_media_e2e import FIRST, MAX_WORD_ERROR_RATE, labels, run, transcript, wait_until, window  # noqa: E402

BUILD = os.environ["TANDREL_BUILD_DIR"]


class InstalledProgramTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tandrel-installed-")
        cls.prefix = os.path.join(cls.folder, "prefix")
        run("cmake", "--install", BUILD, "--prefix", cls.prefix)
        cls.broken = os.path.join(cls.folder, "broken")
        shutil.copytree(cls.prefix, cls.broken, symlinks=True)
        os.remove(os.path.join(cls.broken, "lib", "tandrel", "tandrel-ffmpeg.so"))
        run("flite", "-voice", "slt", "-t", FIRST, "-o", os.path.join(cls.folder, "a-raw.wav"))
        run("sox", os.path.join(cls.folder, "a-raw.wav"), "-r", "16000", os.path.join(cls.folder, "a.wav"),
            "pad", "0.5", "0.5")
        config = os.path.join(cls.folder, "config")
        os.makedirs(os.path.join(config, "Tandrel"))
        with open(os.path.join(config, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\nsoundFeedbackEnabled=false\n")
        cls.env = dict(os.environ, HOME=os.path.join(cls.folder, "home"), XDG_CONFIG_HOME=config)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start_with_file(self, prefix):
        """The installed program started with a file, as "Open With" starts it; the window
        of the file once it shows its outcome. Ends the program afterwards."""
        process = subprocess.Popen([os.path.join(prefix, "bin", "tandrel"), os.path.join(self.folder, "a.wav")],
                                   env=self.env)

        def stop():
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=20), 0)
        self.addCleanup(stop)

        def outcome():
            top = window("a.wav")
            return top if top is not None and "Imported File" in labels(top) else None
        return wait_until(outcome, timeout=90, interval=0.3)

    def test_an_installed_program_loads_its_modules_and_transcribes_a_named_file(self):
        top = self.start_with_file(self.prefix)
        self.assertIsNotNone(top, "no finished window for a.wav; windows: %s" % media.windows())
        self.assertIn("Transcript ready to review and copy.", labels(top))
        self.assertLessEqual(media.word_error_rate(FIRST, transcript(top)), MAX_WORD_ERROR_RATE)

    def test_an_installation_missing_its_media_module_says_why_in_the_files_window(self):
        top = self.start_with_file(self.broken)
        self.assertIsNotNone(top, "no finished window for a.wav; windows: %s" % media.windows())
        told = [text for text in labels(top) if "a part of its installation is missing or broken" in text]
        self.assertTrue(told, labels(top))
        self.assertIn("Tandrel cannot read or write audio files", told[0])
        self.assertIn("tandrel-ffmpeg.so", told[0])


if __name__ == "__main__":
    unittest.main()
