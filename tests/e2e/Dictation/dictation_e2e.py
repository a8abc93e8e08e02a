"""The built program driven as a person would, inside the private headless desktop:
a GTK entry has the focus, the shortcut is pressed, synthesised speech is played into
the virtual microphone, and the words must appear in the entry.
"""
import json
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
# Only the dictation tests type into the Qt target; other suites import the helpers.
QT_TEXT_TARGET = os.environ.get("TANDREL_QT_TEXT_TARGET", "")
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
        self.speech_seconds = float(run("soxi", "-D", self.speech))

    def open_target(self, title, placeholder=False):
        out = os.path.join(self.folder, title + ".txt")
        if os.path.exists(out):
            os.remove(out)  # left by an earlier window of the same title
        process = subprocess.Popen([PYTHON, os.path.join(HERE, "target_app.py"), out, title] +
                                   (["placeholder"] if placeholder else []))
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


class QtTarget:
    """The Qt window of the insertion tests, driven over its standard input."""

    def __init__(self):
        self.process = subprocess.Popen([QT_TEXT_TARGET], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the Qt target did not start")
        self.window = wait_until(lambda: (run("xdotool", "search", "--onlyvisible", "--name", "^Tandrel Qt target$")
                                          .split() or [None])[0] if subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Tandrel Qt target$"],
            capture_output=True).returncode == 0 else None)
        if not self.window:
            raise AssertionError("the Qt target's window did not appear")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def focus(self):
        run("xdotool", "windowactivate", "--sync", self.window)
        self.command("focus lineedit")
        wait_until(lambda: Desktop.focused_window() == self.window, timeout=5)
        time.sleep(0.5)

    def text(self):
        return json.loads(self.command("get lineedit") or '""')

    settled_text = None  # set below: the same as Target's

    def close(self):
        self.process.kill()
        self.process.wait()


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


QtTarget.settled_text = Target.settled_text


def tray_icon_pixels():
    """What the program's tray icon shows now: its pixels, read from the screen."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    icons = []
    for line in run("xwininfo", "-root", "-tree").splitlines():
        match = re.search(r'\("tandrel" "Tandrel"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
        if match:
            width, height, x, y = map(int, match.groups())
            if 8 <= width <= 64 and 8 <= height <= 64 and x >= 0 and y >= 0:
                icons.append((width * height, x, y, width, height))
    if not icons:
        return None
    _, x, y, width, height = min(icons)
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
    return pixbuf.get_pixels() if pixbuf else None


class Program:
    def __init__(self, config_home, mode="standard"):
        os.makedirs(os.path.join(config_home, "Tandrel"), exist_ok=True)
        with open(os.path.join(config_home, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\n")
            if mode == "capsLock":
                conf.write("hotkeyMode=capsLock\nhotkeyKeyCode=79\nhotkeyModifiers=0\n")
            conf.write("soundFeedbackEnabled=false\n")
        self.env = dict(os.environ, XDG_CONFIG_HOME=config_home)
        # The log on standard error, as a user starting it from a terminal sees it.
        self.log_path = os.path.join(config_home, "stderr.log")
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen([TANDREL, "--verbose"], env=self.env, stderr=self.log_file)
        self.private = os.path.join(os.environ["XDG_RUNTIME_DIR"], "Tandrel")
        # Up once it owns the instance name on the session bus and its shortcut grab is in place.
        if not wait_until(instance_runs):
            raise AssertionError("the program did not start")
        time.sleep(2.0)
        self.idle_icon = tray_icon_pixels()

    def log(self):
        with open(self.log_path) as log:
            return log.read()

    def shows_idle(self, timeout=15):
        """The tray icon is back to what it showed before any dictation."""
        return self.idle_icon is not None and wait_until(lambda: tray_icon_pixels() == self.idle_icon, timeout)

    def chunk_files(self):
        return [name for name in os.listdir(self.private) if name.startswith("recording_")]

    def terminate(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=20)
        self.log_file.close()
        return status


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

    def assert_idle(self):
        self.assertTrue(self.program.shows_idle(), "the tray does not show idle again")
        log = self.program.log()  # standard error, with --verbose
        self.assertIn("- Recording started (", log)
        self.assertEqual(log.count("- Recording started ("), log.count("- Recording stopped"), log[-2000:])

    def test_tap_to_toggle_dictation_types_the_words_into_the_entry(self):
        self.desktop.tap_shortcut()
        time.sleep(0.8)
        self.assertEqual(self.desktop.focused_window(), self.target.window, "the indicator took the focus")
        self.desktop.speak()
        self.desktop.tap_shortcut()
        self.assert_recognised(self.target.settled_text())
        self.assertTrue(wait_until(lambda: not self.program.chunk_files(), timeout=10), self.program.chunk_files())
        self.assert_idle()

    def test_hold_dictation_types_the_words_into_the_entry(self):
        run("xdotool", "keydown", "ctrl+alt+space")
        try:
            time.sleep(0.8)
            self.desktop.speak()
        finally:
            run("xdotool", "keyup", "space", "alt", "ctrl")
        self.assert_recognised(self.target.settled_text())
        self.assertTrue(wait_until(lambda: not self.program.chunk_files(), timeout=10))
        self.assert_idle()

    def test_hold_dictation_into_a_typed_field_stops_on_release(self):
        # A placeholder sends the text down the keystroke path; the sentence ends and
        # its words come while the shortcut is still held.
        typed = self.desktop.open_target("Typed", placeholder=True)
        self.addCleanup(typed.close)
        typed.focus()
        run("xdotool", "keydown", "ctrl+alt+space")
        try:
            time.sleep(0.8)
            self.desktop.speak()
            time.sleep(2.5)
            self.assertEqual(typed.text(), "", "typed while the shortcut was held")
        finally:
            run("xdotool", "keyup", "space", "alt", "ctrl")
        self.assert_recognised(typed.settled_text())
        self.assertTrue(wait_until(lambda: not self.program.chunk_files(), timeout=10), "the recording went on")
        self.assert_idle()

    def test_a_stop_tap_while_a_phrase_is_typed(self):
        typed = self.desktop.open_target("Stopped", placeholder=True)
        self.addCleanup(typed.close)
        typed.focus()
        self.desktop.tap_shortcut()
        time.sleep(0.8)
        # The person reaches for the stop as the last words come: the modifiers go
        # down just before the speech ends, the key a moment after its words.
        playing = subprocess.Popen(["paplay", "--latency-msec=30", "--device=micfeed", self.desktop.speech])
        time.sleep(self.desktop.speech_seconds - 0.9)
        run("xdotool", "keydown", "ctrl", "keydown", "alt")
        try:
            playing.wait(timeout=30)
            time.sleep(1.0)
            run("xdotool", "keydown", "space")
            time.sleep(0.05)
            run("xdotool", "keyup", "space")
        finally:
            run("xdotool", "keyup", "alt", "keyup", "ctrl")
        text = typed.settled_text()
        self.assert_recognised(text)
        self.assertNotIn("  ", text.strip())
        self.assertTrue(wait_until(lambda: not self.program.chunk_files(), timeout=10), "a new recording started")
        self.assert_idle()
        self.assertEqual(self.desktop.focused_window(), typed.window, "a shortcut of the entry's ran")

    def test_tap_dictation_into_a_qt_field(self):
        qt = QtTarget()
        self.addCleanup(qt.close)
        qt.focus()
        self.desktop.tap_shortcut()
        time.sleep(0.8)
        self.desktop.speak()
        self.desktop.tap_shortcut()
        self.assert_recognised(qt.settled_text())
        self.assert_idle()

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
        self.assert_idle()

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
