#!/usr/bin/env python3
"""The program's windows as a screen reader reads them, through AT-SPI.

    screen_reader.py CASEFOLIO CASEFOLIO_INITDB [--speak]

Starts a private D-Bus session and an X server of its own (on a random high display number
whose lock it holds), makes a program folder (connect.ini with Mode=local_SYS, data/DATA.FDB by
casefolio-initdb), starts the real program there with Qt's AT-SPI bridge on, and walks every
window as Orca would meet it: the main menu, the entry form (new, then edit), a message box, the
question box, the list with its grid, the history windows (opened by their keys, Ctrl+H and
Ctrl+Shift+H, and closed with Escape), the about box. Articles are typed in through AT-SPI's
editable text and registered with the buttons' press action, as assistive technology can.

Fails on a focusable control without a name and on a name that differs from the table below;
reads a grid cell with its column's header and the message boxes' texts. Exit 77 (skipped)
when D-Bus, Xvfb or pyatspi are not there. Every process it started is ended through its own
process group, by pid, on every path. --speak prints what a screen reader would say for each
control of each window.
"""

import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Bounds for waits: generous, for a busy 2-core machine; never a measure of speed.
START_SECONDS = 120
STEP_SECONDS = 60

# What every focusable control of each window must be called: (role, name), as many times as
# listed.
EXPECTED = {
    "main": [
        ("push button", "記事　案件登録"),
        ("push button", "記事　案件一覧"),
        ("push button", "ヘルプボタン"),
        ("push button", "バージョン情報"),
        ("push button", "閉じる"),
    ],
    "entry": [
        ("check box", "対応完了"),
        ("text", "日付の年"),
        ("text", "日付の月"),
        ("text", "日付の日"),
        ("text", "記事、案件のタイトル"),
        ("text", "概要　シナリオ"),
        ("text", "対応先のＵＲＬ"),
        ("push button", "ブラウザを開く"),
        ("text", "相手（先方）の名前"),
        ("text", "詳細"),
        ("push button", "削除"),
        ("push button", "登録"),
        ("push button", "閉じる"),
    ],
    "list": [
        ("radio button", "タイトル"),
        ("radio button", "概要"),
        ("radio button", "備考、キーワード"),
        ("text", "絞り込み検索"),
        ("push button", "表示"),
        ("check box", "対応済みを表示"),
        ("check box", "未対応を表示"),
        ("table", "記事の一覧"),
        ("push button", "エクセルで表示"),
        ("push button", "並び替え"),
        ("push button", "取り込み"),
        ("push button", "閉じる"),
    ],
    "history": [
        ("table", "以前の版"),
        ("table", "選んだ版と現在の記事"),
        ("push button", "この版に戻す"),
        ("push button", "閉じる"),
    ],
    "deleted": [
        ("table", "削除した記事"),
        ("push button", "元に戻す"),
        ("push button", "閉じる"),
    ],
    "about": [
        ("text", "著作権と使用許諾"),
        ("push button", "閉じる"),
    ],
    # A message box's text is a label that takes the focus (to be selected and copied).
    "message": [("label", "登録しました。"), ("push button", "OK")],
    # Qt's Japanese buttons carry their access keys.
    "question": [("label", "削除しますか？"), ("push button", "はい(Y)"), ("push button", "いいえ(N)")],
}

# Descriptions a screen reader reads after the name, where a limit or a key matters.
EXPECTED_DESCRIPTIONS = {
    "entry": {
        "記事、案件のタイトル": "40 文字まで",
        "詳細": "2,500 文字まで",
        "日付の年": "年（4 桁）",
        "登録": "Ctrl+Enter",
        "閉じる": "Ctrl+W",
    },
    "list": {
        "表示": "F5",
        "エクセルで表示": "Ctrl+E",
        "閉じる": "Ctrl+W、Esc",
    },
    "history": {"閉じる": "Esc、Ctrl+W"},
    "deleted": {"閉じる": "Esc、Ctrl+W"},
}

