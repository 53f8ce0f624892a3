"""Driving the shell from a page project's tests, as the README shows: the
capabilities, and a WebDriver screenshot."""
from selenium.webdriver.common.by import By

from support import png
from support.pages import page


def test_a_webdriver_screenshot_shows_the_page_with_compositing_on(automation, page_server, settings):
    # WebKit answers a screenshot after its next repaint; with compositing
    # off (WEBKIT_DISABLE_COMPOSITING_MODE=1, as the other tests run) a page
    # that does not repaint makes it wait forever. With compositing on it
    # answers at once.
    page_server.add("/", page("<p id='shot'>shot</p>",
                              head="<style>html, body { background: rgb(200, 30, 40); margin: 0 }</style>"))
    session = automation(env={"WEBKIT_DISABLE_COMPOSITING_MODE": None})
    driver = session.driver
    driver.get(settings.page_url)
    assert driver.find_element(By.ID, "shot").text == "shot"
    shot = png.decode(driver.get_screenshot_as_png())
    width, height, _ = shot
    assert width > 100 and height > 100
    assert png.pixel(shot, width - 10, height - 10) == (200, 30, 40)
