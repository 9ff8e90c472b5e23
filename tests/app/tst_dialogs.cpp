// The small dialogs on their own, on the X display of services.sh: what the user's keys, clicks and drags do to
// them and what their exec() reports.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "aboutdialog.h"
#include "connectionprogress.h"
#include "delconfirmdialogcl.h"
#include "ui_aboutdialog.h"
#include "ui_connectionprogress.h"
#include "ui_delconfirmdialogcl.h"

namespace {

// Runs fn as soon as the dialog's exec() has started, and returns exec()'s result.
int execWith(QDialog& dialog, const std::function<void()>& fn)
{
    // The zero timer fires only once an event loop runs, and that is the one inside exec(). The
    // function passed in has to bring the dialog to an end, or exec() does not return.
    QTimer::singleShot(0, &dialog, fn);
    return dialog.exec();
}

// The event is delivered directly and handled before the call returns. `button` is the one that
// caused the event and `held` are those down after it. The global position is worked out at the
// time of sending, so it follows a window that has moved.
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at the widget's middle with the given button and drags 40 px right and 30 px down.
void dragBy(QWidget* target, Qt::MouseButton button)
{
    const QPoint start = target->rect().center();
    sendMouse(target, QEvent::MouseButtonPress, start, button, button);
    // A move is caused by no button, so a dialog can tell a drag with the left button from one
    // with the right only by the buttons held.
    sendMouse(target, QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, button);
    sendMouse(target, QEvent::MouseButtonRelease, start + QPoint(40, 30), button, Qt::NoButton);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void connectionDialogHasNoFrameAndFollowsProgress()
    {
        ConnectionProgress dialog("Test Radio", nullptr);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(dialog.ui->lRadioTitle->text(), QString("Test Radio"));
        QCOMPARE(dialog.ui->lConnectBar->value(), 25);
        dialog.setURL("http://127.0.0.1:18000/test.mp3");
        dialog.setRadioTitle("Other Radio");
        QCOMPARE(dialog.ui->lURL->text(), QString("http://127.0.0.1:18000/test.mp3"));
        QCOMPARE(dialog.ui->lRadioTitle->text(), QString("Other Radio"));
        // Compared with the bar's own maximum, so the check does not depend on the range chosen in
        // the form.
        dialog.OnConnectionProgressUpdate(1000);
        QCOMPARE(dialog.ui->lConnectBar->value(), dialog.ui->lConnectBar->maximum());
    }

    // The results tell the caller how the attempt ended: 0 for cancelled, 1 for established and 3
    // for failed. The first two close the dialog, while a failure leaves it open.
    void connectionDialogResults()
    {
        ConnectionProgress cancelled("Test Radio", nullptr);
        QCOMPARE(execWith(cancelled, [&] { QTest::mouseClick(cancelled.ui->pbCancel, Qt::LeftButton); }), 0);

        ConnectionProgress established("Test Radio", nullptr);
        QCOMPARE(execWith(established, [&] { established.OnConnectionEstablished(); }), 1);

        ConnectionProgress failed("Test Radio", nullptr);
        // Noted while exec() is running, because the dialog is hidden by the time it returns.
        bool stillOpen = false;
        execWith(failed, [&] {
            failed.OnConnectionFailed();
            stillOpen = failed.isVisible();
            // Read before reject(), which sets the result to 0; for the same reason the value
            // returned by exec() is not checked here.
            QCOMPARE(failed.result(), 3);
            failed.reject();
        });
        QVERIFY(stillOpen);
    }

    void longTitleKeepsCancelInView()
    {
        ConnectionProgress dialog("Test Radio", nullptr);
        dialog.setRadioTitle(QString("A very long station title that wraps ").repeated(4));
        dialog.setURL("http://127.0.0.1:18000/a/rather/long/path/to/the/stream.mp3");
        dialog.show();
        // The sizes compared below are settled only once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* panel = dialog.ui->fConnectionFrame;
        // The button's rectangle is converted to the panel's coordinates, since the button may sit
        // inside nested widgets.
        const QRect cancel(dialog.ui->pbCancel->mapTo(panel, QPoint(0, 0)), dialog.ui->pbCancel->size());
        QVERIFY2(panel->contentsRect().contains(cancel), "the Cancel button is cut off");
        QLabel* title = dialog.ui->lRadioTitle;
        // heightForWidth() gives the height the wrapped text needs at the label's present width; a
        // smaller label would hide its last lines.
        QVERIFY2(title->height() >= title->heightForWidth(title->width()), "the title is cut off");
    }

    void deleteConfirmationKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        // 1 and 0 are the values of QDialog::Accepted and QDialog::Rejected.
        QTest::newRow("Enter confirms") << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0;
    }

