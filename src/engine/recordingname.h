// Names and command lines of recordings: pure functions, so that every hostile title a station
// can send is testable without a stream or an encoder.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// The longest file name (in bytes) the usual Linux file systems accept.
constexpr int kMaxFileNameBytes = 255;

// The recording's file path in folder (which ends with a separator) for a track text: characters
// that cannot or should not be in a file name become "_", a leading "." or "-" too (a hidden file,
// an option to the encoder), and the name is cut on a character boundary so that it fits with its
// "_" or "_(n)" and the extension. The first candidate that `exists` does not know is taken.
QString recordingFilePath(const QString& folder, const QString& trackText, const QString& extension,
                          const std::function<bool(const QString&)>& exists);

// What a recording is named after: the track text, or, when the station sends none, the
// station's name and the local time the recording starts ("Jazz FM 2026-12-17 21.05.09"), so
// that untitled recordings are not a row of "_", "_(2)", ... that nobody can tell apart.
QString recordingBaseName(const QString& trackText, const QString& stationTitle, const QDateTime& localTime);

// One command-line argument in double quotes, whatever it holds: a double quote is written as \"
// and the backslashes right before a double quote (or before the closing one) are doubled, so a
// value can neither end its argument nor add another.
QString quotedArgument(const QString& value);

// The encoder's command line: the program from programFolder (the audio library falls back to
// PATH), the tags and the output path, each value one quoted argument. Reads as
// "<folder>//lame" --preset standard --tt "title" --ta "artist" --tc "comment" - "path".
QString lameCommandLine(const QString& programFolder, const QString& title, const QString& artist,
                        const QString& comment, const QString& filePath);
