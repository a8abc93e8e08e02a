"""Imported-file transcription with the built program in the private headless desktop,
beside the recogniser's own command-line tool on the same audio in the same run.
Timed, never asserted; run by hand with the desktop up:

    scripts/headless-desktop up --dir build/headless-desktop
    scripts/with-headless-desktop build/headless-desktop /usr/bin/python3 bench/ImportedMedia/imported_media_benchmark.py

1. For a 60-second speech file as WAV, MP3 and an MP4 video: the tool
   (`pocketsphinx_continuous` with the program's settings) on the file's audio decoded
   to 16 kHz, then the stop-watch from `tandrel FILE` (a second launch handing the file
   over) to the transcript in the window, read over AT-SPI, with the program's CPU and
   peak resident memory meanwhile; TANDREL_BENCH_ROUNDS rounds (default 3) and the
   median ratio of each format. The first round's WAV is the program's first file, with
   the recogniser's model loaded as the tool loads it at every run; later files find
   the decoder the program keeps for a while.
2. Peak resident memory of a long file (TANDREL_BENCH_LONG_MINUTES, default 120; 0 skips
   it) beside that of the one-minute file.
3. The program's peak while eight one-minute files are dropped at once (at most half the
   cores are transcribed at a time, the rest wait).
TANDREL_EXECUTABLE overrides the program (default: build/src/tandrel).
"""
import os
import shutil
import signal
import statistics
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
LONG_MINUTES = float(os.environ.get("TANDREL_BENCH_LONG_MINUTES", "120"))
# Tool and program take turns on each file this many times: on a shared machine one pair
# of runs can land in a burst of other load.
ROUNDS = int(os.environ.get("TANDREL_BENCH_ROUNDS", "3"))
# The program's own settings of the recogniser.
TOOL = ["pocketsphinx_continuous", "-fwdflat", "no", "-vad_postspeech", "25"]
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
POLL = 0.05
TRANSCRIBING_CAPTION = "Transcribing Imported File"
DONE_CAPTION = "Imported File"


def memory_kib(pid, key="VmRSS"):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    # utime and stime, fields 14 and 15; the name in parentheses may hold spaces.
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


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


def encoded(source, name, *codec):
    path = os.path.join(os.path.dirname(source), name)
    e2e.run("ffmpeg", "-loglevel", "error", "-y", *codec[0], "-i", source, *codec[1], path)
    return path


def decoded_audio(path):
    """The file's audio as the tool reads it: 16 kHz mono WAV with the plain 44-byte
    header, since the tool skips 44 bytes and would read any further header as samples."""
    wav = path + ".tool.wav"
    e2e.run("ffmpeg", "-loglevel", "error", "-y", "-i", path, "-vn", "-ac", "1", "-ar", "16000", "-map_metadata", "-1",
            "-fflags", "+bitexact", "-flags:a", "+bitexact", wav)
    return wav


