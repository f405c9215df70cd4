#include "src/main/window/app_page.h"

#include "src/main/window/app_scheme.h"

namespace vestrel::host {

bool AppPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String("app");
}

QWebEnginePage *AppPage::createWindow(WebWindowType)
{
    return nullptr;
}

} // namespace vestrel::host
