/*
 * Gathers user, password and role from the local-machine settings and their defaults and writes
 * them onto an attachment as connection parameters. applyLogin is where it comes together: it puts
 * in the program login when no user is given, adds the timeout and sets the German text on where
 * the password comes from. That text depends on comparing the login with the configured ones. The
 * settings are looked up again at each call; no copy is kept here.
 */
#include "db/DatabaseLogin.h"

#include "db/SchemaScripts.h"
#include "fb/Attachment.h"
#include "platform/Registry.h"

namespace orv {

namespace {

const QString kConfigKey = QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB");

// A text setting of the configuration key; the default when it is missing, empty, mistyped or unreadable.
QString loginSetting(const QString& name, const QString& defaultValue) {
    try {
        Registry reg(RegRoot::LocalMachine);
        QString value;
        if (reg.openKeyReadOnly(kConfigKey) && reg.readSetting(name, &value) == SettingRead::Read &&
            !value.isEmpty())
            return value;
    } catch (const std::exception&) {
        // An unreadable store leaves the default.
    }
    return defaultValue;
}

} // namespace

DatabaseLogin programLogin() {
    return {loginSetting(QStringLiteral("DMUser"), QStringLiteral("EKG")),
            loginSetting(QStringLiteral("DMPassword"), QStringLiteral("Tkawop.")), QString()};
}

DatabaseLogin maintenanceLogin() {
    return {schema::maintenanceLogin(),
            loginSetting(QStringLiteral("UpdatePassword"), QStringLiteral("TqoaR")),
            QStringLiteral("RDB$ADMIN")};
}

bool maintenanceLoginUsable(const QString& databaseName) {
    if (schema::isLocalDatabaseName(databaseName))
        return true;
    // Asks without the built-in default, so that a missing setting shows up as empty;
    // maintenanceLogin would hide it behind the default.
    return !loginSetting(QStringLiteral("UpdatePassword"), QString()).isEmpty();
}

int connectTimeout() {
    // 0 lies outside the accepted range and so also stands for "nothing read".
    qint32 seconds = 0;
    try {
        Registry reg(RegRoot::LocalMachine);
        if (!reg.openKeyReadOnly(kConfigKey) ||
            reg.readSetting(QStringLiteral("nConnectTimeout"), &seconds) != SettingRead::Read)
            seconds = 0;
    } catch (const std::exception&) {
        seconds = 0; // an unreadable store leaves the default
    }
    // Accepted are 1 to 3600 seconds: 3600 is still used, while 0, -5 and 4000 give the default.
    return seconds > 0 && seconds <= 3600 ? seconds : fb::Attachment::kDefaultConnectTimeout;
}

DatabaseLogin wizardLogin() {
    return {QStringLiteral("TALVOR"),
            loginSetting(QStringLiteral("WizardPassword"), QStringLiteral("kR7!mWq2")), QString()};
}

namespace {

// The setting whose password the login carries: one of the logins of the configuration key with its
// password from there (or its default); empty for a login the host gave.
QString passwordSettingOf(const DatabaseLogin& login) {
    // Holds functions instead of finished logins, so the settings of an entry are read only when
    // the loop reaches it.
    const struct {
        DatabaseLogin (*configured)();
        const char* setting;
    } logins[] = {
        {programLogin, "DMPassword"},
        {maintenanceLogin, "UpdatePassword"},
        {wizardLogin, "WizardPassword"},
    };
    // The user is compared without regard to case, the password exactly. A configured user with a
    // different password matches no entry, so the message does not name a setting the password did
    // not come from.
    for (const auto& l : logins) {
        const DatabaseLogin configured = l.configured();
        if (configured.user.compare(login.user, Qt::CaseInsensitive) == 0 &&
            configured.password == login.password)
            return QString::fromLatin1(l.setting);
    }
    return {};
}

} // namespace

QString refusedPasswordAdvice() {
    return QStringLiteral(
        "Das Passwort in diesen Einstellungen ist nicht das Passwort, das auf dem Datenbank-Server für "
        "dieses Login gilt; es kann dort geändert worden sein (jedes Login kann sein eigenes Passwort "
        "ändern). Bitte lassen Sie den Administrator das Passwort auf dem Server auf das der Einstellungen "
        "zurücksetzen.");
}

QString passwordOriginSentences(const QString& setting) {
    if (setting.isEmpty())
        return {};
    // The engine layer only passes this on: the key and the file are this layer's to name.
    return QStringLiteral("Sein Passwort steht in der Einstellung \"%1\" unter %2 in der Datei \"%3\"; "
                          "fehlt die Einstellung dort, wird ein eingebautes Vorgabepasswort verwendet. %4")
        .arg(setting, kConfigKey,
             Registry::configFolder() + QLatin1Char('/') + Registry::rootFileName(RegRoot::LocalMachine),
             refusedPasswordAdvice());
}

void applyLogin(fb::Attachment& db, const DatabaseLogin& login) {
    // An empty user name replaces the login as a whole: a password or role given without a user is
    // dropped too.
    const DatabaseLogin effective = login.user.isEmpty() ? programLogin() : login;
    db.setParamValue(QStringLiteral("lc_ctype"), QStringLiteral("WIN1252"));
    db.setParamValue(QStringLiteral("user_name"), effective.user);
    db.setParamValue(QStringLiteral("password"), effective.password);
    db.setParamValue(QStringLiteral("sql_role_name"), effective.role);
    db.setConnectTimeout(connectTimeout());
    // Looks up the effective login, so a program login put in above gets its origin text as well.
    db.setPasswordOrigin(passwordOriginSentences(passwordSettingOf(effective)));
}

DatabaseLogin loginOf(const fb::Attachment& db) {
    // Reads the parameters back, so after an empty login this gives the program login that
    // replaced it.
    return {db.paramValue(QStringLiteral("user_name")), db.paramValue(QStringLiteral("password")),
            db.paramValue(QStringLiteral("sql_role_name"))};
}

} // namespace orv
