// What a radio server sends about itself (name, genre, web site) in the real main window, on the
// X display and the null sink of services.sh: it shows as text, whatever markup it carries, and
// only an http or https web site becomes a link that the desktop is asked to open.
#include <QDesktopServices>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>
#include <memory>

#include "mainwindow.h"
#include "streamtext.h"
#include "ui_mainwindow.h"
#include "weblink.h"
#include "../support/freshprofile.h"

// Stands in for the desktop: records what it was asked to open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler() is given this method's name as a string and it is looked up at run time, so
    // it must stay a slot called open that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

namespace {

// The link targets of a rich text, in order.
QStringList hrefsOf(const QString& html)
{
    // Parsing with Qt's own rich text classes finds the links as a label would see them, which a
    // search through the string could miss or invent.
    QTextDocument document;
    document.setHtml(html);
    QStringList hrefs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            // A link with mixed formatting is split into several fragments with the same target:
            // one that is half bold gives two fragments, but a single entry here.
            if (!href.isEmpty() && !hrefs.contains(href))
                hrefs << href;
        }
    }
    return hrefs;
}

// What the label shows, as plain text.
QString shownText(const QLabel* label)
{
    // Plain text is returned untouched, since parsing it as HTML would drop the very markup that
    // should be visible. For other formats an escaped &lt;b&gt; comes back as <b>, so both kinds
    // can be compared with what the server sent.
    if (label->textFormat() == Qt::PlainText)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

}  // namespace

class ServerTextTest : public QObject {
    Q_OBJECT

private slots:
    void headersShowAsTextAndOnlyWebSitesAreLinks_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("genre");
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("plain station") << QByteArray("Jazz FM") << QByteArray("Jazz")
                                       << QByteArray("http://jazz.example/") << QStringList{"http://jazz.example/"};
        QTest::newRow("planted links")
            << QByteArray("<b>Big</b> <img src='file:///etc/passwd'>")
            << QByteArray("<a href='file:///etc/passwd'>Jazz</a>")
            << QByteArray("file:///etc/passwd") << QStringList();
        // The site begins like a web address, but its quote would end the href and start a second
        // link if it were inserted unescaped. The whole string must show as text and give no link
        // at all, not even to its first part.
        QTest::newRow("a quote breaking out of the href")
            << QByteArray("R&B <3") << QByteArray("Soul & R&B")
            << QByteArray("http://x.example/\"><a href=\"file:///etc/passwd\">x")
            << QStringList();
        QTest::newRow("script address") << QByteArray("News") << QByteArray("Talk")
                                        << QByteArray("javascript:alert(1)") << QStringList();
    }
    void headersShowAsTextAndOnlyWebSitesAreLinks()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, genre);
        QFETCH(QByteArray, site);
        QFETCH(QStringList, links);
        const StationHeaders h = parseStationHeaders(
            {"icy-name:" + name, "icy-genre:" + genre, "icy-url:" + site, "icy-br:<i>128</i>"});
        std::unique_ptr<MainWindow> w(new MainWindow());
        // No stream is played: the player's signal is emitted by hand. The checks follow at once
        // without an event loop, so they rely on the labels being updated before emit returns.
        emit w->player->stationInfoChanged(h.radioTitle, h.radioWeb, h.genre, h.bitrate);

        QCOMPARE(shownText(w->ui->lStationNameTxt), QString::fromUtf8(name));
        // The format is checked as well as the text, because a name without markup, such as Jazz
        // FM, would look the same in a rich text label.
        QCOMPARE(w->ui->lStationNameTxt->textFormat(), Qt::PlainText);
        QCOMPARE(shownText(w->ui->lGenreTxt), QString::fromUtf8(genre));
        QCOMPARE(w->ui->lGenreTxt->textFormat(), Qt::PlainText);
        QVERIFY(!w->ui->lGenreTxt->openExternalLinks());
        QCOMPARE(shownText(w->ui->lStationURL), QString::fromUtf8(site));
        QCOMPARE(hrefsOf(w->ui->lStationURL->text()), links);
        // With this off, QLabel emits linkActivated instead of opening the address itself, which
        // leaves the choice to the program.
        QVERIFY(!w->ui->lStationURL->openExternalLinks());
        QCOMPARE(w->ui->lAudioQuality->text(), QString("<i>128</i>"));
        QCOMPARE(w->ui->lAudioQuality->textFormat(), Qt::PlainText);
    }

    void onlyHttpAndHttpsLinksAreOpened()
    {
        OpenedLinks desktop;
        // The refused schemes get a handler too, so a link that was wrongly let through is
        // recorded here instead of reaching the real desktop.
        for (const char* scheme : {"http", "https", "file", "javascript", "smb"})
            QDesktopServices::setUrlHandler(scheme, &desktop, "open");
        std::unique_ptr<MainWindow> w(new MainWindow());
        // Emitting linkActivated takes the place of a click. The last address has an accepted
        // scheme but no host, and it must be refused as well.
        for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "http://ok.example/",
                                 "https://ok.example/s", "http:///nohost"})
            emit w->ui->lStationURL->linkActivated(QString::fromLatin1(link));
        // The handlers are removed before the comparison, because a failing QCOMPARE leaves the
        // function at once and they would stay registered for an object that is gone.
        for (const char* scheme : {"http", "https", "file", "javascript", "smb"})
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(desktop.opened, (QList<QUrl>{QUrl("http://ok.example/"), QUrl("https://ok.example/s")}));
    }
};

int main(int argc, char** argv) { return runInFreshProfile<ServerTextTest>(argc, argv); }
#include "tst_server_text.moc"
