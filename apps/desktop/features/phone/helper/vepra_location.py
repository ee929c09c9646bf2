"""Keeps one location-simulation channel to one iPhone open and answers one JSON request a line.

    python vepra_location.py --udid <UDID> --connect lockdown|userspace|tunneld

Runs in the application's own pymobiledevice3 environment and uses that package as a library, so a
joystick step is one round trip on an open channel instead of a new tool start (and, from iOS 17.4,
a new tunnel). Once connected it prints {"event":"ready"}; if it cannot, {"event":"failed",
"error":KIND,"text":TEXT} and exits 1. Then each line on stdin is one request, answered in order on
stdout once the phone has answered:

    {"id":1,"op":"set","lat":35.7,"lng":51.4}            -> {"id":1,"ok":true}
    {"id":2,"op":"clear"}                                -> {"id":2,"ok":true}
    {"id":3,"op":"play","gpx":"/tmp/r.gpx","from":120}   -> {"id":3,"ok":true}, later {"event":"done"}
    {"id":4,"op":"stop"}                                 -> {"id":4,"ok":true}
    {"id":5,"op":"bye"}                                  -> {"id":5,"ok":true}, exit 0

A failed request answers {"id":n,"error":KIND,"text":TEXT}. When the channel to the phone is lost
the request (or, during a play, a {"event":"failed",...} line) says tunnel_lost and the helper
exits 1, since nothing it could still do would reach the phone. It exits 0 when stdin closes, so it
never outlives the application. No traceback is ever written: every failure becomes one of KINDS.
"""

import argparse
import asyncio
import contextlib
import importlib
import json
import logging
import os
import sys
import threading
import warnings
from typing import Any, NamedTuple, Optional

KINDS = (
    "no_usbmuxd",
    "not_paired",
    "device_not_found",
    "developer_mode_off",
    "image_offline",
    "image_mount_failed",
    "tunnel_failed",
    "tunnel_lost",
    "bad_request",
    "internal",
)

CONNECT_FORMS = ("lockdown", "userspace", "tunneld")

# How long bye or a closed stdin waits for the tunnel and channel to close before the process ends
# anyway: the application bounds its own quit by a few seconds.
CLOSE_BOUND_SECONDS = 2.0
# How long requests already sent may still take once stdin has closed.
DRAIN_BOUND_SECONDS = 3.0


class Form(NamedTuple):
    """How the helper uses one name: the arguments it passes, whether it awaits the call."""

    args: int = 0
    kwargs: tuple = ()
    awaited: bool = False
    # "call" (a function or class called as below), "method" (called on an instance: self comes
    # first), "property" (read on an instance), "exception" (only caught)
    use: str = "call"


