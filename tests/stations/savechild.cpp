// Saves the station list in the folder given as argument over and over, switching the first
// station's title between "Toggle" and "Toggled", and prints a line after each save. The file
// test kills it at random moments.
#include <QCoreApplication>
#include <cstdio>

#include "treeitem.h"
#include "treemodel.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern("");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    TreeModel model(QString::fromLocal8Bit(argv[1]) + "/radiolist.txt");
    const QModelIndex first = model.index(0, 0);
    for (bool toggled = true;; toggled = !toggled) {
        model.getItem(first)->setData(0, toggled ? "Toggled" : "Toggle");
        model.saveToDisk();
        std::printf("saved\n");
        std::fflush(stdout);
    }
}