ARTICLES = [
    {"記事、案件のタイトル": "見積書の再提出", "概要　シナリオ": "価格改定", "詳細": "来週水曜まで"},
    {"記事、案件のタイトル": "サーバー移設", "概要　シナリオ": "日程調整", "詳細": "停止は4時間"},
]

failures = []
processes = []  # (name, Popen) of everything started, each the leader of its own group


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def start(name, args, **kwargs):
    process = subprocess.Popen(args, start_new_session=True, **kwargs)
    processes.append((name, process))
    return process


def end_all():
    """Ends every process started, with whatever its group started (the bus's activated
    services among them), by process group id."""
    for name, process in reversed(processes):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                break
            try:
                process.wait(timeout=10)
                break
            except subprocess.TimeoutExpired:
                continue
        # The leader has ended; members of its group may still be ending.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and group_alive(process.pid):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                break
            time.sleep(0.1)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


def read_line(stream, seconds):
    """One line from a pipe within the time, or None."""
    data = b""
    deadline = time.monotonic() + seconds
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            return None
        chunk = os.read(fd, 1)
        if not chunk:
            return None
        data += chunk
    return data.decode().strip()


def start_x_server(log_path):
    """An X server on a display number of its own: a random one well above those that
    xvfb-run -a and the like pick (99 on), taken only if Xvfb gets its lock (a number another
    server holds makes Xvfb end at once, and another is tried). -noreset: the server keeps its
    state when its last client leaves (the bus launcher connects and leaves before the program
    comes). What it prints goes to log_path. (display number, Popen), or (None, None)."""
    rng = random.Random(os.getpid() ^ time.monotonic_ns())
    for _ in range(10):
        number = str(rng.randrange(300, 30000))
        reader, writer = os.pipe()
        with open(log_path, "ab") as log:
            server = start("Xvfb", ["Xvfb", ":" + number, "-displayfd", str(writer), "-screen", "0",
                                    "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                           pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=log)
        os.close(writer)
        with os.fdopen(reader, "rb", buffering=0) as display_pipe:
            reported = read_line(display_pipe, 60)
        if reported == number:
            return number, server
    return None, None


def x_server_answers(number):
    """Whether the X server on the display takes a client: a connection setup (no
    authorisation) on its socket, answered with success."""
    import socket
    import struct
    for address in ("\0/tmp/.X11-unix/X" + number, "/tmp/.X11-unix/X" + number):
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                client.settimeout(10)
                client.connect(address)
                client.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
                return client.recv(1) == b"\1"
        except OSError:
            continue
    return False


def x_server_state(server, log_path):
    """What the X server's process and log say, for a failure's report."""
    code = server.poll()
    state = "the X server is running" if code is None else "the X server ended with " + str(code)
    try:
        with open(log_path, errors="replace") as f:
            printed = f.read().strip()
    except OSError:
        printed = ""
    return state + (("; it printed:\n" + printed) if printed else "; it printed nothing")


def skip(message):
    print("SKIP: " + message, flush=True)
    end_all()
    sys.exit(SKIP)


def wait_for(what, condition, seconds=STEP_SECONDS):
    """Polls condition() until it gives something true, within the time; None then."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = condition()
        except Exception:  # an object that went away while it was read: look again
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out waiting for " + what)
    return None


# ----------------------------------------------------------------------------------------------
# The accessible tree


def children(obj):
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield child


def walk(obj):
    """The object and everything below it, without a table's cells (read through its Table
    interface instead)."""
    yield obj
    if obj.getRoleName() == "table":
        return
    for child in children(obj):
        yield from walk(child)


def find(root, role, name=None):
    for obj in walk(root):
        if obj.getRoleName() == role and (name is None or obj.name == name):
            return obj
    return None


def states(obj):
    return obj.getState()


def application(desktop):
    for app in children(desktop):
        if app.name == "casefolio":
            return app
    return None


def window(app, name, roles=("dialog", "frame", "alert", "window")):
    for top in children(app):
        if top.getRoleName() in roles and (name is None or top.name == name):
            if states(top).contains(pyatspi.STATE_SHOWING):
                return top
    return None


def alert(app):
    return window(app, None, roles=("alert",))


def focusable_controls(top):
    return [
        obj
        for obj in walk(top)
        if obj is not top
        and states(obj).contains(pyatspi.STATE_FOCUSABLE)
        and states(obj).contains(pyatspi.STATE_SHOWING)
        and obj.getRoleName() not in ("scroll bar",)
    ]


def said(obj):
    """Roughly what Orca says on meeting the control: name, role, description."""
    parts = [obj.name or "（名前なし）", obj.getRoleName()]
    if obj.description:
        parts.append(obj.description)
    try:
        text = obj.queryText()
        content = text.getText(0, -1)
        if content:
            parts.append("「%s」" % content)
    except NotImplementedError:
        pass
    return ", ".join(parts)


def check_window(kind, top, speak):
    if speak:
        print("== %s: %s (%s)" % (kind, top.name, top.getRoleName()))
    controls = focusable_controls(top)
    found = []
    for obj in controls:
        if speak:
            print("   " + said(obj))
        if not obj.name:
            fail("%s: a focusable %s has no name" % (kind, obj.getRoleName()))
        found.append((obj.getRoleName(), obj.name))
    if sorted(found) != sorted(EXPECTED[kind]):
        fail("%s: controls %s, expected %s" % (kind, sorted(found), sorted(EXPECTED[kind])))
    for name, description in EXPECTED_DESCRIPTIONS.get(kind, {}).items():
        obj = next((o for o in controls if o.name == name), None)
        if obj is None or obj.description != description:
            fail("%s: %s described as %r, expected %r"
                 % (kind, name, obj.description if obj else None, description))


def press(top, name, role="push button"):
    button = find(top, role, name)
    if button is None:
        fail("no %s %s in %s" % (role, name, top.name))
        return False
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            return action.doAction(i)
    return action.doAction(0)


def set_text(top, name, text):
    field = find(top, "text", name)
    if field is None:
        fail("no text field %s" % name)
        return
    editable = field.queryEditableText()
    editable.setTextContents(text)


def text_of(obj):
    """The texts of the object's labels, as a screen reader reads an alert."""
    texts = []
    for o in walk(obj):
        if o.getRoleName() == "label" and o.name:
            texts.append(o.name)
    return texts


def answer_box(app, kind, expected_text, button, speak):
    box = wait_for("the %s box %s" % (kind, expected_text), lambda: alert(app))
    if box is None:
        return
    texts = text_of(box)
    if speak:
        print("== %s box: %s (%s)" % (kind, box.name, box.getRoleName()))
        for t in texts:
            print("   " + t)
    if expected_text not in texts:
        fail("%s box reads %s, expected %s" % (kind, texts, expected_text))
    if box.name != "案件、記事管理ソフト":
        fail("%s box is called %r" % (kind, box.name))
    check_window(kind, box, speak)
    press(box, button)
    wait_for("the %s box to close" % kind, lambda: alert(app) is None)


# ----------------------------------------------------------------------------------------------
# The run


def run(app, folder, speak):
    # Found whatever it is told as, so that the rest is read all the same.
    main = wait_for("the main menu",
                    lambda: window(app, "案件、記事管理ソフト", roles=("frame", "window", "filler")))
    if main is None:
        return
    if main.getRoleName() != "frame":
        fail("the main menu is told as a %s, not as a window (frame)" % main.getRoleName())
    check_window("main", main, speak)

    # The entry form, new: two articles typed in and registered, each answered by a message.
    press(main, "記事　案件登録")
    entry = wait_for("the entry form", lambda: window(app, "記事　案件登録フォーム"))
    if entry is None:
        return
    check_window("entry", entry, speak)
    for article in ARTICLES:
        for name, text in article.items():
            set_text(entry, name, text)
        press(entry, "登録")
        answer_box(app, "message", "登録しました。", "OK", speak)
    press(entry, "閉じる")
    wait_for("the entry form to close", lambda: window(app, "記事　案件登録フォーム") is None)

    # The list: its grid read cell by cell, with the column's header.
    press(main, "記事　案件一覧")
    lst = wait_for("the list", lambda: window(app, "記事、案件一覧"))
    if lst is None:
        return
    check_window("list", lst, speak)
    grid = find(lst, "table", "記事の一覧")
    if grid is not None:
        table = grid.queryTable()
        headers = [table.getColumnHeader(c).name if table.getColumnHeader(c) else None
                   for c in range(table.nColumns)]
        if speak:
            print("   grid: %d rows, %d columns, headers %s" % (table.nRows, table.nColumns, headers))
        if "タイトル" not in headers:
            fail("the grid's column headers are %s" % headers)
        else:
            column = headers.index("タイトル")
            # Row 0 is the one-pixel spacer below the header; the articles follow.
            cell = wait_for("the first article's title cell",
                            lambda: table.getAccessibleAt(1, column))
            spacer = table.getAccessibleAt(0, column)
            if speak and cell is not None:
                print("   cell: " + said(cell))
                print("   spacer row: " + said(spacer))
            expected = "タイトル：" + ARTICLES[0]["記事、案件のタイトル"]
            if cell is None or cell.name != expected:
                fail("the title cell reads %r, expected %r" % (cell.name if cell else None, expected))

        # The history windows by their keys from the grid (Ctrl+H on the current row, the first
        # article; Ctrl+Shift+H), each read and closed with Escape, which gives the list back.
        for keys, title, kind in ((CONTROL, "記事の履歴", "history"),
                                  (CONTROL | SHIFT, "削除した記事", "deleted")):
            grid.queryComponent().grabFocus()
            wait_for("the grid to take the focus", lambda: states(grid).contains(pyatspi.STATE_FOCUSED))
            key_with(keys, 0x068)  # h
            shown = wait_for("the window " + title, lambda: window(app, title))
            if shown is None:
                continue
            check_window(kind, shown, speak)
            pyatspi.Registry.generateKeyboardEvent(0xFF1B, None, pyatspi.KEY_SYM)  # Escape
            wait_for("the window %s to close" % title, lambda: window(app, title) is None)

        # Edit mode: the first article's row chosen and opened with Enter, the key a keyboard
        # sends.
        focus_and_key(grid, table, column if "タイトル" in headers else 0)
        edit = wait_for("the entry form in edit mode", lambda: window(app, "記事　案件登録フォーム"))
        if edit is not None:
            key = find(edit, "label", "1")
            if key is None:
                fail("the entry form does not show the article's key 1: %s" % text_of(edit))
            title = find(edit, "text", "記事、案件のタイトル")
            content = title.queryText().getText(0, -1) if title else None
            if content != ARTICLES[0]["記事、案件のタイトル"]:
                fail("the edit form's title reads %r" % content)
            if speak:
                print("== entry, edit mode")
                print("   key label: " + (key.name if key else "?"))
                print("   " + said(title))
            check_window("entry", edit, False)
            # 削除 asks first; いいえ keeps the article (the form closes as the button does).
            press(edit, "削除")
            answer_box(app, "question", "削除しますか？", "いいえ(N)", speak)
            wait_for("the entry form to close", lambda: window(app, "記事　案件登録フォーム") is None)

    press(lst, "閉じる")
    wait_for("the list to close", lambda: window(app, "記事、案件一覧") is None)

    press(main, "バージョン情報")
    about = wait_for("the about box", lambda: window(app, "varsion"))
    if about is not None:
        check_window("about", about, speak)
        press(about, "閉じる")
        wait_for("the about box to close", lambda: window(app, "varsion") is None)

    press(main, "閉じる")


CONTROL = 1 << 2  # X's modifier masks
SHIFT = 1 << 0


def key_with(modifiers, keysym):
    """The key with the modifiers held, as the keyboard sends it (AT-SPI's key synthesis)."""
    pyatspi.Registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    finally:
        pyatspi.Registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_UNLOCKMODIFIERS)


