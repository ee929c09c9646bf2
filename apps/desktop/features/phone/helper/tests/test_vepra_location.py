"""Tests of the iPhone location helper against the pinned pymobiledevice3 it runs on.

Run by the environment's own python (tests/run.sh); no phone is ever reached: usbmuxd is a socket
path in a temporary folder, either absent or a listener that never answers.
"""

import ast
import asyncio
import contextlib
import datetime
import importlib
import inspect
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
from pathlib import Path
from unittest import mock

HELPER = Path(__file__).resolve().parent.parent / "vepra_location.py"
UDID = "00008110-001A2B3C4D5E6F70"


def load_helper():
    # Imported from its own folder, as the program runs it.
    sys.path.insert(0, str(HELPER.parent))
    return importlib.import_module("vepra_location")


helper = load_helper()


def contract_problems(alias):
    """What is wrong with one NAMES entry in the installed package: empty when it holds."""
    where, form = helper.NAMES[alias]
    try:
        value = helper.resolve(where)
    except helper.MissingName as e:
        return [str(e)]
    if form.use == "exception":
        if not (inspect.isclass(value) and issubclass(value, BaseException)):
            return [f"{where} is no exception class"]
        return []
    if form.use == "property":
        if not isinstance(value, property):
            return [f"{where} is no property"]
        return []
    try:
        signature = inspect.signature(value)
    except (TypeError, ValueError) as e:
        return [f"{where} has no signature: {e}"]
    args = [object()] * (form.args + (1 if form.use == "method" else 0))
    try:
        signature.bind(*args, **{name: object() for name in form.kwargs})
    except TypeError as e:
        return [f"{where}{signature} does not take {form.args} positional and {list(form.kwargs)}: {e}"]
    if form.awaited and not inspect.iscoroutinefunction(value):
        return [f"{where} is awaited but is no coroutine function"]
    if not form.awaited and inspect.iscoroutinefunction(value):
        return [f"{where} is a coroutine function but is not awaited"]
    return []


class ContractTest(unittest.TestCase):
    """The helper uses only names the installed release has, the way that release takes them."""

    maxDiff = None

    def test_every_name_resolves_and_takes_the_helpers_arguments(self):
        from pymobiledevice3 import _version

        pin = (Path(__file__).resolve().parents[3] / "toolchain" / "pymobiledevice3.version").read_text().strip()
        self.assertEqual(_version.__version__, pin)
        problems = [problem for alias in helper.NAMES for problem in contract_problems(alias)]
        self.assertEqual(problems, [])

    def test_every_use_in_the_helper_is_a_name_of_the_table_in_its_form(self):
        tree = ast.parse(HELPER.read_text(), str(HELPER))
        outside = {"pymobiledevice3", "requests", "developer_disk_image"}
        problems = []
        called = set()
        for node in ast.walk(tree):
            if isinstance(node, (ast.Import, ast.ImportFrom)):
                names = [alias.name for alias in node.names] if isinstance(node, ast.Import) else [node.module or ""]
                problems += [f"line {node.lineno} imports {n}" for n in names if n.split(".")[0] in outside]
            if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name) and node.value.id == "api":
                if node.attr not in helper.NAMES:
                    problems.append(f"line {node.lineno}: api.{node.attr} is not in NAMES")
            if (
                isinstance(node, ast.Call)
                and isinstance(node.func, ast.Attribute)
                and isinstance(node.func.value, ast.Name)
                and node.func.value.id == "api"
                and node.func.attr in helper.NAMES
            ):
                form = helper.NAMES[node.func.attr][1]
                called.add(node.func.attr)
                passed = (len(node.args), tuple(sorted(k.arg for k in node.keywords)))
                if form.use != "call" or passed != (form.args, tuple(sorted(form.kwargs))):
                    problems.append(f"line {node.lineno}: api.{node.func.attr} called with {passed}, NAMES says {form}")
        self.assertEqual(problems, [])
        # Each callable at module level in the table is really called, so the table cannot keep a
        # form the code stopped using.
        declared = {alias for alias, (_, form) in helper.NAMES.items() if form.use == "call"}
        self.assertEqual(declared - called, set())

    def test_a_renamed_class_or_argument_in_the_package_is_caught(self):
        from pymobiledevice3 import lockdown
        from pymobiledevice3.services.dvt.instruments import location_simulation

        original = location_simulation.LocationSimulation
        with mock.patch.object(location_simulation, "LocationSimulation", create=False):
            del location_simulation.LocationSimulation
            location_simulation.LocationSimulationChannel = original
            try:
                self.assertNotEqual(contract_problems("LocationSimulation"), [])
                self.assertNotEqual(contract_problems("LocationSimulation.set"), [])
            finally:
                del location_simulation.LocationSimulationChannel

        async def create_using_usbmux(udid=None, autopair=True):
            pass

        with mock.patch.object(lockdown, "create_using_usbmux", create_using_usbmux):
            self.assertNotEqual(contract_problems("create_using_usbmux"), [])

        def sync_set(self, latitude, longitude):
            pass

        with mock.patch.object(original, "set", sync_set):
            self.assertNotEqual(contract_problems("LocationSimulation.set"), [])
        self.assertEqual(contract_problems("LocationSimulation.set"), [])


