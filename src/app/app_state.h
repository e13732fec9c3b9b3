#pragma once
// Program-wide state of the shell that several windows share and that is not
// bound to a widget: the start-up password, whether it was accepted, the
// working folder and the shared display font.

#include <QString>

// The start-up password the password dialog compares against until the main
// window has read the configuration file.
inline constexpr const char *DefaultStartupPassword = "7351";

// Widget-free description of the font every window copies onto its controls.
// An empty name means the platform's default family. Weight uses the common
// 100..900 scale (400 normal, 700 bold).
struct FontDescription
{
    QString Name;
    float Size = 9;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikethrough = false;
    int Weight = 400;
};

// Password the password dialog compares against ("7351" at start-up).
QString CurrentPassword();
void CurrentPassword(const QString &value);

// Set by the password dialog when the entered password matched.
bool PasswordAccepted();
void PasswordAccepted(bool value);

// The one shared font. Only its fields change during a run.
FontDescription &SharedFont();

// The working folder: where the configuration file, serial logs, the setting
// record and the default dump files live. Captured from the process's current
// directory on first use (or by CaptureWorkingFolder); the command-line tool
// and tests set it explicitly.
QString WorkingFolder();
void WorkingFolder(const QString &folder);
void CaptureWorkingFolder();
// The working folder of an installed program when none is given: "kq7300"
// in the user's data folder (~/.local/share/kq7300, %LOCALAPPDATA%\kq7300),
// shared by the program and the command-line tool. Created when missing;
// empty when it cannot be.
QString DefaultWorkingFolder();
// The working folder the program and the tool use: `given` ("--workdir"),
// else the default one; created, with any missing parents, when it does not
// exist yet. Absolute. Empty, with the message to show in `error`, when it
// cannot be made.
QString PrepareWorkingFolder(const QString &given, QString *error = nullptr);
// Full path of a file in the working folder.
QString WorkingFilePath(const QString &fileName);

// Start-up values: password back to the default, not accepted, font size 9.
void ResetAppState();