# Every name the helper takes from pymobiledevice3 and the libraries under it, with the way the
# helper uses it. Module-level names are reached only through `api` below, so nothing else is
# imported; the contract test resolves each entry in the installed release and binds the arguments,
# and checks that every `api.X(...)` call in this file matches X's form here.
NAMES = {
    # connect
    "create_using_usbmux": ("pymobiledevice3.lockdown:create_using_usbmux", Form(kwargs=("serial",), awaited=True)),
    "UserspaceRsdTunnel": (
        "pymobiledevice3.remote.userspace_tunnel:UserspaceRsdTunnel",
        Form(kwargs=("serial", "remotepairing_fallback")),
    ),
    "UserspaceRsdTunnel.aopen": (
        "pymobiledevice3.remote.userspace_tunnel:UserspaceRsdTunnel.aopen",
        Form(awaited=True, use="method"),
    ),
    "UserspaceRsdTunnel.aclose": (
        "pymobiledevice3.remote.userspace_tunnel:UserspaceRsdTunnel.aclose",
        Form(awaited=True, use="method"),
    ),
    "get_tunneld_device_by_udid": ("pymobiledevice3.tunneld.api:get_tunneld_device_by_udid", Form(1, awaited=True)),
    "LockdownClient.close": ("pymobiledevice3.lockdown:LockdownClient.close", Form(awaited=True, use="method")),
    "RemoteServiceDiscoveryService.close": (
        "pymobiledevice3.remote.remote_service_discovery:RemoteServiceDiscoveryService.close",
        Form(awaited=True, use="method"),
    ),
    "LockdownServiceProvider.has_developer_mode": (
        "pymobiledevice3.lockdown_service_provider:LockdownServiceProvider.has_developer_mode",
        Form(use="property"),
    ),
    "LockdownServiceProvider.get_developer_mode_status": (
        "pymobiledevice3.lockdown_service_provider:LockdownServiceProvider.get_developer_mode_status",
        Form(awaited=True, use="method"),
    ),
    # the developer disk image
    "auto_mount": ("pymobiledevice3.services.mobile_image_mounter:auto_mount", Form(1, awaited=True)),
    # the channel: DVT from iOS 17, the older simulate-location service before it
    "DvtProvider": ("pymobiledevice3.services.dvt.instruments.dvt_provider:DvtProvider", Form(1)),
    "DvtProvider.__aenter__": (
        "pymobiledevice3.services.dvt.instruments.dvt_provider:DvtProvider.__aenter__",
        Form(awaited=True, use="method"),
    ),
    "DvtProvider.__aexit__": (
        "pymobiledevice3.services.dvt.instruments.dvt_provider:DvtProvider.__aexit__",
        Form(3, awaited=True, use="method"),
    ),
    "LocationSimulation": ("pymobiledevice3.services.dvt.instruments.location_simulation:LocationSimulation", Form(1)),
    "LocationSimulation.__aenter__": (
        "pymobiledevice3.services.dvt.instruments.location_simulation:LocationSimulation.__aenter__",
        Form(awaited=True, use="method"),
    ),
    "LocationSimulation.__aexit__": (
        "pymobiledevice3.services.dvt.instruments.location_simulation:LocationSimulation.__aexit__",
        Form(3, awaited=True, use="method"),
    ),
    "LocationSimulation.set": (
        "pymobiledevice3.services.dvt.instruments.location_simulation:LocationSimulation.set",
        Form(2, awaited=True, use="method"),
    ),
    "LocationSimulation.clear": (
        "pymobiledevice3.services.dvt.instruments.location_simulation:LocationSimulation.clear",
        Form(awaited=True, use="method"),
    ),
    "DtSimulateLocation": ("pymobiledevice3.services.simulate_location:DtSimulateLocation", Form(1)),
    "DtSimulateLocation.set": (
        "pymobiledevice3.services.simulate_location:DtSimulateLocation.set",
        Form(2, awaited=True, use="method"),
    ),
    "DtSimulateLocation.clear": (
        "pymobiledevice3.services.simulate_location:DtSimulateLocation.clear",
        Form(awaited=True, use="method"),
    ),
    # reading a route the way the tool's own play does
    "iter_gpx_track_points": (
        "pymobiledevice3.services.dvt.instruments.location_simulation_base:iter_gpx_track_points",
        Form(1),
    ),
    # failures, each told apart by its class
    "ConnectionFailedToUsbmuxdError": ("pymobiledevice3.exceptions:ConnectionFailedToUsbmuxdError", Form(use="exception")),
    "MuxException": ("pymobiledevice3.exceptions:MuxException", Form(use="exception")),
    "BadDevError": ("pymobiledevice3.exceptions:BadDevError", Form(use="exception")),
    "NoDeviceConnectedError": ("pymobiledevice3.exceptions:NoDeviceConnectedError", Form(use="exception")),
    "DeviceNotFoundError": ("pymobiledevice3.exceptions:DeviceNotFoundError", Form(use="exception")),
    "NotPairedError": ("pymobiledevice3.exceptions:NotPairedError", Form(use="exception")),
    "NotTrustedError": ("pymobiledevice3.exceptions:NotTrustedError", Form(use="exception")),
    "PairingError": ("pymobiledevice3.exceptions:PairingError", Form(use="exception")),
    "FatalPairingError": ("pymobiledevice3.exceptions:FatalPairingError", Form(use="exception")),
    "DeveloperModeIsNotEnabledError": ("pymobiledevice3.exceptions:DeveloperModeIsNotEnabledError", Form(use="exception")),
    "AlreadyMountedError": ("pymobiledevice3.exceptions:AlreadyMountedError", Form(use="exception")),
    "InvalidServiceError": ("pymobiledevice3.exceptions:InvalidServiceError", Form(use="exception")),
    "StartServiceError": ("pymobiledevice3.exceptions:StartServiceError", Form(use="exception")),
    "ConnectionTerminatedError": ("pymobiledevice3.exceptions:ConnectionTerminatedError", Form(use="exception")),
    "ChannelClosedError": ("pymobiledevice3.exceptions:ChannelClosedError", Form(use="exception")),
    "TunneldConnectionError": ("pymobiledevice3.exceptions:TunneldConnectionError", Form(use="exception")),
    "UserspaceTunnelUnavailableError": (
        "pymobiledevice3.exceptions:UserspaceTunnelUnavailableError",
        Form(use="exception"),
    ),
    # the disk image download offline
    "RequestsConnectionError": ("requests.exceptions:ConnectionError", Form(use="exception")),
    "RequestsTimeout": ("requests.exceptions:Timeout", Form(use="exception")),
}


