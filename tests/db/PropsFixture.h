#pragma once

#include "platform/MessageService.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"
#include "tests/support/ScopedConfigFolder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orv::test {

// Fresh settings, a private temporary folder, a raw-data folder and recorded message boxes.
class PropsFixture : public ::testing::Test {
protected:
    PropsFixture() {
        setTempFolder(tempDir.path() + QStringLiteral("/tmp"));
        rawFolder = tempDir.path() + QStringLiteral("/raw/");
        QDir().mkpath(rawFolder);
    }
    ~PropsFixture() override { setTempFolder(QString()); }

    void setRawFolderSetting(const QString& folder) {
        Registry reg;
        reg.openKey(QStringLiteral("\\SOFTWARE\\Orvelle\\ExtDB"), true);
        reg.writeString(QStringLiteral("asRawFilePath"), folder);
    }

    // Files currently in the private temporary folder.
    QStringList tempFiles() const {
        return QDir(tempFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    ScopedConfigFolder config;
    QTemporaryDir tempDir;
    QString rawFolder;
    RecordingMessageService boxes;
};

} // namespace orv::test
