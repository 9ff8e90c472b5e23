// Shows a file to the user in the desktop's file manager.
#pragma once

#include <QString>

// Opens the file manager with the file selected, without waiting for it; where no file manager
// answers, opens the folder that holds the file with the desktop's default handler.
void showInFileManager(const QString& path);
