"""The bundled demo front end (demo/), which uses the page-side module (api/),
in the real shell: its cards fill with what the shell answers through the
module."""
from pathlib import Path

from support.bridge import run, wait_until
from test_api_module import serve_api

DEMO = Path(__file__).resolve().parents[2] / "demo"
TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css"}


def test_the_demo_fills_its_cards_through_the_module(automation, page_server, settings):
    serve_api(page_server)
    for path in DEMO.iterdir():
        page_server.add("/" if path.name == "index.html" else "/" + path.name, path.read_bytes(),
                        content_type=TYPES[path.suffix])
    session = automation()
    driver = session.driver
    driver.get(settings.page_url)

    def text(selector):
        return run(driver, f"const e = document.querySelector({selector!r}); return e ? e.textContent : null")

    def rows(card):
        return run(driver, f"""return Object.fromEntries([...document.querySelectorAll('#{card} dt')]
            .map((dt) => [dt.textContent, dt.nextElementSibling.textContent]))""")

    wait_until(lambda: text("[data-command='plugin:app|name']") == '"Ostrel"', what="the showcases")
    info = wait_until(lambda: (r := rows("app-info")).get("Its size after closing", "").startswith("refused") and r,
                      what="the app and image rows")
    assert info["Framework version"] == '"2.10.3"'
    assert info["join(a, ../b, c/)"] == '"b/c"'
    assert info["extname(/x/file)"] == "refused: path does not have an extension"
    assert info["Its size"] == '{"height":2,"width":2}'
    assert info["Closed"] == "null"
    assert info["Its size after closing"].startswith("refused: The resource id ")
    state = wait_until(lambda: (r := rows("window-state")).get("Title", "–") != "–" and r, what="the window state")
    assert state["Windows"] == '["main"]'
    assert "px" in state["Inner size"]

    # A button of the bridge card: a command the page is not granted.
    run(driver, """[...document.querySelectorAll('#bridge-demo button')]
        .find((b) => b.textContent.startsWith('Set the title')).click()""")
    wait_until(lambda: "refused" in (text("#bridge-answer") or ""), what="the refusal")
    assert text("#bridge-answer") == "plugin:window|set_title refused: Command plugin:window|set_title not allowed by ACL"
