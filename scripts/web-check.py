"""Opens the browser's demonstration in headless Chromium and checks it through the DevTools
protocol: the page reports a WebGL 2 context, has taken the shaders and a face of the
environment out of pack.zip, draws its first frame in time, draws the solid the desktop ES
rendition draws at the same moment (the canvas compared with that rendition's picture), key
presses change the solid (3, + and -), and q stops the loop and says so on the page.

Usage: web-check.py URL REFERENCE.png CANVAS.png [--first-frame-limit MS] [--page PAGE.png]
  URL        the served page, with ?solid=0&time=S of the reference picture
  REFERENCE  the desktop rendition's picture of that moment (vitrel-demo --gl es --headless)
  CANVAS     where the picture of the canvas is written
  PAGE       where a picture of the whole page (800 by 800) is written, after the first frame

Only Python's standard library: a small websocket client and a small PNG reader. Exits 0 when
every check passes, 1 otherwise, after one line per check.
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

CANVAS_SIZE = 500
# The largest mean difference per channel (0 to 255) at which the canvas counts as the
# reference's picture: two rasterisers (SwiftShader in the browser, llvmpipe on the desktop)
# differ along edges and in the glint, not over the solid.
MEAN_DIFFERENCE_LIMIT = 4.0


class WebSocket:
    """A websocket client of the one kind DevTools needs: text frames, no extensions."""

    def __init__(self, url):
        assert url.startswith("ws://")
        host_port, path = url[5:].split("/", 1)
        host, port = host_port.split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET /{path} HTTP/1.1\r\nHost: {host_port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        response = b""
        while b"\r\n\r\n" not in response:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the browser closed the websocket handshake")
            response += chunk
        if b" 101 " not in response.split(b"\r\n", 1)[0]:
            raise ConnectionError("websocket refused: " + response.split(b"\r\n", 1)[0].decode())
        self.buffer = response.split(b"\r\n\r\n", 1)[1]

    def send(self, text):
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("the browser closed the websocket")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            message += payload
            if first & 0x80:
                return message.decode()


class DevTools:
    """One page target of the browser, spoken to in DevTools protocol commands."""

    def __init__(self, ws_url):
        self.ws = WebSocket(ws_url)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")

    def state(self):
        text = self.evaluate("JSON.stringify(window.vitrel || null)")
        return json.loads(text) if text else None

    def wait_for(self, predicate, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            state = self.state()
            if state and (predicate(state) or state.get("failed")):
                return state
            time.sleep(0.05)
        return self.state()

    def canvas_png(self):
        clip = {"x": 0, "y": 0, "width": CANVAS_SIZE, "height": CANVAS_SIZE, "scale": 1}
        result = self.call("Page.captureScreenshot", format="png", clip=clip)
        return base64.b64decode(result["data"])

    def press(self, key, code, key_code):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                      windowsVirtualKeyCode=key_code, text=key if kind == "keyDown" else "")


def read_png(data):
    """Returns (width, height, rows of RGB bytes) of an 8-bit RGB or RGBA PNG, not interlaced."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "an unexpected PNG format"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 0xFF
        previous = line
        rgb = bytearray()
        for x in range(width):
            rgb += line[x * channels:x * channels + 3]
        rows.append(bytes(rgb))
    return width, height, rows


def difference(png_a, png_b):
    """Returns the mean and the largest difference per channel of two pictures of one size."""
    wa, ha, a = read_png(png_a)
    wb, hb, b = read_png(png_b)
    assert (wa, ha) == (wb, hb), f"sizes differ: {wa}x{ha} and {wb}x{hb}"
    total, largest = 0, 0
    for row_a, row_b in zip(a, b):
        for x, y in zip(row_a, row_b):
            d = x - y if x > y else y - x
            total += d
            if d > largest:
                largest = d
    return total / (wa * ha * 3), largest


def start_browser(profile):
    """Starts headless Chromium with DevTools on a port of its choosing on 127.0.0.1; returns
    the process and the port."""
    command = [shutil.which("chromium") or "chromium", "--headless=new",
               "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
               "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
               f"--user-data-dir={profile}", "--window-size=800,800",
               "--no-first-run", "--no-default-browser-check", "about:blank"]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    for _ in range(300):
        if os.path.exists(port_file):
            with open(port_file) as f:
                lines = f.read().split()
            if lines:
                return browser, int(lines[0])
        time.sleep(0.1)
    browser.kill()
    raise RuntimeError("Chromium did not open its DevTools port")


