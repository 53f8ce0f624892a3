"""Images the page makes, and closing them through the resources group."""
from support.commands import invoke, open_shell

PIXELS = list(range(16))  # 2 × 2 RGBA pixels


def test_new_size_close_then_invalid(automation, page_server, settings):
    driver = open_shell(automation, page_server, settings)
    made = invoke(driver, "plugin:image|new", {"rgba": PIXELS, "width": 2, "height": 2})
    rid = made["ok"]
    assert isinstance(rid, int) and 0 <= rid < 2 ** 32
    assert invoke(driver, "plugin:image|size", {"rid": rid}) == {"ok": {"width": 2, "height": 2}}
    assert invoke(driver, "plugin:image|rgba", {"rid": rid}) == {"ok": PIXELS}

    assert invoke(driver, "plugin:resources|close", {"rid": rid}) == {"ok": None}
    invalid = {"err": f"The resource id {rid} is invalid."}
    assert invoke(driver, "plugin:image|size", {"rid": rid}) == invalid
    assert invoke(driver, "plugin:resources|close", {"rid": rid}) == invalid


def test_image_failures(automation, page_server, settings):
    driver = open_shell(automation, page_server, settings)
    assert invoke(driver, "plugin:image|new", {"rgba": PIXELS[:15], "width": 2, "height": 2}) == {
        "err": "The length of the `rgba` argument (15) isn't divisible by 4, making it impossible to interpret "
               "as 32bpp RGBA pixels."}
    assert invoke(driver, "plugin:image|new", {"rgba": PIXELS, "width": 3, "height": 2}) == {
        "err": "The specified dimensions (3x2) don't match the number of pixels supplied by the `rgba` argument "
               "(4). For those dimensions, the expected pixel count is 6."}
    for command in ("from_bytes", "from_path"):
        assert invoke(driver, f"plugin:image|{command}", {"bytes": [1], "path": "/x.png"}) == {
            "err": f"{command} is only supported if the `image-ico` or `image-png` build features are enabled"}
    assert invoke(driver, "plugin:image|size", {}) == {
        "err": "invalid args `rid` for command `size`: command size missing required key rid"}
