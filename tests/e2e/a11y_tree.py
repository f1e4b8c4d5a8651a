#!/usr/bin/env python3
"""The main window as a screen reader sees it over the accessibility bus.

    a11y_tree.py <tessarlink-sim> <tessarlink-config> <work directory>

Runs the program against the simulated adapter, waits until it has found the adapter, writes
the accessibility tree of its main window to <work directory>/main-window-a11y.txt and fails
naming every control a user can reach that has no name. Runs under an X server and a session
bus of its own (a11y-tree.sh sets them up). Exit status 77 where the bus or pyatspi is missing.
"""

import os
import signal
import subprocess
import sys
import time

SKIP = 77

try:
    import pyatspi
except ImportError:
    print("SKIPPED: no pyatspi (Debian package python3-pyatspi)")
    sys.exit(SKIP)

WINDOW_TITLE = "Tessarlink Konfiguration"

# The roles a user can focus, press, type into or choose from.
INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_PAGE_TAB_LIST,
    pyatspi.ROLE_PAGE_TAB,
}
# Item views and combo boxes name their rows by their texts: the control itself counts.
NOT_DESCENDED = {
    pyatspi.ROLE_TREE,
    pyatspi.ROLE_TREE_TABLE,
    pyatspi.ROLE_TABLE,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_COMBO_BOX,
}


def label_of(node):
    """The name of the control that labels node, as a screen reader would read it with it."""
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    name = relation.getTarget(i).name
                    if name:
                        return name
    except Exception:  # a control that went meanwhile
        pass
    return ""


def walk(node, depth, lines, unnamed):
    role = node.getRole()
    name = (node.name or "").strip()
    # A combo box's name is its current item on this platform; its label names it.
    spoken = label_of(node) if role == pyatspi.ROLE_COMBO_BOX else (name or label_of(node))
    states = node.getState()
    showing = "showing" if states.contains(pyatspi.STATE_SHOWING) else "hidden"
    line = "%s%s \"%s\" [%s]" % ("  " * depth, node.getRoleName(), name, showing)
    if label_of(node):
        line += " labelled by \"%s\"" % label_of(node)
    if node.description:
        line += " description \"%s\"" % node.description
    lines.append(line)
    if role in INTERACTIVE and not spoken:
        unnamed.append("%s (%s)" % ("/".join(path_of(node)), node.getRoleName()))
    if role in NOT_DESCENDED:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, lines, unnamed)


def path_of(node):
    parts = []
    while node is not None and node.getRole() != pyatspi.ROLE_APPLICATION:
        parts.append("%s[%d]" % (node.getRoleName(), node.getIndexInParent()))
        node = node.parent
    return reversed(parts)


def find_main_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and window.name == WINDOW_TITLE:
                return window
    return None


def find_page_tabs(node):
    if node.getRole() == pyatspi.ROLE_PAGE_TAB_LIST:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = find_page_tabs(child) if child is not None else None
        if found is not None:
            return found
    return None


def find_named(node, name):
    if node.name == name:
        return node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        found = find_named(child, name) if child is not None else None
        if found is not None:
            return found
    return None


def adapter_found(window):
    """The status bar's port panel names the adapter's port once it has been found."""
    panel = find_named(window, "Schnittstelle")
    return panel is not None and panel.description not in ("", "n/a")


def page_tabs(tab_list):
    """The tabs of a tab list, without its scroll buttons."""
    tabs = []
    for i in range(tab_list.childCount):
        child = tab_list.getChildAtIndex(i)
        if child is not None and child.getRole() == pyatspi.ROLE_PAGE_TAB:
            tabs.append(child)
    return tabs


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in ("press", "Press", "click"):
            actions.doAction(i)
            return
    actions.doAction(0)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    sim, program, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    env.update({
        "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
        # The program keeps its settings in the work directory, not the user's.
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
    })
    try:
        pyatspi.Registry.getDesktop(0).childCount
    except Exception as error:
        print("SKIPPED: no accessibility bus: %s" % error)
        return SKIP

    log = open(os.path.join(work, "program.log"), "w")
    process = subprocess.Popen([sim, "--log", os.path.join(work, "sim.log"), "--launch", program],
                               env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        window = None
        deadline = time.monotonic() + 60
        while window is None and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.5)
            window = find_main_window()
        if window is None:
            print("FAILED: the main window did not come up on the accessibility bus", file=sys.stderr)
            return 1
        while not adapter_found(window) and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.5)
        if not adapter_found(window):
            print("FAILED: the program did not find the simulated adapter", file=sys.stderr)
            return 1
        # The pages can be changed once the adapter has been found: then every page is walked.
        tabs = find_page_tabs(window)
        lines, unnamed = [], []
        pages = len(page_tabs(tabs)) if tabs is not None else 0
        for page in range(max(pages, 1)):
            if tabs is not None:
                # The tabs' objects are made anew for each question: asked for again each time.
                tab = page_tabs(find_page_tabs(window))[page]
                lines.append("== page %d: %s" % (page, tab.name))
                press(tab)
                time.sleep(0.5)
            walk(window, 0, lines, unnamed)
        dump = os.path.join(work, "main-window-a11y.txt")
        with open(dump, "w") as out:
            out.write("\n".join(lines) + "\n")
        unnamed = sorted(set(unnamed))
        if unnamed:
            print("FAILED: controls without a name:\n  " + "\n  ".join(unnamed), file=sys.stderr)
            print("the tree is in %s" % dump, file=sys.stderr)
            return 1
        print("ok: every control of the main window has a name; the tree is in %s" % dump)
        return 0
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        log.close()


if __name__ == "__main__":
    sys.exit(main())
