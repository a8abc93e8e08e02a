"""Latency, memory, CPU and start-up time of the built program, driven as a person would
inside the private headless desktop. Timed, never asserted; run by hand:

    scripts/headless-desktop up --dir build/headless-desktop
    scripts/with-headless-desktop build/headless-desktop /usr/bin/python3 bench/App/app_benchmark.py

TANDREL_EXECUTABLE overrides the program (default: build/src/tandrel); with
TANDREL_BENCH_START_ONLY=1 only the start-up figures (sections 3 and 4) are taken.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ.setdefault("TANDREL_EXECUTABLE", os.path.join(ROOT, "build", "src", "tandrel"))
sys.dont_write_bytecode = True  # nothing of this run lands in the source tree
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "Dictation"))
import dictation_e2e as e2e  # noqa: E402  (its Desktop, Target and Program drive the run)

SENTENCES = [
    "please call me back after lunch",
    "the meeting moved to thursday morning",
    "send the report to the whole team",
    "we need more coffee in the kitchen",
    "the train leaves at seven tonight",
    "open the window and let some air in",
    "my sister lives near the old bridge",
    "remember to water the garden plants",
    "the printer on the second floor is broken",
    "thank you for the lovely dinner",
]
POLL = 0.010          # the entry's text file is read this often
SETTLED_AFTER = 3.0   # the text is final once unchanged for this long
# Silence after the words. None, and the stop pressed as the last word ends: with any
# pause the decoder ends the utterance itself and the words are typed before the stop.
TRAILING_SILENCE = float(os.environ.get("TANDREL_BENCH_TRAILING_SILENCE", "0"))
IDLE_WINDOW = 10.0
# The recogniser's own command-line tool with the program's settings.
TOOL = ["pocketsphinx_continuous", "-fwdflat", "no", "-vad_postspeech", "25"]
STARTS = 5
FIRST_DICTATIONS = 3
START_ONLY = os.environ.get("TANDREL_BENCH_START_ONLY") == "1"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    # utime and stime, fields 14 and 15; the name in parentheses may hold spaces.
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def memory_kib(pid, key="VmRSS"):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def percentile(values, fraction):
    ordered = sorted(values)
    rank = fraction * (len(ordered) - 1)
    low = int(rank)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (rank - low)


def speech_file(folder, index, sentence):
    raw, wav = (os.path.join(folder, "sentence-%d%s.wav" % (index, suffix)) for suffix in ("-raw", ""))
    e2e.run("flite", "-voice", "slt", "-t", sentence, "-o", raw)
    e2e.run("sox", raw, "-r", "48000", wav, "pad", "0.5", str(TRAILING_SILENCE))
    return wav


def recogniser_tool_cpu(folder, wavs):
    """CPU seconds of the recogniser's own tool on the dictations' audio, one after
    another at 16 kHz as the program hears it, and the audio's length."""
    joined = os.path.join(folder, "all-dictations.wav")
    e2e.run("sox", *wavs, "-r", "16000", joined)
    with wave.open(joined) as audio:
        seconds = audio.getnframes() / audio.getframerate()
    tool = subprocess.Popen(TOOL + ["-infile", joined], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(tool.pid, 0)
    tool.returncode = 0
    return usage.ru_utime + usage.ru_stime, seconds


def press_stop_shortcut():
    """The second tap; returns when the key went down, which is what stops a toggled recording."""
    e2e.run("xdotool", "keydown", "ctrl+alt+space")
    pressed = time.monotonic()
    time.sleep(0.05)
    e2e.run("xdotool", "keyup", "space")
    e2e.run("xdotool", "keyup", "alt", "ctrl")
    return pressed


def clear_entry(target):
    if target.text():
        e2e.run("xdotool", "key", "ctrl+a", "BackSpace")
        if not e2e.wait_until(lambda: target.text() == "", timeout=5, interval=POLL):
            raise RuntimeError("the entry could not be cleared")


def dictate(program, desktop, target, wav):
    """One tap-to-toggle dictation, stopped as the words end. Returns the final text, the
    delay from the stop to the last change (None when the text was final before the stop),
    CPU and wall seconds from the first tap to the final text, and the highest VmRSS seen."""
    pid = program.process.pid
    with wave.open(wav) as audio:
        duration = audio.getnframes() / audio.getframerate()
    cpu_start, wall_start = cpu_seconds(pid), time.monotonic()
    desktop.tap_shortcut()
    time.sleep(0.8)
    player = subprocess.Popen(["paplay", "--latency-msec=30", "--device=micfeed", wav])
    # The stop is tapped on its own thread so that the entry is polled throughout it.
    stop = {}
    tapper = threading.Timer(duration, lambda: stop.update(at=press_stop_shortcut()))
    tapper.start()
    last = target.text()
    last_change, cpu_at_change, peak_rss, polls = wall_start, cpu_start, memory_kib(pid), 0
    while "at" not in stop or time.monotonic() - max(last_change, stop["at"]) < SETTLED_AFTER:
        if time.monotonic() - wall_start > 90:
            raise RuntimeError("the entry never settled")
        time.sleep(POLL)
        text = target.text()
        if text != last:
            last, last_change, cpu_at_change = text, time.monotonic(), cpu_seconds(pid)
        polls += 1
        if polls % 10 == 0:
            peak_rss = max(peak_rss, memory_kib(pid))
    tapper.join()
    player.wait()
    delay = last_change - stop["at"] if last_change > stop["at"] else None
    return last, delay, cpu_at_change - cpu_start, max(last_change, stop["at"]) - wall_start, peak_rss


def idle(program, seconds=IDLE_WINDOW):
    pid = program.process.pid
    cpu_start, wall_start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    cpu = cpu_seconds(pid) - cpu_start
    return cpu / (time.monotonic() - wall_start), memory_kib(pid)


def embedded_tray_icon():
    # The icon is the program's window of class "tandrel" that the tray has reparented;
    # the root's own children are indented by five spaces in the tree.
    for line in e2e.run("xwininfo", "-root", "-tree").splitlines():
        if '("tandrel" "Tandrel")' in line and len(line) - len(line.lstrip()) > 5:
            return True
    return False


def write_config(config_home):
    os.makedirs(os.path.join(config_home, "Tandrel"), exist_ok=True)
    with open(os.path.join(config_home, "Tandrel", "Tandrel.conf"), "w") as conf:
        conf.write("[General]\nsoundFeedbackEnabled=false\n")


def time_tray_starts(folder):
    config_home = os.path.join(folder, "start-config")
    write_config(config_home)
    env = dict(os.environ, XDG_CONFIG_HOME=config_home)
    to_icon, to_shortcut, to_exit = [], [], []
    for _ in range(STARTS):
        if not e2e.wait_until(lambda: not embedded_tray_icon(), timeout=10, interval=POLL):
            raise RuntimeError("a tray icon of an earlier start is still there")
        started = time.monotonic()
        # The log echo tells when the shortcut is live.
        process = subprocess.Popen([e2e.TANDREL, "--verbose"], env=env, stderr=subprocess.PIPE, text=True)
        shortcut_live = []

        def watch_log(log=process.stderr, at=shortcut_live):
            for line in log:
                if not at and "Hotkey manager started" in line:
                    at.append(time.monotonic() - started)

        reader = threading.Thread(target=watch_log, daemon=True)
        reader.start()
        while not embedded_tray_icon():
            if process.poll() is not None or time.monotonic() - started > 30:
                # Left running, it would be the single instance the next run hands over to.
                process.kill()
                process.wait()
                raise RuntimeError("no tray icon after %.1f s" % (time.monotonic() - started))
            time.sleep(POLL)
        to_icon.append(time.monotonic() - started)
        time.sleep(1.0)
        if shortcut_live:
            to_shortcut.append(shortcut_live[0])
        signalled = time.monotonic()
        process.send_signal(signal.SIGTERM)
        status = process.wait(timeout=20)
        to_exit.append(time.monotonic() - signalled)
        reader.join(timeout=5)
        if status != 0:
            print("  start ended with status %d after SIGTERM" % status)
    return to_icon, to_shortcut, to_exit


class Started:
    """The program started with its default settings (sounds on), as a user starts it."""

    def __init__(self, folder):
        config_home = os.path.join(folder, "first-config")
        os.makedirs(os.path.join(config_home, "Tandrel"), exist_ok=True)
        with open(os.path.join(config_home, "Tandrel", "Tandrel.conf"), "w") as conf:
            conf.write("[General]\n")
        self.process = subprocess.Popen([e2e.TANDREL], env=dict(os.environ, XDG_CONFIG_HOME=config_home))

    def end(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=20)


def time_first_dictations(folder, wav):
    """The first dictation of a program tapped as soon as its tray icon shows: what it
    needs that is loaded once the program is up must not hold it up. Gives the delays
    from the stop to the last word, and the word error rates."""
    desktop = e2e.Desktop(folder)
    target = desktop.open_target("FirstDictationTarget")
    delays, errors = [], []
    try:
        for _ in range(FIRST_DICTATIONS):
            if not e2e.wait_until(lambda: not embedded_tray_icon(), timeout=10, interval=POLL):
                raise RuntimeError("a tray icon of an earlier start is still there")
            target.focus()
            clear_entry(target)
            program = Started(folder)
            try:
                if not e2e.wait_until(embedded_tray_icon, timeout=30, interval=POLL):
                    raise RuntimeError("no tray icon")
                text, delay, _, _, _ = dictate(program, desktop, target, wav)
            finally:
                program.end()
            if delay is not None:
                delays.append(delay)
            errors.append(e2e.word_error_rate(SENTENCES[0], text))
    finally:
        target.close()
    return delays, errors


def start_figures(folder, first_wav):
    to_icon, to_shortcut, to_exit = time_tray_starts(folder)
    print("\n3. start to embedded tray icon over %d starts (poll %d ms + xwininfo time)" % (STARTS, POLL * 1000))
    print("  " + " ".join("%.0f" % (t * 1000) for t in to_icon) + " ms;  median %.0f ms"
          % (percentile(to_icon, 0.5) * 1000))
    if to_shortcut:
        print("  start to shortcut live (its log line): " + " ".join("%.0f" % (t * 1000) for t in to_shortcut)
              + " ms;  median %.0f ms" % (percentile(to_shortcut, 0.5) * 1000))
    print("  SIGTERM to exit: " + " ".join("%.0f" % (t * 1000) for t in to_exit) + " ms")
    delays, errors = time_first_dictations(folder, first_wav)
    print("\n4. first dictation, tapped as the tray icon shows (sounds on), stop to last word over %d starts"
          % FIRST_DICTATIONS)
    print("  " + " ".join("%.0f" % (t * 1000) for t in delays) + " ms" +
          ("; median %.0f ms" % (percentile(delays, 0.5) * 1000) if delays else "") +
          ";  WER " + " ".join("%.2f" % e for e in errors))


def require_desktop(tools):
    """Ends the run, saying why, unless the tools are installed and it runs inside the
    private headless desktop."""
    for tool in tools:
        if not shutil.which(tool):
            sys.exit("missing tool: " + tool)
    if "DISPLAY" not in os.environ or "XDG_RUNTIME_DIR" not in os.environ:
        sys.exit("run inside the private headless desktop (scripts/with-headless-desktop DIR ...)")


def main():
    require_desktop(("flite", "sox", "paplay", "xdotool", "xwininfo", TOOL[0]))
    folder = tempfile.mkdtemp(prefix="tandrel-bench-")
    try:
        print("program: %s" % e2e.TANDREL)
        wavs = [speech_file(folder, index, sentence) for index, sentence in enumerate(SENTENCES)]
        if START_ONLY:
            start_figures(folder, wavs[0])
            return
        tool_cpu, audio_seconds = recogniser_tool_cpu(folder, wavs)
        desktop = e2e.Desktop(folder)  # its own speech file goes unused
        target = desktop.open_target("BenchTarget")
        program = e2e.Program(os.path.join(folder, "config"))
        try:
            target.focus()
            idle_cpu, idle_rss = idle(program)
            delays, dictating_cpu, dictating_wall, peak_rss, rss_after, threads = [], 0.0, 0.0, 0, [], []
            print("\n1. stop-to-last-word delay (tap-to-toggle, poll %d ms, final after %.1f s unchanged,"
                  " %.1f s of silence after the words)" % (POLL * 1000, SETTLED_AFTER, TRAILING_SILENCE))
            for index, (sentence, wav) in enumerate(zip(SENTENCES, wavs)):
                if program.process.poll() is not None:
                    sys.exit("the program ended by itself before dictation %d, status %d"
                             % (index + 1, program.process.returncode))
                clear_entry(target)
                text, delay, cpu, wall, peak = dictate(program, desktop, target, wav)
                dictating_cpu += cpu
                dictating_wall += wall
                peak_rss = max(peak_rss, peak)
                rss_after.append(memory_kib(program.process.pid))
                threads.append(memory_kib(program.process.pid, "Threads"))
                wer = e2e.word_error_rate(sentence, text)
                shown = "%6.0f ms" % (delay * 1000) if delay is not None else "  (none: final before the stop)"
                print("  %2d %s  WER %.2f  %r" % (index + 1, shown, wer, text))
                if delay is not None:
                    delays.append(delay)
            if delays:
                print("  p50 %.0f ms  p95 %.0f ms  (n=%d, min %.0f, max %.0f)" % (
                    percentile(delays, 0.5) * 1000, percentile(delays, 0.95) * 1000, len(delays),
                    min(delays) * 1000, max(delays) * 1000))
            idle_after_cpu, idle_after_rss = idle(program)
            pid = program.process.pid
            print("\n2. resources of the running program (pid %d)" % pid)
            print("  idle %ds before dictating: CPU %.2f%%  VmRSS %.1f MiB" % (IDLE_WINDOW, idle_cpu * 100, idle_rss / 1024))
            print("  dictating (%.1f s, first tap to final text): CPU %.1f%%  peak VmRSS %.1f MiB"
                  % (dictating_wall, dictating_cpu / dictating_wall * 100, peak_rss / 1024))
            beyond_idle = dictating_cpu - idle_cpu * dictating_wall
            print("  the recogniser's own tool on the same %.1f s of audio: %.2f s CPU; the program dictating it:"
                  " %.2f s CPU, %.2f s beyond its idle cost (%.2fx the tool)"
                  % (audio_seconds, tool_cpu, dictating_cpu, beyond_idle, beyond_idle / tool_cpu))
            print("  VmRSS after each dictation (MiB): " + " ".join("%.1f" % (kib / 1024) for kib in rss_after))
            print("  threads after each dictation: " + " ".join(str(count) for count in threads))
            print("  idle %ds after dictating: CPU %.2f%%  VmRSS %.1f MiB  VmHWM %.1f MiB" % (
                IDLE_WINDOW, idle_after_cpu * 100, idle_after_rss / 1024, memory_kib(pid, "VmHWM") / 1024))
        finally:
            status = program.terminate()
            target.close()
            if status != 0:
                print("  the program ended with status %d" % status)
        start_figures(folder, wavs[0])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