def focus_and_key(grid, table, column):
    """Gives the grid the focus (its current cell is the first article's, where the list
    opened), reads the cell a screen reader announces, then sends Enter as the keyboard does
    (through AT-SPI's key synthesis)."""
    grid.queryComponent().grabFocus()
    wait_for("the grid to take the focus", lambda: states(grid).contains(pyatspi.STATE_FOCUSED))
    pyatspi.Registry.generateKeyboardEvent(0xFF0D, None, pyatspi.KEY_SYM)  # Return


def main():
    global pyatspi
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, initdb = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    speak = "--speak" in sys.argv[3:]
    for tool in ("dbus-daemon", "dbus-send", "Xvfb"):
        if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(":")):
            skip(tool + " is not installed")

    work = tempfile.TemporaryDirectory(prefix="casefolio-a11y-")
    folder = work.name
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "runtime")
    os.makedirs(os.path.join(home, ".config", "casefolio"))
    os.makedirs(runtime, mode=0o700)
    # No backup at the program's end: a process of its own that would outlive the test.
    with open(os.path.join(home, ".config", "casefolio", "casefolio.conf"), "w") as f:
        f.write("[backup]\nautomatic=false\n")

    # The X server first: the bus's activated services (the registry, which synthesises keys)
    # take their display from the bus's environment.
    x_log = os.path.join(folder, "xvfb.log")
    display, x_server = start_x_server(x_log)
    if not display:
        skip("Xvfb did not start")
    if not wait_for("the X server to take a client", lambda: x_server_answers(display)):
        print(x_server_state(x_server, x_log), flush=True)
        return 1

    bus = start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                env=dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home, DISPLAY=":" + display))
    address = read_line(bus.stdout, 30)
    if not address:
        skip("the private D-Bus session bus did not start")
    # The accessibility bus, which the session bus starts on the first request (at-spi2-core).
    try:
        asked = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--reply-timeout=60000", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=":" + display),
            capture_output=True, timeout=90)
        a11y_bus = asked.returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        a11y_bus = False
    if not a11y_bus:
        skip("the accessibility bus (at-spi2-core) did not start")

    environment = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "DISPLAY": ":" + display,
        "DBUS_SESSION_BUS_ADDRESS": address,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "LANG": "C.UTF-8",
    }
    # This process reads the accessible tree on the same buses.
    for name in ("NO_AT_BRIDGE", "GTK_THEME", "AT_SPI_BUS_ADDRESS"):
        os.environ.pop(name, None)
    os.environ.update(environment)
    try:
        import pyatspi as module
    except ImportError:
        skip("python3-pyatspi is not installed")
    pyatspi = module
    # A call into the program waits up to 30 s for its answer (libatspi's own 0.8 s is too
    # short for a busy machine while the program's thread is at work).
    from gi.repository import Atspi
    Atspi.set_timeout(30000, 120000)

    with open(os.path.join(folder, "connect.ini"), "w") as f:
        f.write("[SECTION]\r\nMode=local_SYS\r\n")
    os.makedirs(os.path.join(folder, "data"))
    made = subprocess.run([initdb, os.path.join(folder, "data", "DATA.FDB")], env=environment,
                          capture_output=True, timeout=120)
    if made.returncode != 0:
        fail("casefolio-initdb failed: " + made.stderr.decode(errors="replace"))
        return 1

    log = open(os.path.join(folder, "program.log"), "wb")
    program_process = start("casefolio", [program, "--new-instance"], cwd=folder, env=environment,
                            stdout=log, stderr=subprocess.STDOUT)
    desktop = pyatspi.Registry.getDesktop(0)
    def program_or_end():
        if program_process.poll() is not None:
            return "ended"
        return application(desktop)

    app = wait_for("the program on the accessibility bus", program_or_end, START_SECONDS)
    if isinstance(app, str):
        fail("the program ended at its start with " + str(program_process.returncode))
        app = None
    if app is None:
        print(x_server_state(x_server, x_log), flush=True)
    else:
        run(app, folder, speak)
        try:
            program_process.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired:
            fail("the program did not end on 閉じる")
    log.close()
    if failures:
        with open(os.path.join(folder, "program.log"), errors="replace") as f:
            print("program output:\n" + f.read())
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        code = main()
    except Exception as error:  # reported as a failure, after everything started is ended
        import traceback
        traceback.print_exc()
        code = 1
    finally:
        end_all()
    if code == 0:
        print("screen reader: every window read, every control named")
    sys.exit(code)
