// The station tree and the "Find stations" window as the window hosts them: the tree's commands
// drive the form's tree and filter field, and what they ask for goes to the Player.
#include "directoryhost.h"
#include "errormessages.h"
#include "laststation.h"
#include "mainwindow.h"
#include "shellconfig.h"
#include "stationcommands.h"
#include "trayview.h"
#include "toneserver.h"
#include "treemodel.h"
#include "ui_mainwindow.h"

namespace {
bool isStopped(Player::State state) { return state == Player::State::Stopped || state == Player::State::Failed; }
}  // namespace

void MainWindow::setUpStations()
{
    stationCommands = new StationCommands(ui->radioTree, ui->filterPatternLineEdit, settings.dataFolder, this);
    stationCommands->addMenuAction(tray->levellingAction());
    if (!stationCommands->model()->loadProblem.isEmpty())
        errors->showMessageBox(stationCommands->model()->loadProblem, tr("Sonetra"), false, -1, -1, true);

    connect(stationCommands, &StationCommands::playRequested, player, &Player::play);
    connect(tray, &TrayView::playWanted, stationCommands, &StationCommands::playFromDesktop);
    connect(stationCommands, &StationCommands::stopRequested, player, &Player::stop);
    connect(player, &Player::stateChanged, stationCommands, [this](Player::State state) {
        stationCommands->setPlaybackIdle(isStopped(state));
        if (isStopped(state))
            ui->pbPlay->setEnabled(stationCommands->currentIsStation());
    });
    connect(player, &Player::stationUrlsReplaced, stationCommands, &StationCommands::replaceStationUrls);
    // The station the desktop's Play falls back on at the next start.
    connect(player, &Player::stateChanged, stationCommands, [this](Player::State state) {
        // The alarm's tone is no station: its address dies with the program.
        if (state == Player::State::Playing && !ToneServer::isTone(player->station()))
            rememberLastStation(player->station());
    });
    // Play starts the current station, or stops what plays.
    connect(stationCommands, &StationCommands::currentIsStationChanged, this,
            [this](bool isStation) { ui->pbPlay->setEnabled(isStation || !isStopped(player->state())); });

    stationDirectory = new DirectoryHost(settings.directoryServer, settings.network, this);
    connect(stationCommands, &StationCommands::findStationsRequested, stationDirectory, &DirectoryHost::show);
    // A result played from the directory is no record of the tree.
    connect(stationDirectory, &DirectoryHost::playRequested, stationCommands, &StationCommands::forgetPlayingRecord);
    connect(stationDirectory, &DirectoryHost::playRequested, player, &Player::play);
    connect(stationDirectory, &DirectoryHost::addRequested, stationCommands, &StationCommands::addFoundStation);
    stationDirectory->setListedAs([this](const QString& url) { return stationCommands->titleOfStationWithUrl(url); });
}
