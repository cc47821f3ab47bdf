#!/usr/bin/python3
"""Reads the accessibility tree of a running program over AT-SPI for the window tests.

A helper process: one JSON request per line on standard input, one JSON answer per line on
standard output, in order. Requests:
  {"op": "app", "pid": N, "limit_ms": M}  find the accessible application of process N (polls
                                           the desktop until it appears or M ms have passed)
  {"op": "tree"}                          the application's whole tree, each object as
                                           {id, role, name, states, attrs, text, children}
  {"op": "listen", "types": [...]}        forget the events heard so far and hear these types
  {"op": "events"}                        the events heard since "listen"
Every D-Bus call is bounded by libatspi's timeout, set below; the caller bounds each request.
An answer is {"ok": true, ...} or {"ok": false, "error": text}.
"""
import json
import os
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402,F401  (the Debian package the tests depend on; it initialises libatspi)

CALL_MS = 5000
# Objects beyond this are a runaway tree (a page that renders without end), not a page.
MAX_OBJECTS = 20000
# Events kept after "listen"; a page re-rendering in a loop must not grow the helper without end.
MAX_EVENTS = 2000

Atspi.init()
Atspi.set_timeout(CALL_MS, CALL_MS)

state = {'app': None, 'events': [], 'listeners': {}}


def object_id(acc):
    return '%s:%s' % (acc.app.bus_name if acc.app else '', acc.path)


def interfaces(acc):
    try:
        return acc.get_interfaces() or []
    except GLib.Error:
        return []


def text_of(acc):
    if 'Text' not in interfaces(acc):
        return None
    count = Atspi.Text.get_character_count(acc)
    return Atspi.Text.get_text(acc, 0, count)


def states_of(acc):
    return sorted(Atspi.StateType(s).value_nick for s in acc.get_state_set().get_states())


def summary(acc):
    """One object without its children."""
    return {
        'id': object_id(acc),
        'role': acc.get_role_name(),
        'name': acc.get_name() or '',
        'states': states_of(acc),
        'attrs': dict(acc.get_attributes() or {}),
        'text': text_of(acc),
    }


def walk(acc, budget):
    node = summary(acc)
    node['children'] = []
    budget[0] -= 1
    if budget[0] < 0:
        raise RuntimeError('more than %d objects in the tree' % MAX_OBJECTS)
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            node['children'].append(walk(child, budget))
    return node


def ancestors(acc):
    ids = []
    parent = acc.get_parent()
    while parent is not None and len(ids) < 200:
        ids.append(object_id(parent))
        if parent.get_role() == Atspi.Role.APPLICATION:
            break
        parent = parent.get_parent()
    return ids


def heard(event):
    if len(state['events']) >= MAX_EVENTS:
        return
    try:
        if state['app'] is None or event.source.get_process_id() not in state['pids']:
            return
        record = {'type': event.type, 'detail1': event.detail1, 'detail2': event.detail2,
                  'source': summary(event.source), 'ancestors': ancestors(event.source)}
        if isinstance(event.any_data, Atspi.Accessible):
            record['child'] = summary(event.any_data)
        elif isinstance(event.any_data, str):
            record['data'] = event.any_data
        state['events'].append(record)
    except Exception as error:  # noqa: BLE001  an object gone meanwhile
        state['events'].append({'type': event.type, 'error': str(error)})


def find_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def web_pids(app):
    """The process ids whose objects belong to the application: its own and those of the web
    processes whose documents it embeds."""
    pids = {app.get_process_id()}
    pending = [app]
    seen = 0
    while pending and seen < MAX_OBJECTS:
        acc = pending.pop()
        seen += 1
        pids.add(acc.get_process_id())
        if acc.get_role() == Atspi.Role.DOCUMENT_WEB:
            continue
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None:
                pending.append(child)
    return pids


def answer(request, reply):
    op = request.get('op')
    if op == 'app':
        deadline = time.monotonic() + request.get('limit_ms', 30000) / 1000

        def poll():
            app = None
            try:
                app = find_app(request['pid'])
            except GLib.Error:
                pass
            if app is not None:
                state['app'] = app
                state['pids'] = {app.get_process_id()}
                reply({'ok': True, 'name': app.get_name()})
                return False
            if time.monotonic() > deadline:
                reply({'ok': False, 'error': 'no accessible application of process %d' % request['pid']})
                return False
            return True

        if poll():
            GLib.timeout_add(100, poll)
        return
    if state['app'] is None:
        reply({'ok': False, 'error': 'no application found yet'})
        return
    if op == 'tree':
        state['app'].clear_cache()
        state['pids'] = web_pids(state['app'])
        reply({'ok': True, 'tree': walk(state['app'], [MAX_OBJECTS])})
    elif op == 'listen':
        state['events'] = []
        state['pids'] = web_pids(state['app'])
        for kind in request['types']:
            if kind not in state['listeners']:
                listener = Atspi.EventListener.new(heard)
                listener.register(kind)
                state['listeners'][kind] = listener
        reply({'ok': True})
    elif op == 'events':
        reply({'ok': True, 'events': state['events']})
    else:
        reply({'ok': False, 'error': 'unknown request %r' % op})


def reply(message):
    sys.stdout.write(json.dumps(message) + '\n')
    sys.stdout.flush()


pending = bytearray()


def on_input(fd, condition):
    chunk = os.read(fd, 65536)
    if not chunk:
        loop.quit()
        return False
    pending.extend(chunk)
    while b'\n' in pending:
        line, _, rest = bytes(pending).partition(b'\n')
        pending[:] = rest
        try:
            request = json.loads(line)
        except ValueError as error:
            reply({'ok': False, 'error': 'not JSON: %s' % error})
            continue
        try:
            answer(request, reply)
        except Exception as error:  # noqa: BLE001  every request gets an answer, a fault included
            reply({'ok': False, 'error': '%s: %s' % (type(error).__name__, error)})
    return True


loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