class MissingName(Exception):
    """A name of NAMES that the installed package does not have."""


def resolve(where: str) -> Any:
    module_name, _, attribute_path = where.partition(":")
    try:
        value: Any = importlib.import_module(module_name)
        for part in attribute_path.split("."):
            value = getattr(value, part)
    except (ImportError, AttributeError) as e:
        raise MissingName(f"the installed pymobiledevice3 has no {where} ({e})") from None
    return value


class _Api:
    """The names of NAMES, imported on first use (the userspace tunnel's network stack only when
    that form is asked for)."""

    def __getattr__(self, alias: str) -> Any:
        if alias not in NAMES:
            raise AttributeError(alias)
        value = resolve(NAMES[alias][0])
        setattr(self, alias, value)
        return value


api = _Api()


class Failure(Exception):
    def __init__(self, kind: str, text: str):
        super().__init__(text)
        self.kind = kind
        self.text = text


def _text(e: BaseException) -> str:
    message = str(e).strip() or type(e).__name__
    if type(e).__name__ not in message:
        message = f"{type(e).__name__}: {message}"
    return " ".join(message.split())


def _exception_classes(*aliases: str) -> tuple:
    classes = []
    for alias in aliases:
        # A class the installed package lacks cannot be what was raised.
        with contextlib.suppress(MissingName):
            classes.append(getattr(api, alias))
    return tuple(classes)


def classify(e: BaseException, stage: str, form: str = "userspace") -> Failure:
    """The kind for an exception raised while `stage` ("connect", "mount", "channel", "request")
    over the connect `form`."""
    if isinstance(e, Failure):
        return e
    if isinstance(e, MissingName):
        return Failure("internal", str(e))
    text = _text(e)
    if isinstance(e, _exception_classes("ConnectionFailedToUsbmuxdError")):
        return Failure("no_usbmuxd", text)
    if isinstance(e, _exception_classes("NotPairedError", "NotTrustedError", "PairingError", "FatalPairingError")):
        return Failure("not_paired", text)
    if isinstance(e, _exception_classes("NoDeviceConnectedError", "DeviceNotFoundError", "BadDevError")):
        return Failure("device_not_found", text)
    if isinstance(e, _exception_classes("DeveloperModeIsNotEnabledError")):
        return Failure("developer_mode_off", text)
    if stage == "mount":
        import urllib.error

        offline = _exception_classes("RequestsConnectionError", "RequestsTimeout") + (urllib.error.URLError,)
        return Failure("image_offline" if isinstance(e, offline) else "image_mount_failed", text)
    lost = _exception_classes("ConnectionTerminatedError", "ChannelClosedError", "MuxException") + (
        OSError,
        EOFError,
        asyncio.IncompleteReadError,
    )
    if stage in ("connect", "channel"):
        if isinstance(e, _exception_classes("TunneldConnectionError", "UserspaceTunnelUnavailableError")):
            return Failure("tunnel_failed", text)
        if isinstance(e, lost) or isinstance(e, asyncio.TimeoutError):
            # Over lockdown there is no tunnel: a connection that breaks is the phone going away.
            return Failure("device_not_found" if form == "lockdown" else "tunnel_failed", text)
        return Failure("internal", text)
    if isinstance(e, lost):
        return Failure("tunnel_lost", text)
    return Failure("internal", text)