class SilentUsbmuxd:
    """A usbmuxd socket that takes connections and never answers."""

    def __init__(self, path):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(4)
        self.connected = threading.Event()
        self.clients = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        with contextlib.suppress(OSError):
            while True:
                client, _ = self.server.accept()
                self.clients.append(client)
                self.connected.set()

    def close(self):
        self.server.close()
        for client in self.clients:
            client.close()


class HelperProcess:
    def __init__(self, folder, form="lockdown", socket_path=None):
        environment = dict(os.environ)
        environment["USBMUXD_SOCKET_ADDRESS"] = socket_path or os.path.join(folder, "no-usbmuxd")
        self.process = subprocess.Popen(
            [sys.executable, str(HELPER), "--udid", UDID, "--connect", form],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=environment,
        )

    def reaches(self, usbmuxd, patience=120):
        """Whether the helper connects to `usbmuxd`; a helper that ends first fails at once with what it said."""
        deadline = time.monotonic() + patience
        while not usbmuxd.connected.wait(0.2):
            if self.process.poll() is not None:
                said = self.process.stdout.read().decode() + self.process.stderr.read().decode()
                raise AssertionError(f"the helper ended with {self.process.returncode} before reaching usbmuxd: {said}")
            if time.monotonic() > deadline:
                return False
        return True

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def answer(self):
        line = self.process.stdout.readline()
        return json.loads(line) if line else None

    def finish(self, close_stdin=True):
        if close_stdin:
            self.process.stdin.close()
        rest = self.process.stdout.read().decode()
        stderr = self.process.stderr.read().decode()
        code = self.process.wait(timeout=120)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            with contextlib.suppress(OSError):
                stream.close()
        return code, rest, stderr


