"""The manual page made from the program's help: the sections a user looks
for (SYNOPSIS with every command, OPTIONS, EXIT STATUS, EXAMPLES, ENVIRONMENT,
FILES, one section for each command), every variable of the environment that
the sources read named under ENVIRONMENT, the files the console keeps under
FILES, and no warning from man.
    manpage-sections.py PAGE.1.gz SOURCE_DIR"""
import gzip
import os
import re
import subprocess
import sys

page_path, source = sys.argv[1], sys.argv[2]
page = gzip.open(page_path, "rt", encoding="utf-8").read()
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


sections = {}
current = None
for line in page.splitlines():
    heading = re.match(r'^\.SH "?(.*?)"?$', line)
    if heading:
        current = heading.group(1)
        sections[current] = ""
    elif current:
        sections[current] += line + "\n"

for name in ("SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES", "ENVIRONMENT", "FILES",
             "SETTLEMENT-CONSOLE RUN", "SETTLEMENT-CONSOLE JOURNAL", "SETTLEMENT-CONSOLE JOURNAL LIST",
             "SETTLEMENT-CONSOLE JOURNAL SHOW", "SETTLEMENT-CONSOLE JOURNAL EXPORT"):
    check(name in sections, "no section " + name + " (sections: %s)" % list(sections))


def plain(text):
    """The roff text without the break marks and escapes help2man and the line breaker put in."""
    return text.replace("\\:", "").replace("\\-", "-").replace("\\fB", "").replace("\\fR", "").replace("\\fI", "")


synopsis = plain(sections.get("SYNOPSIS", ""))
for command in ("run", "journal"):
    check(command in synopsis, "SYNOPSIS lacks " + command)
check("--junit" in plain(sections.get("SETTLEMENT-CONSOLE RUN", "")), "the run section lacks its options")
check("settlement-console run" in plain(sections.get("EXAMPLES", "")), "EXAMPLES has no run")

# Every variable the console's sources read by name.
read = set()
pattern = re.compile(r'\b(?:qgetenv|getenv|secure_getenv|qEnvironmentVariable\w*)\(\s*"([A-Za-z_][A-Za-z0-9_]*)"')
for folder, _, files in os.walk(os.path.join(source, "src")):
    for name in files:
        if name.endswith((".c", ".cpp", ".h")):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                read.update(pattern.findall(f.read()))
check(len(read) >= 5, "found too few variables in the sources: %s" % sorted(read))
environment = plain(sections.get("ENVIRONMENT", ""))
for variable in sorted(read):
    check(re.search(r"(^|\n)(\.TP\n)?%s\b" % re.escape(variable), environment),
          "ENVIRONMENT does not name %s, which the sources read" % variable)

files = plain(sections.get("FILES", ""))
for expected in ("journal.sqlite3", "settlement-console.conf", "settlement-console/components/", ".wine",
                 "settlement-component-host"):
    check(expected in files, "FILES does not name " + expected)

warnings = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page_path],
                          env=dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80"),
                          capture_output=True, text=True).stderr
check(warnings.strip() == "", "man warns: " + warnings)

if failures:
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    sys.exit(1)
print("PASS")
