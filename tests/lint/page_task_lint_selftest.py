#!/usr/bin/env python3
"""Runs page_task_lint.py over the fixtures of page_task_fixtures/ and checks what it says, so that a
slip in its reading of C++ cannot turn the rule off unseen.

A fixture of page_task_fixtures/ is laid in a folder of pages, one of page_task_fixtures/services/ in
the services' folder. A fixture marks each line the check must report with a trailing `// expect: TEXT` (several on one line
are separated by `;`), TEXT being part of the finding. A fixture without one must pass. Each fixture is
checked alone (its exit code and exactly its findings), then all of them together (no file changes what
the check says of another), then the list of older coroutines: a listed finding passes, and a listed
coroutine that no longer offends, or is gone, fails.
"""

import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import page_task_lint  # noqa: E402  (beside this file; run in this process, which is many times faster)

FIXTURES = os.path.join(HERE, "page_task_fixtures")
PLACE = "src/screens/fixtures"
# The fixtures of services/ are laid in the services' folder, where the page rules do not hold and the
# rules of objects a page owns do.
PLACES = {"": PLACE, "services/": "src/services/fixtures"}


def place_of(name):
    """Where a fixture (its name under page_task_fixtures/) is laid in the tree the check reads."""
    folder = "services/" if name.startswith("services/") else ""
    return f"{PLACES[folder]}/{name[len(folder):]}"

failures = []


def expected_of(name):
    """The findings a fixture expects, as (line, text)."""
    found = []
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            for text in re.findall(r"expect: ([^;]+)", line):
                found.append((number, text.strip()))
    return found


def run(names, legacy=""):
    """Lays the fixtures in a tree of their own and runs the check on it: (exit code, findings, output)."""
    with tempfile.TemporaryDirectory() as root:
        for place in PLACES.values():
            os.makedirs(os.path.join(root, place))
        for name in names:
            shutil.copy(os.path.join(FIXTURES, name), os.path.join(root, place_of(name)))
        listed = os.path.join(root, "legacy.txt")
        with open(listed, "w", encoding="utf-8") as f:
            f.write(legacy)
        code, lines = page_task_lint.lint(root, listed)
    findings = []
    for line in lines:
        for folder, place in PLACES.items():
            m = re.match(rf"{place}/([^:/]+):(\d+): (.*)", line)
            if m:
                findings.append((folder + m.group(1), int(m.group(2)), m.group(3)))
    return code, findings, "\n".join(lines)


def compare(label, expected, findings, output):
    """Every expected finding is reported, and nothing else is."""
    unmatched = list(findings)
    for name, line, text in expected:
        hit = next((f for f in unmatched if f[0] == name and f[1] == line and text in f[2]), None)
        if hit is None:
            failures.append(f"{label}: {name}:{line} should say '{text}'; the check said:\n{output}")
        else:
            unmatched.remove(hit)
    for name, line, text in unmatched:
        failures.append(f"{label}: {name}:{line}: not expected: {text}")


def check_alone(name):
    expected = [(name, line, text) for line, text in expected_of(name)]
    code, findings, output = run([name])
    want = 1 if expected else 0
    if code != want:
        failures.append(f"{name}: exit {code}, want {want}; the check said:\n{output}")
    compare(name, expected, findings, output)


def check_together(names):
    expected = [(name, line, text) for name in names for line, text in expected_of(name)]
    code, findings, output = run(names)
    if code != 1:
        failures.append(f"all fixtures together: exit {code}, want 1")
    compare("all fixtures together", expected, findings, output)


def check_legacy():
    listed = f"{PLACE}/two_offenders.cpp:Till::scan\n{PLACE}/two_offenders.cpp:Till::sell\n"
    # label, fixtures, legacy list, exit code, text the output must hold
    cases = [
        ("every finding listed", ["two_offenders.cpp"], listed, 0, "no page coroutine offends but the 2 older ones listed"),
        ("one of two listed", ["two_offenders.cpp"], listed.splitlines()[0] + "\n", 1, "two_offenders.cpp:17:"),
        (
            "a listed coroutine that no longer offends",
            ["two_offenders.cpp", "clean_page_task_member.cpp"],
            listed + f"{PLACE}/clean_page_task_member.cpp:UnitsScreen::load\n",
            1,
            f"{PLACE}/clean_page_task_member.cpp:UnitsScreen::load: listed as an older coroutine, but it no longer",
        ),
        (
            "a listed coroutine that is gone",
            ["two_offenders.cpp"],
            listed + f"{PLACE}/two_offenders.cpp:Till::refund\n",
            1,
            f"{PLACE}/two_offenders.cpp:Till::refund: listed as an older coroutine, but it no longer",
        ),
    ]
    for label, names, legacy, want, text in cases:
        code, _, output = run(names, legacy)
        if code != want or text not in output:
            failures.append(f"legacy list, {label}: exit {code} (want {want}), said:\n{output}")


def main():
    names = sorted(
        folder + n
        for folder in PLACES
        for n in os.listdir(os.path.join(FIXTURES, folder))
        if n.endswith((".cpp", ".h"))
    )
    if not any(expected_of(n) for n in names) or all(expected_of(n) for n in names):
        failures.append("the fixtures need both offenders and clean files")
    for name in names:
        check_alone(name)
    check_together(names)
    check_legacy()
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"the page coroutine check says what it should of {len(names)} fixtures and of its list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
