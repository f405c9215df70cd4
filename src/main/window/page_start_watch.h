#pragma once

class QWebEnginePage;

namespace vestrel::host {

// Until the page has loaded once, a page that cannot load or whose page process ends ends the
// program with the start-up failure text on standard error and exit code 1: a window that can
// never show anything must not stay open in silence. Later, a page process that ends is started
// again by reloading the page.
void watchPageStart(QWebEnginePage *page);

} // namespace vestrel::host
