// The station tree and the "Find stations" window as the window hosts them: the tree's commands
// drive the form's tree and filter field, and what they ask for goes to the Player.
#include "directoryhost.h"
#include "mainwindow.h"
#include "shellconfig.h"
#include "stationcommands.h"
#include "trayview.h"
#include "treemodel.h"
#include "ui_mainwindow.h"

namespace {
bool isStopped(Player::State state) { return state == Player::State::Stopped || state == Player::State::Failed; }
}  // namespace

void MainWindow::setUpStations()
{
    stationCommands = new StationCommands(ui->radioTree, ui->filterPatternLineEdit, appDataPath, this);
    stationCommands->addMenuAction(tray->levellingAction());
    if (!stationCommands->model()->loadProblem.isEmpty())
        showMessageBox(stationCommands->model()->loadProblem, tr("Sonetra"), false, -1, -1, true);

    connect(stationCommands, &StationCommands::playRequested, player, &Player::play);
    connect(stationCommands, &StationCommands::stopRequested, player, &Player::stop);
    connect(player, &Player::stateChanged, stationCommands,
            [this](Player::State state) { stationCommands->setPlaybackIdle(isStopped(state)); });
    connect(player, &Player::stationUrlsReplaced, stationCommands, &StationCommands::replaceStationUrls);
    // Play starts the current station, or stops what plays.
    connect(stationCommands, &StationCommands::currentIsStationChanged, this,
            [this](bool isStation) { ui->pbPlay->setEnabled(isStation || !isStopped(player->state())); });

    stationDirectory = new DirectoryHost(directoryServer, this);
    connect(stationCommands, &StationCommands::findStationsRequested, stationDirectory, &DirectoryHost::show);
    // A result played from the directory is no record of the tree.
    connect(stationDirectory, &DirectoryHost::playRequested, stationCommands, &StationCommands::forgetPlayingRecord);
    connect(stationDirectory, &DirectoryHost::playRequested, player, &Player::play);
    connect(stationDirectory, &DirectoryHost::addRequested, stationCommands, &StationCommands::addFoundStation);
}