def run_tool(wav):
    """Wall and CPU seconds of the recogniser's own tool, and its words."""
    started = time.monotonic()
    tool = subprocess.Popen(TOOL + ["-infile", wav], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = tool.stdout.read()
    _, _, usage = os.wait4(tool.pid, 0)
    tool.returncode = 0
    return time.monotonic() - started, usage.ru_utime + usage.ru_stime, " ".join(out.split())


def done_window(name):
    top = e2e.window(name)
    return top if top is not None and DONE_CAPTION in e2e.labels(top) else None


def caption(name):
    """The caption label of the window for `name`, once that window shows."""
    top = e2e.window(name)
    if top is None:
        return None
    for child in e2e.descendants(top):
        if child.getRoleName() == "label" and child.name in (TRANSCRIBING_CAPTION, DONE_CAPTION):
            return child
    return None


def run_program(env, pid, path, timeout=600):
    """Wall and CPU seconds from the hand-over to the text, peak VmRSS (KiB), the text.
    The window's tree is read once and then only its caption's name: every accessibility
    call is work for the program's main thread, and a walk of the window per poll cost
    it about two CPU seconds a file."""
    name = os.path.basename(path)
    cpu, peak = cpu_seconds(pid), memory_kib(pid)
    started = time.monotonic()
    subprocess.run([os.environ["TANDREL_EXECUTABLE"], path], env=env, check=True)
    label = None
    while time.monotonic() - started < timeout:
        peak = max(peak, memory_kib(pid))
        if label is None:
            label = caption(name)
        if label is not None and label.name == DONE_CAPTION:
            break
        time.sleep(POLL)
    elapsed, cpu = time.monotonic() - started, cpu_seconds(pid) - cpu
    top = done_window(name)
    text = e2e.transcript(top) if top else ""
    e2e.close_window(name)
    return elapsed, cpu, peak, text or ""


def main():
    if not shutil.which(TOOL[0]):
        sys.exit("missing the recogniser's tool: install Debian's pocketsphinx")
    folder = tempfile.mkdtemp(prefix="tandrel-import-bench-")
    config = os.path.join(folder, "config")
    os.makedirs(os.path.join(config, "Tandrel"))
    with open(os.path.join(config, "Tandrel", "Tandrel.conf"), "w") as conf:
        conf.write("[General]\nsoundFeedbackEnabled=false\n")
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    program = subprocess.Popen([os.environ["TANDREL_EXECUTABLE"]], env=env)
    pid = program.pid
    try:
        if not e2e.wait_until(e2e.application, timeout=30):
            raise RuntimeError("the program did not start")
        time.sleep(1.0)
        single = speech_file(folder, "minute.wav", SECONDS)
        files = [
            single,
            encoded(single, "minute.mp3", [], ["-c:a", "libmp3lame", "-b:a", "128k"]),
            encoded(single, "minute.mp4", ["-f", "lavfi", "-i", "color=c=blue:s=640x360:r=25"],
                    ["-shortest", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-b:a", "128k"]),
        ]
        print("cores: %d; program's VmRSS before: %.0f MiB" % (os.cpu_count(), memory_kib(pid) / 1024))
        print("\n1. %.0f s file: the tool on its audio, then the program (same words?), %d rounds" % (SECONDS, ROUNDS))
        print("  %-13s %16s %16s %8s %8s %10s  %s" % ("file", "tool wall/CPU", "program wall/CPU", "wall x",
                                                     "CPU x", "peak RSS", "words tool/program"))
        one_minute_peak = 0
        tool_inputs = {path: decoded_audio(path) for path in files}
        ratios = {path: [] for path in files}
        for round_number in range(1, ROUNDS + 1):
            for path in files:
                tool_wall, tool_cpu, tool_text = run_tool(tool_inputs[path])
                wall, cpu, peak, text = run_program(env, pid, path)
                one_minute_peak = max(one_minute_peak, peak)
                ratios[path].append((wall / tool_wall, cpu / tool_cpu))
                same = "same" if e2e.word_error_rate(tool_text, text) == 0 else "WER %.2f vs tool" % (
                    e2e.word_error_rate(tool_text, text))
                print("  %-13s %7.2f/%6.2f s %7.2f/%6.2f s %7.2fx %7.2fx %6.0f MiB  %d/%d words, %s" % (
                    "%d %s" % (round_number, os.path.basename(path)), tool_wall, tool_cpu, wall, cpu,
                    wall / tool_wall, cpu / tool_cpu, peak / 1024, len(tool_text.split()), len(text.split()), same))
        print("  median of the rounds: " + "; ".join("%s %.2fx wall, %.2fx CPU" % (
            os.path.basename(path), statistics.median(r[0] for r in ratios[path]),
            statistics.median(r[1] for r in ratios[path])) for path in files))

        if LONG_MINUTES > 0:
            long_file = os.path.join(folder, "long.wav")
            e2e.run("sox", *([single] * int(LONG_MINUTES * 60 / SECONDS)), long_file)
            wall, cpu, peak, text = run_program(env, pid, long_file, timeout=LONG_MINUTES * 60)
            print("\n2. %.0f-minute file: %.1f s to the text (real-time factor %.3f), %d words (%d KiB of text);"
                  " peak VmRSS %.0f MiB beside %.0f MiB for the one-minute files" % (
                      LONG_MINUTES, wall, wall / (LONG_MINUTES * 60), len(text.split()), len(text) // 1024,
                      peak / 1024, one_minute_peak / 1024))
            os.remove(long_file)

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
            peak = max(peak, memory_kib(pid))
            if all(done_window(n) is not None for n in names):
                break
            time.sleep(0.25)
        elapsed = time.monotonic() - started
        print("\n3. %d files of 60 s at once: all done after %.1f s; peak VmRSS %.0f MiB (VmHWM %.0f MiB)" %
              (FILES_AT_ONCE, elapsed, peak / 1024, memory_kib(pid, "VmHWM") / 1024))
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        program.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
