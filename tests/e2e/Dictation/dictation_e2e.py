"""The built program driven as a person would, inside the private headless desktop:
a GTK entry has the focus, the shortcut is pressed, synthesised speech is played into
the virtual microphone, and the words must appear in the entry.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TANDREL = os.environ["TANDREL_EXECUTABLE"]
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the system interpreter has GTK's bindings
SENTENCE = "the quick brown fox jumps over the lazy dog"
# Measured: the stock model hears "the quick brown fox jumped so for the lazy dog"
# (3 errors in 9 words, 0.33); the bound leaves room for run-to-run variation.
MAX_WORD_ERROR_RATE = 0.5


def word_error_rate(reference, hypothesis):
    ref, hyp = reference.lower().split(), re.sub(r"[^\w\s']", " ", hypothesis.lower()).split()
    rows = [[0] * (len(hyp) + 1) for _ in range(len(ref) + 1)]
    for i in range(len(ref) + 1):
        rows[i][0] = i
    for j in range(len(hyp) + 1):
        rows[0][j] = j
    for i in range(1, len(ref) + 1):
        for j in range(1, len(hyp) + 1):
            cost = 0 if ref[i - 1] == hyp[j - 1] else 1
            rows[i][j] = min(rows[i - 1][j] + 1, rows[i][j - 1] + 1, rows[i - 1][j - 1] + cost)
    return rows[len(ref)][len(hyp)] / max(1, len(ref))


def wait_until(predicate, timeout=20.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def instance_runs():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:com.orvanta.Tandrel"], capture_output=True, text=True)
    return "boolean true" in reply.stdout


class Desktop:
    """Speech files, target windows and keys of the private desktop."""

    def __init__(self, folder):
        self.folder = folder
        self.speech = os.path.join(folder, "speech.wav")
        raw = os.path.join(folder, "speech-raw.wav")
        run("flite", "-voice", "slt", "-t", SENTENCE, "-o", raw)
        # Half a second of silence on either side, at the microphone's rate.
        run("sox", raw, "-r", "48000", self.speech, "pad", "0.5", "0.8")

    def open_target(self, title):
        out = os.path.join(self.folder, title + ".txt")
        if os.path.exists(out):
            os.remove(out)  # left by an earlier window of the same title
        process = subprocess.Popen([PYTHON, os.path.join(HERE, "target_app.py"), out, title])
        window = wait_until(lambda: run("xdotool", "search", "--name", "^" + title + "$").split() if subprocess.run(
            ["xdotool", "search", "--name", "^" + title + "$"], capture_output=True).returncode == 0 else None)
        if not window:
            raise AssertionError("target window did not appear")
        return Target(process, window[0], out)

    def speak(self):
        run("paplay", "--latency-msec=30", "--device=micfeed", self.speech)

    @staticmethod
    def tap_shortcut():
        # The key goes up before its modifiers, as when a person taps a combination.
        run("xdotool", "keydown", "ctrl+alt+space")
        time.sleep(0.05)
        run("xdotool", "keyup", "space")
        run("xdotool", "keyup", "alt", "ctrl")

    @staticmethod
    def key(*keys):
        run("xdotool", "key", "--delay", "60", *keys)

    @staticmethod
    def focused_window():
        return run("xdotool", "getwindowfocus").strip()

    @staticmethod
    def clipboard():
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5)
        return result.stdout if result.returncode == 0 else ""


class Target:
    def __init__(self, process, window, out):
        self.process, self.window, self.out = process, window, out

    def focus(self):
        run("xdotool", "windowactivate", "--sync", self.window)
        run("xdotool", "mousemove", "--window", self.window, "150", "25", "click", "1")
        wait_until(lambda: Desktop.focused_window() == self.window, timeout=5)
        time.sleep(0.5)  # let the accessibility bus carry the focus change

    def text(self):
        try:
            with open(self.out) as text:
                return text.read()
        except FileNotFoundError:
            return ""

    def settled_text(self, timeout=25.0):
        """The entry's text once it has stopped changing for a while."""
        last, since = None, time.monotonic()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            now = self.text()
            if now != last:
                last, since = now, time.monotonic()
            elif now and time.monotonic() - since > 2.5:
                return now
            time.sleep(0.1)
        return last or ""

    def close(self):
        self.process.kill()
        self.process.wait()