class Channel:
    """The open location-simulation channel of one phone."""

    async def set(self, latitude: float, longitude: float) -> None:
        raise NotImplementedError

    async def clear(self) -> None:
        raise NotImplementedError

    async def close(self) -> None:
        pass


class DvtChannel(Channel):
    """iOS 17 and later: one DVT connection with the LocationSimulation channel open, the calls of
    the tool's own `developer dvt simulate-location`."""

    def __init__(self, provider: Any):
        self._provider = provider
        self._stack = contextlib.AsyncExitStack()
        self._sim: Any = None

    async def open(self) -> None:
        try:
            dvt = await self._stack.enter_async_context(api.DvtProvider(self._provider))
            self._sim = await self._stack.enter_async_context(api.LocationSimulation(dvt))
        except BaseException:
            with contextlib.suppress(Exception):
                await self._stack.aclose()
            self._stack = contextlib.AsyncExitStack()
            raise

    async def set(self, latitude: float, longitude: float) -> None:
        await self._sim.set(latitude, longitude)

    async def clear(self) -> None:
        await self._sim.clear()

    async def close(self) -> None:
        await self._stack.aclose()


class LegacyChannel(Channel):
    """Before iOS 17: the com.apple.dt.simulatelocation service of `developer simulate-location`,
    which the library opens afresh for each command over the one lockdown connection."""

    def __init__(self, provider: Any):
        self._service = api.DtSimulateLocation(provider)

    async def set(self, latitude: float, longitude: float) -> None:
        await self._service.set(latitude, longitude)

    async def clear(self) -> None:
        await self._service.clear()


class Connection:
    """The provider (lockdown or RSD), the tunnel under it and the channel over it."""

    def __init__(self, udid: str, form: str):
        self.udid = udid
        self.form = form
        self.provider: Any = None
        self.tunnel: Any = None
        self.channel: Optional[Channel] = None

    async def connect(self) -> None:
        try:
            if self.form == "lockdown":
                self.provider = await api.create_using_usbmux(serial=self.udid)
            elif self.form == "userspace":
                # The RemotePairing fallback browses the network for pre-17.4 phones; those go
                # through tunneld instead, so a missing CoreDeviceProxy is a plain failure here.
                self.tunnel = api.UserspaceRsdTunnel(serial=self.udid, remotepairing_fallback=False)
                self.provider = await self.tunnel.aopen()
            else:
                self.provider = await api.get_tunneld_device_by_udid(self.udid)
                if self.provider is None:
                    raise Failure("device_not_found", f"tunneld serves no tunnel for {self.udid}")
        except Exception as e:
            raise classify(e, "connect", self.form) from None
        try:
            if self.provider.has_developer_mode and not await self.provider.get_developer_mode_status():
                raise Failure("developer_mode_off", "Developer Mode is turned off on the phone")
        except Exception as e:
            raise classify(e, "channel", self.form) from None
        await self._open_channel()

    async def _mount(self) -> None:
        try:
            await api.auto_mount(self.provider)
        except api.AlreadyMountedError:
            pass
        except Exception as e:
            raise classify(e, "mount", self.form) from None

    async def _open_channel(self) -> None:
        if self.form == "lockdown":
            # The mounter asks whether the image is there before it downloads anything.
            await self._mount()
            try:
                self.channel = LegacyChannel(self.provider)
            except Exception as e:
                raise classify(e, "channel", self.form) from None
            return
        channel = DvtChannel(self.provider)
        try:
            await channel.open()
        except (api.InvalidServiceError, api.StartServiceError):
            # No instruments service: the developer disk image is not mounted yet.
            await self._mount()
            try:
                await channel.open()
            except Exception as e:
                raise classify(e, "channel", self.form) from None
        except Exception as e:
            raise classify(e, "channel", self.form) from None
        self.channel = channel

    async def close(self) -> None:
        if self.channel is not None:
            with contextlib.suppress(Exception):
                await self.channel.close()
        if self.tunnel is not None:
            with contextlib.suppress(Exception):
                await self.tunnel.aclose()
        elif self.provider is not None:
            with contextlib.suppress(Exception):
                await self.provider.close()


