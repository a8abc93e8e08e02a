"""CPU of one long dictation beside the recogniser's own command-line tool on the same
audio, driven as a person dictates inside the private headless desktop. Timed, never
asserted; run by hand:

    scripts/headless-desktop up --dir build/headless-desktop
    scripts/with-headless-desktop build/headless-desktop /usr/bin/python3 bench/App/long_dictation_benchmark.py

One dictation of fifteen sentences in two voices with 0.8 s between them (about a
minute) goes into a GTK entry, sound feedback off. The program's CPU from the first tap
to its final text, less its idle CPU over the same span, is set beside the tool's CPU
on the same audio at 16 kHz, the tool run just before and just after the program: the
machine's speed drifts over minutes, and the tool's own time with it.

The file plays into the virtual microphone, the monitor of a null sink, which hands the
program its audio in packets as long as the shortest latency asked of that sink. A
microphone runs at the latency its recording program asks for (the capture engine's
buffer, about 85 ms); so the file is played with a longer one, 500 ms, and the program's
own request sets the packets, as with a microphone. TANDREL_BENCH_FEED_LATENCY_MS=30
plays it as the end-to-end tests do, a microphone driven in 7 ms packets.

TANDREL_EXECUTABLE overrides the program (default: build/src/tandrel);
TANDREL_BENCH_ROUNDS repeats tool/program/tool (default 1);
TANDREL_BENCH_PERF_OUTPUT=FILE also samples the program with `perf record` while it
dictates (the first round) and writes FILE.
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

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_benchmark as bench  # noqa: E402  (its CPU readings and the recogniser's tool)
import reliability_benchmark as reliability  # noqa: E402  (starting the program as a user does)

e2e = bench.e2e
# Spoken in turn by the two voices.
SENTENCES = [
    "the committee will review the budget proposal before the end of the month",
    "please remember to bring your laptop to the meeting tomorrow morning",
    "the new office is on the third floor next to the library",
    "we should book the flights early because prices go up in summer",
    "my neighbour has a small garden with tomatoes and green beans",
    "the report shows that sales grew by ten percent last year",
    "could you send me the address of the restaurant for tonight",
    "the children played football in the park until it started to rain",
    "i will call the bank on monday to ask about the new account",
    "the museum is closed on tuesdays but open late on fridays",
    "she finished reading the book on the train home from work",
    "the doctor said i should drink more water and walk every day",
    "our team meets every friday afternoon to plan the next week",
    "the old bridge over the river was painted blue last spring",
    "thank you for helping me move the heavy boxes into the garage",
]
VOICES = ("slt", "rms")
GAP = 0.8              # seconds between sentences
LEAD, TAIL = 0.5, 1.0  # silence before the first and after the last sentence
SILENCE_WINDOW = 20.0  # recording silence, for the recording's own cost
IDLE_WINDOW = 10.0
ROUNDS = int(os.environ.get("TANDREL_BENCH_ROUNDS", "1"))
PERF_OUTPUT = os.environ.get("TANDREL_BENCH_PERF_OUTPUT")
FEED_LATENCY_MS = int(os.environ.get("TANDREL_BENCH_FEED_LATENCY_MS", "500"))


def long_dictation(folder):
    """The dictation at the microphone's rate and at the recogniser's, and its length."""
    parts = []
    for index, sentence in enumerate(SENTENCES):
        raw = os.path.join(folder, "long-%d-raw.wav" % index)
        e2e.run("flite", "-voice", VOICES[index % len(VOICES)], "-t", sentence, "-o", raw)
        part = os.path.join(folder, "long-%d.wav" % index)
        first, last = index == 0, index == len(SENTENCES) - 1
        e2e.run("sox", raw, "-r", "48000", part, "pad", str(LEAD if first else 0), str(TAIL if last else GAP))
        parts.append(part)
    microphone = os.path.join(folder, "long-48k.wav")
    e2e.run("sox", *parts, microphone)
    recogniser = os.path.join(folder, "long-16k.wav")
    e2e.run("sox", microphone, "-r", "16000", recogniser)
    with wave.open(microphone) as audio:
        seconds = audio.getnframes() / audio.getframerate()
    return microphone, recogniser, seconds


def tool_run(wav):
    """CPU seconds of the recogniser's own tool with the program's settings, and its words."""
    tool = subprocess.Popen(bench.TOOL + ["-infile", wav], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    words = tool.stdout.read()
    _, _, usage = os.wait4(tool.pid, 0)
    tool.returncode = 0
    return usage.ru_utime + usage.ru_stime, " ".join(words.split())


def sampled(pid, output):
    if not output:
        return None
    return subprocess.Popen(["perf", "record", "-q", "-F", "499", "-g", "-p", str(pid), "-o", output],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dictate(program, desktop, target, wav, seconds, perf_output):
    """The whole file in one tap-to-toggle dictation, stopped once it has played. Returns
    the final text, the CPU and wall seconds from the first tap to the final text, and
    the threads that spent the most CPU meanwhile."""
    pid = program.process.pid
    bench.clear_entry(target)
    sampler = sampled(pid, perf_output)
    threads_start = thread_cpu(pid)
    cpu_start, wall_start = bench.cpu_seconds(pid), time.monotonic()
    desktop.tap_shortcut()
    time.sleep(0.8)
    e2e.run("paplay", "--latency-msec=%d" % FEED_LATENCY_MS, "--device=micfeed", wav)
    stopped = bench.press_stop_shortcut()
    last, last_change, cpu_at_change = target.text(), stopped, bench.cpu_seconds(pid)
    while time.monotonic() - max(last_change, stopped) < bench.SETTLED_AFTER:
        if time.monotonic() - wall_start > seconds + 60:
            raise RuntimeError("the entry never settled")
        time.sleep(bench.POLL)
        text = target.text()
        if text != last:
            last, last_change, cpu_at_change = text, time.monotonic(), bench.cpu_seconds(pid)
    threads = busiest_threads(pid, threads_start, thread_cpu(pid))
    if sampler:
        sampler.send_signal(signal.SIGINT)
        sampler.wait()
    return last, cpu_at_change - cpu_start, max(last_change, stopped) - wall_start, threads


def warm_up(desktop):
    """A short dictation of silence: the recogniser is loaded on first use and then kept
    a while, so the figures below are those of a program that has dictated before."""
    desktop.tap_shortcut()
    time.sleep(4.0)
    desktop.tap_shortcut()
    time.sleep(3.0)


def thread_cpu(pid):
    """CPU seconds of each thread of the program, by thread id, with its name."""
    threads = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as stat:
                name, fields = stat.read().split(" (", 1)[1].rsplit(") ", 1)
        except OSError:
            continue  # ended meanwhile
        fields = fields.split()
        threads[task] = (name, (int(fields[11]) + int(fields[12])) / bench.TICKS_PER_SECOND)
    return threads


def busiest_threads(pid, before, after, count=4):
    """The threads that spent the most CPU between two thread_cpu() readings, as text."""
    spent = []
    for task, (name, cpu) in after.items():
        label = "main" if task == str(pid) else name
        spent.append((cpu - before.get(task, (name, 0.0))[1], label))
    spent.sort(reverse=True)
    return ", ".join("%s %.2f" % (label, cpu) for cpu, label in spent[:count])


def recording_silence(program, desktop, target):
    """CPU seconds of recording SILENCE_WINDOW seconds of silence, indicator shown."""
    pid = program.process.pid
    bench.clear_entry(target)
    desktop.tap_shortcut()
    time.sleep(1.0)  # the indicator has faded in
    cpu_start, wall_start = bench.cpu_seconds(pid), time.monotonic()
    time.sleep(SILENCE_WINDOW)
    cpu, wall = bench.cpu_seconds(pid) - cpu_start, time.monotonic() - wall_start
    desktop.tap_shortcut()
    time.sleep(2.0)
    return cpu * SILENCE_WINDOW / wall


def main():
    bench.require_desktop(("flite", "sox", "paplay", "xdotool", bench.TOOL[0]) + (("perf",) if PERF_OUTPUT else ()))
    folder = tempfile.mkdtemp(prefix="tandrel-bench-")
    try:
        print("program: %s" % e2e.TANDREL)
        microphone, recogniser, seconds = long_dictation(folder)
        print("one dictation of %d sentences, voices %s, %.1f s between them: %.1f s of audio,"
              " played at %d ms latency" % (len(SENTENCES), " and ".join(VOICES), GAP, seconds, FEED_LATENCY_MS))
        desktop = e2e.Desktop(folder)  # its own speech file goes unused
        target = desktop.open_target("LongDictationTarget")
        program = reliability.start(folder, "long-dictation")
        try:
            target.focus()
            warm_up(desktop)
            idle_rate, _ = bench.idle(program, IDLE_WINDOW)
            silence = recording_silence(program, desktop, target)
            print("idle: %.2f%% of a core; recording silence: %.2f CPU-s per %.0f s (%.2f beyond idle)"
                  % (idle_rate * 100, silence, SILENCE_WINDOW, silence - idle_rate * SILENCE_WINDOW))
            program_total, tool_total, ratios = 0.0, 0.0, []
            for round_index in range(ROUNDS):
                before, tool_words = tool_run(recogniser)
                text, cpu, wall, threads = dictate(program, desktop, target, microphone, seconds,
                                          PERF_OUTPUT if round_index == 0 else None)
                after, _ = tool_run(recogniser)
                beyond_idle = cpu - idle_rate * wall
                program_total += beyond_idle
                tool_total += (before + after) / 2
                ratios.append(beyond_idle / ((before + after) / 2))
                print("round %d: program %.2f CPU-s beyond idle (%.2f over %.1f s);"
                      " tool before %.2f, after %.2f; ratio %.2fx"
                      % (round_index + 1, beyond_idle, cpu, wall, before, after, ratios[-1]))
                print("  busiest threads (CPU-s): " + threads)
                print("  words against the tool's: WER %.3f" % e2e.word_error_rate(tool_words, text))
                if round_index == 0:
                    print("  tool:    %s\n  program: %s" % (tool_words, text))
            # The machine's speed drifts between rounds: the sums weigh each round by its work.
            print("all %d rounds: program %.2f CPU-s, tool %.2f (its runs before and after averaged); ratio %.2fx,"
                  " median of the rounds %.2fx" % (ROUNDS, program_total, tool_total, program_total / tool_total,
                                                    statistics.median(ratios)))
        finally:
            status = program.terminate()
            target.close()
            if status != 0:
                print("the program ended with status %d" % status)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
