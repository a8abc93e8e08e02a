#!/usr/bin/python3
"""Prints what screen readers see of a program's "Live Transcript" window.

Usage: live_window_accessibility.py APPLICATION-NAME
One line per push button and menu button of the window: role, name and description,
separated by "|". Without such a window it prints the applications and windows it saw.

Usage: live_window_accessibility.py APPLICATION-NAME insert OFFSET TEXT
Inserts TEXT at OFFSET of the window's "Live transcript" text, as screen readers and
dictation tools do, and prints "inserted" and the text it then reads back.

Usage: live_window_accessibility.py APPLICATION-NAME read END
Prints the "Live transcript" text from its start to END.

Usage: live_window_accessibility.py APPLICATION-NAME press NAME SECONDS
Presses the window's push button NAME, and the same button again SECONDS later, as a
quick double click would; prints "pressed twice".
"""
import sys
import time

import pyatspi

ROLES = {pyatspi.ROLE_PUSH_BUTTON: "button", pyatspi.ROLE_TOGGLE_BUTTON: "button"}


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def insert(window, offset, text):
    for node in descendants(window):
        if node.name == "Live transcript":
            node.queryEditableText().insertText(offset, text, len(text))
            readable = node.queryText()
            print("inserted")
            print(readable.getText(0, -1))
            return
    print("no live transcript text")


def read(window, end):
    for node in descendants(window):
        if node.name == "Live transcript":
            print("read:" + node.queryText().getText(0, end))
            return
    print("no live transcript text")


def press_twice(window, name, seconds):
    for node in descendants(window):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
            action = node.queryAction()
            press = [i for i in range(action.nActions) if action.getName(i) == "Press"][0]
            action.doAction(press)
            time.sleep(seconds)
            action.doAction(press)
            print("pressed twice")
            return
    print("no button", name)


def main():
    seen = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        seen.append(f"{app.name}: {[top.name for top in app if top is not None]}")
        if app.name != sys.argv[1]:
            continue
        for top in app:
            if top is None or top.name != "Live Transcript":
                continue
            if len(sys.argv) == 5 and sys.argv[2] == "insert":
                insert(top, int(sys.argv[3]), sys.argv[4])
                return
            if len(sys.argv) == 5 and sys.argv[2] == "press":
                press_twice(top, sys.argv[3], float(sys.argv[4]))
                return
            if len(sys.argv) == 4 and sys.argv[2] == "read":
                read(top, int(sys.argv[3]))
                return
            for node in descendants(top):
                role = node.getRole()
                if role in ROLES or role == pyatspi.ROLE_PUSH_BUTTON_MENU:
                    print(f"{node.getRoleName()}|{node.name}|{node.description}")
            return
    print("no live window; seen:", "; ".join(seen))


main()
