#include "src/main/window/app_page.h"

#include "src/main/link_rule.h"
#include "src/main/url_opener.h"
#include "src/main/window/app_scheme.h"

namespace vestrel::host {

namespace {

// The window the page asks for when it opens a link in a new browsing context (its fall-back
// when `open_url` refused): never shown, it hands the first web address it is sent to to the
// default browser under the rule of `open_url`, then goes.
class LinkHandOff final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // A new window may start blank before it is sent to its address.
        if (url.toString() == QLatin1String("about:blank"))
            return true;
        // Written out by the URL parser: the scheme in lower case, controls percent-encoded.
        const std::string link = url.toString(QUrl::FullyEncoded).toStdString();
        if (isAcceptableLink(link))
            openWithOpener(defaultUrlOpener(), link);
        deleteLater();
        return false;
    }
};

} // namespace

bool AppPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    return url.scheme() == QLatin1String(kAppScheme) && url.host() == QLatin1String("app");
}

QWebEnginePage *AppPage::createWindow(WebWindowType)
{
    return new LinkHandOff(profile(), this);
}

} // namespace vestrel::host
