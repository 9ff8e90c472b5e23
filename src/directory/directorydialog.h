// The "Find stations" window: search fields for name, tag, country and codec, the results of the
// station directory 50 at a time ("More" fetches the next page), and Play, which plays a result
// without keeping it, and Add, which puts it into the station tree. Failures are shown in its
// status line; the window is not modal, so the player stays usable while a search runs.
#pragma once

#include "directoryclient.h"
#include "qrdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class DirectoryModel;

class DirectoryDialog : public QRDialog {
    Q_OBJECT
public:
    DirectoryDialog(const QString& configuredBase, const NetworkSettings& network, QWidget* parent);

    DirectoryClient* client() const { return client_; }
    DirectoryModel* model() const { return model_; }

    QLineEdit* leName;
    QLineEdit* leTag;
    QLineEdit* leCountry;
    QLineEdit* leCodec;
    QPushButton* pbSearch;
    QTableView* tvResults;
    QLabel* lStatus;
    QPushButton* pbMore;
    QPushButton* pbPlay;
    QPushButton* pbAdd;
    QPushButton* pbClose;

public slots:
    void search();
    void more();
    void playSelected();
    void addSelected();

signals:
    void playRequested(const DirectoryStation& station);
    void addRequested(const DirectoryStation& station);

private:
    void buildForm();
    void pageArrived(const QVector<DirectoryStation>& stations, int offset, int received);
    void searchFailed(const QString& reason);
    void showStatus(const QString& text, bool isError);
    void updateButtons();
    const DirectoryStation* selectedStation() const;

    DirectoryClient* client_;
    DirectoryModel* model_;
    DirectoryQuery query_;
    int nextOffset_ = 0;
    bool morePages_ = false;
};
