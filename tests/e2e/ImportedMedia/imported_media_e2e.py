"""Imported audio and video files with the built program, inside the private headless
desktop: files named on a later launch open one transcript window each, whose texts are
read over AT-SPI as a screen reader reads them; the copy button, the unsupported-file
error and the requirements popover of the AI cleanup button are used as a person would.
"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "Dictation"))
from dictation_e2e import Desktop, run, wait_until, word_error_rate  # noqa: E402

TANDREL = os.environ["TANDREL_EXECUTABLE"]
FIRST = "the quick brown fox jumps over the lazy dog"
SECOND = "please call me back after lunch"
# Measured: the stock model hears 3 of 9 words wrong in the first sentence and none in
# the second; the bound leaves room for run-to-run variation.
MAX_WORD_ERROR_RATE = 0.5


def make_media(folder):
    """a.wav and b.mp4 with speech, quiet.wav with none, notes.txt; made at test time."""
    run("flite", "-voice", "slt", "-t", FIRST, "-o", os.path.join(folder, "a-raw.wav"))
    run("sox", os.path.join(folder, "a-raw.wav"), "-r", "16000", os.path.join(folder, "a.wav"), "pad", "0.5", "0.5")
    run("flite", "-voice", "rms", "-t", SECOND, "-o", os.path.join(folder, "b-raw.wav"))
    run("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=320x240:d=4",
        "-i", os.path.join(folder, "b-raw.wav"), "-shortest", "-c:v", "mpeg4", "-c:a", "aac",
        os.path.join(folder, "b.mp4"))
    run("sox", "-n", "-r", "16000", "-c", "1", os.path.join(folder, "quiet.wav"), "trim", "0", "3")
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not audio\n")


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Tandrel":
            return app
    return None


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def window(name):
    app = application()
    if app is None:
        return None
    for top in app:
        if top is not None and top.name == name and showing(top):
            return top
    return None


def windows():
    app = application()
    return [top.name for top in app if top is not None and showing(top)] if app else []


def find(node, role, name=None):
    for child in descendants(node):
        try:
            if child.getRoleName() == role and (name is None or child.name == name) and showing(child):
                return child
        except Exception:
            continue
    return None


def labels(node):
    return [child.name for child in descendants(node) if child.getRoleName() == "label" and showing(child)]


def transcript(top):
    editor = find(top, "text", "Transcript")
    if editor is None:
        return None
    text = editor.queryText()
    return text.getText(0, text.characterCount)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def clipboard():
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5)
    return result.stdout if result.returncode == 0 else None


def message_box_of(pid):
    """The visible window of process `pid` (a launch's message box), or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[-1] if ids else None


def refused_launch(env, *files):
    """A later launch whose files the running program refuses. No notification server
    runs here, so the launch shows its message box, which is answered as a person would.
    Gives the launch's exit status and standard error, or None when it showed nothing."""
    launch = subprocess.Popen([TANDREL, *files], env=env, stderr=subprocess.PIPE, text=True)
    try:
        box = wait_until(lambda: message_box_of(launch.pid), timeout=15)
        if box is None:
            return None
        run("xdotool", "windowactivate", "--sync", box, "key", "Return")
        _, errors = launch.communicate(timeout=10)
        return launch.returncode, errors
    finally:
        if launch.poll() is None:
            launch.kill()
            launch.wait()


def close_window(name):
    """As a person closes it: activated, then the window manager's Alt+F4."""
    ids = run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).split()
    if ids:
        run("xdotool", "windowactivate", "--sync", ids[-1], "key", "alt+F4")


class ImportedMediaTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tandrel-import-")
        make_media(cls.folder)
        cls.bin = os.path.join(cls.folder, "bin")  # on the program's PATH; no agent yet
        os.makedirs(cls.bin)
        home = os.path.join(cls.folder, "home")
        config = os.path.join(cls.folder, "config")
        os.makedirs(os.path.join(config, "Tandrel"))
        with open(os.path.join(config, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\nsoundFeedbackEnabled=false\n")
        cls.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config, PATH=cls.bin + ":/usr/bin:/bin")
        cls.process = subprocess.Popen([TANDREL], env=cls.env)
        if not wait_until(application, timeout=30):
            raise AssertionError("the program did not appear on the accessibility bus")
        time.sleep(1.0)

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.process.send_signal(signal.SIGTERM)
        status = cls.process.wait(timeout=20)
        shutil.rmtree(cls.folder, ignore_errors=True)
        if status != 0:
            raise AssertionError("the program ended with status %d" % status)

    def launch(self, *names):
        """A second launch hands its files to the running program and ends at once."""
        files = [os.path.join(self.folder, name) for name in names]
        result = subprocess.run([TANDREL, *files], env=self.env, timeout=20)
        self.assertEqual(result.returncode, 0)

    def close(self, name):
        top = window(name)
        if top is not None:
            close_window(name)
            self.assertTrue(wait_until(lambda: window(name) is None, timeout=10), "%s did not close" % name)

    def finished(self, name, timeout=60):
        def ready():
            top = window(name)
            if top is None:
                return None
            names = labels(top)
            return top if "Imported File" in names else None
        return wait_until(ready, timeout=timeout, interval=0.3)

    def test_files_from_a_second_launch_open_one_window_each_with_the_spoken_words(self):
        self.launch("a.wav", "b.mp4")
        for name, sentence in (("a.wav", FIRST), ("b.mp4", SECOND)):
            top = self.finished(name)
            self.assertIsNotNone(top, "no finished window for %s; windows: %s" % (name, windows()))
            self.assertIn("Transcript ready to review and copy.", labels(top))
            text = transcript(top)
            self.assertLessEqual(word_error_rate(sentence, text), MAX_WORD_ERROR_RATE, repr(text))
        self.close("a.wav")
        self.close("b.mp4")

    def test_typing_into_another_application_goes_on_while_a_window_opens_and_finishes(self):
        # A window of the program had the focus last and closed.
        self.launch("quiet.wav")
        self.assertIsNotNone(self.finished("quiet.wav"))
        self.close("quiet.wav")
        target = Desktop(self.folder).open_target("Typing target")
        try:
            target.focus()
            handover = subprocess.Popen([TANDREL, os.path.join(self.folder, "a.wav")], env=self.env)
            typed, after_finish = [], 0
            while after_finish < 3 and len(typed) < 300:
                word = "w%d " % (len(typed) + 1)
                run("xdotool", "type", "--delay", "30", word)
                typed.append(word)
                if after_finish or self.finished("a.wav", timeout=0):
                    after_finish += 1
            handover.wait(timeout=20)
            self.assertIsNotNone(self.finished("a.wav", timeout=0), "no finished window; windows: %s" % windows())
            self.assertEqual(target.settled_text(), "".join(typed))
            self.assertEqual(Desktop.focused_window(), target.window)
        finally:
            target.close()
            self.close("a.wav")

    def test_copy_puts_the_trimmed_transcript_on_the_clipboard(self):
        self.launch("b.mp4")
        top = self.finished("b.mp4")
        self.assertIsNotNone(top)
        editor = find(top, "text", "Transcript")
        editor.queryEditableText().setTextContents("\n\n  call me back  \n\n")
        press(find(top, "push button", "Copy to Clipboard"))
        self.assertEqual(wait_until(lambda: clipboard() == "call me back", timeout=5) and clipboard(), "call me back")
        self.close("b.mp4")

    def test_a_file_without_speech_shows_an_empty_transcript(self):
        self.launch("quiet.wav")
        top = self.finished("quiet.wav")
        self.assertIsNotNone(top)
        self.assertEqual(transcript(top), "")
        self.assertIn("0 chars", labels(top))
        self.assertFalse(find(top, "push button", "Copy to Clipboard").getState().contains(pyatspi.STATE_ENABLED))
        self.close("quiet.wav")

    def test_a_list_holding_an_unsupported_file_opens_no_window_and_the_launch_says_why(self):
        before = windows()
        files = [os.path.join(self.folder, name) for name in ("notes.txt", "a.wav")]
        refused = refused_launch(self.env, *files)
        self.assertIsNotNone(refused, "the refused launch showed nothing")
        status, errors = refused
        self.assertEqual(status, 1)
        self.assertIn("Tandrel did not open \u201c%s\u201d, \u201c%s\u201d: Unsupported file type. Drop an audio or "
                      "video file.\n" % tuple(files), errors)
        self.assertEqual(windows(), before)
        self.launch("a.wav")  # the error does not stop the next drop
        self.assertIsNotNone(self.finished("a.wav"))
        self.close("a.wav")

    def test_the_requirements_popover_appears_without_the_agent_and_goes_after_check_again(self):
        self.launch("b.mp4")
        top = self.finished("b.mp4")
        self.assertIsNotNone(top)
        button = find(top, "push button", "AI cleanup requires ChatGPT or Codex")
        self.assertIsNotNone(button, "the cleanup button does not say the agent is missing")
        press(button)
        check_again = wait_until(lambda: find(application(), "push button", "Check Again"), timeout=10)
        self.assertIsNotNone(check_again, "no requirements popover")
        self.assertIsNotNone(find(application(), "push button", "Get Codex CLI"))

        press(check_again)  # still missing: the popover stays
        time.sleep(0.5)
        self.assertIsNotNone(find(application(), "push button", "Check Again"))

        agent = os.path.join(self.bin, "codex")
        with open(agent, "w") as script:
            script.write("#!/bin/sh\nexit 1\n")
        os.chmod(agent, stat.S_IRWXU)
        try:
            press(find(application(), "push button", "Check Again"))
            self.assertTrue(wait_until(lambda: find(application(), "push button", "Check Again") is None, timeout=10))
            self.assertIsNotNone(wait_until(lambda: find(top, "push button", "Clean up transcript with AI"),
                                            timeout=5))
        finally:
            os.remove(agent)
            self.close("b.mp4")


if __name__ == "__main__":
    unittest.main(verbosity=2)
