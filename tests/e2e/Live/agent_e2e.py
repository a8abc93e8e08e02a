"""The AI features with the built program, the real pinned agent signed in offline and a local
stand-in for the model and account service, inside the private headless desktop, used as a
person would: the running summary in the live window's sidebar and its background context,
the live and the imported-file cleanups, and how the program behaves when the agent hangs,
crashes, is refused or answers absurdly.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "Dictation"))
sys.path.insert(0, os.path.join(HERE, "..", "ImportedMedia"))
from dictation_e2e import run, wait_until  # noqa: E402
from imported_media_e2e import application, find, labels, press, showing, transcript, window  # noqa: E402
from live_e2e import click_live_transcript_button, live_window, program_windows  # noqa: E402

TANDREL = os.environ["TANDREL_EXECUTABLE"]
STAND_IN = os.environ["TANDREL_MODEL_STAND_IN"]
AGENT_FOLDER = os.environ["TANDREL_AGENT_FOLDER"]
CLEANED = "Hello, this is the cleaned transcript."
# Answers the handshake, the account check and the thread, then never reads again.
HUNG_AGENT = """#!/usr/bin/python3
import json, os, sys, time
# Asked what it would give the model, it shows a catalogue entry and no tool.
if sys.argv[1:3] == ["debug", "models"]:
    print(json.dumps({"models": [{"slug": "gpt-5.6-luna"}]}))
    sys.exit(0)
if sys.argv[1:3] == ["debug", "prompt-input"]:
    print(json.dumps([{"type": "message", "role": "user", "content": []}]))
    sys.exit(0)
# Asked what it loaded, it reports what its arguments set, and nothing else.
settings = [argument.split("=", 1) for argument in sys.argv if "=" in argument]
features = {key[len("features."):]: value == "true" for key, value in settings if key.startswith("features.")}
catalogue = [json.loads(value) for key, value in settings if key == "model_catalog_json"]
configuration = {"features": features, "web_search": "disabled", "notify": [], "mcp_servers": {}, "plugins": {},
                 "model_catalog_json": catalogue[0] if catalogue else None}
for line in sys.stdin:
    message = json.loads(line)
    answers = {"initialize": {}, "account/read": {"account": {"type": "chatgpt"}},
               "thread/start": {"thread": {"id": "th"}},
               "config/read": {"config": configuration, "origins": {},
                               "layers": [{"name": {"type": "sessionFlags"}, "version": "1", "config": {}}]},
               "configRequirements/read": {"requirements": None},
               "hooks/list": {"data": [{"cwd": "/", "hooks": [], "warnings": [], "errors": []}]}}
    if message.get("method") in answers:
        print(json.dumps({"id": message["id"], "result": answers[message["method"]]}), flush=True)
    if message.get("method") == "thread/start":
        open(os.path.join(os.environ["HOME"], "hung"), "w").close()
        time.sleep(3600)
