#pragma once

#include <QString>

namespace orv {

namespace fb {
class Attachment;
}

// The login an attachment goes out with. Every attachment the program opens gets its login through
// applyLogin, so none ever falls back on the operating-system user: the embedded engine would take that
// user's name (root becomes SYSDBA, anyone else has no rights in the database) and a server would refuse
// it.
struct DatabaseLogin {
    QString user;
    QString password;
    QString role; // SQL role, empty for none

    bool operator==(const DatabaseLogin&) const = default;
};

// The settings under "\SOFTWARE\Orvelle\ExtDB" that hold the logins. They are read, never written; a
// missing, empty or mistyped value gives the default (the former built-in login).
// The program's own login: "DMUser" (EKG) and "DMPassword". The main connection, the short attachments
// beside it (system parameters, container flag, file count), the container owner and the database
// creation use it unless the host gives the component another login.
DatabaseLogin programLogin();
// The schema update's maintenance login MASTERQUILL with "UpdatePassword" and the role RDB$ADMIN.
DatabaseLogin maintenanceLogin();
// Whether the maintenance login may be used on the database: always on a database file this computer
// opens itself (the engine checks no password there), on a server only when this workstation's settings
// hold "UpdatePassword". The built-in default is never tried on a server: the maintenance password
// belongs on the administrator's workstation only, and a workstation without it leaves schema updates
// and new container files to that one.
bool maintenanceLoginUsable(const QString& databaseName);
// The connection wizard's test login TALVOR with "WizardPassword".
DatabaseLogin wizardLogin();

// "nConnectTimeout": how many seconds a connect waits for a server that does not answer (default 15,
// also for a missing, mistyped or out-of-range value). Every attachment gets it with its login.
int connectTimeout();

// What a workstation refused at login tells staff about the password its settings hold (German).
QString refusedPasswordAdvice();
// Where the password of a login comes from, told when the server refuses it: the setting, its key and
// settings file, and refusedPasswordAdvice (German sentences); empty for no setting (a login the caller
// gave).
QString passwordOriginSentences(const QString& setting);

// Puts a login on an attachment: "lc_ctype=WIN1252", "user_name", "password" and "sql_role_name" (an
// empty role removes the line); the other parameters stay. A login without a user name is replaced by
// the program's login. The one place where an attachment's login is set.
void applyLogin(fb::Attachment& db, const DatabaseLogin& login);
// The login an attachment carries (what applyLogin put there).
DatabaseLogin loginOf(const fb::Attachment& db);

} // namespace orv
