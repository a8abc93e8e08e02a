"""Live transcription with the built program, inside the private headless desktop, used
as a person would: the popover's button opens the live window and starts listening to
system audio, a sentence played by a sound client appears in the live transcript (read
over AT-SPI), the dictation shortcut and files named by a later launch are refused
meanwhile, the audio recording is saved through the save dialog, stopping makes the
text the last transcription, and quitting while recording, while the recording finishes
or with the save dialog open keeps the recording, as does a crash (kept at the next
start); one application's speech with pauses is recorded for as long as it ran.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "Dictation"))
sys.path.insert(0, os.path.join(HERE, "..", "ImportedMedia"))
from dictation_e2e import run, wait_until, word_error_rate  # noqa: E402
from imported_media_e2e import application, clipboard, find, press, refused_launch, window  # noqa: E402

TANDREL = os.environ["TANDREL_EXECUTABLE"]
SENTENCE = "please send the report to my manager before noon"
MAX_WORD_ERROR_RATE = 0.5
WINDOW = "Live Transcript"


def live_window():
    return window(WINDOW)


def live_text():
    top = live_window()
    editor = find(top, "text", "Live transcript") if top is not None else None
    if editor is None:
        return None
    text = editor.queryText()
    return text.getText(0, text.characterCount)


def button(name):
    top = live_window()
    return find(top, "push button", name) if top is not None else None


def program_windows(pattern):
    """(id, x, y, width, height) of the program's shown windows whose size fits."""
    found = []
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Tandrel"], capture_output=True,
                         text=True).stdout.split()
    for window in ids:
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                               text=True).stdout
        values = dict(line.split("=", 1) for line in shape.splitlines() if "=" in line)
        if not {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
            continue
        x, y, width, height = (int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
        if pattern(width, height):
            found.append((window, x, y, width, height))
    return found


def open_popover():
    icons = program_windows(lambda w, h: 8 <= w <= 64 and 8 <= h <= 64)
    if not icons:
        raise AssertionError("no tray icon")
    _, x, y, width, height = icons[0]
    # A popover closed a moment ago may still be on its way out, and a click on the icon
    # right after it closed is taken for the click that closed it.
    wait_until(lambda: not program_windows(lambda w, h: 300 <= w <= 330 and h >= 150), timeout=5)
    time.sleep(0.5)
    run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
    popovers = wait_until(lambda: program_windows(lambda w, h: 300 <= w <= 330 and h >= 150), timeout=10)
    if not popovers:
        raise AssertionError("the popover did not open")
    return popovers[0]


def click_live_transcript_button():
    """The popover is a popup that Qt keeps off the accessibility bus: clicked where its
    first row lies when no permission is missing and no error shows."""
    _, x, y, width, _ = open_popover()
    run("xdotool", "mousemove", str(x + width // 2), str(y + 76), "click", "1")


def windows_named(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return found.stdout.split()


def duration(path):
    out = run("ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_name,sample_rate,channels",
              "-of", "default=noprint_wrappers=1", path)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return float(values["duration"]), values


class LiveProgram(unittest.TestCase):
    """The built program with a home of its own for each test."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tandrel-live-")
        raw = os.path.join(cls.folder, "raw.wav")
        cls.speech = os.path.join(cls.folder, "speech.wav")
        run("flite", "-voice", "slt", "-t", SENTENCE, "-o", raw)
        run("sox", raw, "-r", "48000", cls.speech, "pad", "0.3", "0.3")
        cls.speech_seconds = float(run("soxi", "-D", cls.speech))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    # The settings file's lines beside the defaults; a test may change them before it starts.
    SETTINGS = "soundFeedbackEnabled=false\nliveTranscript.audioMode=systemAudio\n"

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="run-", dir=self.folder)
        self.config = os.path.join(self.home, "config")
        os.makedirs(os.path.join(self.config, "Tandrel"))
        self.write_settings(self.SETTINGS)
        self.data = os.path.join(self.home, "data")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                        XDG_STATE_HOME=os.path.join(self.home, "state"))
        self.log_path = os.path.join(self.home, "stderr.log")
        self.launch()

    def write_settings(self, lines):
        with open(os.path.join(self.config, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\n" + lines)

    def launch(self):
        self.log = open(self.log_path, "a")
        self.process = subprocess.Popen([TANDREL, "--verbose"], env=self.env, stderr=self.log)
        # Also when setUp fails below: a program left running would hold the test's output open.
        self.addCleanup(self.end_program)
        self.assertTrue(wait_until(application, timeout=30), "the program did not appear on the accessibility bus")
        self.assertTrue(wait_until(lambda: program_windows(lambda w, h: 8 <= w <= 64 and 8 <= h <= 64),
                                   timeout=10), "no tray icon")
        time.sleep(0.5)

    def end_program(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        if not self.log.closed:
            self.log.close()

    def log_text(self):
        with open(self.log_path) as log:
            return log.read()

    def start_live(self):
        click_live_transcript_button()
        self.assertTrue(wait_until(live_window, timeout=15), "the live window did not open")
        self.assertTrue(wait_until(lambda: "Live transcript started" in self.log_text(), timeout=15),
                        "live transcription did not start:\n" + self.log_text())

    def play_sentence(self):
        subprocess.run(["paplay", self.speech], check=True, env=self.env, timeout=60)

    def record_sentence(self):
        self.start_live()
        press(wait_until(lambda: button("Record audio"), timeout=10))
        self.assertTrue(wait_until(lambda: button("Stop and save audio recording"), timeout=10))
        self.play_sentence()

    def assert_recording_kept(self, minimum_seconds=None):
        folder = os.path.join(self.data, "Tandrel", "Recordings")
        # Recordings an earlier run left in the shared private folder are kept too: the
        # one of this run is the one the log names.
        log = self.log_text()
        kept = [name for name in os.listdir(folder) if name.endswith(".m4a") and name in log] \
            if os.path.isdir(folder) else []
        self.assertEqual(len(kept), 1, "kept: %r\n%s" % (kept, log))
        self.assertTrue(kept[0].startswith("Tandrel Recording "), kept[0])
        seconds, streams = duration(os.path.join(folder, kept[0]))
        self.assertEqual(streams.get("codec_name"), "aac")
        self.assertGreater(seconds, self.speech_seconds - 0.5 if minimum_seconds is None else minimum_seconds)
        self.assertEqual(os.listdir(os.path.join(folder, ".in-progress")), [], "nothing left in progress")


class LiveTranscriptionTests(LiveProgram):
    def test_system_audio_is_transcribed_recorded_saved_and_kept_as_the_last_transcription(self):
        self.start_live()
        record = wait_until(lambda: button("Record audio"), timeout=10)
        self.assertIsNotNone(record, "no record button")
        press(record)
        self.assertTrue(wait_until(lambda: button("Stop and save audio recording"), timeout=10))

        self.play_sentence()
        heard = wait_until(lambda: (live_text() or "").strip() and word_error_rate(SENTENCE, live_text()) <=
                           MAX_WORD_ERROR_RATE and live_text(), timeout=30)
        self.assertTrue(heard, "the live transcript reads %r" % live_text())

        # The dictation shortcut is refused while live transcription runs.
        run("xdotool", "key", "ctrl+alt+space")
        self.assertTrue(wait_until(lambda: "Ignoring dictation hotkey while live transcription is active"
                                   in self.log_text(), timeout=10))

        press(button("Stop and save audio recording"))
        saved = os.path.join(self.home, "meeting.m4a")
        ids = wait_until(lambda: windows_named("Save Live Audio Recording"), timeout=10)
        self.assertTrue(ids, "no save dialog")
        run("xdotool", "windowactivate", "--sync", ids[-1])
        run("xdotool", "key", "ctrl+a")
        run("xdotool", "type", "--delay", "20", saved)
        run("xdotool", "key", "Return")
        self.assertTrue(wait_until(lambda: os.path.exists(saved), timeout=15), "the recording was not saved")
        seconds, streams = duration(saved)
        self.assertEqual(streams.get("codec_name"), "aac")
        self.assertEqual(streams.get("sample_rate"), "48000")
        self.assertEqual(streams.get("channels"), "1")
        self.assertGreater(seconds, self.speech_seconds - 0.5)

        # Stopping from the popover: the final text becomes the last transcription.
        click_live_transcript_button()
        self.assertTrue(wait_until(lambda: "Live transcript stopped" in self.log_text(), timeout=30))
        final = live_text()
        self.assertLessEqual(word_error_rate(SENTENCE, final), MAX_WORD_ERROR_RATE, final)
        # xclip stays to serve the clipboard until another client takes it.
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", env=self.env, timeout=5,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, x, y, width, _ = open_popover()
        # "Copy Last Transcription" is the row below the live button.
        run("xdotool", "mousemove", str(x + width // 2), str(y + 76 + 21 + 14 + 18), "click", "1")
        self.assertTrue(wait_until(lambda: (clipboard() or "").strip() == final.strip(), timeout=10),
                        "clipboard %r, transcript %r" % (clipboard(), final))

    def test_files_named_while_live_transcription_runs_are_refused_and_the_launch_says_why(self):
        self.start_live()
        refused = refused_launch(self.env, self.speech)
        self.assertIsNotNone(refused, "the refused launch showed nothing")
        status, errors = refused
        self.assertEqual(status, 1)
        self.assertIn("Tandrel did not open \u201c%s\u201d: Files are not transcribed while live transcription runs.\n"
                      % self.speech, errors)
        self.assertIsNone(window(os.path.basename(self.speech)), "the file was transcribed during live transcription")

    def test_quitting_while_recording_keeps_a_playable_recording(self):
        self.record_sentence()
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=30), 0)
        self.assert_recording_kept()

    def test_quitting_with_the_save_dialog_open_keeps_the_recording(self):
        self.record_sentence()
        press(button("Stop and save audio recording"))
        self.assertTrue(wait_until(lambda: windows_named("Save Live Audio Recording"), timeout=10), "no save dialog")
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=30), 0)
        self.assert_recording_kept()

    def test_quitting_while_the_recording_finishes_keeps_it(self):
        self.record_sentence()
        press(button("Stop and save audio recording"))
        # At once: before the file is complete and the dialog shows.
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=30), 0)
        self.assert_recording_kept()

    def test_a_crash_while_recording_leaves_a_playable_file_the_next_start_keeps(self):
        self.record_sentence()
        time.sleep(1.5)  # a fragment of the sentence's end is on disk
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=30)
        self.log.close()
        self.launch()
        self.assertTrue(wait_until(lambda: "Kept the live audio recording at" in self.log_text(), timeout=15),
                        self.log_text())
        self.assert_recording_kept(minimum_seconds=self.speech_seconds - 1.5)

class OneApplicationTests(LiveProgram):
    """One application's speech with pauses: its silences are part of the recording and the
    transcript, which lasts as long as the run."""
    SETTINGS = LiveProgram.SETTINGS + (
        "liveTranscript.systemAudioBundleIdentifier=org.example.Speaker\n"
        "liveTranscript.systemAudioDisplayName=Speaker\n")

    def test_speech_with_pauses_is_recorded_for_as_long_as_it_ran(self):
        # The application has no stream open when listening starts.
        self.start_live()
        record = wait_until(lambda: button("Record audio"), timeout=10)
        began = time.monotonic()  # the press records at once; seeing the new label takes a search
        press(record)
        self.assertTrue(wait_until(lambda: button("Stop and save audio recording"), timeout=10))
        for pause in (3, 5, 4):
            time.sleep(pause)
            subprocess.run(["paplay", "--property=application.id=org.example.Speaker",
                            "--property=application.name=Speaker", self.speech], check=True, env=self.env,
                           timeout=60)
        time.sleep(4)
        # Every sentence was committed though the application stayed silent afterwards.
        text = live_text() or ""
        self.assertLessEqual(word_error_rate(" ".join([SENTENCE] * 3), text), MAX_WORD_ERROR_RATE, text)
        self.process.send_signal(signal.SIGTERM)
        ran = time.monotonic() - began
        self.assertEqual(self.process.wait(timeout=30), 0)
        self.assert_recording_kept()
        folder = os.path.join(self.data, "Tandrel", "Recordings")
        kept = [name for name in os.listdir(folder) if name.endswith(".m4a")]
        seconds, _ = duration(os.path.join(folder, kept[0]))
        print("recording %.2f s for %.2f s of wall-clock time" % (seconds, ran), file=sys.stderr)
        self.assertAlmostEqual(seconds, ran, delta=ran * 0.01)


if __name__ == "__main__":
    unittest.main(verbosity=2)