def page_target(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as response:
        targets = json.load(response)
    return next(t["webSocketDebuggerUrl"] for t in targets if t.get("type") == "page")


def run_checks(tools, url, reference_path, canvas_path, first_frame_limit, page_path):
    results = []

    def check(name, passed, detail=""):
        results.append(passed)
        print(f"{'PASS' if passed else 'FAIL'}: {name}{': ' + detail if detail else ''}")

    tools.call("Page.enable")
    tools.call("Page.navigate", url=url)
    state = tools.wait_for(lambda s: s.get("firstFrameMs") is not None, 30)
    if not state or state.get("failed"):
        check("the page starts", False, (state or {}).get("failed") or "no state")
        print("\n".join((state or {}).get("lines", [])))
        return False
    lines = state["lines"]
    version = next((l for l in lines if l.startswith("GL_VERSION: ")), "")
    check("the page reports a WebGL 2 context", "WebGL 2" in version, version)
    for name in ("vitrel-5-es.vsh", "vitrel-5-es.fsh", "../../Textures/Cubemaps/cm_left.tga"):
        given = next((l for l in lines if l.startswith(f"pack.zip gave {name} ")), "")
        check(f"{name} came out of pack.zip", bool(given), given)
    check("the environment cube map was built",
          not any(l.startswith("No environment cube map") for l in lines))
    first = state["firstFrameMs"]
    check(f"first frame within {first_frame_limit} ms of loading", first <= first_frame_limit,
          f"{first:.0f} ms")

    canvas = tools.canvas_png()
    with open(canvas_path, "wb") as f:
        f.write(canvas)
    if page_path:
        page = tools.call("Page.captureScreenshot", format="png")
        with open(page_path, "wb") as f:
            f.write(base64.b64decode(page["data"]))
    with open(reference_path, "rb") as f:
        reference = f.read()
    mean, largest = difference(canvas, reference)
    check("the canvas shows the desktop ES rendition's teapot", mean <= MEAN_DIFFERENCE_LIMIT,
          f"mean difference {mean:.2f}, largest {largest} (of 255)")

    tools.call("Runtime.evaluate", expression="document.getElementById('canvas').focus()")
    tools.press("3", "Digit3", 51)
    state = tools.wait_for(lambda s: "Solid 3." in s["lines"], 10)
    time.sleep(0.2)  # a frame or two of the new solid
    changed_mean, _ = difference(tools.canvas_png(), canvas)
    check("key 3 chooses the cone", "Solid 3." in state["lines"] and changed_mean > 1.0,
          f"the canvas changed by {changed_mean:.2f} on average")

    tools.press("+", "Equal", 187)
    state = tools.wait_for(lambda s: s["lines"][-1] == "Solid 4.", 10)
    tools.press("-", "Minus", 189)
    state = tools.wait_for(lambda s: s["lines"][-2:] == ["Solid 4.", "Solid 3."], 10)
    check("+ and - choose the next solid and the one before", state["lines"][-2:] ==
          ["Solid 4.", "Solid 3."], ", ".join(state["lines"][-2:]))

    tools.press("q", "KeyQ", 81)
    state = tools.wait_for(lambda s: s.get("stopped"), 10)
    shown = tools.evaluate("document.getElementById('state').textContent") or ""
    check("q stops the loop and the page says so", bool(state.get("stopped")) and
          "stopped" in shown, shown)
    print(f"Web: first frame {first:.0f} ms after loading; canvas against the desktop: mean "
          f"{mean:.2f}, largest {largest}")
    return all(results)


def main(argv):
    url, reference_path, canvas_path = argv[1:4]
    first_frame_limit = 2000
    if "--first-frame-limit" in argv:
        first_frame_limit = float(argv[argv.index("--first-frame-limit") + 1])
    page_path = argv[argv.index("--page") + 1] if "--page" in argv else None
    profile = tempfile.mkdtemp(prefix="vitrel-chromium-")
    browser = None
    try:
        browser, port = start_browser(profile)
        tools = DevTools(page_target(port))
        passed = run_checks(tools, url, reference_path, canvas_path, first_frame_limit,
                            page_path)
    finally:
        if browser:
            browser.terminate()
            try:
                browser.wait(10)
            except subprocess.TimeoutExpired:
                browser.kill()
        shutil.rmtree(profile, ignore_errors=True)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