class Output:
    """The protocol's lines, each written whole and flushed at once."""

    def __init__(self, stream):
        self._stream = stream
        self._lock = threading.Lock()

    def write(self, message: dict) -> None:
        line = json.dumps(message, ensure_ascii=True, separators=(",", ":")) + "\n"
        # Nobody reads a closed pipe: the application is gone and stdin's end follows.
        with self._lock, contextlib.suppress(OSError, ValueError):
            self._stream.write(line)
            self._stream.flush()


class RequestError(Exception):
    pass


def _request_id(request: Any) -> Any:
    if isinstance(request, dict):
        value = request.get("id")
        if isinstance(value, (int, str)) and not isinstance(value, bool):
            return value
    return None


def _number(request: dict, key: str, low: float, high: float) -> float:
    value = request.get(key)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not (low <= value <= high):
        raise RequestError(f"{key} must be a number from {low:g} to {high:g}")
    return float(value)


class Session:
    """Runs the requests of one stdin on one channel, one phone call at a time."""

    def __init__(self, channel: Channel, out: Output, on_lost=lambda: None):
        self.channel = channel
        self.out = out
        self._on_lost = on_lost
        # One call on the channel at a time: a request's and a play's never interleave.
        self._phone = asyncio.Lock()
        self._play: Optional[asyncio.Task] = None
        # The play's clock and wait, replaced by tests that measure its pacing.
        self.clock = lambda: asyncio.get_running_loop().time()
        self.sleep = asyncio.sleep
        self.lost: Optional[Failure] = None

    async def handle_line(self, line: bytes) -> bool:
        """Answers one request line; False once the helper is to end."""
        try:
            request = json.loads(line)
        except (ValueError, UnicodeDecodeError) as e:
            self.out.write({"id": None, "error": "bad_request", "text": f"not a JSON object: {_text(e)}"})
            return True
        request_id = _request_id(request)
        try:
            if not isinstance(request, dict) or request_id is None:
                raise RequestError('a request is a JSON object with an "id"')
            op = request.get("op")
            if op == "set":
                latitude = _number(request, "lat", -90, 90)
                longitude = _number(request, "lng", -180, 180)
                await self._stop_play()
                await self._call(self.channel.set, latitude, longitude)
            elif op == "clear":
                await self._stop_play()
                await self._call(self.channel.clear)
            elif op == "play":
                await self._stop_play()
                await self._start_play(request)
            elif op == "stop":
                await self._stop_play()
            elif op == "bye":
                await self._stop_play()
                self.out.write({"id": request_id, "ok": True})
                return False
            else:
                raise RequestError(f"unknown op {op!r}")
        except RequestError as e:
            self.out.write({"id": request_id, "error": "bad_request", "text": str(e)})
            return True
        except Exception as e:
            failure = classify(e, "request")
            self.out.write({"id": request_id, "error": failure.kind, "text": failure.text})
            if failure.kind == "tunnel_lost":
                self.lost = failure
                return False
            return True
        self.out.write({"id": request_id, "ok": True})
        return True

    async def _call(self, method, *args) -> None:
        async with self._phone:
            await method(*args)

    async def _start_play(self, request: dict) -> None:
        path = request.get("gpx")
        start = request.get("from", 0)
        if not isinstance(path, str) or not path:
            raise RequestError("gpx must name a GPX file")
        if isinstance(start, bool) or not isinstance(start, int) or start < 0:
            raise RequestError("from must be a point index, 0 or more")
        try:
            points = list(api.iter_gpx_track_points(path))
        except MissingName:
            raise
        except Exception as e:
            raise RequestError(f"cannot read {path}: {_text(e)}") from None
        if start >= len(points):
            raise RequestError(f"{path} has {len(points)} points, none at index {start}")
        points = points[start:]
        first = points[0]
        await self._call(self.channel.set, first.latitude, first.longitude)
        self._play = asyncio.get_running_loop().create_task(self._play_rest(points))

    async def _play_rest(self, points: list) -> None:
        """Paced as the tool's own play, by the time between two timed points and none otherwise,
        but measured from the play's start, so the calls' own time does not add up over a route."""
        try:
            # (clock, route time) of the point the pace counts from, as long as times run forward
            anchor = (self.clock(), points[0].time) if points[0].time is not None else None
            last_time = points[0].time
            for point in points[1:]:
                if point.time is None:
                    anchor = None
                elif anchor is None or last_time is None or point.time < last_time:
                    anchor = (self.clock(), point.time)
                else:
                    due = anchor[0] + (point.time - anchor[1]).total_seconds()
                    await self.sleep(max(0.0, due - self.clock()))
                last_time = point.time
                await self._call(self.channel.set, point.latitude, point.longitude)
        except asyncio.CancelledError:
            raise
        except Exception as e:
            failure = classify(e, "request")
            self.out.write({"event": "failed", "error": failure.kind, "text": failure.text})
            if failure.kind == "tunnel_lost":
                self.lost = failure
                self._on_lost()
            return
        self.out.write({"event": "done"})

    async def _stop_play(self) -> None:
        play, self._play = self._play, None
        if play is None or play.done():
            return
        # Cancelled only between two calls, never in the middle of one on the channel.
        async with self._phone:
            play.cancel()
        with contextlib.suppress(asyncio.CancelledError):
            await play

    async def end(self) -> None:
        await self._stop_play()