class ProcessTest(unittest.TestCase):
    """The helper as the application starts it, with no phone and no usbmuxd to reach one."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vepra_location_")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))

    def assertNoTraceback(self, stderr):
        self.assertNotIn("Traceback", stderr)
        lines = [line for line in stderr.splitlines() if line.strip()]
        if lines:
            self.assertNotRegex(lines[-1], r"^\s*(File \"|\w+(Error|Exception)\b)")

    def test_without_usbmuxd_it_fails_with_the_kind_not_a_traceback(self):
        for form in ("lockdown", "userspace"):
            with self.subTest(form=form):
                run = HelperProcess(self.folder, form)
                self.assertEqual(
                    run.answer(),
                    {
                        "event": "failed",
                        "error": "no_usbmuxd",
                        "text": "ConnectionFailedToUsbmuxdError: Failed to connect to usbmuxd socket. Make sure it's running.",
                    },
                )
                code, rest, stderr = run.finish(close_stdin=False)
                self.assertEqual((code, rest), (1, ""))
                self.assertNoTraceback(stderr)

    def test_with_a_real_usbmuxd_and_no_phone_it_fails_as_not_found(self):
        usbmuxd = shutil.which("usbmuxd", path="/usr/sbin:/usr/bin:/sbin")
        if usbmuxd is None:
            self.skipTest("usbmuxd is not installed (scripts/setup.sh installs it)")
        # usbmuxd's socket path is built in (/run/usbmuxd): in a mount namespace of its own a
        # folder of the test's lies over /run (with a user namespace where the test is not root).
        run = os.path.join(self.folder, "run")
        os.mkdir(run)
        command = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            command.insert(1, "--map-root-user")
        command += ["/bin/sh", "-c", 'mount --bind "$0" /run && exec "$1" -f', run, usbmuxd]
        daemon = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait(30), daemon.stderr.close()))
        socket_path = os.path.join(run, "usbmuxd")
        while not os.path.exists(socket_path) and daemon.poll() is None:
            time.sleep(0.05)
        if not os.path.exists(socket_path):
            self.skipTest("usbmuxd could not run on a private socket here: " + daemon.stderr.read().decode().strip())
        for form in ("lockdown", "userspace"):
            with self.subTest(form=form):
                helper_run = HelperProcess(self.folder, form, socket_path)
                answer = helper_run.answer()
                self.assertEqual((answer["event"], answer["error"]), ("failed", "device_not_found"))
                self.assertIn(UDID, answer["text"])
                code, rest, stderr = helper_run.finish(close_stdin=False)
                self.assertEqual((code, rest), (1, ""))
                self.assertNoTraceback(stderr)

    def test_it_answers_bye_while_it_connects_and_bad_lines_on_the_way(self):
        path = os.path.join(self.folder, "usbmuxd")
        usbmuxd = SilentUsbmuxd(path)
        self.addCleanup(usbmuxd.close)
        run = HelperProcess(self.folder, "lockdown", path)
        self.assertTrue(run.reaches(usbmuxd), "the helper never reached usbmuxd")
        for line, request_id in (("not json", None), ('{"id":7,"op":"set","lat":1,"lng":2}', 7), ("[1,2]", None)):
            with self.subTest(line=line):
                run.send(line)
                answer = run.answer()
                self.assertEqual((answer["id"], answer["error"]), (request_id, "bad_request"))
        run.send('{"id":8,"op":"bye"}')
        self.assertEqual(run.answer(), {"id": 8, "ok": True})
        code, rest, stderr = run.finish()
        self.assertEqual((code, rest), (0, ""))
        self.assertNoTraceback(stderr)

    def test_it_ends_when_stdin_closes(self):
        path = os.path.join(self.folder, "usbmuxd")
        usbmuxd = SilentUsbmuxd(path)
        self.addCleanup(usbmuxd.close)
        run = HelperProcess(self.folder, "userspace", path)
        self.assertTrue(run.reaches(usbmuxd), "the helper never reached usbmuxd")
        code, rest, stderr = run.finish()
        self.assertEqual((code, rest), (0, ""))
        self.assertNoTraceback(stderr)

    def test_bad_arguments_fail_as_a_bad_request(self):
        for arguments in (["--udid", UDID, "--connect", "wifi"], ["--udid", "", "--connect", "lockdown"], ["--udid", UDID]):
            with self.subTest(arguments=arguments):
                process = subprocess.run([sys.executable, str(HELPER)] + arguments, capture_output=True, timeout=120)
                self.assertEqual(process.returncode, 1)
                answer = json.loads(process.stdout)
                self.assertEqual((answer["event"], answer["error"]), ("failed", "bad_request"))
                self.assertNoTraceback(process.stderr.decode())


class RecordingChannel(helper.Channel):
    def __init__(self):
        self.calls = []
        self.fail = None
        self.changed = asyncio.Event()

    async def set(self, latitude, longitude):
        await asyncio.sleep(0)
        if self.fail:
            raise self.fail
        self.calls.append(("set", latitude, longitude))
        self.changed.set()

    async def clear(self):
        if self.fail:
            raise self.fail
        self.calls.append(("clear",))
        self.changed.set()


def gpx(folder, points, seconds_apart):
    path = os.path.join(folder, "route.gpx")
    start = datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)
    rows = "".join(
        f'<trkpt lat="{lat}" lon="{lng}"><time>'
        f"{(start + datetime.timedelta(seconds=i * seconds_apart)).isoformat()}</time></trkpt>"
        for i, (lat, lng) in enumerate(points)
    )
    with open(path, "w") as file:
        file.write(f'<?xml version="1.0"?><gpx version="1.1"><trk><trkseg>{rows}</trkseg></trk></gpx>')
    return path


class SessionTest(unittest.IsolatedAsyncioTestCase):
    """The requests of one stdin on an open channel."""

    async def asyncSetUp(self):
        self.channel = RecordingChannel()
        self.stream = io.StringIO()
        self.session = helper.Session(self.channel, helper.Output(self.stream))
        self.folder = tempfile.mkdtemp(prefix="vepra_location_")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))

    def lines(self):
        return [json.loads(line) for line in self.stream.getvalue().splitlines()]

    async def request(self, text):
        self.stream.seek(0)
        self.stream.truncate()
        going_on = await self.session.handle_line(text.encode())
        return going_on, self.lines()

    async def wait_for(self, condition):
        while not condition():
            self.channel.changed.clear()
            await self.channel.changed.wait()

    async def test_set_and_clear_reach_the_phone_then_answer(self):
        self.assertEqual(await self.request('{"id":1,"op":"set","lat":35.7,"lng":51.4}'), (True, [{"id": 1, "ok": True}]))
        self.assertEqual(await self.request('{"id":2,"op":"clear"}'), (True, [{"id": 2, "ok": True}]))
        self.assertEqual(self.channel.calls, [("set", 35.7, 51.4), ("clear",)])
        self.assertEqual(await self.request('{"id":3,"op":"stop"}'), (True, [{"id": 3, "ok": True}]))
        self.assertEqual(await self.request('{"id":4,"op":"bye"}'), (False, [{"id": 4, "ok": True}]))

    async def test_bad_requests_answer_bad_request_and_it_goes_on(self):
        cases = [
            ("{not json", None),
            ("\xff\xfe", None),
            ("[1]", None),
            ('{"op":"set","lat":1,"lng":2}', None),
            ('{"id":true,"op":"clear"}', None),
            ('{"id":5,"op":"fly"}', 5),
            ('{"id":6,"op":"set","lat":91,"lng":0}', 6),
            ('{"id":7,"op":"set","lat":"35","lng":0}', 7),
            ('{"id":8,"op":"set","lat":1}', 8),
            ('{"id":9,"op":"play"}', 9),
            ('{"id":10,"op":"play","gpx":"/nonexistent/route.gpx"}', 10),
            ('{"id":11,"op":"play","gpx":"x.gpx","from":-1}', 11),
        ]
        for line, request_id in cases:
            with self.subTest(line=line):
                going_on, answers = await self.request(line)
                self.assertTrue(going_on)
                self.assertEqual(len(answers), 1)
                self.assertEqual((answers[0]["id"], answers[0]["error"]), (request_id, "bad_request"))
                self.assertTrue(answers[0]["text"])
        self.assertEqual(self.channel.calls, [])
        self.assertEqual(await self.request('{"id":12,"op":"set","lat":1,"lng":2}'), (True, [{"id": 12, "ok": True}]))

    async def test_play_starts_at_the_index_and_reports_done(self):
        path = gpx(self.folder, [(1, 1), (2, 2), (3, 3), (4, 4), (5, 5)], 0.01)
        going_on, answers = await self.request(f'{{"id":1,"op":"play","gpx":"{path}","from":2}}')
        self.assertEqual((going_on, answers), (True, [{"id": 1, "ok": True}]))
        # Answered once the first point reached the phone.
        self.assertEqual(self.channel.calls[0], ("set", 3.0, 3.0))
        await self.wait_for(lambda: {"event": "done"} in self.lines())
        self.assertEqual(self.channel.calls, [("set", 3.0, 3.0), ("set", 4.0, 4.0), ("set", 5.0, 5.0)])
        self.assertEqual(self.lines(), [{"id": 1, "ok": True}, {"event": "done"}])

    async def test_the_pace_counts_from_the_start_not_from_each_call(self):
        # Each call on the channel takes 0.25 s of a fake clock: the waits make up the rest of each
        # second, so the route keeps its times however slow the phone answers.
        now = [100.0]
        waits = []

        async def sleep(seconds):
            waits.append(round(seconds, 6))
            now[0] += seconds

        async def slow_set(latitude, longitude):
            now[0] += 0.25
            self.channel.calls.append(("set", latitude, longitude))

        self.session.clock = lambda: now[0]
        self.session.sleep = sleep
        self.channel.set = slow_set
        path = gpx(self.folder, [(1, 1), (2, 2), (3, 3), (4, 4)], 1)
        await self.request(f'{{"id":1,"op":"play","gpx":"{path}"}}')
        await self.session._play
        self.assertEqual(waits, [1.0, 0.75, 0.75])
        self.assertEqual(self.lines(), [{"id": 1, "ok": True}, {"event": "done"}])

    async def test_a_play_takes_stop_set_and_bye_and_past_the_end_is_refused(self):
        path = gpx(self.folder, [(1, 1), (2, 2), (3, 3)], 3600)
        going_on, answers = await self.request(f'{{"id":1,"op":"play","gpx":"{path}","from":3}}')
        self.assertEqual(answers[0]["error"], "bad_request")
        for stopping, expected in (
            ('{"id":2,"op":"stop"}', [("set", 1.0, 1.0)]),
            ('{"id":2,"op":"set","lat":9,"lng":9}', [("set", 1.0, 1.0), ("set", 9.0, 9.0)]),
            ('{"id":2,"op":"bye"}', [("set", 1.0, 1.0)]),
        ):
            with self.subTest(stopping=stopping):
                self.channel.calls.clear()
                await self.request(f'{{"id":1,"op":"play","gpx":"{path}"}}')
                play = self.session._play
                going_on, answers = await self.request(stopping)
                self.assertEqual(answers, [{"id": 2, "ok": True}])
                self.assertEqual(self.channel.calls, expected)
                self.assertTrue(play.cancelled())
                self.assertNotIn({"event": "done"}, self.lines())

    async def test_a_lost_channel_ends_the_helper_and_other_failures_do_not(self):
        exceptions = importlib.import_module("pymobiledevice3.exceptions")
        self.channel.fail = ValueError("odd")
        self.assertEqual(
            await self.request('{"id":1,"op":"clear"}'),
            (True, [{"id": 1, "error": "internal", "text": "ValueError: odd"}]),
        )
        self.channel.fail = exceptions.ConnectionTerminatedError("gone")
        going_on, answers = await self.request('{"id":2,"op":"set","lat":1,"lng":2}')
        self.assertFalse(going_on)
        self.assertEqual((answers[0]["id"], answers[0]["error"]), (2, "tunnel_lost"))
        self.assertEqual(self.session.lost.kind, "tunnel_lost")

    async def test_a_channel_lost_during_a_play_is_a_failed_event(self):
        path = gpx(self.folder, [(1, 1), (2, 2)], 0.01)
        await self.request(f'{{"id":1,"op":"play","gpx":"{path}"}}')
        self.channel.fail = BrokenPipeError("pipe")
        while self.session.lost is None:
            await asyncio.sleep(0.01)
        self.assertEqual(self.lines()[-1]["error"], "tunnel_lost")
        self.assertEqual(self.lines()[-1]["event"], "failed")


class ServeTest(unittest.IsolatedAsyncioTestCase):
    """The whole run over a pipe for stdin, on a connection that is there at once."""

    async def asyncSetUp(self):
        self.channel = RecordingChannel()
        self.hang = asyncio.Event()
        read_end, self.write_end = os.pipe()
        self.stdin = mock.patch.object(helper.sys, "stdin", mock.Mock(buffer=os.fdopen(read_end, "rb")))
        self.stdin.start()
        self.addCleanup(self.stdin.stop)
        self.stream = io.StringIO()
        test = self

        class Connected(helper.Connection):
            async def connect(self):
                self.channel = test.channel

        self.connection = Connected(UDID, "userspace")

    def send(self, *lines, close=True):
        os.write(self.write_end, "".join(line + "\n" for line in lines).encode())
        if close:
            os.close(self.write_end)

    def lines(self):
        return [json.loads(line) for line in self.stream.getvalue().splitlines()]

    async def test_requests_sent_before_stdin_closed_still_reach_the_phone(self):
        self.send('{"id":1,"op":"set","lat":1,"lng":2}', "", '{"id":2,"op":"clear"}')
        self.assertEqual(await helper.serve(self.connection, helper.Output(self.stream)), 0)
        self.assertEqual(self.lines(), [{"event": "ready"}, {"id": 1, "ok": True}, {"id": 2, "ok": True}])
        self.assertEqual(self.channel.calls, [("set", 1.0, 2.0), ("clear",)])

    async def test_bye_ends_the_run_and_what_follows_is_not_read(self):
        self.send('{"id":1,"op":"bye"}', '{"id":2,"op":"clear"}', close=False)
        self.addCleanup(os.close, self.write_end)
        self.assertEqual(await helper.serve(self.connection, helper.Output(self.stream)), 0)
        self.assertEqual(self.lines(), [{"event": "ready"}, {"id": 1, "ok": True}])
        self.assertEqual(self.channel.calls, [])

    async def test_a_call_the_phone_never_answers_does_not_outlive_stdin(self):
        async def never(latitude, longitude):
            await asyncio.Event().wait()

        self.channel.set = never
        self.send('{"id":1,"op":"set","lat":1,"lng":2}')
        with mock.patch.object(helper, "DRAIN_BOUND_SECONDS", 0.1):
            self.assertEqual(await helper.serve(self.connection, helper.Output(self.stream)), 0)
        self.assertEqual(self.lines(), [{"event": "ready"}])

    async def test_a_lost_channel_ends_the_run_with_status_1(self):
        self.channel.fail = BrokenPipeError("pipe")
        self.send('{"id":1,"op":"clear"}', '{"id":2,"op":"clear"}', close=False)
        self.addCleanup(os.close, self.write_end)
        self.assertEqual(await helper.serve(self.connection, helper.Output(self.stream)), 1)
        self.assertEqual([line.get("error") for line in self.lines()], [None, "tunnel_lost"])


class Stub:
    """Stands in for names of `api` for the length of a test."""

    def __init__(self, test, **names):
        for alias, value in names.items():
            previous = helper.api.__dict__.get(alias)
            setattr(helper.api, alias, value)
            test.addCleanup(self._restore, alias, previous)

    @staticmethod
    def _restore(alias, previous):
        if previous is None:
            helper.api.__dict__.pop(alias, None)
        else:
            setattr(helper.api, alias, previous)


class ConnectionTest(unittest.IsolatedAsyncioTestCase):
    """Connecting, mounting when needed, and the kinds every failure becomes."""

    def setUp(self):
        self.exceptions = importlib.import_module("pymobiledevice3.exceptions")
        self.mounts = []

    def provider(self, developer_mode=True):
        class Provider:
            has_developer_mode = True

            async def get_developer_mode_status(self):
                return developer_mode

            async def close(self):
                pass

        return Provider()

    def stub(self, provider, mount_error=None, dvt_errors=()):
        errors = list(dvt_errors)
        test = self

        async def create_using_usbmux(serial):
            return provider

        async def auto_mount(lockdown):
            test.mounts.append(lockdown)
            if mount_error:
                raise mount_error

        class DvtProvider:
            def __init__(self, lockdown):
                pass

            async def __aenter__(self):
                if errors:
                    raise errors.pop(0)
                return self

            async def __aexit__(self, *_):
                pass

        class LocationSimulation(DvtProvider):
            pass

        Stub(self, create_using_usbmux=create_using_usbmux, auto_mount=auto_mount, DvtProvider=DvtProvider,
             LocationSimulation=LocationSimulation, get_tunneld_device_by_udid=create_using_usbmux)

    async def connect(self, form):
        connection = helper.Connection(UDID, form)
        try:
            await connection.connect()
        except helper.Failure as e:
            return e.kind
        return connection

    async def test_mounts_only_when_the_instruments_service_is_missing(self):
        self.stub(self.provider())
        self.assertIsInstance((await self.connect("tunneld")).channel, helper.DvtChannel)
        self.assertEqual(self.mounts, [])
        self.stub(self.provider(), dvt_errors=[self.exceptions.InvalidServiceError("no", UDID, "17.1")])
        self.assertIsInstance((await self.connect("tunneld")).channel, helper.DvtChannel)
        self.assertEqual(len(self.mounts), 1)
        # Before iOS 17 the mounter itself says whether the image is there already.
        self.stub(self.provider(), mount_error=self.exceptions.AlreadyMountedError())
        self.assertIsInstance((await self.connect("lockdown")).channel, helper.LegacyChannel)

    async def test_failures_become_kinds(self):
        import requests

        e = self.exceptions
        cases = [
            ("mount offline (requests)", dict(mount_error=requests.exceptions.ConnectionError("Max retries")), "image_offline"),
            ("mount offline (urllib)", dict(mount_error=urllib.error.URLError("no route")), "image_offline"),
            ("mount no image", dict(mount_error=e.DeveloperDiskImageNotFoundError()), "image_mount_failed"),
            ("mount developer mode", dict(mount_error=e.DeveloperModeIsNotEnabledError()), "developer_mode_off"),
            ("developer mode off", dict(developer_mode=False), "developer_mode_off"),
        ]
        for name, settings, kind in cases:
            with self.subTest(name):
                self.stub(self.provider(settings.pop("developer_mode", True)), **settings)
                self.assertEqual(await self.connect("lockdown"), kind)

        classify_cases = [
            (e.ConnectionFailedToUsbmuxdError(), "connect", "lockdown", "no_usbmuxd"),
            (e.NotPairedError(), "connect", "lockdown", "not_paired"),
            (e.UserDeniedPairingError(), "connect", "userspace", "not_paired"),
            (e.PasswordRequiredError(), "connect", "lockdown", "not_paired"),
            (e.NoDeviceConnectedError(), "connect", "lockdown", "device_not_found"),
            (e.DeviceNotFoundError(UDID), "connect", "userspace", "device_not_found"),
            (e.TunneldConnectionError(), "connect", "tunneld", "tunnel_failed"),
            (e.UserspaceTunnelUnavailableError("no proxy"), "connect", "userspace", "tunnel_failed"),
            (ConnectionResetError(), "connect", "userspace", "tunnel_failed"),
            (ConnectionResetError(), "connect", "lockdown", "device_not_found"),
            (e.ConnectionTerminatedError(), "request", "userspace", "tunnel_lost"),
            (asyncio.IncompleteReadError(b"", 4), "request", "lockdown", "tunnel_lost"),
            (e.DeveloperModeIsNotEnabledError(), "channel", "userspace", "developer_mode_off"),
            (helper.MissingName("no such name"), "connect", "userspace", "internal"),
            (KeyError("x"), "request", "userspace", "internal"),
        ]
        for exception, stage, form, kind in classify_cases:
            with self.subTest(exception=type(exception).__name__, stage=stage, form=form):
                failure = helper.classify(exception, stage, form)
                self.assertEqual(failure.kind, kind)
                self.assertIn(kind, helper.KINDS)
                self.assertNotIn("\n", failure.text)

    async def test_a_phone_tunneld_does_not_serve_is_not_found(self):
        async def none(udid):
            return None

        Stub(self, get_tunneld_device_by_udid=none)
        self.assertEqual(await self.connect("tunneld"), "device_not_found")


if __name__ == "__main__":
    unittest.main()
