"""The call workbench as a user drives it: opened from the log's menu, an
instance created, a fee breakdown changed by typing in its editor and sent
with Ctrl+Enter between an OpenDevice and two Trades (the second has nothing
to confirm and fails). Each call's block shows in the console's log and in
the journal exactly as it was answered, the answer beside the editor; the
session saved as a scenario file (state checks ticked) replays from the
command line with the same answers and states. With
SETTLEMENT_E2E_SCREENSHOT a screenshot of the workbench showing the
breakdown's answer is left there for a person to look at."""
import json
import os
import re
import subprocess
import time

import pyatspi

from atspi import Console, Failure, check, children, find, find_all, main, wait_for

BENCH_TITLE = "调用工作台"
SEPARATOR = re.compile(r"-{25} \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -{25}")
TITLE = re.compile(r"调用工作台：实例的第 (\d+) 次调用（(\w+)）")
# What differs between two answers given at different times: the trade's
# date and time, and the time in its message.
TIMES = [(re.compile(r"<(tradedate|tradetime)>[^<]*</\1>"), r"<\1>…</\1>"),
         (re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"), "…")]
FEE_NO = "E2E-0042"
RECIPE_NO = "77"


def masked(lines):
    out = []
    for line in lines:
        for pattern, replacement in TIMES:
            line = pattern.sub(replacement, line)
        out.append(line)
    return out


def x_window(title):
    def found():
        out = subprocess.run(["xdotool", "search", "--name", "^%s$" % title],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return wait_for("the X window titled %r" % title, found)


def keys(window, *names):
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers"] + list(names),
                   check=True)


def click(node, button=1):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(extents.x + min(extents.width // 2, 60)),
                    str(extents.y + extents.height // 2), "click", str(button)], check=True)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def call_blocks(lines):
    """The call blocks of a log, each from its "调用…接口" line to the two empty
    lines that end it, with the workbench's call number and operation when
    the run is a workbench call's (a separator, then its title)."""
    blocks = []
    at = 0
    while at < len(lines):
        if not SEPARATOR.fullmatch(lines[at]):
            at += 1
            continue
        at += 1
        title = TITLE.fullmatch(lines[at]) if at < len(lines) else None
        at += 1
        while at < len(lines) and not SEPARATOR.fullmatch(lines[at]):
            start = at
            while at < len(lines) and lines[at:at + 2] != ["", ""] and not SEPARATOR.fullmatch(lines[at]):
                at += 1
            if lines[at:at + 2] == ["", ""]:
                at += 2
                blocks.append((title.groups() if title else None, lines[start:at]))
    return blocks


def state_of(block):
    for line in block:
        if line.startswith("调用返回状态："):
            return line
    return None


class Workbench:
    def __init__(self, console):
        self.console = console
        self.node = wait_for("the workbench window (\"调用工作台…\" should be the log menu's last enabled entry)", lambda: next(
            (c for c in children(console.app) if c is not None and c.name == BENCH_TITLE), None))
        self.window = x_window(BENCH_TITLE)

    def label(self, prefix):
        return next((label.name for label in find_all(self.node, "label") if label.name.startswith(prefix)), None)

    def wait_label(self, what, text, timeout=20):
        wait_for("%s (the workbench says %r)" % (what, self.label(text.split("：")[0])),
                 lambda: self.label(text) is not None, timeout)

    def choose(self, operation):
        operations = find(self.node, "list", "操作")
        item = next((i for i in children(operations) if i.name.split()[1] == operation), None)
        check(item is not None, "no operation %s in the list" % operation)
        click(item)
        wait_for("the %s editors" % operation,
                 lambda: self.label(operation + "（") is not None)

    def send(self, number, operation, state):
        """Ctrl+Enter, and the answer pane's first line once it comes."""
        keys(self.window, "ctrl+Return")
        heading = "第 %d 次调用 %s — " % (number, operation)
        self.wait_label("call %d's answer" % number, heading)
        shown = self.label(heading)
        check(shown == heading + state, "the answer pane says %r" % shown)
        check(self.label("已调用 ") == "已调用 %d 次" % number, "the count says %r" % self.label("已调用 "))

    def type_over(self, editor, old, new):
        """Selects old in the editor and types new over it."""
        content = text_of(editor)
        start = content.find(old)
        check(start >= 0, "the editor lacks %r" % old)
        editor.queryComponent().grabFocus()
        wait_for("the editor to take the focus", lambda: editor.getState().contains(pyatspi.STATE_FOCUSED))
        editor.queryText().setSelection(0, start, start + len(old))
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window, "type", "--delay", "20", new], check=True)
        expected = content[:start] + new + content[start + len(old):]
        wait_for("the typed text in the editor", lambda: text_of(editor) == expected)
        return expected


def open_from_log_menu(console):
    """Right-click in the log; "调用工作台…" is the last entry that the menu
    enables at start-up (those about the call under the pointer and 中止调用
    are disabled when nothing has been called), so Up from none reaches it."""
    click(console.pane, 3)
    time.sleep(0.5)
    keys(x_window(console.window.name), "Up", "Return")
    return Workbench(console)


def journal_export(console, *arguments):
    env = console.private_home.environment()
    env.pop("DISPLAY", None)
    done = subprocess.run([console.program, "journal", "export"] + list(arguments),
                          env=env, capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, "journal export failed: %s" % done.stderr)
    return done.stdout


def save_scenario_file(bench, path):
    click(find(bench.node, "check box", "重放时检查调用状态相同"))
    wait_for("the state check ticked",
             lambda: find(bench.node, "check box", "重放时检查调用状态相同").getState().contains(pyatspi.STATE_CHECKED))
    click(find(bench.node, "push button", "保存为场景文件…"))
    dialog = wait_for("the file dialog", lambda: next(
        (c for c in children(bench.console.app) if c is not None and c.getRoleName() == "dialog"), None))
    # Its one editable text is the file name, which has the focus.
    name = wait_for("the dialog's file name", lambda: next(
        (t for t in find_all(dialog, "text") if t.getState().contains(pyatspi.STATE_EDITABLE)), None))
    name.queryEditableText().setTextContents(path)
    wait_for("the file name in the dialog", lambda: text_of(name) == path)
    keys(x_window(dialog.name), "Return")
    wait_for("the scenario file", lambda: os.path.exists(path) and os.path.getsize(path) > 0)


def test(program):
    console = Console(program)
    console.program = program
    try:
        bench = open_from_log_menu(console)
        check(bench.label("应答的组件：") == "应答的组件：内置模拟组件（没有登记别的组件）",
              "the workbench names %r" % bench.label("应答的组件："))
        click(find(bench.node, "push button", "创建实例"))
        bench.wait_label("the instance", "实例：实例已创建，可以调用")

        bench.choose("OpenDevice")
        bench.send(1, "OpenDevice", "调用状态：成功（success=\"true\"）")

        bench.choose("Divide")
        editor = find(bench.node, "text", "费用分解请求")
        check(editor is not None, "no editor for the breakdown")
        bench.type_over(editor, "<feeno>xxxxx</feeno>", "<feeno>%s</feeno>" % FEE_NO)
        sent = bench.type_over(editor, 'recipeno="123"', 'recipeno="%s"' % RECIPE_NO)
        bench.send(2, "Divide", "调用状态：成功（success=\"true\"）")
        # The answer beside the editor: its fields, and the XML in the viewer.
        fields = bench.label("交易流水号：") or ""
        check("收费单据号：%s" % FEE_NO in fields and "处方号：%s" % RECIPE_NO in fields,
              "the answer pane's fields are %r" % fields)
        viewer = wait_for("the answer's XML", lambda: find(bench.node, "text", "XML文本"))
        check("<feeno>%s</feeno>" % FEE_NO in text_of(viewer), "the viewer shows %r" % text_of(viewer)[:300])
        shot = os.environ.get("SETTLEMENT_E2E_SCREENSHOT")
        if shot:
            subprocess.run(["import", "-window", bench.window, shot], check=True)

        bench.choose("Trade")
        bench.send(3, "Trade", "调用状态：成功（success=\"true\"）")
        bench.send(4, "Trade", "调用状态：失败（success 不是 \"true\"）")

        # The console's log: a run of one call for each, the breakdown's
        # input exactly as typed, its answer read into the fields.
        log = console.log_lines()
        shown = [(title, block) for title, block in call_blocks(log) if title]
        check([title for title, _ in shown] == [("1", "OpenDevice"), ("2", "Divide"), ("3", "Trade"), ("4", "Trade")],
              "the log's workbench calls are %r" % [title for title, _ in shown])
        divide = shown[1][1]
        check(divide[:3] == ["调用费用分解接口", "输入参数：", sent], "the breakdown's block starts %r" % divide[:3])
        for line in ["调用返回状态：成功", "解析XML结果：", "收费单据号：" + FEE_NO, "处方号：" + RECIPE_NO]:
            check(line in divide, "the breakdown's block lacks %r: %r" % (line, divide))
        check(state_of(shown[3][1]) == "调用返回状态：失败", "the second trade's block: %r" % shown[3][1])

        # The journal holds the same log, and the call as sent and answered.
        exported = journal_export(console).replace("\r\n", "\n").split("\n")
        check(call_blocks(exported)[-4:] == shown,
              "the journal's log differs from the pane's:\n%s" % "\n".join(exported[-40:]))
        calls = [json.loads(line) for line in journal_export(console, "--format", "jsonl").splitlines()]
        divides = [c for c in calls if c.get("type") == "call" and c.get("operation") == "Divide"]
        check(len(divides) == 1, "the journal has %d breakdowns: %r" % (len(divides), calls))
        check(divides[0].get("arguments") == [sent], "the journal's breakdown was sent as %r" % divides[0].get("arguments"))
        check(divides[0].get("output", "").replace("\r\n", "\n") in "\n".join(divide),
              "the journal's answer %r is not the log's" % divides[0].get("output"))

        # Saved as a scenario file, and replayed on the command line.
        scenario = os.path.join(console.private_home.home, "my-breakdown.yaml")
        save_scenario_file(bench, scenario)
        with open(scenario, encoding="utf-8") as saved:
            checks = re.findall(r"^ +success: (true|false)$", saved.read(), re.M)
        check(checks == ["true", "true", "true", "false"], "the saved steps check the states %r" % checks)
        env = console.private_home.environment()
        env.pop("DISPLAY", None)
        replay = subprocess.run([program, "run", scenario], env=env, capture_output=True, text=True, timeout=60)
        check(replay.returncode == 0, "the replay ended with %d: %s" % (replay.returncode, replay.stderr))
        check(re.fullmatch(r"workbench-\d{8}-\d{6}：成功，其中 1 次调用状态为失败（4 次调用，[^）]*）；应答：内置模拟组件\n", replay.stderr),
              "the replay's summary: %r" % replay.stderr)
        replayed = [block for _, block in call_blocks(replay.stdout.replace("\r\n", "\n").split("\n"))]
        check(len(replayed) == 4, "the replay made %d calls:\n%s" % (len(replayed), replay.stdout))
        for (title, block), again in zip(shown, replayed):
            check(masked(again) == masked(block),
                  "call %s (%s) answered otherwise on replay:\n%s\n---\n%s" % (title[0], title[1], block, again))
    finally:
        console.close()


main(test)