class Stdin:
    """The request lines, read by a thread, and whether stdin has closed."""

    def __init__(self, loop: asyncio.AbstractEventLoop):
        self._loop = loop
        self.lines: asyncio.Queue = asyncio.Queue()
        self.closed = asyncio.Event()
        # A thread rather than the event loop's pipe reader: asyncio cannot wait on a pipe that
        # is a Windows process's stdin.
        threading.Thread(target=self._read, daemon=True, name="stdin").start()

    def _read(self) -> None:
        with contextlib.suppress(Exception):
            for line in sys.stdin.buffer:
                self._loop.call_soon_threadsafe(self.lines.put_nowait, line)
        with contextlib.suppress(RuntimeError):
            self._loop.call_soon_threadsafe(self._close)

    def _close(self) -> None:
        self.lines.put_nowait(None)
        self.closed.set()

    def stop(self) -> None:
        """Ends the requests as if stdin had closed, but leaves `closed` unset."""
        self.lines.put_nowait(None)


async def serve(connection: Connection, out: Output) -> int:
    stdin = Stdin(asyncio.get_running_loop())

    # Requests read while connecting: bye ends at once; anything else has no phone yet.
    connecting = asyncio.ensure_future(connection.connect())
    held: list = []
    while not connecting.done():
        next_line = asyncio.ensure_future(stdin.lines.get())
        await asyncio.wait({connecting, next_line}, return_when=asyncio.FIRST_COMPLETED)
        if connecting.done():
            # A line read as the connection came up is the first request on it.
            if next_line.done():
                held.append(next_line.result())
            else:
                await _cancel(next_line)
            break
        line = next_line.result()
        if line is None or _is_bye(line, out):
            await _cancel(connecting)
            await _bounded(connection.close())
            return 0
        if line.strip():
            out.write({"id": _request_id(_loads(line)), "error": "bad_request", "text": "the phone is not connected yet"})
    try:
        connecting.result()
    except Exception as e:
        failure = classify(e, "connect", connection.form)
        out.write({"event": "failed", "error": failure.kind, "text": failure.text})
        await _bounded(connection.close())
        return 1
    out.write({"event": "ready"})

    session = Session(connection.channel, out, on_lost=stdin.stop)

    async def answer_requests() -> None:
        while True:
            line = held.pop() if held else await stdin.lines.get()
            if line is None or (line.strip() and not await session.handle_line(line)):
                return

    answering = asyncio.ensure_future(answer_requests())
    closed = asyncio.ensure_future(stdin.closed.wait())
    await asyncio.wait({answering, closed}, return_when=asyncio.FIRST_COMPLETED)
    if not answering.done():
        # stdin closed: what was sent before still goes to the phone, unless the phone no longer
        # answers; the application that closed it is going away.
        with contextlib.suppress(asyncio.TimeoutError):
            await asyncio.wait_for(asyncio.shield(answering), DRAIN_BOUND_SECONDS)
        await _cancel(answering)
    await _cancel(closed)
    await _bounded(session.end())
    await _bounded(connection.close())
    return 1 if session.lost is not None else 0