class Program:
    def __init__(self, config_home, mode="standard"):
        os.makedirs(os.path.join(config_home, "Tandrel"), exist_ok=True)
        with open(os.path.join(config_home, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\n")
            if mode == "capsLock":
                conf.write("hotkeyMode=capsLock\nhotkeyKeyCode=79\nhotkeyModifiers=0\n")
            conf.write("soundFeedbackEnabled=false\n")
        self.env = dict(os.environ, XDG_CONFIG_HOME=config_home)
        self.process = subprocess.Popen([TANDREL], env=self.env)
        self.private = os.path.join(os.environ["XDG_RUNTIME_DIR"], "Tandrel")
        # Up once it owns the instance name on the session bus and its shortcut grab is in place.
        if not wait_until(instance_runs):
            raise AssertionError("the program did not start")
        time.sleep(2.0)

    def chunk_files(self):
        return [name for name in os.listdir(self.private) if name.startswith("recording_")]

    def terminate(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=20)


class DictationTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tandrel-e2e-")
        cls.desktop = Desktop(cls.folder)
        cls.program = Program(os.path.join(cls.folder, "config"))

    @classmethod
    def tearDownClass(cls):
        status = cls.program.terminate()
        shutil.rmtree(cls.folder, ignore_errors=True)
        if status != 0:
            raise AssertionError("the program ended with status %d" % status)

    def setUp(self):
        self.target = self.desktop.open_target("Target")
        self.addCleanup(self.target.close)
        self.target.focus()

    def assert_recognised(self, text):
        self.assertLessEqual(word_error_rate(SENTENCE, text), MAX_WORD_ERROR_RATE, repr(text))

    def test_tap_to_toggle_dictation_types_the_words_into_the_entry(self):
        self.desktop.tap_shortcut()
        time.sleep(0.8)
        self.assertEqual(self.desktop.focused_window(), self.target.window, "the indicator took the focus")
        self.desktop.speak()
        self.desktop.tap_shortcut()
        self.assert_recognised(self.target.settled_text())
        self.assertTrue(wait_until(lambda: not self.program.chunk_files(), timeout=10), self.program.chunk_files())

    def test_hold_dictation_types_the_words_into_the_entry(self):
        run("xdotool", "keydown", "ctrl+alt+space")
        try:
            time.sleep(0.8)
            self.desktop.speak()
        finally:
            run("xdotool", "keyup", "space", "alt", "ctrl")
        self.assert_recognised(self.target.settled_text())
        self.assertTrue(wait_until(lambda: not self.program.chunk_files(), timeout=10))

    def test_text_waits_while_the_focus_is_elsewhere(self):
        other = self.desktop.open_target("Elsewhere")
        self.addCleanup(other.close)
        self.target.focus()
        self.desktop.tap_shortcut()
        time.sleep(0.8)
        other.focus()
        self.desktop.speak()
        time.sleep(3.0)
        self.assertEqual(self.target.text(), "", "text went to the bound entry while it had no focus")
        self.assertEqual(other.text(), "", "text went to another window while recording")
        self.target.focus()
        self.assertTrue(wait_until(lambda: self.target.text(), timeout=10), "no text after refocusing")
        self.desktop.tap_shortcut()
        self.assert_recognised(self.target.settled_text())
        self.assertEqual(other.text(), "")

    def test_text_for_a_vanished_target_goes_to_the_clipboard(self):
        subprocess.run(["xclip", "-selection", "clipboard"], input="before", text=True, check=True)
        self.desktop.tap_shortcut()
        time.sleep(0.8)
        self.target.close()
        self.desktop.speak()
        self.desktop.tap_shortcut()
        clipboard = wait_until(lambda: (lambda text: text if text and text != "before" else None)(self.desktop.clipboard()),
                               timeout=25)
        self.assert_recognised(clipboard or "")


class ProgramLifecycleTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tandrel-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    @staticmethod
    def caps_lock_line():
        return next(line for line in run("xmodmap", "-pke").splitlines() if line.startswith("keycode  66 "))

    def test_caps_lock_mode_dictates_and_sigterm_removes_the_remap(self):
        desktop = Desktop(self.folder)
        target = desktop.open_target("CapsTarget")
        self.addCleanup(target.close)
        program = Program(os.path.join(self.folder, "config"), mode="capsLock")
        try:
            self.assertIn("F18", self.caps_lock_line())
            target.focus()
            desktop.key("F18")  # Caps Lock's key, now F18
            time.sleep(0.8)
            desktop.speak()
            desktop.key("F18")
            self.assertLessEqual(word_error_rate(SENTENCE, target.settled_text()), MAX_WORD_ERROR_RATE)
        finally:
            status = program.terminate()
        self.assertEqual(status, 0)
        self.assertIn("Caps_Lock", self.caps_lock_line())

    def test_quitting_during_a_dictation_keeps_its_words_after_the_program_is_gone(self):
        desktop = Desktop(self.folder)
        target = desktop.open_target("QuitTarget")
        self.addCleanup(target.close)
        other = desktop.open_target("QuitElsewhere")
        self.addCleanup(other.close)
        program = Program(os.path.join(self.folder, "config"))
        try:
            target.focus()
            desktop.tap_shortcut()
            self.assertTrue(wait_until(program.chunk_files, timeout=10), "the recording did not start")
            other.focus()  # the words wait for the bound entry
            desktop.speak()
        finally:
            status = program.terminate()  # in the middle of the dictation
        self.assertEqual(status, 0)
        self.assertEqual(program.chunk_files(), [], "the recording of the voice was left behind")
        self.assertEqual(target.text(), "")
        # The program is gone; its words are still on the clipboard.
        self.assertLessEqual(word_error_rate(SENTENCE, desktop.clipboard()), MAX_WORD_ERROR_RATE,
                             repr(desktop.clipboard()))

    def test_a_refused_start_says_why_in_a_message_box_and_on_standard_error(self):
        not_a_folder = os.path.join(self.folder, "runtime")
        with open(not_a_folder, "w") as blocker:
            blocker.write("a file where the runtime folder should be")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.folder, "config"), XDG_RUNTIME_DIR=not_a_folder)
        process = subprocess.Popen([TANDREL], env=env, stderr=subprocess.PIPE, text=True)
        try:
            box = wait_until(lambda: subprocess.run(["xdotool", "search", "--name", "^Tandrel$"], capture_output=True,
                                                    text=True).stdout.split(), timeout=20)
            self.assertTrue(box, "no message box")
            run("xdotool", "windowactivate", "--sync", box[0], "key", "Return")
            self.assertEqual(process.wait(timeout=20), 1)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        with process.stderr:
            self.assertIn("Tandrel could not start: The temporary folder", process.stderr.read())

    def test_a_second_launch_hands_over_and_exits(self):
        program = Program(os.path.join(self.folder, "config"))
        try:
            tray_icons = lambda: run("xwininfo", "-root", "-tree").count('("tandrel"')
            before = tray_icons()
            second = subprocess.run([TANDREL], env=program.env, timeout=20)
            self.assertEqual(second.returncode, 0)
            time.sleep(1.0)
            self.assertEqual(tray_icons(), before)
            self.assertIsNone(program.process.poll())
        finally:
            self.assertEqual(program.terminate(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
