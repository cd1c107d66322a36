#!/usr/bin/env python3
"""Shows glyphcut's quiet reading of a page line by line beside the page's truth.

Usage: glyphcut --quiet PAGE | tools/reading_beside_truth.py TRUTH.csv

Reads the quiet summary of one page from standard input (its path, its lines of
digits, then "<n> simbolos, <d> duvidosos") and the page's X.truth.csv (header
line,position,digit,x,y,width,height), and prints for every line of the page
the digits read, the true digits and a mark under every place where they
differ; then how many digits were read right. Exit 0, or 2 for a wrong
argument or input that holds no quiet summary.

Python 3 standard library only.
"""

import csv
import sys


def truth_lines(path):
    """The true digits of every line, top first, each line from the left."""
    lines = {}
    with open(path, newline="", encoding="ascii") as f:
        for row in csv.DictReader(f):
            lines.setdefault(int(row["line"]), []).append((int(row["position"]), row["digit"]))
    return ["".join(d for _, d in sorted(lines[k])) for k in sorted(lines)]


def quiet_reading(text):
    """The page path and its lines of digits from a quiet summary."""
    rows = text.splitlines()
    if len(rows) < 2 or not rows[-1].endswith(" duvidosos"):
        sys.exit("reading_beside_truth: no quiet summary of a page on standard input")
    return rows[0], rows[1:-1], rows[-1]


def marks(read, truth):
    width = max(len(read), len(truth))
    return "".join(" " if i < len(read) and i < len(truth) and read[i] == truth[i] else "^"
                   for i in range(width))


def main(argv):
    if len(argv) != 2:
        print("usage: glyphcut --quiet PAGE | reading_beside_truth.py TRUTH.csv", file=sys.stderr)
        return 2
    page, read, counts = quiet_reading(sys.stdin.read())
    truth = truth_lines(argv[1])
    width = max([len(line) for line in read + truth] + [5])
    print(page)
    print(f"{'line':>4}  {'read':<{width}}  {'truth':<{width}}")
    right = 0
    for k in range(max(len(read), len(truth))):
        r = read[k] if k < len(read) else ""
        t = truth[k] if k < len(truth) else ""
        right += sum(1 for a, b in zip(r, t) if a == b)
        print(f"{k + 1:>4}  {r:<{width}}  {t:<{width}}")
        if r != t:
            print(f"{'':>4}  {marks(r, t):<{width}}")
    total = sum(len(t) for t in truth)
    print(f"{counts}; {right} of {total} digits read right")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