def _loads(line: bytes) -> Any:
    try:
        return json.loads(line)
    except (ValueError, UnicodeDecodeError):
        return None


def _is_bye(line: bytes, out: Output) -> bool:
    request = _loads(line)
    if isinstance(request, dict) and request.get("op") == "bye" and _request_id(request) is not None:
        out.write({"id": _request_id(request), "ok": True})
        return True
    return False


async def _cancel(task: asyncio.Task) -> None:
    task.cancel()
    with contextlib.suppress(BaseException):
        await task


async def _bounded(closing) -> None:
    with contextlib.suppress(BaseException):
        await asyncio.wait_for(closing, CLOSE_BOUND_SECONDS)


class _OneLine(logging.Formatter):
    """Log records as single lines: a traceback on stderr would reach the application's screen."""

    def format(self, record: logging.LogRecord) -> str:
        record.exc_info = None
        record.exc_text = None
        record.stack_info = None
        return " ".join(super().format(record).split())

    def formatException(self, ei) -> str:
        return ""


def _quiet_errors() -> None:
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(_OneLine("%(levelname)s %(name)s: %(message)s"))
    logging.basicConfig(level=logging.WARNING, handlers=[handler], force=True)
    logging.captureWarnings(True)
    warnings.simplefilter("ignore", ResourceWarning)

    def one_line(kind, value, tb):
        sys.stderr.write(f"internal: {_text(value)}\n")
        sys.stderr.flush()

    sys.excepthook = one_line
    threading.excepthook = lambda args: one_line(args.exc_type, args.exc_value, args.exc_traceback)
    sys.unraisablehook = lambda unraisable: None


def _protocol_stream():
    """The real stdout for the protocol alone; anything else printed goes to stderr."""
    stream = os.fdopen(os.dup(sys.stdout.fileno()), "w", encoding="utf-8", newline="\n")
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    sys.stdout = sys.stderr
    return stream


class _Arguments(argparse.ArgumentParser):
    def error(self, message: str):
        raise Failure("bad_request", message)


def main(argv: Optional[list] = None) -> int:
    _quiet_errors()
    out = Output(_protocol_stream())
    parser = _Arguments(prog="vepra_location.py", add_help=False)
    parser.add_argument("--udid", required=True)
    parser.add_argument("--connect", required=True, choices=CONNECT_FORMS)
    code = 1
    try:
        arguments = parser.parse_args(argv)
        if not arguments.udid.strip():
            # An empty one would let the library pick whichever phone comes first.
            raise Failure("bad_request", "--udid names no phone")
        code = asyncio.run(serve(Connection(arguments.udid, arguments.connect), out))
    except Failure as e:
        out.write({"event": "failed", "error": e.kind, "text": e.text})
    except BaseException as e:
        with contextlib.suppress(Exception):
            out.write({"event": "failed", "error": "internal", "text": _text(e)})
    # Threads of a tunnel that did not close in time must not keep the process.
    with contextlib.suppress(Exception):
        sys.stderr.flush()
    os._exit(code)


if __name__ == "__main__":
    main()
