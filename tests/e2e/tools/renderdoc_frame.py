"""One frame of tessarok in RenderDoc, as a user takes it: the program started through
RenderDoc (ExecuteAndInject), a capture of one frame queued through the target control,
the capture opened and replayed. The frame holds the two passes (36 vertices for 256
instances, then 36 vertices for one), and the swap-chain image the replay presents equals
the frame the program itself presented (TESSAROK_CAPTURE).

Run by renderdoc_frame.sh with Debian's /usr/bin/python3 (the module is built for it):
    renderdoc_frame.py TESSAROK EFFECTS_DIR WORK_DIR
The program runs until the capture has arrived, then its window is closed as a user would
close it (its frame count is only a hang guard). Every wait is bounded; the program is
killed if it outlives them, and its pid is in WORK_DIR/app.pid for the caller's cleanup.
"""
import os
import signal
import subprocess
import sys
import time

import renderdoc as rd

CAPTURED_FRAME = 2
HANG_GUARD_FRAMES = 1000  # TESSAROK_FRAMES: the program ends itself after these at the latest
EXPECTED_DRAWS = [(36, 256), (36, 1)]  # (vertices, instances) of the geometry and lighting passes
SECONDS = 60  # for the capture to arrive, and again for the program to end
program_pid = None


def stop_program():
    global program_pid
    if program_pid:
        try:
            os.kill(program_pid, signal.SIGKILL)
            os.waitpid(program_pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        program_pid = None


def fail(message):
    stop_program()
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(result, what):
    if not result.OK():
        fail("%s: %s" % (what, result.Message()))


def launch(tessarok, effects, work):
    """Starts tessarok under RenderDoc with its stdout and stderr in files of WORK_DIR."""
    env = os.environ
    env.pop("TESSAROK_HEADLESS", None)  # RenderDoc's frames end at the swap chain's present
    env["TESSAROK_FRAMES"] = str(HANG_GUARD_FRAMES)
    env["TESSAROK_CAPTURE"] = os.path.join(work, "frame%d.png")
    saved = [os.dup(1), os.dup(2)]
    for fd, name in ((1, "app.stdout"), (2, "app.stderr")):
        target = os.open(os.path.join(work, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(target, fd)
        os.close(target)
    try:
        result = rd.ExecuteAndInject(tessarok, effects, "", [], os.path.join(work, "capture"),
                                     rd.GetDefaultCaptureOptions(), False)
    finally:
        for fd, copy in zip((1, 2), saved):
            os.dup2(copy, fd)
            os.close(copy)
    check(result.result, "ExecuteAndInject")
    return result.ident


def capture_frame(ident, work):
    """Queues the capture and returns the path of the capture file once it is written."""
    global program_pid
    target = rd.CreateTargetControl("", ident, "tessarok end-to-end test", True)
    if target is None:
        fail("no target control connection to the program")
    program_pid = target.GetPID()
    with open(os.path.join(work, "app.pid"), "w") as pid_file:
        pid_file.write("%d\n" % program_pid)
    target.QueueCapture(CAPTURED_FRAME, 1)
    path = None
    deadline = time.monotonic() + SECONDS
    while path is None and time.monotonic() < deadline:
        message = target.ReceiveMessage(None)
        if message.type == rd.TargetControlMessageType.NewCapture:
            if message.newCapture.frameNumber != CAPTURED_FRAME:
                fail("RenderDoc captured frame %d, not %d" % (message.newCapture.frameNumber, CAPTURED_FRAME))
            path = message.newCapture.path
        elif message.type == rd.TargetControlMessageType.Disconnected:
            break
    target.Shutdown()
    if path is None:
        fail("no capture of frame %d arrived" % CAPTURED_FRAME)
    return path


def close_window(tools_dir):
    """Sends the window the window manager's close request, as its close button would."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^tessarok$"],
                           capture_output=True, text=True, timeout=SECONDS).stdout.split()
    if not found:
        fail("no visible window named tessarok")
    subprocess.run([os.path.join(tools_dir, "x11_close_window"), found[0]], check=True, timeout=SECONDS)


def wait_for_exit():
    """Waits for the program to end after the close request. RenderDoc reaps the process it
    launched, so its exit code is not to be had here; the caller checks what it left."""
    global program_pid
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % program_pid) as stat:
                ended = stat.read().rsplit(")", 1)[1].split()[0] == "Z"
        except FileNotFoundError:
            ended = True
        if ended:
            program_pid = None
            return
        time.sleep(0.05)
    fail("tessarok is still running %d s after its window was closed" % SECONDS)


def actions_in_order(actions):
    for action in actions:
        yield action
        yield from actions_in_order(action.children)


def presented_rgb(controller):
    """Checks the frame's draws and returns the replayed swap-chain image as RGB bytes."""
    actions = list(actions_in_order(controller.GetRootActions()))
    draws = [(a.numIndices, a.numInstances) for a in actions if a.flags & rd.ActionFlags.Drawcall]
    if draws != EXPECTED_DRAWS:
        fail("the captured frame's draws are %s, not %s" % (draws, EXPECTED_DRAWS))
    presents = [a for a in actions if a.flags & rd.ActionFlags.Present]
    if len(presents) != 1:
        fail("the captured frame holds %d presents, not one" % len(presents))
    image = presents[0].copyDestination
    texture = next(t for t in controller.GetTextures() if t.resourceId == image)
    if (texture.width, texture.height) != (1280, 720):
        fail("the presented image is %d x %d" % (texture.width, texture.height))
    if (texture.format.compCount, texture.format.compByteWidth) != (4, 1):
        fail("the presented image's format is %s" % texture.format.Name())
    controller.SetFrameEvent(presents[0].eventId, True)
    # SaveTexture crashes on lavapipe (RenderDoc 1.24); GetTextureData returns the bytes.
    pixels = controller.GetTextureData(image, rd.Subresource(0, 0, 0))
    red, blue = (2, 0) if texture.format.BGRAOrder() else (0, 2)
    rgb = bytearray(len(pixels) // 4 * 3)
    rgb[0::3] = pixels[red::4]
    rgb[1::3] = pixels[1::4]
    rgb[2::3] = pixels[blue::4]
    return bytes(rgb)


def replay(path):
    rd.InitialiseReplay(rd.GlobalEnvironment(), [])
    capture = rd.OpenCaptureFile()
    controller = None
    try:
        check(capture.OpenFile(path, "", None), "opening " + path)
        if capture.LocalReplaySupport() != rd.ReplaySupport.Supported:
            fail("RenderDoc cannot replay the capture here")
        result, controller = capture.OpenCapture(rd.ReplayOptions(), None)
        check(result, "replaying " + path)
        return presented_rgb(controller)
    finally:
        if controller:
            controller.Shutdown()
        capture.Shutdown()
        rd.ShutdownReplay()


def main():
    tessarok, effects, work = sys.argv[1:4]
    path = capture_frame(launch(tessarok, effects, work), work)
    close_window(os.path.dirname(tessarok))
    wait_for_exit()
    replayed = replay(path)
    presented_png = os.path.join(work, "frame%d.png" % CAPTURED_FRAME)
    presented = subprocess.run(["convert", presented_png, "-depth", "8", "rgb:-"], check=True,
                               capture_output=True, timeout=SECONDS).stdout
    if len(replayed) != len(presented):
        fail("the replayed image has %d bytes of RGB, the presented one %d" % (len(replayed), len(presented)))
    if replayed != presented:
        differing = sum(replayed[i:i + 3] != presented[i:i + 3] for i in range(0, len(presented), 3))
        fail("the replayed frame %d differs from the presented one in %d pixels" % (CAPTURED_FRAME, differing))
    print("renderdoc_frame: frame %d captured, its two passes found, its replay equal to the presented frame"
          % CAPTURED_FRAME, file=sys.stderr)


def on_termination(signum, frame):
    fail("ended by signal %d" % signum)


signal.signal(signal.SIGTERM, on_termination)
try:
    main()
finally:
    stop_program()
