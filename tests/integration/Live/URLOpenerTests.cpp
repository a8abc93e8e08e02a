/*
 * Checks that the Qt URL opener passes only well-formed https addresses to the desktop's URL
 * handling. QDesktopServices handlers for four schemes are pointed at an in-process catcher, so
 * any address the opener lets through is recorded rather than reaching a browser. One https
 * address must succeed, seven others must fail, and exactly one URL must arrive.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include "Linux/Qt/QtURLOpener.h"
#include "doubles/Logging/ScopedLogCapture.h"

using namespace tandrel;

namespace {

// Receives what QDesktopServices would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL QDesktopServices delivers, in arrival order; the test expects exactly one.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace

TEST(QtURLOpener, OpensOnlyHttpsAddresses) {
    int argc = 1;
    char name[] = "url_opener_tests";
    char* argv[] = {name, nullptr};
    // QDesktopServices needs a Qt application object, and it must outlive the opener and the
    // handlers registered below.
    QGuiApplication application(argc, argv);
    tandrel::testing::ScopedLogCapture capture;
    UrlCatcher catcher;
    // The slot is found by its name "open" through Qt's meta-object system, which is why
    // UrlCatcher needs Q_OBJECT and the moc include at the end.
    for (const char* scheme : {"https", "http", "file", "javascript"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    platform::QtURLOpener opener;
    EXPECT_TRUE(opener.openInBrowser("https://auth.openai.com/oauth/authorize?state=a%20b"));
    for (const char* refused : {"http://auth.example.com/", "file:///etc/passwd", "javascript:alert(1)",
                                "https:///no-host", "not a url", "", "-https://x"}) {
        EXPECT_FALSE(opener.openInBrowser(refused)) << refused;
    }
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].host(), "auth.openai.com");
    // Unregisters the handlers so the catcher, about to be destroyed, is not left registered for
    // later tests in the process.
    for (const char* scheme : {"https", "http", "file", "javascript"}) QDesktopServices::unsetUrlHandler(scheme);
}

#include "URLOpenerTests.moc"