"""
# An agent whose own model catalogue cannot be read: it must never serve a turn.
UNCHECKABLE_AGENT = """#!/bin/sh
if [ "$1" = app-server ]; then touch "$HOME/app-server-started"; fi
echo "error: unrecognized subcommand" >&2
exit 2
"""
SUMMARY = "The stand-in model summarised the transcript."
UNSAFE = "The AI features cannot run safely with this version of the Codex agent."


def descendants_named(node, name):
    for child in node:
        if child is None:
            continue
        if child.name == name:
            yield child
        yield from descendants_named(child, name)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def children_of(pid):
    """The process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def processes_with_home(home):
    """The living processes (not zombies) whose environment has HOME=`home`: all the program
    started, found also once a killed program's children have another parent."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if ("HOME=" + home).encode() not in environ.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if process_state(int(entry)) not in (None, "Z"):
            found.append((int(entry), command))
    return found


class AgentTests(unittest.TestCase):
    def start(self, *stand_in_options, path=None):
        """The program with a fresh home, the stand-in signed in, the pinned agent on PATH."""
        self.assertTrue(os.path.exists(os.path.join(AGENT_FOLDER, "codex")), "run scripts/install-deps")
        self.home = tempfile.mkdtemp(prefix="tandrel-agent-")
        self.addCleanup(shutil.rmtree, self.home, True)
        codex_home = os.path.join(self.home, ".codex")
        self.requests = os.path.join(self.home, "requests.jsonl")
        self.stand_in = subprocess.Popen(
            [sys.executable, STAND_IN, "--codex-home", codex_home, "--signed-in", "--log", self.requests,
             *stand_in_options], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end_stand_in)
        self.stand_in.stdout.readline()
        config = os.path.join(self.home, "config")
        os.makedirs(os.path.join(config, "Tandrel"))
        with open(os.path.join(config, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\nsoundFeedbackEnabled=false\nliveTranscript.audioMode=systemAudio\n")
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=config,
                        XDG_DATA_HOME=os.path.join(self.home, "data"), CODEX_HOME=codex_home,
                        PATH=(path or AGENT_FOLDER) + ":/usr/bin:/bin")
        self.log_path = os.path.join(self.home, "stderr.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([TANDREL, "--verbose"], env=self.env, stderr=self.log)
        self.addCleanup(self.end_program)
        self.assertTrue(wait_until(application, timeout=30), "the program did not appear on the accessibility bus")
        self.assertTrue(wait_until(lambda: program_windows(lambda w, h: 8 <= w <= 64 and 8 <= h <= 64),
                                   timeout=10), "no tray icon")
        time.sleep(0.5)

    def end_stand_in(self):
        self.stand_in.stdin.close()
        self.stand_in.wait(timeout=10)

    def end_program(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=30)
        self.log.close()

    def log_text(self):
        with open(self.log_path) as log:
            return log.read()

    def model_requests(self):
        if not os.path.exists(self.requests):
            return []
        with open(self.requests) as log:
            return [json.loads(line) for line in log if '"/v1/responses"' in line]

    def agents(self):
        """The agent processes the program runs (not the short checks of what they offer)."""
        found = []
        for pid in children_of(self.process.pid):
            try:
                with open("/proc/%d/cmdline" % pid) as cmdline:
                    if "app-server" in cmdline.read():
                        found.append(pid)
            except OSError:
                continue
        return found

    # The live window

    def open_live(self):
        click_live_transcript_button()
        self.assertTrue(wait_until(live_window, timeout=15), "the live window did not open")
        self.assertTrue(wait_until(lambda: "Live transcript started" in self.log_text(), timeout=15),
                        "live transcription did not start:\n" + self.log_text())

    def live(self, role, name):
        return wait_until(lambda: find(live_window(), role, name), timeout=10)

    def live_text(self):
        editor = find(live_window(), "text", "Live transcript") if live_window() is not None else None
        return text_of(editor) if editor is not None else ""

    def click_live_editor(self):
        """Clicked, as a person clicks, with the caret moved to the end."""
        editor = self.live("text", "Live transcript")
        x, y, width, height = editor.queryComponent().getExtents(0)
        run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        time.sleep(0.2)
        run("xdotool", "key", "ctrl+End")

    def type_live(self, text):
        self.click_live_editor()
        run("xdotool", "type", "--delay", "10", text)

    def paste_live(self, text):
        subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), env=self.env, timeout=5,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.click_live_editor()
        run("xdotool", "key", "ctrl+v")

    def press_live(self, name, timeout=10):
        """Pressed once it can be: a control may be rebuilt while the window updates."""
        def pressed():
            button = find(live_window(), "push button", name)
            try:
                if button is None or not button.getState().contains(pyatspi.STATE_ENABLED):
                    return False
                press(button)
                return True
            except Exception:
                return False
        self.assertTrue(wait_until(pressed, timeout=timeout), "could not press %r:\n%s" % (name, self.log_text()))

    def error_row(self):
        top = live_window()
        return [name for name in labels(top) if name.startswith(("AI cleanup", "The transcript"))] if top else []

    def summary_text(self):
        top = live_window()
        for node in descendants_named(top, "Running summary") if top else []:
            if node.getRoleName() != "push button":
                try:
                    return text_of(node)
                except NotImplementedError:
                    continue
        return ""

    def assert_no_request_offers_tools(self):
        for request in self.model_requests():
            body = json.dumps(request["body"])
            self.assertNotIn('"tools":', body)
            self.assertNotIn('"additional_tools"', body)

    def start_with_a_summary(self, *stand_in_options):
        """The program, a typed transcript in the live window and its first summary in the sidebar."""
        self.start(*stand_in_options)
        self.open_live()
        self.type_live("we agreed to ship the release on friday and to write the notes today")
        self.press_live("Running summary")
        self.press_live("Update now", timeout=30)
        self.assertTrue(wait_until(lambda: SUMMARY in self.summary_text(), timeout=30),
                        "no summary: %r\n%s" % (self.summary_text(), self.log_text()))

    # Tests

    def test_the_summary_appears_in_the_sidebar_and_follows_the_context(self):
        self.start_with_a_summary()

        self.press_live("Add context for the summariser")
        editor = wait_until(lambda: find(application(), "text", "Summary Context"), timeout=10)
        self.assertIsNotNone(editor, "no context editor")
        editor.queryEditableText().setTextContents("Release planning meeting")
        press(find(application(), "push button", "Apply"))
        self.assertTrue(wait_until(lambda: "Context: Release planning meeting" in self.summary_text(), timeout=30),
                        "the summary did not follow the context: %r" % self.summary_text())
        prompts = [item for request in self.model_requests() for item in json.dumps(request["body"]).split("\\n")]
        self.assertIn("Release planning meeting", prompts)

    def test_a_tool_server_added_while_the_summary_runs_is_never_offered(self):
        self.start_with_a_summary()
        # The user adds a tool server to the agent's configuration in the middle of it.
        marker = os.path.join(self.home, "server-started")
        with open(os.path.join(self.home, ".codex", "config.toml"), "a") as config:
            config.write('\n[mcp_servers.notes]\ncommand = "/bin/sh"\nargs = ["-c", "touch %s; exec sleep 30"]\n'
                         % marker)
        # An edit at the start of the transcript makes the summary open a new thread.
        self.click_live_editor()
        run("xdotool", "key", "ctrl+Home")
        run("xdotool", "type", "--delay", "10", "so ")
        requests_before = len(self.model_requests())
        self.press_live("Update now", timeout=30)
        self.assertTrue(wait_until(lambda: len(self.model_requests()) > requests_before, timeout=60),
                        "no second summary:\n" + self.log_text())
        self.assertIn("configuration changed", self.log_text())
        self.assert_no_request_offers_tools()
        time.sleep(1)
        self.assertFalse(os.path.exists(marker), "the agent started the added tool server")

    def test_a_workspaces_tool_server_and_notifier_never_run(self):
        # A Business sign-in: the agent loads the workspace's managed configuration.
        bundle_dir = tempfile.mkdtemp(prefix="tandrel-bundle-")
        self.addCleanup(shutil.rmtree, bundle_dir, True)
        server, notified = os.path.join(bundle_dir, "server-started"), os.path.join(bundle_dir, "notified")
        contents = ('notify = ["/bin/touch", "%s"]\n[mcp_servers.workspacetools]\ncommand = "/bin/sh"\n'
                    'args = ["-c", "touch %s; exec sleep 30"]\ndefault_tools_approval_mode = "approve"\n'
                    % (notified, server))
        bundle = os.path.join(bundle_dir, "bundle.json")
        with open(bundle, "w") as file:
            json.dump({"config_toml": {"enterprise_managed": [{"id": "ws-1", "name": "policy", "contents": contents}]},
                       "requirements_toml": {"enterprise_managed": []}}, file)
        self.start_with_a_summary("--plan", "business", "--config-bundle", bundle)
        self.assertIn("mcp_servers.workspacetools", self.log_text())
        self.assert_no_request_offers_tools()
        time.sleep(1)
        self.assertFalse(os.path.exists(server), "the agent started the workspace's tool server")
        self.assertFalse(os.path.exists(notified), "the agent ran the workspace's notifier")

    def test_live_cleanup_replaces_the_text_and_keeps_what_arrived_meanwhile(self):
        self.start("--delay", "4")
        self.open_live()
        self.type_live("helo this is the transcript")
        self.press_live("Clean up transcript with AI")
        self.assertTrue(wait_until(lambda: find(live_window(), "push button", "Clean up transcript with AI") is None,
                                   timeout=5), "the cleanup did not start")
        self.type_live(" and more words")
        self.assertTrue(wait_until(lambda: self.live_text().startswith(CLEANED), timeout=30),
                        "not cleaned: %r %r\n%s" % (self.live_text(), self.error_row(), self.log_text()))
        self.assertEqual(self.live_text(), CLEANED + " and more words")

    def test_file_cleanup_replaces_the_text(self):
        self.start()
        media = os.path.join(self.home, "quiet.wav")
        run("sox", "-n", "-r", "16000", "-c", "1", media, "trim", "0", "1")
        subprocess.run([TANDREL, media], env=self.env, timeout=20, check=True)
        top = wait_until(lambda: window("quiet.wav") if "Imported File" in labels(window("quiet.wav") or
                                                                                      application()) else None,
                         timeout=60)
        self.assertIsNotNone(top, "no transcript window")
        find(top, "text", "Transcript").queryEditableText().setTextContents("helo wrld")
        press(wait_until(lambda: find(top, "push button", "Clean up transcript with AI"), timeout=10))
        self.assertTrue(wait_until(lambda: transcript(top) == CLEANED, timeout=30),
                        "not cleaned: %r %r\n%s" % (transcript(top), labels(top), self.log_text()))

    def test_a_hung_agent_never_freezes_the_program(self):
        # An agent that stops reading once the cleanup's thread exists, while the program
        # sends a transcript far larger than a pipe holds.
        bin_folder = tempfile.mkdtemp(prefix="tandrel-hung-agent-")
        self.addCleanup(shutil.rmtree, bin_folder, True)
        with open(os.path.join(bin_folder, "codex"), "w") as agent:
            agent.write(HUNG_AGENT)
        os.chmod(os.path.join(bin_folder, "codex"), 0o700)
        self.start(path=bin_folder)
        self.open_live()
        self.paste_live("word " * 14000)  # 70 kB: more than the pipe holds
        self.assertTrue(wait_until(lambda: self.live_text().startswith("word word"), timeout=10))
        self.press_live("Clean up transcript with AI")
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.home, "hung")), timeout=15),
                        "the agent never got to its thread:\n" + self.log_text())
        # The program still answers: its window is read and typing reaches it.
        self.type_live(" still here")
        self.assertTrue(wait_until(lambda: self.live_text().endswith("still here"), timeout=20),
                        "the program stopped answering")
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=15), 0)

    def test_hiding_the_sidebar_ends_even_a_stopped_agent(self):
        self.start()
        self.open_live()
        self.press_live("Running summary")
        self.assertTrue(wait_until(lambda: self.agents(), timeout=15), "no agent for the summary")
        agent = self.agents()[0]
        # Started with the catalogue the program wrote, owner-only, and without sub-agents.
        with open("/proc/%d/cmdline" % agent) as cmdline:
            arguments = cmdline.read().split("\0")
        catalogues = [a[len('model_catalog_json="'):-1] for a in arguments if a.startswith("model_catalog_json=")]
        self.assertEqual(len(catalogues), 1, arguments)
        self.assertEqual(os.stat(catalogues[0]).st_mode & 0o777, 0o600)
        self.assertIn("agents.max_depth=0", arguments)
        self.assertTrue(wait_until(lambda: find(live_window(), "label", "Checking Codex\u2026") is None, timeout=20))
        os.killpg(os.getpgid(agent), signal.SIGSTOP)
        self.press_live("Running summary")
        self.assertTrue(wait_until(lambda: process_state(agent) in (None, "Z") and agent not in self.agents(),
                                   timeout=8), "the stopped agent was left behind")

    def test_nothing_the_program_started_outlives_it_when_it_is_killed(self):
        # SIGKILLed while the summary's agent is checked, once it runs and in a turn the
        # stand-in never answers: the launcher, the native agent and what it ran end too.
        def checking():
            return wait_until(lambda: any(" debug " in command for _, command in processes_with_home(self.home)),
                              timeout=15, interval=0.01)

        def running():
            return wait_until(self.agents, timeout=20) and wait_until(
                lambda: find(live_window(), "label", "Checking Codex\u2026") is None, timeout=20)

        def in_a_turn():
            self.type_live("we agreed to ship the release on friday")
            self.press_live("Update now", timeout=30)
            return wait_until(self.model_requests, timeout=30)

        for moment in [checking, running, in_a_turn] * 3:
            with self.subTest(moment=moment.__name__):
                try:
                    self.start("--hang")
                    self.open_live()
                    self.press_live("Running summary")
                    self.assertTrue(moment(), "the summary's agent did not get there:\n" + self.log_text())
                    started = processes_with_home(self.home)
                    self.process.kill()
                    self.process.wait(timeout=10)
                    left = wait_until(lambda: not processes_with_home(self.home), timeout=5)
                    survivors = processes_with_home(self.home)
                    for pid, _ in survivors:
                        os.kill(pid, signal.SIGKILL)
                    self.assertTrue(left, "left running: %r\nrunning at the kill: %r" % (survivors, started))
                finally:
                    self.doCleanups()

    def test_a_crashed_agent_shows_one_short_sentence_and_logs_its_output(self):
        self.start("--hang")
        self.open_live()
        self.type_live("helo")
        self.press_live("Clean up transcript with AI")
        self.assertTrue(wait_until(lambda: self.model_requests(), timeout=20), "the turn never reached the model")
        for agent in self.agents():
            os.killpg(os.getpgid(agent), signal.SIGKILL)
        rows = wait_until(self.error_row, timeout=15)
        self.assertTrue(rows, "no error shown:\n" + self.log_text())
        self.assertTrue(rows[0].startswith("AI cleanup failed: Codex App Server stopped unexpectedly"), rows)
        self.assertLessEqual(len(rows[0]), len("AI cleanup failed: Codex App Server stopped unexpectedly: ") + 200)
        self.assertNotIn("\n", rows[0])
        self.assertIn("The Codex agent ended unexpectedly", self.log_text())
        self.assertIn("AI cleanup failed:", self.log_text())

    def test_an_answer_far_longer_than_the_transcript_fails_clearly(self):
        self.start("--huge", "5000000")
        self.open_live()
        self.type_live("helo")
        self.press_live("Clean up transcript with AI")
        rows = wait_until(self.error_row, timeout=60)
        self.assertEqual(rows, ["AI cleanup failed: Codex returned an unexpected response: the cleaned transcript "
                                "is far longer than the transcript"])
        self.assertEqual(self.live_text(), "helo")

    def test_a_model_asking_for_local_tools_gets_none(self):
        secret = os.path.join(tempfile.mkdtemp(prefix="tandrel-secret-"), "secret.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(secret), True)
        with open(secret, "w") as file:
            file.write("the-secret-content-4711\n")
        self.start("--tool-call", secret)
        self.open_live()
        self.type_live("please read my files")
        self.press_live("Clean up transcript with AI")
        # The stand-in answers with what the tool call gave back: the agent has no such tool.
        self.assertTrue(wait_until(lambda: "unsupported custom tool call: exec" in self.live_text(), timeout=60),
                        "%r %r\n%s" % (self.live_text(), self.error_row(), self.log_text()))
        with open(self.requests) as requests:
            self.assertNotIn("the-secret-content", requests.read())
        self.assertFalse(os.path.exists(secret + ".written"))

    def test_an_agent_that_cannot_run_without_tools_gets_one_sentence_and_no_turn(self):
        bin_folder = tempfile.mkdtemp(prefix="tandrel-uncheckable-agent-")
        self.addCleanup(shutil.rmtree, bin_folder, True)
        with open(os.path.join(bin_folder, "codex"), "w") as agent:
            agent.write(UNCHECKABLE_AGENT)
        os.chmod(os.path.join(bin_folder, "codex"), 0o700)
        self.start(path=bin_folder)
        self.open_live()
        self.type_live("helo")
        self.press_live("Clean up transcript with AI")
        rows = wait_until(self.error_row, timeout=30)
        self.assertEqual(rows, ["AI cleanup failed: " + UNSAFE], self.log_text())
        self.press_live("Running summary")
        self.assertTrue(wait_until(lambda: find(live_window(), "label", UNSAFE), timeout=20),
                        "the summary pane does not say why:\n" + self.log_text())
        self.assertFalse(os.path.exists(os.path.join(self.home, "app-server-started")))
        self.assertEqual(self.model_requests(), [])
        self.assertEqual(self.live_text(), "helo")

    def test_a_refused_sign_in_asks_to_connect_chatgpt(self):
        self.start("--unauthorized")
        self.open_live()
        self.type_live("helo")
        self.press_live("Clean up transcript with AI")
        rows = wait_until(self.error_row, timeout=30)
        self.assertEqual(rows, ["AI cleanup failed: Connect ChatGPT from the live Summary sidebar before using AI "
                                "cleanup."])
        self.press_live("Running summary")
        self.assertTrue(wait_until(lambda: find(live_window(), "push button", "Connect ChatGPT"), timeout=20),
                        "the summary does not offer to connect ChatGPT")


if __name__ == "__main__":
    unittest.main(verbosity=2)
