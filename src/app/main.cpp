// Process entry: one player per user. A second start wakes the running player and ends.
#include <QDebug>
#include <QDir>

#include "mainwindow.h"
#include "qtsingleapplication.h"
#include "quitsignals.h"
#include "sessionbus.h"
#include "shellconfig.h"

static void registerResources()
{
    Q_INIT_RESOURCE(sonetra);
    Q_INIT_RESOURCE(images);
}

int qMain(int argc, char** argv)
{
    // Every log line names where it comes from; QT_MESSAGE_PATTERN still overrides this.
    qSetMessagePattern("%{file}:%{line} %{function} [%{category}] %{message}");
    registerResources();
    // Plain raster windows: otherwise every top-level widget window is made ready for GL
    // children, which loads the GL driver (with a software rasteriser, tens of MiB) into a
    // player that draws nothing with GL. Only this process is concerned; the visualizer is a
    // program of its own.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    preventSessionBusLaunch();
    QtSingleApplication app(argc, argv, true);
    // The data folder's and the settings store's names derive from these.
    QCoreApplication::setOrganizationName(settingsOrganization());
    QCoreApplication::setApplicationName(settingsApplication());

    if (app.sendMessage("Wakeup!", 5000))
        return 0;

    const QString dataFolder = standardDataFolder();
    QDir dir(dataFolder);
    if (!dir.exists())
        dir.mkpath(dataFolder);

    // sonetra.cfg is read once, here; the window hands its values to the objects that need them.
    MainWindow w(readShellSettings(dataFolder));
    app.setActivationWindow(&w, true);
    QObject::connect(&app, &QtSingleApplication::messageReceived, &w, &MainWindow::activateMainWin);
    QApplication::setQuitOnLastWindowClosed(false);
    qDebug() << "AppPath=" << dataFolder;
    quitOnTerminationSignals(&w, [&w] { w.on_pbQuit_clicked(); });
    w.INITDIALOG();
    w.show();
    return app.exec();
}

int main(int argc, char** argv) { return qMain(argc, argv); }
