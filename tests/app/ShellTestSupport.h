#pragma once

#include "app/WizardDatabase.h"
#include "platform/MessageService.h"
#include "tests/support/ScopedConfigFolder.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

namespace orv::test {

// Runs action on the modal dialog named objectName once it shows (polled for up to five seconds; the
// dialog that never comes fails the test when the poll gives up). The poll ends with the returned guard
// at the latest, so it never outlives the test whose locals the action uses.
[[nodiscard]] std::unique_ptr<QObject> onModal(const QString& objectName,
                                               std::function<void(QWidget*)> action);

// A widget of window by object name; fails the test when it is missing.
template <typename T> T* child(QObject* window, const QString& name) {
    T* w = window->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << "no " << name.toStdString();
    return w;
}

// Clicks a framework button by object name.
void clickButton(QObject* window, const QString& name);

// The settings, the default data folder and the boxes of one test: a fresh configuration folder, the
// component's default files in a temporary folder, and every message box recorded.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    RecordingMessageService& boxes() { return *boxes_; }
    QString dataFolder() const { return data_.path(); }

private:
    std::unique_ptr<ScopedConfigFolder> config_;
    QTemporaryDir data_;
    QString previousData_;
    std::unique_ptr<RecordingMessageService> boxes_;
};

// A database component stand-in: settings in fields, calls counted, answers chosen by the test.
class FakeWizardDatabase : public WizardDatabase {
public:
    TProtocol GetibpProtocol() const override { return protocol; }
    void SetibpProtocol(TProtocol value) override { protocol = value; }
    QString GetasServerName() const override { return server; }
    void SetasServerName(const QString& value) override { server = value; }
    QString GetasDBFile() const override { return file; }
    void SetasDBFile(const QString& value) override { file = value; }
    QString GetasUNCFileName() const override { return unc; }
    void SetasUNCFileName(const QString& value) override { unc = value; }
    QString GetasRawFilePath() const override { return raw; }
    void SetasRawFilePath(const QString& value) override { raw = value; }
    QString GetasLocalName() const override { return localName; }
    void SetbAktiv(bool value) override {
        aktiv = value;
        ++aktivCalls;
    }
    qint32 GetDBFileCount() override {
        seenDuringCount = protocol == TCP ? server + QLatin1Char(':') + file : file;
        return fileCount;
    }
    // Answers as GetDBFileCount and GetSysParInt below, seen for the database named as the component would.
    ContainerQuestion containerQuestion(TProtocol p, const QString& s, const QString& f) override {
        seenDuringCount = p == TCP ? s + QLatin1Char(':') + f : f;
        const ContainerAnswer answer{fileCount, singleContainer};
        return [answer] { return answer; };
    }
    qint32 GetSysParInt(const QString& k1, const QString& k2, const QString&, const QString&, const QString&,
                        qint32 defaultValue) override {
        if (k1 == QLatin1String("Datenbank") && k2 == QLatin1String("SingleContainer"))
            return singleContainer;
        return defaultValue;
    }

    TProtocol protocol = TCP;
    QString server = QStringLiteral("localhost");
    QString file = QStringLiteral("ZELKOVA");
    QString unc;
    QString raw;
    QString localName = QStringLiteral("ws1");
    bool aktiv = true;
    int aktivCalls = 0;
    int fileCount = 1;
    int singleContainer = 1;
    QString seenDuringCount;
};

} // namespace orv::test
