"""Runaway work of the built program, driven as a person would inside the private
headless desktop. Timed, never asserted; run by hand:

    scripts/headless-desktop up --dir build/headless-desktop
    scripts/with-headless-desktop build/headless-desktop /usr/bin/python3 bench/App/reliability_benchmark.py

1. the delay from the stop to the last word with 0, 100 and 1,000 correction rules;
2. memory and threads after a burst of 50 shortcut taps and one dictation, against idle;
3. CPU of the program while recording silence with the indicator shown.
Name parts (delay, burst, cpu) to run only those. TANDREL_EXECUTABLE overrides the
program (default: build/src/tandrel).
"""
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_benchmark as bench  # noqa: E402  (its dictation, CPU and memory readings)

e2e = bench.e2e
RULE_COUNTS = (0, 100, 1000)
DICTATIONS_PER_COUNT = 3
BURST_TAPS = 50
WORKER_IDLE_END = 12.0   # idle workers end after 10 s
BURST_SETTLE = 90        # seconds the burst is watched after the dictation
RECORDING_WINDOW = 10.0
PARTS = ("delay", "burst", "cpu")  # all by default; name some to run only those


def write_config(config_home, rules):
    os.makedirs(os.path.join(config_home, "Tandrel"), exist_ok=True)
    # Words no sentence holds, so each rule is tried on every result and never matches.
    corrections = "\\n".join("zqx%d -> Zqx%d" % (i, i) for i in range(rules))
    with open(os.path.join(config_home, "Tandrel", "Tandrel.conf"), "w") as conf:
        conf.write("[General]\nsoundFeedbackEnabled=false\n")
        if rules:
            conf.write('transcriptionCorrections="%s"\n' % corrections)


def start(folder, name, rules=0):
    config_home = os.path.join(folder, name)
    write_config(config_home, rules)
    program = e2e.Program.__new__(e2e.Program)
    program.env = dict(os.environ, XDG_CONFIG_HOME=config_home)
    program.log_file = open(os.devnull, "w")  # closed by terminate()
    program.process = bench.subprocess.Popen([e2e.TANDREL], env=program.env, stderr=program.log_file)
    program.private = os.path.join(os.environ["XDG_RUNTIME_DIR"], "Tandrel")
    if not e2e.wait_until(e2e.instance_runs):
        raise RuntimeError("the program did not start")
    time.sleep(2.0)
    return program


def threads(pid):
    return bench.memory_kib(pid, "Threads")


def thread_names(pid):
    """The program's threads by name, e.g. "tandrel x1, pool x3"."""
    names = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
                name = comm.read().strip()
        except OSError:
            continue  # ended meanwhile
        names[name] = names.get(name, 0) + 1
    return ", ".join("%s x%d" % item for item in sorted(names.items()))


def text_delay(folder, desktop, target, wavs):
    print("\n1. stop-to-last-word delay by number of correction rules (%d dictations each)" % DICTATIONS_PER_COUNT)
    for rules in RULE_COUNTS:
        program = start(folder, "rules-%d" % rules, rules)
        try:
            shown = []
            for wav in wavs[:DICTATIONS_PER_COUNT]:
                bench.clear_entry(target)
                text, delay, _, _, _ = bench.dictate(program, desktop, target, wav)
                shown.append("%.0f ms" % (delay * 1000) if delay is not None else "final before the stop")
            print("  %5d rules: %s" % (rules, ", ".join(shown)))
        finally:
            program.terminate()


def burst(folder, desktop, target, wav):
    print("\n2. a burst of %d taps, then one dictation" % BURST_TAPS)
    program = start(folder, "burst")
    pid = program.process.pid
    try:
        time.sleep(WORKER_IDLE_END)
        idle_rss, idle_threads, idle_names = bench.memory_kib(pid), threads(pid), thread_names(pid)
        peak_threads = idle_threads
        for _ in range(BURST_TAPS):
            desktop.tap_shortcut()
            time.sleep(0.05)
            peak_threads = max(peak_threads, threads(pid))
        if BURST_TAPS % 2:
            desktop.tap_shortcut()
        time.sleep(3.0)
        bench.clear_entry(target)
        text = bench.dictate(program, desktop, target, wav)[0]
        peak = bench.memory_kib(pid, "VmHWM")
        peak_threads = max(peak_threads, threads(pid))
        print("  idle:  VmRSS %.1f MiB  threads %d (%s)" % (idle_rss / 1024, idle_threads, idle_names))
        print("  peak:  VmHWM %.1f MiB  threads %d (sampled)" % (peak / 1024, peak_threads))
        print("  the dictation typed: %r" % text)
        for second in range(0, BURST_SETTLE + 1, 10):
            rss, count = bench.memory_kib(pid), threads(pid)
            print("  %3d s after the dictation: VmRSS %.1f MiB (%+.1f MiB; anonymous %.1f MiB)  threads %d (%+d)" % (
                second, rss / 1024, (rss - idle_rss) / 1024, bench.memory_kib(pid, "RssAnon") / 1024, count,
                count - idle_threads))
            if count != idle_threads:
                print("        " + thread_names(pid))
            time.sleep(10)
    finally:
        program.terminate()


def recording_cpu(folder, desktop, target):
    print("\n3. CPU while recording silence with the indicator shown (%.0f s)" % RECORDING_WINDOW)
    program = start(folder, "cpu")
    pid = program.process.pid
    try:
        target.focus()
        idle_cpu, _ = bench.idle(program, 5.0)
        desktop.tap_shortcut()
        time.sleep(1.0)  # the indicator has faded in
        shown = e2e.run("xdotool", "search", "--onlyvisible", "--class", "tandrel").split()
        cpu_start, wall_start = bench.cpu_seconds(pid), time.monotonic()
        time.sleep(RECORDING_WINDOW)
        cpu = (bench.cpu_seconds(pid) - cpu_start) / (time.monotonic() - wall_start)
        desktop.tap_shortcut()
        print("  idle %.2f%% of a core; recording %.2f%% of a core (%d visible windows of the program)" % (
            idle_cpu * 100, cpu * 100, len(shown)))
    finally:
        program.terminate()


def main():
    parts = sys.argv[1:] or PARTS
    if any(part not in PARTS for part in parts):
        sys.exit("usage: reliability_benchmark.py [%s]..." % "|".join(PARTS))
    bench.require_desktop(("flite", "sox", "paplay", "xdotool"))
    folder = tempfile.mkdtemp(prefix="tandrel-bench-")
    try:
        print("program: %s" % e2e.TANDREL)
        wavs = [bench.speech_file(folder, index, sentence) for index, sentence in enumerate(bench.SENTENCES)]
        desktop = e2e.Desktop(folder)
        target = desktop.open_target("ReliabilityTarget")
        try:
            target.focus()
            if "delay" in parts:
                text_delay(folder, desktop, target, wavs)
            if "burst" in parts:
                burst(folder, desktop, target, wavs[0])
            if "cpu" in parts:
                recording_cpu(folder, desktop, target)
        finally:
            target.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
