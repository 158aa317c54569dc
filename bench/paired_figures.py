"""What the Python benchmarks share: timing a whole process, rounds that
alternate a subject and its baseline, and the figures printed and written
in the form scripts/bench reads."""

import statistics
import subprocess
import time


def process_seconds(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def compare(rounds, subject, baseline):
    """The medians of the subject's and the baseline's times; each call
    gives a list of times."""
    subject_times, baseline_times = [], []
    for _ in range(rounds):
        subject_times.extend(subject())
        baseline_times.extend(baseline())
    return statistics.median(subject_times), statistics.median(baseline_times)


def report(figures, rounds, csv_path):
    """Prints each (name, (subject, baseline), goal); with `csv_path` also
    writes them for scripts/bench."""
    for name, (subject, baseline), goal in figures:
        ratio = subject / baseline
        print(f"{name:44} {subject * 1e3:9.2f} ms {baseline * 1e3:9.2f} ms "
              f"{ratio:6.2f}x goal {goal}x {'met' if ratio <= goal else 'MISSED'}")
    if csv_path:
        with open(csv_path, "w") as out:
            out.write("name,iterations,real_time,cpu_time,time_unit,seconds,baseline_seconds,"
                      "ratio,goal\n")
            for name, (subject, baseline), goal in figures:
                out.write(f'"{name}",{rounds},{subject * 1e3},{subject * 1e3},ms,'
                          f"{subject},{baseline},{subject / baseline},{goal}\n")
