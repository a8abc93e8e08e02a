"""Imported-file transcription with the built program in the private headless desktop.
Timed, never asserted; run by hand with the desktop up:

    scripts/headless-desktop up --dir build/headless-desktop
    scripts/with-headless-desktop build/headless-desktop /usr/bin/python3 bench/ImportedMedia/imported_media_benchmark.py

Measures the stop-watch from `tandrel FILE` (a second launch handing the file over) to
the transcript in the window, read over AT-SPI, for a 60-second speech file, and its
real-time factor; then the program's peak resident memory while eight such files are
dropped at once (at most half the cores are transcribed at a time, the rest wait).
TANDREL_EXECUTABLE overrides the program (default: build/src/tandrel).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ.setdefault("TANDREL_EXECUTABLE", os.path.join(ROOT, "build", "src", "tandrel"))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "ImportedMedia"))
import imported_media_e2e as e2e  # noqa: E402  (its AT-SPI helpers read the windows)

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
SECONDS = 60.0
FILES_AT_ONCE = 8


def memory_kib(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def speech_file(folder, name, seconds):
    """Sentences spoken with a pause after each, repeated to `seconds`, 16 kHz mono."""
    parts = []
    for index, sentence in enumerate(SENTENCES):
        raw = os.path.join(folder, "s%d.wav" % index)
        e2e.run("flite", "-voice", "slt", "-t", sentence, "-o", raw)
        padded = os.path.join(folder, "p%d.wav" % index)
        e2e.run("sox", raw, "-r", "16000", padded, "pad", "0", "0.8")
        parts.append(padded)
    joined = os.path.join(folder, "joined.wav")
    e2e.run("sox", *parts, joined)
    path = os.path.join(folder, name)
    with wave.open(joined) as audio:
        once = audio.getnframes() / audio.getframerate()
    repeats = int(seconds // once) + 1
    e2e.run("sox", *([joined] * repeats), path, "trim", "0", str(seconds))
    return path


def main():
    folder = tempfile.mkdtemp(prefix="tandrel-import-bench-")
    config = os.path.join(folder, "config")
    os.makedirs(os.path.join(config, "Tandrel"))
    with open(os.path.join(config, "Tandrel", "Tandrel.conf"), "w") as conf:
        conf.write("[General]\nsoundFeedbackEnabled=false\n")
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    program = subprocess.Popen([os.environ["TANDREL_EXECUTABLE"]], env=env)
    try:
        if not e2e.wait_until(e2e.application, timeout=30):
            raise RuntimeError("the program did not start")
        time.sleep(1.0)
        single = speech_file(folder, "minute.wav", SECONDS)
        print("cores: %d" % os.cpu_count())
        print("baseline VmRSS: %.0f MiB" % (memory_kib(program.pid, "VmRSS") / 1024))

        started = time.monotonic()
        subprocess.run([os.environ["TANDREL_EXECUTABLE"], single], env=env, check=True)
        top = e2e.wait_until(lambda: (lambda w: w if w and "Imported File" in e2e.labels(w) else None)(
            e2e.window("minute.wav")), timeout=600, interval=0.05)
        elapsed = time.monotonic() - started
        text = e2e.transcript(top) if top else ""
        print("60 s file: %.2f s from the launch to the text (real-time factor %.3f), %d words" %
              (elapsed, elapsed / SECONDS, len(text.split())))
        e2e.close_window("minute.wav")

        names = []
        for index in range(FILES_AT_ONCE):
            name = "minute-%d.wav" % index
            shutil.copy(single, os.path.join(folder, name))
            names.append(name)
        peak = 0
        started = time.monotonic()
        subprocess.run([os.environ["TANDREL_EXECUTABLE"], *[os.path.join(folder, n) for n in names]], env=env,
                       check=True)
        while time.monotonic() - started < 1200:
            peak = max(peak, memory_kib(program.pid, "VmRSS"))
            done = [n for n in names if (lambda w: w is not None and "Imported File" in e2e.labels(w))(e2e.window(n))]
            if len(done) == len(names):
                break
            time.sleep(0.25)
        elapsed = time.monotonic() - started
        print("%d files of 60 s at once: all done after %.1f s; peak VmRSS %.0f MiB (VmHWM %.0f MiB)" %
              (FILES_AT_ONCE, elapsed, peak / 1024, memory_kib(program.pid, "VmHWM") / 1024))
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        program.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
