"""SIGTERM and SIGINT end the window as its close button does: idle, the
console exits with 128 + the signal's number and its session ends in the
journal (how soon is the benchmark's to measure: a time bound here fails on a
busy machine); with the run's box open, the box goes and so does the
console; in the middle of a long call the call ends with its component's
host (the journal's run says why), the host is gone and the session ends."""
import os
import shutil
import signal
import sqlite3
import subprocess
import time

from atspi import Console, Failure, check, main, wait_for
from test_long_calls import alive, home_with_slow_module, wait_for_host


def sessions(console):
    """(ended, runs) of every session in the console's own journal."""
    journal = console.private_home.journal()
    check(os.path.exists(journal), "no journal at " + journal)
    with sqlite3.connect("file:%s?mode=ro" % journal, uri=True) as db:
        return db.execute("SELECT ended_us IS NOT NULL, (SELECT count(*) FROM runs WHERE session_id = sessions.id)"
                          " FROM sessions ORDER BY id").fetchall()


def runs(console):
    with sqlite3.connect("file:%s?mode=ro" % console.private_home.journal(), uri=True) as db:
        return db.execute("SELECT outcome, error_description FROM runs ORDER BY id").fetchall()


def end(console, number):
    started = time.monotonic()
    console.process.send_signal(number)
    try:
        status = console.process.wait(10)
    except subprocess.TimeoutExpired:
        raise Failure("the console did not exit on signal %d" % number)
    took = time.monotonic() - started
    check(status == 128 + number, "the console exited with %s on signal %d" % (status, number))
    return took


def test(program):
    # Idle: the session ended.
    for number in (signal.SIGTERM, signal.SIGINT):
        console = Console(program)
        try:
            wait_for("the banner", lambda: len(console.log_lines()) == 3)
            took = end(console, number)
            print("exited %.0f ms after signal %d" % (took * 1000, number))
            check(sessions(console) == [(1, 0)], "the journal holds %r" % sessions(console))
        finally:
            console.close()

    # The run's box is open: it goes, and the console with it.
    console = Console(program)
    try:
        console.press(console.button("初始化/关闭设备"))
        console.wait_for_box()
        end(console, signal.SIGTERM)
        check(sessions(console) == [(1, 1)], "the journal holds %r" % sessions(console))
        check(runs(console)[0][0] == "success", "the run is journalled as %r" % (runs(console),))
    finally:
        console.close()

    # In the middle of a long call: the host ends with the call.
    home, flag = home_with_slow_module()
    try:
        console = Console(program, env={"HOME": home, "SETTLEMENT_TEST_SLOW_FLAG": flag})
        try:
            open(flag, "w").close()
            console.press(console.button("初始化/关闭设备"))
            host = wait_for_host(console)
            wait_for("the call's input line", lambda: console.log_lines()[-1] == "输入参数：无")
            end(console, signal.SIGTERM)
            check(not alive(host), "the host process %d outlived the console" % host)
            check(sessions(console) == [(1, 1)], "the journal holds %r" % sessions(console))
            outcome, description = runs(console)[0]
            check(outcome == "error" and "OpenDevice" in description and "收到 SIGTERM" in description,
                  "the run is journalled as %r: %r" % (outcome, description))
        finally:
            console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


main(test)