    void deleteConfirmationKeys()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        DelConfirmDialogCL dialog(nullptr);
        dialog.setItemTitle("Jazz Radio");
        QCOMPARE(dialog.ui->lItemTitle->text(), QString("Jazz Radio"));
        QCOMPARE(execWith(dialog, [&] { QTest::keyClick(&dialog, Qt::Key(key)); }), result);
    }

    void deleteConfirmationButtons()
    {
        DelConfirmDialogCL ok(nullptr);
        QCOMPARE(execWith(ok, [&] { QTest::mouseClick(ok.ui->pbOk, Qt::LeftButton); }), 1);
        DelConfirmDialogCL cancel(nullptr);
        QCOMPARE(execWith(cancel, [&] { QTest::mouseClick(cancel.ui->pbCancel, Qt::LeftButton); }), 0);
        // Closing the window has to count as a refusal, so that nothing is deleted without a clear
        // yes.
        DelConfirmDialogCL closed(nullptr);
        QCOMPARE(execWith(closed, [&] { closed.close(); }), 0);
    }

    void deleteConfirmationDragsWithTheLeftButtonOnly()
    {
        DelConfirmDialogCL dialog(nullptr);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Read back after the window is shown, because a window manager may place it elsewhere
        // than asked.
        const QPoint before = dialog.frameGeometry().topLeft();
        // The right button goes first, so the position is still the starting one when the left
        // drag is measured against it.
        dragBy(dialog.ui->lItemTitle, Qt::RightButton);
        QCOMPARE(dialog.frameGeometry().topLeft(), before);
        dragBy(dialog.ui->wDelConfirmWidget, Qt::LeftButton);
        QCOMPARE(dialog.frameGeometry().topLeft(), before + QPoint(40, 30));
    }

    void aboutShowsTheVersionAndCloses()
    {
        AboutDialog about(nullptr, "http://127.0.0.1:19399/");
        QCOMPARE(about.ui->lVersion->text(), QString("Sonetra v.2.0.5"));
        QVERIFY(about.ui->label_2->openExternalLinks());
        QVERIFY(about.ui->label_2->text().contains("href=\""));
        QCOMPARE(about.ui->label_3->text(), QString("Recording through lame; built with Qt"));
        // OK gives 0 here, unlike in the delete confirmation: there is nothing to accept.
        QCOMPARE(execWith(about, [&] { QTest::mouseClick(about.ui->bOk, Qt::LeftButton); }), 0);
        QVERIFY(!about.isVisible());
    }

    // The credits name the libraries the player really uses, and no other.
    void aboutCreditsTheLibrariesUsed()
    {
        AboutDialog about(nullptr, QString());
        QStringList texts;
        // The search goes through all nested children, so a label added to the form later is
        // checked as well.
        for (const QLabel* label : about.findChildren<QLabel*>())
            texts << label->text();
        const QString all = texts.join('\n');
        for (const char* library : {"libcurl", "FFmpeg", "SDL2", "FFTW", "lame", "Qt"})
            QVERIFY2(all.contains(QLatin1String(library)), library);
        QVERIFY2(!all.contains("Bass", Qt::CaseInsensitive), qPrintable(all));
    }
};

// Written out instead of QTEST_MAIN so that the display can be checked before QApplication is
// made, which ends the process by itself when it cannot reach one.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "no X display: run tests/tools/services.sh start and source its env file\n");
        return 1;
    }
    QApplication app(argc, argv);
    DialogsTest test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dialogs.moc"
