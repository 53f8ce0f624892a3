"""What the AppImage tests serve: a page that reports what the bridge answers,
and a release published with the release tool."""
from __future__ import annotations

import json
import subprocess
from pathlib import Path

from support.pages import LOADED_SCRIPT
from support.updates import MANIFEST_PATH

SOURCE_DIR = Path(__file__).resolve().parents[3]
REPORT_PATH = "/__report"
PROBE_PATH = "/__probe"
# The page's colour, which a screenshot of a shown page is mostly made of.
PAGE_COLOUR = (0x22, 0xAA, 0x66)

COMMANDS = {
    "plugin:app|version": {},
    "plugin:app|bundle_type": {},
    # The working directory the page's path commands resolve against.
    "plugin:path|resolve": {"paths": ["."]},
}


def reporting_page(probe_url: str | None = None) -> bytes:
    """Asks the bridge the commands above once the page has loaded (and, with
    probe_url, fetches it through WebKit's network process), and posts the
    answers to the page server."""
    probe = "" if probe_url is None else f"""
  try {{ const r = await fetch({json.dumps(probe_url)}, {{cache: 'no-store'}}); answers.probe = {{ok: await r.text()}}; }}
  catch (reason) {{ answers.probe = {{err: String(reason)}}; }}"""
    colour = "#%02x%02x%02x" % PAGE_COLOUR
    return ("<!doctype html><html><head><meta charset='utf-8'><title>AppImage</title>" + LOADED_SCRIPT + """<script>
addEventListener('load', async () => {
  const answers = {};
  for (const [command, args] of Object.entries(""" + json.dumps(COMMANDS) + """)) {
    try { answers[command] = {ok: await window.__SHELL_INTERNALS__.invoke(command, args)}; }
    catch (reason) { answers[command] = {err: String(reason)}; }
  }""" + probe + """
  fetch('""" + REPORT_PATH + """', {method: 'POST', body: JSON.stringify(answers)});
});
</script></head><body style="background: """ + colour + """; margin: 0">
<h1 style="color: white; font: 48px sans-serif">AppImage</h1></body></html>""").encode()


def publish_release(release_server, settings, work: Path, artifact: Path, version: str) -> None:
    """Signs `artifact` and writes its manifest with tools/release/make-release,
    as a deployment publishes a release, and serves both."""
    subprocess.run([str(SOURCE_DIR / "tools" / "release" / "make-release"), "--artifact", str(artifact),
                    "--version", version, "--secret-key", str(settings.release.secret_key),
                    "--base-url", release_server.url(f"/releases/{version}"), "--output-dir", str(work)],
                   check=True, timeout=120, stdin=subprocess.DEVNULL, capture_output=True)
    release_server.add(f"/releases/{version}/{artifact.name}", artifact.read_bytes(),
                       content_type="application/octet-stream")
    release_server.add(MANIFEST_PATH, (work / "latest.json").read_bytes(), content_type="application/json")
