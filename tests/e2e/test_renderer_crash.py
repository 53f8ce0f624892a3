"""A web process that ends (as a renderer crash ends it) while the window
shows the product: the page loads again and the bridge answers; after three
ends within a minute the shell shows its own page, whose button brings the
product back. WebDriver's session ends with the web process, so the program
runs on its own and the page reports to the page server."""
import os
import signal
import time

from Xlib import X

from conftest import EXIT_TIMEOUT, START_TIMEOUT
from support.bridge import bridge_page, wait_until
from support.processes import children_named
from support.xwindows import x_tool

# A red page that, once loaded, asks the bridge for the version and reports
# the answer.
PRODUCT = bridge_page("<h1>product</h1>", head="""<style>html, body { background: rgb(255, 0, 0) }</style>
<script>
addEventListener('load', async () => {
  const answer = await probe.settle(__SHELL_INTERNALS__.invoke('plugin:app|version'))
  navigator.sendBeacon('/__answer?' + encodeURIComponent(JSON.stringify(answer)))
})
</script>""")

ANSWER = "%7B%22ok%22%3A%221.27.1%22%7D"  # {"ok":"1.27.1"}


def kill_web_processes(shell_pid):
    """SIGKILL to every web process of the shell; answers how many there were."""
    pids = children_named(shell_pid, "WebKitWebProcess")
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    return len(pids)


def centre_is_red(xwindows, window_id):
    window = xwindows.connection.create_resource_object("window", window_id)
    geometry = window.get_geometry()
    image = window.get_image(geometry.width // 2, geometry.height // 2, 1, 1, X.ZPixmap, 0xFFFFFFFF)
    blue, green, red = image.data[0], image.data[1], image.data[2]
    return red > 200 and green < 60 and blue < 60


def test_a_killed_web_process_reloads_the_page_and_the_third_shows_the_shells_page(
        window_manager, start_shell, page_server, xvfb, xwindows):
    page_server.add("/", PRODUCT)
    shell = start_shell()
    page_server.wait_for("/__answer", START_TIMEOUT, query=ANSWER)
    wait_until(lambda: centre_is_red(xwindows, shell.window), START_TIMEOUT, "the product's page on screen")

    # The first two ends: the page comes back each time and invoke answers.
    for loads in (2, 3):
        assert kill_web_processes(shell.program.pid) > 0
        page_server.wait_loaded("/", START_TIMEOUT, count=loads)
        page_server.wait_for("/__answer", START_TIMEOUT, count=loads, query=ANSWER)

    # The third within a minute: the shell's own page, not the product.
    wait_until(lambda: centre_is_red(xwindows, shell.window), START_TIMEOUT, "the product's page on screen")
    assert kill_web_processes(shell.program.pid) > 0
    wait_until(lambda: not centre_is_red(xwindows, shell.window), START_TIMEOUT, "the shell's page on screen")
    time.sleep(1)  # time for a wrong reload to start
    assert len(page_server.requests_for("/")) == 3
    assert shell.program.running()

    # Its button (focused on load) tries again.
    x_tool(xvfb, "xdotool", "windowactivate", "--sync", str(shell.window))
    x_tool(xvfb, "xdotool", "key", "Return")
    page_server.wait_loaded("/", START_TIMEOUT, count=4)
    page_server.wait_for("/__answer", START_TIMEOUT, count=4, query=ANSWER)
    wait_until(lambda: centre_is_red(xwindows, shell.window), START_TIMEOUT, "the product's page back on screen")

    assert xwindows.close_program(shell.window, shell.program, EXIT_TIMEOUT) == 0
