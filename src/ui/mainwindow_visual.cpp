// The visualization window: Ctrl+V, and its ties to the Player (its supervision tick and its
// stops). The visualization itself is src/ui/visualization.cpp.
#include <QDebug>
#include <QTimer>

#include "mainwindow.h"
#include "shellconfig.h"
#include "visualization.h"
#include "visualpreset.h"

void MainWindow::setUpVisualization()
{
    visualization = new Visualization(this);
    visualization->setPreset(resolveVisualPreset(visualPlugin, dataFolder));
    connect(player, &Player::supervisionTick, this, [this] { visualization->tick(player->stream()); });
    connect(player, &Player::stateChanged, this, &MainWindow::visualizationFollowsPlayback);
}

void MainWindow::showVisualization()
{
    qDebug() << "showVisualization";
    visualization->request();
}

void MainWindow::visualizationFollowsPlayback(Player::State state)
{
    if (state != Player::State::Stopped && state != Player::State::Failed)
        return;
    // Changing stations stops and starts again at once; the window stays for the next station then.
    QTimer::singleShot(0, visualization, [this] {
        const Player::State now = player->state();
        if (now == Player::State::Stopped || now == Player::State::Failed)
            visualization->playbackStopped();
    });
}
